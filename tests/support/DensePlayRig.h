#pragma once

// A processor playing a dense state block by block as a host drives it: the state built on what
// a fresh instance saves and restored as a host restores a project, the processor prepared for
// the longest block at 48 kHz on a host's play head at 120 bpm (the standalone app runs on its
// own clock instead), the audio and MIDI buffers the longest block needs, and a checker of the
// MIDI every block sends.
//
// Threads: built, restored and prepared on the message thread; its blocks may run on a thread of
// the test's own, one at a time.

#include "DenseState.h"
#include "MidiChecker.h"
#include "ProcessorKinds.h"
#include "SavedStates.h"

#include <functional>
#include <memory>

namespace denseplay
{
struct DensePlayRig
{
    struct Setup
    {
        int steps = 32;
        int passes = 4;
        /** A dense chord part and automation at every step beside the rhythm and melodic parts. */
        bool allParts = false;
        /** The standalone app, which has an audio output and its own clock; else a plug-in. */
        bool standalone = false;
        int maxBlock = 2048;
        /** Anything else the state should hold, applied last. */
        std::function<void (juce::ValueTree&)> shapeState;
    };

    static constexpr double sampleRate = 48000.0;

    explicit DensePlayRig (const Setup& setupToUse)
        : setup (setupToUse),
          processor (setup.standalone ? processorkinds::makeStandaloneProcessor() : std::make_unique<OstrelProcessor>()),
          engine (processor->engine),
          tree (savedstates::savedTree (*processor))
    {
        densestate::makeDense (tree, setup.steps, setup.passes);
        if (setup.allParts)
            densestate::addAllParts (tree, setup.steps);
        if (setup.shapeState)
            setup.shapeState (tree);
        restored = restoreState();
        engine.publishEngineSnapshot_ (false);

        prepare();
        if (! setup.standalone)
            processor->setPlayHead (&head);
        midi.ensureSize (1 << 18);
    }

    ~DensePlayRig() { processor->setPlayHead (nullptr); }

    /** Restores the dense state again, as a host restores a project, running what it posted. */
    bool restoreState() { return savedstates::restore (*processor, tree); }

    /** Prepares the processor, and the audio buffer, for blocks up to the longest. */
    void prepare()
    {
        processor->setRateAndBufferSizeDetails (sampleRate, setup.maxBlock);
        processor->prepareToPlay (sampleRate, setup.maxBlock);
        buffer.setSize (2, setup.maxBlock);
    }

    /** Sizes and clears the audio buffer for a block of n samples. */
    void beginBlock (int n)
    {
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
    }

    /** Checks the MIDI of the block just processed, then clears it. */
    void endBlock (int n)
    {
        checker.check (midi, n, played);
        midi.clear();
    }

    /** One block of n samples with whatever MIDI the caller queued in `midi`; its audio stays in
        `buffer`. The transport does not move: `advance` moves it. */
    void process (int n)
    {
        beginBlock (n);
        processor->processBlock (buffer, midi);
        endBlock (n);
    }

    /** Moves the host's play head and the sample count past a block of n samples. */
    void advance (int n)
    {
        head.sample += n;
        played += n;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const Setup setup;
    std::unique_ptr<OstrelProcessor> processor;
    OstrelEngine& engine;
    /** The dense state as the rig restored it. */
    juce::ValueTree tree;
    bool restored = false;

    densestate::HostPlayHead head { 120.0 };
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    midichecker::MidiChecker checker;
    /** Samples played since the rig was built. */
    std::int64_t played = 0;
};
} // namespace denseplay
