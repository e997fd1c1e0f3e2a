#!/usr/bin/env bash
# Builds what the castle author's programs built for Windows (drusk-edit.exe,
# drusk-publish.exe) link beside the game's libraries, with the MinGW-w64
# cross compiler from Debian's own source packages at the versions the Linux
# build uses: the HTTP server (`cpp-httplib`, a header), zlib with its zip
# writer (`zlib`, minizip in its contrib/) and the better deflate encoder
# (`zopfli`), all static. They are a cache entry of their own beside the
# game's libraries, so the game's stay as they are when one of these moves.
#
# Usage: packaging/windows/build-tool-libraries.sh
# Prints the prefix that holds include/ and lib/ with lib/pkgconfig/.
# DRUSK_WINDOWS_CACHE moves it with the game's libraries (default
# ~/.cache/drusk-windows-tools).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
libraries_label="windows tool libraries"
cache_root=${DRUSK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/drusk-windows}-tools
source_list=/etc/apt/sources.list.d/drusk-windows-tools-src.sources
source "$here/../libraries-common.sh"
sources=(cpp-httplib:libcpp-httplib-dev zlib:zlib1g-dev zopfli:libzopfli-dev)
toolchain="$here/mingw-w64-x86_64.cmake"

libraries_begin "$(libraries_key "mingw-$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)" \
    "$here/build-tool-libraries.sh" "$here/tool-libraries/CMakeLists.txt" "$toolchain" \
    "$here/../libraries-common.sh")"

jobs=${DRUSK_WINDOWS_JOBS:-$(nproc)}

log "building into $prefix"
fetch_sources
cmake -S "$here/tool-libraries" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_FLAGS="-O2 -w" \
    -DHTTPLIB_SOURCE_DIR="$work/cpp-httplib" -DHTTPLIB_VERSION="$(upstream_version libcpp-httplib-dev)" \
    -DZLIB_SOURCE_DIR="$work/zlib" -DZLIB_VERSION="$(upstream_version zlib1g-dev)" \
    -DZOPFLI_SOURCE_DIR="$work/zopfli" -DZOPFLI_VERSION="$(upstream_version libzopfli-dev)" \
    >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j"$jobs" >"$work/build.log" 2>&1 || { grep -B2 -A12 "error" "$work/build.log" | head -60 >&2; exit 1; }
cmake --install "$work/build" >/dev/null
libraries_finish
