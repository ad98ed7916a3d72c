#!/bin/sh
# Renders every channel of a module alone with ZIRK and with openmpt123 and compares their
# loudness over time (solo.py, envelope.py).
# usage: solo_compare.sh FILE CHANNELS [SECONDS] [WORKDIR]
set -eu
here=$(dirname "$0")
file=$1
channels=$2
seconds=${3:-60}
work=${4:-$(mktemp -d)}
zirk=${ZIRK:-/tmp/build-audit/zirk}
ext=$(echo "$file" | sed 's/.*\.//')
mkdir -p "$work"
c=0
while [ "$c" -lt "$channels" ]; do
    solo="$work/solo$c.$ext"
    python3 "$here/solo.py" "$file" "$c" "$solo"
    "$zirk" --length "$seconds" -o "$work/z$c.wav" "$solo" >/dev/null 2>&1
    openmpt123 --render --no-float --samplerate 44100 --channels 1 --filter 2 --force \
        --end-time "$seconds" "$solo" >/dev/null 2>&1
    printf 'channel %2d: ' "$c"
    python3 "$here/envelope.py" ${ENVELOPE_ARGS:-} "$work/z$c.wav" "$solo.wav" 2>&1 | sed 's/^[^:]*: //' || true
    c=$((c + 1))
done
