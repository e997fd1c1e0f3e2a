#!/usr/bin/env bash
# Checks the game as it is installed and packaged, in scratch directories
# only (nothing is installed on this machine): a staged install and one
# with a prefix laid out as the games layout wants, the desktop entry and
# the metadata through their validators, the manual pages through groff,
# the Debian package built, checked by lintian and unpacked, and the
# unpacked game started through games/drusk under Xvfb until it shows its
# title picture with its icon. Also that a build without the test packages
# leaves the tests out with one message.
#
# Usage: tests/package_test.sh [BUILD_DIR]   (a configured and built tree)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "package test: $*" >&2
    exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
app_id=org.drusk.drusk
# The checker is installed when it is built.
checker=0
[ -x "$build/drusk-check" ] && checker=1
# So are the castle author's programs, with the page and the browser game
# they serve and publish from.
authors=0
[ -x "$build/drusk-edit" ] && [ -x "$build/drusk-publish" ] && authors=1

expect_link() {
    local path=$1 target=$2
    [ -L "$path" ] || fail "$path is not a symbolic link"
    [ "$(readlink "$path")" = "$target" ] || fail "$path points to $(readlink "$path"), not $target"
    [ -e "$path" ] || fail "$path leads nowhere"
}

# The layout under a prefix; man pages end in $2 (.gz in the package).
check_layout() {
    local p=$1 man=$2
    local file
    for file in lib/games/drusk/drusk share/games/drusk/game.txt share/games/drusk/img/titlecard.bmp \
        share/games/drusk/img/gameover.bmp share/games/drusk/sfx/castletheme.mo3 \
        share/applications/drusk.desktop share/metainfo/$app_id.metainfo.xml \
        share/man/man6/drusk.6$man share/doc/drusk/README.md share/doc/drusk/copyright \
        share/doc/drusk/docs/title.png share/doc/drusk/docs/room.png \
        share/doc/drusk/docs/castles.md; do
        [ -f "$p/$file" ] || fail "$p/$file is missing"
    done
    [ -x "$p/lib/games/drusk/drusk" ] || fail "the program is not executable"
    expect_link "$p/games/drusk" ../lib/games/drusk/drusk
    for file in game.txt img sfx; do
        expect_link "$p/lib/games/drusk/$file" "../../../share/games/drusk/$file"
    done
    [ -z "$(find "$p" -name '.castle-stamp')" ] || fail "the build's stamp file was installed"
    local size
    for size in 16 24 32 48 64 128 256; do
        file -b "$p/share/icons/hicolor/${size}x${size}/apps/drusk.png" |
            grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" ||
            fail "no $size by $size icon"
    done
    if [ $checker = 1 ]; then
        [ -x "$p/bin/drusk-check" ] || fail "bin/drusk-check is missing"
        [ -f "$p/share/man/man1/drusk-check.1$man" ] || fail "the checker's manual page is missing"
        "$p/bin/drusk-check" --version | grep -qF "$version" || fail "drusk-check --version"
    else
        [ ! -e "$p/bin/drusk-check" ] || fail "bin/drusk-check installed without being built"
    fi
    if [ $authors = 1 ]; then
        for file in drusk-edit drusk-publish; do
            [ -x "$p/games/$file" ] || fail "games/$file is missing"
            [ -f "$p/share/man/man1/$file.1$man" ] || fail "the manual page of $file is missing"
        done
        for file in editor/index.html editor/drusk-edit-core.wasm game/drusk.wasm game/page.html; do
            [ -f "$p/share/games/drusk/web/$file" ] || fail "share/games/drusk/web/$file is missing"
        done
    fi
}

if [ $authors = 1 ]; then
    echo "-- the editor's page and the browser game (web-assets)"
    cmake --build "$build" --target web-assets >"$scratch/web-assets.log" 2>&1 ||
        { cat "$scratch/web-assets.log"; fail "the web-assets target failed"; }
fi

echo "-- staged install (DESTDIR) and install with a prefix"
DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr >/dev/null
check_layout "$scratch/stage/usr" ""
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check_layout "$scratch/prefix" ""
# Relative links keep working wherever the tree is moved.
mv "$scratch/prefix" "$scratch/moved"
check_layout "$scratch/moved" ""

echo "-- desktop entry, metadata and manual pages"
out=$(desktop-file-validate "$scratch/stage/usr/share/applications/drusk.desktop" 2>&1) ||
    fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
# Strict: the hints of the info level (a control the game does not need
# among its requirements, say) fail as well.
out=$(appstreamcli validate --no-net --strict "$scratch/stage/usr/share/metainfo/$app_id.metainfo.xml" 2>&1) ||
    fail "appstreamcli: $out"
for page in "$scratch"/stage/usr/share/man/man*/*; do
    out=$(LC_ALL=C.UTF-8 groff -ww -man -Tutf8 -z "$page" 2>&1)
    [ -z "$out" ] || fail "groff on $(basename "$page"): $out"
done

echo "-- Debian package"
(cd "$build" && cpack -G DEB -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb="$scratch/cpack/drusk_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "cpack made no $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "the package's section is not games"
dpkg-deb -f "$deb" Depends | grep -q 'libsdl2-2.0-0' || fail "no dependencies from dpkg-shlibdeps"
dpkg-deb -f "$deb" Recommends | grep -q 'speech-dispatcher' || fail "the speech service is not recommended"
dpkg-deb -f "$deb" Depends | grep -q 'libspeechd' && fail "the speech client library, loaded at run time, is a dependency"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 3 ] || fail "the package has no real description"
lintian --fail-on error "$deb" 2> >(grep -v "root privileges" >&2) |
    tee "$scratch/lintian.log" || fail "lintian reports errors"
echo "lintian: $(grep -c '^W:' "$scratch/lintian.log" || true) warnings, no errors"

echo "-- the unpacked package"
dpkg-deb -x "$deb" "$scratch/unpacked"
check_layout "$scratch/unpacked/usr" ".gz"
for file in "$scratch"/unpacked/usr/share/man/man*/*.gz "$scratch/unpacked/usr/share/doc/drusk/changelog.gz"; do
    gzip -t "$file" || fail "$file is not gzip data"
done
DRUSK_INSTALLED_PREFIX="$scratch/unpacked/usr" "$build/tests/installed_game_tests" --gtest_brief=1

if [ $authors = 1 ]; then
    echo "-- the castle author's programs as the package installs them"
    games="$scratch/unpacked/usr/games"
    # The server's whole suite against the installed server, which serves the
    # page from the package's own folder.
    python3 "$source_dir/tests/editor/server_test.py" "$games/drusk-edit" >"$scratch/server.log" 2>&1 ||
        { cat "$scratch/server.log"; fail "the server's suite failed on the installed drusk-edit"; }
    tail -n 1 "$scratch/server.log"
    # The installed publisher writes, byte for byte, what the build's writes
    # from the folder the package was made from.
    castle="$scratch/castle"
    mkdir -p "$castle"
    cp -r "$build/game.txt" "$build/img" "$build/sfx" "$castle/"
    rm -f "$castle/img/.castle-stamp"
    "$games/drusk-publish" --zip "$scratch/installed.zip" "$castle" "$scratch/published-installed" >/dev/null ||
        fail "the installed drusk-publish failed"
    "$build/drusk-publish" --web "$build/web" --zip "$scratch/built.zip" "$castle" "$scratch/published-built" \
        >/dev/null || fail "the build's drusk-publish failed"
    diff -r "$scratch/published-installed" "$scratch/published-built" >/dev/null ||
        fail "the installed drusk-publish wrote another folder than the build's"
    cmp -s "$scratch/installed.zip" "$scratch/built.zip" || fail "the installed drusk-publish wrote another zip"
    # The editor driven in Chromium, started as the package installs it.
    [ -d "$source_dir/tests/web/node_modules" ] ||
        (cd "$source_dir/tests/web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    DRUSK_EDIT_PROGRAM="$games/drusk-edit" DRUSK_BUILD_DIR="$build" \
        node --test "$source_dir/tests/editor/editor.test.mjs" >"$scratch/editor.log" 2>&1 ||
        { cat "$scratch/editor.log"; fail "the editor's browser tests failed on the installed drusk-edit"; }
    grep -E '^# (pass|fail) ' "$scratch/editor.log" | tr '\n' ' '
    echo
fi

echo "-- the plain CMake flow without the test packages"
cmake -S "$source_dir" -B "$scratch/plain" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$scratch/plain.log" 2>&1 ||
    { cat "$scratch/plain.log"; fail "configuring without the test packages failed"; }
[ "$(grep -c '^drusk: the tests and benchmarks are not built' "$scratch/plain.log")" = 1 ] ||
    fail "no single message about the skipped tests"
if cmake --build "$scratch/plain" --target help | grep -qE 'sample_castle_tests|frame_bench'; then
    fail "test or benchmark targets without their packages"
fi
echo "package test: all passed"
