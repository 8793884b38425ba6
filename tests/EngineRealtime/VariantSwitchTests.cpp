// A pattern switch asked for while the standalone app plays on its own clock, with the engine's
// 60 Hz timer run between the blocks as the app runs it: the pattern heard on each step of the
// next passes, and what a whole state loaded before the pass ends does with the switch.

#include "EngineRealtimeSupport.h"

#include "Service/State/VariantManager.h"

namespace
{
using namespace enginert;

constexpr int block = 400;
/** The default timing's steps: quarter notes at 120 bpm, half a second, four to a pass. */
constexpr std::int64_t quarterStep = 24000;
constexpr int stepsPerPass = 4;
/** The engine's timer runs 60 times a second: every 800 samples at 48 kHz. */
constexpr int blocksPerTick = 2;

/** How a state plays: its tempo, the "SPEED" and "RHYTHM:SPEED" choice, the pattern's steps
    and "PATTERN:ZOOM". */
struct Timing
{
    double bpm = 120.0;
    int speed = 2; // "1/4"
    int steps = 4;
    int zoom = 0;
};

/** A rhythm part of `steps` steps whose `voice` hits on every step (the note 36 + voice on
    channel 10). */
juce::ValueTree rhythmOn (int voice, int steps)
{
    juce::ValueTree root ("Ostrel");
    std::map<int, std::vector<int>> hits;
    for (int s = 0; s < steps; ++s)
        hits[voice].push_back (s);
    addRhythm (root, steps, hits);
    return root.getChildWithName ("rhythm").createCopy();
}

/** A fresh state with two patterns: A01 plays voice 0, and A02, a copy of it, plays voice 1.
    Only the drums sound. */
juce::ValueTree twoPatterns (OstrelProcessor& processor, const Timing& timing)
{
    auto tree = savedTree (processor);
    for (const auto* part : { "melodic", "rhythm", "chord", "variants" })
        tree.removeChild (tree.getChildWithName (part), nullptr);
    addEmptyMelodic (tree, timing.steps);
    tree.appendChild (rhythmOn (0, timing.steps), nullptr);
    setParam (tree, "MELODIC:MUTE", 1);
    setParam (tree, "SPEED", timing.speed);
    setParam (tree, "RHYTHM:SPEED", timing.speed);
    setParam (tree, "PATTERN:ZOOM", timing.zoom);
    setParam (tree, "PATTERN", 0);
    tree.setProperty ("bpm", timing.bpm, nullptr);

    juce::ValueTree stored ("variant:A02");
    for (const auto& child : tree)
        if (! Service::VariantManager::staysWithLiveTree (child))
            stored.appendChild (child.hasType ("rhythm") ? rhythmOn (1, timing.steps) : child.createCopy(), nullptr);

    juce::ValueTree variants ("variants");
    variants.setProperty ("current", "A01", nullptr);
    variants.appendChild (stored, nullptr);
    tree.appendChild (variants, nullptr);
    return tree;
}

/** The app playing a state on its own clock, one block at a time, with the engine's timer. */
struct PlayingApp
{
    std::unique_ptr<OstrelProcessor> processor = makeStandaloneProcessor();
    OstrelEngine& engine = processor->engine;
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;
    std::int64_t played = 0;
    int blocks = 0;
    /** The state it started with. */
    juce::ValueTree tree;
    /** The note of each drum hit, by the step of the run it sounded on. */
    std::map<std::int64_t, std::vector<int>> notesByStep;
    std::int64_t samplesPerStep;

    PlayingApp (const Timing& timing, std::int64_t samplesPerStepToUse)
        : tree (twoPatterns (*processor, timing)), samplesPerStep (samplesPerStepToUse)
    {
        EXPECT_TRUE (restore (*processor, tree));
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        engine.updateBpm (timing.bpm);
        engine.publishEngineSnapshot_ (false);
        engine.requestPlay();
        midi.ensureSize (1 << 12);
    }

    /** Plays up to the sample `until`, running the timer and then the calls it posted; after
        each block, `afterBlock`. */
    void playUntil (std::int64_t until, const std::function<void()>& afterBlock = {})
    {
        while (played < until)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            for (const auto metadata : midi)
                if (const auto message = metadata.getMessage(); message.isNoteOn() && message.getChannel() == 10)
                    notesByStep[(played + metadata.samplePosition) / samplesPerStep].push_back (message.getNoteNumber());
            midi.clear();
            played += block;
            if (afterBlock)
                afterBlock();

            if (++blocks % blocksPerTick == 0)
            {
                engine.snapshotTimer.timerCallback();
                pumpMessages();
            }
        }
    }

    /** The notes heard on each step from `first` to `last`, as "step:notes" texts. */
    std::string heard (std::int64_t first, std::int64_t last)
    {
        std::string text;
        for (auto step = first; step <= last; ++step)
        {
            text += (text.empty() ? "" : " ") + std::to_string (step) + ":";
            for (const auto note : notesByStep[step])
                text += std::to_string (note);
        }
        return text;
    }

    juce::String current() const { return engine.state.getChildWithName ("variants")["current"].toString(); }
};
} // namespace

TEST (EngineRealtimeVariantSwitch, TheTimeLeftInThePassCountsWhatTheCurrentStepHasPlayed)
{
    juce::ScopedJuceInitialiser_GUI juce;

    struct Case
    {
        const char* what;
        Timing timing;
        std::int64_t samplesPerStep; // 48000 x 60 / bpm / (4 x speed factor)
        int played;                  // the steps of the pattern a pass plays
    };
    const Case cases[] = {
        { "quarter steps at 120 bpm", { 120.0, 2, 4, 0 }, 24000, 4 },
        { "eighth steps at 60 bpm", { 60.0, 3, 16, 0 }, 24000, 16 },
        { "sixteenth steps at 120 bpm, zoom 25", { 120.0, 4, 16, 25 }, 6000, 12 },
        { "eighth steps at 90 bpm, zoom -50", { 90.0, 3, 16, -50 }, 16000, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlayingApp app (c.timing, c.samplesPerStep);
        const auto pass = c.played * c.samplesPerStep;
        int checked = 0;

        // After each block: the pass's samples not played yet, in milliseconds. A block that ends
        // on a step boundary is left out: the step that begins there has not started.
        app.playUntil (pass * 5 / 2, [&]
        {
            if (app.played % c.samplesPerStep == 0)
                return;
            const double expected = (double) (pass - app.played % pass) * 1000.0 / rate;
            ASSERT_NEAR (app.engine.variantHooks.msLeftInPass(), expected, 1.0e-6) << "after " << app.played << " samples";
            ++checked;
        });
        EXPECT_GT (checked, 100);
    }
}

TEST (EngineRealtimeVariantSwitch, ASwitchQueuedMidPassAtQuarterStepsIsHeardFromTheFirstStepOfTheNextPass)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PlayingApp app ({}, quarterStep);

    // Into the second step of the first pass, the user picks A02.
    app.playUntil (quarterStep + quarterStep / 2);
    ASSERT_EQ (app.current(), "A01");
    app.engine.variants->queueVariant ("A02");
    ASSERT_EQ (app.engine.variants->pendingSlot.load(), 1);

    // The pass is 2 s long: the rest of it plays A01, and every step of the next pass A02.
    app.playUntil (2 * stepsPerPass * quarterStep);
    EXPECT_EQ (app.heard (0, 2 * stepsPerPass - 1), "0:36 1:36 2:36 3:36 4:37 5:37 6:37 7:37");
    EXPECT_EQ (app.current(), "A02");
    EXPECT_EQ (app.engine.variants->pendingSlot.load(), -1);
}

TEST (EngineRealtimeVariantSwitch, AWholeStateLoadedBeforeThePassEndsCancelsTheQueuedSwitch)
{
    juce::ScopedJuceInitialiser_GUI juce;

    struct Case
    {
        const char* what;
        std::function<void (OstrelProcessor&, juce::ValueTree&)> load;
    };
    const Case cases[] = {
        { "a preset load", [] (OstrelProcessor& processor, juce::ValueTree& tree)
          { processor.engine.load (tree, "preset", "Two patterns", false, true, "Two patterns", false, true); } },
        { "the host's project restore", [] (OstrelProcessor& processor, juce::ValueTree& tree)
          { EXPECT_TRUE (restore (processor, tree)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlayingApp app ({}, quarterStep);

        app.playUntil (quarterStep + quarterStep / 2);
        app.engine.variants->queueVariant ("A02");
        ASSERT_EQ (app.engine.variants->pendingSlot.load(), 1);

        // A second before the pass ends, the state with A01 playing is loaded.
        app.playUntil (2 * quarterStep);
        auto loaded = app.tree.createCopy();
        c.load (*app.processor, loaded);
        EXPECT_EQ (app.engine.variants->pendingSlot.load(), -1);
        EXPECT_FALSE (app.engine.variants->switchNow.load());

        // The loaded state plays on through the window and the pass boundary.
        app.playUntil (2 * stepsPerPass * quarterStep);
        EXPECT_EQ (app.heard (stepsPerPass, 2 * stepsPerPass - 1), "4:36 5:36 6:36 7:36");
        EXPECT_EQ (app.current(), "A01");
    }
}
