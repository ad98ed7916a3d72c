#!/usr/bin/env python3
"""Plays a MOD or S3M file's song position logic alone and prints how long the song lasts.

It follows ZIRK's own rules for the flow effects (position jump, pattern break, pattern loop,
pattern delay, set speed, set tempo) and its card timer (31250 / bpm counts of 80 us, halved
into a divider while above 255), so its result is what a ZIRK render should last. A render
that differs points at a fault in the engine, not at the rules.

usage: flow_sim.py [--trace] FILE...
"""
import sys
from pathlib import Path

MOD_SIGNATURES = {b"M.K.": 4, b"M!K!": 4, b"FLT4": 4, b"4CHN": 4, b"6CHN": 6, b"8CHN": 8, b"OCTA": 8}

# Flow effects in ZIRK's own terms.
JUMP, BREAK, SPEED, BPM, LOOP, DELAY = "jump", "break", "speed", "bpm", "loop", "delay"


class Song:
    def __init__(self):
        self.channels = 0
        self.orders = []
        self.patterns = {}  # number -> 64 rows of [(effect, param) per channel]
        self.speed = 6
        self.tempo = 125


def load_mod(data):
    song = Song()
    channels = MOD_SIGNATURES.get(data[1080:1084])
    if channels is None:
        channels, header, order_at = 4, 600, 470
    else:
        header, order_at = 1084, 950
    song.channels = channels
    length = data[order_at]
    table = list(data[order_at + 2 : order_at + 130])
    song.orders = [table[i] if i < 128 else 0 for i in range(length)]
    for p in range(max(table) + 1):
        rows = []
        for r in range(64):
            cells = []
            for c in range(channels):
                at = header + (p * 64 * channels + r * channels + c) * 4
                if at + 4 > len(data):
                    raise ValueError("file ends inside the patterns")
                e, v = data[at + 2] & 15, data[at + 3]
                cells.append(mod_effect(e, v))
            rows.append(cells)
        song.patterns[p] = rows
    return song


def mod_effect(e, v):
    if e == 0xB:
        return (JUMP, v)
    if e == 0xD:
        return (BREAK, v)
    if e == 0xF:
        return (SPEED, v) if v <= 31 else (BPM, v)
    if e == 0xE and v >> 4 == 6:
        return (LOOP, v & 15)
    if e == 0xE and v >> 4 == 0xE:
        return (DELAY, v & 15)
    return None


def u16(data, at):
    return data[at] | data[at + 1] << 8


def load_s3m(data):
    song = Song()
    ordnum, insnum, patnum = u16(data, 0x20), u16(data, 0x22), u16(data, 0x24)
    song.speed, song.tempo = data[0x31], data[0x32]
    stride = sum(1 for s in data[0x40:0x60] if not s & 0x80)
    orders = []
    for o in data[0x60 : 0x60 + ordnum]:
        if o == 255:
            break
        if o != 254:
            orders.append(o)
    song.orders = orders
    pat_ptrs = 0x60 + ordnum + insnum * 2
    max_seen = 0
    for p in range(patnum):
        rows = [[None] * stride for _ in range(64)]
        at = u16(data, pat_ptrs + p * 2) * 16
        length = u16(data, at)
        packed = data[at + 2 : at + 2 + length]
        i, row = 0, 0
        while i < len(packed) and row < 64:
            w = packed[i]
            i += 1
            if w == 0:
                row += 1
                continue
            slot = w & 31
            if w & 0x20:
                i += 2
            if w & 0x40:
                i += 1
            cmd = v = None
            if w & 0x80:
                cmd, v = packed[i], packed[i + 1] if i + 1 < len(packed) else 0
                i += 2
            if slot >= stride:
                continue
            max_seen = max(max_seen, slot)
            if cmd is not None:
                rows[row][slot] = s3m_effect(cmd, v)
        song.patterns[p] = rows
    song.channels = max_seen + 1
    return song


def s3m_effect(cmd, v):
    x, y = v >> 4, v & 15
    if cmd == 1:
        return (SPEED, v)
    if cmd == 2:
        return (JUMP, v)
    if cmd == 3:
        return (BREAK, v)
    if cmd == 20 and v > 20:
        return (BPM, v)
    if cmd == 19 and x == 0xB:
        return (LOOP, y)
    if cmd == 19 and x == 0xE:
        return (DELAY, y)
    return None


def tick_seconds(bpm):
    count, divider = 31250 // bpm, 1
    while count > 255:
        count //= 2
        divider *= 2
    return count * divider * 80e-6


def play(song, trace=False, limit=600.0):
    """Returns the seconds until the song ends, or None when it runs past the limit."""
    order, row, advance = 0, 0, False
    speed, tick_len = song.speed, tick_seconds(song.tempo) if song.tempo else 0.02
    loop_row = [0] * song.channels
    loop_count = [0] * song.channels
    elapsed = 0.0
    while elapsed < limit:
        if advance:
            row += 1
            if row >= 64:
                row = 0
                order += 1
                if order >= len(song.orders):
                    return elapsed + tick_len
        advance = True
        pattern = song.patterns[song.orders[order]]
        if trace:
            print(f"{elapsed:9.3f} order {order:3} pattern {song.orders[order]:3} row {row:2}")
        cells = pattern[row]
        delay = 0
        for c in range(song.channels):
            fx = cells[c] if c < len(cells) else None
            if fx is None:
                continue
            kind, v = fx
            if kind == SPEED and v:
                speed = v
            elif kind == BPM and v:
                tick_len = tick_seconds(v)
            elif kind == JUMP and v < len(song.orders):
                order, row, advance = v, 0, False
            elif kind == BREAK:
                order += 1
                if order >= len(song.orders):
                    # The song ends on this row's first tick; its other ticks are not played.
                    return elapsed + tick_len
                row = 0
                r = (v >> 4) * 10 + (v & 15)
                if r < 64:
                    row, advance = r, False
            elif kind == LOOP:
                if v == 0:
                    loop_row[c] = row
                elif loop_count[c] == 0:
                    loop_count[c] = v
                    row, advance = loop_row[c], False
                else:
                    loop_count[c] -= 1
                    if loop_count[c]:
                        row, advance = loop_row[c], False
            elif kind == DELAY:
                delay = v
        # Speed 0 plays as speed 1: every tick ends a row.
        elapsed += max(speed, 1) * (1 + delay) * tick_len
    return None


def main():
    args = sys.argv[1:]
    trace = "--trace" in args
    for name in (a for a in args if a != "--trace"):
        data = Path(name).read_bytes()
        try:
            song = load_s3m(data) if name.lower().endswith(".s3m") else load_mod(data)
            seconds = play(song, trace)
        except (ValueError, IndexError, KeyError) as err:
            print(f"{Path(name).name:36} not playable: {err}")
            continue
        shown = f"{seconds:9.2f}" if seconds is not None else "  endless"
        print(f"{Path(name).name:36} {shown}")


if __name__ == "__main__":
    main()
