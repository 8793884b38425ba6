// Parameter changes from any thread, and knob gestures.

#include "OstrelProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct ParameterListener : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;

    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = engine.apvts.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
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
