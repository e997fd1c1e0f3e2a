#!/usr/bin/env bash
# Builds the libraries the Windows build links (SDL2, libogg, libvorbis,
# libopenmpt) with the MinGW-w64 cross compiler from Debian's own source
# packages, the same versions the desktop build uses, as static libraries
# (the program then needs no DLLs beside it), and keeps them outside the
# clone so a later run takes seconds.
#
# Usage: packaging/windows/build-libraries.sh
# Prints the prefix that holds include/, lib/, lib/pkgconfig/ and
# lib/cmake/SDL2/.
# DRUSK_WINDOWS_CACHE moves the cache (default ~/.cache/drusk-windows).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
libraries_label="windows libraries"
cache_root=${DRUSK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/drusk-windows}
source_list=/etc/apt/sources.list.d/drusk-windows-src.sources
source "$here/../libraries-common.sh"
toolchain="$here/mingw-w64-x86_64.cmake"

# The compiler package's full version: a patched compiler of the same
# release builds other code.
libraries_begin "$(libraries_key "mingw-$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)" \
    "$here/build-libraries.sh" "$here/CMakeLists.txt" "$toolchain" "$here/../libraries-common.sh" \
    "$here/../libraries.cmake")"

jobs=${DRUSK_WINDOWS_JOBS:-$(nproc)}

log "building into $prefix (takes a while the first time)"
fetch_sources
set_source_trees
cmake -S "$here" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_FLAGS="-O2 -w" -DCMAKE_CXX_FLAGS="-O2 -w" \
    "${source_trees[@]}" \
    >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j"$jobs" >"$work/build.log" 2>&1 || { grep -B2 -A12 "error" "$work/build.log" | head -60 >&2; exit 1; }
cmake --install "$work/build" >/dev/null
# SDL's own installation brings SDL2main and a windowed program in its
# pkg-config and CMake files; the recipe's own take their place.
cp "$work/build/sdl2.pc" "$prefix/lib/pkgconfig/sdl2.pc"
cp "$work/build/SDL2Config.cmake" "$prefix/lib/cmake/SDL2/SDL2Config.cmake"
libraries_finish
