// The compression field of a bitmap file's info header: what the loader
// reads and the writer in tools/ writes.
#pragma once

#include <cstdint>

namespace drusk {

enum BitmapCompression : uint32_t {
    Uncompressed = 0,
    RunLength8 = 1,  // 8-bit run-length coding
    RunLength4 = 2,  // 4-bit run-length coding
    BitFields = 3,   // channel masks; in the OS/2 headers this value means Huffman coding
};

}  // namespace drusk
