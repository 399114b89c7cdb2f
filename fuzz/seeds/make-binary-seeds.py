#!/usr/bin/env python3
"""Writes the seeds of the harnesses whose inputs carry checksums or packed
streams: distributor settings blocks (dss/), S-record firmware (srec/) and
compressed streams (compressor/). Every byte is made here from the formats'
own rules, so the seeds can be checked and made again:

    python3 fuzz/seeds/make-binary-seeds.py

The compressed stream is raw Deflate with a CRC-32 and length trailer, which
Python's zlib writes as the program's encoder does."""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


# ---- compressed streams --------------------------------------------------------------------


def rev_stream(data, level=1, flushes=()):
    """Raw Deflate, then the CRC-32 and the length, both little-endian.
    flushes: offsets at which a full flush ends a block (a stored empty
    block follows each)."""
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    out = b""
    start = 0
    for at in flushes:
        out += c.compress(data[start:at]) + c.flush(zlib.Z_FULL_FLUSH)
        start = at
    out += c.compress(data[start:]) + c.flush()
    return out + struct.pack("<II", zlib.crc32(data) & 0xFFFFFFFF, len(data) & 0xFFFFFFFF)


def compressor_seeds():
    words = b"".join(b"%d pad %s; " % (i, b"abcdefghij"[i % 10:]) for i in range(60))
    # Level 9 over varied text: a block with its own (dynamic) Huffman codes.
    write("compressor", "dynamic.rv", rev_stream(words, 9))
    # Three blocks cut by full flushes: a stored empty block after each.
    write("compressor", "flushed-blocks.rv", rev_stream(words[:300], 6, (100, 200)))
    # Long runs: matches of the longest length and distance 1.
    write("compressor", "runs.rv", rev_stream(b"A" * 3000 + b"B" * 258 + b"A" * 3000, 6))
    # Level 0: stored blocks only, with bytes of every value.
    write("compressor", "stored-all-bytes.rv", rev_stream(bytes(range(256)) * 2, 0))


# ---- distributor settings ------------------------------------------------------------------


def narrow(tag, text):
    return bytes([tag]) + text.encode("latin-1") + b"\0"


def wide(tag, text):
    return bytes([tag]) + text.encode("utf-16-le") + b"\0\0"


def dss_block(field_list):
    stream = rev_stream(field_list)
    header = struct.pack("<HHHH", 258, len(field_list), len(stream), sum(stream) & 0xFFFF)
    return header + stream


def dss_seeds():
    six = (wide(3, "Main Street 1\r\nSome Town") + wide(2, "Sales: +1 555 0100") +
           wide(6, "Extra text of the agreement\r\nsecond line") + narrow(1, "http://example.com/") +
           narrow(4, "Agreement.txt") + wide(5, "Product \u00e9\u4e2d"))
    write("dss", "six-fields.dss", dss_block(six))
    write("dss", "url-only.dss", dss_block(narrow(1, "www.example.org")))
    # Texts of nothing but their terminators.
    write("dss", "empty-texts.dss",
          dss_block(narrow(1, "") + wide(2, "") + wide(3, "") + narrow(4, "") + wide(5, "") +
                    wide(6, "")))
    # A tag repeated (the first one counts), then one no reader knows.
    write("dss", "repeated-and-unknown-tag.dss",
          dss_block(narrow(4, "first.txt") + narrow(4, "second.txt") + bytes([7]) + b"xx\0"))
    # Text longer than its field keeps (the reader cuts it).
    write("dss", "long-texts.dss", dss_block(narrow(1, "u" * 120) + wide(5, "n" * 100)))
    # A wide text whose terminator is missing: the list ends inside it.
    write("dss", "cut-wide-text.dss", dss_block(wide(2, "abc")[:-2] + b"d"))
    # A field list as it stands, no header: the harness builds the block.
    write("dss", "bare-list.dss", six)


# ---- S-records -----------------------------------------------------------------------------


def srec(kind, address, data=b""):
    size = {0: 2, 1: 2, 5: 2, 9: 2, 2: 3, 8: 3, 3: 4, 7: 4}[kind]
    body = address.to_bytes(size, "big") + data
    count = len(body) + 1
    total = count + sum(body)
    return "S%d%02X%s%02X" % (kind, count, body.hex().upper(), 0xFF - (total & 0xFF))


def firmware(start, n):
    return bytes((start + i * 7) & 0xFF for i in range(n))


def srec_seeds():
    header = srec(0, 0, b"meridal seed")
    # 16-bit addresses; a gap of erased words between two runs; a record
    # of erased bytes (0xFF) inside a run.
    lines = [header]
    for a in range(0x400, 0x480, 0x20):
        lines.append(srec(1, a, firmware(a, 0x20)))
    lines.append(srec(1, 0x480, b"\xff" * 16))
    lines.append(srec(1, 0x800, firmware(0x800, 16)))
    lines.append(srec(9, 0x400))
    write("srec", "s19-with-gap.s19", ("\n".join(lines) + "\n").encode())
    # 24-bit addresses, one record beyond the 64 KB that can be programmed,
    # CR LF line ends and lower-case digits.
    lines = [header, srec(2, 0x00F000, firmware(1, 24)), srec(2, 0x00FFF0, firmware(2, 16)),
             srec(2, 0x010000, firmware(3, 16)), srec(8, 0x00F000)]
    write("srec", "s28-past-64k.srec", ("\r\n".join(x[:2] + x[2:].lower() for x in lines) + "\r\n").encode())
    # 32-bit addresses, CR line ends, a run longer than one flash record.
    lines = [srec(3, 0x1000 + i * 32, firmware(i, 32)) for i in range(8)] + [srec(7, 0x1000)]
    write("srec", "s37-long-run.srec", ("\r".join(lines)).encode())
    # A count record (not firmware) after the data.
    lines = [header, srec(1, 0x100, firmware(9, 8)), srec(5, 1), srec(9, 0)]
    write("srec", "count-record.srec", ("\n".join(lines) + "\n").encode())
    # A wrong checksum on the second data record, and a record with data
    # but no terminating record.
    good = srec(1, 0x200, firmware(5, 8))
    bad = srec(1, 0x208, firmware(6, 8))
    bad = bad[:-2] + ("%02X" % ((int(bad[-2:], 16) + 1) & 0xFF))
    write("srec", "bad-sum.srec", ("\n".join([header, good, bad, srec(9, 0)]) + "\n").encode())
    write("srec", "no-end-record.srec", ("\n".join([header, good]) + "\n").encode())


if __name__ == "__main__":
    compressor_seeds()
    dss_seeds()
    srec_seeds()
