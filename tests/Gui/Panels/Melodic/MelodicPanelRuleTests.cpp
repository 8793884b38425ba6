// Rules of the melodic panel worked by hand: note colours, the label contrast blend, the cursor
// cell and the layouts, the note-tail lookup out of range, and the step menu's ids, ticks and
// choices.

#include "GuiTestRuntime.h"

#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Service/State/LaneTrees.h"
#include "Service/State/MelodicEditing.h"
#include "Utility/TransactionLabels.h"

#include <map>

#include <gtest/gtest.h>

namespace
{
TEST (MelodicPanelRules, NoteColours)
{
    // Device A starts from pure red (V 1, S 1), device B from 0xff1414ff (V 1, S 235/255, hue 240).
    const struct
    {
        bool deviceB;
        int octave, velocity;
        bool accent, dim;
        juce::uint32 expected;
    } cases[] = {
        { false, 0, 100, false, false, 0xffb80000u }, // V' 0.72, S' 1: red 0.72 x 255 = 183.6
        { false, 4, 0, false, false, 0xffffb3b3u },   // V' 1, S' 0.3: 0.7 x 255 = 178.5
        { true, 0, 0, true, false, 0xff1010c7u },     // V' 0.78; accent keeps S; 0.78 x 20/255 x 255 = 15.6
        { false, 0, 50, false, true, 0xff212121u },   // grey 0.18 x 0.72 x 255 = 33.05
        { true, -2, 50, true, true, 0xff1f1f1fu },    // grey 0.18 x 0.67 x 255 = 30.75
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::MelodicPanel::noteColour (c.deviceB, c.octave, c.velocity, c.accent, c.dim), c.expected)
            << c.deviceB << " " << c.octave << " " << c.velocity << " " << c.accent << " " << c.dim;
}

TEST (MelodicPanelRules, LabelContrastBlend)
{
    // White never separates from white: the floor. Black: grey reaches L* 70 near t 0.33, and
    // the blend is then pushed until L* comes down to 28, where the grey is about 66 of 255.
    EXPECT_NEAR (Gui::MelodicPanel::labelContrastBlend (juce::Colours::white), 0.15, 1.0e-9);
    EXPECT_NEAR (Gui::MelodicPanel::labelContrastBlend (juce::Colours::black), 1.0 - 66.1 / 255.0, 0.01);
    EXPECT_NEAR (Gui::MelodicPanel::labDistance (juce::Colours::black, juce::Colours::white), 100.0, 0.01);
    for (const juce::uint32 argb : { 0xffff0000u, 0xff1414ffu, 0xff212121u, 0xffb80000u })
    {
        const double t = Gui::MelodicPanel::labelContrastBlend (juce::Colour (argb));
        EXPECT_GE (t, 0.15);
        EXPECT_LE (t, 1.0);
    }
}

struct MelodicPanelLayout : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    std::unique_ptr<Gui::StepsPanel> steps = std::make_unique<Gui::StepsPanel> (engine);

    Gui::MelodicPanel& panel()
    {
        steps->setBounds (0, 0, 900, 400);
        steps->updateGridGeometry();
        return steps->melodicPanel;
    }
};

TEST_F (MelodicPanelLayout, CursorCellIsClampedIntoThePatternAndTheOctave)
{
    auto& p = panel();
    const auto& grid = steps->getGrid();
    ASSERT_TRUE (grid.valid);
    p.setBounds (0, 100, 900, 240);
    const auto content = p.content();
    ASSERT_TRUE (content.tall);
    EXPECT_FLOAT_EQ (content.keyHeight, 20.0f);

    p.cursorStep = 500;
    p.cursorRow = 40;
    juce::Rectangle<int> cell;
    ASSERT_TRUE (p.cursorCellBounds (cell));
    const int last = grid.stepCount - 1;
    const float x = grid.gridLeft() + (float) (last - grid.firstVisible) * grid.columnWidth;
    EXPECT_EQ (cell.getX(), juce::roundToInt (x));
    EXPECT_EQ (cell.getY(), 100); // row B is the top row
    EXPECT_EQ (cell.getHeight(), 20);

    p.cursorRow = -3; // C, the bottom row
    ASSERT_TRUE (p.cursorCellBounds (cell));
    EXPECT_EQ (cell.getBottom(), 340);

    EXPECT_FALSE (p.hitTest (-1, 5));
    EXPECT_FALSE (p.hitTest (5, -1));
    EXPECT_TRUE (p.hitTest (0, 0));
}

TEST_F (MelodicPanelLayout, OneLaneRowHighIsAStripTwoPixelsDown)
{
    auto& p = panel();
    const auto& grid = steps->getGrid();
    ASSERT_TRUE (grid.valid);
    const int rowHeight = std::max ((int) grid.rowHeight, 1);
    p.setBounds (0, 50, 900, rowHeight + 2);
    const auto content = p.content();
    EXPECT_FLOAT_EQ (content.top, 52.0f);
    EXPECT_FLOAT_EQ (content.height, (float) rowHeight);
    EXPECT_FALSE (content.tall);
    juce::Rectangle<int> cell;
    EXPECT_FALSE (p.cursorCellBounds (cell));
}

TEST_F (MelodicPanelLayout, TailGateOutsideTheWindowIsZero)
{
    auto& p = panel();
    for (int column : { -1, -50 })
        EXPECT_EQ (p.tailGateAt (column, 0, 0, 16), 0);
    EXPECT_EQ (p.tailGateAt (15, 0, 0, 16), 0); // the last column ends no note inside the window
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ (p.tailGateAt (column, 0, 0, 1), 0);
}

/** The items of a menu and its sub-menus, by id. */
void collectItems (const juce::PopupMenu& menu, std::map<int, juce::PopupMenu::Item>& out, std::vector<juce::String>* order = nullptr)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID != 0)
            out[item.itemID] = item;
        if (order != nullptr && ! item.isSeparator)
            order->push_back (item.text);
    }
}

TEST_F (MelodicPanelLayout, StepMenuIdsTicksAndValueOrder)
{
    auto& p = panel();
    p.setBounds (0, 100, 900, 240);
    ASSERT_TRUE (steps->getGrid().valid);
    engine.publishEngineSnapshot_ (false);

    auto aspects = p.stepAspects (0);
    ASSERT_EQ (aspects.size(), 11u);
    aspects[9].current = 4;  // Key E
    aspects[10].current = 5; // Octave +3, not the default
    Gui::MelodicPanel::Condition condition;
    condition.prob = 40;
    condition.ratA = 3;
    condition.ratB = 4;
    condition.ratNot = true;
    std::map<int, juce::PopupMenu::Item> items;
    std::vector<juce::String> order;
    collectItems (p.buildStepMenu (0, aspects, condition), items, &order);

    for (int id = 2560; id <= 2568; ++id)
        EXPECT_EQ (items.count (id), 1u) << id;
    EXPECT_EQ (items.count (2569), 0u);
    // Key values at position 9 (ids 3104..3115), Octave at position 10 (3136..3141).
    EXPECT_EQ (items.at (3104).text, "C");
    EXPECT_EQ (items.at (3115).text, "B");
    EXPECT_TRUE (items.at (3108).isTicked);
    EXPECT_EQ (items.at (3141).text, "+3");
    EXPECT_TRUE (items.at (3141).isTicked);
    const auto b = std::find (order.begin(), order.end(), "B");
    const auto c = std::find (order.begin(), order.end(), "C");
    EXPECT_LT (b, c); // "B" stands first, "C" last
    EXPECT_TRUE (items.at (256 + 40).isTicked);
    EXPECT_FALSE (items.at (256 + 100).isTicked);
    EXPECT_EQ (items.count (512 + 5), 0u); // the neighbour kinds are the rhythm lanes' own
    EXPECT_EQ (items.count (512 + 6), 0u);
    EXPECT_EQ (items.at (768).text, "Off");
    EXPECT_EQ (items.at (769).text, "1:2");
    EXPECT_EQ (items.at (771).text, "1:3");
    EXPECT_EQ (items.at (802).text, "7:8");
    EXPECT_EQ (items.at (803).text, "8:8");
    EXPECT_TRUE (items.at (768 + 1 + 2 + 3 + 2).isTicked); // 3:4 (after 1:2, 2:2, the three of B 3, 1:4 and 2:4)
    EXPECT_EQ (items.at (768 + 1 + 2 + 3 + 2).text, "3:4");
    EXPECT_TRUE (items.at (896).isEnabled);
    EXPECT_TRUE (items.at (896).isTicked);

    condition.ratB = 1;
    items.clear();
    collectItems (p.buildStepMenu (0, aspects, condition), items);
    EXPECT_FALSE (items.at (896).isEnabled);
    EXPECT_TRUE (items.at (768).isTicked);
}

TEST_F (MelodicPanelLayout, ConditionChoicesChangeOnlyTheirFieldOfTheStepAsItIsNow)
{
    auto& p = panel();
    p.setBounds (0, 100, 900, 240);
    ASSERT_TRUE (steps->getGrid().valid);
    const int s = steps->getGrid().windowStart;
    auto stepTree = ostrel::melodicPatternTree (engine.state, false).getChild (s);
    ASSERT_TRUE (stepTree.isValid());
    engine.writeTrigCondition (stepTree, 100, 0, 1, 1, false);
    const auto aspects = p.stepAspects (0);

    // The menu opened on a plain step; meanwhile the step got a 3:4 ratio, inverted.
    engine.writeTrigCondition (stepTree, 100, 0, 3, 4, true);
    p.stepMenuResult (0, 256 + 25, aspects); // 25 %
    auto c = p.stepCondition (s);
    EXPECT_EQ (c.prob, 25);
    EXPECT_EQ (c.ratA, 3);
    EXPECT_EQ (c.ratB, 4);
    EXPECT_TRUE (c.ratNot);

    p.stepMenuResult (0, 769, aspects); // 1:2 keeps the inversion
    c = p.stepCondition (s);
    EXPECT_EQ (c.ratA, 1);
    EXPECT_EQ (c.ratB, 2);
    EXPECT_TRUE (c.ratNot);

    p.stepMenuResult (0, 768, aspects); // Off clears the inversion too
    c = p.stepCondition (s);
    EXPECT_EQ (c.ratB, 1);
    EXPECT_FALSE (c.ratNot);
    EXPECT_EQ (c.prob, 25);

    engine.undoManager.sealPendingTransaction();
    EXPECT_EQ (ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name, "melodic-trig-condition");
}

TEST_F (MelodicPanelLayout, OctaveChoicesStoreTheirValue)
{
    auto& p = panel();
    p.setBounds (0, 100, 900, 240);
    ASSERT_TRUE (steps->getGrid().valid);
    engine.publishEngineSnapshot_ (false);
    const auto aspects = p.stepAspects (0);
    ASSERT_EQ (aspects[10].lane, ostrel::octaveLane);
    p.stepMenuResult (0, 2816 + 32 * 10 + 5, aspects); // "+3"
    EXPECT_EQ (p.stepAspects (0)[10].current, 5);
    p.stepMenuResult (0, 2816 + 32 * 10 + 0, aspects); // "-2"
    EXPECT_EQ (p.stepAspects (0)[10].current, 0);
}

// A 16-step Accent lane rotated by 25 % plays stored step 0 at column 4: the step menu opened on
// column 4 ticks Accent for what stored step 0 holds, and toggling it switches stored step 0.
TEST_F (MelodicPanelLayout, StepMenuOfARotatedLaneTogglesTheStepThatPlaysInItsColumn)
{
    auto& p = panel();
    engine.setMelodicLength (16);
    const int lane = ostrel::accentLane;
    const auto set = [this] (ostrel::PassLaneParameter parameter, float v)
    { engine.setParameterValue (engine.passLaneNames.parameterId (lane, parameter), v); };
    set (ostrel::rotationParameter, 25.0f);
    set (ostrel::thresholdParameter, 0.0f); // the lane plays what is stored
    set (ostrel::pulsesParameter, 0.0f);
    for (int s = 0; s < 16; ++s)
        for (const int l : { (int) ostrel::muteLane, lane, (int) ostrel::patternLane }) // side A everywhere
            engine.setLaneStepValue (s, l, 0, false);
    engine.setLaneStepValue (0, lane, 1, false);
    engine.publishEngineSnapshot_ (false);
    steps->updateGridGeometry();
    p.setBounds (0, 100, 900, 240);
    ASSERT_TRUE (steps->getGrid().valid);
    ASSERT_EQ (steps->getGrid().stepCount, 16);
    ASSERT_EQ (steps->getGrid().windowStart, 0);

    const auto accentOf = [] (const std::vector<Gui::MelodicPanel::StepAspect>& aspects)
    {
        for (size_t k = 0; k < aspects.size(); ++k)
            if (aspects[k].lane == ostrel::accentLane)
                return (int) k;
        return -1;
    };
    const auto aspects = p.stepAspects (4);
    const int k = accentOf (aspects);
    ASSERT_GE (k, 0);
    EXPECT_EQ (aspects[(size_t) k].current, 1);
    p.stepMenuResult (4, 2560 + k, aspects);
    EXPECT_EQ (engine.laneStepValue (0, lane, false), 0);
    EXPECT_EQ (engine.laneStepValue (4, lane, false), 0);
    engine.publishEngineSnapshot_ (false);
    EXPECT_EQ (p.stepAspects (4)[(size_t) k].current, 0);
}

TEST_F (MelodicPanelLayout, CursorKeysWrapTurnThePageAndWriteAsOneNamedStep)
{
    auto& p = panel();
    engine.setMelodicLength (64);
    engine.publishEngineSnapshot_ (false);
    steps->updateGridGeometry();
    p.setBounds (0, 100, 900, 240);
    const auto& grid = steps->getGrid();
    ASSERT_TRUE (grid.valid);
    ASSERT_EQ (grid.stepCount, 64);
    ASSERT_GT (grid.pageCount, 1);

    p.cursorStep = 0;
    p.cursorRow = 11;
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (p.cursorStep, 63);
    steps->updateGridGeometry();
    EXPECT_EQ (steps->getGrid().shownPage, 63 / grid.pageSize);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (p.cursorStep, 0);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (p.cursorRow, 11);
    EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (p.keyPressed (juce::KeyPress ('q')));

    // A cursor left past a shortened pattern is pulled back before it moves.
    p.cursorStep = 500;
    p.cursorRow = -7;
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (p.cursorStep, 63);
    EXPECT_EQ (p.cursorRow, 0);

    // A row whose value neither side holds yet, so that the write changes something.
    p.cursorStep = 0;
    const int s = grid.windowStart;
    for (int r = 0; r < 12; ++r)
        if (engine.laneStepValue (s, ostrel::keyLane, false) != r && engine.laneStepValue (s, ostrel::keyLane, true) != r)
            p.cursorRow = r;
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    engine.undoManager.sealPendingTransaction();
    const auto label = ostrel::decodeTransactionName (engine.undoManager.getUndoDescription());
    EXPECT_EQ (label.name, "melodic-edit");
    EXPECT_EQ (label.detail, "step " + juce::String (grid.windowStart + 1));
}
} // namespace

namespace
{
/** The panel alone, painted into an image of its own size. */
juce::Image paintedPanel (Gui::MelodicPanel& p)
{
    juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
    juce::Graphics g (image);
    p.paintEntireComponent (g, false);
    return image;
}

/** The smallest box holding every pixel in which two images of one size differ; empty when none. */
juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    bool any = false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                area = any ? area.getUnion (pixel) : pixel;
                any = true;
            }
    return area;
}

/** A generated line on wide columns and tall rows, so that a whole-step note is big enough for a
    badge's text (0.16 of its width and half its height reach 7 px), and its widest note bar as the
    hover help finds it. */
struct MelodicPanelWideNote : MelodicPanelLayout
{
    juce::Rectangle<int> bar;
    int step = -1;
    juce::Point<int> point;

    Gui::MelodicPanel& widePanel()
    {
        engine.setMelodicLength (16);
        engine.generateMelodicGrammar (616161, 16, {}, {});
        steps->setBounds (0, 0, 2600, 420);
        steps->updateGridGeometry();
        auto& p = steps->melodicPanel;
        p.setBounds (0, 50, 2600, 12 * 28);
        engine.publishEngineSnapshot_ (false);
        steps->updateGridGeometry();
        const auto& grid = steps->getGrid();
        for (int y = 0; y < p.getHeight(); y += 4)
            for (int x = (int) grid.gridLeft(); x < p.getWidth(); x += 8)
            {
                const auto info = p.hoverInfo ({ x, y });
                if (info.title.isNotEmpty() && info.anchor.getWidth() > bar.getWidth())
                {
                    bar = info.anchor;
                    point = { x, y };
                    step = grid.windowStart + info.title.fromFirstOccurrenceOf ("Step ", false, false).getIntValue() - 1;
                }
            }
        return p;
    }
};

TEST_F (MelodicPanelWideNote, ConditionBadgesAndMicroMarksDrawInsideTheirNote)
{
    auto& p = widePanel();
    ASSERT_TRUE (steps->getGrid().valid);
    ASSERT_TRUE (p.content().tall);
    ASSERT_GE (step, 0);
    ASSERT_GE (bar.getWidth(), 52) << "no note wide enough for a badge";
    const auto inside = bar.expanded (2);

    const auto plain = paintedPanel (p);

    // A 50 % FILL condition: its badge lies on the note and nowhere else.
    engine.writeTrigCondition (ostrel::melodicPatternTree (engine.state, false).getChild (step), 50, 1, 1, 1, false);
    engine.publishEngineSnapshot_ (false);
    const auto badge = differingArea (plain, paintedPanel (p));
    EXPECT_FALSE (badge.isEmpty());
    EXPECT_TRUE (inside.contains (badge)) << badge.toString() << " outside " << bar.toString();
    engine.writeTrigCondition (ostrel::melodicPatternTree (engine.state, false).getChild (step), 100, 0, 1, 1, false);

    // Micro timing, on both sides so that the side the step plays has it: the mark points late
    // at the note's right end and early at its left end. (A moved step may also end elsewhere, so
    // only the left half tells the two apart.)
    const auto leftHalf = inside.withRight (bar.getCentreX());
    for (const int micro : { 96, -96 })
    {
        for (const bool anti : { false, true })
            ostrel::setMelodicStepMicro (engine.state, step, micro, anti, nullptr);
        engine.publishEngineSnapshot_ (false);
        const auto marked = paintedPanel (p);
        SCOPED_TRACE (micro);
        const auto mark = differingArea (plain, marked);
        ASSERT_FALSE (mark.isEmpty());
        EXPECT_TRUE (inside.contains (mark)) << mark.toString() << " outside " << bar.toString();
        const auto left = differingArea (plain.getClippedImage (leftHalf), marked.getClippedImage (leftHalf));
        EXPECT_EQ (left.isEmpty(), micro > 0) << left.toString();
    }
}
} // namespace

namespace
{
TEST_F (MelodicPanelWideNote, HoverNamesTheConditionAndTheMicroTiming)
{
    auto& p = widePanel();
    ASSERT_GE (step, 0);
    for (const bool anti : { false, true })
        ostrel::setMelodicStepMicro (engine.state, step, 0, anti, nullptr);
    engine.writeTrigCondition (ostrel::melodicPatternTree (engine.state, false).getChild (step), 50, 1, 1, 2, false);
    engine.publishEngineSnapshot_ (false);
    auto info = p.hoverInfo (point);
    ASSERT_GE (info.holds.size(), 2);
    EXPECT_TRUE (info.holds[0].endsWith ("  [50% FILL 1:2]")) << info.holds[0];
    EXPECT_EQ (info.holds[1], "Fill: plays only while Fill is on");

    // 96/384 late, a quarter of the step: at 120 bpm and speed index 4 (a quarter of a beat per
    // step) a step is 15000 / 120 = 125 ms, so 31.25 ms late.
    auto* speed = engine.apvts.getParameter ("SPEED");
    ASSERT_NE (speed, nullptr);
    speed->setValueNotifyingHost (speed->convertTo0to1 (4.0f));
    engine.currentTempo.store (120.0);
    for (const bool anti : { false, true })
        ostrel::setMelodicStepMicro (engine.state, step, 96, anti, nullptr);
    engine.publishEngineSnapshot_ (false);
    info = p.hoverInfo (point);
    ASSERT_GE (info.holds.size(), 1);
    EXPECT_TRUE (info.holds[0].endsWith ("  [50% FILL 1:2]  31 ms late  (1/4)")) << info.holds[0];
}

TEST_F (MelodicPanelLayout, MicroTimingChoicesWriteTheSideTheMenuOpenedOnOnce)
{
    auto& p = panel();
    p.setBounds (0, 100, 900, 240);
    ASSERT_TRUE (steps->getGrid().valid);
    engine.publishEngineSnapshot_ (false);
    const int s = steps->getGrid().windowStart;
    for (const bool anti : { false, true })
        ostrel::setMelodicStepMicro (engine.state, s, 0, anti, nullptr);
    const auto aspects = p.stepAspects (0);

    std::map<int, juce::PopupMenu::Item> items;
    collectItems (p.buildStepMenu (0, aspects, {}), items);
    for (int id = 5120; id <= 5144; ++id)
        EXPECT_EQ (items.count (id), 1u) << id;
    EXPECT_TRUE (items.at (5132).isTicked); // "On the grid"

    // A micro timing of 10 on the step: 8 (entry 15) and 12 (entry 16) are both 2 away; the first wins.
    for (const bool anti : { false, true })
        ostrel::setMelodicStepMicro (engine.state, s, 10, anti, nullptr);
    items.clear();
    collectItems (p.buildStepMenu (0, aspects, {}), items);
    EXPECT_TRUE (items.at (5120 + 15).isTicked);
    EXPECT_FALSE (items.at (5120 + 16).isTicked);
    EXPECT_FALSE (items.at (5132).isTicked);

    for (const int side : { 0, 1 })
    {
        SCOPED_TRACE (side);
        engine.undoManager.sealPendingTransaction();
        p.stepMenuResult (0, 5120 + 22, aspects, side); // 96 late
        EXPECT_EQ (ostrel::melodicStepMicro (engine.state, s, side == 1), 96);
        EXPECT_EQ (ostrel::melodicStepMicro (engine.state, s, side == 0), side == 1 ? 96 : 10);
        engine.undoManager.sealPendingTransaction();
        const auto label = ostrel::decodeTransactionName (engine.undoManager.getUndoDescription());
        EXPECT_EQ (label.name, "melodic-micro");
        EXPECT_EQ (label.detail, "step " + juce::String (s + 1));

        // The same offset again writes nothing and opens no step.
        const auto units = engine.undoManager.getNumberOfUnitsTakenUpByStoredCommands();
        p.stepMenuResult (0, 5120 + 22, aspects, side);
        engine.undoManager.sealPendingTransaction();
        EXPECT_EQ (engine.undoManager.getNumberOfUnitsTakenUpByStoredCommands(), units);
    }

    // The last entry is 191: a step holds -192 to 191.
    p.stepMenuResult (0, 5144, aspects, 0);
    EXPECT_EQ (ostrel::melodicStepMicro (engine.state, s, false), 191);
    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_EQ (ostrel::melodicStepMicro (engine.state, s, false), 96);
}
} // namespace

namespace
{
TEST_F (MelodicPanelLayout, HiddenLanesLeaveTheStepMenuAndMoveTheLaterIdsUp)
{
    auto& p = panel();
    p.setBounds (0, 100, 900, 240);
    ASSERT_TRUE (steps->getGrid().valid);
    engine.publishEngineSnapshot_ (false);

    // Mute hidden: nine aspects before Key become eight, Device first; Key at position 8
    // (2816 + 32 x 8 = 3072..3083) and Octave at 9 (2816 + 32 x 9 = 3104..3109).
    ASSERT_TRUE (engine.setMelodicDeviationHidden (ostrel::muteLane, true));
    auto aspects = p.stepAspects (0);
    ASSERT_EQ (aspects.size(), 10u);
    EXPECT_EQ (aspects[0].lane, ostrel::deviceLane);
    EXPECT_EQ (aspects[0].name, "Device");
    EXPECT_EQ (aspects[8].name, "Key");
    EXPECT_EQ (aspects[9].name, "Octave");
    std::map<int, juce::PopupMenu::Item> items;
    collectItems (p.buildStepMenu (0, aspects, {}), items);
    EXPECT_EQ (items.at (2560).text, "Device");
    EXPECT_EQ (items.at (2567).text, "Entropy");
    EXPECT_EQ (items.count (2568), 0u);
    EXPECT_EQ (items.at (3072).text, "C");
    EXPECT_EQ (items.at (3083).text, "B");
    EXPECT_EQ (items.at (3104).text, "-2");
    EXPECT_EQ (items.at (3109).text, "+3");
    EXPECT_EQ (items.count (3136), 0u);

    // The first toggle now flips the Device lane, and leaves Mute alone.
    const int s = steps->getGrid().windowStart;
    const int device = engine.laneStepValue (s, ostrel::deviceLane, p.stepSide (0));
    const int mute = engine.laneStepValue (s, ostrel::muteLane, p.stepSide (0));
    p.stepMenuResult (0, 2560, aspects);
    EXPECT_EQ (engine.laneStepValue (s, ostrel::deviceLane, p.stepSide (0)), device == 0 ? 1 : 0);
    EXPECT_EQ (engine.laneStepValue (s, ostrel::muteLane, p.stepSide (0)), mute);

    // Key hidden as well: Octave moves up to position 8 (3072..3077).
    ASSERT_TRUE (engine.setMelodicDeviationHidden (ostrel::keyLane, true));
    aspects = p.stepAspects (0);
    ASSERT_EQ (aspects.size(), 9u);
    EXPECT_EQ (aspects[8].name, "Octave");
    items.clear();
    collectItems (p.buildStepMenu (0, aspects, {}), items);
    EXPECT_EQ (items.at (3072).text, "-2");
    EXPECT_EQ (items.at (3077).text, "+3");

    // Shown again: all eleven, Mute first.
    ASSERT_TRUE (engine.setMelodicDeviationHidden (ostrel::muteLane, false));
    ASSERT_TRUE (engine.setMelodicDeviationHidden (ostrel::keyLane, false));
    aspects = p.stepAspects (0);
    ASSERT_EQ (aspects.size(), 11u);
    EXPECT_EQ (aspects[0].name, "Mute");
}

/** A step whose note the panel draws: the first one the hover help finds at its own column. */
int soundingStep (Gui::MelodicPanel& p, const Gui::StepsPanel& steps)
{
    const auto& grid = steps.getGrid();
    for (int column = 0; column < grid.visibleStepCount; ++column)
        for (int y = 0; y < p.getHeight(); y += 2)
            for (int dx = 0; dx < (int) grid.columnWidth; dx += 2)
            {
                const int x = (int) (grid.gridLeft() + (float) column * grid.columnWidth) + dx;
                if (p.hoverInfo ({ x, y }).title == "Step " + juce::String (column + 1))
                    return column;
            }
    return -1;
}

TEST_F (MelodicPanelLayout, ANoteTheScaleMovedPointsFromTheRowItWasWrittenIn)
{
    engine.setMelodicLength (16);
    engine.generateMelodicGrammar (616161, 16, {}, {});
    steps->setBounds (0, 0, 1400, 420);
    steps->updateGridGeometry();
    auto& p = steps->melodicPanel;
    p.setBounds (0, 50, 1400, 12 * 28);
    engine.publishEngineSnapshot_ (false);
    steps->updateGridGeometry();
    const auto& grid = steps->getGrid();
    ASSERT_TRUE (grid.valid);
    ASSERT_TRUE (p.content().tall);

    auto* scale = engine.apvts.getParameter ("SCALE:MODE");
    ASSERT_NE (scale, nullptr);
    auto setScale = [&] (int mode)
    {
        scale->setValueNotifyingHost (scale->convertTo0to1 ((float) mode));
        engine.publishEngineSnapshot_ (false);
    };
    setScale (0); // Chromatic: every written row sounds as written
    for (int c = 0; c < grid.stepCount; ++c)
        p.writePitchRow (c, 0); // the whole line on C, in every scale
    engine.publishEngineSnapshot_ (false);
    const int column = soundingStep (p, *steps);
    ASSERT_GE (column, 0);
    auto paintWith = [&] (int row, int mode)
    {
        p.writePitchRow (column, row);
        setScale (mode);
        return paintedPanel (p);
    };
    const float keyHeight = p.content().keyHeight;
    const float x = grid.gridLeft() + (float) (column - grid.firstVisible) * grid.columnWidth;
    auto cellOfRow = [&] (int row)
    {
        return juce::Rectangle<float> (x, (float) (11 - row) * keyHeight, grid.columnWidth, keyHeight).getSmallestIntegerContainer();
    };

    // C# is not in C major: written on C#, the note sounds on C or D, and only an arrow in the
    // C# row tells the two pictures apart.
    const auto written = paintWith (1, 1);
    const auto onC = paintWith (0, 1);
    const auto onD = paintWith (2, 1);
    const auto fromC = differingArea (written, onC);
    const auto fromD = differingArea (written, onD);
    const auto arrow = fromC.getWidth() * fromC.getHeight() < fromD.getWidth() * fromD.getHeight() ? fromC : fromD;
    ASSERT_FALSE (arrow.isEmpty());
    EXPECT_TRUE (cellOfRow (1).contains (arrow)) << arrow.toString() << " outside " << cellOfRow (1).toString();

    // A row the scale keeps draws no arrow: the same picture as with no scale at all, right of
    // the keyboard (whose own arrows follow the scale).
    const auto kept = paintWith (0, 1);
    const auto plain = paintWith (0, 0);
    const int left = (int) std::ceil (grid.gridLeft());
    const juce::Rectangle<int> gridArea (left, 0, p.getWidth() - left, p.getHeight());
    EXPECT_TRUE (differingArea (kept.getClippedImage (gridArea), plain.getClippedImage (gridArea)).isEmpty());
}
} // namespace
