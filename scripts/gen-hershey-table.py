#!/usr/bin/env python3
"""Generates importers/HersheyFontData.inc, the stroke font of vector text,
from the Hershey fonts as packaged by Debian's hershey-fonts-data
(/usr/share/hershey-fonts/*.jhf). Run once; the output is committed.

Sources: futural.jhf for U+0020-U+007E (the blank is widened to "H\\"),
greeks.jhf for the Greek letters, cyrilc_1.jhf for the Cyrillic letters it
holds and cyrillic.jhf (the same glyphs on a keyboard layout) for the six it
lacks in each case; the signs come from the symbol fonts, picked by eye since
the fonts carry no character codes. U+007F, a hatched block, is drawn here by
hand, and the few signs the fonts lack are made from their nearest glyph
(see DERIVED below).
"""
import os
import sys

SRC = "/usr/share/hershey-fonts"


def load(name):
    glyphs, cur = [], None
    with open(os.path.join(SRC, name), encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip():
                continue
            if cur is not None and len(cur) - 8 < 2 * int(cur[5:8]):
                cur += line
                continue
            if cur is not None:
                glyphs.append(cur)
            cur = line
    if cur is not None:
        glyphs.append(cur)
    # number (as the file gives it) and the glyph string from the bounds on
    return [(g[:5].strip(), g[8:]) for g in glyphs]


def by_number(glyphs):
    return {n: s for n, s in glyphs}


def by_position(name):
    """Glyphs of a font whose numbers are placeholders: index = ASCII code - 32."""
    return [g for _, g in load(name)]


def strokes(glyph):
    pts, out = glyph[2:], [[]]
    for i in range(0, len(pts) - 1, 2):
        if pts[i:i + 2] == " R":
            out.append([])
        else:
            out[-1].append((ord(pts[i]) - 82, ord(pts[i + 1]) - 82))
    return glyph[:2], [s for s in out if s]


def join(bounds, lines):
    def c(v):
        v = int(round(v))
        if not -40 <= v <= 40:
            raise ValueError("glyph point out of range")
        return chr(v + 82)
    return bounds + " R".join("".join(c(x) + c(y) for x, y in s) for s in lines)


def transform(glyph, fn, bounds=None):
    b, lines = strokes(glyph)
    return join(bounds or b, [[fn(x, y) for x, y in s] for s in lines])


def rotate(glyph, degrees, bounds=None):
    import math
    a = math.radians(degrees)
    ca, sa = math.cos(a), math.sin(a)
    return transform(glyph, lambda x, y: (x * ca - y * sa, x * sa + y * ca), bounds)


# Cyrillic letters missing from cyrilc_1.jhf, by their key in cyrillic.jhf.
CYRILLIC_KEYS = {
    0x42A: "]", 0x42B: "$", 0x42C: "_", 0x42D: "C", 0x42E: "U", 0x42F: "^",
    0x44A: "|", 0x44B: "&", 0x44C: "~", 0x44D: "c", 0x44E: "u", 0x44F: "}",
}

# Signs, by font and key; every font here numbers its glyphs by position.
SIGNS = {
    0x00A7: ("symbolic", "i"), 0x00B0: ("greeks", "\x7f"), 0x00D7: ("mathlow", "#"),
    0x00F7: ("mathlow", "x"), 0x2018: ("greeks", "`"), 0x2019: ("greeks", "'"),
    0x2020: ("symbolic", "j"), 0x2021: ("symbolic", "k"), 0x2113: ("scripts", "l"),
    0x2190: ("mathlow", "k"), 0x2191: ("mathlow", "j"), 0x2192: ("mathlow", "i"),
    0x2193: ("mathlow", "l"), 0x2202: ("mathlow", "m"), 0x2203: ("mathlow", "v"),
    0x2207: ("mathlow", "n"), 0x220A: ("mathlow", "h"), 0x220F: ("mathlow", ":"),
    0x2211: ("mathlow", ";"), 0x2212: ("mathlow", "-"), 0x2213: ("mathlow", '"'),
    0x2217: ("mathupp", "a"), 0x2219: ("mathlow", "$"), 0x221A: ("mathlow", "b"),
    0x221D: ("mathlow", "^"), 0x221E: ("mathlow", "_"), 0x2220: ("mathlow", "|"),
    0x2225: ("mathlow", "y"), 0x222B: ("mathlow", "p"), 0x2234: ("mathlow", "~"),
    0x223E: ("meteorology", "`"), 0x2260: ("mathlow", "?"), 0x2261: ("mathlow", "@"),
    0x2266: ("mathlow", "&"), 0x2267: ("mathlow", "'"), 0x2282: ("mathlow", "d"),
    0x2283: ("mathlow", "f"), 0x2299: ("astrology", "#"), 0x22A5: ("mathlow", "z"),
    0x22C2: ("mathlow", "g"), 0x22C3: ("mathlow", "e"), 0x22C5: ("mathlow", "$"),
    0x22C6: ("symbolic", "L"), 0x2329: ("futuram", "{"), 0x232A: ("futuram", "}"),
    0x2571: ("symbolic", '"'), 0x2572: ("symbolic", "$"), 0x257C: ("symbolic", "!"),
    0x257D: ("symbolic", "#"), 0x25A0: ("symbolic", "Q"), 0x25A1: ("symbolic", "I"),
    0x25B2: ("symbolic", "R"), 0x25B3: ("symbolic", "J"), 0x25B4: ("meteorology", "$"),
    0x25B6: ("symbolic", "U"), 0x25BC: ("symbolic", "T"), 0x25C0: ("symbolic", "S"),
    0x25CB: ("symbolic", "H"), 0x25DC: ("symbolic", "/"), 0x25DD: ("symbolic", "2"),
    0x25DE: ("symbolic", "1"), 0x25DF: ("symbolic", "0"), 0x25E0: ("symbolic", "6"),
    0x2604: ("astrology", "<"), 0x2605: ("symbolic", "~"), 0x2608: ("meteorology", "|"),
    0x260A: ("astrology", ">"), 0x260B: ("astrology", "?"), 0x263E: ("astrology", ";"),
    0x263F: ("astrology", "$"), 0x2640: ("astrology", "%"), 0x2641: ("astrology", "&"),
    0x2642: ("astrology", "'"), 0x2643: ("astrology", "*"), 0x2644: ("astrology", "+"),
    0x2645: ("astrology", "-"), 0x2646: ("astrology", "/"), 0x2647: ("astrology", ":"),
    0x2648: ("astrology", "@"), 0x2649: ("astrology", "["), 0x264A: ("astrology", "]"),
    0x264B: ("astrology", "^"), 0x264D: ("astrology", "`"), 0x264E: ("astrology", "_"),
    0x264F: ("astrology", "{"), 0x2650: ("astrology", "|"), 0x2651: ("astrology", "}"),
    0x2652: ("astrology", "~"), 0x2653: ("astrology", "!"), 0x2661: ("symbolic", "n"),
    0x2662: ("symbolic", "o"), 0x2664: ("symbolic", "m"), 0x2667: ("symbolic", "p"),
    0x266D: ("music", ")"), 0x266E: ("music", "("), 0x266F: ("music", "'"),
    0x2721: ("symbolic", "`"), 0x2729: ("symbolic", "L"), 0xFB01: ("symbolic", "y"),
    0xFB02: ("symbolic", "z"),
}


def derive(table, fonts):
    """DERIVED: signs the fonts lack, made from their nearest glyph."""
    import math
    greek = by_position("greeks.jhf")
    # Phi symbol: the straight-stroke capital phi, its bowl moved down to
    # the x-height and its stroke run from ascender to descender.
    b, lines = strokes(greek[ord("U") - 32])
    bowl = [[(x, y + 4) for x, y in s] for s in lines[1:]]
    table[0x3D5] = join(b, [[(0, -12), (0, 16)]] + bowl)
    # Kappa symbol: the chi squeezed from x-height..descender onto the x-height.
    table[0x3F0] = transform(greek[ord("v") - 32], lambda x, y: (x, -5 + (y + 5) * 14 / 21))
    # Capital theta symbol: the theta with its bar run out to the bowl.
    b, lines = strokes(greek[ord("H") - 32])
    table[0x3F4] = join(b, lines[:1] + [[(-8, -2), (8, -2)]])
    # Lunate epsilon: the element-of sign scaled onto the x-height.
    table[0x3F5] = transform(fonts["mathlow"][ord("h") - 32],
                             lambda x, y: (x * 0.55, 2 + y * 7 / 8), "LX")
    # Diagonal arrows: the right arrow turned.
    right = fonts["mathlow"][ord("i") - 32]
    for code, angle in ((0x2196, -135), (0x2197, -45), (0x2198, 45), (0x2199, 135)):
        table[code] = rotate(right, angle, "H\\")
    # Up harpoon, barb right: the up arrow without its left barbs.
    b, lines = strokes(fonts["mathlow"][ord("j") - 32])
    table[0x21BE] = join(b, [[p for p in s if p[0] >= 0] for s in lines])
    # Contour integral: the integral with a ring round its middle.
    ring = [(3.5 * math.cos(math.radians(a)), -1 + 3.5 * math.sin(math.radians(a)))
            for a in range(0, 361, 30)]
    b, lines = strokes(fonts["mathlow"][ord("p") - 32])
    table[0x222E] = join(b, lines + [ring])
    # The vertical box line has no width in its font; give it the cell of its
    # horizontal partner so the text after it does not overprint it.
    table[0x257D] = "D`" + table[0x257D][2:]
    # Sine wave: one period, drawn here.
    wave = [(x / 2, -5 * math.sin(math.pi * (x / 2 + 9) / 9)) for x in range(-18, 19, 2)]
    table[0x223F] = join("F^", [wave])


def main(out):
    table = {}
    latin = load("futural.jhf")
    for i in range(0x20, 0x7F):
        table[i] = latin[i - 0x20][1]
    table[0x20] = "H\\"
    # Hatched block: outline and diagonal strokes, drawn by hand.
    table[0x7F] = "JZKFYF RYFY[ RY[K[ RK[KF RKLQF RKRWF RKXYH RNYYN RTYYT"
    greek = by_number(load("greeks.jhf"))
    upper = [0x391 + i for i in range(17)] + [0x3A3 + i for i in range(7)]
    lower = [0x3B1 + i for i in range(17)] + [0x3C3 + i for i in range(7)]
    for i, code in enumerate(upper):
        table[code] = greek[str(527 + i)]
    for i, code in enumerate(lower):
        table[code] = greek[str(627 + i)]
    table[0x3C2] = table[0x3C3]  # final sigma draws as sigma
    table[0x391] = table[0x41]   # Alpha is the Latin A
    cyr = by_number(load("cyrilc_1.jhf"))
    for i in range(26):
        table[0x410 + i] = cyr[str(2801 + i)]
        table[0x430 + i] = cyr[str(2901 + i)]
    keyboard = by_position("cyrillic.jhf")
    for code, key in CYRILLIC_KEYS.items():
        table[code] = keyboard[ord(key) - 32]
    fonts = {}
    for code, (font, key) in SIGNS.items():
        if font not in fonts:
            fonts[font] = by_position(font + ".jhf")
        table[code] = fonts[font][ord(key) - 32]
    derive(table, fonts)

    def lit(s):
        return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'

    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("// Generated by scripts/gen-hershey-table.py from Debian's hershey-fonts-data.\n")
        f.write("// The Hershey Fonts were originally created by Dr. A. V. Hershey while\n")
        f.write("// working at the U. S. National Bureau of Standards. The format of the\n")
        f.write("// font data in this distribution was originally created by James Hurt,\n")
        f.write("// Cognition, Inc., 900 Technology Park Drive, Billerica, MA 01821.\n")
        f.write("// Do not edit: regenerate.\n")
        for code in sorted(table):
            f.write("{0x%04X, %s},\n" % (code, lit(table[code])))


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "importers",
                                                             "HersheyFontData.inc"))
