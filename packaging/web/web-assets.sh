#!/usr/bin/env bash
# Assembles the web assets folder the game's packages ship, from a browser
# build tree, so that authors edit and publish with nothing to build:
#   OUT_DIR/editor/  the castle editor's page (editor/page/) and its core
#                    (drusk-edit-core.mjs, drusk-edit-core.wasm), which
#                    drusk-edit serves as the editor's app/;
#   OUT_DIR/game/    the browser game (drusk.js, drusk.wasm) and all
#                    drusk-publish makes a castle's page from: the program
#                    prepacked (drusk.js.gz, drusk.wasm.gz, with zopfli's
#                    slow best compression, done once here rather than on
#                    every publish), the page's template with its inflate
#                    library carried in it (page-template.html), the
#                    offline worker's template (worker-template.js), the
#                    icons; and page.html, the Play page the editor runs.
#
# Usage: packaging/web/web-assets.sh BUILD_WEB_DIR OUT_DIR
# BUILD_WEB_DIR is a browser build tree holding the game and the editor's
# core (editor/build-core.sh builds one into build-web/). The icons come
# from the desktop build's own icon tool, compiled natively into
# BUILD_WEB_DIR/icons the first time.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
usage() {
    echo "usage: packaging/web/web-assets.sh BUILD_WEB_DIR OUT_DIR" >&2
    exit 2
}
[ $# -eq 2 ] || usage
build=$(cd "$1" 2>/dev/null && pwd) || { echo "web-assets: no build folder $1" >&2; exit 1; }
out=$2
fail() {
    echo "web-assets: $*" >&2
    exit 1
}

for file in drusk.js drusk.wasm edit/drusk-edit-core.mjs edit/drusk-edit-core.wasm; do
    [ -f "$build/$file" ] || fail "$build has no $file: build the game and the editor's core (editor/build-core.sh)"
done
# Debian's node-pako: the inflate half alone, minified; the page unpacks a
# gzipped game.txt with it as the game reads, and carries it so that it
# loads nothing from elsewhere.
inflate_library=/usr/share/nodejs/pako/dist/pako_inflate.min.js
library_mark='<!-- @INFLATE_LIBRARY@ -->'
[ -f "$inflate_library" ] || fail "$inflate_library is missing: install Debian's node-pako"
# Only this would end the element early.
! grep -qi '</script' "$inflate_library" || fail "$inflate_library holds </script and cannot be carried in the page"
grep -qxF "$library_mark" "$repo/browser/page.html" || fail "the page has no line for the inflate library"

log="$build/web-assets.log"
quietly() {
    "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
}

# The icons and the packed program are made once into the build tree and
# kept there: one run at a time makes them.
exec {tree_lock}>"$build/.web-assets-lock"
flock "$tree_lock"

# The favicon and the home-screen icons are the game's icon, drawn by the
# desktop build's own tool; launchers that cut icons to a shape of their own
# get its maskable form.
icons="$build/icons"
icon_sizes="32 180 192 512"
maskable_sizes="192 512"
if [ ! -f "$icons/512x512/apps/drusk.png" ] || [ ! -f "$icons/maskable/512x512/apps/drusk.png" ] ||
    [ "$repo/tools/icon/icon_art.cpp" -nt "$icons/512x512/apps/drusk.png" ] ||
    [ "$repo/tools/icon/make_icons.cpp" -nt "$icons/512x512/apps/drusk.png" ]; then
    mkdir -p "$icons"
    # shellcheck disable=SC2046
    quietly c++ -std=c++20 -O1 -I"$repo" $(pkg-config --cflags stb) -o "$icons/make_icons" \
        "$repo/tools/icon/make_icons.cpp" "$repo/tools/icon/icon_art.cpp" "$repo/formats/write_file.cpp" \
        "$repo/formats/write_file_posix.cpp" "$repo/formats/png_writer.cpp" \
        $(pkg-config --libs stb)
    # shellcheck disable=SC2086
    quietly "$icons/make_icons" "$icons" "$icons/window_icon_pixels.cpp" $icon_sizes
    # shellcheck disable=SC2086
    quietly "$icons/make_icons" --maskable "$icons/maskable" $maskable_sizes
fi

# zopfli's gzip of a file, kept by the file's hash: the program is packed
# once for each build of it. zopfli reads only files it can seek in.
packed_cache="$build/packed"
zopfli_iterations=15
prepacked() {
    local file=$1 key kept
    key=$(sha256sum "$file" | cut -c1-64)
    kept="$packed_cache/$key-i$zopfli_iterations.gz"
    if [ ! -f "$kept" ]; then
        mkdir -p "$packed_cache"
        zopfli --gzip --i"$zopfli_iterations" -c "$file" >"$kept.part"
        # The page gets the very bytes back, or nothing ships.
        gzip -dc "$kept.part" | cmp -s - "$file" || fail "zopfli's gzip of $file does not unpack to it"
        mv "$kept.part" "$kept"
    fi
    echo "$kept"
}

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/editor" "$out/game"
mkdir -p "$out/editor" "$out/game"

cp -p "$repo"/editor/page/* "$out/editor/"
cp -p "$build/edit/drusk-edit-core.mjs" "$build/edit/drusk-edit-core.wasm" "$out/editor/"

game=$out/game
cp -p "$build/drusk.js" "$build/drusk.wasm" "$game/"
for file in drusk.js drusk.wasm; do
    cp "$(prepacked "$build/$file")" "$game/$file.gz"
done
awk -v mark="$library_mark" -v library="$inflate_library" '
    $0 == mark {
        print "<script>"
        while ((getline line < library) > 0) print line
        print "</script>"
        next
    }
    { print }' "$repo/browser/page.html" >"$game/page-template.html"
# The Play page the editor runs has the game's own name.
sed 's/@TITLE@/drusk/g' "$game/page-template.html" >"$game/page.html"
cp "$repo/packaging/web/worker.js" "$game/worker-template.js"
cp "$icons/32x32/apps/drusk.png" "$game/favicon.png"
cp "$icons/180x180/apps/drusk.png" "$game/apple-touch-icon.png"
for size in 192 512; do
    cp "$icons/${size}x${size}/apps/drusk.png" "$game/icon-$size.png"
    cp "$icons/maskable/${size}x${size}/apps/drusk.png" "$game/icon-maskable-$size.png"
done
