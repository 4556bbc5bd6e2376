#!/usr/bin/env python3
"""Draws the program's three cursors (open hand 1001, closed hand 1002, contextual-menu
arrow 1003) as 32 x 32 RGBA PNG files from the 16 x 16 pixel drawings below, each pixel
doubled. Run it in this folder to renew the PNG files."""
import struct
import zlib

OPEN_HAND = """
.......##.......
...##.#oo###....
..#oo##oo#oo#...
..#oo##oo#oo#.#.
...#oo#oo#oo##o#
...#oo#oo#oo#oo#
.##.#ooooooo#oo#
#oo##oooooooooo#
#ooo#ooooooooo#.
.#ooooooooooooo#
..#ooooooooooo#.
..#oooooooooo#..
...#ooooooooo#..
....#oooooooo#..
.....#oooooo#...
.....#oooooo#...
"""

CLOSED_HAND = """
................
................
................
....##.##.##....
...#oo#oo#oo##..
...#oooooooo#o#.
....#ooooooooo#.
...##ooooooooo#.
..#oooooooooooo#
..#ooooooooooo#.
...#oooooooooo#.
....#ooooooooo#.
....#oooooooo#..
.....#ooooooo#..
.....#ooooooo#..
................
"""

MENU_ARROW = """
#...............
##..............
#o#.............
#oo#............
#ooo#...........
#oooo#..........
#ooooo#.........
#oooooo#........
#ooooooo#.......
#oooo#####......
#oo#oo#.#########
#o#.#oo##ooooooo#
##..#oo##o#####o#
#....#oo#ooooooo#
.....#oo#o#####o#
......###ooooooo#
"""

COLOURS = {".": (0, 0, 0, 0), "#": (0, 0, 0, 255), "o": (255, 255, 255, 255)}


def rows(drawing):
    lines = [line for line in drawing.strip("\n").split("\n")]
    return [line[:16].ljust(16, ".") for line in lines[:16]]


def png(drawing, scale=2):
    pixels = b""
    for line in rows(drawing):
        row = b"".join(bytes(COLOURS[c]) * scale for c in line)
        pixels += (b"\x00" + row) * scale
    size = 16 * scale

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9))
            + chunk(b"IEND", b""))


for number, drawing in ((1001, OPEN_HAND), (1002, CLOSED_HAND), (1003, MENU_ARROW)):
    with open(f"{number}.png", "wb") as out:
        out.write(png(drawing))
