#pragma once

// What the whole-engine real-time tests share: states built on what a fresh instance saves and
// restored as a host restores a project, a host play head, a builder of the standalone app's
// processor (the host kind that has an audio output), a checker of the MIDI a block sends, and
// a dense state played block by block.

#include "OstrelProcessor.h"
#include "Service/State/RhythmTree.h"
#include "DensePlayRig.h"
#include "DenseState.h"
#include "MidiChecker.h"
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
using denseplay::DensePlayRig;
using midichecker::describe;
using midichecker::MidiChecker;
using processorkinds::makeStandaloneProcessor;
using savedstates::pumpMessages;
using savedstates::restore;
using savedstates::savedTree;

inline constexpr double rate = 48000.0;

//==============================================================================
// States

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

} // namespace enginert
