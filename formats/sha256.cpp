// SHA-256 as FIPS 180-4 gives it.
#include "formats/sha256.h"

#include <cstring>

namespace drusk {

namespace {

constexpr std::array<uint32_t, 64> roundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<uint32_t, 8> initialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr size_t lengthFieldBytes = 8;
constexpr uint8_t paddingStart = 0x80;

uint32_t rotateRight(uint32_t value, int bits) {
    // Every call here passes 2 to 25, so neither shift reaches 32.
    return (value >> bits) | (value << (32 - bits));
}

void compressBlock(std::array<uint32_t, 8>& state, const uint8_t* block) {
    std::array<uint32_t, 64> words;
    for (size_t i = 0; i < 16; ++i) {
        // Block bytes are read as big-endian 32-bit words.
        words[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
                   uint32_t{block[4 * i + 2]} << 8 | uint32_t{block[4 * i + 3]};
    }
    // The standard's schedule stretches the 16 input words to 64, one for each round.
    for (size_t i = 16; i < 64; ++i) {
        uint32_t s0 =
            rotateRight(words[i - 15], 7) ^ rotateRight(words[i - 15], 18) ^ (words[i - 15] >> 3);
        uint32_t s1 =
            rotateRight(words[i - 2], 17) ^ rotateRight(words[i - 2], 19) ^ (words[i - 2] >> 10);
        words[i] = words[i - 16] + s0 + words[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (size_t i = 0; i < 64; ++i) {
        uint32_t s1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
        uint32_t choice = (e & f) ^ (~e & g);
        uint32_t t1 = h + s1 + choice + roundConstants[i] + words[i];
        uint32_t s0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
        uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding the round output back into the incoming state is what chains this block to the ones
    // before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

}  // namespace

Sha256 sha256Start() {
    // Value-initialisation starts the block empty, with zero bytes counted.
    Sha256 hash{};
    hash.state = initialState;
    return hash;
}

void sha256Add(Sha256& hash, const void* bytes, size_t size) {
    auto* from = static_cast<const uint8_t*>(bytes);
    hash.totalBytes += size;
    // Whole blocks are compressed as soon as they fill, and a partial block waits in the buffer.
    // Adding 100 bytes to a fresh hash compresses 64 of them and leaves blockFill at 36.
    while (size > 0) {
        size_t taken = std::min(size, sha256BlockBytes - hash.blockFill);
        std::memcpy(hash.block.data() + hash.blockFill, from, taken);
        hash.blockFill += taken;
        from += taken;
        size -= taken;
        if (hash.blockFill == sha256BlockBytes) {
            compressBlock(hash.state, hash.block.data());
            hash.blockFill = 0;
        }
    }
}

std::array<uint8_t, sha256Bytes> sha256Finish(Sha256& hash) {
    // The length field holds the message length in bits, not bytes.
    uint64_t bits = hash.totalBytes * 8;
    hash.block[hash.blockFill++] = paddingStart;
    // The 0x80 byte and the 8-byte length must share the last block. With 56 bytes already
    // waiting, the marker makes 57, which exceeds 56, so this block is padded and compressed and
    // the length goes into a further block. With 55 bytes waiting, everything fits.
    if (hash.blockFill > sha256BlockBytes - lengthFieldBytes) {
        std::memset(hash.block.data() + hash.blockFill, 0, sha256BlockBytes - hash.blockFill);
        compressBlock(hash.state, hash.block.data());
        hash.blockFill = 0;
    }
    std::memset(hash.block.data() + hash.blockFill, 0, sha256BlockBytes - hash.blockFill);
    for (size_t i = 0; i < lengthFieldBytes; ++i) {
        // The bit count is stored big-endian in the last 8 bytes of the block.
        hash.block[sha256BlockBytes - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    compressBlock(hash.state, hash.block.data());
    std::array<uint8_t, sha256Bytes> digest;
    for (size_t i = 0; i < hash.state.size(); ++i) {
        for (size_t j = 0; j < 4; ++j) {
            // Each state word is written high byte first, giving 32 digest bytes.
            digest[4 * i + j] = static_cast<uint8_t>(hash.state[i] >> (24 - 8 * j));
        }
    }
    return digest;
}

std::string hexDigits(const std::array<uint8_t, sha256Bytes>& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        // High nibble first, so each byte becomes two lowercase characters and a digest becomes
        // 64.
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

}  // namespace drusk
