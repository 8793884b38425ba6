#!/usr/bin/python3
"""Checks clip MIDI files against the clips they were written from, with Debian's python3-mido.

For every NAME.clip in the folder, works out from the clip alone which messages its file must
hold, at which ticks and in which order, reads NAME.mid with mido and compares the two. Prints
one line per file that differs (its name, then the first difference) and "checked N" at the end;
exits with 1 when a file differed.

The clip files are text, one item a line, numbers as the writer of the clip printed them:

    tempo <bpm>
    signature <numerator> <denominator>
    name <the clip's name as UTF-8 bytes in hex, or - for none>
    length <quarter notes>
    note <start> <length> <note> <velocity> <release velocity> <channel>
    event <time> <kind> <channel> <number> <value>

The rules, at 960 ticks per quarter note: at tick 0 the tempo (60,000,000 / bpm microseconds a
quarter note rounded, 500,000 when the tempo is not above 0), the time signature (numerator at
least 1, the smallest power of two at least the denominator, 1 and 96) and the name when there is
one; each note's note-on at its start and its note-off at its end (never before the note-on's tick
+ 1); each event at its time; channels, keys and values clamped; at one tick the note-offs before
everything else, which keeps the clip's order; the end of track at the larger of the clip's length
and the last message.

Usage: check_clip_files.py FOLDER
"""
import math
import os
import sys

import mido

TICKS_PER_QUARTER = 960


def tick_of(quarters):
    """Nearest tick; a half tick rounds up (away from zero)."""
    return int(math.floor(quarters * TICKS_PER_QUARTER + 0.5))


def clamp(value, low, high):
    return max(low, min(high, value))


def read_clip(path):
    clip = {"notes": [], "events": [], "name": ""}
    with open(path, encoding="ascii") as text:
        for line in text:
            words = line.split()
            if not words:
                continue
            kind, values = words[0], words[1:]
            if kind == "tempo":
                clip["tempo"] = float(values[0])
            elif kind == "signature":
                clip["numerator"], clip["denominator"] = int(values[0]), int(values[1])
            elif kind == "name":
                clip["name"] = "" if values[0] == "-" else bytes.fromhex(values[0]).decode("utf-8")
            elif kind == "length":
                clip["length"] = float(values[0])
            elif kind == "note":
                start, length = float(values[0]), float(values[1])
                clip["notes"].append((start, length) + tuple(int(v) for v in values[2:]))
            elif kind == "event":
                clip["events"].append((float(values[0]),) + tuple(int(v) for v in values[1:]))
    return clip


def event_message(kind, channel, number, value):
    channel = clamp(channel, 1, 16) - 1
    if kind == 0:
        return mido.Message("control_change", channel=channel, control=clamp(number, 0, 127), value=clamp(value, 0, 127))
    if kind == 1:
        return mido.Message("program_change", channel=channel, program=clamp(value, 0, 127))
    if kind == 2:
        return mido.Message("aftertouch", channel=channel, value=clamp(value, 0, 127))
    if kind == 3:
        return mido.Message("pitchwheel", channel=channel, pitch=clamp(value, 0, 16383) - 8192)
    return None


def expected_messages(clip):
    """(tick, message) in file order."""
    tempo = clip["tempo"]
    micros = int(math.floor(60000000.0 / tempo + 0.5)) if tempo > 0 else 500000
    power = 0
    while 2 ** power < clip["denominator"]:
        power += 1
    metas = [
        (0, mido.MetaMessage("set_tempo", tempo=micros)),
        (0, mido.MetaMessage("time_signature", numerator=max(1, clip["numerator"]), denominator=2 ** power,
                             clocks_per_click=1, notated_32nd_notes_per_beat=96)),
    ]
    if clip["name"]:
        metas.append((0, mido.MetaMessage("track_name", name=clip["name"])))

    timed = []  # (tick, 0 for a note-off and 1 for anything else, message), in the clip's order
    for start, length, note, velocity, release, channel in clip["notes"]:
        channel, note = clamp(channel, 1, 16) - 1, clamp(note, 0, 127)
        on = tick_of(start)
        off = max(tick_of(start + length), on + 1)
        timed.append((on, 1, mido.Message("note_on", channel=channel, note=note, velocity=clamp(velocity, 1, 127))))
        timed.append((off, 0, mido.Message("note_off", channel=channel, note=note, velocity=clamp(release, 0, 127))))
    for time, kind, channel, number, value in clip["events"]:
        message = event_message(kind, channel, number, value)
        if message is not None:
            timed.append((tick_of(time), 1, message))
    timed.sort(key=lambda entry: (entry[0], entry[1]))  # stable: the clip's order within a kind

    last = max([tick for tick, _, _ in timed], default=0)
    end = max(tick_of(clip["length"]), last)
    return metas + [(tick, message) for tick, _, message in timed] + [(end, mido.MetaMessage("end_of_track"))]


def read_messages(path):
    midi = mido.MidiFile(path)
    if midi.type != 0 or midi.ticks_per_beat != TICKS_PER_QUARTER or len(midi.tracks) != 1:
        return None, "file %d %d %d" % (midi.type, midi.ticks_per_beat, len(midi.tracks))
    tick, messages = 0, []
    for message in midi.tracks[0]:
        tick += message.time
        messages.append((tick, message.copy(time=0)))
    return messages, None


def first_difference(expected, read):
    for index, (want, got) in enumerate(zip(expected, read)):
        if want[0] != got[0] or str(want[1]) != str(got[1]):
            return "message %d: expected %d %s, read %d %s" % (index, want[0], want[1], got[0], got[1])
    if len(expected) != len(read):
        return "expected %d messages, read %d" % (len(expected), len(read))
    return None


def main(folder):
    checked, failed = 0, 0
    for entry in sorted(os.listdir(folder)):
        if not entry.endswith(".clip"):
            continue
        name = entry[: -len(".clip")]
        read, problem = read_messages(os.path.join(folder, name + ".mid"))
        if problem is None:
            problem = first_difference(expected_messages(read_clip(os.path.join(folder, entry))), read)
        checked += 1
        if problem is not None:
            failed += 1
            print(name, problem)
    print("checked", checked)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
