#!/usr/bin/env bash
# Builds the libraries the browser build links (SDL2, libogg, libvorbis,
# libopenmpt) for WebAssembly from Debian's own source packages, the same
# versions the desktop build uses, and keeps them outside the clone so a later
# run takes seconds.
#
# Usage: packaging/web/build-libraries.sh
# Prints the prefix that holds include/, lib/ and lib/pkgconfig/.
# DRUSK_WEB_CACHE moves the cache (default ~/.cache/drusk-web).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# The compiler's JavaScript passes need Debian's node modules, which a node
# from outside Debian does not look for by itself.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
libraries_label="web libraries"
cache_root=${DRUSK_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/drusk-web}
source_list=/etc/apt/sources.list.d/drusk-web-src.sources
source "$here/../libraries-common.sh"

# The Debian revision of the compiler too: a patched compiler of the same
# release builds other code.
libraries_begin "$(libraries_key "emscripten-$(dpkg-query -W -f='${Version}' emscripten)" \
    "$here/build-libraries.sh" "$here/CMakeLists.txt" "$here/../libraries-common.sh" \
    "$here/../libraries.cmake")"

jobs=${DRUSK_WEB_JOBS:-$(nproc)}

log "building into $prefix (takes a while the first time)"
fetch_sources
set_source_trees
emcmake cmake -S "$here" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_FLAGS="-O2 -w" -DCMAKE_CXX_FLAGS="-O2 -w" "${source_trees[@]}" \
    >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j"$jobs" >"$work/build.log" 2>&1 || { grep -B2 -A12 "error" "$work/build.log" | head -60 >&2; exit 1; }
cmake --install "$work/build" >/dev/null
libraries_finish
