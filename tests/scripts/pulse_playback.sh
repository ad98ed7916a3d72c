#!/bin/sh
# Plays a command's sound through a private PulseAudio server with a null sink and records the
# sink's monitor, so that real-time playback can be checked on a machine without a sound card.
#
#   pulse_playback.sh RECORDING.wav COMMAND [ARGS...]
#
# The command runs with the private server as its only sound device (zirk speaks to it directly;
# SDL_AUDIODRIVER=pulseaudio makes it go through SDL), and finds the server's process id in
# ZIRK_PULSE_PID. A RECORDING of - records nothing
# (for measuring what playing costs). Exit status: the command's, 77 when PulseAudio's tools are not installed, 70 when the
# server or the recorder would not start.
set -u

if [ $# -lt 2 ]; then
    echo "usage: $0 RECORDING.wav COMMAND [ARGS...]" >&2
    exit 64
fi
recording=$1
shift

for tool in pulseaudio pactl parec; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "pulse_playback: $tool is not installed (Debian: pulseaudio pulseaudio-utils)" >&2
        exit 77
    fi
done

T=$(mktemp -d "${TMPDIR:-/tmp}/zirk-pulse.XXXXXX") || exit 70
SRV=
REC=
cleanup() {
    if [ -n "$REC" ]; then kill -INT "$REC" 2>/dev/null; wait "$REC" 2>/dev/null; fi
    if [ -n "$SRV" ]; then kill -TERM "$SRV" 2>/dev/null; wait "$SRV" 2>/dev/null; fi
    rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -m 700 "$T/rt" "$T/home"
cat > "$T/ci.pa" <<PA
load-module module-null-sink sink_name=ci_sink rate=48000 channels=2 format=s16le
load-module module-native-protocol-unix auth-anonymous=1 socket=$T/native
set-default-sink ci_sink
PA
printf 'autospawn = no\n' > "$T/client.conf"
export XDG_RUNTIME_DIR="$T/rt" HOME="$T/home" PULSE_SERVER="unix:$T/native" \
       PULSE_CLIENTCONFIG="$T/client.conf"

pulseaudio --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no -n -F "$T/ci.pa" \
           --log-target=file:"$T/pulse.log" &
SRV=$!

# The server is ready in well under a second; give it five.
tries=0
until pactl info >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$SRV" 2>/dev/null; then
        echo "pulse_playback: the PulseAudio server did not start" >&2
        cat "$T/pulse.log" >&2 2>/dev/null
        exit 70
    fi
    sleep 0.05
done

export ZIRK_PULSE_PID=$SRV
# libpulse keeps a small allocation past the end of a client; under LeakSanitizer (the sanitize
# build) that is not the program's leak.
printf 'leak:libpulse.so\n' > "$T/lsan.supp"
export LSAN_OPTIONS="suppressions=$T/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
if [ "$recording" = - ]; then
    # Nothing records; waking the idle sink still keeps the first client from being starved.
    pactl suspend-sink ci_sink 1
    pactl suspend-sink ci_sink 0
    "$@"
    exit $?
fi

parec -d ci_sink.monitor --latency-msec=20 --rate=48000 --channels=2 --format=s16le \
      --file-format=wav "$recording" &
REC=$!
sleep 0.2
if ! kill -0 "$REC" 2>/dev/null; then
    echo "pulse_playback: the recorder did not start" >&2
    REC=
    exit 70
fi
# A client that connects to an idle null sink is starved for about two seconds; waking the sink
# right after the recorder starts avoids it.
pactl suspend-sink ci_sink 1
pactl suspend-sink ci_sink 0

"$@"
status=$?

sleep 0.2
kill -INT "$REC"
wait "$REC"
REC=
exit $status
