#pragma once

// Every value the binding pass ties to the tree, with the place the rules say it lives: the
// tree and property are worked out here from the state's layout, independently of the code
// under test, so a value bound to the wrong property or node shows up.

#include "BindingsSupport.h"

#include <functional>
#include <string>

namespace bindingtest
{
struct BoundValue
{
    std::string label;
    juce::ValueTree tree; // where the value lives
    juce::Identifier property;
    bool text = false;
    std::function<juce::var()> read;               // the engine's current value
    std::function<void (const juce::var&)> write;  // through the bound value, with its undo manager
};

inline BoundValue boundInt (std::string label, juce::ValueTree tree, const juce::Identifier& property, ostrel::CachedInt& cached)
{
    return { std::move (label), std::move (tree), property, false,
             [&cached] { return juce::var (ostrel::loadCached (cached)); },
             [&cached] (const juce::var& v) { cached = AtomicWrapper<int> ((int) v); } };
}

inline BoundValue boundFloat (std::string label, juce::ValueTree tree, const juce::Identifier& property, ostrel::CachedFloat& cached)
{
    return { std::move (label), std::move (tree), property, false,
             [&cached] { return juce::var ((double) ostrel::loadCached (cached)); },
             [&cached] (const juce::var& v) { cached = AtomicWrapper<float> ((float) (double) v); } };
}

inline BoundValue boundInt64 (std::string label, juce::ValueTree tree, const juce::Identifier& property, ostrel::CachedInt64& cached)
{
    return { std::move (label), std::move (tree), property, false,
             [&cached] { return juce::var ((juce::int64) ostrel::loadCached (cached)); },
             [&cached] (const juce::var& v) { cached = AtomicWrapper<long long> ((juce::int64) v); } };
}

inline BoundValue boundText (std::string label, juce::ValueTree tree, const juce::Identifier& property, ostrel::CachedText& cached)
{
    return { std::move (label), std::move (tree), property, true,
             [&cached] { return juce::var (cached.get()); },
             [&cached] (const juce::var& v) { cached = v.toString(); } };
}

/** A lane mirror's "seed" and "iteration", which live on the lane it follows. */
inline BoundValue boundLaneSeed (std::string label, const juce::ValueTree& lane, ostrel::LaneStepMirror& mirror)
{
    return { std::move (label), lane, ids::seed, false,
             [&mirror] { return juce::var ((juce::int64) ostrel::loadCached (mirror.seed())); },
             [&mirror] (const juce::var& v) { mirror.writeSeed ((juce::int64) v); } };
}

inline BoundValue boundLaneIteration (std::string label, const juce::ValueTree& lane, ostrel::LaneStepMirror& mirror)
{
    return { std::move (label), lane, "iteration", false,
             [&mirror] { return juce::var (ostrel::loadCached (mirror.iteration())); },
             [&mirror] (const juce::var& v) { mirror.writeIteration ((int) v); } };
}

/** Entry `step` of a lane mirror, which lives in the "value" of that step of the lane it
    follows. */
inline BoundValue boundLaneValue (std::string label, const juce::ValueTree& lane, int step, ostrel::LaneStepMirror& mirror)
{
    return { std::move (label), lane.getChild (step), ids::value, false,
             [&mirror, step] { return juce::var (ostrel::loadCached (mirror[(size_t) step])); },
             [&mirror, step] (const juce::var& v) { mirror.write (step, (int) v); } };
}

/** The bound values of a state that has both melodic sides, every lane tree, every automation
    target and the PARAM nodes. Melodic steps are sampled at the first and last step of each
    side, lane values at the first and last step of each lane. */
inline std::vector<BoundValue> allBoundValues (StateBindings& b, const juce::ValueTree& root)
{
    using SB = StateBindings;
    std::vector<BoundValue> values;

    struct RootInt { const char* property; ostrel::CachedInt SB::*member; };
    const RootInt rootInts[] {
        { "channelInputNotes", &SB::channelInputNotes_ }, { "channelA", &SB::channelA_ },
        { "distributeA", &SB::distributeA_ }, { "seedA", &SB::seedA_ }, { "channelB", &SB::channelB_ },
        { "distributeB", &SB::distributeB_ }, { "seedB", &SB::seedB_ }, { "trigSeed", &SB::trigSeed_ },
        { "inputMode", &SB::inputMode_ }, { "outputMode", &SB::outputMode_ }, { "baseAccent", &SB::baseAccent_ },
        { "virtualMidi", &SB::virtualMidi_ }, { "timeSigNumerator", &SB::timeSigNumerator_ },
        { "timeSigDenominator", &SB::timeSigDenominator_ }, { "showEditor", &SB::showEditor_ },
        { "showAutomation", &SB::showAutomation_ }, { "showRhythm", &SB::showRhythm_ }, { "showChord", &SB::showChord_ },
        { "showGutter", &SB::showGutter_ }, { "showAspects", &SB::showAspects_ }, { "showDeviation", &SB::showDeviation_ },
        { "showKeyboard", &SB::showKeyboard_ }, { "showMacros", &SB::showMacros_ }, { "showPrivate", &SB::showPrivate_ },
        { "showPlugins", &SB::showPlugins_ }, { "showLibrary", &SB::showLibrary_ }, { "showHardware", &SB::showHardware_ },
        { "showAlgorithmicGenerator", &SB::showAlgorithmicGenerator_ }, { "showClips", &SB::showClips_ },
        { "showOrigin", &SB::showOrigin_ }, { "showHistory", &SB::showHistory_ }, { "showManual", &SB::showManual_ },
        { "showFlowStrip", &SB::showFlowStrip_ }, { "monoLane", &SB::monoLane_ }, { "focusLane", &SB::focusLane_ },
        { "shownAutomationLane", &SB::shownAutomationLane_ }, { "currentRhythmVoice", &SB::currentRhythmVoice_ },
        { "currentRhythmDeviation", &SB::currentRhythmDeviation_ }, { "currentChordDeviation", &SB::currentChordDeviation_ },
        { "syncType", &SB::syncType_ },
    };

    for (const auto& entry : rootInts)
        values.push_back (boundInt (entry.property, root, entry.property, b.*entry.member));

    values.push_back (boundFloat ("bpm", root, "bpm", b.bpm_));

    struct RootText { const char* property; ostrel::CachedText SB::*member; };
    const RootText rootTexts[] { { "midiClock", &SB::midiClock_ }, { "midiControlInput", &SB::midiControlInput_ },
                                 { "midiControlOutput", &SB::midiControlOutput_ }, { "currentRig", &SB::currentRig_ } };

    for (const auto& entry : rootTexts)
        values.push_back (boundText (entry.property, root, entry.property, b.*entry.member));

    auto param = [&root] (const juce::String& id) { return root.getChildWithProperty (ids::id, id); };

    struct ParamInt { const char* id; ostrel::CachedInt SB::*member; };
    const ParamInt paramInts[] {
        { "RHYTHM:HUMANIZEAMOUNT", &SB::rhythmHumanizeAmount_ }, { "SWING:GRID", &SB::swingGrid_ },
        { "PATTERN", &SB::patternSlot_ }, { "SCALE:MODE", &SB::scaleMode_ }, { "SCALE:KEY", &SB::scaleKey_ },
        { "SCALE:SOURCE", &SB::scaleSource_ }, { "PATTERN:ZOOM", &SB::patternZoom_ }, { "RHYTHM:SPEED", &SB::rhythmSpeed_ },
        { "RHYTHM:SWING:GRID", &SB::rhythmSwingGrid_ }, { "CHORD:SPEED", &SB::chordSpeed_ },
        { "CHORD:CHANNEL", &SB::chordChannel_ }, { "DEVICE:SPLIT", &SB::deviceSplit_ }, { "NOTE:LENGTH", &SB::noteLength_ },
        { "NOTE:VELOCITY", &SB::noteVelocity_ }, { "NOTE:ROOTKEY", &SB::noteRootKey_ },
        { "NOTE:TRANSPOSE", &SB::noteTranspose_ },
    };

    for (const auto& entry : paramInts)
        values.push_back (boundInt (entry.id, param (entry.id), ids::value, b.*entry.member));

    struct ParamFloat { const char* id; ostrel::CachedFloat SB::*member; };
    const ParamFloat paramFloats[] { { "SWING", &SB::swing_ }, { "SPEED", &SB::speed_ }, { "RHYTHM:SWING", &SB::rhythmSwing_ } };

    for (const auto& entry : paramFloats)
        values.push_back (boundFloat (entry.id, param (entry.id), ids::value, b.*entry.member));

    const char* suffixes[] { "ITERATIONS", "REPEATS", "IMPACT", "THRESHOLD", "PULSES", "ROTATION", "BASELINE" };

    for (int lane = 0; lane < 43; ++lane)
    {
        auto& record = b.passLaneParams_[(size_t) lane];
        ostrel::CachedInt* members[] { &record.iterations, &record.repeats, &record.impact, &record.threshold,
                                       &record.pulses, &record.rotation, &record.baseline };
        const auto prefix = juce::String (ostrel::passLaneNames[(size_t) lane]).toUpperCase();

        for (int k = 0; k < 7; ++k)
        {
            const auto id = prefix + ":" + suffixes[k];
            auto node = param (id);

            if (! node.isValid()) // the sequencer lanes have no BASELINE parameter
                continue;

            values.push_back (boundInt (id.toStdString(), node, ids::value, *members[k]));
        }
    }

    const auto scaleMode = param ("SCALE:MODE");
    for (int key = 1; key <= 12; ++key)
        values.push_back (boundInt ("userScaleKey" + std::to_string (key), scaleMode,
                                    juce::Identifier ("userScaleKey" + juce::String (key)), b.userScaleKeys_[(size_t) key - 1]));

    const auto melodic = root.getChildWithName (ids::melodic);
    const juce::ValueTree sides[] { melodic.getChildWithName (ids::pattern), melodic.getChildWithName (ids::antiPattern) };

    values.push_back (boundInt ("pattern.rootKey", sides[0], "rootKey", b.patternRootKey_));
    values.push_back (boundInt ("antiPattern.rootKey", sides[1], "rootKey", b.antiPatternRootKey_));
    values.push_back (boundText ("pattern.name", sides[0], "name", b.patternName_));
    values.push_back (boundText ("antiPattern.name", sides[1], "name", b.antiPatternName_));

    const char* conditions[] { "prob", "cnd", "ratA", "ratB", "ratNot", "micro" };

    for (int side = 0; side < 2; ++side)
    {
        for (int step : { 0, sides[side].getNumChildren() - 1 })
        {
            auto stepTree = sides[side].getChild (step);
            auto& block = b.melodicStepBindings_[(size_t) side][(size_t) step];
            const auto where = std::string (side == 0 ? "pattern" : "antiPattern") + "[" + std::to_string (step) + "].";

            for (int lane = 0; lane < 43; ++lane)
                values.push_back (boundInt (where + ostrel::passLaneNames[(size_t) lane], stepTree,
                                            ostrel::passLaneNames[(size_t) lane], block[(size_t) lane]));

            for (int c = 0; c < 6; ++c)
                values.push_back (boundInt (where + conditions[c], stepTree, conditions[c], block[(size_t) 43 + (size_t) c]));
        }
    }

    for (int lane = 0; lane < 43; ++lane)
    {
        const juce::String id (ostrel::passLaneNames[(size_t) lane]);
        const auto tree = lane < 11 ? melodicLane (root, id) : automationLane (root, lane - 10);
        auto& record = b.laneBindings_[(size_t) lane];
        const auto where = "deviation:" + id.toStdString();

        values.push_back (boundLaneSeed (where + ".seed", tree, record.values));
        values.push_back (boundLaneIteration (where + ".iteration", tree, record.values));

        for (int step : { 0, tree.getNumChildren() - 1 })
            values.push_back (boundLaneValue (where + "[" + std::to_string (step) + "]", tree, step, record.values));
    }

    for (int lane = 0; lane < 32; ++lane)
    {
        const auto tree = automationTarget (root, lane + 1);
        auto& record = b.automationTargets_[(size_t) lane];
        const auto where = "automation:automat" + std::to_string (lane + 1) + ".";

        record.forEachTargetBinding ([&] (auto& cached, const char* name)
        {
            if constexpr (std::is_same_v<std::decay_t<decltype (cached)>, ostrel::CachedText>)
                values.push_back (boundText (where + name, tree, name, cached));
            else
                values.push_back (boundInt (where + name, tree, name, cached));
        });

        values.push_back (boundFloat (where + "step0.value", tree.getChild (0), ids::value, record.stepValues[0]));
        values.push_back (boundInt (where + "step0.gate", tree.getChild (0), "gate", record.stepGates[0]));
    }

    return values;
}
} // namespace bindingtest
