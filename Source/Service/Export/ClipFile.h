#pragma once

// Clip MIDI files: a rendered clip as a Standard MIDI File of format 0, one track at 960 ticks
// per quarter note, with its tempo, time signature and name, and the clip file's name.
//
// Threads: message thread (or any thread that owns the clip); no shared state.

#include "Service/Export/MidiClip.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace Service::Export
{
inline constexpr int clipTicksPerQuarter = 960;
inline constexpr int clipFileBufferBytes = 32768;

/** The one track of a clip file, end-of-track event included, in tick time. */
juce::MidiMessageSequence makeClipTrack (const MidiClip& clip, double tempo, int numerator, int denominator);

/** The file's bytes. */
juce::MemoryBlock clipFileBytes (const MidiClip& clip, double tempo, int numerator, int denominator);

/** The file name of a clip: the preset name's last "/" part and the clip's name, made legal, with
    ".mid"; empty when nothing usable is left. */
juce::String clipFileName (const juce::String& presetName, const juce::String& clipName);

/** The clip's file inside the folder; nothing when the name is unusable or would lie outside it. */
std::optional<juce::File> clipFileIn (const juce::File& folder, const juce::String& presetName, const juce::String& clipName);

/** Writes the clip file at target, through a temporary file beside it so that a failed write
    leaves nothing half-written. On failure the reason: "No file name.", "Cannot create " +
    folder, "Cannot write " + target or "Cannot replace " + target. */
juce::Result writeClipFileTo (const juce::File& target, const MidiClip& clip, double tempo, int numerator, int denominator);

/** Writes the clip into its named file inside the folder (see clipFileIn); "No file name." when
    the name is unusable. */
juce::Result writeClipFile (const juce::File& folder, const juce::String& presetName, const MidiClip& clip, double tempo,
                            int numerator, int denominator, juce::File* written = nullptr);
} // namespace Service::Export
