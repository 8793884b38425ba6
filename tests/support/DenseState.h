#pragma once

// The densest state a user can make, built on what a fresh instance saves, and a steady host
// transport to play it with: shared by the real-time tests and the benchmarks, so that both
// measure the same thing.

#include "Service/State/RhythmTree.h"
#include "Utility/ParameterLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <cstdint>

namespace densestate
{
inline juce::ValueTree paramNode (const juce::ValueTree& root, const juce::String& id)
{
    for (const auto& child : root)
        if (child.hasType ("PARAM") && child["id"].toString() == id)
            return child;
    return {};
}

inline void setParam (juce::ValueTree& root, const juce::String& id, const juce::var& value)
{
    if (auto node = paramNode (root, id); node.isValid())
    {
        node.setProperty ("value", value, nullptr);
        return;
    }

    juce::ValueTree param ("PARAM");
    param.setProperty ("id", id, nullptr);
    param.setProperty ("value", value, nullptr);
    root.appendChild (param, nullptr);
}

/** The densest rhythm a user can make, with every step field set to values that let each step
    fire, both melodic sides with every lane value and condition set, and every deviation lane
    (rhythm, melodic, automation) at `passes` passes, its lanes all taking part. Both global and
    rhythm steps are 32nd notes, so that a pass of 128 steps at 120 bpm is 384,000 samples. */
inline void makeDense (juce::ValueTree& root, int steps, int passes)
{
    // The parts replace whatever the saved state held of them.
    for (const auto* part : { "rhythm", "melodic", "automations" })
        root.removeChild (root.getChildWithName (part), nullptr);

    for (auto child : root)
        if (child.hasType ("PARAM") && child["id"].toString().endsWith (":ITERATIONS"))
            child.setProperty ("value", passes, nullptr);

    for (const auto* voice : ostrel::rhythmLaneNames)
    {
        for (const juce::String aspect : ostrel::rhythmLaneAspects)
        {
            const auto prefix = "RHYTHM:" + juce::String (voice) + ":" + aspect.toUpperCase() + ":";
            setParam (root, prefix + "REPEATS", 2);
            setParam (root, prefix + "THRESHOLD", aspect == "humanize" ? 30 : 5);
            setParam (root, prefix + "PULSES", aspect == "accent" ? 10 : 0);
            setParam (root, prefix + "ROTATION", 25);
        }
    }
    setParam (root, "SPEED", 5);        // 1/32
    setParam (root, "RHYTHM:SPEED", 5); // 1/32

    juce::ValueTree rhythm ("rhythm");
    root.appendChild (rhythm, nullptr);
    RhythmTree::NoteTable notes {};
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
        notes[(size_t) v] = 36 + v;
    const auto laneNames = RhythmTree::standardLaneNames();
    RhythmTree::normaliseVoices (rhythm, steps, notes, nullptr, &laneNames, nullptr);
    rhythm.setProperty ("rhythmChannel", 10, nullptr);

    namespace ids = RhythmTree::ids;
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        auto voiceTree = RhythmTree::findVoice (rhythm, v);
        voiceTree.setProperty (ids::voiceChannel, 1 + v % 16, nullptr);
        for (const auto* lane : RhythmTree::voiceLaneNames)
            RhythmTree::setDeviationParam (rhythm, v, lane, ids::iterations, passes, nullptr);

        for (int s = 0; s < steps; ++s)
        {
            auto step = RhythmTree::voiceStep (voiceTree, s);
            step.setProperty (ids::trig, 1, nullptr);
            step.setProperty (ids::accent, s % 2, nullptr);
            step.setProperty (ids::ratchet, 1, nullptr);
            step.setProperty (ids::humanize, 20 + s % 80, nullptr);
            step.setProperty (ids::micro, s % 3, nullptr);
            step.setProperty (ids::prob, 100, nullptr);
            step.setProperty (ids::cnd, 2, nullptr); // "not FILL"
            step.setProperty (ids::ratA, 1, nullptr);
            step.setProperty (ids::ratB, 1, nullptr);
            step.setProperty (ids::ratNot, 0, nullptr);
            step.setProperty (ids::note, 30 + (v + s) % 60, nullptr);
            step.setProperty (ids::vel, 1 + (v * 7 + s) % 127, nullptr);
            step.setProperty (ids::len, 10 + s % 140, nullptr);
            step.setProperty (ids::iv, "3,4,7,10,12,14,17", nullptr);
            step.setProperty (ids::chord, "Cm7", nullptr);
            step.setProperty (ids::origin, "melodic-a", nullptr);
            step.setProperty (ids::hue, (s * 3) % 360, nullptr);
        }
    }

    juce::ValueTree melodic ("melodic");
    root.appendChild (melodic, nullptr);
    for (const auto* sideName : { "pattern", "antiPattern" })
    {
        juce::ValueTree side (sideName);
        for (int s = 0; s < steps; ++s)
        {
            juce::ValueTree step ("step");
            for (int lane = 0; lane < ostrel::numPassLanes; ++lane)
                step.setProperty (ostrel::passLaneNames[(size_t) lane], (s * 13 + lane * 7) % 101, nullptr);
            step.setProperty ("prob", 50 + s % 51, nullptr);
            step.setProperty ("cnd", s % 11, nullptr);
            step.setProperty ("ratA", 1 + s % 4, nullptr);
            step.setProperty ("ratB", 4 + s % 5, nullptr);
            step.setProperty ("ratNot", s % 2, nullptr);
            step.setProperty ("micro", s % 50 - 25, nullptr);
            side.appendChild (step, nullptr);
        }
        melodic.appendChild (side, nullptr);
    }

    juce::ValueTree automations ("automations");
    root.appendChild (automations, nullptr);
    for (int lane = 0; lane < ostrel::numPassLanes; ++lane)
    {
        juce::ValueTree tree ("deviation:" + juce::String (ostrel::passLaneNames[(size_t) lane]));
        tree.setProperty ("seed", 1000 + lane * 7919, nullptr);
        (lane < ostrel::numMelodicPassLanes ? melodic : automations).appendChild (tree, nullptr);
    }
}

/** Adds to the dense state a chord part whose every step strikes a new eight-note chord, and 32
    automation lanes of every message kind, following the melodic part, rhythm voices and the
    chord part, each with a value at every step; all three parts step in 32nd notes. */
inline void addAllParts (juce::ValueTree& root, int patternSteps)
{
    root.removeChild (root.getChildWithName ("chord"), nullptr);
    juce::ValueTree chord ("chord");
    juce::ValueTree pattern ("pattern");
    pattern.setProperty ("steps", patternSteps, nullptr);
    for (int s = 0; s < patternSteps; ++s)
    {
        juce::ValueTree step ("step");
        step.setProperty ("key", s % 12, nullptr);
        step.setProperty ("octave", 2 + s % 3, nullptr);
        step.setProperty ("intervals", "2,4,5,7,9,11,14", nullptr);
        step.setProperty ("couple", 1 + s % 2, nullptr);
        pattern.appendChild (step, nullptr);
    }
    chord.appendChild (pattern, nullptr);
    root.appendChild (chord, nullptr);
    setParam (root, "CHORD:SPEED", 8);
    setParam (root, "CHORD:CHANNEL", 3);

    auto automations = root.getChildWithName ("automations");
    constexpr int kinds[] { 1, 2, 3, 6, 5, 4 };
    for (int lane = 0; lane < ostrel::numAutomationLanes; ++lane)
    {
        juce::ValueTree tree ("automation:" + juce::String (ostrel::passLaneNames[(size_t) (ostrel::numMelodicPassLanes + lane)]));
        const int kind = kinds[lane % 6];
        tree.setProperty ("type", kind, nullptr);
        tree.setProperty ("number", kind == 1 ? lane : 300 + lane, nullptr);
        tree.setProperty ("channel", 1 + lane % 16, nullptr);
        tree.setProperty ("min", 0, nullptr);
        tree.setProperty ("max", kind == 1 || kind == 4 || kind == 5 ? 127 : 16383, nullptr);
        tree.setProperty ("rangeMin", 0, nullptr);
        tree.setProperty ("rangeMax", 100, nullptr);
        tree.setProperty ("sequencer", lane < 16 ? 0 : lane < 24 ? 16 + (lane - 16) : 32, nullptr);
        for (int s = 0; s < patternSteps; ++s)
            tree.appendChild (juce::ValueTree ("step").setProperty ("value", (s * 37 + lane * 11) % 101, nullptr)
                                                       .setProperty ("gate", 1, nullptr),
                              nullptr);
        automations.appendChild (tree, nullptr);
    }
}

//==============================================================================
/** A host transport at a fixed tempo in 4/4, read at the start of each block; the caller moves
    it on after each block. */
class HostPlayHead final : public juce::AudioPlayHead
{
public:
    explicit HostPlayHead (double tempoToUse = 120.0, double sampleRateToUse = 48000.0)
        : tempo (tempoToUse), rate (sampleRateToUse) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const double quarters = startQuarters + (double) sample * tempo / (60.0 * rate);
        info.setBpm (tempo);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (quarters);
        info.setPpqPositionOfLastBarStart (std::floor (quarters / 4.0) * 4.0);
        info.setTimeInSamples (sample);
        info.setTimeInSeconds ((double) sample / rate);
        info.setIsPlaying (playing);
        return info;
    }

    /** Plays from a position in quarter notes, counting samples from 0 again. */
    void locate (double quarters)
    {
        startQuarters = quarters;
        sample = 0;
    }

    double tempo;
    double rate;
    double startQuarters = 0.0;
    std::int64_t sample = 0;
    bool playing = true;
};
} // namespace densestate
