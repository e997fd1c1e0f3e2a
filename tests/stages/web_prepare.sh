#!/usr/bin/env bash
# The web stage's build: the browser game and the editor's core in the
# browser build tree (build-web/ unless DRUSK_WEB_BUILD_DIR says), and the
# browser tests' npm packages as package-lock.json pins them.
#
# Usage: tests/stages/web_prepare.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
started=$(date +%s)
"$source_dir/editor/build-core.sh" >/dev/null
echo "browser build ready after $(($(date +%s) - started)) s"
(cd "$source_dir/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
