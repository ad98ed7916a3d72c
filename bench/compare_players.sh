#!/bin/bash
# Plays the same modules with ZIRK and its peers, one player after the other for each module, and
# prints the CPU each took per minute of music, with ZIRK's ratio to each peer, per module and per
# channel count (medians and the worst module, over the modules that every player loaded).
# A tool for people, not a test.
#
#   bench/compare_players.sh [DIR|FILE...]              offline renders: ZIRK, openmpt123, xmp
#   bench/compare_players.sh --realtime [DIR|FILE...]   real time through a private PulseAudio
#                                                       server's null sink: ZIRK and xmp
#   DIR defaults to $ZIRK_REAL_MODULES
#   ZIRK=path/to/zirk  LENGTH=seconds  RUNS=n  LATENCY=ms  BASE=path/to/another/zirk
#     (build/release/zirk; 60 s offline, 20 s in real time; 3 runs offline, the fastest counts,
#     1 in real time; 40 ms, ZIRK's --latency and xmp's PULSE_LATENCY_MSEC; in real time, BASE
#     is played too, as the player "base", e.g. a build of the starting point of a change)
#
# Offline, the peers render at linear interpolation, 44100 Hz, and the CPU is perf's task clock
# where perf runs (user plus system time otherwise). In real time the CPU counted is the
# player's and the sound server's together, since a player that wakes the server often makes it
# work; the server's context switches are shown beside it.
# tests/scripts/fetch_real_modules.sh DIR unpacks the Debian packages whose music it renders;
# ZIRK_BENCH_FIXTURES=DIR build/release/bench/bench_whole_program writes busy songs of 8 to 32
# channels into DIR.
set -u

here=$(cd "$(dirname "$0")/.." && pwd)
mode=offline
if [ "${1:-}" = --realtime ]; then
    mode=realtime
    shift
fi
zirk=${ZIRK:-$here/build/release/zirk}
if [ $mode = offline ]; then length=${LENGTH:-60}; runs=${RUNS:-3}; else length=${LENGTH:-20}; runs=${RUNS:-1}; fi
latency=${LATENCY:-40}
if [ ! -x "$zirk" ]; then
    echo "no zirk at $zirk (build the release preset or set ZIRK)" >&2
    exit 2
fi

# Real time needs the private sound server: run this script again inside it.
if [ $mode = realtime ] && [ -z "${ZIRK_PULSE_PID:-}" ]; then
    ZIRK=$zirk LENGTH=$length RUNS=$runs LATENCY=$latency \
        exec "$here/tests/scripts/pulse_playback.sh" - "$0" --realtime "$@"
fi

files=()
if [ $# -eq 0 ]; then set -- "${ZIRK_REAL_MODULES:-}"; fi
for arg in "$@"; do
    if [ -d "$arg" ]; then
        while IFS= read -r -d '' f; do files+=("$f"); done < <(
            find "$arg" -type f \( -iname '*.mod' -o -iname '*.s3m' \) -print0 | sort -z)
    elif [ -f "$arg" ]; then
        files+=("$arg")
    fi
done
if [ ${#files[@]} -eq 0 ]; then
    echo "usage: $0 [--realtime] DIR|FILE...  (or set ZIRK_REAL_MODULES; see tests/scripts/fetch_real_modules.sh)" >&2
    exit 2
fi

players=(zirk)
if [ $mode = offline ]; then
    command -v openmpt123 >/dev/null && players+=(openmpt)
fi
command -v xmp >/dev/null && players+=(xmp)
if [ $mode = realtime ] && [ -n "${BASE:-}" ]; then players=(zirk base "${players[@]:1}"); fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# The channels a module's header declares: an S3M's channels not disabled, a MOD's signature.
channels() {
    local scrm signature
    scrm=$(dd if="$1" bs=1 skip=44 count=4 2>/dev/null | tr -d '\000')
    if [ "$scrm" = SCRM ]; then
        od -v -An -tu1 -j64 -N32 "$1" | tr -s ' ' '\n' | awk '$1 != "" && $1 < 128 { n++ } END { print n + 0 }'
        return
    fi
    signature=$(dd if="$1" bs=1 skip=1080 count=4 2>/dev/null | tr -c '[:print:]' '?')
    case $signature in
        [0-9]CHN) echo "${signature:0:1}" ;;
        [0-9][0-9]CH | [0-9][0-9]CN) echo "$((10#${signature:0:2}))" ;;
        OCTA | CD81 | FA08) echo 8 ;;
        *) echo 4 ;;
    esac
}

# The command that renders MODULE with PLAYER into OUTPUT: LENGTH seconds at 44100 Hz, 16-bit
# stereo. openmpt123 writes MODULE.wav next to the module it reads (a copy in $work): moved after.
render_command() {
    case $1 in
        zirk) command=("$zirk" --length "$length" -o "$3" "$2") ;;
        openmpt) command=(openmpt123 --render --filter 2 --end-time "$length" --samplerate 44100
                          --no-float --force -q "$2") ;;
        xmp) command=(xmp -q -i linear -f 44100 -t "$length" -o "$3" "$2") ;;
    esac
}

# CPU seconds of COMMAND...: perf's task clock where perf runs (exact to the microsecond), else
# the user and system times (which the kernel may count in steps of several milliseconds).
if perf stat -x, -e task-clock -o /dev/null true >/dev/null 2>&1; then
    cpu_of() {
        perf stat -x, -e task-clock -o "$work/perf" -- "$@" >/dev/null 2>&1
        awk -F, '/task-clock/ { printf "%.4f", $1 / 1000 }' "$work/perf"
    }
else
    cpu_of() {
        /usr/bin/time -o "$work/time" -f '%U %S' "$@" >/dev/null 2>&1
        tail -n 1 "$work/time" | awk '{ printf "%.3f", $1 + $2 }'
    }
fi

# The CPU seconds of the fastest of RUNS renders; the music seconds in the output.
measure_offline() {
    local player=$1 module=$2 out=$work/out.wav best="" cpu
    for ((run = 0; run < runs; run++)); do
        rm -f "$out"
        render_command "$player" "$module" "$out"
        cpu=$(cpu_of "${command[@]}")
        if [ "$player" = openmpt ] && [ -f "$module.wav" ]; then mv "$module.wav" "$out"; fi
        [ -s "$out" ] || { echo "- -"; return; }
        if [ -z "$best" ] || awk "BEGIN { exit !($cpu < $best) }"; then best=$cpu; fi
    done
    echo "$best $(soxi -D "$out" 2>/dev/null || echo 0)"
}

# The sound server's CPU seconds so far (its threads' run time in nanoseconds where the kernel
# keeps it, else in clock ticks), and its context switches (all of its threads).
server_cpu() {
    if [ -r "/proc/$ZIRK_PULSE_PID/schedstat" ]; then
        cat /proc/"$ZIRK_PULSE_PID"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.4f", n / 1e9 }'
    else
        awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$ZIRK_PULSE_PID/stat"
    fi
}
server_switches() {
    cat /proc/"$ZIRK_PULSE_PID"/task/*/status 2>/dev/null |
        awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'
}

# The command that plays MODULE with PLAYER for LENGTH seconds on the private server's sink.
play_command() {
    case $1 in
        zirk) command=("$zirk" --latency "$latency" --length "$length" "$2") ;;
        base) command=("$BASE" --latency "$latency" --length "$length" "$2") ;;
        xmp) command=(env PULSE_LATENCY_MSEC="$latency" xmp -q -d pulseaudio -t "$length" "$2") ;;
    esac
}

# The player's and the server's CPU seconds (best of RUNS by their sum), the wall seconds it
# played, and the player's and the server's context switches.
measure_realtime() {
    local player=$1 module=$2 best="" line s0 s1 w0 w1 status
    for ((run = 0; run < runs; run++)); do
        s0=$(server_cpu)
        w0=$(server_switches)
        play_command "$player" "$module"
        /usr/bin/time -o "$work/time" -f '%U %S %e %w %c' "${command[@]}" </dev/null >/dev/null 2>&1
        status=$?
        s1=$(server_cpu)
        w1=$(server_switches)
        [ $status -eq 0 ] || { echo "- - - - -"; return; }
        line=$(tail -n 1 "$work/time" | awk -v s0="$s0" -v s1="$s1" -v w0="$w0" -v w1="$w1" \
            '{ printf "%.3f %.3f %.2f %d %d", $1 + $2, s1 - s0, $3, $4 + $5, w1 - w0 }')
        if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN {
                split(a, x, " "); split(b, y, " "); exit !(x[1] + x[2] < y[1] + y[2]) }'; then
            best=$line
        fi
    done
    echo "$best"
}

# Reads "channels module value-per-player..." lines and prints, per channel count and for all,
# ZIRK's and each peer's median and ZIRK's ratio to each peer (median and worst module), over the
# modules that every player measured.
summarise() {
    awk -v players="${players[*]}" '
        function median(list, n,   i, j, t, v) {
            n = split(list, v, " ")
            for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) {
                t = v[j]; v[j] = v[j - 1]; v[j - 1] = t
            }
            return n == 0 ? "-" : (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)
        }
        function add(g, name,   p, r) {
            groups[g] = 1; count[g]++
            for (p = 1; p <= np; p++) value[g, p] = value[g, p] " " row[p]
            for (p = 2; p <= np; p++) {
                r = row[1] / row[p]
                ratio[g, p] = ratio[g, p] " " r
                if (!((g, p) in worst) || r > worst[g, p]) { worst[g, p] = r; worstName[g, p] = name }
            }
        }
        BEGIN { np = split(players, name, " ") }
        {
            complete = 1; missing = ""
            for (p = 1; p <= np; p++) {
                row[p] = $(p + 2)
                if (row[p] == "-" || row[p] + 0 <= 0) { complete = 0; missing = missing " " name[p] }
            }
            if (!complete) { left = left sprintf("  %s (%d channels): not measured by%s\n", $2, $1, missing); skipped++; next }
            add($1 + 0, $2); add("all", $2)
        }
        END {
            printf "%-8s %7s", "channels", "modules"
            for (p = 1; p <= np; p++) printf " %8s", name[p]
            for (p = 2; p <= np; p++) printf " %13s %-26s", "zirk/" name[p], "(median, worst)"
            printf "\n"
            n = 0
            for (g in groups) if (g != "all") order[++n] = g + 0
            for (i = 2; i <= n; i++) for (j = i; j > 1 && order[j - 1] > order[j]; j--) {
                t = order[j]; order[j] = order[j - 1]; order[j - 1] = t
            }
            order[++n] = "all"
            for (i = 1; i <= n; i++) {
                g = order[i]
                if (!(g in groups)) continue
                printf "%-8s %7d", g, count[g]
                for (p = 1; p <= np; p++) printf " %8.4f", median(value[g, p])
                for (p = 2; p <= np; p++) printf " %13.3f %5.3f %-20s", median(ratio[g, p]), worst[g, p], substr(worstName[g, p], 1, 20)
                printf "\n"
            }
            if (skipped) printf "%d of %d modules left out, as not every player measured them:\n%s", skipped, NR, left
        }' "$1"
}

table=$work/table
: > "$table"
if [ $mode = offline ]; then
    printf '%-34s %3s' "module (CPU s per min of music)" "ch"
    for p in "${players[@]}"; do printf ' %9s' "$p"; done
    for p in "${players[@]:1}"; do printf ' %11s' "zirk/$p"; done
    echo
else
    printf '%-26s %3s' "module (CPU s per min)" "ch"
    for p in "${players[@]}"; do printf ' %25s' "$p: player+server=sum"; done
    for p in "${players[@]:1}"; do printf ' %11s' "zirk/$p"; done
    printf '\n%-26s %3s' "" ""
    for p in "${players[@]}"; do printf ' %25s' "(switches: player server)"; done
    echo
fi
for file in "${files[@]}"; do
    module=$work/$(basename "$file")
    cp "$file" "$module"
    ch=$(channels "$file")
    name=$(basename "$file" | cut -c1-34)
    declare -A row=() detail=()
    for p in "${players[@]}"; do
        row[$p]="-"
        if [ $mode = offline ]; then
            read -r cpu music < <(measure_offline "$p" "$module")
            if [ "$cpu" != "-" ] && awk "BEGIN { exit !($music > 0) }"; then
                row[$p]=$(awk "BEGIN { printf \"%.4f\", $cpu * 60 / $music }")
            fi
        else
            read -r cpu server wall own theirs < <(measure_realtime "$p" "$module")
            detail[$p]="-"
            if [ "$cpu" != "-" ] && awk "BEGIN { exit !($wall > 0) }"; then
                row[$p]=$(awk "BEGIN { printf \"%.4f\", ($cpu + $server) * 60 / $wall }")
                detail[$p]=$(awk "BEGIN { printf \"%.3f+%.3f=%s (%d %d)\", \
                    $cpu * 60 / $wall, $server * 60 / $wall, \"${row[$p]}\", $own, $theirs }")
            fi
        fi
    done
    if [ $mode = offline ]; then
        printf '%-34s %3s' "$name" "$ch"
        for p in "${players[@]}"; do printf ' %9s' "${row[$p]}"; done
    else
        printf '%-26s %3s' "${name:0:26}" "$ch"
        for p in "${players[@]}"; do printf ' %25s' "${detail[$p]}"; done
    fi
    for p in "${players[@]:1}"; do
        r="-"
        if [ "${row[zirk]}" != "-" ] && [ "${row[$p]}" != "-" ] &&
            awk "BEGIN { exit !(${row[$p]} > 0) }"; then
            r=$(awk "BEGIN { printf \"%.3f\", ${row[zirk]} / ${row[$p]} }")
        fi
        printf ' %11s' "$r"
    done
    echo
    echo "$ch $(basename "$file" | tr ' ' '_') $(for p in "${players[@]}"; do printf '%s ' "${row[$p]}"; done)" >> "$table"
    rm -f "$module"
done

echo
if [ $mode = offline ]; then
    echo "per channel count, ${length} s each, CPU s per minute of music; the ratios are ZIRK's to each"
    echo "peer, module by module (their median, and the worst module):"
else
    echo "per channel count, ${length} s each at ${latency} ms, player plus sound server CPU s per minute;"
    echo "the ratios are ZIRK's to the others, module by module (their median, and the worst module):"
fi
summarise "$table"
