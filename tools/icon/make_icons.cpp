// Writes the game's icons: one PNG file per size of the icon theme, laid out
// as the theme's directories (SIZExSIZE/apps/drusk.png), and the C++ source
// of the window icon's pixels that the program is built with. The same
// bytes on every run.
//
// With --maskable it writes, in the same layout, the icon for launchers
// that cut icons to a shape of their own (the web page's home-screen icon),
// and no source.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/png_writer.h"
#include "formats/write_file.h"
#include "screen/window_icon.h"
#include "tools/icon/icon_art.h"

namespace drusk::icon {

namespace {

bool writeIconPng(const std::string& path, const IconPicture& icon) {
    return writeRgbaPng(path, icon.size, icon.size, rgbaBytes(icon));
}

std::string pixelSource(const IconPicture& icon) {
    std::string out =
        "// Written by tools/icon/make_icons from tools/icon/icon_art.cpp; not edited by hand.\n"
        "#include \"screen/window_icon.h\"\n\n"
        "namespace drusk {\n\n"
        "const uint32_t windowIconPixels[windowIconSize * windowIconSize] = {\n";
    char word[16];
    for (size_t i = 0; i < icon.pixels.size(); ++i) {
        std::snprintf(word, sizeof word, "0x%08X,", static_cast<unsigned>(icon.pixels[i]));
        out += i % 8 == 0 ? "    " : " ";
        out += word;
        if (i % 8 == 7) out += "\n";
    }
    out += "};\n\n}  // namespace drusk\n";
    return out;
}

}  // namespace

int writeTheme(const std::string& themeDir, const std::vector<int>& sizes,
               IconPicture (*draw)(int)) {
    for (int size : sizes) {
        std::string dir =
            themeDir + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (!writeIconPng(dir + "/drusk.png", draw(size))) {
            std::fprintf(stderr, "make_icons: cannot write %s/drusk.png\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}

int run(const std::string& themeDir, const std::string& sourcePath, const std::vector<int>& sizes) {
    if (writeTheme(themeDir, sizes, drawIcon) != 0) return 1;
    if (writeWholeFile(sourcePath, pixelSource(drawIcon(windowIconSize))) != 0) {
        std::fprintf(stderr, "make_icons: cannot write %s\n", sourcePath.c_str());
        return 1;
    }
    return 0;
}

}  // namespace drusk::icon

namespace {

// The sizes from argv[from] on, or none when one is not a size.
std::vector<int> readSizes(int argc, char** argv, int from) {
    std::vector<int> sizes;
    for (int i = from; i < argc; ++i) {
        int size = std::atoi(argv[i]);
        if (size < 1) return {};
        sizes.push_back(size);
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    bool maskable = argc > 1 && std::string(argv[1]) == "--maskable";
    // The theme, then the source unless maskable, then the sizes.
    int firstSize = 3;
    std::vector<int> sizes = readSizes(argc, argv, firstSize);
    if (sizes.empty()) {
        std::fprintf(stderr,
                     "usage: make_icons THEME_DIR PIXEL_SOURCE SIZE...\n"
                     "       make_icons --maskable THEME_DIR SIZE...\n");
        return 2;
    }
    if (maskable) return drusk::icon::writeTheme(argv[2], sizes, drusk::icon::drawMaskableIcon);
    return drusk::icon::run(argv[1], argv[2], sizes);
}
