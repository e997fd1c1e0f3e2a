# The browser build tree: the Debian packages it needs, the libraries built
# for WebAssembly (build-libraries.sh), then the tree configured and the
# targets built. Sourced by tools/web-castle and editor/build-core.sh.
#
# drusk_web_build REPO BUILD_DIR TARGET...
# Quiet unless something fails; then the whole story from BUILD_DIR/web-build.log.
drusk_web_build() {
    local repo=$1 build=$2
    shift 2
    # shellcheck source=../packages.sh
    source "$repo/tools/packages.sh"
    drusk_install_packages $DRUSK_BUILD_PACKAGES $DRUSK_WEB_PACKAGES
    # The compiler's JavaScript passes need Debian's node modules.
    export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
    local prefix
    prefix=$("$repo/packaging/web/build-libraries.sh") || return 1
    mkdir -p "$build"
    local log="$build/web-build.log"
    local target
    local targets=()
    for target in "$@"; do
        targets+=(--target "$target")
    done
    # The page's tools and the editor share the tree: one build in it at a time.
    # A tree configured against other libraries (a recipe changed since)
    # keeps their paths in its cache, so it is configured afresh.
    (
        flock 9 &&
            { [ "$(cat "$build/.library-prefix" 2>/dev/null)" = "$prefix" ] ||
                rm -f "$build/CMakeCache.txt"; } &&
            emcmake cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRUSK_TESTS=OFF \
                -DDRUSK_BENCH=OFF -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
                ${DRUSK_WEB_CMAKE_ARGS:-} &&
            echo "$prefix" >"$build/.library-prefix" &&
            cmake --build "$build" "${targets[@]}" -j"$(nproc)"
    ) 9>"$build/.build-lock" >"$log" 2>&1 || {
        cat "$log" >&2
        return 1
    }
}
