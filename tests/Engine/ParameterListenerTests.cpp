// Parameter changes from any thread, and knob gestures.

#include "EngineFixture.h"
#include "Service/Bindings/StateBindings.h"
#include "Utility/MainThreadSlice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <thread>

namespace
{
struct ParameterListener : EngineFixture
{
};
} // namespace

TEST_F (ParameterListener, ChangesOffTheMessageThreadAreFlaggedThenReplayedOnIt)
{
    engine.viewRefreshRequested.store (false);
    engine.snapshotDirty.store (false);

    std::thread ([this] { parameter ("SCALE:MODE").setValueNotifyingHost (0.5f); }).join();

    EXPECT_TRUE (engine.snapshotDirty.load()) << "every change marks the snapshot dirty at once";
    EXPECT_TRUE (engine.deferredParametersPending.load());
    EXPECT_FALSE (engine.viewRefreshRequested.load()) << "the reaction waits for the message thread";

    engine.applyDeferredParameterChanges_();
    EXPECT_TRUE (engine.viewRefreshRequested.load());
    EXPECT_FALSE (engine.deferredParametersPending.load());
}

TEST_F (ParameterListener, AFloodOfChangesIsReplayedInTurnsWhenTheHostsCallHasNoTimeLeft)
{
    // Automation from a host that processes faster than real time: a call of the host's whose
    // share of the main thread is spent replays nothing, so the call ends at once; an instance
    // passed over eight ticks in a row replays one change on the ninth, so every change still
    // arrives, with its latest value. A call with time left replays the rest.
    const char* ids[] { "NOTE:LENGTH", "NOTE:VELOCITY", "CHORD:LENGTH", "CHORD:VELOCITY", "SCALE:KEY", "SCALE:MODE" };
    constexpr float normalised = 0.75f;
    constexpr int turn = 9;

    std::thread ([&]
    {
        for (const auto* id : ids)
        {
            parameter (id).setValueNotifyingHost (0.1f);
            parameter (id).setValueNotifyingHost (normalised);
        }
    }).join();

    const auto stored = [this] (const char* id) { return (float) (double) engine.paramNodeFor_ (id)[ostrel::ids::value]; };
    const auto expected = [this] (const char* id) { return parameter (id).convertFrom0to1 (normalised); };
    const auto replayed = [&]
    {
        return (int) std::count_if (std::begin (ids), std::end (ids), [&] (const char* id)
                                    { return std::abs (stored (id) - expected (id)) <= 1e-4f * (1.0f + std::abs (expected (id))); });
    };

    for (int tick = 1; tick <= 3 * turn; ++tick)
    {
        const ostrel::MainThreadSlice spent (std::chrono::seconds (0));
        engine.applyDeferredParameterChanges_();
        EXPECT_EQ (replayed(), tick / turn) << "tick " << tick;
        EXPECT_TRUE (engine.deferredParametersPending.load());
    }

    // Outside a spent call each tick replays at least one change, more while its own budget lasts.
    for (int tick = 0; tick < (int) std::size (ids) && engine.deferredParametersPending.load(); ++tick)
        engine.applyDeferredParameterChanges_();
    EXPECT_EQ (replayed(), (int) std::size (ids));
    EXPECT_FALSE (engine.deferredParametersPending.load());
}

TEST_F (ParameterListener, BulkChangesHoldBackPerParameterReactions)
{
    engine.viewRefreshRequested.store (false);
    ++engine.bulkChangeDepth;
    parameter ("SCALE:KEY").setValueNotifyingHost (0.25f);
    --engine.bulkChangeDepth;
    EXPECT_FALSE (engine.viewRefreshRequested.load());

    parameter ("SCALE:KEY").setValueNotifyingHost (0.5f);
    EXPECT_TRUE (engine.viewRefreshRequested.load());
}

TEST_F (ParameterListener, GlobalMacrosAreStoredInTheSettings)
{
    engine.globalMacros.store (true);
    auto& macro = parameter ("MACRO:1");
    macro.setValueNotifyingHost (macro.convertTo0to1 (0.5f));

    auto* settings = engine.globalSettings.getUserSettings();
    ASSERT_NE (settings, nullptr);
    EXPECT_NEAR (settings->getDoubleValue ("macro:1/value", -9.0), 0.5, 1e-5);
}

TEST_F (ParameterListener, KnobGesturesCountOnTheMessageThreadOnly)
{
    auto& knob = parameter ("NOTE:LENGTH");

    knob.endChangeGesture();
    EXPECT_EQ (engine.knobGestureDepth, 0) << "an end without a begin stays at 0";

    engine.undoManager.beginNamedTransaction ("note-length", "");
    knob.beginChangeGesture();
    EXPECT_EQ (engine.knobGestureDepth, 1);
    EXPECT_EQ (engine.knobGestureSerial, engine.undoManager.transactionSerial.load());
    knob.endChangeGesture();
    EXPECT_EQ (engine.knobGestureDepth, 0);
    EXPECT_NE (engine.knobGestureSerial, 0) << "the serial is taken again at the release";

    std::thread ([&knob] { knob.beginChangeGesture(); }).join();
    EXPECT_EQ (engine.knobGestureDepth, 0) << "gestures from other threads are ignored";
}

namespace
{
int countSteps (const juce::ValueTree& lane)
{
    int steps = 0;
    for (const auto& child : lane)
        steps += child.hasType ("step") ? 1 : 0;
    return steps;
}
} // namespace

TEST_F (ParameterListener, IterationsRefitTheLaneToIterationsTimesThePatternLength)
{
    // A 16-step melodic pattern with a mute lane: 3 iterations give 48 lane steps, 20 are held
    // to 16 (256 steps), and the lane's bound values follow the refitted tree at once.
    // A fresh engine's state already holds an empty 16-step melodic pattern and its lanes.
    auto melodic = engine.state.getChildWithName ("melodic");
    ASSERT_EQ (melodic.getChildWithName ("pattern").getNumChildren(), 16);
    auto lane = melodic.getChildWithName ("deviation:mute");
    ASSERT_TRUE (lane.isValid());

    auto& iterations = parameter ("MUTE:ITERATIONS");
    iterations.setValueNotifyingHost (iterations.convertTo0to1 (3.0f));
    EXPECT_EQ (countSteps (lane), 48);

    iterations.setValueNotifyingHost (iterations.convertTo0to1 (16.0f));
    EXPECT_EQ (countSteps (lane), 256);

    const auto& bound = engine.stateBindings->laneBindings_[0].values;
    EXPECT_EQ (ostrel::loadCached (bound[255]), (int) lane.getChild (255)["value"]);
}

TEST_F (ParameterListener, PatternQueuesTheVariantSlotItNames)
{
    auto variants = engine.state.getOrCreateChildWithName ("variants", nullptr);
    variants.setProperty ("current", "A01", nullptr);
    juce::ValueTree stored ("variant:A03");
    stored.appendChild (juce::ValueTree ("rhythm"), nullptr);
    variants.appendChild (stored, nullptr);
    engine.variants->refreshSlots();

    auto& pattern = parameter ("PATTERN");
    pattern.setValueNotifyingHost (pattern.convertTo0to1 (2.0f));
    EXPECT_EQ (engine.variants->pendingSlot.load(), 2);
    EXPECT_EQ (variants["future"].toString(), "A03");
}

TEST_F (ParameterListener, ChordChannelRefreshesTheChannelsInUse)
{
    // The chord part's channel counts as in use while the chord part has steps.
    juce::ValueTree chord ("chord"), pattern ("pattern");
    for (int i = 0; i < 4; ++i)
        pattern.appendChild (juce::ValueTree ("step"), nullptr);
    chord.appendChild (pattern, nullptr);
    engine.state.appendChild (chord, nullptr);
    engine.connectChord();

    auto& channel = parameter ("CHORD:CHANNEL");
    channel.setValueNotifyingHost (channel.convertTo0to1 (7.0f));
    EXPECT_NE (engine.channelMask.load() & (1u << 6), 0u) << "channel 7 is in use by the chord part";
}
