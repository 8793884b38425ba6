#!/usr/bin/python3
"""Builds Resources/midi-definitions.db from the readable source midi-definitions.txt.

    build_midi_definitions.py [--source FILE] [--out FILE]

The database is opened read-only by the plug-in, from a folder that may itself be read-only, so it
is written with SQLite's rollback journal (never write-ahead logging, whose side files a read-only
folder could not hold). Ids are given in the order of the source, so the same source builds the
same rows.
"""

import argparse
import os
import sqlite3
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SOURCE = os.path.join(HERE, "midi-definitions.txt")
DEFAULT_OUT = os.path.join(HERE, "..", "..", "Resources", "midi-definitions.db")

SCHEMA = """
CREATE TABLE info (`commit` TEXT);
CREATE TABLE manufacturers (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE devices (id INTEGER PRIMARY KEY, name TEXT NOT NULL,
                      manufacturer_id INTEGER NOT NULL REFERENCES manufacturers (id));
CREATE TABLE sections (id INTEGER PRIMARY KEY, name TEXT NOT NULL,
                       device_id INTEGER NOT NULL REFERENCES devices (id));
CREATE TABLE parameters (id INTEGER PRIMARY KEY CHECK (id >= 1), name TEXT NOT NULL,
                         manufacturer_id INTEGER NOT NULL REFERENCES manufacturers (id),
                         device_id INTEGER NOT NULL REFERENCES devices (id),
                         section_id INTEGER REFERENCES sections (id),
                         cc_msb INTEGER, cc_lsb INTEGER, cc_min_value INTEGER, cc_max_value INTEGER,
                         cc_default_value INTEGER,
                         nrpn_msb INTEGER, nrpn_lsb INTEGER, nrpn_min_value INTEGER, nrpn_max_value INTEGER,
                         nrpn_default_value INTEGER,
                         code TEXT, description TEXT, orientation TEXT, usage TEXT);
-- The library menu lists each maker's devices, each device's sections and each section's
-- parameters with a statement of its own; these keep each one from reading the whole table.
CREATE INDEX devices_by_manufacturer ON devices (manufacturer_id);
CREATE INDEX sections_by_device ON sections (device_id);
CREATE INDEX parameters_by_section ON parameters (section_id);
CREATE INDEX parameters_by_device ON parameters (device_id, section_id);
"""

TEXT_FIELDS = ("code", "description", "orientation", "usage")


class SourceError(Exception):
    pass


def pair(text, separator, what):
    parts = text.split(separator)
    if len(parts) > 2 or not all(p.strip().lstrip("-").isdigit() for p in parts):
        raise SourceError("%s: expected a number or two separated by '%s', not '%s'" % (what, separator, text))
    values = [int(p) for p in parts]
    return values[0], (values[1] if len(values) == 2 else None)


def parse_param(text):
    fields = [f.strip() for f in text.split("|")]
    if not fields[0]:
        raise SourceError("a parameter needs a name")
    row = {"name": fields[0]}
    for field in fields[1:]:
        key, equals, value = field.partition("=")
        key, value = key.strip(), value.strip()
        if not equals or not value:
            raise SourceError("field '%s' needs a value" % field)
        if key in ("cc", "nrpn"):
            row[key + "_msb"], row[key + "_lsb"] = pair(value, "/", key)
        elif key in ("cc-range", "nrpn-range"):
            prefix = key.split("-")[0]
            low, high = pair(value, "-", key)
            if high is None:
                raise SourceError("%s needs two ends" % key)
            row[prefix + "_min_value"], row[prefix + "_max_value"] = low, high
        elif key in ("cc-default", "nrpn-default"):
            row[key.split("-")[0] + "_default_value"], _ = pair(value, "/", key)
        elif key in TEXT_FIELDS:
            row[key] = value
        else:
            raise SourceError("unknown field '%s'" % key)
    return row


def parse(lines):
    commit, makers = None, []
    maker = device = section = None
    for number, raw in enumerate(lines, 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        word, _, rest = line.partition(" ")
        rest = rest.strip()
        try:
            if word == "commit":
                commit = rest
            elif word == "maker":
                maker = {"name": rest, "devices": []}
                makers.append(maker)
                device = section = None
            elif word == "device":
                if maker is None:
                    raise SourceError("a device before any maker")
                device = {"name": rest, "sections": [], "params": []}
                maker["devices"].append(device)
                section = None
            elif word == "section":
                if device is None:
                    raise SourceError("a section before any device")
                section = None if rest == "-" else {"name": rest}
                if section is not None:
                    device["sections"].append(section)
            elif word == "param":
                if device is None:
                    raise SourceError("a parameter before any device")
                device["params"].append((section, parse_param(rest)))
            else:
                raise SourceError("unknown statement '%s'" % word)
        except SourceError as error:
            raise SourceError("line %d: %s" % (number, error))
    if not commit:
        raise SourceError("the source names no commit")
    return commit, makers


def build(commit, makers, out):
    temporary = out + ".building"
    for path in (temporary, temporary + "-journal"):
        if os.path.exists(path):
            os.remove(path)
    db = sqlite3.connect(temporary)
    db.execute("PRAGMA journal_mode = DELETE")
    db.executescript(SCHEMA)
    db.execute("INSERT INTO info (`commit`) VALUES (?)", (commit,))
    ids = {"maker": 0, "device": 0, "section": 0, "param": 0}
    columns = ("cc_msb", "cc_lsb", "cc_min_value", "cc_max_value", "cc_default_value", "nrpn_msb", "nrpn_lsb",
               "nrpn_min_value", "nrpn_max_value", "nrpn_default_value") + TEXT_FIELDS
    for maker in makers:
        ids["maker"] += 1
        maker_id = ids["maker"]
        db.execute("INSERT INTO manufacturers VALUES (?, ?)", (maker_id, maker["name"]))
        for device in maker["devices"]:
            ids["device"] += 1
            device_id = ids["device"]
            db.execute("INSERT INTO devices VALUES (?, ?, ?)", (device_id, device["name"], maker_id))
            section_ids = {}
            for section in device["sections"]:
                ids["section"] += 1
                section_ids[id(section)] = ids["section"]
                db.execute("INSERT INTO sections VALUES (?, ?, ?)", (ids["section"], section["name"], device_id))
            for section, row in device["params"]:
                ids["param"] += 1
                values = (ids["param"], row["name"], maker_id, device_id,
                          section_ids[id(section)] if section is not None else None) \
                    + tuple(row.get(c) for c in columns)
                db.execute("INSERT INTO parameters VALUES (%s)" % ",".join("?" * len(values)), values)
    db.commit()
    db.close()
    os.replace(temporary, out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", default=DEFAULT_SOURCE)
    parser.add_argument("--out", default=DEFAULT_OUT)
    args = parser.parse_args(argv)
    try:
        with open(args.source, encoding="utf-8") as f:
            commit, makers = parse(f.readlines())
    except (OSError, SourceError) as error:
        print("%s: %s" % (args.source, error), file=sys.stderr)
        return 1
    build(commit, makers, os.path.abspath(args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
