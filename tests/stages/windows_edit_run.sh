#!/usr/bin/env bash
# Runs the castle editor's server of the zip that windows_build.sh left in
# STAGE_DIR under Wine.
#
# Usage: tests/stages/windows_edit_run.sh SOURCE_DIR STAGE_DIR
set -euo pipefail
source_dir=$1
stage=$2
[ -f "$stage/zip-path" ] || {
    echo "windows stage: no zip built in $stage (windows_build failed?)" >&2
    exit 1
}
exec "$source_dir/tests/windows_edit_test.sh" "$(cat "$stage/zip-path")"
