// The settings column and the macros in the real editor: channel labels and their writes, the
// sections' saved flags, macro assignment by a drop, the live macros and their hover line, and
// renders of the column and the macro band for a person to look at.

#include "EditorFixture.h"

#include "DenseState.h"
#include "Gui/GallerySupport.h"
#include "Gui/Panels/Lanes/AutomationPanels.h"
#include "Gui/Panels/Device/DeviceControlsPanel.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Gui/Widgets/MacroTarget.h"
#include "SavedStates.h"
#include "Gui/Panels/Rhythm/RhythmHue.h"
#include "Service/State/ChordPattern.h"
#include "Service/State/RhythmTree.h"
#include "Utility/SettingsKeys.h"

using namespace editortest;

namespace
{
struct DeviceControls : EditorTest
{
    DeviceControlsPanel& column() { return editor->rightDock.mainPanel.deviceControls; }

    /** The editor at its default size on the densest state (every part, 21 voices), with the
        settings column shown. */
    void openDense (std::initializer_list<const char*> flagsOn = {})
    {
        auto tree = savedstates::savedTree (*processor);
        densestate::makeDense (tree, 128, 16);
        densestate::addAllParts (tree, 128);
        tree.removeProperty ("virgin", nullptr);
        tree.setProperty ("showEditor", 1, nullptr);
        tree.setProperty ("showAutomation", 0, nullptr);
        for (const auto* flag : flagsOn)
            tree.setProperty (flag, 1, nullptr);
        tree.setProperty ("windowWidth", 1140, nullptr);
        // Tall enough that the height ladder keeps the keyboard and the macro band in the window.
        tree.setProperty ("windowHeight", 720, nullptr);
        ASSERT_TRUE (savedstates::restore (*processor, tree));
        open();
        editor->setSize (1140, 720);
        pumpAll();
    }

    juce::ValueTree macroNode (int number)
    {
        return engine.paramNodeFor_ ("MACRO:" + juce::String (number));
    }

    void setChordChannel (float channel)
    {
        auto* parameter = engine.apvts.getParameter ("CHORD:CHANNEL");
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (channel));
    }

    /** A drop as the drag-and-drop machinery delivers it, from the given component. */
    static juce::DragAndDropTarget::SourceDetails dropFrom (juce::Component* source, const juce::var& description)
    {
        return { description, source, {} };
    }

    static juce::File write (const juce::Image& image, const juce::String& name)
    {
        const auto file = gallery::sheetFolder().getChildFile ("settings-" + name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }
};

using Role = TargetButton::Role;
} // namespace

TEST_F (DeviceControls, ChannelLabelsReadTheEffectiveChannelOfEachRole)
{
    openDense();
    struct Case
    {
        juce::var stored;
        const char* label;
    };
    // Device A's channel as stored, odd values included: out of range clamps, non-numbers read 0.
    const Case deviceCases[] { { 5, "Ch 5" }, { 0, "None" }, { 16, "Ch 16" }, { 40, "Ch 16" }, { -3, "None" } };
    for (const auto& c : deviceCases)
    {
        engine.state.setProperty ("channelA", c.stored, nullptr);
        EXPECT_EQ (TargetButton::channelLabel (engine, Role::deviceA, -1), c.label) << c.stored.toString();
    }
    engine.state.setProperty ("channelB", 9, nullptr);
    EXPECT_EQ (TargetButton::channelLabel (engine, Role::deviceB, -1), "Ch 9");

    setChordChannel (0.0f);
    EXPECT_EQ (TargetButton::channelLabel (engine, Role::chordPart, -1), "None");
    setChordChannel (11.0f);
    EXPECT_EQ (TargetButton::channelLabel (engine, Role::chordPart, -1), "Ch 11");

    auto rhythm = engine.rhythmTree();
    ASSERT_TRUE (rhythm.isValid());
    rhythm.setProperty (RhythmTree::ids::rhythmChannel, 12, nullptr);
    RhythmTree::setVoiceChannel (rhythm, 2, 0, nullptr);
    EXPECT_EQ (TargetButton::channelLabel (engine, Role::rhythmVoice, -1), "Ch 12");
    EXPECT_EQ (TargetButton::channelLabel (engine, Role::rhythmVoice, 2), "Ch 12"); // no channel of its own
    RhythmTree::setVoiceChannel (rhythm, 2, 7, nullptr);
    EXPECT_EQ (TargetButton::channelLabel (engine, Role::rhythmVoice, 2), "Ch 7");
    RhythmTree::setVoiceChannel (rhythm, 2, 1, nullptr); // the lowest channel is a channel of its own
    EXPECT_EQ (TargetButton::channelLabel (engine, Role::rhythmVoice, 2), "Ch 1");
    rhythm.setProperty (RhythmTree::ids::rhythmChannel, 0, nullptr);
    EXPECT_EQ (TargetButton::channelLabel (engine, Role::rhythmVoice, -1), "None");
    rhythm.setProperty (RhythmTree::ids::rhythmChannel, "twelve", nullptr);
    RhythmTree::setVoiceChannel (rhythm, 5, 0, nullptr);
    EXPECT_EQ (TargetButton::channelLabel (engine, Role::rhythmVoice, 5), "None");
}

TEST_F (DeviceControls, AChosenChannelIsOneNamedStepThatUndoTakesBack)
{
    openDense();
    engine.state.setProperty ("channelA", 1, nullptr);
    engine.undoManager.clearUndoHistory();

    TargetButton::writeChannel (engine, Role::deviceA, -1, 7);
    EXPECT_EQ ((int) engine.state["channelA"], 7);
    EXPECT_EQ (newestTransaction(), named ("midi-direct-channel", "Device A"));
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_EQ (value (views().channelA_), 7); // what the part sends on follows at once

    TargetButton::writeChannel (engine, Role::deviceA, -1, 99); // clamped
    EXPECT_EQ ((int) engine.state["channelA"], 16);

    auto rhythm = engine.rhythmTree();
    TargetButton::writeChannel (engine, Role::rhythmVoice, 3, 5);
    EXPECT_EQ (RhythmTree::voiceChannel (rhythm, 3), 5);
    EXPECT_EQ (newestTransaction(), named ("midi-direct-channel", "Voice 4"));
    TargetButton::writeChannel (engine, Role::rhythmVoice, 3, 0);
    EXPECT_EQ (RhythmTree::voiceChannel (rhythm, 3), 0);

    TargetButton::writeChannel (engine, Role::chordPart, -1, 4);
    EXPECT_EQ (TargetButton::channelLabel (engine, Role::chordPart, -1), "Ch 4");

    engine.undoManager.undo();
    engine.undoManager.undo();
    engine.undoManager.undo();
    engine.undoManager.undo();
    EXPECT_EQ ((int) engine.state["channelA"], 7);
    engine.undoManager.undo();
    EXPECT_EQ ((int) engine.state["channelA"], 1);
}

TEST_F (DeviceControls, OnlyAHeaderClickSavesASection)
{
    settings().setValue (ostrel::settings::deviceSectionExpanded.name, "sideways");
    settings().setValue (ostrel::settings::ioSectionExpanded.name, false);
    settings().setValue (ostrel::settings::noteSectionExpanded.name, true);
    openDense();
    auto& panel = column();
    EXPECT_FALSE (panel.deviceSectionExpanded); // an odd setting reads as its default
    EXPECT_FALSE (panel.ioSectionExpanded);
    EXPECT_EQ (panel.deviceHeader.getButtonText(), "Device settings");
    EXPECT_EQ (panel.ioHeader.getButtonText(), "I/O settings");

    panel.ioSectionExpanded = true; // a direct write saves nothing
    EXPECT_FALSE (settings().getBoolValue (ostrel::settings::ioSectionExpanded.name, false));
    panel.ioSectionExpanded = false;

    panel.deviceHeader.triggerClick();
    pumpAll();
    EXPECT_TRUE (panel.deviceSectionExpanded);
    EXPECT_TRUE (settings().getBoolValue (ostrel::settings::deviceSectionExpanded.name, false));
    panel.ioHeader.triggerClick();
    pumpAll();
    EXPECT_TRUE (settings().getBoolValue (ostrel::settings::ioSectionExpanded.name, false));

    // Opened, the melodic column shows both devices' buttons with their labels inside it.
    EXPECT_TRUE (panel.deviceAButton.isVisible());
    EXPECT_TRUE (panel.inputMode.isVisible());
    for (auto* control : std::initializer_list<juce::Component*> { &panel.deviceAButton, &panel.deviceBButton,
                                                                   &panel.inputChannel, &panel.outputMode })
        EXPECT_TRUE (panel.getLocalBounds().contains (panel.getLocalArea (control, control->getLocalBounds())))
            << control->getTitle();

    // The tour walks one step per control shown: the accent, both devices and the three I/O
    // controls; shut, the device section's two drop out of the walk.
    const auto walked = [&panel]
    {
        juce::StringArray titles;
        for (const auto& step : panel.tutorialSteps())
            if (auto* target = step.target.get(); target != nullptr && target->isVisible())
                titles.add (step.title);
        return titles;
    };
    EXPECT_EQ (walked(), juce::StringArray ({ "Accent", "Device A", "Device B", "Input notes", "Input mode", "Output mode" }));
    panel.deviceHeader.triggerClick();
    pumpAll();
    EXPECT_EQ (walked(), juce::StringArray ({ "Accent", "Input notes", "Input mode", "Output mode" }));
}

TEST_F (DeviceControls, TheNotesSectionSetsTheAccentVelocityAsOneStep)
{
    settings().setValue (ostrel::settings::noteSectionExpanded.name, "odd");
    settings().removeValue (ostrel::settings::accentVelocity.name);
    openDense();
    auto& panel = column();
    engine.state.setProperty ("baseAccent", 100, nullptr);
    panel.refreshFromState();
    EXPECT_TRUE (panel.noteSectionExpanded); // an odd setting reads as its default: open
    EXPECT_TRUE (panel.accentVelocity.isVisible());
    EXPECT_TRUE (panel.getLocalBounds().contains (panel.getLocalArea (&panel.accentVelocity,
                                                                      panel.accentVelocity.getLocalBounds())));
    EXPECT_DOUBLE_EQ (panel.accentVelocity.getValue(), 100.0);

    engine.undoManager.clearUndoHistory();
    panel.accentVelocity.setValue (90.0, juce::sendNotificationSync);
    EXPECT_EQ ((int) engine.state["baseAccent"], 90);
    EXPECT_EQ (newestTransaction().first, "accent-velocity");
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_EQ (settings().getIntValue (ostrel::settings::accentVelocity.name), 90); // the next start's default
    engine.undoManager.undo();
    EXPECT_EQ ((int) engine.state["baseAccent"], 100);

    // Stored values outside 1..127 show clamped.
    engine.state.setProperty ("baseAccent", 400, nullptr);
    panel.refreshFromState();
    EXPECT_DOUBLE_EQ (panel.accentVelocity.getValue(), 127.0);

    // A header click shuts the section and saves it; the rows below move up.
    const int deviceTop = panel.deviceHeader.getY();
    panel.noteHeader.triggerClick();
    pumpAll();
    EXPECT_FALSE (panel.noteSectionExpanded);
    EXPECT_FALSE (settings().getBoolValue (ostrel::settings::noteSectionExpanded.name, true));
    EXPECT_FALSE (panel.accentVelocity.isVisible());
    EXPECT_LT (panel.deviceHeader.getY(), deviceTop);
}

TEST_F (DeviceControls, AClickOnTheChipLetsALatchedChordGo)
{
    openDense ({ "showChord" });
    auto& panel = column();
    ASSERT_EQ (panel.shownSequencer(), DeviceControlsPanel::Sequencer::chord);
    ASSERT_TRUE (panel.inputChord.isVisible());

    // The input record as the MIDI input writes it: C E G, kept by the pedal or following the keys.
    auto& block = engine.inputChordBlock;
    const auto holdCEG = [&] (bool latched)
    {
        const int held[] { 60, 64, 67 };
        block.sequence.fetch_add (1);
        for (int i = 0; i < 3; ++i)
            block.notes[(size_t) i].store (held[i]);
        block.count.store (3);
        block.latched.store (latched);
        block.sequence.fetch_add (1);
    };
    holdCEG (true);
    panel.refreshInputChord();
    EXPECT_EQ (panel.inputChord.chordName(), "Cmaj");
    EXPECT_TRUE (panel.inputChord.isLatched());

    // A drag is no release; a plain click is.
    const auto centre = panel.inputChord.getLocalBounds().getCentre().toFloat();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto at = juce::Time::getCurrentTime();
    const juce::MouseEvent dragged (source, centre + juce::Point<float> (20.0f, 0.0f), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                    &panel.inputChord, &panel.inputChord, at, centre, at, 1, true);
    panel.inputChord.mouseUp (dragged);
    EXPECT_FALSE (block.releaseRequest.load());
    const juce::MouseEvent click (source, centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &panel.inputChord,
                                  &panel.inputChord, at, centre, at, 1, false);
    panel.inputChord.mouseUp (click);
    EXPECT_TRUE (block.releaseRequest.load());
    EXPECT_FALSE (panel.inputChord.isLatched());

    // The MIDI input's next pass takes the request and empties the record; the chip follows.
    engine.runMidiUIstate_();
    EXPECT_FALSE (block.releaseRequest.load());
    EXPECT_EQ (engine.readInputChord().count, 0);
    panel.refreshInputChord();
    EXPECT_TRUE (panel.inputChord.chordName().isEmpty());

    // A chord that follows the keys (not latched) is not let go by a click.
    holdCEG (false);
    panel.refreshInputChord();
    panel.inputChord.mouseUp (click);
    EXPECT_FALSE (block.releaseRequest.load());
}

TEST_F (DeviceControls, AnInputChordDroppedOnTheChordLaneBecomesThatChord)
{
    openDense ({ "showChord" });
    auto& chords = editor->rightDock.mainPanel.laneChips.stepsPanel.chordPanel;
    ASSERT_TRUE (chords.isVisible());
    auto root = engine.state;
    auto pattern = ostrel::getOrCreateChordPattern (root, nullptr);
    ASSERT_GE (pattern.getNumChildren(), 16);
    ostrel::clearChordSteps (pattern, 0, 16, nullptr);
    ostrel::ChordStep accented; // C major over steps 4 to 7, accented and sliding
    accented.accent = 1;
    accented.slide = 1;
    accented.intervals = ostrel::parseIntervals ("4,7");
    ostrel::writeChordStep (pattern, 4, 4, accented, nullptr);
    engine.undoManager.clearUndoHistory();
    editor->timerCallback();
    chords.getParentComponent()->resized();
    auto& steps = editor->rightDock.mainPanel.laneChips.stepsPanel;
    steps.updateGridGeometry();

    const auto lane = chords.laneGeometry();
    ASSERT_GT (lane.columnWidth, 0.0f);
    ASSERT_EQ (lane.firstStep, 0);
    const auto pointOf = [&] (int step)
    {
        return juce::Point<int> ((int) (lane.left + ((float) step + 0.5f) * lane.columnWidth) - chords.getX(),
                                 (int) (lane.top + lane.stripHeight / 2.0f) - chords.getY());
    };
    const auto details = [&] (const char* text, int step)
    { return juce::DragAndDropTarget::SourceDetails (juce::String (text), &column().inputChord, pointOf (step)); };

    // A minor, second inversion, dropped on step 6 inside the block: the whole block takes it and
    // keeps its accent and slide.
    const auto aMinor = details ("input-chord:9:3:2:3,7", 6);
    ASSERT_TRUE (chords.isInterestedInDragSource (aMinor));
    chords.itemDragEnter (aMinor);
    EXPECT_EQ (chords.dropHoverStep, 6);
    chords.itemDropped (aMinor);
    EXPECT_EQ (chords.dropHoverStep, -1);
    const auto head = ostrel::readChordStep (pattern.getChild (4));
    EXPECT_EQ (head.key, 9);
    EXPECT_EQ (head.octave, 3);
    EXPECT_EQ (head.inversion, 2);
    EXPECT_EQ (ostrel::formatIntervals (head.intervals), "3,7");
    EXPECT_EQ (head.accent, 1);
    EXPECT_EQ (head.slide, 1);
    for (int s = 5; s <= 7; ++s)
        EXPECT_TRUE (ostrel::isChordHold (pattern, s)) << s;
    EXPECT_FALSE (ostrel::isChordHold (pattern, 8));
    EXPECT_EQ (chords.selectedAnchor, 4);
    EXPECT_EQ (newestTransaction().first, "chord-chip-drop");
    EXPECT_EQ (undoSteps(), 1);

    // Without the inversion field, on an empty step: a one-step block, inversion 0, no accent.
    chords.itemDropped (details ("input-chord:2:2:4,7,10", 11));
    const auto single = ostrel::readChordStep (pattern.getChild (11));
    EXPECT_EQ (single.key, 2);
    EXPECT_EQ (single.inversion, 0);
    EXPECT_EQ (single.accent, 0);
    EXPECT_EQ (ostrel::formatIntervals (single.intervals), "4,7,10");
    EXPECT_FALSE (ostrel::isChordHold (pattern, 12));
    EXPECT_EQ (chords.selectedAnchor, 11);
    EXPECT_EQ (undoSteps(), 2);

    // Refused: an empty root, another drag's text, a point off the block strip. Nothing is written.
    const auto before = pattern.toXmlString();
    EXPECT_FALSE (chords.isInterestedInDragSource (details ("input-chord::3:4,7", 2)));
    chords.itemDropped (details ("input-chord::3:4,7", 2));
    chords.itemDropped (details ("MacroDrag", 2));
    chords.itemDropped ({ juce::String ("input-chord:0:2:0:4,7"), nullptr, { -50, -50 } });
    EXPECT_EQ (pattern.toXmlString(), before);
    EXPECT_EQ (undoSteps(), 2);

    // The drop's one step undoes whole.
    engine.undoManager.undo();
    engine.undoManager.undo();
    const auto restored = ostrel::readChordStep (pattern.getChild (4));
    EXPECT_EQ (restored.key, 0);
    EXPECT_EQ (ostrel::formatIntervals (restored.intervals), "4,7");

    // The drop target shows while a chord hovers over step 5: looked at in the render.
    chords.itemDragMove (details ("input-chord:9:3:0:3,7", 5));
    EXPECT_EQ (chords.dropHoverStep, 5);
    EXPECT_TRUE (write (gallery::renderComponent (*editor, 1.0f), "chord-drop-hover").existsAsFile());
    chords.itemDragExit (details ("input-chord:9:3:0:3,7", 5));
    EXPECT_EQ (chords.dropHoverStep, -1);
}

TEST_F (DeviceControls, TheColumnShowsTheShownSequencersTargets)
{
    openDense();
    auto& panel = column();
    panel.deviceSectionExpanded = true;

    engine.state.setProperty ("showRhythm", 1, nullptr);
    engine.state.setProperty ("currentRhythmVoice", 4, nullptr);
    panel.refreshFromState();
    panel.resized();
    EXPECT_EQ (panel.shownSequencer(), DeviceControlsPanel::Sequencer::rhythm);
    EXPECT_TRUE (panel.voiceButton.isVisible());
    EXPECT_TRUE (panel.rhythmButton.isVisible());
    EXPECT_FALSE (panel.deviceAButton.isVisible());
    EXPECT_EQ (panel.voiceButton.getVoice(), 4);

    // The colour row names the current voice's colour, and its picker is for that voice.
    EXPECT_TRUE (panel.voiceColourButton.isVisible());
    EXPECT_EQ (panel.voiceColourButton.getButtonText(), "Family");
    ASSERT_TRUE (engine.setRhythmVoiceHue (4, 240, nullptr, true));
    panel.refreshFromState();
    EXPECT_EQ (panel.voiceColourButton.getButtonText(), "Melodic B blue");
    // The box is made at once; it is looked for before any message runs, since on a display with
    // no window manager its own timer may dismiss it, the process not being in the foreground.
    panel.showVoiceColourPicker();
    Gui::VoiceColourPicker* picker = nullptr;
    auto* top = panel.getTopLevelComponent();
    for (auto* child : top->getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
            for (auto* content : box->getChildren())
                if (auto* found = dynamic_cast<Gui::VoiceColourPicker*> (content))
                    picker = found;
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->voice, 4);
    picker->applyHue (17, true);
    EXPECT_EQ (engine.rhythmVoiceHue (4), 17);
    EXPECT_EQ (panel.voiceColourButton.getButtonText(), "Hue 17") << "the picker's change refreshes the button";
    for (auto* child : top->getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
            box->dismiss();
    pumpAll();

    engine.state.setProperty ("showChord", 1, nullptr);
    panel.refreshFromState();
    panel.resized();
    EXPECT_TRUE (panel.chordButton.isVisible());
    EXPECT_TRUE (panel.inputChord.isVisible());
    EXPECT_FALSE (panel.voiceButton.isVisible());

    // Automation lanes without their deviation lanes: the column holds the automation form.
    engine.state.setProperty ("showAutomation", 1, nullptr);
    engine.state.setProperty ("showDeviation", 0, nullptr);
    panel.resized();
    EXPECT_TRUE (panel.showsAutomationForm());
    EXPECT_FALSE (panel.chordButton.isVisible());
    EXPECT_EQ (&editor->rightDock.mainPanel.laneChips.stepsPanel.getAutomationControls(), panel.middle.getChildComponent (panel.middle.getNumChildComponents() - 1));
}

TEST_F (DeviceControls, ADroppedMacroHandleAimsTheMacroAsOneStep)
{
    open();
    MacroTarget target (engine, "pattern", "threshold");
    EXPECT_EQ (target.getName(), "PATTERN:THRESHOLD");
    EXPECT_EQ (target.lastValue, -1.0);
    EXPECT_EQ (target.assignedMacro, -1);

    // A drop from anything but a macro handle changes nothing.
    juce::Component stranger;
    const auto before = textOf (engine.state);
    EXPECT_FALSE (target.isInterestedInDragSource (dropFrom (&stranger, "MacroDrag:2")));
    target.itemDropped (dropFrom (&stranger, "MacroDrag:2"));
    target.itemDropped (dropFrom (nullptr, "MacroDrag:2"));
    EXPECT_EQ (firstDifference (before, textOf (engine.state)), "");

    engine.undoManager.clearUndoHistory();
    auto& handle = editor->macroPanel.dragHandles[1];
    ASSERT_TRUE (target.isInterestedInDragSource (dropFrom (&handle, handle.dragDescription())));
    MacroTarget other (engine, "octave", "pulses");
    other.itemDropped (dropFrom (&handle, handle.dragDescription()));
    EXPECT_EQ (macroNode (2)["target"].toString(), "OCTAVE:PULSES");
    EXPECT_EQ (Gui::macroTarget (engine, 1), "OCTAVE:PULSES");
    EXPECT_EQ (newestTransaction(), named ("macro-assign-target", "Macro 2"));
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_EQ (other.assignedMacro, 1);

    engine.undoManager.undo();
    EXPECT_EQ (Gui::macroTarget (engine, 1), "MUTE:THRESHOLD");
}

TEST_F (DeviceControls, LiveMacrosAndTheirHoverLine)
{
    open();
    auto& panel = editor->macroPanel;
    std::array<bool, MacroPanel::macroCount> live {};
    // The first eight macros start aimed at lane thresholds; the rest at nothing.
    EXPECT_EQ (panel.liveMacroSlots (&live), 8);
    EXPECT_TRUE (live[0]);
    EXPECT_FALSE (live[8]);
    EXPECT_EQ (panel.liveMacroSlots(), 8);

    ASSERT_TRUE (Gui::assignMacro (engine, 8, "NO:SUCH", "x")); // a target naming no parameter is not live
    EXPECT_EQ (panel.liveMacroSlots(), 8);
    ASSERT_TRUE (Gui::assignMacro (engine, 2, "pattern:threshold", "Pattern")); // targets ignore case
    EXPECT_EQ (panel.liveMacroSlots(), 8);
    EXPECT_FALSE (Gui::assignMacro (engine, 16, "PATTERN:THRESHOLD", "x"));
    EXPECT_FALSE (Gui::assignMacro (engine, -1, "PATTERN:THRESHOLD", "x"));

    const auto line = Gui::macroInfluenceText (engine, "PATTERN:THRESHOLD", {});
    EXPECT_TRUE (line.startsWith ("Macros 1 and 3 set this to ")) << line;
    EXPECT_EQ (Gui::macroInfluenceText (engine, "ROTATION:PULSES", {}), "");
    EXPECT_TRUE (Gui::macroInfluenceText (engine, "MUTE:THRESHOLD", "more").endsWith ("\nmore"));
    EXPECT_TRUE (Gui::macroInfluenceText (engine, "no:such", {}).startsWith ("Macro 9 drives this"));

    // Odd stored bounds: kept in range and in order.
    auto node = macroNode (1);
    node.setProperty ("min", 0.8, nullptr);
    node.setProperty ("max", -2.5, nullptr);
    panel.refreshFromState();
    EXPECT_DOUBLE_EQ (panel.ranges[0].getMinValue(), -1.0);
    EXPECT_DOUBLE_EQ (panel.ranges[0].getMaxValue(), 0.8);
    node.setProperty ("min", std::numeric_limits<double>::quiet_NaN(), nullptr);
    node.setProperty ("max", "wide", nullptr);
    panel.refreshFromState();
    EXPECT_DOUBLE_EQ (panel.ranges[0].getMinValue(), -1.0);
    EXPECT_DOUBLE_EQ (panel.ranges[0].getMaxValue(), 1.0);
}

TEST_F (DeviceControls, RendersOfTheColumnAndTheMacroBand)
{
    settings().setValue (ostrel::settings::deviceSectionExpanded.name, true);
    settings().setValue (ostrel::settings::ioSectionExpanded.name, true);
    settings().setValue (ostrel::settings::noteSectionExpanded.name, true);
    openDense ({ "showMacros" });
    auto& panel = column();
    ASSERT_TRUE (editor->macroPanel.isVisible());

    const auto rangeThumbSeen = [&] (const juce::Image& image)
    {
        const auto band = editor->getLocalArea (&editor->macroPanel, editor->macroPanel.getLocalBounds());
        for (int y = band.getY(); y < band.getBottom(); ++y)
            for (int x = band.getX(); x < band.getRight(); ++x)
                if (image.getPixelAt (x, y) == juce::Colour (MacroPanel::rangeThumbArgb))
                    return true;
        return false;
    };

    for (const auto& [name, rhythm, chord] : { std::tuple { "melodic", 0, 0 }, std::tuple { "rhythm", 1, 0 },
                                                std::tuple { "chord", 0, 1 } })
    {
        engine.state.setProperty ("showRhythm", rhythm, nullptr);
        engine.state.setProperty ("showChord", chord, nullptr);
        editor->refreshAllViews();
        pumpAll();
        const auto image = gallery::renderComponent (*editor, 1.0f);
        EXPECT_TRUE (write (image, name).existsAsFile());
        EXPECT_TRUE (rangeThumbSeen (image)) << name;

        // Every shown control sits inside the column.
        const auto columnArea = panel.getLocalBounds();
        for (auto* child : panel.middle.getChildren())
            if (child->isVisible())
                EXPECT_TRUE (columnArea.contains (panel.getLocalArea (child, child->getLocalBounds())))
                    << name << " " << child->getTitle();
    }

    // Sections shut.
    panel.noteHeader.triggerClick();
    panel.deviceHeader.triggerClick();
    panel.ioHeader.triggerClick();
    pumpAll();
    EXPECT_TRUE (write (gallery::renderComponent (*editor, 1.0f), "shut").existsAsFile());

    // A macro drag in flight over a target.
    editor->macroDragStarted (editor->getLocalArea (&editor->macroPanel.dragHandles[1],
                                                    editor->macroPanel.dragHandles[1].getLocalBounds()).getCentre().toFloat(),
                              juce::Colour (0xFF5B7CFF));
    editor->macroDragMoved ({ 600.0f, 380.0f });
    editor->macroTargetHovered ("PATTERN:THRESHOLD");
    const auto dragging = gallery::renderComponent (*editor, 1.0f);
    EXPECT_TRUE (write (dragging, "macro-drag").existsAsFile());
    EXPECT_EQ (dragging.getPixelAt (600, 380).getAlpha(), 255);
    const auto live = dragging.getPixelAt (600, 380);
    EXPECT_FALSE (live.getRed() == live.getGreen() && live.getGreen() == live.getBlue()) << live.toString();

    // Over an automation lane that drives nothing, the line ends grey.
    engine.state.getChildWithName ("automations").getChildWithName ("automation:automat3").setProperty ("type", 0, nullptr);
    editor->macroTargetHovered ("AUTOMAT3:THRESHOLD");
    const auto idle = gallery::renderComponent (*editor, 1.0f).getPixelAt (600, 380);
    EXPECT_NEAR (idle.getRed(), 0x80, 3);
    EXPECT_NEAR (idle.getGreen(), 0x80, 3);
    EXPECT_NEAR (idle.getBlue(), 0x80, 3);
    editor->macroDragEnded();
    EXPECT_FALSE (editor->macroDragActive);
}

TEST_F (DeviceControls, ALineOverABaselineEndsInItsLaneColourLightened)
{
    // Each channel c becomes 255 - (255 - c) x 5/7, cut to a whole value.
    struct Case
    {
        juce::uint32 lane, expected;
    };
    const Case cases[] = {
        { 0xFFFFB000, 0xFFFFC648 }, // 176: 255 - 56.43 = 198.57; 0: 255 - 182.14 = 72.86
        { 0xFF4ADE5F, 0xFF7DE78C }, // 74: 255 - 129.29 = 125.71 -> 7D; 222: 231.43 -> E7; 95: 140.71 -> 8C
        { 0x80F80000, 0x80FA4848 }, // 248: 255 - 5 = 250, exactly; alpha kept
        { 0xFFFFFFFF, 0xFFFFFFFF },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::baselineDragColour (juce::Colour (c.lane)).getARGB(), c.expected) << std::hex << c.lane;
}
