/*
 * Reads a view's description file into one paragraph of UTF-8 text. At most a fixed number of
 * bytes are read, and a leading byte-order mark is dropped. The bytes are taken as UTF-8 when
 * every sequence decodes, and as code page 437 otherwise. Every run of blanks collapses to a
 * single space. The status tells a file that is absent from one that could not be read.
 */
#include "game/view_descriptions.h"

#include <unistd.h>

#include <cerrno>

#include "screen/code_page_437.h"
#include "textin/data_file.h"

namespace drusk {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr char32_t notACharacter = 0xFFFD;

bool isValidUtf8(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        size_t before = at;
        char32_t c = nextUtf8Character(bytes.data(), bytes.size(), &at);
        // The replacement character itself is three bytes; a fault is one.
        if (c == notACharacter && at - before == 1) return false;
    }
    return true;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Lines joined and blanks trimmed, in one pass over UTF-8 text.
std::string oneParagraph(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The flag is set on a blank only once output has begun, and a space is written only before
    // the next non-blank, so leading and trailing blanks vanish: "  a \n\n b " becomes "a b".
    bool blank = false;
    for (char c : text) {
        if (isBlank(c)) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// The descriptor openDataFile gave, closed on every way out.
struct OwnedDataFile {
    int fd = noDataFile;
    explicit OwnedDataFile(int opened) : fd(opened) {}
    OwnedDataFile(const OwnedDataFile&) = delete;
    OwnedDataFile& operator=(const OwnedDataFile&) = delete;
    ~OwnedDataFile() {
        if (fd != noDataFile) ::close(fd);
    }
};

}  // namespace

std::string descriptionText(std::string_view bytes) {
    if (bytes.substr(0, byteOrderMark.size()) == byteOrderMark)
        bytes.remove_prefix(byteOrderMark.size());
    if (isValidUtf8(bytes)) return oneParagraph(bytes);
    return oneParagraph(utf8FromCodePage437(bytes));
}

size_t utf8Characters(std::string_view text) {
    size_t count = 0;
    for (char c : text)
        count += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return count;
}

ViewDescription readViewDescription(const std::string& path) {
    ViewDescription description;
    int error = 0;
    OwnedDataFile file(openDataFile(path, &error));
    if (file.fd == noDataFile) {
        // A failed open with no error code is taken as no file, and the status stays Absent.
        if (error != 0) description.status = DescriptionStatus::Unreadable;
        return description;
    }
    // One byte beyond the limit is asked for, so that getting it shows the file goes on.
    std::string bytes(descriptionReadBytes + 1, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        long long n = readDataAt(file.fd, bytes.data() + got, bytes.size() - got, got);
        // A read cut short by a signal is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            description.status = DescriptionStatus::Unreadable;
            return description;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    description.cut = got > descriptionReadBytes;
    bytes.resize(description.cut ? descriptionReadBytes : got);
    description.text = descriptionText(bytes);
    description.characters = utf8Characters(description.text);
    description.status = DescriptionStatus::Read;
    return description;
}

}  // namespace drusk
