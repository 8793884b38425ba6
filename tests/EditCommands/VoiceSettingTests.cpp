// Per-voice settings: own length, swing, nudge, hue, velocity range, and the rhythm channel.

#include "EditFixture.h"

namespace
{
using VoiceSettings = EditFixture;

TEST_F (VoiceSettings, OwnLengthIsCappedByThePattern)
{
    auto tree = freshRhythm (32);
    struct Case { int requested, stored; };
    for (const auto c : { Case { 40, 32 }, Case { 0, 0 }, Case { -4, 0 }, Case { 12, 12 } })
    {
        SCOPED_TRACE (c.requested);
        ASSERT_TRUE (engine.setRhythmVoiceSteps (2, c.requested, true));
        EXPECT_EQ (RhythmTree::voiceSteps (tree, 2), c.stored);
        EXPECT_EQ (liveVoice (2).ownStepCount.load(), c.stored);
        EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("rhythm-voice-steps"), "CH " + juce::String (c.stored)));
    }
}

TEST_F (VoiceSettings, SwingAndNudgeStoreTheClampedValueAndNameTheRequest)
{
    auto tree = freshRhythm (16);

    ASSERT_TRUE (engine.setRhythmVoiceSwing (0, 10, true));
    EXPECT_EQ ((int) RhythmTree::findVoice (tree, 0)["voiceSwing"], 25);
    EXPECT_EQ (liveVoice (0).swing.load(), 25);
    EXPECT_EQ (lastTransaction().second, "BD 10");

    ASSERT_TRUE (engine.setRhythmVoiceSwing (0, 0, true));
    EXPECT_FALSE (RhythmTree::findVoice (tree, 0).hasProperty ("voiceSwing"));
    EXPECT_EQ (liveVoice (0).swing.load(), 0);

    ASSERT_TRUE (engine.setRhythmVoiceNudge (1, 20, true));
    EXPECT_EQ (RhythmTree::voiceNudge (tree, 1), 16);
    EXPECT_EQ (liveVoice (1).nudge.load(), 16);
    ASSERT_TRUE (engine.setRhythmVoiceNudge (1, -5, true));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("rhythm-voice-nudge"), juce::String ("SD -5%")));

    // The plain form joins the open transaction.
    const int before = transactions();
    engine.setRhythmVoiceNudge (1, 3, false);
    EXPECT_EQ (transactions(), before);
}

TEST_F (VoiceSettings, VoiceSettersRefuseVoicesOutOfRange)
{
    freshRhythm (16);
    const auto before = stateText();
    for (int voice : { -1, 21, 1000 })
    {
        EXPECT_FALSE (engine.setRhythmVoiceSteps (voice, 4, true));
        EXPECT_FALSE (engine.setRhythmVoiceSwing (voice, 50, true));
        EXPECT_FALSE (engine.setRhythmVoiceNudge (voice, 5, true));
        EXPECT_FALSE (engine.setRhythmVoiceVelocityLow (voice, 50));
        EXPECT_FALSE (settings().containsKey ("rhythm/vlo/" + juce::String (voice)));
    }
    EXPECT_EQ (stateText(), before);
    EXPECT_EQ (transactions(), 0);
}

TEST_F (VoiceSettings, HueRulesAndMessages)
{
    auto tree = freshRhythm (16);
    struct Case { int hue; bool accepted; const char* message; };
    const Case cases[] = {
        { 30, false, "Hue 30 is the accent's amber (30 to 55), which no voice takes" },
        { 55, false, "Hue 55 is the accent's amber (30 to 55), which no voice takes" },
        { 360, false, "A hue is 0 to 359, or -1 for the voice family's own" },
        { -2, false, "A hue is 0 to 359, or -1 for the voice family's own" },
        { 29, true, "" },
        { 56, true, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hue);
        juce::String error;
        const int before = transactions();
        EXPECT_EQ (engine.setRhythmVoiceHue (3, c.hue, &error, true), c.accepted);
        EXPECT_EQ (error, juce::String (c.message));
        EXPECT_EQ (transactions(), before + (c.accepted ? 1 : 0));
        if (c.accepted)
            EXPECT_EQ (engine.rhythmVoiceHue (3), c.hue);
    }

    juce::String error;
    EXPECT_FALSE (engine.setRhythmVoiceHue (21, 100, &error, true));
    EXPECT_EQ (error, "No rhythm voice 21");
    EXPECT_FALSE (engine.setRhythmVoiceHue (21, 100, nullptr, true));

    ASSERT_TRUE (engine.setRhythmVoiceHue (3, -1, nullptr, true));
    EXPECT_FALSE (RhythmTree::findVoice (tree, 3).hasProperty ("hue"));
    EXPECT_EQ (lastTransaction().second, "OH family");
    EXPECT_EQ (engine.rhythmVoiceHue (3), 158); // the hi-hat family's own
}

TEST_F (VoiceSettings, FamilyHues)
{
    struct Case { int family, hue; };
    for (const auto c : { Case { 0, -1 }, Case { 1, 0 }, Case { 2, 240 }, Case { 3, 268 }, Case { 4, 305 }, Case { 5, -1 } })
        EXPECT_EQ (OstrelEngine::familyHue (c.family), c.hue) << c.family;
}

TEST_F (VoiceSettings, VelocityBoundsAreClampedAndStoredWithoutUndo)
{
    auto tree = freshRhythm (16);
    struct Case { int velocity, stored; };
    for (const auto c : { Case { 0, 1 }, Case { 200, 127 }, Case { 64, 64 } })
    {
        SCOPED_TRACE (c.velocity);
        ASSERT_TRUE (engine.setRhythmVoiceVelocityLow (5, c.velocity));
        ASSERT_TRUE (engine.setRhythmVoiceVelocityHigh (6, c.velocity));
        EXPECT_EQ (engine.rhythmVoiceVelocityLow (5), c.stored);
        EXPECT_EQ (engine.rhythmVoiceVelocityHigh (6), c.stored);
        EXPECT_EQ ((int) RhythmTree::findVoice (tree, 5)["velLow"], c.stored);
        EXPECT_EQ (liveVoice (5).velocityLow.load(), c.stored);
        EXPECT_EQ (liveVoice (6).velocityHigh.load(), c.stored);
    }
    EXPECT_EQ (transactions(), 0);
    EXPECT_EQ (engine.rhythmVoiceVelocityLow (7), 80);
    EXPECT_EQ (engine.rhythmVoiceVelocityHigh (7), 110);
}

struct ChangeCounter : juce::ValueTree::Listener
{
    int changes = 0;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        changes += property.toString() == "rhythmChannel" ? 1 : 0;
    }
};

TEST_F (VoiceSettings, RhythmChannelIsClampedAndNotifiedOnChangeOnly)
{
    auto tree = freshRhythm (16);
    ChangeCounter counter;
    tree.addListener (&counter);

    struct Case { int channel, stored; };
    for (const auto c : { Case { 17, 16 }, Case { -3, 0 }, Case { 9, 9 } })
    {
        engine.setRhythmChannel (c.channel);
        EXPECT_EQ ((int) tree["rhythmChannel"], c.stored);
        EXPECT_EQ (engine.rhythmBindings->liveRhythmChannel_.load(), c.stored);
        EXPECT_EQ (settings().getIntValue ("rhythm/channel"), c.stored);
    }
    const int notices = counter.changes;
    engine.setRhythmChannel (9);
    EXPECT_EQ (counter.changes, notices);
    tree.removeListener (&counter);
}
} // namespace
