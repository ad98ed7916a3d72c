#!/usr/bin/env python3
"""Compares song lengths: ZIRK renders (WAV) against the durations a peer player reports.

usage: durations.py ZIRK_WAV_DIR PEER_INFO_FILE
PEER_INFO_FILE holds one "NAME Duration...: MM:SS.mmm" line per module (openmpt123 --info,
grepped); ZIRK_WAV_DIR holds NAME.wav for each NAME.
"""
import re
import sys
import wave
from pathlib import Path


def peer_seconds(line):
    m = re.search(r"(\d+):(\d+(?:\.\d+)?)", line)
    return int(m.group(1)) * 60 + float(m.group(2)) if m else None


def main():
    wav_dir, info = Path(sys.argv[1]), Path(sys.argv[2])
    print(f"{'module':36} {'zirk':>9} {'peer':>9} {'diff':>8}")
    for line in info.read_text().splitlines():
        name = line.split()[0]
        peer = peer_seconds(line)
        path = wav_dir / (name + ".wav")
        if not path.exists() or peer is None:
            print(f"{name:36} {'?':>9}")
            continue
        with wave.open(str(path)) as w:
            zirk = w.getnframes() / w.getframerate()
        mark = "  <--" if abs(zirk - peer) > 1.0 else ""
        print(f"{name:36} {zirk:9.2f} {peer:9.2f} {zirk - peer:8.2f}{mark}")


if __name__ == "__main__":
    main()
