// A system handle the server owns: a descriptor or a HANDLE for a folder or
// a file, a socket. Kept as a number so that the shared code needs no
// system header; closed when its owner goes. Move-only.
#pragma once

#include <cstdint>
#include <utility>

namespace drusk::editserver {

// Kind says how a handle of its kind is closed and whether a number is one
// (each platform's file defines them): static void close(intptr_t) and
// static bool isOpen(intptr_t).
template <typename Kind>
class NativeHandle {
  public:
    static constexpr intptr_t none = -1;

    NativeHandle() = default;
    explicit NativeHandle(intptr_t native) : native_(native) {}
    NativeHandle(NativeHandle&& other) noexcept : native_(std::exchange(other.native_, none)) {}
    NativeHandle& operator=(NativeHandle&& other) noexcept {
        if (this != &other) {
            release();
            native_ = std::exchange(other.native_, none);
        }
        return *this;
    }
    NativeHandle(const NativeHandle&) = delete;
    NativeHandle& operator=(const NativeHandle&) = delete;
    ~NativeHandle() { release(); }

    bool isOpen() const { return native_ != none && Kind::isOpen(native_); }
    intptr_t native() const { return native_; }

  private:
    void release() {
        if (isOpen()) Kind::close(native_);
        native_ = none;
    }

    intptr_t native_ = none;
};

}  // namespace drusk::editserver
