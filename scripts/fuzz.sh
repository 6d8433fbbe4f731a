#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a while.
# Usage: scripts/fuzz.sh [seconds per target, default 30]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build="$here/build-fuzz"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVELLA_FUZZ=ON -DMORVELLA_BUILD_TESTS=OFF -DMORVELLA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel --target fuzz_containsok fuzz_listing fuzz_portnames
mkdir -p "$build/artifacts"
for target in containsok listing portnames; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    log="$build/fuzz_$target.log"
    status=0
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" "$corpus" "$here/fuzz/corpus/$target" \
        >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$target: $seconds s, ${runs:-0} inputs run, exit $status"
    if [ "$status" -ne 0 ]; then
        tail -40 "$log" >&2
        exit 1
    fi
done
