#pragma once

// What the whole-engine real-time tests share: states built on what a fresh instance saves and
// restored as a host restores a project, a host play head, a builder of the standalone app's
// processor (the host kind that has an audio output), and a checker of the MIDI a block sends.

#include "OstrelProcessor.h"
#include "Service/State/RhythmTree.h"
#include "DenseState.h"
#include "ProcessorKinds.h"
#include "SavedStates.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace enginert
{
using densestate::makeDense;
using densestate::paramNode;
using densestate::setParam;
using densestate::HostPlayHead;
using processorkinds::makeStandaloneProcessor;
using savedstates::pumpMessages;
using savedstates::savedTree;

inline constexpr double rate = 48000.0;

//==============================================================================
// States

/** Restores a whole state as a host does, then lets the engine finish what it posted. */
inline bool restore (OstrelProcessor& processor, const juce::ValueTree& tree)
{
    const auto block = savedstates::blockOf (tree);
    const bool loaded = processor.loadStateChecked (block.getData(), (int) block.getSize());
    pumpMessages();
    return loaded;
}

/** A melodic part of silent steps: the global clock's played window, which the rhythm clock
    follows, is the melodic pattern's length. */
inline void addEmptyMelodic (juce::ValueTree& root, int steps)
{
    juce::ValueTree melodic ("melodic");
    for (const auto* sideName : { "pattern", "antiPattern" })
    {
        juce::ValueTree side (sideName);
        for (int s = 0; s < steps; ++s)
            side.appendChild (juce::ValueTree ("step").setProperty ("mute", 1, nullptr), nullptr);
        melodic.appendChild (side, nullptr);
    }
    root.appendChild (melodic, nullptr);
}

/** A rhythm part of `steps` steps on channel 10 with the given hits: voice -> steps that trig. */
inline void addRhythm (juce::ValueTree& root, int steps, const std::map<int, std::vector<int>>& hits)
{
    juce::ValueTree rhythm ("rhythm");
    root.appendChild (rhythm, nullptr);
    RhythmTree::NoteTable notes {};
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
        notes[(size_t) v] = 36 + v;
    RhythmTree::normaliseVoices (rhythm, steps, notes, nullptr, nullptr, nullptr);
    rhythm.setProperty ("rhythmChannel", 10, nullptr);

    for (const auto& [voice, voiceHits] : hits)
    {
        const auto voiceTree = RhythmTree::findVoice (rhythm, voice);
        for (const auto step : voiceHits)
            RhythmTree::voiceStep (voiceTree, step).setProperty (RhythmTree::ids::trig, 1, nullptr);
    }
}

/** Sets "demoSound" in the state's "unifiedLocal" child, which a restore hands to an instance
    that has an audio output. */
inline void setDemoSound (juce::ValueTree& root, bool on)
{
    auto local = root.getOrCreateChildWithName ("unifiedLocal", nullptr);
    local.setProperty ("demoSound", on, nullptr);
}

//==============================================================================
// Processors


//==============================================================================
// MIDI checks

/** Follows every MIDI message the engine sends and notes each one a host could not take: a
    status byte missing, a data byte of 128 or more, a message of the wrong length, an event
    outside its block, a note started on a key that already sounds or ended on one that does
    not. */
class MidiChecker
{
public:
    void check (const juce::MidiBuffer& midi, int numSamples, std::int64_t blockStart)
    {
        for (const auto metadata : midi)
        {
            const auto* data = metadata.data;
            const int size = metadata.numBytes;
            const auto where = [&] { return "at sample " + std::to_string (blockStart + metadata.samplePosition); };

            if (metadata.samplePosition < 0 || metadata.samplePosition >= std::max (numSamples, 1))
                problem ("event " + std::to_string (metadata.samplePosition) + " outside a block of "
                         + std::to_string (numSamples) + " " + where());

            if (size < 1 || data == nullptr)
            {
                problem ("empty message " + where());
                continue;
            }

            const int status = data[0];
            if (status < 0x80)
            {
                problem ("no status byte " + where());
                continue;
            }

            if (status >= 0xf0)
            {
                ++systemMessages;
                continue;
            }

            const int kind = status & 0xf0;
            const int expectedSize = (kind == 0xc0 || kind == 0xd0) ? 2 : 3;
            if (size != expectedSize)
                problem ("message of " + std::to_string (size) + " bytes for status " + std::to_string (status) + " "
                         + where());
            for (int i = 1; i < size; ++i)
                if (data[i] >= 0x80)
                    problem ("data byte " + std::to_string (data[i]) + " " + where());
            if (size < 3)
                continue;

            const int channel = status & 0x0f;
            const int key = data[1] & 0x7f;
            auto& sounding = held[(size_t) channel][(size_t) key];

            if (kind == 0x90 && data[2] > 0)
            {
                ++noteOns;
                if (sounding)
                    problem ("note-on of a sounding key " + std::to_string (key) + " on channel "
                             + std::to_string (channel + 1) + " " + where());
                sounding = true;
            }
            else if (kind == 0x80 || kind == 0x90)
            {
                ++noteOffs;
                if (! sounding)
                    problem ("note-off of a silent key " + std::to_string (key) + " on channel "
                             + std::to_string (channel + 1) + " " + where());
                sounding = false;
            }
        }
    }

    /** Keys that were started and never ended. */
    int soundingKeys() const
    {
        int count = 0;
        for (const auto& channel : held)
            for (const bool key : channel)
                count += key ? 1 : 0;
        return count;
    }

    long noteOns = 0, noteOffs = 0, systemMessages = 0;
    long problemCount = 0;
    std::vector<std::string> firstProblems;

private:
    void problem (const std::string& text)
    {
        if (problemCount++ < 10)
            firstProblems.push_back (text);
    }

    std::array<std::array<bool, 128>, 16> held {};
};

inline std::string describe (const MidiChecker& checker)
{
    std::ostringstream out;
    out << checker.problemCount << " problems";
    for (const auto& text : checker.firstProblems)
        out << "\n  " << text;
    return out.str();
}
} // namespace enginert
