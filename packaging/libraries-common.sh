# The machinery the cross builds of the game's libraries share (the browser's
# in packaging/web/, Windows' in packaging/windows/): SDL2, libogg, libvorbis and
# libopenmpt from Debian's own source packages, at the versions the desktop
# build uses, kept in a cache outside the clone with one build at a time.
#
# Sourced by a build script that first sets:
#   libraries_label  the prefix of its messages ("web libraries")
#   cache_root       the cache directory
#   source_list      the apt source entry it adds while it downloads
# and then calls libraries_begin KEY, builds into "$work" and "$prefix", and
# ends with libraries_finish.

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

# The cache key: the compiler's name and version as given, each source
# package's version, and a hash of the recipe files.
libraries_key() {
    local key=$1
    shift
    local entry
    for entry in "${sources[@]}"; do
        key+="_${entry%%:*}-$(source_version "${entry#*:}")"
    done
    # A changed recipe is a new cache entry too.
    key+="_recipe-$(cat "$@" | sha256sum | cut -c1-12)"
    echo "$key" | tr '+~:' '___'
}

log() { echo "$libraries_label: $*" >&2; }

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
lock_name=.lock

# Takes the cache's lock and prints the prefix and ends the script when the
# entry is complete; otherwise clears out the rest of the cache and makes
# $work and $prefix.
libraries_begin() {
    prefix="$cache_root/$1"
    mkdir -p "$cache_root"
    # ./test builds in the background while a user's build may run beside
    # it: one run at a time checks, builds and clears out, so neither removes
    # the other's unfinished work or finished prefix. The lock goes with the
    # process.
    exec {lock}>"$cache_root/$lock_name"
    flock "$lock"
    if [ -f "$prefix/.complete" ]; then
        echo "$prefix"
        exit 0
    fi
    work="$prefix.work"
    # Entries of older recipes or versions, and unfinished builds, are of no
    # more use.
    find "$cache_root" -mindepth 1 -maxdepth 1 ! -name "$(basename "$prefix")" ! -name "$lock_name" \
        -exec rm -rf {} + 2>/dev/null || true
    rm -rf "$work" "$prefix"
    mkdir -p "$work" "$prefix"
    started=$(date +%s)
}

# The source entry is added for this download only and removed again, with
# the lists it brought, whatever happens.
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
    # Two cross builds may download at once (./test starts both); apt lets
    # one update of its lists run at a time, so they take turns here.
    local apt_lock_file=${XDG_CACHE_HOME:-$HOME/.cache}/drusk-apt-source.lock
    exec {apt_lock}>"$apt_lock_file"
    flock "$apt_lock"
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
    exec {apt_lock}>&-
}

unpack() {
    local name=$1
    local dsc
    dsc=$(ls "$work"/"$name"_*.dsc | head -1)
    dpkg-source -x --no-check "$dsc" "$work/$name" >/dev/null
}

# Downloads and unpacks every source package into $work/NAME.
fetch_sources() {
    download_sources
    local entry
    for entry in "${sources[@]}"; do unpack "${entry%%:*}"; done
    log "sources unpacked after $(($(date +%s) - started)) s"
}

# Sets source_trees to the -D arguments that tell a recipe where each source
# tree lies and its version.
set_source_trees() {
    source_trees=(
        -DSDL2_SOURCE_DIR="$work/libsdl2" -DSDL2_VERSION="$(upstream_version libsdl2-dev)"
        -DOGG_SOURCE_DIR="$work/libogg" -DOGG_VERSION="$(upstream_version libogg-dev)"
        -DVORBIS_SOURCE_DIR="$work/libvorbis" -DVORBIS_VERSION="$(upstream_version libvorbis-dev)"
        -DOPENMPT_SOURCE_DIR="$work/libopenmpt" -DOPENMPT_VERSION="$(upstream_version libopenmpt-dev)")
}

libraries_finish() {
    rm -rf "$work"
    touch "$prefix/.complete"
    log "built in $(($(date +%s) - started)) s"
    echo "$prefix"
}
