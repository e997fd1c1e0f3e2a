#include "publish/gzip_streams.h"

#include <libdeflate.h>
#include <zlib.h>

#include <memory>

namespace drusk::publish {

namespace {

// libdeflate's levels by measurement on the sample castle's pictures: 10
// is where its near-optimal parsing starts, within 0.2 % of 12 at two
// thirds of the time; 6 ranks the row filters as 10 does.
constexpr int bestLevel = 10;
constexpr int quickLevel = 6;

// zlib's window bits for a gzip stream rather than a zlib one.
constexpr int gzipWindowBits = 15 + 16;
constexpr size_t inflatePieceBytes = size_t{1} << 16;

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

}  // namespace

std::string gzipBytes(std::string_view bytes, GzipEffort effort) {
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(effort == GzipEffort::Best ? bestLevel : quickLevel));
    if (!compressor) return {};
    std::string stream(libdeflate_gzip_compress_bound(compressor.get(), bytes.size()), '\0');
    size_t size = libdeflate_gzip_compress(compressor.get(), bytes.data(), bytes.size(),
                                           stream.data(), stream.size());
    stream.resize(size);
    return stream;
}

bool gunzipBytes(std::string_view stream, size_t largest, std::string& bytes) {
    z_stream z{};
    if (inflateInit2(&z, gzipWindowBits) != Z_OK) return false;
    std::unique_ptr<z_stream, InflateEnd> ending(&z);
    bytes.clear();
    std::string piece(inflatePieceBytes, '\0');
    // zlib counts in 32 bits: the stream goes in a piece at a time.
    size_t fed = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (z.avail_in == 0 && fed < stream.size()) {
            size_t take = std::min(stream.size() - fed, inflatePieceBytes);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + fed));
            z.avail_in = static_cast<uInt>(take);
            fed += take;
        }
        z.next_out = reinterpret_cast<Bytef*>(piece.data());
        z.avail_out = static_cast<uInt>(piece.size());
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) return false;
        size_t made = piece.size() - z.avail_out;
        if (made > largest - bytes.size()) return false;
        bytes.append(piece.data(), made);
        if (status == Z_OK && made == 0 && z.avail_in == 0 && fed == stream.size()) return false;
    }
    // One stream, nothing after it.
    return z.avail_in == 0 && fed == stream.size();
}

}  // namespace drusk::publish
