#!/usr/bin/env python3
"""Writes a copy of a MOD or S3M file in which only one channel sounds.

usage: solo.py FILE CHANNEL OUT

Every other channel loses its notes and instruments and every effect but the song-flow ones
(speed, tempo, jump, break, pattern loop and delay), so the song keeps its timing. Rendering
the copy with ZIRK and with a peer, and comparing the two with envelope.py, shows which channel
plays differently.
"""
import sys
from pathlib import Path

MOD_SIGNATURES = {b"M.K.": 4, b"M!K!": 4, b"FLT4": 4, b"4CHN": 4, b"6CHN": 6, b"8CHN": 8, b"OCTA": 8}


def solo_mod(data, keep):
    channels = MOD_SIGNATURES.get(bytes(data[1080:1084]))
    header, order_at = (1084, 950) if channels else (600, 470)
    channels = channels or 4
    patterns = max(data[order_at + 2 : order_at + 130]) + 1
    for cell in range(patterns * 64 * channels):
        if cell % channels == keep:
            continue
        at = header + cell * 4
        e, v = data[at + 2] & 15, data[at + 3]
        flow = e in (0xB, 0xD, 0xF) or (e == 0xE and v >> 4 in (6, 0xE))
        data[at] = data[at + 1] = 0
        data[at + 2] = e if flow else 0
        data[at + 3] = v if flow else 0


def solo_s3m(data, keep):
    u16 = lambda at: data[at] | data[at + 1] << 8
    ordnum, insnum, patnum = u16(0x20), u16(0x22), u16(0x24)
    table = 0x60 + ordnum + insnum * 2
    for p in range(patnum):
        at = u16(table + p * 2) * 16
        end = at + 2 + u16(at)
        i, row = at + 2, 0
        while i < end and row < 64:
            w = data[i]
            i += 1
            if w == 0:
                row += 1
                continue
            other = (w & 31) != keep
            if w & 0x20:
                if other:
                    data[i], data[i + 1] = 255, 0
                i += 2
            if w & 0x40:
                i += 1
            if w & 0x80:
                cmd, v = data[i], data[i + 1]
                flow = cmd in (1, 2, 3, 20) or (cmd == 19 and v >> 4 in (0xB, 0xE))
                if other and not flow:
                    data[i] = data[i + 1] = 0
                i += 2


def main():
    source, keep, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    data = bytearray(Path(source).read_bytes())
    (solo_s3m if source.lower().endswith(".s3m") else solo_mod)(data, keep)
    Path(out).write_bytes(data)


if __name__ == "__main__":
    main()
