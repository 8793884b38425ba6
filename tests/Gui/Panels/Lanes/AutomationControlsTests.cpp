// The automation controls form: loading a lane without writing it back, the number field's
// limits, the type and channel menus and what their choices write, the library's generic picks,
// and the layout at a known width. Expected values are worked by hand from the form's rules.

#include "Gui/DockTestSupport.h"
#include "Gui/GallerySupport.h"

#include "Gui/Panels/Lanes/AutomationPanels.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/Bindings/StateBindings.h"
#include "Style/LookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
struct AutomationControls : ::testing::Test, docktest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;

    /** Shows pass lane 11 + n - 1 (automation lane n) with automation lanes shown. */
    void show (int n, bool automation = true)
    {
        engine.stateBindings->showAutomation_.setValue (AtomicWrapper<int> (automation ? 1 : 0), nullptr);
        engine.stateBindings->shownAutomationLane_.setValue (AtomicWrapper<int> (10 + n), nullptr);
    }

    juce::ValueTree lane (int n) const { return ostrel::laneEdit::findAutomationLane (engine.state, "automat" + juce::String (n)); }

    void set (int n, const char* property, const juce::var& value)
    {
        engine.setLaneProperty ("automat" + juce::String (n), property, value);
    }

    static std::vector<std::pair<juce::String, bool>> items (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<juce::String, bool>> rows;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            rows.emplace_back (it.getItem().text, it.getItem().isTicked);
        return rows;
    }
};

TEST_F (AutomationControls, LoadingALaneShowsItAndWritesNothing)
{
    set (3, "name", "Cutoff");
    set (3, "type", 1);
    set (3, "number", 99999);
    set (3, "channel", "5");
    show (3);
    engine.undoManager.clearUndoHistory();

    Gui::AutomationControlsPanel panel (engine);
    panel.channelText (13);
    EXPECT_EQ (panel.nameField.getText(), "Cutoff");
    EXPECT_EQ (panel.typeButton.getButtonText(), "CC");
    EXPECT_EQ (panel.numberField.getText(), "99999");
    EXPECT_EQ (panel.channelButton.getButtonText(), "5");
    // The hostile number stays as the state holds it until the user edits the field.
    EXPECT_EQ ((int) lane (3).getProperty ("number"), 99999);
    EXPECT_FALSE (engine.undoManager.canUndo());

    // A type beyond the table reads "None"; no channel reads "Device"; no number an empty field.
    set (4, "type", 7);
    set (4, "number", -1);
    show (4);
    panel.channelText (14);
    EXPECT_EQ (panel.typeButton.getButtonText(), "None");
    EXPECT_EQ (panel.numberField.getText(), "");
    EXPECT_EQ (panel.channelButton.getButtonText(), "Device");
    for (const auto& [text, ticked] : items (panel.buildTypeMenu()))
        EXPECT_FALSE (ticked) << text;

    // Lanes outside 11..42, or automation hidden: nothing is loaded.
    panel.channelText (10);
    panel.channelText (43);
    show (3, false);
    panel.channelText (13);
    EXPECT_EQ (panel.typeButton.getButtonText(), "None");
}

TEST_F (AutomationControls, NumberFieldKeepsWithinTheTypesRange)
{
    struct Case
    {
        int type;
        const char* text;
        int expected;
    };
    const Case cases[] = { { 1, "99999", 127 }, { 1, "74", 74 },     { 2, "99999", 16383 }, { 3, "99999", 16383 },
                           { 3, "1234", 1234 }, { 0, "200", 127 },   { 1, "", -1 },         { 3, "00007", 7 } };
    show (1);
    Gui::AutomationControlsPanel panel (engine);
    for (const auto& c : cases)
    {
        set (1, "type", c.type);
        set (1, "number", 5);
        panel.numberField.setText ("5", false);
        panel.numberField.setText (c.text, true);
        docktest::pumpAll(); // edits are announced asynchronously
        EXPECT_EQ ((int) lane (1).getProperty ("number"), c.expected) << c.type << " " << c.text;
    }

    // Only digits, at most five of them, get in by typing.
    panel.numberField.setText ({}, false);
    panel.numberField.insertTextAtCaret ("12a3456");
    EXPECT_EQ (panel.numberField.getText(), "12345");
}

TEST_F (AutomationControls, TypeChoicesWriteTheTargetAndItsRange)
{
    show (2);
    Gui::AutomationControlsPanel panel (engine);
    set (2, "number", 20);
    panel.channelText (12);

    // "Aftertouch" (id 6) names an unnamed lane after itself.
    panel.handleTypeChoice (6);
    EXPECT_EQ (lane (2).getProperty ("name").toString(), "Aftertouch");
    EXPECT_EQ ((int) lane (2).getProperty ("type"), 5);
    EXPECT_EQ ((int) lane (2).getProperty ("max"), 127);
    EXPECT_EQ (panel.typeButton.getButtonText(), "Aftertouch");

    // "NRPN" (id 4): the 14-bit range, the number kept, the name kept.
    panel.handleTypeChoice (4);
    EXPECT_EQ ((int) lane (2).getProperty ("type"), 3);
    EXPECT_EQ ((int) lane (2).getProperty ("min"), 0);
    EXPECT_EQ ((int) lane (2).getProperty ("max"), 16383);
    EXPECT_EQ ((int) lane (2).getProperty ("default"), 0);
    EXPECT_EQ ((int) lane (2).getProperty ("number"), 20);

    // A named lane keeps its name when it becomes "Pitchbend".
    panel.nameField.setText ("Bend", true);
    docktest::pumpAll();
    panel.handleTypeChoice (7);
    EXPECT_EQ (lane (2).getProperty ("name").toString(), "Bend");
    EXPECT_EQ ((int) lane (2).getProperty ("max"), 16383);

    // Results outside 1..8 do nothing.
    panel.handleTypeChoice (0);
    panel.handleTypeChoice (9);
    EXPECT_EQ ((int) lane (2).getProperty ("type"), 6);
}

TEST_F (AutomationControls, TypeMenuOffersWhatTheDefinitionSupports)
{
    using Rows = std::vector<std::pair<juce::String, bool>>;
    show (5);
    Gui::AutomationControlsPanel panel (engine);
    set (5, "type", 1);
    EXPECT_EQ (items (panel.buildTypeMenu()), (Rows { { "None", false }, { "CC", true }, { "CC high-res", false },
                                                      { "NRPN", false }, { "Program Change", false },
                                                      { "Aftertouch", false }, { "Pitchbend", false } }));

    set (5, "parameter_name", "Cutoff");
    set (5, "parameter_cc_msb", "74");
    set (5, "parameter_cc_lsb", "-1");
    EXPECT_EQ (items (panel.buildTypeMenu()), (Rows { { "CC", true } }));

    set (5, "parameter_cc_lsb", "106");
    set (5, "parameter_nrpn_msb", "1");
    set (5, "parameter_nrpn_lsb", "8");
    EXPECT_EQ (items (panel.buildTypeMenu()), (Rows { { "CC", true }, { "CC high-res", false }, { "NRPN", false } }));

    // The generic "Aftertouch" choice carries no CC or NRPN number: an empty menu.
    panel.handleLibraryChoice (-1, juce::File());
    EXPECT_TRUE (items (panel.buildTypeMenu()).empty());
}

TEST_F (AutomationControls, ChannelChoices)
{
    show (6);
    Gui::AutomationControlsPanel panel (engine);
    set (6, "channel", 3);
    const auto rows = items (panel.buildChannelMenu());
    ASSERT_EQ (rows.size(), 17u);
    EXPECT_EQ (rows[0], (std::pair<juce::String, bool> { "Device Channel", false }));
    EXPECT_EQ (rows[3], (std::pair<juce::String, bool> { "Channel 3", true }));

    panel.handleChannelChoice (17);
    EXPECT_EQ (lane (6).getProperty ("channel").toString(), "0");
    EXPECT_EQ (panel.channelButton.getButtonText(), "Device");
    panel.handleChannelChoice (16);
    EXPECT_EQ (lane (6).getProperty ("channel").toString(), "16");
    EXPECT_EQ (panel.channelButton.getButtonText(), "16");
}

TEST_F (AutomationControls, GenericPitchbendPickSetsRangeAndSummary)
{
    show (7);
    Gui::AutomationControlsPanel panel (engine);
    panel.handleLibraryChoice (-2, juce::File());
    EXPECT_EQ ((int) lane (7).getProperty ("type"), 6);
    EXPECT_EQ (panel.typeButton.getButtonText(), "Pitchbend");
    EXPECT_EQ (panel.nameField.getText(), "Pitchbend");
    EXPECT_EQ (panel.valueMin, 0);
    EXPECT_EQ (panel.valueMax, 16383);
    EXPECT_EQ (panel.valueCentre, 8191);
    EXPECT_TRUE (panel.summaryField.getText().startsWith ("Generic Controls"));
}

TEST_F (AutomationControls, DieRerollsTheShownLaneAsOneStep)
{
    show (11);
    Gui::AutomationControlsPanel panel (engine);
    engine.undoManager.clearUndoHistory();
    panel.dieButton.triggerClick();
    docktest::pumpAll();
    EXPECT_TRUE (engine.undoManager.getUndoDescription().startsWith ("automation-randomise|"));
    EXPECT_GT (lane (11).getNumChildren(), 0);

    // No automation lane shown: the die does nothing.
    engine.undoManager.clearUndoHistory();
    engine.stateBindings->shownAutomationLane_.setValue (AtomicWrapper<int> (-1), nullptr);
    panel.dieButton.triggerClick();
    docktest::pumpAll();
    EXPECT_FALSE (engine.undoManager.canUndo());
}

TEST_F (AutomationControls, LayoutAtWidth300)
{
    show (8);
    Gui::AutomationControlsPanel panel (engine);
    // rowH 300 / 6 = 50, ctrlW 300 * 7 / 15 = 140; labels beside; no definition: 68 + 4 x 50 + 94 - 88.
    EXPECT_TRUE (panel.labelsFitBeside (300));
    EXPECT_EQ (panel.preferredHeight (300), 274);
    // rowH 22, ctrlW 44 at width 90: the label column of 38 px holds no label; stacked: + 72.
    EXPECT_FALSE (panel.labelsFitBeside (90));
    EXPECT_EQ (panel.preferredHeight (90), 68 + 88 + 94 + 72 - 88);

    panel.setBounds (0, 0, 300, 274);
    panel.resized();
    // Header 6..26, button row 26..68 (die fallback 34: buttons 34 px, centred in 42, the pair
    // of 2 x 34 + 8 centred in 300).
    EXPECT_EQ (panel.header.getBounds(), juce::Rectangle<int> (0, 6, 300, 20));
    EXPECT_EQ (panel.dieButton.getBounds(), juce::Rectangle<int> (112, 30, 34, 34));
    EXPECT_EQ (panel.libraryButton.getBounds(), juce::Rectangle<int> (154, 30, 34, 34));
    // Rows from y 68: control at (292 - 140 + 6, y + 4, 136, 46), label at (4, y + 2, 152, 46).
    EXPECT_EQ (panel.nameField.getBounds(), juce::Rectangle<int> (158, 72, 136, 46));
    EXPECT_EQ (panel.nameLabel.getBounds(), juce::Rectangle<int> (4, 70, 152, 46));
    EXPECT_EQ (panel.typeButton.getBounds(), juce::Rectangle<int> (158, 122, 136, 46));
    EXPECT_EQ (panel.channelButton.getBounds(), juce::Rectangle<int> (158, 222, 136, 46));
    EXPECT_TRUE (panel.numberField.isVisible());
    EXPECT_FALSE (panel.summaryField.isVisible());
    EXPECT_FALSE (panel.paramButton.isVisible());

    // An aftertouch lane has no number: its row stays empty, the channel row stays put.
    set (8, "type", 5);
    panel.resized();
    EXPECT_FALSE (panel.numberField.isVisible());
    EXPECT_EQ (panel.channelButton.getBounds(), juce::Rectangle<int> (158, 222, 136, 46));

    // Deviation lanes shown: the die hides, the library button keeps its place.
    engine.stateBindings->showDeviation_.setValue (AtomicWrapper<int> (1), nullptr);
    panel.resized();
    EXPECT_FALSE (panel.dieButton.isVisible());
    EXPECT_EQ (panel.libraryButton.getBounds(), juce::Rectangle<int> (154, 30, 34, 34));

    // No automation lane shown: nothing visible, nothing preferred.
    show (8, false);
    panel.resized();
    EXPECT_FALSE (panel.nameField.isVisible());
    EXPECT_EQ (panel.preferredHeight (300), 0);
}

TEST_F (AutomationControls, RendersPlainAndDefinedLanes)
{
    auto laf = std::make_unique<ostrel::LookAndFeel_V4>();
    juce::LookAndFeel::setDefaultLookAndFeel (laf.get());
    // On the settings column's background, as the editor shows the form.
    const auto render = [] (juce::Component& panel)
    {
        return gallery::renderPainter (panel.getWidth(), panel.getHeight(), 2.0f, [&panel] (juce::Graphics& g)
                                       {
                                           g.fillAll (ostrel::palette::dockBackground);
                                           panel.paintEntireComponent (g, false);
                                       });
    };
    {
        set (9, "name", "Cutoff");
        set (9, "type", 1);
        set (9, "number", 74);
        show (9);
        Gui::AutomationControlsPanel plain (engine);
        plain.channelText (19);
        plain.setBounds (0, 0, 240, plain.preferredHeight (240));
        plain.resized();
        for (auto* c : std::initializer_list<juce::Component*> { &plain.nameLabel, &plain.typeLabel, &plain.numberLabel,
                                                                 &plain.channelLabel })
            EXPECT_TRUE (plain.getLocalBounds().contains (c->getBounds())) << c->getName();
        auto image = render (plain);
        juce::PNGImageFormat png;
        juce::FileOutputStream plainOut (gallery::sheetFolder().getChildFile ("automation-controls-plain.png"));
        plainOut.setPosition (0);
        plainOut.truncate();
        png.writeImageToStream (image, plainOut);

        show (10);
        Gui::AutomationControlsPanel defined (engine);
        defined.handleLibraryChoice (-2, juce::File());
        defined.channelText (20);
        defined.setBounds (0, 0, 240, defined.preferredHeight (240));
        defined.resized();
        EXPECT_TRUE (defined.summaryField.isVisible());
        EXPECT_TRUE (defined.getLocalBounds().contains (defined.summaryField.getBounds()));
        auto image2 = render (defined);
        juce::FileOutputStream definedOut (gallery::sheetFolder().getChildFile ("automation-controls-defined.png"));
        definedOut.setPosition (0);
        definedOut.truncate();
        png.writeImageToStream (image2, definedOut);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace

namespace
{
TEST_F (AutomationControls, EachFormEditIsOneNamedStep)
{
    show (1);
    set (1, "number", 5);
    Gui::AutomationControlsPanel panel (engine);
    panel.channelText (11);
    engine.undoManager.clearHistory();

    // A name typed letter by letter is one edit.
    for (const auto* text : { "C", "Cu", "Cut" })
    {
        panel.nameField.setText (text, true);
        docktest::pumpAll();
    }
    ASSERT_EQ (engine.undoManager.getUndoDescriptions().size(), 1);
    EXPECT_TRUE (engine.undoManager.getUndoDescription().startsWith ("automation-change|"))
        << engine.undoManager.getUndoDescription();
    EXPECT_EQ (lane (1).getProperty ("name").toString(), "Cut");

    panel.handleChannelChoice (5);
    panel.handleTypeChoice (4); // NRPN
    panel.numberField.setText ("300", true);
    docktest::pumpAll();
    const auto steps = engine.undoManager.getUndoDescriptions();
    ASSERT_EQ (steps.size(), 4);
    for (const auto& step : steps)
        EXPECT_TRUE (step.startsWith ("automation-change|")) << step;

    // Loading the lane again writes nothing and opens no step.
    panel.channelText (11);
    docktest::pumpAll();
    EXPECT_EQ (engine.undoManager.getUndoDescriptions().size(), 4);

    engine.undoManager.undo();
    EXPECT_EQ ((int) lane (1).getProperty ("number"), 5);
    engine.undoManager.undo();
    EXPECT_EQ ((int) lane (1).getProperty ("type", 0), 0);
    engine.undoManager.undo();
    EXPECT_NE (lane (1).getProperty ("channel").toString(), "5");
    engine.undoManager.undo();
    EXPECT_EQ (lane (1).getProperty ("name").toString(), "");
}
} // namespace
