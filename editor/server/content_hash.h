// The hash of a file's bytes that names its version in the editor's ETags:
// SHA-256, so two different contents never share a name by chance.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace drusk::editserver {

class ContentHash {
  public:
    ContentHash();
    void add(const char* data, size_t size);
    // The digest in lower-case hex; the hash takes no more bytes after it.
    std::string hex();

  private:
    void compress(const uint8_t* block);

    std::array<uint32_t, 8> state_{};
    std::array<uint8_t, 64> block_{};
    size_t blockUsed_ = 0;
    uint64_t totalBytes_ = 0;
};

}  // namespace drusk::editserver
