#pragma once

// Reads a MIDI file through Debian's python3-mido (tests/midi/read_midi.py), an independent
// reader of the files we write, and gives its lines.

#include <juce_core/juce_core.h>

namespace miditest
{
inline constexpr char debianPython[] = "/usr/bin/python3";

inline juce::File midiScript (const char* name)
{
    return juce::File (OSTREL_SOURCE_DIR).getChildFile ("tests/midi").getChildFile (name);
}

/** Runs one of the MIDI scripts with the arguments; its standard output, or empty on failure. */
inline juce::String runMidiScript (const char* name, const juce::StringArray& arguments, int* exitCode = nullptr)
{
    juce::StringArray command { debianPython, midiScript (name).getFullPathName() };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (20000);
    if (exitCode != nullptr)
        *exitCode = (int) process.getExitCode();
    return output;
}

/** The file as mido reads it: "file ...", "track ...", then "<tick> <message>" lines. */
inline juce::StringArray readWithMido (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (runMidiScript ("read_midi.py", { file.getFullPathName() }).trimEnd());
    return lines;
}
} // namespace miditest
