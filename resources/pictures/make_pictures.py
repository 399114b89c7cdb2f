#!/usr/bin/env python3
"""Draws the notice icons, the program icon, the logo and the machine picture
as PNG files (plain Python, no imaging library). Run from this folder."""
import math
import struct
import zlib


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(bg) for _ in range(w * h)]

    def put(self, x, y, c, a=1.0):
        if 0 <= x < self.w and 0 <= y < self.h:
            p = self.px[y * self.w + x]
            ca = c[3] / 255.0 * a if len(c) > 3 else a
            for i in range(3):
                p[i] = int(p[i] * (1 - ca) + c[i] * ca)
            p[3] = max(p[3], int(255 * ca))

    def shape(self, inside, c):
        # 4x4 supersampling for soft edges.
        for y in range(self.h):
            for x in range(self.w):
                n = sum(inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4)
                        for i in range(4) for j in range(4))
                if n:
                    self.put(x, y, c, n / 16.0)

    def rect(self, x0, y0, x1, y1, c):
        self.shape(lambda x, y: x0 <= x < x1 and y0 <= y < y1, c)

    def circle(self, cx, cy, r, c):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, c)

    def line(self, x0, y0, x1, y1, t, c):
        dx, dy = x1 - x0, y1 - y0
        ll = dx * dx + dy * dy

        def inside(x, y):
            k = max(0, min(1, ((x - x0) * dx + (y - y0) * dy) / ll))
            return (x - x0 - k * dx) ** 2 + (y - y0 - k * dy) ** 2 <= t * t / 4
        self.shape(inside, c)

    def save(self, name):
        raw = b''.join(b'\0' + bytes(v for p in self.px[y * self.w:(y + 1) * self.w] for v in p)
                       for y in range(self.h))

        def chunk(kind, data):
            return (struct.pack('>I', len(data)) + kind + data +
                    struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
        with open(name, 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n')
            f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', self.w, self.h, 8, 6, 0, 0, 0)))
            f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
            f.write(chunk(b'IEND', b''))


WHITE = (255, 255, 255)


def notice(name, colour, mark):
    c = Canvas(32, 32)
    c.circle(16, 16, 15, (40, 40, 40, 120))
    c.circle(15.5, 15.5, 14, colour)
    if mark == 'x':
        c.line(10, 10, 21, 21, 3.5, WHITE)
        c.line(21, 10, 10, 21, 3.5, WHITE)
    elif mark == 'i':
        c.circle(15.5, 9, 2.2, WHITE)
        c.rect(13.8, 13, 17.2, 24, WHITE)
    elif mark == '!':
        c.rect(13.8, 7, 17.2, 19, WHITE)
        c.circle(15.5, 23, 2.2, WHITE)
    elif mark == '?':
        c.line(11, 11, 15.5, 7.5, 3, WHITE)
        c.line(15.5, 7.5, 20, 11, 3, WHITE)
        c.line(20, 11, 15.5, 16, 3, WHITE)
        c.rect(14, 16, 17, 19, WHITE)
        c.circle(15.5, 23.5, 2, WHITE)
    elif mark == 'v':
        c.line(9, 16, 14, 21, 3.5, WHITE)
        c.line(14, 21, 23, 10, 3.5, WHITE)
    elif mark == '-':
        c.rect(8, 14, 23, 18, WHITE)
    elif mark == 'o':
        c.circle(15.5, 15.5, 7, WHITE)
        c.circle(15.5, 15.5, 4, colour)
    c.save(name)


notice('ICON_13000.png', (200, 30, 30), 'x')     # failure
notice('ICON_13001.png', (30, 90, 200), 'i')     # information
notice('ICON_13002.png', (230, 160, 0), '!')     # warning
notice('ICON_13003.png', (40, 140, 60), '?')     # question
notice('ICON_13004.png', (40, 160, 60), 'v')     # done
notice('ICON_13005.png', (110, 110, 110), '-')   # stopped
notice('ICON_13006.png', (120, 60, 170), 'o')    # busy
notice('ICON_23002.png', (20, 150, 120), 'v')    # controller ready

# Program icon: a green board with copper pads and a track.
icon = Canvas(32, 32)
icon.rect(2, 4, 30, 28, (20, 110, 50))
icon.line(8, 10, 24, 22, 2.5, (215, 160, 60))
for (x, y) in ((8, 10), (24, 22), (24, 10), (8, 22)):
    icon.circle(x, y, 3, (215, 160, 60))
    icon.circle(x, y, 1.2, (20, 110, 50))
icon.save('ICON_20203.png')

# Logo: a milled trace forming an M between two pads.
logo = Canvas(180, 64)
copper = (215, 150, 50)
pts = [(20, 52), (20, 12), (50, 40), (80, 12), (80, 52)]
for a, b in zip(pts, pts[1:]):
    logo.line(a[0], a[1], b[0], b[1], 8, copper)
for x, y in (pts[0], pts[-1]):
    logo.circle(x, y, 7, copper)
    logo.circle(x, y, 3, (0, 0, 0, 0))
logo.line(100, 52, 100, 12, 8, (60, 160, 90))
logo.line(100, 12, 160, 12, 8, (60, 160, 90))
logo.circle(160, 12, 7, (60, 160, 90))
logo.circle(125, 40, 9, (60, 160, 90))
logo.save('MDL4_LOGO.png')

# Machine: a small gantry mill over its table.
m = Canvas(160, 120)
grey, dark, blue = (170, 175, 180), (70, 75, 80), (40, 90, 170)
m.rect(10, 96, 150, 108, dark)           # base
m.rect(22, 84, 138, 96, grey)            # table
m.rect(48, 80, 112, 84, (20, 110, 50))   # board on the table
m.rect(16, 20, 28, 96, blue)             # left column
m.rect(132, 20, 144, 96, blue)           # right column
m.rect(16, 14, 144, 28, blue)            # gantry beam
m.rect(70, 24, 92, 58, grey)             # spindle carriage
m.rect(76, 58, 86, 72, dark)             # spindle
m.line(81, 72, 81, 79, 2, (230, 230, 230))  # tool
m.save('MDL4_MACHINE2.png')
