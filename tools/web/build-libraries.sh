#!/usr/bin/env bash
# Builds the libraries the browser build links (SDL2, libogg, libvorbis,
# libopenmpt) for WebAssembly from Debian's own source packages, the same
# versions the desktop build uses, and keeps them outside the clone so a later
# run takes seconds.
#
# Usage: tools/web/build-libraries.sh
# Prints the prefix that holds include/, lib/ and lib/pkgconfig/.
# DRUSK_WEB_CACHE moves the cache (default ~/.cache/drusk-web).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# The compiler's JavaScript passes need Debian's node modules, which a node
# from outside Debian does not look for by itself.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
cache_root=${DRUSK_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/drusk-web}

# Debian source package and the installed binary package whose version it
# must match.
sources=(libsdl2:libsdl2-dev libogg:libogg-dev libvorbis:libvorbis-dev libopenmpt:libopenmpt-dev)

source_version() {
    dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null
}

# The upstream part of an installed package's version: 2.26.5 of 2.26.5+dfsg-1.
upstream_version() {
    dpkg-query -W -f='${Version}' "$1" | sed 's/^[0-9]*://; s/[+~-].*//'
}

version_key() {
    local key entry
    # The Debian revision too: a patched compiler of the same release builds
    # other code.
    key="emscripten-$(dpkg-query -W -f='${Version}' emscripten)"
    for entry in "${sources[@]}"; do
        key+="_${entry%%:*}-$(source_version "${entry#*:}")"
    done
    # A changed recipe is a new cache entry too.
    key+="_recipe-$(cat "$here/build-libraries.sh" "$here/CMakeLists.txt" | sha256sum | cut -c1-12)"
    echo "$key" | tr '+~:' '___'
}

log() { echo "web libraries: $*" >&2; }

prefix="$cache_root/$(version_key)"
mkdir -p "$cache_root"
# ./test builds in the background while tools/web-castle may run beside it:
# one run at a time checks, builds and clears out, so neither removes the
# other's unfinished work or finished prefix. The lock goes with the process.
lock_name=.lock
exec {lock}>"$cache_root/$lock_name"
flock "$lock"
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

work="$prefix.work"
# Entries of older recipes or versions, and unfinished builds, are of no more use.
find "$cache_root" -mindepth 1 -maxdepth 1 ! -name "$(basename "$prefix")" ! -name "$lock_name" \
    -exec rm -rf {} + 2>/dev/null || true
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
started=$(date +%s)

# The source entry is added for this download only and removed again, with
# the lists it brought, whatever happens.
source_list=/etc/apt/sources.list.d/drusk-web-src.sources
remove_source_list() {
    if [ -f "$source_list" ]; then
        $sudo rm -f "$source_list"
        $sudo apt-get update -qq || true
    fi
}
# The source entries mirror the binary ones stanza for stanza: a package the
# machine has from a security or update suite has its sources only there.
source_entries() {
    local binary=/etc/apt/sources.list.d/debian.sources
    if [ -f "$binary" ] && grep -q '^Types:' "$binary"; then
        sed 's/^Types:.*/Types: deb-src/' "$binary"
    else
        printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    fi
}
download_sources() {
    trap remove_source_list EXIT
    source_entries | $sudo tee "$source_list" >/dev/null
    $sudo apt-get update -qq
    local entry
    (
        cd "$work"
        for entry in "${sources[@]}"; do
            apt-get source -qq -o APT::Sandbox::User=root --download-only "${entry%%:*}=$(source_version "${entry#*:}")"
        done
    )
    remove_source_list
    trap - EXIT
}

unpack() {
    local name=$1
    local dsc
    dsc=$(ls "$work"/"$name"_*.dsc | head -1)
    dpkg-source -x --no-check "$dsc" "$work/$name" >/dev/null
}

jobs=${DRUSK_WEB_JOBS:-$(nproc)}

log "building into $prefix (takes a while the first time)"
download_sources
for entry in "${sources[@]}"; do unpack "${entry%%:*}"; done
log "sources unpacked after $(($(date +%s) - started)) s"

emcmake cmake -S "$here" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_FLAGS="-O2 -w" -DCMAKE_CXX_FLAGS="-O2 -w" \
    -DSDL2_SOURCE_DIR="$work/libsdl2" -DSDL2_VERSION="$(upstream_version libsdl2-dev)" \
    -DOGG_SOURCE_DIR="$work/libogg" -DOGG_VERSION="$(upstream_version libogg-dev)" \
    -DVORBIS_SOURCE_DIR="$work/libvorbis" -DVORBIS_VERSION="$(upstream_version libvorbis-dev)" \
    -DOPENMPT_SOURCE_DIR="$work/libopenmpt" -DOPENMPT_VERSION="$(upstream_version libopenmpt-dev)" \
    >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j"$jobs" >"$work/build.log" 2>&1 || { grep -B2 -A12 "error" "$work/build.log" | head -60 >&2; exit 1; }
cmake --install "$work/build" >/dev/null

rm -rf "$work"
touch "$prefix/.complete"
log "built in $(($(date +%s) - started)) s"
echo "$prefix"
