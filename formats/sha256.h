// SHA-256, where a content's name must change with any change of its bytes:
// the editor's ETags (a file's version) and the published page's offline
// worker (the version of everything it keeps).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace drusk {

inline constexpr size_t sha256Bytes = 32;
inline constexpr size_t sha256BlockBytes = 64;

// A running hash: bytes added piece by piece hash as they would whole.
struct Sha256 {
    std::array<uint32_t, 8> state;
    std::array<uint8_t, sha256BlockBytes> block;
    size_t blockFill = 0;
    uint64_t totalBytes = 0;
};

Sha256 sha256Start();
void sha256Add(Sha256& hash, const void* bytes, size_t size);
inline void sha256Add(Sha256& hash, std::string_view bytes) {
    sha256Add(hash, bytes.data(), bytes.size());
}
std::array<uint8_t, sha256Bytes> sha256Finish(Sha256& hash);

// The digest in lowercase hexadecimal.
std::string hexDigits(const std::array<uint8_t, sha256Bytes>& digest);

}  // namespace drusk
