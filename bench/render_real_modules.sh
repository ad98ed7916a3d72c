#!/bin/bash
# Renders every MOD and S3M under a directory offline and reports the CPU it took per minute of
# music, per module and in total. A tool for people, not a test.
#
#   bench/render_real_modules.sh [DIR]     DIR defaults to $ZIRK_REAL_MODULES
#   ZIRK=path/to/zirk  LENGTH=seconds      (defaults: build/release/zirk, 20)
#
# tests/scripts/fetch_real_modules.sh DIR unpacks the Debian packages whose music it renders.
set -u

dir=${1:-${ZIRK_REAL_MODULES:-}}
if [ -z "$dir" ] || [ ! -d "$dir" ]; then
    echo "usage: $0 DIR  (or set ZIRK_REAL_MODULES; see tests/scripts/fetch_real_modules.sh)" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
zirk=${ZIRK:-$here/build/release/zirk}
length=${LENGTH:-20}
if [ ! -x "$zirk" ]; then
    echo "no zirk at $zirk (build the release preset or set ZIRK)" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Seconds of audio in a 16-bit stereo WAV, from its data size and rate.
wav_seconds() {
    python3 - "$1" <<'PY'
import sys, wave
with wave.open(sys.argv[1]) as w:
    print(f"{w.getnframes() / w.getframerate():.3f}")
PY
}

total_cpu=0
total_music=0
count=0
failed=0
printf '%-48s %9s %9s %12s\n' "module" "music s" "cpu s" "cpu s/min"
while IFS= read -r -d '' file; do
    out=$work/x.wav
    rm -f "$out"
    TIMEFORMAT='%3U %3S'
    times=$( { time "$zirk" --length "$length" -o "$out" "$file" >"$work/err" 2>&1; } 2>&1 )
    status=$?
    # The program's own output went to the file, so all `time` printed is its one line.
    cpu=$(echo "$times" | tail -n 1 | awk '{ printf "%.3f", $1 + $2 }')
    name=${file#"$dir"/}
    if [ $status -ne 0 ] || [ ! -s "$out" ]; then
        printf '%-48s %9s %9s %12s  (exit %d: %s)\n' "${name:0:48}" "-" "$cpu" "-" "$status" \
            "$(grep -a ERROR "$work/err" | head -n 1 | cut -c1-60)"
        failed=$((failed + 1))
        continue
    fi
    music=$(wav_seconds "$out")
    per_minute=$(awk -v c="$cpu" -v m="$music" 'BEGIN { printf "%.3f", (m > 0 ? c * 60 / m : 0) }')
    printf '%-48s %9s %9s %12s\n' "${name:0:48}" "$music" "$cpu" "$per_minute"
    total_cpu=$(awk -v a="$total_cpu" -v b="$cpu" 'BEGIN { print a + b }')
    total_music=$(awk -v a="$total_music" -v b="$music" 'BEGIN { print a + b }')
    count=$((count + 1))
done < <(find "$dir" -type f \( -iname '*.mod' -o -iname '*.s3m' \) -print0 | sort -z)

echo
awk -v c="$total_cpu" -v m="$total_music" -v n="$count" -v f="$failed" 'BEGIN {
    printf "%d modules rendered, %d failed; %.1f s of music in %.2f s of CPU: %.3f s CPU per minute\n",
           n, f, m, c, (m > 0 ? c * 60 / m : 0) }'
[ $failed -eq 0 ]
