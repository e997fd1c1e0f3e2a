// gzip streams for the page: made by libdeflate, which finds encodings of
// the same bytes about a tenth smaller than zlib's best at a fraction of
// zopfli's time, and read back by zlib, a decoder apart from the encoder,
// for the check that the page gets the very bytes again.
#pragma once

#include <string>
#include <string_view>

namespace drusk::publish {

// How hard the encoder tries. Quick is for choosing between inputs (the
// rows as they are or as differences): the smallest there is the smallest
// at Best too, near enough, in a fraction of the time.
enum class GzipEffort {
    Quick,
    Best,
};

// The gzip stream of the bytes (no name, no time in its header, so the
// same bytes give the same stream); empty when memory ran out.
std::string gzipBytes(std::string_view bytes, GzipEffort effort);

// The bytes a gzip stream holds, at most `largest` of them; false when it
// is no whole gzip stream or holds more.
bool gunzipBytes(std::string_view stream, size_t largest, std::string& bytes);

}  // namespace drusk::publish
