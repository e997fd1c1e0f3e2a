// Writing a whole file at once, for the format writers in this directory and
// the checker's preview.
#pragma once

#include <cstddef>
#include <string>

namespace drusk {

// 0, or 2 when the file cannot be created or fully written; then nothing of
// it is left behind, and errno says why.
int writeWholeFile(const std::string& path, const void* bytes, size_t size);
int writeWholeFile(const std::string& path, const std::string& bytes);

}  // namespace drusk
