#!/usr/bin/env python3
"""Finds clicks in a render: frames where the signal jumps far more than its surroundings do.

usage: clicks.py [--ratio R] [--list N] FILE.wav...

For each channel the second difference d[i] = x[i] - 2 x[i-1] + x[i-2] is compared with the
mean of |d| over the surrounding 10 ms. A frame whose |d| exceeds R times that mean (default 12)
and at least 2000 counts is a click; clicks closer than 5 ms count once. Prints the count per
file and, with --list, the first N click times.
"""
import array
import sys
import wave


def clicks(path, ratio):
    with wave.open(path) as w:
        channels, rate = w.getnchannels(), w.getframerate()
        data = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        data.byteswap()
    half = rate // 200
    gap = rate // 200
    found = []
    for c in range(channels):
        x = data[c::channels]
        d = [0, 0] + [abs(x[i] - 2 * x[i - 1] + x[i - 2]) for i in range(2, len(x))]
        # running sum for the local mean
        prefix = [0]
        for v in d:
            prefix.append(prefix[-1] + v)
        for i in range(2, len(d)):
            if d[i] < 2000:
                continue
            lo, hi = max(i - half, 0), min(i + half, len(d))
            mean = (prefix[hi] - prefix[lo] - d[i]) / max(hi - lo - 1, 1)
            if d[i] > ratio * max(mean, 1.0):
                found.append(i)
    found.sort()
    merged = []
    for i in found:
        if not merged or i - merged[-1] > gap:
            merged.append(i)
    return [i / rate for i in merged]


def main():
    args = sys.argv[1:]
    ratio, show = 12.0, 0
    while args and args[0].startswith("--"):
        opt = args.pop(0)
        if opt == "--ratio":
            ratio = float(args.pop(0))
        elif opt == "--list":
            show = int(args.pop(0))
    for path in args:
        times = clicks(path, ratio)
        print(f"{path}: {len(times)} clicks")
        for t in times[:show]:
            print(f"  {t:10.4f} s")


if __name__ == "__main__":
    main()
