/*
 * Writes a fake web build folder: page and worker templates with their fill-in marks, a program
 * file, a loader holding half its bytes, gzip copies of both, and small placeholder icons. The
 * program text is generated so that it compresses well and still varies all through.
 */
#include "web_assets_writer.h"

#include <filesystem>
#include <fstream>

#include "publish/gzip_streams.h"

namespace drusk::testing {

namespace {

constexpr size_t standInProgramBytes = 200000;

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

const char standInPageTemplate[] =
    "<!doctype html>\n<html>\n<head>\n<title>@TITLE@</title>\n"
    "<link rel=\"icon\" type=\"image/png\" href=\"favicon.png\">\n"
    "<link rel=\"manifest\" href=\"app.webmanifest\">\n"
    "<link rel=\"apple-touch-icon\" href=\"apple-touch-icon.png\">\n"
    "</head>\n<body>\n<h1>@TITLE@</h1>\n<script>\n\"use strict\";\nvar page = 1;\n</script>\n"
    "</body>\n</html>\n";

std::string standInProgram() {
    // Compressible, as a program is, and different all through.
    std::string bytes;
    // Each line names a new function, "function f0(x) { return x * 0; }" for i = 0, and the
    // multiplier cycles through 0 to 96. The loop stops at the first size of 200000 or more, so
    // the text ends with a whole line just past that.
    for (size_t i = 0; bytes.size() < standInProgramBytes; ++i) {
        bytes += "function f" + std::to_string(i) + "(x) { return x * " + std::to_string(i % 97) +
                 "; }\n";
    }
    return bytes;
}

std::string writeWebAssets(const std::string& webDir) {
    std::filesystem::path game = std::filesystem::path(webDir) / "game";
    writeBytes(game / "page-template.html", standInPageTemplate);
    writeBytes(game / "page.html", standInPageTemplate);
    writeBytes(game / "worker-template.js",
               "\"use strict\";\nconst version = \"@VERSION@\";\nconst files = \"@FILES@\";\n");
    std::string program = standInProgram();
    // The loader is the first half of the program text, its size rounded down.
    std::string loader = program.substr(0, program.size() / 2);
    writeBytes(game / "drusk.wasm", program);
    writeBytes(game / "drusk.js", loader);
    writeBytes(game / "drusk.wasm.gz", publish::gzipBytes(program, publish::GzipEffort::Best));
    writeBytes(game / "drusk.js.gz", publish::gzipBytes(loader, publish::GzipEffort::Best));
    for (const char* icon : {"favicon.png", "apple-touch-icon.png", "icon-192.png", "icon-512.png",
                             "icon-maskable-192.png", "icon-maskable-512.png"}) {
        // Each icon starts with the byte 0x89 and then names itself, so no two icons have the same
        // bytes.
        writeBytes(game / icon, std::string("\x89PNG stand-in ") + icon);
    }
    return webDir;
}

}  // namespace drusk::testing
