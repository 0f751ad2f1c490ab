#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets (fuzz/*.cpp) with clang, libFuzzer and the address
# and undefined-behaviour sanitizers, then runs each for a while:
#   tools/fuzz.sh [seconds per target]      (default 5)
# Each target keeps its corpus in build-fuzz/corpus/<name>, so runs build on
# each other. A crash fails the script and leaves its input in build-fuzz/:
# once fixed, keep it under fuzz/inputs/<name>/ with a name that says what
# it reaches, and CTest replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}

if [[ ! -f build-fuzz/build.ninja ]]; then
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
          -DULMENO_BUILD_FUZZERS=ON -DULMENO_BUILD_TESTS=OFF -DULMENO_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build build-fuzz --target fuzzers

failed=0
for source in fuzz/*.cpp; do
    name=$(basename "$source" .cpp)
    corpus=build-fuzz/corpus/$name
    log=build-fuzz/fuzz_$name.log
    mkdir -p "$corpus"
    options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=build-fuzz/"$name"-)
    [[ -f fuzz/$name.dict ]] && options+=(-dict=fuzz/"$name".dict)
    # The inputs kept in the tree (replayed by CTest) seed the corpus.
    seeds=()
    [[ -d fuzz/inputs/$name ]] && seeds+=(fuzz/inputs/"$name")
    if build-fuzz/fuzz/fuzz_"$name" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
        executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz_$name: ${executions:-?} executions in ${seconds} s, no crash"
    else
        echo "fuzz_$name: FAILED, see $log" >&2
        tail -n 40 "$log" >&2
        failed=1
    fi
done
exit "$failed"
