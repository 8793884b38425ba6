// The "Micro timing" conversions: swing written into micro offsets, micro offsets read back as a
// swing and a nudge, and one voice straightened. Expected values are worked by hand from the
// rules: a swing s moves the swung steps by 2 s / 100 - 1 steps (twice that on the 1/8 grid).

#include "EditCommands/EditFixture.h"
#include "Gui/Panels/Rhythm/RhythmSwing.h"

namespace
{
namespace swing = Gui::RhythmSwing;

TEST (RhythmSwingRules, FrozenMicroFollowsTheGridAndSaturates)
{
    struct Case
    {
        int micro, step;
        float swing;
        int nudge;
        bool grid16;
        int expected;
    };
    const Case cases[] = {
        { 0, 1, 75.0f, 0, true, 191 },    // half a step, 192, saturates
        { 0, 2, 75.0f, 0, true, 0 },      // even steps keep their micro
        { 7, 4, 75.0f, 0, true, 7 },
        { 0, 3, 66.0f, 0, true, 123 },    // 0.32 x 384 = 122.88
        { 0, 2, 60.0f, 0, false, 154 },   // 0.4 x 384 = 153.6
        { 0, 6, 60.0f, 0, false, 154 },
        { 0, 1, 60.0f, 0, false, 0 },     // not the "&" of a beat
        { 0, 2, 75.0f, 0, false, 191 },   // a whole step saturates
        { 0, 5, 50.0f, 10, true, 38 },    // 0.1 x 384 = 38.4
        { 0, 4, 50.0f, 10, true, 38 },
        { 0, 1, 10.0f, 0, true, -192 },   // below 25 acts as 25: -0.5 step
        { 0, 2, 10.0f, 0, false, -192 },  // -1 step on the 1/8 grid
        { 0, 1, 90.0f, 0, true, 191 },    // above 75 acts as 75
        { -100, 0, 50.0f, -16, true, -161 }, // -0.16 x 384 = -61.44
        { 150, 1, 60.0f, 0, true, 191 },  // 150 + 76.8
    };
    for (const auto& c : cases)
        EXPECT_EQ (swing::frozenMicro (c.micro, c.step, c.swing, c.nudge, c.grid16), c.expected)
            << c.micro << " step " << c.step << " swing " << c.swing << " nudge " << c.nudge << " grid16 " << c.grid16;
}

TEST (RhythmSwingRules, ThawReadsSwingAndNudgeBack)
{
    struct Case
    {
        std::vector<swing::Hit> hits;
        bool grid16;
        bool changed;
        int swing, nudge;
    };
    const Case cases[] = {
        { { { 0, 0 }, { 1, 123 }, { 2, 0 }, { 3, 123 } }, true, true, 66, 0 }, // (123/384 + 1) x 50 = 66.02
        { { { 0, 19 }, { 2, 19 } }, true, true, 0, 5 },                       // 19/384 x 100 = 4.95
        { { { 2, 191 }, { 6, 191 } }, false, true, 62, 0 },                    // (191/384/2 + 1) x 50 = 62.43
        { {}, true, false, 0, 0 },
        { { { 1, 0 }, { 0, 0 } }, true, true, 0, 0 },                          // exactly 50 is no swing
        { { { 1, -192 } }, true, true, 25, 0 },                                // 25 is the lowest swing
        { { { 0, 191 } }, true, true, 0, 16 },                                 // 49.7 clamps to 16
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto got = swing::thawHits (c.hits, c.grid16);
        EXPECT_EQ (got.changed, c.changed) << "case " << i;
        EXPECT_EQ (got.swing, c.swing) << "case " << i;
        EXPECT_EQ (got.nudge, c.nudge) << "case " << i;
    }
}

using RhythmSwingEdits = EditFixture;

TEST_F (RhythmSwingEdits, FreezeWritesMicroAndStraightensTheSettings)
{
    auto tree = freshRhythm (16);
    setPlain ("RHYTHM:SWING:GRID", 1.0f);
    setPlain ("RHYTHM:SWING", 60.0f);
    RhythmTree::setVoiceSwing (tree, 2, 75, nullptr);
    RhythmTree::setVoiceNudge (tree, 4, 10, nullptr);

    swing::freezeSwingIntoMicro (engine);

    EXPECT_EQ (lastTransaction().first, juce::String ("rhythm-freeze-swing-to-micro"));
    EXPECT_EQ (RhythmTree::stepMicro (tree, 2, 1), 191);
    EXPECT_EQ (RhythmTree::stepMicro (tree, 2, 0), 0);
    EXPECT_EQ (RhythmTree::stepMicro (tree, 0, 3), 77); // the global 60: 0.2 x 384 = 76.8
    EXPECT_EQ (RhythmTree::stepMicro (tree, 4, 0), 38);
    EXPECT_EQ (RhythmTree::stepMicro (tree, 4, 1), 115); // 0.3 x 384 = 115.2
    EXPECT_EQ (liveStep (2, 1).micro.load(), 191);
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        EXPECT_EQ (RhythmTree::voiceSwing (tree, v), 0) << v;
        EXPECT_EQ (RhythmTree::voiceNudge (tree, v), 0) << v;
    }
    EXPECT_NEAR (parameter ("RHYTHM:SWING").convertFrom0to1 (parameter ("RHYTHM:SWING").getValue()), 50.0f, 0.01f);

    engine.undoManager.undo();
    EXPECT_EQ (RhythmTree::stepMicro (tree, 2, 1), 0);
    EXPECT_EQ (RhythmTree::voiceSwing (tree, 2), 75);
}

TEST_F (RhythmSwingEdits, ThawAndStraightenClearTheMicroOffsets)
{
    auto tree = freshRhythm (16);
    setPlain ("RHYTHM:SWING:GRID", 1.0f);
    for (int s = 0; s < 4; ++s)
    {
        RhythmTree::setStepTrig (tree, 1, s, true, nullptr);
        RhythmTree::setStepMicro (tree, 1, s, (s & 1) != 0 ? 123 : 0, nullptr);
    }
    RhythmTree::setStepMicro (tree, 3, 5, 40, nullptr); // no hit: the voice stays as it is

    swing::thawMicroIntoSwing (engine);
    EXPECT_EQ (lastTransaction().first, juce::String ("rhythm-thaw-micro-to-swing"));
    EXPECT_EQ (RhythmTree::voiceSwing (tree, 1), 66);
    EXPECT_EQ (RhythmTree::voiceNudge (tree, 1), 0);
    EXPECT_EQ (RhythmTree::stepMicro (tree, 1, 1), 0);
    EXPECT_EQ (RhythmTree::stepMicro (tree, 3, 5), 40);

    RhythmTree::setStepMicro (tree, 6, 2, -50, nullptr);
    RhythmTree::setVoiceSwing (tree, 6, 70, nullptr);
    swing::straightenVoice (engine, 6);
    EXPECT_EQ (lastTransaction().first, juce::String ("rhythm-micro-clear"));
    EXPECT_EQ (RhythmTree::stepMicro (tree, 6, 2), 0);
    EXPECT_EQ (liveStep (6, 2).micro.load(), 0);
    EXPECT_EQ (RhythmTree::voiceSwing (tree, 6), 70);
    swing::straightenVoice (engine, 21); // no such voice: nothing
}
} // namespace
