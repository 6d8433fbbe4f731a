#!/bin/sh
# Configures and builds the tool, its tests and its benchmarks into a build folder.
# Usage: scripts/build.sh [build-dir] [extra cmake arguments...]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
[ $# -gt 0 ] && shift
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" --parallel
