#include "screen/image_arena.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "screen/screen.h"
#include "screen/system_memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define DRUSK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRUSK_ASAN 1
#endif
#endif
#ifdef DRUSK_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace drusk {

namespace {

// Chunks are reserved as address space and only the pages written become
// memory, so a chunk may be much larger than what a castle fills.
constexpr size_t chunkBytes = size_t{256} << 20;
// Images from this size on (a 256 by 256 picture) go to the chunks. In
// WebAssembly reserved address space is memory paid for at once, and never
// given back, so there every image goes to the heap, which grows with them.
#if defined(__EMSCRIPTEN__)
constexpr size_t smallestChunkBlock = SIZE_MAX;
#else
constexpr size_t smallestChunkBlock = size_t{256} << 10;
#endif
constexpr size_t blockAlignment = 64;

#ifdef DRUSK_ASAN
// The address sanitizer knows nothing of the chunks: everything but the
// blocks handed out is marked unusable, with a guard after each block, so
// that a write past an image is caught as on the heap.
constexpr size_t guardBytes = 64;
void markUnusable(void* at, size_t size) {
    ASAN_POISON_MEMORY_REGION(at, size);
}
void markUsable(void* at, size_t size) {
    ASAN_UNPOISON_MEMORY_REGION(at, size);
}
#else
constexpr size_t guardBytes = 0;
void markUnusable(void*, size_t) {}
void markUsable(void*, size_t) {}
#endif

struct Chunk {
    uint8_t* base = nullptr;
    size_t size = 0;
    size_t used = 0;  // blocks are handed out from the start up to here
    size_t live = 0;  // blocks handed out and not given back
};

struct FreeBlock {
    uint8_t* at = nullptr;
    size_t size = 0;
};

struct Arena {
    std::mutex lock;
    std::vector<Chunk> chunks;
    std::vector<FreeBlock> freeBlocks;  // given back below a chunk's top
};

// Never destroyed: images outlive everything else in the game.
Arena& arena() {
    static Arena* a = new Arena;
    return *a;
}

// A chunk's address space, unusable to the address sanitizer until its
// blocks are handed out.
uint8_t* reserveChunk(size_t size) {
    uint8_t* base = reserveAddressSpace(size);
    if (base) markUnusable(base, size);
    return base;
}

uint8_t* takeFreeBlock(Arena& a, size_t size) {
    for (size_t i = 0; i < a.freeBlocks.size(); ++i) {
        if (a.freeBlocks[i].size != size) continue;
        uint8_t* at = a.freeBlocks[i].at;
        a.freeBlocks[i] = a.freeBlocks.back();
        a.freeBlocks.pop_back();
        return at;
    }
    return nullptr;
}

Chunk* chunkOf(Arena& a, const uint8_t* p) {
    for (Chunk& c : a.chunks)
        if (p >= c.base && p < c.base + c.size) return &c;
    return nullptr;
}

void* allocateInChunk(size_t size) {
    Arena& a = arena();
    std::lock_guard<std::mutex> guard(a.lock);
    uint8_t* at = takeFreeBlock(a, size);
    if (at) {
        ++chunkOf(a, at)->live;
        markUsable(at, size - guardBytes);
        return at;
    }
    for (Chunk& c : a.chunks) {
        if (c.size - c.used >= size) {
            at = c.base + c.used;
            c.used += size;
            ++c.live;
            markUsable(at, size - guardBytes);
            return at;
        }
    }
    Chunk c;
    c.size = std::max(chunkBytes, (size + hugePageBytes - 1) & ~(hugePageBytes - 1));
    c.base = reserveChunk(c.size);
    if (!c.base) return nullptr;
    c.used = size;
    c.live = 1;
    a.chunks.push_back(c);
    markUsable(c.base, size - guardBytes);
    return c.base;
}

// False when the block is not in a chunk.
bool releaseInChunk(uint8_t* p, size_t size) {
    Arena& a = arena();
    std::lock_guard<std::mutex> guard(a.lock);
    Chunk* c = chunkOf(a, p);
    if (!c) return false;
    markUnusable(p, size);
    if (--c->live == 0) {
        // An empty chunk starts over, and its memory goes back.
        std::erase_if(a.freeBlocks, [&](const FreeBlock& b) { return chunkOf(a, b.at) == c; });
        c->used = 0;
        releasePages(c->base, c->size);
    } else if (p + size == c->base + c->used) {
        c->used -= size;
    } else {
        a.freeBlocks.push_back({p, size});
    }
    return true;
}

size_t blockBytes(const ImageHeader& header) {
    size_t bytes = sizeof(ImageHeader) + size_t{header.pitch} * header.height;
    return (bytes + blockAlignment - 1) & ~(blockAlignment - 1);
}

}  // namespace

bool imageLayout(int32_t width, int32_t height, int32_t bytesPerPixel, ImageHeader& header) {
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return false;
    uint64_t pitch =
        (static_cast<uint64_t>(width) * static_cast<uint64_t>(bytesPerPixel) + 15) & ~uint64_t{15};
    if (pitch > UINT32_MAX) return false;
    uint64_t pixelBytes = pitch * static_cast<uint64_t>(height);
    if (pixelBytes > SIZE_MAX / 2) return false;
    header = ImageHeader{};
    header.bytesPerPixel = bytesPerPixel;
    header.width = static_cast<uint32_t>(width);
    header.height = static_cast<uint32_t>(height);
    header.pitch = static_cast<uint32_t>(pitch);
    return true;
}

Image* reserveImage(const ImageHeader& layout) {
    size_t bytes = blockBytes(layout);
    // The header is 32 bytes and the pitch a multiple of 16, so an aligned
    // block keeps every row aligned too.
    void* block = bytes >= smallestChunkBlock ? allocateInChunk(bytes + guardBytes)
                                              : allocateAligned(blockAlignment, bytes);
    return static_cast<Image*>(block);
}

void writeImageHeader(Image* image, const ImageHeader& layout) {
    new (image) Image;
    image->header = layout;
}

Image* reserveScreenImage(int32_t width, int32_t height, ImageHeader& layout) {
    Screen* screen = currentScreen();
    if (!screen) return nullptr;
    if (!imageLayout(width, height, screen->bytesPerPixel, layout)) return nullptr;
    return reserveImage(layout);
}

Image* allocateImage(int32_t width, int32_t height, int32_t bytesPerPixel) {
    ImageHeader layout;
    if (!imageLayout(width, height, bytesPerPixel, layout)) return nullptr;
    Image* image = reserveImage(layout);
    if (image) writeImageHeader(image, layout);
    return image;
}

void releaseImage(Image* image) {
    if (!image) return;
    auto* p = reinterpret_cast<uint8_t*>(image);
    if (!releaseInChunk(p, blockBytes(image->header) + guardBytes)) freeAligned(p);
}

void fillImage(Image* image, Colour colour) {
    uint32_t* pixels = imageRow(image, 0);
    std::fill(pixels, pixels + size_t{image->header.pitch} / 4 * image->header.height, colour);
}

}  // namespace drusk
