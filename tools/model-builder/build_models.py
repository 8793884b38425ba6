#!/usr/bin/python3
"""Builds Ostrel's trained model files from the readable sources beside this script.

  sources/rhythm/<set>.txt    drum patterns of a training set  -> Rhythm-<set>.bin ("ORIP", version 3)
  sources/chords/<genre>.txt  chord progressions of a genre    -> Chord-<genre>.bin ("OCLM")
  sources/melodic/<slot>.txt  melodic phrases of a model slot  -> <slot>.bin ("OCLM")

Every model is cyclic: each pattern, progression and phrase is read as a loop, so every history
the model can reach has a continuation and the samplers never run into a dead end. The output is
a pure function of the sources (sorted tables, no time stamps), so a rebuild reproduces the
committed files byte for byte.

Usage: build_models.py [--sources DIR] [--out DIR]
Only the Python standard library is used.
"""

import argparse
import fractions
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# ----------------------------------------------------------------------------------------------
# Shared reading


def source_lines(path):
    """The meaningful lines of a source file: comment lines (starting with #) and blank lines
    dropped; a # inside a line is a sharp."""
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if line and not line.startswith("#"):
                yield number, line


class SourceError(Exception):
    pass


NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def read_pitch_class(text, where):
    """A note name (C, C#, Db ...) at the start of text: (pitch class, characters used)."""
    if not text or text[0] not in NOTE_NAMES:
        raise SourceError(f"{where}: '{text}' does not start with a note name")
    pc = NOTE_NAMES[text[0]]
    used = 1
    while used < len(text) and text[used] in "#b":
        pc += 1 if text[used] == "#" else -1
        used += 1
    return pc % 12, used


# ----------------------------------------------------------------------------------------------
# Character models ("OCLM"): a sorted index of 18-byte contexts with weighted successors

CONTEXT = 18


def character_model(loops, accent_first=False):
    """Context statistics of texts read as loops. Each loop is a list of lines; returns the start
    contexts (the contexts in front of each line) and, per context, successor counts."""
    successors = {}
    starts = set()
    for lines in loops:
        text = "".join(line + "\n" for line in lines).encode("latin-1")
        repeats = CONTEXT // len(text) + 2
        looped = text * repeats
        base = len(text) * (repeats - 1)
        for i in range(len(text)):
            context = looped[base + i - CONTEXT: base + i]
            following = text[i]
            table = successors.setdefault(context, {})
            table[following] = table.get(following, 0) + 1
            if i == 0 or text[i - 1] == 10:
                starts.add(context)
    return sorted(starts), successors


def write_character_model(path, loops):
    starts, successors = character_model(loops)
    contexts = sorted(successors)
    lists = bytearray()
    offsets = []
    for context in contexts:
        offsets.append(len(lists))
        entries = sorted(successors[context].items())
        if len(entries) > 64:
            raise SourceError(f"{path}: a context has more than 64 successors")
        lists.append(len(entries))
        for character, count in entries:
            lists += struct.pack("<Bf", character, float(count))

    base = 20 + CONTEXT * len(starts) + 22 * len(contexts)
    out = bytearray(b"OCLM")
    out += struct.pack("<HHIiI", 1, CONTEXT, len(contexts), len(starts), base)
    for context in starts:
        out += context
    for context, offset in zip(contexts, offsets):
        out += context + struct.pack("<I", offset)
    out += lists
    return bytes(out)


# ----------------------------------------------------------------------------------------------
# Chord genres: one progression per line, written in the key of C (the generator adds its key)

CHORD_QUALITIES = {
    "": (4, 7), "m": (3, 7), "5": (7,), "dim": (3, 6), "aug": (4, 8), "sus2": (2, 7), "sus4": (5, 7),
    "6": (4, 7, 9), "m6": (3, 7, 9), "7": (4, 7, 10), "maj7": (4, 7, 11), "m7": (3, 7, 10),
    "mMaj7": (3, 7, 11), "m7b5": (3, 6, 10), "dim7": (3, 6, 9), "7sus4": (5, 7, 10), "add9": (4, 7, 14),
    "madd9": (3, 7, 14), "6/9": (4, 7, 9, 14), "9": (4, 7, 10, 14), "maj9": (4, 7, 11, 14),
    "m9": (3, 7, 10, 14), "m6/9": (3, 7, 9, 14), "9sus4": (5, 7, 10, 14), "11": (4, 7, 10, 14, 17), "m11": (3, 7, 10, 14, 17),
    "13": (4, 7, 10, 14, 21), "maj13": (4, 7, 11, 14, 21), "m13": (3, 7, 10, 14, 21),
    "7b9": (4, 7, 10, 13), "7#9": (4, 7, 10, 15), "quartal": (5, 10), "sus2add4": (2, 5, 7),
    "maj7#11": (4, 7, 11, 18), "m7add11": (3, 7, 10, 17),
}

CHORD_ROOT_CODE = 48  # root code = 48 + pitch class: the chord sits in the tree's octave 2


def chord_line(symbol, accent, where):
    pc, used = read_pitch_class(symbol, where)
    quality = symbol[used:]
    if quality not in CHORD_QUALITIES:
        raise SourceError(f"{where}: unknown chord quality '{quality}' in '{symbol}'")
    letters = "".join(chr(ord("a") + i - 1) for i in CHORD_QUALITIES[quality])
    return chr(46 + CHORD_ROOT_CODE + pc) + letters + ";!" + ("1" if accent else "0") + "$0#1"


def chord_loops(path):
    """Each line: chords separated by spaces, a chord held for n steps written as Chord*n; a rest
    step is '-'. The first chord of each progression is accented."""
    loops = []
    for number, line in source_lines(path):
        where = f"{os.path.basename(path)}:{number}"
        steps = []
        for token in line.split():
            symbol, _, times = token.partition("*")
            count = int(times) if times else 1
            for _ in range(count):
                if symbol == "-":
                    steps.append("Ra;!0$0#0")
                else:
                    steps.append(chord_line(symbol, not steps, where))
        loops.append(steps)
    return loops


# ----------------------------------------------------------------------------------------------
# Melodic slots: one phrase per line of steps; "transpose" lines list the shifts each phrase is
# also learnt at.


def note_number(text, where):
    pc, used = read_pitch_class(text, where)
    octave_text = text[used:]
    try:
        octave = int(octave_text)
    except ValueError:
        raise SourceError(f"{where}: '{text}' needs an octave number") from None
    return (octave + 1) * 12 + pc  # C4 is note 60


def melodic_loops(path):
    loops = []
    shifts = [0]
    phrases = []
    for number, line in source_lines(path):
        where = f"{os.path.basename(path)}:{number}"
        if line.startswith("transpose"):
            shifts = [int(x) for x in line.split()[1:]]
            continue
        steps = []
        last = None
        for token in line.split():
            if token == ".":
                steps.append(None)
                continue
            accent = "1" if ">" in token else "0"
            slide = "1" if "~" in token else "0"
            note = note_number(token.replace(">", "").replace("~", ""), where)
            steps.append((note, accent, slide))
            last = note
        if last is None:
            raise SourceError(f"{where}: a phrase needs at least one note")
        phrases.append((steps, where))

    for steps, where in phrases:
        for shift in shifts:
            lines = []
            held = next(s for s in steps if s is not None)[0]
            for step in steps:
                if step is None:
                    lines.append(chr(46 + held + shift) + "!0$0#0")
                    continue
                note, accent, slide = step
                held = note
                if not 0 <= note + shift <= 81:
                    raise SourceError(f"{where}: a note leaves the model's range when shifted by {shift}")
                lines.append(chr(46 + note + shift) + "!" + accent + "$" + slide + "#1")
            loops.append(lines)
    return loops


# ----------------------------------------------------------------------------------------------
# Rhythm training sets ("ORIP" version 3)

INSTRUMENT_CODES = ["BD", "SD", "CH", "OH", "CP", "RS", "LT", "MT", "HT", "CY", "CB", "CL", "MA",
                    "LC", "MC", "HC", "EK", "CR", "RD", "AC"]
STEP_SYMBOLS = {".": "0", "x": "1", "X": "2", "r": "5"}
MAX_KEY = 10       # the longest history tail a table keeps
TRAIN_STEPS = 160  # each loop is walked this far, past the longest pattern a user can ask for


def rhythm_patterns(path):
    """'pattern <style>' starts a pattern; each following line is an instrument code and its
    steps ('.' rest, 'x' hit, 'X' accented hit, 'r' ratchet; spaces group the steps)."""
    patterns = []
    current = None
    for number, line in source_lines(path):
        where = f"{os.path.basename(path)}:{number}"
        words = line.split()
        if words[0] == "pattern":
            if len(words) != 2:
                raise SourceError(f"{where}: 'pattern' takes one style name")
            current = {"style": words[1], "rows": {}, "where": where}
            patterns.append(current)
            continue
        if current is None or words[0] not in INSTRUMENT_CODES:
            raise SourceError(f"{where}: '{words[0]}' is no instrument code of a pattern")
        steps = "".join(words[1:])
        if any(c not in STEP_SYMBOLS for c in steps):
            raise SourceError(f"{where}: steps may only use . x X r")
        current["rows"][words[0]] = "".join(STEP_SYMBOLS[c] for c in steps)
    for p in patterns:
        lengths = {len(r) for r in p["rows"].values()}
        if len(lengths) != 1 or lengths.pop() not in (8, 16, 32):
            raise SourceError(f"{p['where']}: every row of a pattern needs the same 8, 16 or 32 steps")
    return patterns


def history_table(loops):
    """Next-step counts for every history tail of at most MAX_KEY characters, the history built
    as the sampler builds it ("^", then the symbols with "-" before every fifth character)."""
    table = {}
    for loop in loops:
        history = "^"
        for t in range(TRAIN_STEPS):
            if len(history) % 5 == 0:
                history += "-"
            symbol = loop[t % len(loop)]
            for length in range(0, min(MAX_KEY, len(history)) + 1):
                key = history[len(history) - length:]
                counts = table.setdefault(key, {})
                counts[symbol] = counts.get(symbol, 0) + 1
            history += symbol
    return table


def distribution(counts):
    total = sum(counts.values())
    return {s: fractions.Fraction(c, total) for s, c in counts.items()}


def pruned(table):
    """Drops every key whose choices equal those of the key one character shorter: the sampler
    backs off to that key and draws the same."""
    kept = dict(table)
    for key in sorted(table, key=len, reverse=True):
        if key and distribution(table[key]) == distribution(table[key[1:]]):
            del kept[key]
    return kept


def write_rhythm_model(path):
    patterns = rhythm_patterns(path)
    styles = ["all"] + sorted({p["style"] for p in patterns})
    tables = []
    for style in styles:
        chosen = [p for p in patterns if style == "all" or p["style"] == style]
        for code in INSTRUMENT_CODES:
            loops = [p["rows"].get(code, "0" * len(next(iter(p["rows"].values())))) for p in chosen]
            tables.append(pruned(history_table(loops)))

    key_width = max(1, max(len(k) for t in tables for k in t))
    out = bytearray(b"ORIP")
    out += struct.pack("<HBBB", 3, len(styles), len(INSTRUMENT_CODES), key_width)
    for name in styles + INSTRUMENT_CODES:
        data = name.encode("utf-8")
        out += struct.pack("<B", len(data)) + data

    index_at = len(out)
    out += bytes(4 * len(tables))
    for t, table in enumerate(tables):
        struct.pack_into("<I", out, index_at + 4 * t, len(out))
        keys = sorted(table)
        records = bytearray()
        area = bytearray()
        for key in keys:
            records += key.encode("ascii").ljust(key_width, b"\0") + struct.pack("<I", len(area))
            entries = sorted(table[key].items())
            area.append(len(entries))
            for symbol, count in entries:
                area += struct.pack("<Bf", ord(symbol), float(count))
        out += struct.pack("<I", len(keys)) + records + area
    return bytes(out)


# ----------------------------------------------------------------------------------------------

def build(sources, out_dir):
    built = {}
    for name in sorted(os.listdir(os.path.join(sources, "rhythm"))):
        if name.endswith(".txt"):
            built["Rhythm-" + name[:-4] + ".bin"] = write_rhythm_model(os.path.join(sources, "rhythm", name))
    for name in sorted(os.listdir(os.path.join(sources, "chords"))):
        if name.endswith(".txt"):
            path = os.path.join(sources, "chords", name)
            built["Chord-" + name[:-4] + ".bin"] = write_character_model(path, chord_loops(path))
    for name in sorted(os.listdir(os.path.join(sources, "melodic"))):
        if name.endswith(".txt"):
            path = os.path.join(sources, "melodic", name)
            built[name[:-4] + ".bin"] = write_character_model(path, melodic_loops(path))

    os.makedirs(out_dir, exist_ok=True)
    for name, data in sorted(built.items()):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    return built


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sources", default=os.path.join(HERE, "sources"))
    parser.add_argument("--out", default=os.path.join(HERE, "..", "..", "Resources"))
    args = parser.parse_args()
    try:
        built = build(args.sources, args.out)
    except SourceError as error:
        print(f"build_models: {error}", file=sys.stderr)
        return 1
    for name, data in sorted(built.items()):
        print(f"{name}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
