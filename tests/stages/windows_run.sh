#!/usr/bin/env bash
# Runs the zip and the unit suites that windows_build.sh left in STAGE_DIR
# under Wine.
#
# Usage: tests/stages/windows_run.sh SOURCE_DIR LINUX_BUILD STAGE_DIR
set -euo pipefail
source_dir=$1
linux_build=$2
stage=$3
[ -f "$stage/zip-path" ] && [ -f "$stage/suites-dir" ] || {
    echo "windows stage: nothing built in $stage (windows_build failed?)" >&2
    exit 1
}
exec "$source_dir/tests/windows_test.sh" "$(cat "$stage/zip-path")" "$linux_build" "$(cat "$stage/suites-dir")"
