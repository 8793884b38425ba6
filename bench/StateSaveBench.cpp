// A project save while a host automates: every parameter moved from another thread (as a host's
// automation arrives on the audio thread) since the engine last wrote the values into their
// nodes, then the state saved on the message thread. On the default state and on the dense one
// (DenseEngine.h, an instance of its own, since the moves change its state). The pattern
// parameter is left alone (its change switches the pattern); the pass counts are moved only in
// the "/1" runs, since a pass count the engine has not yet fitted its lanes to makes the save
// write from a copy of the state (the upgrade the copy takes fits them); the "/2" runs move none,
// for the save alone. undoActionsPerSave counts the undo actions a save added: it must stay 0.
// defaultStateLoad times the load of the default state's block, the other half of a round trip.

#include "DenseEngine.h"

#include <thread>

#if __has_include(<valgrind/callgrind.h>)
 #include <valgrind/callgrind.h>
 #define OSTREL_CALLGRIND_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
 #define OSTREL_CALLGRIND_TOGGLE() ((void) 0)
#endif

namespace
{
using namespace densebench;

int undoActions (juce::UndoManager& undo)
{
    return undo.getUndoDescriptions().size() + undo.getNumActionsInCurrentTransaction();
}

/** Moves the parameters from a thread other than the message thread, to values that differ from
    the last round's. */
void moveParameters (OstrelProcessor& processor, int round, bool passCounts)
{
    std::thread audio ([&]
    {
        int index = 0;
        for (auto* parameter : processor.getParameters())
        {
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto id = ranged != nullptr ? ranged->getParameterID() : juce::String();
            if (id == "PATTERN" || (! passCounts && id.endsWith (":ITERATIONS")))
                continue;
            parameter->setValueNotifyingHost ((float) ((round + index++) % 5) / 4.0f);
        }
    });
    audio.join();
}

void runSaves (benchmark::State& state, OstrelProcessor& processor)
{
    const bool passCounts = state.range (0) == 1, moves = state.range (0) != 2;
    auto& undo = processor.engine.undoManager;
    juce::MemoryBlock block;
    int round = 0, added = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        if (moves)
            moveParameters (processor, ++round, passCounts);
        const auto before = undoActions (undo);
        state.ResumeTiming();

        processor.getStateInformation (block);

        state.PauseTiming();
        added += undoActions (undo) - before;
        state.ResumeTiming();
    }

    state.counters["stateMiB"] = (double) block.getSize() / (1024.0 * 1024.0);
    state.counters["undoActionsPerSave"] = (double) added / (double) state.iterations();
}

void defaultStateSaveAfterAutomation (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    pumpMessages();
    runSaves (state, processor);
}
BENCHMARK (defaultStateSaveAfterAutomation)->Arg (0)->Arg (1)->Arg (2)->Iterations (50)->Unit (benchmark::kMillisecond);

void denseSaveAfterAutomation (benchmark::State& state)
{
    static DenseEngine instance;
    if (! instance.usable (state))
        return;
    runSaves (state, instance.processor);
}
BENCHMARK (denseSaveAfterAutomation)->Arg (2)->Arg (0)->Arg (1)->Iterations (10)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
/** The other half of a host's round trip: the default state's block loaded back into the instance
    that saved it, as state.load does (the messages the load posts handled untimed). Under
    `valgrind --tool=callgrind --collect-atstart=no` only the loads themselves are counted. */
void defaultStateLoad (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    pumpMessages();
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    for (auto _ : state)
    {
        OSTREL_CALLGRIND_TOGGLE();
        processor.setStateInformation (block.getData(), (int) block.getSize());
        OSTREL_CALLGRIND_TOGGLE();

        state.PauseTiming();
        pumpMessages();
        state.ResumeTiming();
    }
    state.counters["stateMiB"] = (double) block.getSize() / (1024.0 * 1024.0);
}
BENCHMARK (defaultStateLoad)->Iterations (50)->Unit (benchmark::kMillisecond);
} // namespace
