#!/usr/bin/python3
"""Writes the MIDI files the import tests read, with Debian's python3-mido, into a folder:

    drums.mid   format 1, 480 ticks per quarter, 100 bpm then 140 bpm, 4/4: a tempo track and a
                drum track on channel 10 (kick, snare, closed hat, and note 35, which has no
                instrument code), one bar of sixteenth-note steps
    bass.mid    format 0, 96 ticks per quarter, 90 bpm, 4/4: a bass line on channel 2, two bars
    song.mid    format 1, 960 ticks per quarter, 3/4: a chord track "Pads" (triads on every
                beat) and a melodic track "Lead", each on a channel of its own

Usage: write_fixtures.py FOLDER
"""
import os
import sys

import mido

DRUMS = {  # note: sixteenth-note steps of one bar
    36: [0, 4, 8, 12],
    38: [4, 12],
    42: [0, 2, 4, 6, 8, 10, 12, 14],
    35: [15],
}
ACCENTED = {(36, 0), (38, 12)}  # velocity 127; every other hit 90

BASS = [  # (sixteenth step, length in sixteenths, note)
    (0, 2, 36), (2, 2, 36), (4, 4, 43), (8, 2, 41), (10, 2, 39), (12, 4, 31),
    (16, 2, 36), (18, 2, 48), (20, 4, 43), (24, 8, 38),
]

PADS = [(0, [60, 64, 67]), (1, [62, 65, 69]), (2, [59, 62, 67]), (3, [60, 64, 67])]  # (beat, notes)
LEAD = [(0, 72), (1, 74), (2, 76), (3, 77), (4, 79), (5, 76)]  # (eighth, note)


def track_from(events, name=None):
    """events: (absolute tick, message) pairs; returns a track with delta times."""
    track = mido.MidiTrack()
    if name:
        track.append(mido.MetaMessage("track_name", name=name, time=0))
    now = 0
    for tick, message in sorted(events, key=lambda e: (e[0], e[1].type == "note_on")):
        track.append(message.copy(time=tick - now))
        now = tick
    return track


def drums(folder):
    ppq = 480
    step = ppq // 4
    midi = mido.MidiFile(type=1, ticks_per_beat=ppq)
    midi.tracks.append(track_from([
        (0, mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(100))),
        (0, mido.MetaMessage("time_signature", numerator=4, denominator=4)),
        (ppq * 2, mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(140))),
    ]))
    events = []
    for note, steps in DRUMS.items():
        for s in steps:
            velocity = 127 if (note, s) in ACCENTED else 90
            events.append((s * step, mido.Message("note_on", channel=9, note=note, velocity=velocity)))
            events.append((s * step + step // 2, mido.Message("note_off", channel=9, note=note, velocity=0)))
    midi.tracks.append(track_from(events, "Drums"))
    midi.save(os.path.join(folder, "drums.mid"))


def bass(folder):
    ppq = 96
    step = ppq // 4
    midi = mido.MidiFile(type=0, ticks_per_beat=ppq)
    events = [
        (0, mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(90))),
        (0, mido.MetaMessage("time_signature", numerator=4, denominator=4)),
    ]
    for s, length, note in BASS:
        events.append((s * step, mido.Message("note_on", channel=1, note=note, velocity=80)))
        events.append(((s + length) * step - 1, mido.Message("note_off", channel=1, note=note, velocity=64)))
    midi.tracks.append(track_from(events, "Bass"))
    midi.save(os.path.join(folder, "bass.mid"))


def song(folder):
    ppq = 960
    midi = mido.MidiFile(type=1, ticks_per_beat=ppq)
    midi.tracks.append(track_from([
        (0, mido.MetaMessage("time_signature", numerator=3, denominator=4)),
        (0, mido.MetaMessage("set_tempo", tempo=0)),  # passed over: no tempo
    ]))
    pads = []
    for beat, notes in PADS:
        for note in notes:
            pads.append((beat * ppq, mido.Message("note_on", channel=2, note=note, velocity=100)))
            pads.append(((beat + 1) * ppq - 10, mido.Message("note_off", channel=2, note=note, velocity=0)))
    midi.tracks.append(track_from(pads, "Pads"))
    lead = []
    for eighth, note in LEAD:
        lead.append((eighth * ppq // 2, mido.Message("note_on", channel=0, note=note, velocity=70)))
        lead.append(((eighth + 1) * ppq // 2 - 20, mido.Message("note_off", channel=0, note=note, velocity=0)))
    midi.tracks.append(track_from(lead, "Lead"))
    midi.save(os.path.join(folder, "song.mid"))


if __name__ == "__main__":
    folder = sys.argv[1]
    drums(folder)
    bass(folder)
    song(folder)
