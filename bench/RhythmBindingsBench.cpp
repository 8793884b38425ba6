// The cost of rebuilding the rhythm tables from a dense rhythm (21 voices of 128 steps with every
// step field set, every lane at 16 passes: 2,048 lane steps each), on the message thread: the
// first binding, binding again after a state load left the tree as it was, and one step edit
// mirrored by the tree listener.

#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Utility/ParameterLayout.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace
{
namespace ids = RhythmTree::ids;

juce::ValueTree denseState()
{
    juce::ValueTree state ("Ostrel");
    juce::ValueTree rhythm ("rhythm");
    state.appendChild (rhythm, nullptr);

    RhythmTree::NoteTable notes {};
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
        notes[(size_t) v] = 36 + v;

    const auto lanes = RhythmTree::standardLaneNames();
    RhythmTree::normaliseVoices (rhythm, 128, notes, nullptr, &lanes, nullptr);

    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        for (int s = 0; s < 128; ++s)
        {
            auto step = RhythmTree::voiceStep (RhythmTree::findVoice (rhythm, v), s);
            step.setProperty (ids::trig, 1, nullptr);
            step.setProperty (ids::accent, s % 2, nullptr);
            step.setProperty (ids::ratchet, s % 3 == 0 ? 1 : 0, nullptr);
            step.setProperty (ids::humanize, s % 100, nullptr);
            step.setProperty (ids::micro, s - 64, nullptr);
            step.setProperty (ids::prob, 50 + s % 50, nullptr);
            step.setProperty (ids::cnd, 1 + s % 9, nullptr);
            step.setProperty (ids::ratA, 1 + s % 4, nullptr);
            step.setProperty (ids::ratB, 4 + s % 4, nullptr);
            step.setProperty (ids::ratNot, s % 2, nullptr);
            step.setProperty (ids::note, 30 + s % 60, nullptr);
            step.setProperty (ids::vel, 1 + s % 127, nullptr);
            step.setProperty (ids::len, 10 * s, nullptr);
            step.setProperty (ids::iv, "4,7,11", nullptr);
            step.setProperty (ids::origin, "melodic-a", nullptr);
        }

        for (const auto* lane : RhythmTree::voiceLaneNames)
        {
            const auto id = "RHYTHM:L" + juce::String (v + 1) + ":" + juce::String (lane).toUpperCase() + ":ITERATIONS";
            juce::ValueTree param ("PARAM");
            param.setProperty ("id", id, nullptr);
            param.setProperty ("value", 16, nullptr);
            state.appendChild (param, nullptr);
        }
    }

    return state;
}

/** PARAM nodes by id, looked up in a map as the engine's node cache does. */
Service::ParameterLookup lookupIn (juce::ValueTree state)
{
    auto nodes = std::make_shared<std::map<juce::String, juce::ValueTree>>();
    for (const auto& child : state)
        if (child.hasType ("PARAM"))
            (*nodes)[child["id"].toString()] = child;

    Service::ParameterLookup lookup;
    lookup.paramNode = [nodes] (const juce::String& id)
    {
        const auto found = nodes->find (id);
        return found != nodes->end() ? found->second : juce::ValueTree();
    };
    lookup.parameterDefault = [] (const juce::String&) { return 0.0f; };
    return lookup;
}

/** A state whose lanes are already fitted to 16 passes, so each run measures binding alone. */
struct DenseRhythm
{
    DenseRhythm()
    {
        auto warmUp = std::make_unique<Service::RhythmBindings>();
        warmUp->connectRhythmLaneParams_ (lookupIn (state), &undo);
        warmUp->connectRhythm (state, &undo);
    }

    juce::ValueTree state = denseState();
    juce::UndoManager undo;
};

DenseRhythm& dense()
{
    static DenseRhythm rhythm;
    return rhythm;
}

void BM_ConnectRhythmFirstBinding (benchmark::State& run)
{
    auto& fixture = dense();

    for (auto _ : run)
    {
        run.PauseTiming();
        auto bindings = std::make_unique<Service::RhythmBindings>();
        bindings->connectRhythmLaneParams_ (lookupIn (fixture.state), &fixture.undo);
        run.ResumeTiming();

        bindings->connectRhythm (fixture.state, &fixture.undo);
        benchmark::DoNotOptimize (bindings->liveRhythmStepCount_.load());

        run.PauseTiming();
        bindings.reset();
        run.ResumeTiming();
    }
}
BENCHMARK (BM_ConnectRhythmFirstBinding)->Unit (benchmark::kMillisecond);

void BM_ConnectRhythmAgain (benchmark::State& run)
{
    auto& fixture = dense();
    auto bindings = std::make_unique<Service::RhythmBindings>();
    bindings->connectRhythmLaneParams_ (lookupIn (fixture.state), &fixture.undo);
    bindings->connectRhythm (fixture.state, &fixture.undo);

    for (auto _ : run)
    {
        bindings->connectRhythm (fixture.state, &fixture.undo);
        benchmark::DoNotOptimize (bindings->liveRhythmStepCount_.load());
    }
}
BENCHMARK (BM_ConnectRhythmAgain)->Unit (benchmark::kMillisecond);

void BM_ConnectRhythmLaneParams (benchmark::State& run)
{
    auto& fixture = dense();
    auto bindings = std::make_unique<Service::RhythmBindings>();
    const auto lookup = lookupIn (fixture.state);

    for (auto _ : run)
        bindings->connectRhythmLaneParams_ (lookup, &fixture.undo);
}
BENCHMARK (BM_ConnectRhythmLaneParams)->Unit (benchmark::kMicrosecond);

void BM_MirrorOneStepEdit (benchmark::State& run)
{
    auto& fixture = dense();
    auto bindings = std::make_unique<Service::RhythmBindings>();
    bindings->connectRhythm (fixture.state, &fixture.undo);
    auto step = RhythmTree::voiceStep (RhythmTree::findVoice (fixture.state.getChildWithName ("rhythm"), 20), 127);
    int value = 0;

    for (auto _ : run)
    {
        step.setProperty (ids::prob, value, nullptr);
        value = (value + 1) % 100;
        benchmark::DoNotOptimize (bindings->rhythmVoices_[20].steps[127].probability.load());
    }
}
BENCHMARK (BM_MirrorOneStepEdit)->Unit (benchmark::kMicrosecond);
} // namespace
