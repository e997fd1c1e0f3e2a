#!/usr/bin/env bash
# Cross-builds the core unit suites for Windows (field reader, game data,
# movement, frame composition, drawing and bitmap loading on the memory
# screen, the audio mixer), for tests/windows_test.sh to run under Wine.
#
# Usage: packaging/windows/build-unit-suites.sh BUILD_DIR HOST_BUILD
# HOST_BUILD is a Linux build of this tree (the Windows build names its
# writers; the suites do not run them). Prints BUILD_DIR/tests, which holds
# the suites, windows-unit-suites.txt (their names one a line),
# key_probe.exe, which prints the keys its window takes, and
# box_text_probe.exe, which prints the words of a message box.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: packaging/windows/build-unit-suites.sh BUILD_DIR HOST_BUILD" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
host=$(cd "$2" && pwd)
jobs=${DRUSK_WINDOWS_JOBS:-$(nproc)}
prefix=$("$root/packaging/windows/build-libraries.sh")
test_prefix=$("$root/packaging/windows/build-test-libraries.sh")
# The tree configures the castle editor's server too, which needs the HTTP
# server's header.
tool_prefix=$("$root/packaging/windows/build-tool-libraries.sh")

# pkg-config looks in the prefixes alone, never at the machine's own
# (Linux) libraries.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:$test_prefix/lib/pkgconfig:$tool_prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=""
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/packaging/windows/mingw-w64-x86_64.cmake" \
    -DCMAKE_FIND_ROOT_PATH="$prefix;$test_prefix;$tool_prefix" \
    -DCMAKE_PREFIX_PATH="$prefix;$test_prefix;$tool_prefix" \
    -DDRUSK_HOST_TOOLS="$host" -DDRUSK_TESTS=ON -DDRUSK_BENCH=OFF -DDRUSK_WERROR=ON >/dev/null
mapfile -t suites < <(sed 's/\.exe$//' "$build/tests/windows-unit-suites.txt")
cmake --build "$build" -j"$jobs" --target "${suites[@]}" key_probe box_text_probe >/dev/null
echo "$(cd "$build/tests" && pwd)"
