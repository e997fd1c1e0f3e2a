#!/usr/bin/env bash
# Builds what the unit suites built for Windows link beside the game's
# libraries, with the MinGW-w64 cross compiler from Debian's own source
# packages at the versions the Linux tests use: GoogleTest (`googletest`)
# and the Vorbis encoder (`libvorbis`), both static. They are kept in a
# cache entry of their own beside the game's libraries: the zip never
# carries them, so a new GoogleTest leaves the game's libraries as they are.
#
# Usage: packaging/windows/build-test-libraries.sh
# Prints the prefix that holds include/, lib/, lib/pkgconfig/ and
# lib/cmake/GTest/; the game's libraries (build-libraries.sh) are built
# first if they are not yet.
# DRUSK_WINDOWS_CACHE moves it with the game's libraries (default
# ~/.cache/drusk-windows-tests).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
game_libraries=$("$here/build-libraries.sh")
libraries_label="windows test libraries"
cache_root=${DRUSK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/drusk-windows}-tests
source_list=/etc/apt/sources.list.d/drusk-windows-tests-src.sources
source "$here/../libraries-common.sh"
sources=(googletest:libgtest-dev libvorbis:libvorbis-dev)
toolchain="$here/mingw-w64-x86_64.cmake"

libraries_begin "$(libraries_key "mingw-$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)" \
    "$here/build-test-libraries.sh" "$here/test-libraries/CMakeLists.txt" "$toolchain" \
    "$here/../libraries-common.sh")"

jobs=${DRUSK_WINDOWS_JOBS:-$(nproc)}

log "building into $prefix"
fetch_sources
cmake -S "$here/test-libraries" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_FLAGS="-O2 -w" \
    -DCMAKE_CXX_FLAGS="-O2 -w" -DGOOGLETEST_SOURCE_DIR="$work/googletest" \
    -DVORBIS_SOURCE_DIR="$work/libvorbis" -DVORBIS_VERSION="$(upstream_version libvorbis-dev)" \
    -DDRUSK_GAME_LIBRARIES="$game_libraries" \
    >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j"$jobs" >"$work/build.log" 2>&1 || { grep -B2 -A12 "error" "$work/build.log" | head -60 >&2; exit 1; }
cmake --install "$work/build" >/dev/null
libraries_finish
