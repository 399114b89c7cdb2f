#!/usr/bin/env python3
"""Writes foundation/CyrFontTable16.cpp: the 256-glyph 8x16 console font of
the text bitmaps, taken from Terminus Font (SIL Open Font License 1.1, Debian
package xfonts-terminus). Run once by hand when the table must change; the
build never runs it.

Layout of the table: 16 bytes per glyph, top row first, leftmost pixel in the
most significant bit. Codes 0x20-0x7E are ASCII, 0x80-0xAF the Cyrillic
letters and 0xB0-0xDF the box-drawing characters of the DOS Cyrillic code page
(866), 0xE0-0xFF the Greek and mathematical signs of the DOS Latin code page
(437), 0x01-0x03 the delta, degree and angle signs of the measurement read-out
and 0x04-0x1F, 0x7F the small symbols of code page 437.

usage: gen_cyr_font_table.py [FONT.pcf.gz] [OUTPUT.cpp]
"""
import gzip
import struct
import sys
from pathlib import Path

DEFAULT_FONT = "/usr/share/fonts/X11/misc/ter-u16n_unicode.pcf.gz"
ROOT = Path(__file__).resolve().parent.parent
DEFAULT_OUT = ROOT / "foundation" / "CyrFontTable16.cpp"

PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8
PCF_ACCELERATORS = 1 << 1
PCF_COMPRESSED_METRICS = 0x100

# CP437 pictures for the control codes 0x04-0x1F and 0x7F.
CP437_LOW = [0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A,
             0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
             0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC]


# Terminus has no angle sign (U+2220); this one is drawn for the table, its
# base on the same row as the delta's.
ANGLE_SIGN = [0x00, 0x00, 0x00, 0x00, 0x02, 0x04, 0x08, 0x10,
              0x20, 0x40, 0x80, 0xFE, 0x00, 0x00, 0x00, 0x00]


def code_points():
    cps = [None] * 256
    cps[1], cps[2], cps[3] = 0x0394, 0x00B0, 0x2220  # delta, degree, angle
    for i, cp in enumerate(CP437_LOW):
        cps[4 + i] = cp
    for c in range(0x20, 0x7F):
        cps[c] = c
    cps[0x7F] = 0x2302
    for c in range(0x80, 0xE0):
        cps[c] = ord(bytes([c]).decode("cp866"))
    for c in range(0xE0, 0x100):
        cps[c] = ord(bytes([c]).decode("cp437"))
    cps[0xFF] = None  # no-break space: blank
    return cps


class Pcf:
    def __init__(self, data):
        if data[:4] != b"\x01fcp":
            raise SystemExit("not a PCF font")
        (count,) = struct.unpack_from("<i", data, 4)
        self.data = data
        self.tables = {}
        for i in range(count):
            t, fmt, size, off = struct.unpack_from("<iiii", data, 8 + 16 * i)
            self.tables[t] = (fmt, off)

    def _table(self, kind):
        fmt, off = self.tables[kind]
        (fmt2,) = struct.unpack_from("<i", self.data, off)
        order = ">" if fmt2 & 4 else "<"
        return fmt2, off + 4, order

    def accelerators(self):
        kind = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        fmt, pos, o = self._table(kind)
        ascent, descent = struct.unpack_from(o + "ii", self.data, pos + 8)
        return ascent, descent

    def metrics(self):
        fmt, pos, o = self._table(PCF_METRICS)
        out = []
        if fmt & PCF_COMPRESSED_METRICS:
            (n,) = struct.unpack_from(o + "h", self.data, pos)
            pos += 2
            for i in range(n):
                v = [b - 0x80 for b in self.data[pos + 5 * i: pos + 5 * i + 5]]
                out.append(tuple(v))
        else:
            (n,) = struct.unpack_from(o + "i", self.data, pos)
            pos += 4
            for i in range(n):
                out.append(struct.unpack_from(o + "hhhhh", self.data, pos + 12 * i))
        return out  # (left bearing, right bearing, width, ascent, descent)

    def bitmaps(self):
        fmt, pos, o = self._table(PCF_BITMAPS)
        (n,) = struct.unpack_from(o + "i", self.data, pos)
        pos += 4
        offsets = struct.unpack_from(o + "%di" % n, self.data, pos)
        pos += 4 * n
        sizes = struct.unpack_from(o + "4i", self.data, pos)
        pos += 16
        pad = 1 << (fmt & 3)
        unit = 1 << ((fmt >> 4) & 3)
        msb_bits = bool(fmt & 8)
        msb_bytes = bool(fmt & 4)
        blob = self.data[pos: pos + sizes[fmt & 3]]
        return offsets, blob, pad, unit, msb_bits, msb_bytes

    def encoding(self):
        fmt, pos, o = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, _default = struct.unpack_from(o + "5h", self.data, pos)
        pos += 10
        n = (max2 - min2 + 1) * (max1 - min1 + 1)
        idx = struct.unpack_from(o + "%dH" % n, self.data, pos)
        table = {}
        for b1 in range(min1, max1 + 1):
            for b2 in range(min2, max2 + 1):
                g = idx[(b1 - min1) * (max2 - min2 + 1) + (b2 - min2)]
                if g != 0xFFFF:
                    table[(b1 << 8) | b2] = g
        return table


def render(pcf):
    ascent, descent = pcf.accelerators()
    if ascent + descent != 16:
        raise SystemExit("font is %d rows high, not 16" % (ascent + descent))
    metrics = pcf.metrics()
    offsets, blob, pad, unit, msb_bits, msb_bytes = pcf.bitmaps()
    enc = pcf.encoding()

    def glyph(index):
        lsb, rsb, width, g_ascent, g_descent = metrics[index][:5]
        if width != 8:
            raise SystemExit("glyph %d is %d pixels wide, not 8" % (index, width))
        w = rsb - lsb
        row_bytes = ((w + 7) // 8 + pad - 1) // pad * pad
        rows = [0] * 16
        for i in range(g_ascent + g_descent):
            raw = bytearray(blob[offsets[index] + i * row_bytes: offsets[index] + (i + 1) * row_bytes])
            if msb_bytes != msb_bits:  # swap within scan units
                for k in range(0, len(raw), unit):
                    raw[k:k + unit] = raw[k:k + unit][::-1]
            bits = 0
            for j in range(w):
                byte = raw[j // 8]
                on = (byte >> (7 - j % 8)) & 1 if msb_bits else (byte >> (j % 8)) & 1
                x = lsb + j
                if on and 0 <= x < 8:
                    bits |= 0x80 >> x
            r = ascent - g_ascent + i
            if 0 <= r < 16:
                rows[r] = bits
        return rows

    table, missing = [], []
    for code, cp in enumerate(code_points()):
        if cp == 0x2220 and cp not in enc:
            table.append(list(ANGLE_SIGN))
        elif cp is None:
            table.append([0] * 16)
        elif cp in enc:
            table.append(glyph(enc[cp]))
        else:
            missing.append((code, cp))
            table.append([0] * 16)
    return table, missing


def main():
    font = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_FONT
    out = Path(sys.argv[2]) if len(sys.argv) > 2 else DEFAULT_OUT
    with gzip.open(font, "rb") if font.endswith(".gz") else open(font, "rb") as f:
        pcf = Pcf(f.read())
    table, missing = render(pcf)
    for code, cp in missing:
        print("no glyph for 0x%02X (U+%04X): left blank" % (code, cp), file=sys.stderr)
    lines = [
        "// Generated by scripts/gen_cyr_font_table.py from %s; do not edit." % Path(font).name,
        "//",
        "// Glyphs from Terminus Font, Copyright (c) 2010-2014 Dimitar Toshkov Zhekov,",
        "// with Reserved Font Name \"Terminus Font\". Licensed under the SIL Open Font",
        "// License, Version 1.1: resources/fonts/LICENSE-Terminus.txt. The angle sign",
        "// (code 0x03) is not from Terminus.",
        "",
        "#include \"foundation/TextBitmaps.h\"",
        "",
        "const uint8_t CyrFontTable16[256 * 16] = {",
    ]
    for code, rows in enumerate(table):
        lines.append("    " + ", ".join("0x%02X" % b for b in rows) + ", // 0x%02X" % code)
    lines.append("};")
    out.write_text("\n".join(lines) + "\n")
    print("wrote %s" % out)


if __name__ == "__main__":
    main()
