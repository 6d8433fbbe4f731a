#!/bin/sh
# Builds the tool and its tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# the suite headless. Assumes scripts/install-deps.sh has run.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-sanitize"
"$here/scripts/build.sh" "$build" -DMORVELLA_SANITIZE=ON -DMORVELLA_BUILD_BENCH=OFF
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)"
