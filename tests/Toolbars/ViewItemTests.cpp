// The top toolbar's view items over a real engine: the sequencer switch's widths, clicks, mutes,
// easing and flashes, and the lane buttons' colours, tooltips and holds per view state.

#include "Gui/Toolbars/Top/ViewToolbarItems.h"
#include "DenseState.h"
#include "GuiTestRuntime.h"
#include "SavedStates.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Utility/TransactionLabels.h"

#include <gtest/gtest.h>

namespace
{
struct ViewItemTest : ::testing::Test
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    juce::Array<int> commands;
    std::function<void (int)> record = [this] (int command) { commands.add (command); };

    void setView (const char* key, int value) { engine.state.setProperty (key, value, nullptr); }

    ViewItemTest()
    {
        setView ("showChord", 0); // the melodic part shown
        setView ("showRhythm", 0);
    }

    juce::String lastStepName()
    {
        return ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name;
    }

    static juce::MouseEvent click (juce::Component& c, float x, juce::ModifierKeys mods)
    {
        return { juce::Desktop::getInstance().getMainMouseSource(), { x, 5.0f }, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &c, &c, juce::Time::getCurrentTime(), { x, 5.0f }, juce::Time::getCurrentTime(), 1, false };
    }

    /** The x of a segment's centre in a switch of its current width. */
    static float centreOf (Gui::ViewModeToolbarItem::SequencerSwitch& s, int segment)
    {
        const auto widths = s.segmentWidths ((float) s.getWidth());
        auto x = ((float) s.getWidth() - (widths[0] + widths[1] + widths[2] + 4.0f)) / 2.0f;
        for (int i = 0; i < segment; ++i)
            x += widths[(size_t) i] + 2.0f;
        return x + widths[(size_t) segment] / 2.0f;
    }
};
} // namespace

TEST_F (ViewItemTest, ANarrowSwitchShowsIconsOnlyAndAWideOneItsLabels)
{
    Gui::ViewModeToolbarItem item (engine, record);
    using Switch = Gui::ViewModeToolbarItem::SequencerSwitch;
    const auto edge = std::ceil (Switch::sumOfFullWidths() + 4.0f) + 2.0f;

    bool labels = true;
    const auto narrow = item.sequencerSwitch.segmentWidths (edge - 1.0f, &labels);
    EXPECT_FALSE (labels);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (narrow[(size_t) i], Switch::iconOnlyWidth (i));

    const auto wide = item.sequencerSwitch.segmentWidths (edge, &labels);
    EXPECT_TRUE (labels);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT (wide[(size_t) i], Switch::iconOnlyWidth (i) + 3.0f + 20.0f); // room for a label

    // Icon height at 18: 18 - 2 x max(nearest(3.6) - 1, 1) = 12, so an icon-only segment is 12 x ratio + 19.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (Switch::iconOnlyWidth (i) - 19.0f, Switch::iconWidthAt (i, 18.0f), 1e-4f);
    EXPECT_NEAR (Switch::iconWidthAt (1, 18.0f) / Switch::iconWidthAt (1, 25.0f), 12.0f / 17.0f, 1e-4f); // 25: 25 - 2 x (5 - 1)
    EXPECT_FLOAT_EQ (Switch::iconWidthAt (0, 1.0f), 0.0f);
}

TEST_F (ViewItemTest, ClicksSelectOtherSegmentsAltClicksMuteAndTheShownSegmentIgnoresAClick)
{
    setView ("showChord", 0);
    setView ("showRhythm", 0);
    Gui::ViewModeToolbarItem item (engine, record);
    auto& s = item.sequencerSwitch;
    s.setSize (300, 24);
    ASSERT_EQ (s.shownSegment, 1);

    s.mouseDown (click (s, centreOf (s, 1), {}));
    EXPECT_TRUE (commands.isEmpty());
    s.mouseDown (click (s, centreOf (s, 0), {}));
    s.mouseDown (click (s, centreOf (s, 2), {}));
    EXPECT_EQ (commands, juce::Array<int> ({ 8296, 8298 }));
    s.mouseDown (click (s, 1.0f, {})); // beside the segments
    EXPECT_EQ (commands.size(), 2);

    const struct
    {
        int segment;
        const char* parameter;
        const char* step;
        int value;
    } mutes[] = { { 0, "CHORD:MUTE", "chord-mute", 1 },       { 0, "CHORD:MUTE", "chord-unmute", 0 },
                  { 1, "MELODIC:MUTE", "melodic-mute", 1 },   { 2, "RHYTHM:MUTE", "rhythm-mute", 1 },
                  { 2, "RHYTHM:MUTE", "rhythm-unmute", 0 } };

    for (const auto& m : mutes)
    {
        s.mouseDown (click (s, centreOf (s, m.segment), juce::ModifierKeys (juce::ModifierKeys::altModifier)));
        EXPECT_EQ (engine.choiceIndex (m.parameter), m.value) << m.step;
        EXPECT_EQ (lastStepName(), juce::String (m.step));
    }
    EXPECT_EQ (commands.size(), 2);

    int contextSegment = 99;
    s.onContextMenu = [&contextSegment] (int segment) { contextSegment = segment; };
    s.mouseDown (click (s, 1.0f, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (contextSegment, -1);

    // Ctrl with the left button is a popup click too: the menu, not a show or a mute.
    s.mouseDown (click (s, centreOf (s, 2),
                        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)));
    EXPECT_EQ (contextSegment, 2);
    EXPECT_EQ (commands.size(), 2);
}

TEST_F (ViewItemTest, TheContextMenuOffersShowOnlyOnASegmentAndTicksTheMutes)
{
    engine.setParameterValue ("RHYTHM:MUTE", 1.0f);
    Gui::ViewModeToolbarItem item (engine, record);

    const auto rows = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray r;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            r.add (it.getItem().isSeparator ? juce::String ("-")
                                            : juce::String (it.getItem().itemID) + (it.getItem().isTicked ? "*" : "")
                                                  + (it.getItem().isEnabled ? "" : "x"));
        return r.joinIntoString (" ");
    };

    EXPECT_EQ (rows (item.buildContextMenu (-1)), "1 2 3*");
    EXPECT_EQ (rows (item.buildContextMenu (1)), "11x - 1 2 3*");
    EXPECT_EQ (rows (item.buildContextMenu (0)), "10 - 1 2 3*");

    item.handleContextChoice (10);
    item.handleContextChoice (2);
    EXPECT_EQ (commands, juce::Array<int> ({ 8296 }));
    EXPECT_EQ (engine.choiceIndex ("MELODIC:MUTE"), 1);
}

TEST_F (ViewItemTest, AMutedSegmentIsHeldMutedAndNeverFlashes)
{
    Gui::ViewModeToolbarItem item (engine, record);
    auto& s = item.sequencerSwitch;
    std::array<std::uint32_t, 3> counters {}; // by engine sequencer: 0 melodic, 1 rhythm, 2 chord
    s.activitySource = [&counters] (int sequencer) { return sequencer <= 2 ? counters[(size_t) sequencer] : 0u; };

    engine.setParameterValue ("RHYTHM:MUTE", 1.0f);
    item.refresh();
    EXPECT_TRUE (s.segmentMuted[2]);
    s.hoveredSegment = 2;
    s.updateTooltip();
    EXPECT_EQ (s.getProperties()["ostrelHolds"].toString(), "muted");
    s.hoveredSegment = 1;
    s.updateTooltip();
    EXPECT_EQ (s.getProperties()["ostrelHolds"].toString(), "shown");
    EXPECT_EQ (s.getTooltip(), "Melodic sequencer");

    s.timerCallback(); // primes the counters
    counters = { 5, 5, 5 };
    s.timerCallback();
    EXPECT_FLOAT_EQ (s.flash[0], 0.82f); // chord (sequencer 2)
    EXPECT_FLOAT_EQ (s.flash[1], 0.82f); // melodic (sequencer 0)
    EXPECT_FLOAT_EQ (s.flash[2], 0.0f);  // rhythm is muted

    // 0.82^k stays at or above 0.04 up to k = 16, so the 17th tick after the flash ends it.
    for (int tick = 1; tick <= 16; ++tick)
    {
        s.timerCallback();
        EXPECT_GT (s.flash[0], 0.0f) << tick;
    }
    s.timerCallback();
    EXPECT_EQ (s.flash[0], 0.0f);
}

// The switch as built reads the engine's own counters: with one part left unmuted, playing
// raises that part's counter alone and flashes that part's segment alone.
TEST_F (ViewItemTest, APlayingPartFlashesItsOwnSegmentThroughTheEnginesCounters)
{
    // The dense rhythm and chord parts with the fresh melody, which plays from its first step.
    auto tree = savedstates::savedTree (*processor);
    const auto freshMelody = tree.getChildWithName ("melodic").createCopy();
    densestate::makeDense (tree, 128, 16);
    densestate::addAllParts (tree, 128);
    tree.removeChild (tree.getChildWithName ("melodic"), nullptr);
    tree.appendChild (freshMelody, nullptr);
    const auto block = savedstates::blockOf (tree);
    processor->setStateInformation (block.getData(), (int) block.getSize());
    guitest::pumpAll();

    constexpr double rate = 48000.0;
    constexpr int blockSize = 500;
    densestate::HostPlayHead head { 120.0, rate };
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    processor->setPlayHead (&head);

    // Segment order chord, melodic, rhythm; engine sequencers 0 melodic, 1 rhythm, 2 chord.
    const struct
    {
        int segment, sequencer;
    } cases[] = { { 0, 2 }, { 1, 0 }, { 2, 1 } };
    const char* mutes[] = { "CHORD:MUTE", "MELODIC:MUTE", "RHYTHM:MUTE" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.segment);
        for (int m = 0; m < 3; ++m)
            engine.setParameterValue (mutes[m], m == c.segment ? 0.0f : 1.0f);
        engine.snapshotTimer.timerCallback();

        Gui::ViewModeToolbarItem item (engine, record);
        auto& s = item.sequencerSwitch;
        ASSERT_TRUE (s.activitySource != nullptr);
        s.timerCallback(); // primes the counters

        std::array<std::uint32_t, 3> before {};
        for (int q = 0; q < 3; ++q)
            before[(size_t) q] = Gui::partActivity (engine, q);

        // Two bars at 120 bpm: every part of the dense state sends notes in them.
        juce::AudioBuffer<float> audio (2, blockSize);
        for (int b = 0; b < 2 * 4 * 24; ++b)
        {
            juce::MidiBuffer midi;
            audio.clear();
            processor->processBlock (audio, midi);
            head.sample += blockSize;
        }

        for (int q = 0; q < 3; ++q)
        {
            if (q == c.sequencer)
                EXPECT_NE (Gui::partActivity (engine, q), before[(size_t) q]) << "sequencer " << q;
            else
                EXPECT_EQ (Gui::partActivity (engine, q), before[(size_t) q]) << "sequencer " << q;
        }

        s.timerCallback();
        for (int segment = 0; segment < 3; ++segment)
            EXPECT_FLOAT_EQ (s.flash[(size_t) segment], segment == c.segment ? 0.82f : 0.0f) << "segment " << segment;
    }
    EXPECT_EQ (Gui::partActivity (engine, 3), 0u);
    EXPECT_EQ (Gui::partActivity (engine, -1), 0u);
    processor->setPlayHead (nullptr);
}

TEST_F (ViewItemTest, AViewChangeEasesTheHighlightsByHalvesAndSnaps)
{
    Gui::ViewModeToolbarItem item (engine, record);
    auto& s = item.sequencerSwitch;
    EXPECT_EQ (s.lit, (std::array<float, 3> { 0.0f, 1.0f, 0.0f }));

    setView ("showChord", 1);
    item.refresh();
    EXPECT_EQ (s.shownSegment, 0);
    EXPECT_EQ (s.lit[0], 0.0f); // eased only by the timer

    const float expectedNew[] = { 0.5f, 0.75f, 0.875f, 0.9375f, 0.96875f, 0.984375f, 1.0f }; // 0.9921875 is within 0.01: snapped
    for (auto expected : expectedNew)
    {
        s.timerCallback();
        EXPECT_FLOAT_EQ (s.lit[0], expected);
        EXPECT_FLOAT_EQ (s.lit[1], 1.0f - expected);
    }
}

TEST_F (ViewItemTest, TheLaneButtonsFollowTheFiveAspectStatesAndTheLaneFlags)
{
    const struct
    {
        int editor, rows, state;
        juce::uint32 icon, hover;
        const char* line;
        const char* hold;
    } states[] = {
        { 0, 0, 0, 0xff5b5b5b, 0xff808080, "Show the aspect LED rows, one lane", "off" },
        { 0, 1, 1, 0xffc48700, 0xffcd9b2a, "Show the aspect LED rows, every lane", "shown for one lane" },
        { 0, 2, 2, 0xffffb000, 0xffffbd2a, "Hide the aspect LED rows", "shown for every lane" },
        { 1, 0, 3, 0xffffc23a, 0xffffcc5a, "Show every aspect lane", "edit mode, shown for one lane" },
        { 1, 1, 3, 0xffffc23a, 0xffffcc5a, "Show every aspect lane", "edit mode, shown for one lane" },
        { 1, 2, 4, 0xffffcd5f, 0xffffd579, "Hide the aspect LED rows", "edit mode, shown for every lane" },
    };

    Gui::ViewLanesToolbarItem item (engine, record);
    for (const auto& s : states)
    {
        setView ("showEditor", s.editor);
        setView ("showAspects", s.rows);
        item.refresh();
        EXPECT_EQ (item.aspectState(), s.state);
        EXPECT_EQ (Gui::ViewLanesToolbarItem::aspectIconColour (s.state), s.icon) << s.state;
        EXPECT_EQ (Gui::ViewLanesToolbarItem::aspectHoverColour (s.state), s.hover) << s.state;
        EXPECT_EQ (item.aspectsButton.getTooltip(), juce::String ("Aspect LED rows\n") + s.line);
        EXPECT_EQ (item.aspectsButton.getProperties()["ostrelHolds"].toString(), juce::String (s.hold));
    }

    for (int shown : { 1, 0 })
    {
        setView ("showDeviation", shown);
        setView ("showAutomation", 1 - shown);
        item.refresh();
        EXPECT_EQ (item.deviationShown, shown == 1);
        EXPECT_EQ (item.deviationButton.getTooltip(), shown ? "Deviation lanes\nHide the deviation lanes"
                                                            : "Deviation lanes\nShow the deviation lanes");
        EXPECT_EQ (item.automationButton.getTooltip(), shown ? "Automation lanes\nShow the automation lanes"
                                                             : "Automation lanes\nHide the automation lanes");
        EXPECT_EQ (item.deviationButton.getProperties()["ostrelHolds"].toString(), shown ? "shown" : "hidden");
    }

    item.aspectsButton.triggerClick();
    item.deviationButton.triggerClick();
    item.automationButton.triggerClick();
    guitest::pumpAll();
    EXPECT_EQ (commands, juce::Array<int> ({ 8225, 8228, 8226 }));
}

TEST_F (ViewItemTest, SizesFollowTheDepth)
{
    Gui::ViewLanesToolbarItem lanes (engine, record);
    int preferred = 0, minimum = 0, maximum = 0;
    ASSERT_TRUE (lanes.shedItemSizes (50, false, preferred, minimum, maximum));
    EXPECT_GE (preferred, 2 * 4 + 82); // nearest(4.0) = 4; the label floor may only widen it
    EXPECT_FALSE (lanes.shedItemSizes (50, true, preferred, minimum, maximum));

    lanes.contentAreaChanged ({ 10, 0, 100, 40 });
    // s = 26: squares of 22 from 10 + 50 - 37 = 23, every 26 px, at 20 - 11 = 9.
    EXPECT_EQ (lanes.aspectsButton.getBounds(), juce::Rectangle<int> (23, 9, 22, 22));
    EXPECT_EQ (lanes.deviationButton.getBounds(), juce::Rectangle<int> (49, 9, 22, 22));
    EXPECT_EQ (lanes.automationButton.getBounds(), juce::Rectangle<int> (75, 9, 22, 22));
}
