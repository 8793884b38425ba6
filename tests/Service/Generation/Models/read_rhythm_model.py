#!/usr/bin/python3
"""Reads a rhythm model file ("ORIP", version 3) on its own, apart from the code that loads it in
the plug-in and from the builder that writes it, so the tests can check a shipped file against the
format.

Usage: read_rhythm_model.py FILE [STYLE:CODE ...]

Prints "styles" and "codes" lines with the names in file order, then for each STYLE:CODE a line
"STYLE:CODE SYMBOLS": the symbols a fresh history ("^") can draw first in that table, i.e. the
candidates of the key "^", or of the empty key when "^" is not held. Exits 1 on a malformed file.
"""

import struct
import sys


class Malformed(Exception):
    pass


def read_names(data, at, count):
    names = []
    for _ in range(count):
        if at >= len(data):
            raise Malformed("a name runs past the end")
        length = data[at]
        names.append(data[at + 1: at + 1 + length].decode("utf-8"))
        at += 1 + length
    return names, at


def read_table(data, offset, key_width):
    (count,) = struct.unpack_from("<I", data, offset)
    records = offset + 4
    area = records + count * (key_width + 4)
    table = {}
    for r in range(count):
        record = records + r * (key_width + 4)
        key = data[record: record + key_width].split(b"\0", 1)[0].decode("ascii")
        (entry,) = struct.unpack_from("<I", data, record + key_width)
        at = area + entry
        candidates = []
        for c in range(data[at]):
            symbol, weight = struct.unpack_from("<Bf", data, at + 1 + 5 * c)
            candidates.append((chr(symbol), weight))
        table[key] = candidates
    return table


def read_model(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"ORIP":
        raise Malformed("no ORIP magic")
    version, styles, columns, key_width = struct.unpack_from("<HBBB", data, 4)
    if version != 3:
        raise Malformed(f"version {version}, not 3")
    style_names, at = read_names(data, 9, styles)
    codes, at = read_names(data, at, columns)
    offsets = struct.unpack_from(f"<{styles * columns}I", data, at)
    return style_names, codes, lambda s, c: read_table(data, offsets[s * columns + c], key_width)


def main(argv):
    try:
        style_names, codes, table_of = read_model(argv[1])
    except (Malformed, struct.error, UnicodeDecodeError, IndexError) as error:
        print(f"malformed: {error}")
        return 1
    print("styles " + " ".join(style_names))
    print("codes " + " ".join(codes))
    for query in argv[2:]:
        style, _, code = query.partition(":")
        if style not in style_names or code not in codes:
            print(f"{query} absent")
            continue
        table = table_of(style_names.index(style), codes.index(code))
        first = table.get("^", table.get("", []))
        print(f"{query} " + "".join(symbol for symbol, weight in first if weight > 0))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
