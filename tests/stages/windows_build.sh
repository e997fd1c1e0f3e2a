#!/usr/bin/env bash
# The Windows stage's build: the zip as tools/windows-zip makes it, using
# this Linux build's icon and castle writers, and the core unit suites
# cross-built beside it. Writes STAGE_DIR/zip-path and STAGE_DIR/suites-dir
# for the stage's test to read.
#
# Usage: tests/stages/windows_build.sh SOURCE_DIR LINUX_BUILD STAGE_DIR
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: tests/stages/windows_build.sh SOURCE_DIR LINUX_BUILD STAGE_DIR" >&2
    exit 2
fi
source_dir=$1
linux_build=$2
stage=$3
mkdir -p "$stage"
rm -f "$stage/zip-path" "$stage/suites-dir"
zip=$(DRUSK_WINDOWS_BUILD="$stage/build" DRUSK_WINDOWS_HOST_BUILD="$linux_build" \
    "$source_dir/tools/windows-zip" "$stage/zip")
echo "$(basename "$zip"): $(stat -c %s "$zip") bytes"
suites=$("$source_dir/packaging/windows/build-unit-suites.sh" "$stage/build/suites" "$linux_build")
echo "$zip" >"$stage/zip-path"
echo "$suites" >"$stage/suites-dir"
