#!/usr/bin/env python3
"""Reads an archive file (*.qel1x) as docs/file-format.md describes it and prints a summary.

Usage: python3 tests/archive_reader.py FILE

Prints one JSON object (UTF-8) to stdout:
  {"header": {"model": DevType, "serial": SerialNumber, "name": "QEL-1.2 № A005"},
   "block": "none" | "ok" | "damaged",
   "results": [{"num", "date", "time", "instrument", "samples", "comment"}, ...]}
Exits with 1 and a message on stderr when the file is cut short inside the identity
record, the result count or an entry. Written from the format's description alone, with
the standard library only, so that it checks the files against the description rather
than against the program that writes them.
"""

import json
import struct
import sys
import zlib

IDENTITY_SIZE = 67
RECORD_SIZE = 88
MARKER = b"QEL1XEXT"
BLOCK_VERSION = 1
LETTERS = " ABCDEFGHJKLMNPQRSTUVWXY"


class CutShort(Exception):
    pass


class Cursor:
    """Reads the file in order; a take past the end names the part that is missing."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, size, what):
        if size > len(self.data) - self.pos:
            raise CutShort("the file ends inside " + what)
        part = self.data[self.pos:self.pos + size]
        self.pos += size
        return part

    def count(self, what):
        (value,) = struct.unpack("<i", self.take(4, what))
        return max(value, 0)


def identity(raw):
    """Model and serial number: the fields that tell instruments apart."""
    dev_type, serial = struct.unpack_from("<BxH", raw, 1)
    return dev_type, serial


def instrument_name(dev_type, serial):
    if dev_type == 0:
        return ""
    model = {1: "2", 2: "3"}.get(dev_type, "?")
    index = serial >> 11
    letter = LETTERS[index] if index < len(LETTERS) else "?"
    return "QEL-1.%s № %s%03d" % (model, letter, serial & 0x7FF)


def read_block(rest, results):
    """The instruments of the results from the bytes after the last entry: (state, list)."""
    if len(rest) < len(MARKER) or rest[:len(MARKER)] != MARKER:
        return "none", None
    if len(rest) < 14:
        return "damaged", None
    version, length = struct.unpack_from("<HI", rest, 8)
    if version != BLOCK_VERSION:
        return "damaged", None
    if 14 + length + 4 > len(rest):
        return "damaged", None
    (check,) = struct.unpack_from("<I", rest, 14 + length)
    if zlib.crc32(rest[:14 + length]) != check:
        return "damaged", None
    body = rest[14:14 + length]
    if length < 2:
        return "damaged", None
    (k,) = struct.unpack_from("<H", body, 0)
    if k == 0 or length < 2 + IDENTITY_SIZE * k + 4:
        return "damaged", None
    table = [identity(body[2 + IDENTITY_SIZE * i:2 + IDENTITY_SIZE * (i + 1)]) for i in range(k)]
    (n,) = struct.unpack_from("<i", body, 2 + IDENTITY_SIZE * k)
    if length != 2 + IDENTITY_SIZE * k + 4 + 2 * n or n != results:
        return "damaged", None
    indexes = struct.unpack_from("<%dH" % n, body, 6 + IDENTITY_SIZE * k)
    if any(i >= k for i in indexes):
        return "damaged", None
    return "ok", [table[i] for i in indexes]


def read_archive(data):
    cur = Cursor(data)
    header = identity(cur.take(IDENTITY_SIZE, "the identity record"))
    count = cur.count("the result count")

    results = []
    for i in range(1, count + 1):
        record = cur.take(RECORD_SIZE, "the record of result %d" % i)
        samples = cur.count("the sample count of result %d" % i)
        cur.take(2 * samples, "the samples of result %d" % i)
        units = cur.count("the comment length of result %d" % i)
        comment = cur.take(2 * units, "the comment of result %d" % i)
        num, year, month, day, hour, minute = struct.unpack_from("<H2x5b", record, 0)
        results.append({
            "num": num,
            "date": "%04d-%02d-%02d" % (2000 + year, month, day),
            "time": "%02d:%02d" % (hour, minute),
            "samples": samples,
            # An unpaired surrogate may be stored; JSON in UTF-8 cannot carry it.
            "comment": comment.decode("utf-16-le", errors="replace"),
        })

    state, instruments = read_block(data[cur.pos:], len(results))
    for i, r in enumerate(results):
        dev_type, serial = instruments[i] if instruments else header
        r["instrument"] = instrument_name(dev_type, serial)

    keys = ("num", "date", "time", "instrument", "samples", "comment")
    return {
        "header": {"model": header[0], "serial": header[1], "name": instrument_name(*header)},
        "block": state,
        "results": [{key: r[key] for key in keys} for r in results],
    }


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: archive_reader.py FILE\n")
        return 2
    try:
        with open(argv[1], "rb") as f:
            data = f.read()
        out = read_archive(data)
    except OSError as e:
        sys.stderr.write("%s: %s\n" % (argv[1], e.strerror or e))
        return 1
    except CutShort as e:
        sys.stderr.write("%s: %s\n" % (argv[1], e))
        return 1
    sys.stdout.buffer.write(json.dumps(out, ensure_ascii=False).encode("utf-8") + b"\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
