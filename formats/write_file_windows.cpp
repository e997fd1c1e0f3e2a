// The Windows form of the file writer's system calls: the wide calls on the
// UTF-8 path, as the game opens its files. The narrow ones would read the
// path in the ANSI code page wherever the manifest's UTF-8 is not honoured,
// and "aperçu/index.html" would be sought in another folder.
#include "formats/write_file_platform.h"

#include <cerrno>

#include "textin/wide_path_windows.h"

namespace drusk {

std::FILE* createFileForWriting(const std::string& path) {
    std::wstring wide = wideFromUtf8(path);
    if (wide.empty()) {
        errno = path.empty() ? ENOENT : EILSEQ;
        return nullptr;
    }
    return _wfopen(systemPathOf(std::move(wide)).c_str(), L"wb");
}

void removeWrittenFile(const std::string& path) {
    std::wstring wide = wideFromUtf8(path);
    if (!wide.empty()) _wremove(systemPathOf(std::move(wide)).c_str());
}

}  // namespace drusk
