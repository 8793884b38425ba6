// The layout's ladders: which optional rows and columns give up their room when the window is too
// small, which come back when it grows, and the window growing so that the step grid keeps its
// size.

#include "EditorFixture.h"

#include "Utility/Log.h"
#include "Utility/SettingsKeys.h"

using namespace editortest;

namespace
{
using Ladder = OstrelEditor::Ladder;

Ladder::Element element (const char* name, int priority, bool collapseLast, std::vector<int> steps)
{
    return { name, priority, collapseLast, [steps] (int) { return steps; } };
}

std::vector<int> levelsOf (const std::vector<std::pair<juce::String, int>>& result)
{
    std::vector<int> levels;
    for (const auto& entry : result)
        levels.push_back (entry.second);
    return levels;
}

/** The width ladder as the editor builds it, with fixed steps. */
Ladder widthLadder()
{
    Ladder ladder;
    ladder.add (element ("sidePanel", 2, false, { 100, 100 }));
    ladder.add (element ("editor", 4, false, { 355 }));
    ladder.add (element ("gutter", 6, false, { 140 }));
    return ladder;
}

struct Layout : EditorTest
{
    int level (Ladder& ladder, const char* name) { return ladder.levels[(size_t) ladder.indexOf (name)]; }
    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }
};
} // namespace

TEST (LadderSolve, ElementsKeepTheirOrderCollapseLastAtTheEnd)
{
    Ladder ladder;
    ladder.add (element ("leds", 7, true, { 15 }));
    ladder.add (element ("flowStrip", 5, false, { 28, 34 }));
    ladder.add (element ("keyboard", 1, false, { 80 }));
    ladder.add (element ("macros", 4, false, { 135 }));
    juce::StringArray names;
    for (const auto& e : ladder.elements)
        names.add (e.name);
    EXPECT_EQ (names.joinIntoString (" "), "keyboard macros flowStrip leds");
    EXPECT_EQ (ladder.levels.size(), 4u);
}

TEST (LadderSolve, TooNarrowParksInPriorityOrderAndTheStampedLast)
{
    // A core of 300 px and a minimum of 400: short by 100, then by more.
    struct Case
    {
        int freeExtent;
        bool stampSidePanel;
        std::vector<int> levels; // sidePanel, editor, gutter
    };
    const Case cases[] = {
        { 400, false, { 0, 0, 0 } },   // fits
        { 399, false, { 1, 0, 0 } },   // one side step covers 1 px
        { 300, false, { 1, 0, 0 } },   // exactly one step
        { 299, false, { 2, 0, 0 } },
        { 200, false, { 2, 0, 0 } },
        { 199, false, { 2, 1, 0 } },   // then the editor column
        { -156, false, { 2, 1, 1 } },  // then the gutter
        { -500, false, { 2, 1, 1 } },  // nothing more to give
        { 299, true, { 0, 1, 0 } },    // the side column the user just showed goes after the editor
        { -56, true, { 0, 1, 1 } },    // editor and gutter cover 456
        { -100, true, { 1, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        auto ladder = widthLadder();
        if (c.stampSidePanel)
            ladder.stamp ("sidePanel");
        EXPECT_EQ (levelsOf (ladder.solve (c.freeExtent, 400)), c.levels) << c.freeExtent << (c.stampSidePanel ? " stamped" : "");
    }
}

TEST (LadderSolve, RoomComesBackWithEightPixelsToSpareUnlessTheUserShowedThePart)
{
    struct Case
    {
        int spare; // the core less the minimum, with the current levels' room included
        bool stampEditor;
        std::vector<int> levels;
    };
    // From every part parked: side 2 steps (200), editor 355, gutter 140.
    const Case cases[] = {
        { 0, false, { 2, 1, 1 } },
        { 147, false, { 2, 1, 1 } },    // the gutter's 140 needs 148
        { 148, false, { 2, 1, 0 } },
        { 502, false, { 2, 1, 0 } },    // the editor's 355 needs 363 more
        { 503, false, { 2, 0, 0 } },
        { 611, false, { 1, 0, 0 } },    // 503 + 108
        { 355, true, { 2, 0, 1 } },     // shown by the user: back as soon as it fits
        { 354, true, { 2, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        auto ladder = widthLadder();
        ladder.levels = { 2, 1, 1 };
        if (c.stampEditor)
            ladder.stamp ("editor");
        const int held = 200 + 355 + 140;
        // free = core - held; core - minimum = spare.
        EXPECT_EQ (levelsOf (ladder.solve (400 + c.spare - held, 400)), c.levels) << c.spare;
    }
}

TEST_F (Layout, AShortWindowParksKeyboardThenMacrosThenTheFlowStripAndTheyComeBack)
{
    engine.state.setProperty ("showKeyboard", 1, nullptr);
    engine.state.setProperty ("showMacros", 1, nullptr);
    engine.state.setProperty ("showFlowStrip", 1, nullptr);
    engine.state.setProperty ("showAspects", 1, nullptr);
    open();
    editor->setSize (1140, 900);
    ASSERT_TRUE (editor->keyboardPanel.isVisible());
    ASSERT_TRUE (editor->macroPanel.isVisible());
    EXPECT_GE (steps().getHeight(), 211);

    editor->setSize (1140, 560);
    EXPECT_FALSE (editor->keyboardPanel.isVisible()) << "the keyboard goes first";
    EXPECT_TRUE (editor->keyboardParked);
    EXPECT_EQ (value (views().showKeyboard_), 1) << "parked, not switched off";
    EXPECT_GE (steps().getHeight(), 211);

    editor->setSize (1140, 400);
    EXPECT_TRUE (editor->macrosParked);
    EXPECT_FALSE (editor->macroPanel.isVisible());
    EXPECT_GT (editor->flowStripLevel, 0);

    editor->setSize (1140, 900);
    EXPECT_FALSE (editor->keyboardParked);
    EXPECT_FALSE (editor->macrosParked);
    EXPECT_EQ (editor->flowStripLevel, 0);
    EXPECT_TRUE (editor->keyboardPanel.isVisible());
}

TEST_F (Layout, TheLayoutRunsOnceMoreOnlyWhenALadderDecisionChanged)
{
    engine.state.setProperty ("showKeyboard", 1, nullptr);
    open();
    editor->setSize (1140, 900);
    int passes = 0;
    editor->tickTrace = nullptr;
    struct Counter : juce::ComponentListener
    {
        int* count;
        void componentMovedOrResized (juce::Component&, bool, bool) override { ++*count; }
    } counter;
    counter.count = &passes;
    editor->contextClickCatcher.addComponentListener (&counter);

    editor->resized();
    EXPECT_EQ (passes, 0) << "same size, same decisions: nothing moves";
    editor->setSize (1140, 480);
    editor->contextClickCatcher.removeComponentListener (&counter);
    EXPECT_TRUE (editor->keyboardParked);
}

TEST_F (Layout, WithEveryLaneShownTheMonoLaneIsClearedAndOneLaneTakesTheFocus)
{
    open();
    struct Case
    {
        int aspects, mono, focus, expectedMono;
    };
    for (const auto& c : { Case { 2, 3, 3, -1 }, Case { 1, -1, 4, 4 }, Case { 1, -1, -1, 7 }, Case { 0, 40, 12, 10 },
                           Case { 1, 5, 2, 5 } })
    {
        engine.state.setProperty ("showAspects", c.aspects, nullptr);
        engine.state.setProperty ("monoLane", c.mono, nullptr);
        engine.state.setProperty ("focusLane", c.focus, nullptr);
        editor->resized();
        EXPECT_EQ ((int) engine.state["monoLane"], c.expectedMono) << c.aspects << " " << c.mono << " " << c.focus;
    }
}

TEST_F (Layout, TheSizeIsRememberedInTheStateAndTheSettingsButNotWhileProbing)
{
    open();
    editor->setSize (1000, 600);
    EXPECT_EQ ((int) engine.state["windowWidth"], 1000);
    EXPECT_EQ ((int) engine.state["windowHeight"], 600);
    EXPECT_EQ (settings().getIntValue (ostrel::settings::windowWidth.name), 1000);
    EXPECT_EQ (settings().getIntValue (ostrel::settings::windowHeight.name), 600);

    editor->settleDepth = 1;
    editor->setSize (1100, 650);
    editor->settleDepth = 0;
    EXPECT_EQ ((int) engine.state["windowWidth"], 1000);
    EXPECT_EQ (settings().getIntValue (ostrel::settings::windowHeight.name), 600);
}

TEST_F (Layout, TurningTheKeyboardOnGrowsTheWindowSoTheGridKeepsItsHeight)
{
    engine.state.setProperty ("showKeyboard", 0, nullptr);
    settings().setValue (ostrel::settings::showKeyboard.name, 0);
    open();
    editor->setSize (1140, 800);
    const int core = editor->coreHeight;
    ASSERT_GT (core, 0);
    const int before = editor->getHeight();

    std::vector<juce::Rectangle<int>> sizes;
    struct Watch : juce::ComponentListener
    {
        std::vector<juce::Rectangle<int>>* sizes;
        void componentMovedOrResized (juce::Component& c, bool, bool) override { sizes->push_back (c.getBounds()); }
    } watch;
    watch.sizes = &sizes;
    editor->addComponentListener (&watch);
    editor->setKeyboardShown (true, false);
    editor->removeComponentListener (&watch);

    EXPECT_EQ (editor->getHeight(), before + 80) << "the keyboard's row, nothing more";
    EXPECT_EQ (editor->coreExtent (1), core);
    EXPECT_EQ (editor->coreHeight, core) << "a toggle is not the user's resize";
    // At most four probes, the size put back, and one final resize.
    EXPECT_LE (sizes.size(), 4u + 1u + 1u);
}

TEST_F (Layout, ACoreSomePixelsShortGrowsTheWindowUntilTheGridHasThem)
{
    open();
    editor->setSize (1140, 800);
    // The grid's rows snap, so the window may grow by a little more than the core lacks.
    editor->coreHeight = editor->coreExtent (1) + 5;
    const int before = editor->getHeight();
    editor->restoreCoreExtent (1);
    EXPECT_EQ (editor->coreExtent (1), editor->coreHeight);
    EXPECT_GE (editor->getHeight(), before + 5);
    EXPECT_LE (editor->getHeight(), before + 10);
    EXPECT_EQ (editor->settleDepth, 0);
    EXPECT_EQ ((int) engine.state["windowHeight"], editor->getHeight()) << "the grown size is remembered";
}

TEST (FlowStripMode, AFullStripTurnsCompactThenHidesACompactOneHidesAtOnce)
{
    struct Case
    {
        int stored, level, shown;
    };
    for (const auto& c : { Case { 1, 0, 1 }, Case { 1, 1, 2 }, Case { 1, 2, 0 }, Case { 2, 0, 2 }, Case { 2, 1, 0 },
                           Case { 2, 2, 0 }, Case { 0, 0, 0 }, Case { 0, 1, 0 } })
        EXPECT_EQ (OstrelEditor::shownFlowStripMode (c.stored, c.level), c.shown) << c.stored << " at level " << c.level;
}

TEST_F (Layout, TheRowsStackFromTheTopAndTheBottomAtTheirHeights)
{
    engine.state.setProperty ("showKeyboard", 1, nullptr);
    engine.state.setProperty ("showMacros", 1, nullptr);
    engine.state.setProperty ("showAspects", 1, nullptr);
    settings().setValue (ostrel::settings::macroPanelHeight.name, 130);
    struct Case
    {
        int flowStrip;
        juce::Rectangle<int> flow, macros, bar, dock;
        int toastTop;
    };
    // 1140 x 720: inner 1132 x 712 from (4, 4). Top toolbar 50, gap 8: y 62, 654 left. The flow
    // strip (62 full, 34 compact) and its gap of 8; the bottom toolbar 42 at the bottom and a
    // gap of 4; the keyboard 80 above it; the macro band 130, the bar 5, the dock the rest.
    const Case cases[] = {
        { 1, { 4, 62, 1132, 62 }, { 4, 132, 1132, 130 }, { 4, 262, 1132, 5 }, { 4, 267, 1132, 323 }, 62 + 70 },
        { 2, { 4, 62, 1132, 34 }, { 4, 104, 1132, 130 }, { 4, 234, 1132, 5 }, { 4, 239, 1132, 351 }, 62 + 42 },
        { 0, {}, { 4, 62, 1132, 130 }, { 4, 192, 1132, 5 }, { 4, 197, 1132, 393 }, 62 },
    };
    for (const auto& c : cases)
    {
        engine.state.setProperty ("showFlowStrip", c.flowStrip, nullptr);
        open();
        editor->setSize (1140, 720);
        ASSERT_FALSE (editor->keyboardParked || editor->macrosParked || editor->flowStripLevel != 0) << c.flowStrip;
        EXPECT_EQ (editor->topToolbar.getY(), 4);
        EXPECT_EQ (editor->topToolbar.getHeight(), 50);
        EXPECT_EQ (editor->topToolbar.getRight(), 1136);
        EXPECT_EQ (editor->flowStrip.isVisible(), c.flowStrip != 0);
        if (c.flowStrip != 0)
            EXPECT_EQ (editor->flowStrip.getBounds(), c.flow) << c.flowStrip;
        EXPECT_EQ (editor->bottomToolbar.getBounds(), juce::Rectangle<int> (4, 674, 1132, 42));
        EXPECT_EQ (editor->keyboardPanel.getBounds(), juce::Rectangle<int> (4, 590, 1132, 80));
        EXPECT_EQ (editor->macroPanel.getBounds(), c.macros) << c.flowStrip;
        EXPECT_EQ (editor->macroResizer.getBounds(), c.bar) << c.flowStrip;
        EXPECT_EQ (editor->rightDock.getBounds(), c.dock) << c.flowStrip;
        EXPECT_EQ (editor->toastLayer.baseY, c.toastTop) << c.flowStrip;
        EXPECT_EQ (editor->contextClickCatcher.getBounds(), editor->getLocalBounds());
        EXPECT_EQ (editor->toastLayer.getBounds(), editor->getLocalBounds());
        editor.reset();
    }
    settings().removeValue (ostrel::settings::macroPanelHeight.name);
}

TEST_F (Layout, TheWindowIsNeverNarrowerThanItsWidestChipRow)
{
    open();
    auto& chips = editor->rightDock.mainPanel.laneChips;
    ASSERT_NE (chips.rhythmChips, nullptr);
    // 21 rhythm voices and 4 deviation lanes, 14 px each, 12 px between the groups, 4 px of ends.
    EXPECT_EQ (chips.rhythmChips->minimumWidth(), 25 * 14 + 12 + 4);
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 366 + 32);
    EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), 332);

    // Asked narrower, the window keeps the chip row whole.
    editor->setBoundsConstrained ({ 0, 0, 300, 520 });
    EXPECT_EQ (editor->getWidth(), 398);
}

namespace
{
/** The editor, counting its layout passes, nested ones included. */
struct PassCountingEditor final : OstrelEditor
{
    using OstrelEditor::OstrelEditor;
    void resized() override
    {
        ++passes;
        OstrelEditor::resized();
    }
    int passes = 0;
};
} // namespace

TEST_F (Layout, ALadderDecisionCostsOneNestedPassAndNoChangeNone)
{
    engine.state.setProperty ("showKeyboard", 1, nullptr);
    engine.state.setProperty ("showMacros", 0, nullptr);
    engine.state.setProperty ("showFlowStrip", 0, nullptr);
    engine.state.removeProperty ("virgin", nullptr);
    PassCountingEditor counted (engine);
    counted.setSize (1140, 900);
    ASSERT_FALSE (counted.keyboardParked);

    // Shorter than the keyboard's row allows: parked, whatever else the ladder decides in the
    // same solve, in one nested pass; a size with nothing new to decide: the one pass; tall
    // again: everything back, one nested pass.
    for (const int height : { 400, 399, 900, 901 })
    {
        const auto levelsBefore = counted.heightLadder.levels;
        counted.passes = 0;
        counted.setSize (1140, height);
        const bool decided = counted.heightLadder.levels != levelsBefore;
        EXPECT_EQ (counted.passes, decided ? 2 : 1) << height;
        EXPECT_EQ (counted.keyboardParked, height < 900) << height;
        if (height == 400 || height == 900)
            EXPECT_TRUE (decided) << height;
    }
}

TEST (CoreProbe, EachCorrectionIsASecantStepHeldToFourTimesTheErrorOrTheErrorItself)
{
    struct Case
    {
        int lastStep, error, response, step;
    };
    const Case cases[] = {
        { 10, 5, 5, 10 },   // the core moved half as far as asked for: the same step again
        { 10, 2, 8, 3 },    // 10 x 2 / 8 = 2.5, rounded away from zero
        { 10, 1, 100, 1 },  // the secant rounds to 0: the error
        { 4, 10, 2, 20 },   // 4 x 10 / 2
        { 8, 10, 1, 40 },   // 80, held to 4 x 10
        { 10, 5, -3, 5 },   // the core moved against the probe: the error
        { 10, 5, 0, 5 },    // the core did not move: the error
        { -10, -4, -8, -5 }, // shrinking: -10 x -4 / -8
        { -6, 3, -2, 9 },   // overshot while shrinking: -6 x 3 / -2
        { 3, -7, 1, -21 },  // overshot while growing: 3 x -7 / 1, within 4 x 7
    };
    for (const auto& c : cases)
        EXPECT_EQ (OstrelEditor::probeStep (c.lastStep, c.error, c.response), c.step)
            << c.lastStep << " " << c.error << " " << c.response;
}
