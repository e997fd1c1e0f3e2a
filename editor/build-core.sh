#!/usr/bin/env bash
# Builds the castle editor's core for the page (drusk-edit-core.mjs and
# drusk-edit-core.wasm, see editor/core/edit_api.h) and, in the same tree,
# the game for the browser (drusk.js and drusk.wasm at the top of the build
# directory, as tools/web-castle packs them), which the editor's "Play from
# here" runs. Prints the folder that holds the core.
#
# Usage: editor/build-core.sh
# It builds in the browser game's tree, which tools/web-castle builds too:
# DRUSK_WEB_BUILD_DIR moves it (default build-web/ in the clone).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/packaging/web/web-build.sh"
build=${DRUSK_WEB_BUILD_DIR:-$repo/build-web}
drusk_web_build "$repo" "$build" drusk-edit-core drusk
echo "$(cd "$build/edit" && pwd)"
