#!/usr/bin/python3
"""Prints a MIDI file as python3-mido reads it, one line per message, for the tests to compare:

    file <type> <ticks_per_beat> <track count>
    track <index> <name or ->
    <absolute tick> <message in mido's text form>

Run with Debian's /usr/bin/python3 (python3-mido); an independent reader of what we write.
"""
import sys

import mido


def main(path):
    midi = mido.MidiFile(path)
    print("file", midi.type, midi.ticks_per_beat, len(midi.tracks))
    for index, track in enumerate(midi.tracks):
        print("track", index, track.name if track.name else "-")
        tick = 0
        for message in track:
            tick += message.time
            print(tick, message.copy(time=0))


if __name__ == "__main__":
    main(sys.argv[1])
