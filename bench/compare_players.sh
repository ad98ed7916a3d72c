#!/bin/bash
# Renders the same modules with ZIRK and, when they are installed, with openmpt123 and xmp (both at
# linear interpolation), one player after the other for each module, and prints the CPU seconds
# each took per minute of music, with ZIRK's ratio to each peer (medians over the modules).
# A tool for people, not a test.
#
#   bench/compare_players.sh [DIR|FILE...]   DIR defaults to $ZIRK_REAL_MODULES
#   ZIRK=path/to/zirk  LENGTH=seconds  RUNS=n   (build/release/zirk, 60, 3: the fastest run counts)
#
# tests/scripts/fetch_real_modules.sh DIR unpacks the Debian packages whose music it renders.
set -u

here=$(cd "$(dirname "$0")/.." && pwd)
zirk=${ZIRK:-$here/build/release/zirk}
length=${LENGTH:-60}
runs=${RUNS:-3}
if [ ! -x "$zirk" ]; then
    echo "no zirk at $zirk (build the release preset or set ZIRK)" >&2
    exit 2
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
    echo "usage: $0 DIR|FILE...  (or set ZIRK_REAL_MODULES; see tests/scripts/fetch_real_modules.sh)" >&2
    exit 2
fi

players=(zirk)
command -v openmpt123 >/dev/null && players+=(openmpt)
command -v xmp >/dev/null && players+=(xmp)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# render PLAYER MODULE OUTPUT: one offline render of LENGTH seconds at 44100 Hz, 16-bit stereo.
render() {
    case $1 in
        zirk) "$zirk" --length "$length" -o "$3" "$2" ;;
        # openmpt123 writes MODULE.wav next to the module it reads: it reads a copy in $work.
        openmpt) openmpt123 --render --filter 2 --end-time "$length" --samplerate 44100 \
                     --no-float --force -q "$2" && mv "$2.wav" "$3" ;;
        xmp) xmp -q -i linear -f 44100 -t "$length" -o "$3" "$2" ;;
    esac
}

# The user+system CPU seconds of the fastest of RUNS renders; the music seconds in the output.
measure() {
    local player=$1 module=$2 out=$work/out.wav best="" cpu
    for ((run = 0; run < runs; run++)); do
        rm -f "$out"
        TIMEFORMAT='%3U %3S'
        cpu=$( { time render "$player" "$module" "$out" >/dev/null 2>&1; } 2>&1 | tail -n 1 |
               awk '{ printf "%.3f", $1 + $2 }')
        [ -s "$out" ] || { echo "- -"; return; }
        if [ -z "$best" ] || awk "BEGIN { exit !($cpu < $best) }"; then best=$cpu; fi
    done
    echo "$best $(soxi -D "$out" 2>/dev/null || echo 0)"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-34s' "module (CPU s per min of music)"
for p in "${players[@]}"; do printf ' %9s' "$p"; done
for p in "${players[@]:1}"; do printf ' %11s' "zirk/$p"; done
echo
declare -A per_min ratios
for file in "${files[@]}"; do
    module=$work/$(basename "$file")
    cp "$file" "$module"
    declare -A row=()
    for p in "${players[@]}"; do
        read -r cpu music < <(measure "$p" "$module")
        if [ "$cpu" = "-" ] || awk "BEGIN { exit !($music <= 0) }"; then
            row[$p]="-"
        else
            row[$p]=$(awk "BEGIN { printf \"%.4f\", $cpu * 60 / $music }")
            per_min[$p]+="${row[$p]} "
        fi
    done
    printf '%-34s' "$(basename "$file" | cut -c1-34)"
    for p in "${players[@]}"; do printf ' %9s' "${row[$p]}"; done
    for p in "${players[@]:1}"; do
        r="-"
        if [ "${row[zirk]}" != "-" ] && [ "${row[$p]}" != "-" ] &&
            awk "BEGIN { exit !(${row[$p]} > 0) }"; then
            r=$(awk "BEGIN { printf \"%.3f\", ${row[zirk]} / ${row[$p]} }")
            ratios[$p]+="$r "
        fi
        printf ' %11s' "$r"
    done
    echo
    rm -f "$module"
done

echo
echo "medians over ${#files[@]} modules, ${length} s each (CPU s per minute of music):"
for p in "${players[@]}"; do
    printf '  %-8s %s\n' "$p" "$(echo "${per_min[$p]:-}" | tr ' ' '\n' | grep . | median)"
done
for p in "${players[@]:1}"; do
    printf '  zirk/%-8s %s  (median of the per-module ratios)\n' "$p" \
        "$(echo "${ratios[$p]:-}" | tr ' ' '\n' | grep . | median)"
done
