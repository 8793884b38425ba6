#include "EditorFixture.h"
#include "Editor/BondSurfaces.h"
#include "Editor/EditorCommandIds.h"
#include "Gui/Bond/BondBand.h"
#include "Gui/Bond/ReceivingVeil.h"
#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "LogCapture.h"
#include "Utility/MacroSettings.h"

#include <utility>

using namespace editortest;

namespace
{
struct Construction : EditorTest
{
};
} // namespace

TEST_F (Construction, TwoEditorsShareTheLookAndFeelsAndTheLastOneGivesThemBack)
{
    std::weak_ptr<ostrel::LookAndFeel_V4> main;
    std::weak_ptr<ostrel::SliderLookAndFeel_V4> slider;
    {
        auto other = std::make_unique<OstrelProcessor>();
        other->engine.state.removeProperty ("virgin", nullptr);
        open();
        auto second = std::make_unique<OstrelEditor> (other->engine);

        EXPECT_EQ (editor->lookAndFeel, second->lookAndFeel);
        EXPECT_EQ (editor->sliderLookAndFeel, second->sliderLookAndFeel);
        EXPECT_EQ (editor->lookAndFeelInstaller, second->lookAndFeelInstaller);
        EXPECT_EQ (&juce::Desktop::getInstance().getDefaultLookAndFeel(), editor->lookAndFeel.get());
        main = editor->lookAndFeel;
        slider = editor->sliderLookAndFeel;

        // Closing one keeps the other's look.
        editor.reset();
        EXPECT_FALSE (main.expired());
        EXPECT_EQ (&juce::Desktop::getInstance().getDefaultLookAndFeel(), second->lookAndFeel.get());
        second.reset();
    }

    // The last one gone: the desktop has JUCE's own look again and the shared objects are freed.
    EXPECT_TRUE (main.expired());
    EXPECT_TRUE (slider.expired());
    EXPECT_EQ (dynamic_cast<ostrel::LookAndFeel_V4*> (&juce::Desktop::getInstance().getDefaultLookAndFeel()), nullptr);

    // A new editor makes new ones, with an empty icon cache.
    open();
    EXPECT_TRUE (editor->lookAndFeel->markIconCache.empty());
}

TEST_F (Construction, BuildsItsPartsInPlaceAndRegistersItsCommandsAndKeys)
{
    // Without the flow strip the macro band fits beside the step grid at the default size.
    engine.state.setProperty ("showFlowStrip", 0, nullptr);
    open();

    EXPECT_EQ (editor->getWidth(), 1140);
    EXPECT_EQ (editor->getHeight(), 520);
    EXPECT_EQ (editor->constructionDepth, 0);
    EXPECT_TRUE (editor->isResizable());
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 16);
    EXPECT_EQ (editor->findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0x00FFFFFFu));
    EXPECT_EQ (editor->macroPanelHeight, 130);

    for (juce::Component* child : { (juce::Component*) &editor->topToolbar, (juce::Component*) &editor->bottomToolbar,
                                    (juce::Component*) &editor->rightDock, (juce::Component*) &editor->macroPanel,
                                    (juce::Component*) &editor->toastLayer, (juce::Component*) &editor->contextClickCatcher })
        EXPECT_TRUE (child->isVisible() && child->getParentComponent() == editor.get()) << child->getName();
    EXPECT_FALSE (editor->tutorialOverlay.isVisible());
    EXPECT_EQ (editor->tutorialOverlay.getParentComponent(), editor.get());
    EXPECT_EQ (editor->getChildren().getLast(), &editor->contextClickCatcher);

    // The command manager knows every command, and Ctrl+M reaches "Macros".
    EXPECT_EQ (editor->commandManager.getNumCommands(), 46);
    EXPECT_EQ (editor->commandManager.getFirstCommandTarget (ostrel::commands::macros), editor.get());
    const auto keys = editor->commandManager.getKeyMappings()->getKeyPressesAssignedToCommand (ostrel::commands::macros);
    ASSERT_EQ (keys.size(), 1);
    EXPECT_EQ (keys[0], juce::KeyPress ('M', juce::ModifierKeys::commandModifier, 0));

    // The two ladders, named and ordered as the layout reads them.
    juce::StringArray heights, widths;
    for (const auto& element : editor->heightLadder.elements)
        heights.add (element.name);
    for (const auto& element : editor->widthLadder.elements)
        widths.add (element.name);
    EXPECT_EQ (heights.joinIntoString (","), "keyboard,macros,flowStrip,leds");
    EXPECT_EQ (widths.joinIntoString (","), "sidePanel,editor,gutter");

    // The macro panel's lane colours: fixed for the sequencer lanes.
    EXPECT_EQ (editor->macroPanel.laneColourFor (0), juce::Colour (0xFF4ADE5F));
    EXPECT_EQ (editor->macroPanel.laneColourFor (10), juce::Colour (0xFFFF3B5C));
    EXPECT_EQ (editor->macroPanel.dragHandles[15].macroNumber, 16);
    EXPECT_EQ (editor->macroPanel.dragHandles[15].container, editor.get());
}

TEST_F (Construction, MacroPanelBindsSixteenKnobsAndRanges)
{
    open();
    auto& panel = editor->macroPanel;

    ASSERT_NE (engine.apvts.getParameter ("MACRO:16"), nullptr);
    engine.apvts.getParameter ("MACRO:16")->setValueNotifyingHost (1.0f);
    EXPECT_DOUBLE_EQ (panel.knobs[15].getValue(), panel.knobs[15].getMaximum());
    EXPECT_EQ (panel.knobs[15].getTitle(), "Macro 16");
    EXPECT_EQ (panel.knobs[0].getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_DOUBLE_EQ (panel.knobs[0].getMinimum(), -1.0);
    EXPECT_DOUBLE_EQ (panel.knobs[0].getMaximum(), 1.0);

    const auto& range = panel.ranges[2];
    EXPECT_EQ (range.getTitle(), "Macro 3 range");
    EXPECT_EQ (range.getSliderStyle(), juce::Slider::TwoValueHorizontal);
    EXPECT_DOUBLE_EQ (range.getInterval(), 0.01);
    EXPECT_EQ (range.findColour (juce::Slider::thumbColourId), juce::Colour (0xFFB67D00));
    EXPECT_EQ (panel.labels[4].getName(), "MACRO:LABEL:5");
    EXPECT_TRUE ((bool) panel.labels[4].getProperties()["abbreviate"]);
    EXPECT_EQ (panel.dragHandles[0].getTitle(), "Macro 1 assign handle");
    EXPECT_EQ ((int) panel.knobs[7].getProperties()["ostrelContextRoute"], 0);
}

TEST_F (Construction, EachMacroShowsTheColourOfTheLaneItDrives)
{
    open();
    auto& panel = editor->macroPanel;

    // One macro on each of the eleven sequencer lanes, in lane order, then an automation lane
    // (which keeps the lane strip's own colour) and a target on no lane (white).
    const struct
    {
        const char* target;
        juce::uint32 colour;
    } rows[] = {
        { "MUTE:THRESHOLD", 0xFF4ADE5F },     { "DEVICE:THRESHOLD", 0xFF5B7CFF }, { "ACCENT:THRESHOLD", 0xFFFF4FD8 },
        { "SLIDE:THRESHOLD", 0xFFFF7A1F },    { "RATCHET:THRESHOLD", 0xFF22D39A }, { "LENGTH:THRESHOLD", 0xFF3EE8FF },
        { "OCTAVE:THRESHOLD", 0xFFB85CFF },   { "PATTERN:THRESHOLD", 0xFFFFB000 }, { "KEY:THRESHOLD", 0xFFFFE83D },
        { "VELOCITY:THRESHOLD", 0xFFA6F53D }, { "ENTROPY:THRESHOLD", 0xFFFF3B5C },
        { "AUTOMAT1:THRESHOLD", Gui::laneColour (11).getARGB() },
        { "RHYTHM:GEN:DENSITY", 0xFFFFFFFF },
    };
    for (size_t slot = 0; slot < std::size (rows); ++slot)
        engine.paramNodeFor_ (ostrel::macroParameterId ((int) slot + 1)).setProperty ("target", rows[slot].target, nullptr);
    panel.refreshFromState();

    for (size_t slot = 0; slot < std::size (rows); ++slot)
    {
        ASSERT_TRUE (panel.knobs[slot].isVisible()) << rows[slot].target << " is a parameter";
        const auto expected = juce::String::toHexString (rows[slot].colour);
        EXPECT_EQ (juce::String::toHexString (panel.knobs[slot].colour), expected) << rows[slot].target;
        EXPECT_EQ (juce::String::toHexString (panel.dragHandles[slot].colour.getARGB()), expected) << rows[slot].target;
    }
}

TEST_F (Construction, AStateThatIsNotFreshIsLeftAsItWas)
{
    engine.state.removeProperty ("virgin", nullptr);
    // A view already settled: no automation lane follows the melodic part, so none is shown,
    // and the window has the size the layout remembers.
    engine.state.setProperty ("shownAutomationLane", -1, nullptr);
    engine.state.setProperty ("windowWidth", 1140, nullptr);
    engine.state.setProperty ("windowHeight", 520, nullptr);
    const auto before = textOf (engine.state);
    const auto steps = undoSteps();

    open();

    EXPECT_EQ (firstDifference (textOf (engine.state), before), "");
    EXPECT_EQ (undoSteps(), steps);
}

TEST_F (Construction, RememberedSizesFromOutsideAreKeptWithinLimits)
{
    struct Case
    {
        juce::var width, height;
        int expectedWidth, expectedHeight;
    };
    // The limits: the widest of a grid of fewer than 32 steps (240) and the rhythm chip row
    // (25 chips of 14 px, 12 px between its two groups and 4 px of ends: 366), + 32 wide;
    // 332 high; at most 16384.
    const Case cases[] = {
        { 0, 0, 398, 332 },
        { 1000000, 1000000, 16384, 16384 },
        { 900, 600, 900, 600 },
        { "wide", juce::var(), 1140, 520 },
        { std::numeric_limits<double>::quiet_NaN(), 100, 1140, 332 },
    };
    for (const auto& c : cases)
    {
        // Each case alone: the size the previous editor saved in the settings is not the fallback.
        settings().removeValue (ostrel::settings::windowWidth.name);
        settings().removeValue (ostrel::settings::windowHeight.name);
        engine.state.setProperty ("windowWidth", c.width, nullptr);
        engine.state.setProperty ("windowHeight", c.height, nullptr);
        if (c.height.isVoid())
            engine.state.removeProperty ("windowHeight", nullptr);
        open();
        EXPECT_EQ (editor->getWidth(), c.expectedWidth) << c.width.toString();
        EXPECT_EQ (editor->getHeight(), c.expectedHeight) << c.height.toString();
        editor.reset();
    }
}

TEST_F (Construction, ASessionReopensItsEditorAtTheSizeItsStateWasSavedAt)
{
    // Saved at 1140x520; since then another instance's window left a larger size in the settings.
    engine.state.setProperty ("windowWidth", 1140, nullptr);
    engine.state.setProperty ("windowHeight", 520, nullptr);
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    settings().setValue (ostrel::settings::windowWidth.name, 1300);
    settings().setValue (ostrel::settings::windowHeight.name, 659);

    OstrelProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    reopened.engine.state.removeProperty ("virgin", nullptr);
    auto reopenedEditor = std::make_unique<OstrelEditor> (reopened.engine);
    pumpAll();
    EXPECT_EQ (reopenedEditor->getWidth(), 1140);
    EXPECT_EQ (reopenedEditor->getHeight(), 520);
    reopenedEditor.reset();
    pumpAll();
}

TEST_F (Construction, ClosingUndoesEveryRegistration)
{
    open();
    editor->bottomToolbarFactory.lastAction = "clips";
    editor->bottomToolbarFactory.sendChangeMessage();
    engine.sendChangeMessage();
    engine.undoManager.sendChangeMessage();
    const auto panelsBefore = value (views().showClips_);

    // The messages were posted to the editor; it closes before they arrive.
    editor.reset();
    pumpAll();
    EXPECT_EQ (value (views().showClips_), panelsBefore);

    // Tree changes and broadcasts after the close reach nobody (a listener left behind would
    // be called on a deleted editor).
    engine.state.setProperty ("showKeyboard", 1, nullptr);
    engine.sendChangeMessage();
    engine.undoManager.sendChangeMessage();
    pumpAll();
    EXPECT_EQ (value (views().showKeyboard_), 1);
}

TEST_F (Construction, TheLookAndFeelsQueuedTextsReachTheLogOnceAnEditorListens)
{
    auto look = ostrel::sharedLookAndFeel();
    look->iconErrors.add ("first");
    look->iconErrors.add ("second");

    const logcapture::LogCapture capture;
    open();
    ASSERT_GE (logcapture::logLines().size(), 2u);
    EXPECT_EQ (logcapture::logLines()[0], "first");
    EXPECT_EQ (logcapture::logLines()[1], "second");
    EXPECT_TRUE (look->iconErrors.isEmpty());
    EXPECT_EQ (look->iconErrorSinkOwner, editor.get());

    editor.reset();
    EXPECT_EQ (look->iconErrorSinkOwner, nullptr);
    EXPECT_FALSE ((bool) look->iconErrorSink);
}

TEST_F (Construction, WithoutBondMakersTheBondPartsAreLeftOut)
{
    struct ClearedMakers
    {
        ostrel::editor::BondSurfaceMakers kept = std::exchange (ostrel::editor::bondSurfaceMakers(), {});
        ~ClearedMakers() { ostrel::editor::bondSurfaceMakers() = kept; }
    } cleared;

    ASSERT_FALSE ((bool) ostrel::editor::bondSurfaceMakers().trackBand);
    open();
    EXPECT_EQ (editor->bondTrackBand, nullptr);
    EXPECT_EQ (editor->receivingVeil, nullptr);
    EXPECT_EQ (editor->bondBand, nullptr);
    EXPECT_FALSE (editor->bondBandShown);
}

TEST_F (Construction, TheBondsOwnSurfacesAreBuiltByDefault)
{
    open();
    EXPECT_NE (dynamic_cast<Gui::BondTrackBand*> (editor->bondTrackBand.get()), nullptr);
    EXPECT_NE (dynamic_cast<Gui::ReceivingVeil*> (editor->receivingVeil.get()), nullptr);
    ASSERT_NE (editor->receivingVeil, nullptr);
    EXPECT_FALSE (editor->receivingVeil->isVisible());
    // Outside a bond no band replaces the window.
    EXPECT_EQ (editor->bondBand, nullptr);
    EXPECT_FALSE (editor->bondBandShown);
}
