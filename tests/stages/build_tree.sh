#!/usr/bin/env bash
# Configures and builds a tree of this source for a test stage, so that the
# stage's tests run what was built from the same commit as the main tree.
#
# Usage: tests/stages/build_tree.sh SOURCE_DIR TREE TARGETS [CMAKE_ARG...]
# TARGETS is a comma-separated list, or "all". CC and CXX choose the
# compiler as for any configure.
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: tests/stages/build_tree.sh SOURCE_DIR TREE TARGETS [CMAKE_ARG...]" >&2
    exit 2
fi
source_dir=$1
tree=$2
targets=$3
shift 3
started=$(date +%s)
# The stage's trees never hold stages of their own.
cmake -S "$source_dir" -B "$tree" -DDRUSK_STAGES=OFF -DDRUSK_BENCH=OFF -DDRUSK_WERROR=ON "$@" >/dev/null
if [ "$targets" = all ]; then
    cmake --build "$tree" -j"$(nproc)"
else
    cmake --build "$tree" -j"$(nproc)" --target ${targets//,/ }
fi
echo "built $tree in $(($(date +%s) - started)) s"
