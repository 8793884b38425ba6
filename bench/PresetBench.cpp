// Preset files: saving and loading a preset of the dense state (the densest state a user can make,
// about 10 MB of state), and listing a folder of 1,000 presets as the preset browser does.
//
// The presets are written into a temporary folder of their own; the instance is the one whose
// state the dense-state benchmarks restore.

#include "OstrelProcessor.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/VariantManager.h"
#include "Utility/VariantLabels.h"
#include "DenseState.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace juce
{
// JUCE's dispatcher of one pending message; it keeps the declaration to itself.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
void dispatchPendingMessages()
{
    for (int i = 0; i < 100000 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
}

/** An instance holding the dense state, and a preset manager writing into a folder of its own. */
struct DensePresets
{
    DensePresets()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);

        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
        {
            auto tree = juce::ValueTree::fromXml (*xml);
            densestate::makeDense (tree, 128, 16);
            juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
            processor.setStateInformation (block.getData(), (int) block.getSize());
            dispatchPendingMessages();
        }

        manager.userFolder = folder.getChildFile ("User");
        manager.factoryFolder = folder.getChildFile ("Factory");
        (void) manager.userFolder.createDirectory();
    }

    ~DensePresets() { folder.deleteRecursively(); }

    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ostrel-preset-bench-", "", false);
    Service::PresetManager manager { processor.engine, Service::PresetManager::presets };
};

DensePresets& densePresets()
{
    static DensePresets presets;
    return presets;
}

void denseSavePreset (benchmark::State& state)
{
    auto& fixture = densePresets();
    juce::String path;

    for (auto _ : state)
    {
        path = fixture.manager.savePreset ("Dense");
        benchmark::DoNotOptimize (path);
    }

    if (path.isEmpty())
        state.SkipWithError ("the preset was not written");
    state.counters["fileMiB"] = (double) juce::File (path).getSize() / (1024.0 * 1024.0);
}
BENCHMARK (denseSavePreset)->Unit (benchmark::kMillisecond);

void denseLoadPreset (benchmark::State& state)
{
    auto& fixture = densePresets();
    if (fixture.manager.savePreset ("Dense").isEmpty())
    {
        state.SkipWithError ("the preset was not written");
        return;
    }

    // Every load is one undoable step that keeps the replaced state, so a history left to grow
    // makes each load slower than the one before. Each timed load starts from the same state (the
    // preset's, after one untimed load) and an empty history, as one user's load would.
    auto& undoManager = fixture.processor.engine.undoManager;
    const auto startAfresh = [&]
    {
        dispatchPendingMessages();
        undoManager.clearUndoHistory();
        // The replaced state the history let go of may still be freed by the background worker;
        // the next load is timed without it.
        fixture.processor.engine.replacedStateRelease.waitUntilIdle();
    };

    fixture.manager.load ("User/Dense");
    startAfresh();

    for (auto _ : state)
    {
        fixture.manager.load ("User/Dense");

        state.PauseTiming();
        startAfresh();
        state.ResumeTiming();
    }

    if (undoManager.canUndo())
        state.SkipWithError ("the undo history was not cleared between loads");
}
BENCHMARK (denseLoadPreset)->Unit (benchmark::kMillisecond);

/** Times emptying the undo history after each round's untimed step (`makeStep`): whatever the
    clear hands to the background worker is done before the next round, untimed. */
void timeHistoryClears (benchmark::State& state, OstrelEngine& engine, const std::function<void()>& makeStep)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        makeStep();
        dispatchPendingMessages();
        engine.replacedStateRelease.waitUntilIdle();
        state.ResumeTiming();

        engine.undoManager.clearUndoHistory();

        state.PauseTiming();
        engine.replacedStateRelease.waitUntilIdle();
        state.ResumeTiming();
    }
}

/** Emptying the undo history that holds one preset load of the dense state: the load's step
    keeps the whole state it replaced, which the history lets go of here (as it does when it
    trims its oldest steps, or when a restored project clears it). */
void denseClearLoadHistory (benchmark::State& state)
{
    auto& fixture = densePresets();
    if (fixture.manager.savePreset ("Dense").isEmpty())
    {
        state.SkipWithError ("the preset was not written");
        return;
    }

    timeHistoryClears (state, fixture.processor.engine, [&] { fixture.manager.load ("User/Dense"); });
}
BENCHMARK (denseClearLoadHistory)->Unit (benchmark::kMillisecond);

/** Emptying the undo history that holds a copy of the playing variant onto a slot that already
    held one: the copy's step keeps the slot's old pattern, which the history lets go of here. */
void denseClearVariantCopyHistory (benchmark::State& state)
{
    auto& fixture = densePresets();
    auto& engine = fixture.processor.engine;
    const auto live = engine.state.getChildWithName ("variants")["current"].toString();
    const auto other = ostrel::patternLabel ((ostrel::patternIndexForLabel (live) + 1) % ostrel::variantSlotCount);

    // The slot holds a pattern before the first timed round.
    engine.variants->copyVariant (live, other);
    dispatchPendingMessages();
    engine.undoManager.clearUndoHistory();
    engine.replacedStateRelease.waitUntilIdle();

    timeHistoryClears (state, engine, [&] { engine.variants->copyVariant (live, other); });
}
BENCHMARK (denseClearVariantCopyHistory)->Unit (benchmark::kMillisecond);

/** 1,000 small presets, in the user folder itself (arg 0) or spread over 20 sub-folders. */
void listThousandPresets (benchmark::State& state)
{
    auto& fixture = densePresets();
    const auto folder = fixture.folder.getChildFile ("Listing");
    const bool nested = state.range (0) != 0;

    for (int i = 0; i < 1000; ++i)
    {
        const auto name = juce::String::formatted ("Preset %04d.ost", i);
        const auto file = nested ? folder.getChildFile (juce::String::formatted ("Group %02d", i % 20)).getChildFile (name)
                                 : folder.getChildFile (name);
        (void) file.getParentDirectory().createDirectory();
        (void) file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Ostrel/>\r\n");
    }

    Service::PresetManager manager (fixture.processor.engine, Service::PresetManager::presets);
    manager.userFolder = folder;
    manager.factoryFolder = fixture.folder.getChildFile ("Factory");

    int listed = 0;
    for (auto _ : state)
    {
        const auto names = manager.names();
        listed = names.size();
        benchmark::DoNotOptimize (listed);
    }

    folder.deleteRecursively();
    state.counters["listed"] = listed;
}
BENCHMARK (listThousandPresets)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
