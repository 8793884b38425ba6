// The step clock's played window follows "PATTERN:ZOOM" through every publication: the block reads
// the zoom from the pinned record's derived tables, which a new record must bring afresh.

#include "EngineRealtimeSupport.h"

namespace
{
using namespace enginert;
} // namespace

TEST (EngineRealtimeClockZoom, ThePlayedWindowFollowsEveryPublishedZoom)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    auto tree = savedTree (processor);
    tree.removeChild (tree.getChildWithName ("melodic"), nullptr);
    addEmptyMelodic (tree, 16);
    setParam (tree, "PATTERN:ZOOM", 0);
    ASSERT_TRUE (restore (processor, tree));
    pumpMessages();

    auto& engine = processor.engine;
    constexpr int block = 512;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    HostPlayHead head (120.0, rate);
    processor.setPlayHead (&head);

    juce::AudioBuffer<float> buffer (std::max (1, processor.getTotalNumOutputChannels()), block);
    juce::MidiBuffer midi;
    auto play = [&]
    {
        midi.clear();
        processor.processBlock (buffer, midi);
        head.sample += block;
    };

    // 16 steps: z >= 1 plays round (16 x (100 - z) / 100) steps after the skipped first ones,
    // z < 0 the same count from the first step; halves round to even, and at least one plays.
    struct Case
    {
        int zoom;
        int played, skipped;
    };
    const Case cases[] = {
        { 25, 12, 4 },  // 16 x 75 / 100 = 12
        { 50, 8, 8 },
        { -25, 12, 0 },
        { 0, 16, 0 },
        { 97, 1, 15 },  // 0.48 -> 0, at least one
        { -50, 8, 0 },
        { 30, 11, 5 },  // 11.2 -> 11
    };

    play();
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("zoom " + std::to_string (c.zoom));
        setParam (engine.state, "PATTERN:ZOOM", c.zoom);
        engine.publishEngineSnapshot_ (false);

        // The window is placed at the next step boundary (6000 samples at 120 bpm).
        for (int i = 0; i < 12; ++i)
            play();
        const auto window = engine.stepClock.publishedWindow();
        EXPECT_EQ (window.played, c.played);
        EXPECT_EQ (window.skipped, c.skipped);
    }
    processor.setPlayHead (nullptr);
}
