#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Opens the editor benchmark's three files (200 MB of 4 M lines, one line of
# 5 MB, one of 50 MB) in vim and in Kate, each at its fastest, and prints
# their figures beside the editor's own from the same run: RESULT lines in
# bench_editor's format (tools/bench.sh), then one table side by side.
#   bench/editor/compare.sh [path/to/bench_editor]
# The benchmark defaults to build-bench/bench/editor/bench_editor (built by
# tools/bench.sh editor). Not part of the tests: it installs vim, Kate and what
# runs them without a display when they are missing (apt-get, as root or with
# sudo; without Kate it says so and measures vim alone), and takes some minutes.
#
# vim runs as `vim -u NONE -N -n -i NONE` (no settings or plugins, no swap
# file, no viminfo) in a terminal (tmux, 200x50); Kate on a private X server
# with no window manager, with settings, session bus and caches of its own,
# fresh each time. Each file is opened $runs times in each and the lowest
# figure of each kind is kept. Both also open a screenful of lines
# (small.txt): the editor's own figures start with its window up, theirs
# with the program, and this shows what their start costs. The polls beside
# a program (tmux clients, xdotool, screen grabs) run at the lowest priority.
# Measured, all from the program's start (the editor: from "OK"):
# - floor (bench_editor's): cat of the file to nowhere; for the file of
#   lines, the memchr count of its newlines, mmap + count, malloc + read;
# - first screen: vim, until `tmux capture-pane` shows the file's first
#   characters on the top row (polled every 20 ms); Kate, until a mapped
#   window bears the file's name and a grab of the middle of its text area
#   shows text (xdotool, then ImageMagick grabs); the editor, bench_editor's;
# - ready for keys: vim, a start of its own with "ix" typed as soon as tmux
#   has started it, until the top row shows the "x" before the file's first
#   characters; Kate, not measured (no window to type into before its first
#   screen); the editor takes keys from its first screen (what is typed
#   while the rest is read is applied to it: tests/editor/test_opening) and
#   is given as "= first screen", not timed apart;
# - nothing left to do: vim and Kate, when their process's CPU time last
#   grew, once it has stayed the same for a second (read every 20 ms, in
#   ticks of 10 ms); the editor, bench_editor's (its layout and background
#   work done), beside the CPU time that took after the text was read whole;
# - peak memory: VmHWM of the vim or Kate process just before it is closed
#   (vim after the moves and keys below, Kate once idle after opening);
# - vim only, by its own clock (bench/editor/compare-vim.vim): a move to the
#   end (`normal! G$`, or `G` on the file of lines) and then one key typed at
#   that line's end (`normal! $ax`), each with `redraw` as after a key.
# Environment: ULMENO_COMPARE_RUNS (3), ULMENO_COMPARE_LIMIT (300: seconds a
# measurement may take before its limit is given as its value, and noted),
# ULMENO_COMPARE_FILES (a folder that keeps the files for the next run),
# ULMENO_COMPARE_SHOTS (a folder for a picture of each Kate window).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=${1:-$root/build-bench/bench/editor/bench_editor}
runs=${ULMENO_COMPARE_RUNS:-3}
limit=${ULMENO_COMPARE_LIMIT:-300}
[[ -x $program ]] || { echo "compare.sh: no benchmark at $program (tools/bench.sh editor builds it)" >&2; exit 1; }
program=$(realpath "$program")
[[ $runs =~ ^[1-9][0-9]*$ && $limit =~ ^[1-9][0-9]*$ ]] ||
    { echo "compare.sh: ULMENO_COMPARE_RUNS and ULMENO_COMPARE_LIMIT are whole numbers" >&2; exit 1; }

say() { echo "compare.sh: $*" >&2; }

# --- What runs the programs ----------------------------------------------------

installed() { [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) == installed ]]; }
missing=()
for package in vim kate tmux xvfb xauth xdotool procps dbus-daemon imagemagick; do
    installed "$package" || missing+=("$package")
done
if ((${#missing[@]})); then
    sudo=
    ((EUID == 0)) || sudo=sudo
    say "installing ${missing[*]}"
    $sudo apt-get update -q >&2
    # Kate's recommendations (help centre, spelling dictionaries...) play no part in opening a file.
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2 ||
        say "could not install them all"
fi
for package in vim tmux procps; do
    installed "$package" || { say "$package is absent"; exit 1; }
done
kate=1
for package in kate xvfb xauth xdotool dbus-daemon imagemagick; do
    installed "$package" || { say "$package is absent: Kate is not measured"; kate=0; }
done

version_of() { # Debian's version without its epoch and revision: 2:9.0.1378-2 -> 9.0.1378
    local version
    version=$(dpkg-query -W -f='${Version}' "$1")
    version=${version#*:}
    echo "${version%-*}"
}
vim_what="vim $(version_of vim) (terminal, tmux 200x50, -u NONE)"
kate_what="Kate (absent)"
((kate == 0)) ||
    kate_what="Kate $(version_of kate) (KTextEditor $(version_of libkf5texteditor5), Xvfb, no window manager, fresh settings)"

# --- Our processes and folders, and their end -----------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/ulmeno-compare.XXXXXX")
# Every process started here carries this in its environment, so that those
# a program leaves behind (a daemonised tmux, a bus-activated helper) are
# found and ended by their ids too.
token=$work
mark=(env "ULMENO_COMPARE_RUN=$token") # a command, not a function: "&" then gives the program's own pid
files=${ULMENO_COMPARE_FILES:-$work/files}
shots=${ULMENO_COMPARE_SHOTS:-}
mkdir -p "$files" "$work/runtime" ${shots:+"$shots"}
chmod 700 "$work/runtime"
cp "$here/compare-vim.vim" "$work/compare-vim.vim"

# A zombie counts as gone.
alive() { [[ -r /proc/$1/stat ]] && [[ $(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) != Z ]]; }

stop() { # pid...: asks each to end, then makes it
    local pid tries
    for pid in "$@"; do if alive "$pid"; then kill "$pid" 2>/dev/null || true; fi; done
    for pid in "$@"; do
        for ((tries = 0; tries < 50; ++tries)); do alive "$pid" || break; sleep 0.1; done
        if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
        wait "$pid" 2>/dev/null || true # ours to reap when it is our child
    done
}

marked_pids() { # but the ones named
    local entry pid
    for entry in /proc/[0-9]*/environ; do
        pid=${entry#/proc/}
        pid=${pid%/environ}
        [[ " $* " == *" $pid "* ]] && continue
        grep -qzxF "ULMENO_COMPARE_RUN=$token" "$entry" 2>/dev/null && echo "$pid"
    done
    return 0
}

sweep() { # ends what carries the token, but the pids named
    local pids
    mapfile -t pids < <(marked_pids "$@")
    ((${#pids[@]} == 0)) || stop "${pids[@]}"
}

xserver=
cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    sweep
    [[ -z $xserver ]] || stop "$xserver"
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

now() { local t=${EPOCHREALTIME//[.,]/}; echo "$t"; } # microseconds
ms() { printf '%d.%d' $(($1 / 1000)) $(($1 % 1000 / 100)); } # microseconds -> "12.3"
peak_mib() { # kB -> MiB
    local peak
    peak=$(awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null) || peak=
    echo "${peak:--}"
}

# The lowest of the runs, by id, and how it was had: 0 measured; 1 cut short
# by the time limit (a time is then the limit, a peak the one until then);
# 2 not reached, as what came before it ran past the limit. A run measured
# whole beats one cut short, whatever their figures.
declare -A best limited
keep() { # id value how
    local id=$1 value=$2 how=$3
    if [[ $value == - ]]; then
        [[ $how == 2 && -z ${best[$id]:-} ]] && limited[$id]=2
        return 0
    fi
    local kept=${best[$id]:-} kept_how=${limited[$id]:-0}
    if [[ -z $kept ]] || ((how < kept_how)) ||
        { ((how == kept_how)) && awk -v a="$value" -v b="$kept" 'BEGIN { exit !(a < b) }'; }; then
        best[$id]=$value
        limited[$id]=$how
    fi
}

declare -A output # RESULT lines, by file
result() { # file id unit what
    local value=${best[$2]:--} what=$4
    case ${limited[$2]:-0}/$3 in
        1/MiB) what+=" (a step ran past the time limit of $limit s in every run: the peak until it was stopped)" ;;
        1/*) what+=" (time limit of $limit s hit in every run: the value is the limit)" ;;
        2/*) what+=" (not measured: what comes before it ran past the time limit of $limit s in every run)" ;;
    esac
    output[$1]+="RESULT $2 $value - $3 - - $what"$'\n'
}

# id, what, size, the first characters of its top row as vim shows them
scenarios=(
    "lines200|200 MB of 4 M lines|200000000|00000000: Za"
    "line5|5 MB in one line|5000000|Za"
    "line50|50 MB in one line|50000000|Za"
)

# --- The editor's own figures, and the files ----------------------------------

bench() { # scenario runs (bounded only against a hang: it has limits of its own)
    "${mark[@]}" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" ULMENO_BENCH_FILES="$files" \
        ULMENO_BENCH_ONLY_OPEN=1 ULMENO_BENCH_OPEN_RUNS="$2" ULMENO_BENCH_OPEN_ONLY="$1" \
        timeout -k 10 $((600 * ($2 + 1))) "$program" 2>>"$work/bench.log" ||
        { say "the benchmark failed on $1:"; tail -n 20 "$work/bench.log" >&2; exit 1; }
}

for scenario in "${scenarios[@]}"; do
    IFS='|' read -r id what size prefix <<<"$scenario"
    if [[ $(stat -c %s "$files/$id.txt" 2>/dev/null) != "$size" ]]; then
        say "making $id.txt"
        bench "$id" 1 >"$work/ulmeno-$id.txt"
    fi
    if ((runs > 1)) || [[ ! -s $work/ulmeno-$id.txt ]]; then
        say "Ulmeno opening $id.txt, $runs runs"
        bench "$id" "$runs" >"$work/ulmeno-$id.txt"
    fi
    output[$id]+=$(grep '^RESULT ' "$work/ulmeno-$id.txt")$'\n'
done

# The editor's figures start with its window up; vim's and Kate's with the
# program. What a screenful of lines takes them tells their start apart.
opened=("small|5 kB of 100 lines, the program's start||00000000: Za" "${scenarios[@]}")
head -c 5000 "$files/lines200.txt" >"$work/small.txt"
path_of() { if [[ $1 == small ]]; then echo "$work/small.txt"; else echo "$files/$1.txt"; fi; }

# --- vim ---------------------------------------------------------------------

cpu_ticks() { cut -d' ' -f14,15 "/proc/$1/stat" 2>/dev/null || echo gone; }

# Polls that run beside a program measured yield to it: the machine has two
# cores, and a screen grab or a tmux client is not the program's own work.
poll=(nice -n 19)

# After the program has shown the file: the time from its start until its CPU
# time last grew, once it has stayed the same for a second (30 s at most,
# then "-"). CPU time is counted in ticks of 10 ms, read every 20 ms.
idle_after() { # pid start
    local pid=$1 start=$2 before after t last quiet=0
    last=$(now)
    before=$(cpu_ticks "$pid")
    while ((quiet < 1000000)); do
        sleep 0.02
        after=$(cpu_ticks "$pid")
        t=$(now)
        [[ $after == gone ]] && { echo -; return; }
        if [[ $after != "$before" ]]; then last=$t before=$after; fi
        quiet=$((t - last))
        ((t - start < 30000000)) || { echo -; return; }
    done
    ms $((last - start))
}

vim_start() { # socket file: a fresh tmux of 200x50 running vim at its fastest
    "${mark[@]}" env -u TMUX tmux -S "$1" -f /dev/null new-session -d -x 200 -y 50 \
        "exec vim -u NONE -N -n -i NONE '$2'"
}

vim_wait_row() { # socket pid start text: until the top row starts with text; ms from start, or the limit
    local socket=$1 pid=$2 start=$3 text=$4 row t
    while :; do
        row=$("${poll[@]}" tmux -S "$socket" capture-pane -p -S 0 -E 0 2>/dev/null) || row=
        t=$(now)
        if [[ $row == "$text"* ]]; then ms $((t - start)); return; fi
        alive "$pid" || { echo -; return; }
        ((t < start + limit * 1000000)) || { echo "$((limit * 1000)).0 hit"; return; }
        sleep 0.02
    done
}

# A key typed right after the start: "ix" goes to vim's terminal as soon as
# tmux has started it, and counts once the top row shows the "x" before the
# file's first characters. vim reads what was typed only once the file is
# read, as a user's keys would wait.
vim_keys_once() { # id file prefix
    local id=$1 file=$2 prefix=$3 socket=$work/tmux.socket start t server pid keys=- hit=0
    start=$(now)
    vim_start "$socket" "$file"
    tmux -S "$socket" send-keys -l ix
    server=$(tmux -S "$socket" display-message -p '#{pid}')
    pid=$(tmux -S "$socket" display-message -p '#{pane_pid}')
    keys=$(vim_wait_row "$socket" "$pid" "$start" "x$prefix")
    [[ $keys == *hit ]] && { keys=${keys% hit}; hit=1; }
    if alive "$pid"; then
        tmux -S "$socket" send-keys Escape ':qa!' Enter
        for ((t = 0; t < 600; ++t)); do alive "$pid" || break; sleep 0.1; done
    fi
    stop "$pid" "$server"
    rm -f "$socket"
    keep "vim.${id}_keys" "$keys" "$hit"
    say "  vim $id: a key typed at the start shown $keys ms"
}

vim_once() { # id file prefix
    local id=$1 file=$2 prefix=$3
    local socket=$work/tmux.socket out=$work/vim.out
    local start t server pid first=- idle=- end=- keyend=- memory=- first_hit=0 end_hit=0 keyend_hit=0
    rm -f "$out"
    start=$(now)
    vim_start "$socket" "$file"
    server=$(tmux -S "$socket" display-message -p '#{pid}')
    pid=$(tmux -S "$socket" display-message -p '#{pane_pid}')
    first=$(vim_wait_row "$socket" "$pid" "$start" "$prefix")
    [[ $first == *hit ]] && { first=${first% hit}; first_hit=1; }
    [[ $first != - ]] || say "vim ended before showing $file"
    if [[ $first != - && $first_hit == 0 ]]; then
        idle=$(idle_after "$pid" "$start")
        tmux -S "$socket" send-keys -l ":let g:compare_out = '$out' | source $work/compare-vim.vim"
        tmux -S "$socket" send-keys Enter
        local steps=(end keyend) done_steps=0 got step_start
        step_start=$(now)
        while :; do
            got=$(grep -cv '^done$' "$out" 2>/dev/null) || got=0
            ((got > done_steps)) && { done_steps=$got; step_start=$(now); }
            grep -qx "done" "$out" 2>/dev/null && break
            alive "$pid" || { say "vim ended while measuring $file"; break; }
            if (($(now) - step_start > limit * 1000000)); then
                case ${steps[done_steps]} in
                    end) end=$((limit * 1000)).0 end_hit=1 ;;
                    keyend) keyend=$((limit * 1000)).0 keyend_hit=1 ;;
                esac
                break
            fi
            sleep 0.05
        done
        [[ $end_hit == 1 ]] || end=$(awk '$1 == "end" { print $2 }' "$out" 2>/dev/null || true)
        [[ $keyend_hit == 1 ]] || keyend=$(awk '$1 == "keyend" { print $2 }' "$out" 2>/dev/null || true)
    fi
    memory=$(peak_mib "$pid")
    if alive "$pid" && [[ -s $out ]] && grep -qx "done" "$out"; then
        tmux -S "$socket" send-keys ':qa!' Enter
        for ((t = 0; t < 600; ++t)); do alive "$pid" || break; sleep 0.1; done
    fi
    stop "$pid" "$server"
    rm -f "$socket"
    local cut=$((first_hit || end_hit || keyend_hit))
    keep "vim.${id}_first" "$first" "$first_hit"
    keep "vim.${id}_idle" "$idle" $((first_hit ? 2 : 0))
    keep "vim.${id}_memory" "$memory" "$cut"
    keep "vim.${id}_end" "${end:--}" $((first_hit ? 2 : end_hit))
    keep "vim.${id}_keyend" "${keyend:--}" $((first_hit || end_hit ? 2 : keyend_hit))
    say "  vim $id: first $first ms, CPU idle $idle ms, end ${end:--} ms, key at the end ${keyend:--} ms, peak $memory MiB"
}

for scenario in "${opened[@]}"; do
    IFS='|' read -r id what size prefix <<<"$scenario"
    say "vim opening $id.txt, $runs runs"
    for ((run = 0; run < runs; ++run)); do
        vim_once "$id" "$(path_of "$id")" "$prefix"
        vim_keys_once "$id" "$(path_of "$id")" "$prefix"
    done
    result "$id" "vim.${id}_first" ms "$vim_what: $what: first characters of the file on the screen (tmux capture-pane)"
    result "$id" "vim.${id}_keys" ms "$vim_what: $what: ready for keys: \"ix\" typed right after the start, shown before the first characters"
    result "$id" "vim.${id}_idle" ms "$vim_what: $what: nothing left to do: its CPU time last grew (still for 1 s after)"
    result "$id" "vim.${id}_memory" MiB "$vim_what: $what: peak memory (VmHWM just before :qa!, after the move and the key)"
    if [[ $id == small ]]; then
        continue
    elif [[ $id == lines* ]]; then
        result "$id" "vim.${id}_end" ms "$vim_what: $what: normal! G + redraw (reltime in vim)"
        result "$id" "vim.${id}_keyend" ms "$vim_what: $what: a key typed at the last line's end, normal! \$ax + redraw (reltime in vim)"
    else
        result "$id" "vim.${id}_end" ms "$vim_what: $what: to the line's end, normal! G\$ + redraw (reltime in vim)"
        result "$id" "vim.${id}_keyend" ms "$vim_what: $what: a key typed at the line's end, normal! \$ax + redraw (reltime in vim)"
    fi
done

# --- Kate --------------------------------------------------------------------

if ((kate)); then

# A private X server, with no window manager: Kate's window is mapped as it asks.
export XAUTHORITY=$work/Xauthority
touch "$XAUTHORITY"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$XAUTHORITY" add :0 . "$cookie" # the server reads every cookie in the file
exec {displayfd}>"$work/display"
"${mark[@]}" Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp -auth "$XAUTHORITY" >"$work/xvfb.log" 2>&1 &
xserver=$!
exec {displayfd}>&-
for ((i = 0; i < 200; ++i)); do
    [[ -s $work/display ]] && break
    alive "$xserver" || { say "Xvfb ended: $(cat "$work/xvfb.log")"; exit 1; }
    sleep 0.1
done
[[ -s $work/display ]] || { say "Xvfb gave no display within 20 s"; exit 1; }
display=$(tr -d '\n' <"$work/display")
export DISPLAY=:$display
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"

declare -A kate_title
kate_once() { # id file
    local id=$1 file=$2
    local home=$work/kate-home start t deadline window='' pid bus first=- first_hit=0 memory=- colours
    rm -rf "$home"
    mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/runtime"
    chmod 700 "$home/runtime"
    # A session bus of its own: no other Kate to hand the file to, nothing
    # left from the run before.
    "${mark[@]}" dbus-daemon --session --nofork --nopidfile --address="unix:path=$home/runtime/bus" >>"$work/kate.log" 2>&1 &
    bus=$!
    for ((t = 0; t < 100; ++t)); do [[ -S $home/runtime/bus ]] && break; sleep 0.05; done
    local name=${file##*/}
    local pattern="^${name//./\\.}"
    start=$(now)
    "${mark[@]}" env -u SUDO_USER -u KDESU_USER -u SESSION_MANAGER HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$home/runtime/bus" QT_QPA_PLATFORM=xcb \
        kate -n -b "$file" >>"$work/kate.log" 2>&1 &
    pid=$!
    deadline=$((start + limit * 1000000))
    while :; do
        if [[ -z $window ]]; then
            window=$("${poll[@]}" xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1) || window=
        fi
        if [[ -n $window ]]; then
            # The middle of the text area, wherever the window is and however
            # large: blank, it has one colour; with text, scores of them.
            local WIDTH=0 HEIGHT=0
            eval "$("${poll[@]}" xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
            colours=$("${poll[@]}" import -window "$window" -crop "$((WIDTH * 6 / 10))x$((HEIGHT / 4))+$((WIDTH / 5))+$((HEIGHT * 65 / 100))" \
                      -format %k info: 2>/dev/null) || colours=0
            t=$(now)
            if ((colours > 16)); then first=$(ms $((t - start))); break; fi
        fi
        t=$(now)
        alive "$pid" || { say "Kate ended before showing $file:"; tail -n 20 "$work/kate.log" >&2; break; }
        ((t < deadline)) || { first=$((limit * 1000)).0 first_hit=1; break; }
        sleep 0.02
    done
    if [[ -n $window ]]; then
        kate_title[$id]=$(xdotool getwindowname "$window" 2>/dev/null) || true
    fi
    # Idle, so that what it does once shown counts in its peak too.
    local idle=-
    ((first_hit)) || [[ $first == - ]] || idle=$(idle_after "$pid" "$start")
    if [[ -n $shots && -n $window && ! -e $shots/kate-$id.png ]]; then
        import -window root "$shots/kate-$id.png" 2>/dev/null || true
    fi
    memory=$(peak_mib "$pid")
    stop "$pid"
    stop "$bus"
    sweep "$xserver" # what the bus started for Kate
    rm -rf "$home"
    keep "kate.${id}_first" "$first" "$first_hit"
    keep "kate.${id}_idle" "$idle" $((first_hit ? 2 : 0))
    keep "kate.${id}_memory" "$memory" "$first_hit"
    say "  Kate $id: first $first ms, CPU idle $idle ms, peak $memory MiB, window \"${kate_title[$id]:-}\""
}

for scenario in "${opened[@]}"; do
    IFS='|' read -r id what size prefix <<<"$scenario"
    say "Kate opening $id.txt, $runs runs"
    for ((run = 0; run < runs; ++run)); do kate_once "$id" "$(path_of "$id")"; done
    how=
    # Kate tells in its window why; its title carries the outcome.
    [[ ${kate_title[$id]:-} == *"[read only]"* ]] &&
        how=" (opened read-only, its line wrapped at Kate's line length limit of 10,000 characters)"
    result "$id" "kate.${id}_first" ms \
        "$kate_what: $what$how: its window mapped with the file's name and text painted in its text area (xdotool, screen grabs)"
    result "$id" "kate.${id}_idle" ms "$kate_what: $what$how: nothing left to do: its CPU time last grew (still for 1 s after)"
    result "$id" "kate.${id}_memory" MiB "$kate_what: $what$how: peak memory (VmHWM once idle after opening, just before closing)"
done
fi

for scenario in "${opened[@]}"; do
    printf '%s' "${output[${scenario%%|*}]}"
done

# --- The same, side by side ----------------------------------------------------

figure() { # file id [baseline]: a RESULT line's value (or its baseline), "-" if none
    local line value baseline
    line=$(grep -m1 "^RESULT $2 " <<<"${output[$1]:-}") || { echo -; return; }
    read -r _ _ value baseline _ <<<"$line"
    if [[ ${3:-} == baseline ]]; then echo "$baseline"; else echo "$value"; fi
}
cell() { # value unit
    [[ $1 == - || -z $1 ]] && { echo "–"; return; }
    echo "$1 $2"
}

echo
echo "| File | | Ulmeno | ${vim_what%% (*} | ${kate_what%% (*} |"
echo "| --- | --- | ---: | ---: | ---: |"
for scenario in "${scenarios[@]}"; do
    IFS='|' read -r id what size prefix <<<"$scenario"
    floor="cat $(cell "$(figure "$id" "${id}_first" baseline)" ms)"
    if [[ $id == lines* ]]; then
        floor+=", memchr count $(cell "$(figure "$id" "${id}_loaded" baseline)" ms)"
        floor+=", mmap + count $(cell "$(figure "$id" "${id}_floor_mmap")" ms)"
        floor+=", malloc + read $(cell "$(figure "$id" "${id}_floor_read")" ms)"
    fi
    echo "| $what | floor | $floor | | |"
    echo "| | first screen | $(cell "$(figure "$id" "${id}_first")" ms) | $(cell "${best[vim.${id}_first]:-}" ms) | $(cell "${best[kate.${id}_first]:-}" ms) |"
    echo "| | ready for keys | = first screen | $(cell "${best[vim.${id}_keys]:-}" ms) | not measured |"
    echo "| | read whole | $(cell "$(figure "$id" "${id}_loaded")" ms) | | |"
    echo "| | nothing left to do | $(cell "$(figure "$id" "${id}_idle")" ms) | $(cell "${best[vim.${id}_idle]:-}" ms) | $(cell "${best[kate.${id}_idle]:-}" ms) |"
    echo "| | CPU after read whole | $(cell "$(figure "$id" "${id}_cpuafter")" ms) | | |"
    echo "| | peak memory | $(cell "$(figure "$id" "${id}_memory")" MiB) | $(cell "${best[vim.${id}_memory]:-}" MiB) | $(cell "${best[kate.${id}_memory]:-}" MiB) |"
done
echo "| 5 kB, the program's start | first screen | | $(cell "${best[vim.small_first]:-}" ms) | $(cell "${best[kate.small_first]:-}" ms) |"
