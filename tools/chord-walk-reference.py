#!/usr/bin/python3
"""A second, independent working of the chord progression walk, written in Python from the walk's
rules alone (it shares no code with the plug-in), so that the values the walk's tests pin can be
worked out again by anyone.

Usage: chord-walk-reference.py JSON
JSON is one object of walk parameters; missing keys take the defaults below. Example:
    chord-walk-reference.py '{"seed": 1, "slots": 16}'
"scale" names one of the rows below, or "row" gives the 12 entries of a scale row itself. Locked
slots are given as "locked": {"3": [root, degree, [intervals], inversion, octave, held]}.
Prints one line per slot: root degree intervals inversion octave held, then the sounding notes.

Given a JSON list of such objects instead, it prints for each one line per slot in the form
"root degree i1,i2,... inversion octave held" and then the line "end"."""

import json
import sys

MASK = (1 << 64) - 1

SCALES = {
    0: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
    1: [0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11],
    2: [0, 0, 2, 3, 3, 5, 5, 7, 8, 8, 10, 10],
    9: [0, 1, 1, 3, 3, 5, 5, 7, 8, 8, 10, 10],
    35: [0, 0, 2, 2, 4, 5, 6, 6, 8, 8, 10, 11],
    36: [0, 1, 2, 3, 3, 5, 6, 7, 8, 9, 9, 11],
}

ROLE_OF_SEMITONE = ["T", "P", "P", "T", "T", "P", "D", "D", "P", "T", "D", "D"]
ROLES = ["T", "P", "D"]

DECISION = {
    "hold": 0x3af842f5774cabc8,
    "nextRole": 0xd7b90c316f4edb7b,
    "degreePick": 0x7479d56d67510b2e,
    "gate": 0x91f022945f533ae1,
    "kind": 0x2eb0ebd057556a94,
    "borrowedRoot": 0xd05953e9076b4792,
    "seventh": 0xcb71b50c4f579a47,
    "ninth": 0xe8e802334759c9fa,
    "eleventh": 0x85a8cb6f3f5bf9ad,
    "suspend": 0xdca0ab0e276288c6,
    "susKind": 0x7961744a1f64b879,
    "dropThird": 0x6d1a1d24ff6d7745,
    "dropFifth": 0x226994ab375e2960,
    "thinTop": 0x3fdfe1d22f605913,
    "openThird": 0x33988aad0f6917df,
}

BUILT_IN = {
    "roleWalk": [0.25, 0.45, 0.30, 0.30, 0.15, 0.55, 0.60, 0.15, 0.25],
    "substitution": [0.5, 0.4, 0.7, 1.0],
    "density": [-0.1, 1.6, -0.7, 1.6, -1.0, 1.4, 0.0, 0.8, 0.6, 0.0, 0.8, 0.0, 0.5, 0.0, 0.6, 0.0, 0.0],
    "voiceLeading": [2.0, 3.0, 8.0, 0.7],
    "degreeWeights": [1.0] * 12,
}


def draw(seed, k, c):
    x = (k * 0x9e3779b97f4a7c15 + seed + c) & MASK
    x ^= x >> 30
    x = (x * 0xbf58476d1ce4e5b9) & MASK
    x ^= x >> 27
    x = (x * 0x94d049bb133111eb) & MASK
    x ^= x >> 31
    return (x >> 11) * 2.0 ** -53


def clamp(x, lo, hi):
    return max(lo, min(hi, x))


def normal(intervals):
    return sorted(set(i for i in intervals[:7] if i > 0))


def add_interval(shape, i):
    if len(shape) >= 7 or i < 1 or i > 127 or i in shape:
        return shape, False
    return normal(shape + [i]), True


def remove_interval(shape, i):
    if i not in shape:
        return shape, False
    return [x for x in shape if x != i], True


def set_third(shape, major):
    old, new = (3, 4) if major else (4, 3)
    if old not in shape or new in shape:
        return shape, False
    return normal([new if x == old else x for x in shape]), True


def chord_notes(root, shape, inversions, octave):
    shape = normal(list(shape))
    base = root + 12 * octave
    i = clamp(inversions, -96, 96)
    if not shape:
        notes = [base + 12 * i]
    else:
        notes = [base] + [base + s for s in shape]
        for _ in range(max(i, 0)):
            low = notes.pop(0) + 12
            at = next((n for n, v in enumerate(notes) if v >= low), len(notes))
            notes.insert(at, low)
        for _ in range(max(-i, 0)):
            high = notes.pop() - 12
            at = max([n + 1 for n, v in enumerate(notes) if v <= high], default=0)
            notes.insert(at, high)
    folded = []
    for v in notes:
        while v < 0:
            v += 12
        while v > 127:
            v -= 12
        folded.append(v)
    return sorted(set(folded))


def edit_distance(a, b):
    d = [[0.0] * (len(b) + 1) for _ in range(len(a) + 1)]
    for i in range(len(a) + 1):
        d[i][0] = 6.0 * i
    for j in range(len(b) + 1):
        d[0][j] = 6.0 * j
    for i in range(1, len(a) + 1):
        for j in range(1, len(b) + 1):
            d[i][j] = min(d[i - 1][j - 1] + abs(a[i - 1] - b[j - 1]), d[i - 1][j] + 6, d[i][j - 1] + 6)
    return d[len(a)][len(b)]


def walk(p):
    count = clamp(p.get("slots", 16), 1, 128)
    key = p.get("key", 0) % 12
    register = clamp(p.get("register", 0), -3, 3)
    seed = p.get("seed", 1) & MASK
    dial = {name: clamp(p.get(name, default), 0.0, 1.0)
            for name, default in (("richness", 0.3), ("sparseness", 0.1), ("suspension", 0.1), ("flow", 0.5),
                                  ("smoothness", 0.6), ("surprise", 0.1), ("natural", 0.7))}
    tables = {name: p.get(name, BUILT_IN[name]) for name in BUILT_IN}
    row = p["row"] if "row" in p else SCALES[p.get("scale", 1) if p.get("scale", 1) < 38 else 0]
    locked = {int(k): v for k, v in p.get("locked", {}).items()}

    pc = sorted(set(v % 12 for v in row))
    n = len(pc)

    def s(d):
        return (pc[d] - pc[0]) % 12

    def role(d):
        return ROLE_OF_SEMITONE[s(d)]

    def u(k, name):
        return draw(seed, k, DECISION[name])

    def option(index, value):
        density = tables["density"]
        return clamp(density[index] + density[index + 1] * value, 0.0, 1.0)

    def degree_of(root):
        wanted = (root % 12 - key) % 12
        return next((d for d in range(n) if pc[d] == wanted), None)

    effective_surprise = dial["surprise"] * (1 - 0.6 * dial["natural"])
    base_note = 48 + 12 * register
    flow = dial["flow"]

    deg, hold = [0] * count, [False] * count
    cur = 0
    if 0 in locked and locked[0][1] != -2 and degree_of(locked[0][0]) is not None:
        cur = degree_of(locked[0][0])
    deg[0] = cur
    for k in range(1, count):
        if k in locked:
            if locked[k][1] != -2 and degree_of(locked[k][0]) is not None:
                cur = degree_of(locked[k][0])
            deg[k] = cur
            continue
        if 0.9 * (1 - flow) * (1 - flow) > u(k, "hold") and not (k - 1 in locked and locked[k - 1][1] == -2):
            deg[k], hold[k] = cur, True
            continue
        if k == count - 1 and flow >= 0.4:
            nxt = "D"
        else:
            r = u(k, "nextRole")
            a, b, _ = tables["roleWalk"][3 * ROLES.index(role(cur)):3 * ROLES.index(role(cur)) + 3]
            nxt = "T" if a > r else "P" if a + b > r else "D"
        weights = []
        for l in range(n):
            if role(l) != nxt:
                weights.append(0.0)
                continue
            dist = min(abs(l - cur), n - abs(l - cur))
            w = 1 / (dist * (1 - flow) * 2 + 1)
            if l == cur:
                w = w * 0.3
            weights.append(w * tables["degreeWeights"][s(l)])
        total = sum(weights)
        if total <= 0:
            cur = (cur + 1) % n
        else:
            r = u(k, "degreePick") * total
            for l in range(n):
                if weights[l] <= 0:
                    continue
                r -= weights[l]
                if r <= 0:
                    cur = l
                    break
        deg[k] = cur

    out, prev = [], []
    top_travel, inversion_pull, octave_pull, natural_floor = tables["voiceLeading"]
    for k in range(count):
        if k in locked:
            slot = list(locked[k])
            out.append(slot)
            if slot[1] != -2:
                prev = chord_notes(slot[0], slot[2], slot[3], slot[4])
            continue
        if k >= 1 and hold[k]:
            slot = list(out[k - 1])
            slot[5] = 1
            out.append(slot)
            continue
        d = deg[k]
        R = (pc[d] + key) % 12
        shape = normal([v + 12 if v <= 0 else v for v in
                        (pc[(d + 2) % n] + 12 * ((d + 2) // n) - pc[d], pc[(d + 4) % n] + 12 * ((d + 4) // n) - pc[d])])
        kind = None
        if k >= 1 and tables["substitution"][0] * effective_surprise > u(k, "gate"):
            r = u(k, "kind")
            if r < tables["substitution"][1] and k + 1 < count:
                if k + 1 in locked and locked[k + 1][1] != -2:
                    target = locked[k + 1][0] % 12
                else:
                    target = (pc[deg[k + 1]] + key) % 12
                shape, R, kind = [4, 7, 10], (target + 7) % 12, "secondary"
            elif r < tables["substitution"][2]:
                shape, R, kind = [4, 7, 10], (R + 6) % 12, "tritone"
            elif r < tables["substitution"][3]:
                shape, switched = set_third(shape, 4 not in shape)
                kind = "interchange" if switched else None
            else:
                shape = [4, 7]
                R = (key + 10) % 12 if u(k, "borrowedRoot") < 0.6 else (key + 8) % 12
                kind = "borrowed"

        def scale_interval(j):
            v = pc[(d + j) % n] + 12 * ((d + j) // n) - pc[d]
            return v + 12 if v <= 0 else v

        if kind in ("secondary", "tritone"):
            if option(0, dial["richness"]) > u(k, "seventh"):
                shape, _ = add_interval(shape, 14)
            if option(2, dial["richness"]) > u(k, "ninth"):
                shape, _ = add_interval(shape, 21)
        elif kind is None:
            if option(0, dial["richness"]) > u(k, "seventh"):
                shape, _ = add_interval(shape, scale_interval(6))
            if option(2, dial["richness"]) > u(k, "ninth"):
                shape, _ = add_interval(shape, scale_interval(8))
            if option(4, dial["richness"]) > u(k, "eleventh"):
                shape, _ = add_interval(shape, scale_interval(10))

        if option(6, dial["suspension"]) > u(k, "suspend"):
            a2, a4 = (R + 2 - key) % 12, (R + 5 - key) % 12
            sus2, sus4 = row[a2] == a2, row[a4] == a4
            if sus2 or sus4:
                use2 = (tables["density"][8] > u(k, "susKind")) if (sus2 and sus4) else sus2
                shape, removed = remove_interval(shape, 3)
                if not removed:
                    shape, removed = remove_interval(shape, 4)
                if removed:
                    shape, _ = add_interval(shape, 2 if use2 else 5)

        if option(15, dial["sparseness"]) > u(k, "dropThird") and 7 in shape:
            shape, _ = remove_interval(shape, 3)
            shape, _ = remove_interval(shape, 4)
        if len(shape) >= 2:
            if option(9, dial["sparseness"]) > u(k, "dropFifth"):
                shape, _ = remove_interval(shape, 7)
            if len(shape) >= 2 and option(11, dial["sparseness"]) > u(k, "thinTop"):
                shape, _ = remove_interval(shape, shape[-1])
        if option(13, dial["sparseness"]) > u(k, "openThird") and shape:
            third = next((v for v in shape if v in (3, 4)), None)
            if third is not None:
                shape, _ = remove_interval(shape, third)
                shape, added = add_interval(shape, third + 12)
                if not added:
                    shape, _ = add_interval(shape, third)

        root = R + base_note
        inversion = octave = 0
        if prev:
            sm = clamp(max(dial["smoothness"], natural_floor * dial["natural"]), 0.0, 1.0)
            best = None
            for o in (-1, 0, 1):
                for v in range(len(shape) + 1):
                    notes = chord_notes(root, shape, v, o)
                    cost = ((edit_distance(prev, notes) + abs(notes[-1] - prev[-1]) * top_travel) * sm
                            + (v * inversion_pull + abs(o) * octave_pull) * (1 - sm))
                    if best is None or cost < best[0] or (cost == best[0] and (
                            abs(o) < abs(best[1]) or (abs(o) == abs(best[1]) and v < best[2]))):
                        best = (cost, o, v)
            octave, inversion = best[1], best[2]
        slot = [root, d if kind is None else -1, shape, inversion, octave, 0]
        out.append(slot)
        prev = chord_notes(root, shape, inversion, octave)
    return out


def main(arguments):
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    request = json.loads(arguments[0])
    if isinstance(request, list):
        for p in request:
            for slot in walk(p):
                print(slot[0], slot[1], ",".join(str(i) for i in slot[2]), slot[3], slot[4], slot[5])
            print("end")
        return 0
    for slot in walk(request):
        notes = chord_notes(slot[0], slot[2], slot[3], slot[4]) if slot[1] != -2 else []
        print(slot[0], slot[1], slot[2], slot[3], slot[4], slot[5], notes)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
