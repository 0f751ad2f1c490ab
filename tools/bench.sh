#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmarks in Release and runs every one of bench/, then prints one
# table: each figure, its baseline from the same run, the ratio and the target.
#   tools/bench.sh [name...]      e.g. tools/bench.sh startup pingpong
# Each benchmark's whole output is kept in build-bench/results/<name>.txt, the
# table in build-bench/results/table.md.
# A benchmark gives its figures as lines
#   RESULT <id> <value> <baseline> <unit> <ratio> <target> <what>
# (value, baseline and ratio may be "-"; target is "-", ratio<=X, value<X,
# value<=X or value=A..B); one that prints none is read from its lines
#   ratio <what>: <ratio> wall (<value> ms against <baseline> ms)...[; goal <goal>]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --test >/dev/null

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DULMENO_BUILD_BENCHMARKS=ON >/dev/null
mapfile -t targets < <(cmake --build "$build" --target help | sed -n 's/^\(bench_[a-z0-9_]*\): phony$/\1/p' \
                       | grep -v '_autogen' | sort)
if (($#)); then
    wanted=()
    for name in "$@"; do wanted+=("bench_${name#bench_}"); done
    targets=("${wanted[@]}")
fi
echo "Building ${targets[*]}" >&2
cmake --build "$build" --target "${targets[@]}" >&2

# Offscreen: no display server is needed, and none is measured (but see xvfb.sh below).
export QT_QPA_PLATFORM=offscreen
results=$build/results
mkdir -p "$results"
failed=()
for target in "${targets[@]}"; do
    program=$(find "$build/bench" -type f -perm -u+x -name "$target" | head -n 1)
    [[ -n $program ]] || { echo "$target was not built" >&2; exit 1; }
    echo "Running $target" >&2
    start=$SECONDS
    if "$program" >"$results/${target#bench_}.txt" 2>"$results/${target#bench_}.log"; then
        echo "  $((SECONDS - start)) s" >&2
    else
        echo "  FAILED: see $results/${target#bench_}.log" >&2
        failed+=("$target")
    fi
    # One whose figures depend on the display (bench/pingpong) runs again on a
    # private X server; its lines join the offscreen ones.
    on_x11=bench/${target#bench_}/xvfb.sh
    if [[ -x $on_x11 ]]; then
        echo "Running $target on an X server" >&2
        start=$SECONDS
        if "$on_x11" "$program" >>"$results/${target#bench_}.txt" 2>>"$results/${target#bench_}.log"; then
            echo "  $((SECONDS - start)) s" >&2
        else
            echo "  FAILED: see $results/${target#bench_}.log" >&2
            failed+=("$target (X server)")
        fi
    fi
done

# "1.23" and a target of "ratio<=1.3" -> "met" or "NOT MET"; nothing without a target.
verdict() {
    local value=$1 ratio=$2 target=$3 figure bound low high
    case $target in
        ratio\<=*) figure=$ratio bound=${target#ratio<=}
                   awk -v a="$figure" -v b="$bound" 'BEGIN { exit !(a <= b) }' ;;
        value\<=*) figure=$value bound=${target#value<=}
                   awk -v a="$figure" -v b="$bound" 'BEGIN { exit !(a <= b) }' ;;
        value\<*)  figure=$value bound=${target#value<}
                   awk -v a="$figure" -v b="$bound" 'BEGIN { exit !(a < b) }' ;;
        value=*..*) figure=$value low=${target#value=} low=${low%..*} high=${target#*..}
                    awk -v a="$figure" -v l="$low" -v h="$high" 'BEGIN { exit !(a >= l && a <= h) }' ;;
        *) echo ""; return ;;
    esac && echo "met" || echo "**NOT MET**"
}

shown_target() {
    local target=$1 unit=$2
    case $target in
        ratio\<=*) echo "≤ ${target#ratio<=}×" ;;
        value\<=*) echo "≤ ${target#value<=} $unit" ;;
        value\<*)  echo "< ${target#value<} $unit" ;;
        value=*..*) local range=${target#value=}; echo "${range%..*}–${range#*..} $unit" ;;
        -) echo "" ;;
        *) echo "$target" ;; # a goal in words, such as "immediate"
    esac
}

with_unit() {
    [[ $1 == - ]] && echo "" || echo "$1 $2"
}

row() { # benchmark what value baseline unit ratio target
    local ratio=$6
    [[ $ratio == - ]] && ratio="" || ratio="${ratio}×"
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$1" "$2" "$(with_unit "$3" "$5")" "$(with_unit "$4" "$5")" \
           "$ratio" "$(shown_target "$7" "$5")" "$(verdict "$3" "$6" "$7")"
}

table() {
    echo "Benchmarks of $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, Qt offscreen, Release build"
    echo
    echo "| Benchmark | Figure | Value | Baseline | Ratio | Target | Met |"
    echo "| --- | --- | ---: | ---: | ---: | --- | --- |"
    result_line='^RESULT ([^ ]+) ([^ ]+) ([^ ]+) ([^ ]+) ([^ ]+) ([^ ]+) (.*)$'
    ratio_line='^ratio +(.*): ([0-9.]+) wall \(([0-9.]+) ms against ([0-9.]+) ms\)[^;]*(; goal (.*))?$'
    for target in "${targets[@]}"; do
        name=${target#bench_}
        output=$results/$name.txt
        if grep -q '^RESULT ' "$output"; then
            while IFS= read -r line; do
                [[ $line =~ $result_line ]] || continue
                m=("${BASH_REMATCH[@]}")
                row "$name" "${m[7]}" "${m[2]}" "${m[3]}" "${m[4]}" "${m[5]}" "${m[6]}"
            done <"$output"
        else
            while IFS= read -r line; do
                [[ $line =~ $ratio_line ]] || continue
                m=("${BASH_REMATCH[@]}")
                goal=${m[6]:--}
                [[ ${goal// /} =~ ^\<=[0-9.]+$ ]] && goal="ratio${goal// /}"
                row "$name" "${m[1]}" "${m[3]}" "${m[4]}" ms "${m[2]}" "$goal"
            done <"$output"
        fi
    done
}

echo
table | tee "$results/table.md"
(( ${#failed[@]} == 0 )) || { echo "Failed: ${failed[*]}" >&2; exit 1; }
