#!/usr/bin/env python3
"""Compares the loudness over time of two renders of one module (ZIRK's and a peer's).

usage: envelope.py [--window MS] [--threshold DB] [--list] ZIRK.wav PEER.wav

Both files are mixed to mono and cut into 10 ms slices. The peer is moved onto ZIRK's time
line block by block (align), which also follows the slow drift of a tempo that the card's
timer rounds. The slices are then summed into windows; the level of each window is its RMS in
dB. The peer's overall gain is matched to ZIRK's (median level difference over the loud
windows). A window differs when its level is more than the threshold away from both neighbours
of the same place in the other file, and that file is within 40 dB of its loudest window: there
a channel may be missing, cut early or too loud. Prints a one-line summary per file pair; with
--list also every differing region.
"""
import array
import math
import sys
import wave


SLICE_MS = 10


def slices(path):
    """Mean square of each 10 ms slice of the mono mix."""
    with wave.open(path) as w:
        channels, rate, width = w.getnchannels(), w.getframerate(), w.getsampwidth()
        if width != 2:
            raise SystemExit(f"{path}: only 16-bit files are handled")
        data = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        data.byteswap()
    if channels == 2:
        data = [(data[i] + data[i + 1]) / 2 for i in range(0, len(data) - 1, 2)]
    elif channels != 1:
        raise SystemExit(f"{path}: only mono and stereo files are handled")
    size = rate * SLICE_MS // 1000
    return [sum(x * x for x in data[i : i + size]) / size for i in range(0, len(data) - size + 1, size)]


def db(power):
    return 10 * math.log10(power) if power > 1 else -100.0


def best_lag(a, b, start, length, lags):
    """Of the lags given (slices by which ZIRK runs behind the peer), the one at which the
    amplitudes of the block [start, start + length) correlate best, so that loud onsets decide."""

    def score(lag):
        lo, hi = max(start, lag), min(start + length, len(a), len(b) + lag)
        return sum(a[i] * b[i - lag] for i in range(lo, hi))

    return max(lags, key=score)


def align(zirk, peer, block=500, span=30, track=6):
    """The peer's slices moved onto ZIRK's time line. The first block with sound may be up to
    `span` slices off (ZIRK's first tick comes one timer period after the start); each later
    block may move `track` slices from the one before, which follows the slow drift of a tempo
    that the card's timer rounds. A block without sound in either file keeps the lag before it.
    Returns the aligned slices and the lags found."""
    a = [math.sqrt(x) for x in zirk]
    b = [math.sqrt(x) for x in peer]
    loudest = max(max(a, default=0), max(b, default=0))
    lag, found = 0, False
    lags, aligned = [], []
    for start in range(0, len(zirk), block):
        stop = start + block
        heard = max(a[start:stop], default=0) > loudest / 100 and max(b[start:stop], default=0) > loudest / 100
        if heard:
            lags_tried = range(lag - track, lag + track + 1) if found else range(-span, span + 1)
            lag = best_lag(a, b, start, block, lags_tried)
            found = True
        lags.append(lag)
        aligned += [peer[i - lag] if 0 <= i - lag < len(peer) else 0.0 for i in range(start, min(stop, len(zirk)))]
    return aligned, lags


def windows(power, per):
    return [db(sum(power[i : i + per]) / per) for i in range(0, len(power) - per + 1, per)]


def main():
    args = sys.argv[1:]
    window, threshold, show = 100, 6.0, False
    while args and args[0].startswith("--"):
        opt = args.pop(0)
        if opt == "--window":
            window = int(args.pop(0))
        elif opt == "--threshold":
            threshold = float(args.pop(0))
        elif opt == "--list":
            show = True
    zirk_slices, peer_slices = slices(args[0]), slices(args[1])
    peer_slices, lags = align(zirk_slices, peer_slices)
    per = max(window // SLICE_MS, 1)
    zirk, peer = windows(zirk_slices, per), windows(peer_slices, per)
    n = min(len(zirk), len(peer))
    floor_zirk, floor_peer = max(zirk[:n], default=0) - 40, max(peer[:n], default=0) - 40
    loud = sorted(z - p for z, p in zip(zirk[:n], peer[:n]) if z > floor_zirk and p > floor_peer)
    gain = loud[len(loud) // 2] if loud else 0.0
    regions, start = [], None
    for i in range(n):
        # A window differs only when no neighbouring window of the other file comes close, so
        # that a drift of a few tens of milliseconds on sparse hits does not count.
        z, p = zirk[i], peer[i] + gain
        near_z = max(zirk[max(i - 1, 0) : i + 2])
        near_p = max(peer[max(i - 1, 0) : i + 2]) + gain
        louder = z > floor_zirk and z - near_p > threshold
        quieter = p > floor_peer + gain and p - near_z > threshold
        differs = louder or quieter
        if differs and start is None:
            start = i
        elif not differs and start is not None:
            regions.append((start, i))
            start = None
    if start is not None:
        regions.append((start, n))
    bad = sum(e - s for s, e in regions)
    print(f"{args[0]}: lag {lags[0] * SLICE_MS} to {lags[-1] * SLICE_MS} ms, gain {gain:+.1f} dB, {bad} of {n} windows differ by more than {threshold} dB")
    if show:
        for s, e in regions:
            seg = [(zirk[i] - peer[i] - gain) for i in range(s, e)]
            print(f"  {s * window / 1000:8.1f}s-{e * window / 1000:8.1f}s  zirk-peer {sum(seg) / len(seg):+6.1f} dB")


if __name__ == "__main__":
    main()
