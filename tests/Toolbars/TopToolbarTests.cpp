// The top toolbar's factory: which items each host gets, the preset menu by folders, the save
// dialog's refusals (names that would leave the preset folder, the init preset), the sync chip's
// texts and sizes, its tempo undo steps and the switches' actions.

#include "Gui/ComponentProperties.h"
#include "Gui/Toolbars/Top/TopToolbarItemFactory.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "GuiTestRuntime.h"
#include "ProcessorKinds.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Utility/TransactionLabels.h"
#include "Style/TextMeasure.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include <array>

namespace
{
std::vector<int> idsOf (const juce::Array<int>& ids)
{
    return { ids.begin(), ids.end() };
}

struct TopFactory
{
    explicit TopFactory (std::unique_ptr<OstrelProcessor> made) : processor (std::move (made)) {}
    std::unique_ptr<OstrelProcessor> processor;
    OstrelEngine& engine = processor->engine;
    juce::Component editor;
    Gui::TopToolbarItemFactory factory { engine, &editor };
};

struct TopToolbarPresets : ::testing::Test
{
    juce::TemporaryFile base;
    juce::File root;
    TopFactory top { std::make_unique<OstrelProcessor>() };

    void SetUp() override
    {
        ASSERT_TRUE (base.getFile().createDirectory().wasOk());
        root = base.getFile().getChildFile ("User");
        ASSERT_TRUE (root.createDirectory().wasOk());
        top.engine.presetManager->userFolder = root;
        top.factory.presetRoot = root.getFullPathName();
        top.engine.takeToasts();
    }
    void TearDown() override { base.getFile().deleteRecursively(); }

    int filesUnder (const juce::File& folder) const
    {
        return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
    }
};
} // namespace

TEST (TopToolbarItems, EachHostGetsItsItemSet)
{
    const std::vector<int> shared { 1, 28, 16, -3, 29, 9, 11, 12, -3, 29, 6, 7, 8, 32, 17, 30, 32 };
    auto plus = [&] (std::vector<int> tail)
    {
        auto all = shared;
        all.insert (all.end(), tail.begin(), tail.end());
        return all;
    };

    TopFactory pluginWithOutputs (processorkinds::makeAudioHostProcessor());
    juce::Array<int> ids;
    pluginWithOutputs.factory.getDefaultItemSet (ids);
    EXPECT_EQ (idsOf (ids), plus ({ 24, 33, -2, 27, 26, -3, 29, -2 }));
    EXPECT_EQ (ids.size(), 25);

    ids.clear();
    pluginWithOutputs.factory.getAllToolbarItemIds (ids);
    EXPECT_EQ (idsOf (ids), (std::vector<int> { 1, 28, 2, 5, 6, 7, 8, 9, 10, 11, 12, 24, 26, 27, 33, 16, 17, 30, -1, 29,
                                               32, -2, -3 }));

    TopFactory noteEffect (std::make_unique<OstrelProcessor>());
    ASSERT_EQ (noteEffect.processor->getTotalNumOutputChannels(), 0);
    ids.clear();
    noteEffect.factory.getDefaultItemSet (ids);
    EXPECT_EQ (idsOf (ids), plus ({ 24, -2, 27, 26, -3, 29, -2 }));

    TopFactory standalone (processorkinds::makeStandaloneProcessor());
    ids.clear();
    standalone.factory.getDefaultItemSet (ids);
    EXPECT_EQ (idsOf (ids), plus ({ 13, 14, 33, 18, 15, 19, 24, -3, 29, -2 }));
    EXPECT_EQ (ids.size(), 27);
}

TEST (TopToolbarItems, ItemsAreKeptAndLabelled)
{
    TopFactory top (processorkinds::makeStandaloneProcessor());
    auto& factory = top.factory;

    const struct
    {
        int id;
        const char* label;
        const char* tooltip;
    } rows[] = {
        { 2, "copy", "Copy" },         { 5, "new", "New Init" },   { 6, "previous", "Previous Preset" },
        { 8, "next", "Next Preset" },  { 9, "save", "Save Preset" }, { 10, "delete", "Delete Preset" },
        { 11, "undo", "Undo" },        { 12, "redo", "Redo" },     { 13, "play", "Play" },
        { 14, "stop", "Stop" },        { 16, "menu", "Menu" },
    };
    for (const auto& row : rows)
    {
        std::unique_ptr<juce::ToolbarItemComponent> item (factory.createItem (row.id));
        ASSERT_NE (item, nullptr) << row.id;
        EXPECT_EQ (item->getItemId(), row.id);
        EXPECT_EQ (item->getName(), row.label);
        auto* button = dynamic_cast<BarIconButton*> (item.get());
        ASSERT_NE (button, nullptr) << row.id;
        EXPECT_EQ (button->juce::SettableTooltipClient::getTooltip(), row.tooltip) << row.id;
    }

    EXPECT_EQ (factory.createItem (3), nullptr);
    EXPECT_EQ (factory.createItem (31), nullptr);

    std::unique_ptr<juce::ToolbarItemComponent> first (factory.createItem (24)), second (factory.createItem (24));
    EXPECT_EQ (factory.fillSwitch, second.get());
    EXPECT_EQ (second->getTooltip(), "Fill\nWhile on, steps with a Fill trig condition play and Not Fill steps rest.");

    std::unique_ptr<juce::ToolbarItemComponent> director (factory.createItem (27));
    EXPECT_EQ (factory.directorNote(), "join a bond first");
    EXPECT_TRUE (factory.directorSwitch->getTitle().isEmpty());
    std::unique_ptr<juce::ToolbarItemComponent> demo (factory.createItem (33));
    EXPECT_EQ (demo->getTitle(), "Demo sound");

    // The previous and next buttons go before the preset list, after save, undo and redo.
    std::unique_ptr<juce::ToolbarItemComponent> previous (factory.createItem (6)), save (factory.createItem (9)),
        undo (factory.createItem (11)), redo (factory.createItem (12)), list (factory.createItem (7));
    EXPECT_EQ (dynamic_cast<BarIconButton*> (previous.get())->shedLevel, 4);
    EXPECT_EQ (dynamic_cast<BarIconButton*> (save.get())->shedLevel, 3);
    EXPECT_EQ (dynamic_cast<BarIconButton*> (undo.get())->shedLevel, 2);
    EXPECT_EQ (dynamic_cast<BarIconButton*> (redo.get())->shedLevel, 0);
    EXPECT_EQ (factory.presetList->shedLevel, 4);
    factory.forgetItems();
}

TEST (TopToolbarItems, TheFillSwitchInvertsTheEnginesFlag)
{
    TopFactory top (std::make_unique<OstrelProcessor>());
    std::unique_ptr<juce::ToolbarItemComponent> item (top.factory.createItem (24));
    auto& fill = top.engine.trigConditions.fill;
    fill.store (false);
    top.factory.fillSwitch->onToggle();
    EXPECT_TRUE (fill.load());
    EXPECT_TRUE (top.factory.fillSwitch->isOn());
    top.factory.fillSwitch->onToggle();
    EXPECT_FALSE (fill.load());
}

TEST (TopToolbarItems, ClicksLeaveTheLaterWordForTheEditor)
{
    TopFactory top (std::make_unique<OstrelProcessor>());
    std::unique_ptr<juce::ToolbarItemComponent> copy (top.factory.createItem (2)), made (top.factory.createItem (5));
    dynamic_cast<juce::Button*> (copy.get())->onClick();
    dynamic_cast<juce::Button*> (made.get())->onClick();
    EXPECT_EQ (top.factory.lastAction, "new");
}

//==============================================================================
TEST (TopToolbarPresetMenu, FoldersComeFirstSortedAndIdsArePositions)
{
    const juce::StringArray names { "B/x", "A/y", "z", "A/B/w" };
    juce::PopupMenu menu;
    Gui::TopToolbarItemFactory::addPresetItems (menu, names, names, {}, "A/B/w");

    juce::StringArray top;
    juce::PopupMenu::MenuItemIterator it (menu);
    std::vector<const juce::PopupMenu::Item*> items;
    while (it.next())
        items.push_back (&it.getItem());
    ASSERT_EQ (items.size(), 3u);

    EXPECT_EQ (items[0]->text, "A");
    EXPECT_TRUE (items[0]->isTicked);
    EXPECT_EQ (items[1]->text, "B");
    EXPECT_FALSE (items[1]->isTicked);
    EXPECT_EQ (items[2]->text, "z");
    EXPECT_EQ (items[2]->itemID, 3);
    EXPECT_FALSE (items[2]->isTicked);

    // Inside A: sub-menu B (holding w, ticked), then y.
    ASSERT_NE (items[0]->subMenu, nullptr);
    juce::PopupMenu::MenuItemIterator inA (*items[0]->subMenu);
    ASSERT_TRUE (inA.next());
    EXPECT_EQ (inA.getItem().text, "B");
    EXPECT_TRUE (inA.getItem().isTicked);
    ASSERT_NE (inA.getItem().subMenu, nullptr);
    juce::PopupMenu::MenuItemIterator inAB (*inA.getItem().subMenu);
    ASSERT_TRUE (inAB.next());
    EXPECT_EQ (inAB.getItem().text, "w");
    EXPECT_EQ (inAB.getItem().itemID, 4);
    EXPECT_TRUE (inAB.getItem().isTicked);
    ASSERT_TRUE (inA.next());
    EXPECT_EQ (inA.getItem().text, "y");
    EXPECT_EQ (inA.getItem().itemID, 2);

    juce::PopupMenu::MenuItemIterator inB (*items[1]->subMenu);
    ASSERT_TRUE (inB.next());
    EXPECT_EQ (inB.getItem().text, "x");
    EXPECT_EQ (inB.getItem().itemID, 1);
}

TEST_F (TopToolbarPresets, TypedFolderNamesStayInsideTheRoot)
{
    const struct
    {
        const char* typed;
        bool made;
    } rows[] = {
        { "../x", false }, { "a/../../x", false }, { "/tmp/ostrel-absolute", false }, { "a/b", false },
        { "..", false },   { ".", false },         { "   ", false },                 { "a\\b", false },
        { "  Pads  ", true },
    };
    for (const auto& row : rows)
        EXPECT_EQ (top.factory.createPresetFolder (row.typed), row.made) << row.typed;

    EXPECT_TRUE (root.getChildFile ("Pads").isDirectory());
    EXPECT_EQ (filesUnder (root), 1);
    EXPECT_FALSE (base.getFile().getChildFile ("x").exists());
    EXPECT_FALSE (juce::File ("/tmp/ostrel-absolute").exists());
    EXPECT_EQ (filesUnder (base.getFile()), 1);

    const auto toasts = top.engine.takeToasts();
    ASSERT_EQ (toasts.size(), 7u); // a blank name is simply ignored
    EXPECT_EQ (toasts[0].title, "Folder not created");
}

TEST_F (TopToolbarPresets, ASaveOutsideTheRootOrOverTheInitPresetWritesNothing)
{
    // A sibling whose name starts with the root's is outside it.
    const auto sibling = base.getFile().getChildFile ("User2");
    top.factory.saveChosenFile (sibling.getChildFile ("Stolen"));
    top.factory.saveChosenFile (root.getChildFile ("../Escaped"));
    EXPECT_FALSE (sibling.exists());
    EXPECT_FALSE (base.getFile().getChildFile ("Escaped.ost").exists());

    top.factory.saveChosenFile (root.getChildFile (" init"));
    EXPECT_FALSE (root.getChildFile (" init.ost").exists());

    const auto toasts = top.engine.takeToasts();
    ASSERT_EQ (toasts.size(), 3u);
    for (size_t i : { 0u, 1u })
    {
        // Refused by the dialog itself, before any name reaches the preset manager.
        EXPECT_EQ (toasts[i].title, "Preset not saved");
        EXPECT_EQ (toasts[i].text, "Presets are saved inside the preset folder.");
    }
    EXPECT_EQ (toasts[2].kind, 3);
    EXPECT_EQ (toasts[2].title, "Unable to overwrite 'init.ost'");
    EXPECT_EQ (toasts[2].text, "Sorry!");

    top.factory.saveChosenFile (root.getChildFile ("Pads").getChildFile ("Soft"));
    EXPECT_TRUE (root.getChildFile ("Pads/Soft.ost").existsAsFile());
    EXPECT_EQ (top.engine.presetManager->currentName(), "User/Pads/Soft");
    EXPECT_EQ (filesUnder (base.getFile()), 1);
}

TEST_F (TopToolbarPresets, QuickSaveOfAFactoryNameLeavesTheFactoryFileAlone)
{
    const auto factoryFolder = base.getFile().getChildFile ("Factory");
    ASSERT_TRUE (factoryFolder.createDirectory().wasOk());
    top.engine.presetManager->factoryFolder = factoryFolder;
    ASSERT_TRUE (top.engine.presetManager->writePresetFile (factoryFolder.getChildFile ("Bass.ost"), "Factory/Bass"));
    const auto before = factoryFolder.getChildFile ("Bass.ost").loadFileAsString();
    top.engine.presetManager->setCurrentName ("Factory/Bass", nullptr);

    top.factory.quickSave();

    EXPECT_EQ (factoryFolder.getChildFile ("Bass.ost").loadFileAsString(), before);
    EXPECT_TRUE (root.getChildFile ("Bass.ost").existsAsFile());

    // Without a current name nothing is saved.
    top.engine.presetManager->setCurrentName ({}, nullptr);
    top.factory.quickSave();
    EXPECT_EQ (filesUnder (root), 1);
}

TEST_F (TopToolbarPresets, StepsWrapAroundTheList)
{
    for (const auto* name : { "One", "Two", "Three" })
        ASSERT_TRUE (top.engine.presetManager->savePreset (name).isNotEmpty());
    const auto names = top.engine.presetManager->names();
    ASSERT_GE (names.size(), 3);

    std::unique_ptr<juce::ToolbarItemComponent> list (top.factory.createItem (7));
    top.engine.presetManager->load (names[0]);
    top.factory.stepPreset (false);
    EXPECT_EQ (top.engine.presetManager->currentName(), names[names.size() - 1]);
    EXPECT_EQ (top.factory.presetList->nameButton.getButtonText(), names[names.size() - 1]);
    top.factory.stepPreset (true);
    EXPECT_EQ (top.engine.presetManager->currentName(), names[0]);
}

TEST_F (TopToolbarPresets, TheBrowserIsTurnedBackFromASiblingFolder)
{
    top.factory.showSavePresetDialog();
    ASSERT_NE (top.factory.presetBrowser, nullptr);
    EXPECT_EQ (top.factory.presetRoot, root.getFullPathName());

    const auto sibling = base.getFile().getChildFile ("User2");
    ASSERT_TRUE (sibling.createDirectory().wasOk());
    top.factory.presetBrowser->setRoot (sibling);
    guitest::pumpAll();
    ASSERT_NE (top.factory.presetBrowser, nullptr);
    EXPECT_EQ (top.factory.presetBrowser->getRoot(), root);

    if (auto* dialog = top.factory.saveDialog.getComponent())
        if (auto* modal = dynamic_cast<juce::AlertWindow*> (dialog))
            modal->exitModalState (0);
    guitest::pumpAll();
    EXPECT_EQ (top.factory.presetBrowser, nullptr);
}

TEST_F (TopToolbarPresets, TheSaveDialogOpensAtTheCurrentPresetsFolderAndName)
{
    // The current name carries its library's folder ("User/" or "Factory/") in front; the
    // dialog takes it off and opens inside the user folder where the rest of the name points,
    // with the preset's own name typed in and its folder as the message.
    const struct
    {
        const char* current;
        const char* folder; // under the user folder
        const char* file;
        const char* message;
    } cases[] = {
        { "User/Pads/Soft", "Pads", "Soft.ost", "Pads" },
        { "User/Lead", "", "Lead.ost", "Ostrel Presets" },
        { "Factory/Bass/Deep", "Bass", "Deep.ost", "Bass" },
        { "User/Pads/Warm/Slow", "Pads/Warm", "Slow.ost", "Pads/Warm" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.current);
        const auto folder = juce::String (c.folder).isEmpty() ? root : root.getChildFile (c.folder);
        ASSERT_TRUE (folder.createDirectory().wasOk());
        top.engine.presetManager->setCurrentName (c.current, nullptr);

        top.factory.showSavePresetDialog();
        ASSERT_NE (top.factory.presetBrowser, nullptr);
        EXPECT_EQ (top.factory.presetBrowser->getRoot().getFullPathName(), folder.getFullPathName());
        EXPECT_EQ (top.factory.presetBrowser->getSelectedFile (0).getFullPathName(), folder.getChildFile (c.file).getFullPathName());

        auto* dialog = dynamic_cast<juce::AlertWindow*> (top.factory.saveDialog.getComponent());
        ASSERT_NE (dialog, nullptr);
        // JUCE keeps the message in the dialog's text for screen readers, after its title.
        juce::String message;
        for (auto* child : dialog->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText().startsWith ("Save Preset. "))
                message = label->getText().fromFirstOccurrenceOf ("Save Preset. ", false, false);
        EXPECT_EQ (message, juce::String (c.message));

        dialog->exitModalState (0);
        guitest::pumpAll();
        EXPECT_EQ (top.factory.presetBrowser, nullptr);
    }
}

//==============================================================================
TEST (TopToolbarSyncChip, ShowsTheSourceForEachHost)
{
    TopFactory plugin (std::make_unique<OstrelProcessor>());
    Gui::SyncChip chip (15, plugin.engine);
    EXPECT_EQ (chip.sourceLabel.getText(), "DAW");
    EXPECT_EQ (chip.sourceLabel.findColour (juce::Label::textColourId), juce::Colour (0x8CFFFFFFu));
    int preferred = 0, minimum = 0, maximum = 0;
    ASSERT_TRUE (chip.getToolbarItemSizes (40, false, preferred, minimum, maximum));
    EXPECT_EQ (preferred, 118);
    EXPECT_EQ (minimum, 112);
    EXPECT_EQ (maximum, 118);
    EXPECT_FALSE (chip.getToolbarItemSizes (40, true, preferred, minimum, maximum));
    EXPECT_EQ (chip.buildPopover().getNumItems(), 0);

    TopFactory standalone (processorkinds::makeStandaloneProcessor());
    const struct
    {
        int type;
        const char* text;
        const char* longForm;
    } rows[] = { { 0, "Int", "Internal" }, { 1, "Link", "Ableton Link" }, { 2, "Ext", "Ostrel port" },
                 { 7, "Int", "Internal" } };
    for (const auto& row : rows)
    {
        standalone.engine.state.setProperty (StateTree::ids::syncType, row.type, nullptr);
        Gui::SyncChip own (15, standalone.engine);
        const auto shown = own.currentlyShown();
        EXPECT_EQ (shown.text, row.text) << row.type;
        EXPECT_EQ (shown.longForm, row.longForm) << row.type;
        EXPECT_TRUE (shown.highlight);
        EXPECT_EQ (own.sourceLabel.findColour (juce::Label::textColourId), juce::Colour (0xFFFFB000u));

        // A refresh that finds nothing changed changes nothing.
        const int changes = own.changedRefreshes();
        own.refresh();
        EXPECT_EQ (own.changedRefreshes(), changes);
    }
}

TEST (TopToolbarSyncChip, BondLabelWidthsGrowToTheirCap)
{
    EXPECT_EQ (Gui::SyncChip::labelWidthFor ("a very long bond name", false), 38);
    EXPECT_EQ (Gui::SyncChip::labelWidthFor ("ab", true), 38);
    const auto c = (int) std::ceil (ostrel::textWidth (Gui::monoFont (11.0f), "Drums · 2"));
    ASSERT_GE (c, 20);
    ASSERT_LT (c, 104);
    EXPECT_EQ (Gui::SyncChip::labelWidthFor ("Drums · 2", true), c + 18);
    EXPECT_EQ (Gui::SyncChip::labelWidthFor (juce::String::repeatedString ("W", 40), true), 122);
}

TEST (TopToolbarSyncChip, TempoHoverLinesRoundNearWholeValues)
{
    TopFactory standalone (processorkinds::makeStandaloneProcessor());
    Gui::SyncChip chip (15, standalone.engine);
    chip.tempoSlider.setRange (10.0, 400.0, 0.01);
    const struct
    {
        double value;
        const char* line;
    } rows[] = { { 120.03, "120 BPM" }, { 120.06, "120.1 BPM" }, { 99.95, "100 BPM" }, { 10.0, "10 BPM" } };
    for (const auto& row : rows)
    {
        chip.tempoSlider.setValue (row.value, juce::dontSendNotification);
        EXPECT_EQ (chip.tempoHoverLines(), juce::StringArray (row.line)) << row.value;
    }

    // Only the companion's clock names itself under the tempo in the standalone app.
    for (int type : { 0, 1, 2 })
    {
        standalone.engine.state.setProperty (StateTree::ids::syncType, type, nullptr);
        EXPECT_EQ (chip.tempoHoverLines().size(), 1) << type;
    }

    TopFactory plugin (std::make_unique<OstrelProcessor>());
    Gui::SyncChip dawChip (15, plugin.engine);
    EXPECT_EQ (dawChip.tempoHoverLines()[1], "set by the DAW");
}

TEST (TopToolbarSyncChip, ADragIsOneTempoStepAndAPauseStartsAnother)
{
    TopFactory standalone (processorkinds::makeStandaloneProcessor());
    auto& engine = standalone.engine;
    Gui::SyncChip chip (15, engine);
    engine.undoManager.clearHistory();
    const double start = (double) engine.state.getProperty (StateTree::ids::bpm, engine.currentTempo.load());

    chip.tempoChanged (120.0);
    chip.tempoChanged (121.5);
    chip.tempoChanged (122.0);
    EXPECT_DOUBLE_EQ ((double) engine.state[StateTree::ids::bpm], 122.0);
    EXPECT_DOUBLE_EQ (engine.currentTempo.load(), 122.0);
    EXPECT_TRUE (engine.undoManager.getUndoDescription().contains ("122.0"));

    engine.undoManager.coalesceTimeMs -= Gui::SyncChip::tempoMergeMs;
    chip.tempoChanged (130.0);

    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_DOUBLE_EQ ((double) engine.state[StateTree::ids::bpm], 122.0);
    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_DOUBLE_EQ ((double) engine.state.getProperty (StateTree::ids::bpm, start), start);

    // Out-of-range and non-finite values never reach the state.
    chip.tempoChanged (std::numeric_limits<double>::quiet_NaN());
    chip.tempoChanged (9000.0);
    EXPECT_DOUBLE_EQ ((double) engine.state[StateTree::ids::bpm], 400.0);
}

TEST (TopToolbarSyncChip, ATempoChangedWhileAKnobIsHeldJoinsTheKnobsStep)
{
    TopFactory standalone (processorkinds::makeStandaloneProcessor());
    auto& engine = standalone.engine;
    Gui::SyncChip chip (15, engine);
    engine.undoManager.clearHistory();
    const double start = (double) engine.state.getProperty (StateTree::ids::bpm, engine.currentTempo.load());
    const double tempo = start == 125.0 ? 126.0 : 125.0;

    auto* knob = engine.apvts.getParameter ("NOTE:TRANSPOSE");
    ASSERT_NE (knob, nullptr);
    knob->beginChangeGesture();
    const auto knobStep = ostrel::decodeTransactionName (engine.undoManager.getCurrentTransactionName()).name;
    chip.tempoChanged (tempo);
    knob->endChangeGesture();

    EXPECT_DOUBLE_EQ ((double) engine.state[StateTree::ids::bpm], tempo);
    engine.undoManager.sealPendingTransaction();
    const auto steps = engine.undoManager.getUndoDescriptions();
    ASSERT_EQ (steps.size(), 1);
    EXPECT_EQ (ostrel::decodeTransactionName (steps[0]).name, knobStep);
    EXPECT_NE (knobStep, "tempo-set");

    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_DOUBLE_EQ ((double) engine.state.getProperty (StateTree::ids::bpm, start), start);
}

//==============================================================================
TEST (TopToolbarMainMenu, WithoutAnEditorOnlyRhythmChordAndAboutShow)
{
    TopFactory top (std::make_unique<OstrelProcessor>());
    top.factory.editor = nullptr;
    auto menu = top.factory.buildMainMenu();
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            texts.add (it.getItem().text);
    EXPECT_EQ (texts, juce::StringArray ({ "Rhythm", "Chord", "About" }));

    top.factory.handleMainMenuResult (52);
    EXPECT_EQ (top.factory.lastAction, "about");
}

TEST (TopToolbarMainMenu, ANoteMapChangeIsOneUndoStepWithTheVoicesItBuilt)
{
    TopFactory top (std::make_unique<OstrelProcessor>());
    auto& engine = top.engine;
    engine.state.removeChild (engine.state.getChildWithName ("rhythm"), nullptr);
    engine.undoManager.clearHistory();
    ASSERT_FALSE (engine.rhythmTree().isValid());

    top.factory.applyNoteMapRow (2); // TR-808
    ASSERT_TRUE (engine.rhythmTree().isValid());
    EXPECT_EQ (RhythmTree::voiceInstrument (engine.rhythmTree(), 6), "CP");
    EXPECT_EQ (ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name, "rhythm-map");

    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_FALSE (engine.undoManager.canUndo());
    EXPECT_FALSE (engine.rhythmTree().isValid());

    // Rows out of range change nothing.
    top.factory.applyNoteMapRow (6);
    top.factory.applyNoteMapRow (-1);
    EXPECT_FALSE (engine.undoManager.canUndo());
}

TEST (TopToolbarMainMenu, ShowAllAfterHideIsTwoStepsAndTicksFollow)
{
    TopFactory top (std::make_unique<OstrelProcessor>());
    auto& engine = top.engine;
    auto rhythm = engine.ensureRhythmVoices();
    engine.undoManager.clearHistory();
    const int steps = RhythmTree::numSteps (rhythm);
    ASSERT_GE (steps, 1);
    // Voice 0 has a hit, every other voice is empty.
    for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
        for (int step = 0; step < steps; ++step)
            RhythmTree::setStepTrig (rhythm, voice, step, voice == 0 && step == 0, nullptr);

    top.factory.bulkRhythmEdit (Gui::TopToolbarItemFactory::hideEmptyEdit);
    EXPECT_FALSE (RhythmTree::voiceHidden (rhythm, 0));
    for (int voice = 1; voice < RhythmTree::voiceCount; ++voice)
        EXPECT_TRUE (RhythmTree::voiceHidden (rhythm, voice)) << voice;
    EXPECT_TRUE (top.factory.rhythmVoiceSets().allHidden (Gui::TopToolbarItemFactory::RhythmVoiceSets::emptySet));

    top.factory.bulkRhythmEdit (Gui::TopToolbarItemFactory::showAllEdit);
    EXPECT_FALSE (top.factory.rhythmVoiceSets().anyHidden);

    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_TRUE (RhythmTree::voiceHidden (rhythm, 5));
    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_FALSE (RhythmTree::voiceHidden (rhythm, 5));
    EXPECT_FALSE (engine.undoManager.canUndo());
}

TEST (TopToolbarItems, TheDemoMenuOffersOnAndOffOutsideABond)
{
    TopFactory top (processorkinds::makeAudioHostProcessor());
    std::unique_ptr<juce::ToolbarItemComponent> demo (top.factory.createItem (33));
    auto menu = top.factory.buildDemoSoundMenu();
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        EXPECT_TRUE (it.getItem().isEnabled);
    }
    EXPECT_EQ (texts, juce::StringArray ({ "On", "Off" }));
    top.factory.handleDemoSoundResult (1);
    EXPECT_TRUE (top.engine.demoSoundOn.load());
    top.factory.handleDemoSoundResult (7);
    EXPECT_TRUE (top.engine.demoSoundOn.load());
    top.factory.handleDemoSoundResult (2);
    EXPECT_FALSE (top.engine.demoSoundOn.load());
}

//==============================================================================
TEST (TopToolbarLogo, HairlinesFollowThePixelScaleAndTheMarkStaysNarrow)
{
    TopFactory top (std::make_unique<OstrelProcessor>());
    std::unique_ptr<juce::ToolbarItemComponent> item (top.factory.createItem (1));
    auto* logo = top.factory.logoButton;
    ASSERT_EQ (logo, item.get());
    EXPECT_EQ (logo->getTitle(), "About");
    EXPECT_EQ (logo->getName(), logo->buildLine);

    int preferred = 0, minimum = 0, maximum = 0;
    ASSERT_TRUE (logo->getToolbarItemSizes (40, false, preferred, minimum, maximum));
    EXPECT_GE (preferred, 150);
    EXPECT_EQ (minimum, preferred);
    EXPECT_EQ (maximum, preferred);

    const struct
    {
        float scale;
        float hairline;
    } rows[] = { { 1.0f, 1.0f }, { 1.25f, 0.8f }, { 2.0f, 0.9f }, { 3.0f, 0.9f } };
    for (const auto& row : rows)
    {
        logo->displayScaleOverride = row.scale;
        logo->setBounds (0, 0, 201 + (int) (row.scale * 10), 100);
        EXPECT_FLOAT_EQ (logo->pixelScale, row.scale);
        EXPECT_NEAR (logo->hairline, row.hairline, 1e-6) << row.scale;
    }

    // e = nearest (100 x 0.08) = 8: the mark's area is at most 150 - 16 wide, centred.
    logo->setBounds (0, 0, 400, 100);
    const auto area = logo->fittedArea(), content = logo->getContentArea();
    EXPECT_EQ (area.getWidth(), 134);
    EXPECT_EQ (area.getCentreX(), content.getCentreX());

    // A click asks the editor for the About window.
    logo->onClick();
    EXPECT_EQ (top.factory.lastAction, "about");
}

TEST (TopToolbarLogo, RunningJobsTakeTheBuildLinesPlaceAndTheLastOneLingers)
{
    TopFactory top (std::make_unique<OstrelProcessor>());
    std::unique_ptr<juce::ToolbarItemComponent> item (top.factory.createItem (1));
    auto* logo = top.factory.logoButton;
    logo->setBounds (0, 0, 200, 50);
    const auto holds = [logo] { return Gui::readLinesProperty (logo, "ostrelHolds", nullptr).joinIntoString ("|"); };

    logo->refreshTick();
    EXPECT_FALSE (logo->jobLabel.isVisible());
    EXPECT_EQ (logo->getButtonText(), logo->buildLine);
    EXPECT_EQ (logo->getTooltip(), "Show About");

    auto& jobs = top.engine.activities;
    const int clips = jobs.begin ("Preparing clips");
    jobs.setProgress (clips, 0.256f);
    const int other = jobs.begin ("Scanning", 0, 1); // no progress to show
    logo->refreshTick();
    EXPECT_TRUE (logo->jobLabel.isVisible());
    EXPECT_TRUE (logo->jobProgressBar.isVisible());
    EXPECT_EQ (logo->jobLabel.getText(), "Preparing clips  +1") << "the older job, and how many more";
    EXPECT_NEAR (logo->jobProgress, 0.256, 1e-6);
    EXPECT_EQ (logo->getButtonText(), "");
    EXPECT_EQ (logo->getTooltip(), "About");
    EXPECT_EQ (holds(), "Preparing clips (26%)|Scanning");

    // The rows under the mark in a 50-pixel button: u = 46, a = 18, p = 5.
    EXPECT_EQ (logo->jobLabel.getBounds().getY(), 30);
    EXPECT_EQ (logo->jobLabel.getHeight(), 11);
    EXPECT_EQ (logo->jobProgressBar.getBounds().getY(), 43);
    EXPECT_EQ (logo->jobProgressBar.getHeight(), 5);

    jobs.finish (clips);
    logo->refreshTick();
    EXPECT_EQ (logo->jobLabel.getText(), "Scanning");
    EXPECT_EQ (logo->jobProgress, -1.0) << "a job without progress shows a moving bar";
    EXPECT_EQ (holds(), "Scanning");

    // The last job's name stays for 400 ms after it ended, then the build line returns.
    jobs.finish (other);
    logo->refreshTick();
    EXPECT_TRUE (logo->jobLabel.isVisible());
    EXPECT_EQ (logo->jobLabel.getText(), "Scanning");
    EXPECT_EQ (logo->getTooltip(), "About");
    juce::Thread::sleep (450);
    logo->refreshTick();
    EXPECT_FALSE (logo->jobLabel.isVisible());
    EXPECT_FALSE (logo->jobProgressBar.isVisible());
    EXPECT_EQ (logo->getButtonText(), logo->buildLine);
    EXPECT_EQ (logo->getTooltip(), "Show About");
    EXPECT_EQ (holds(), "");
}

TEST (TopToolbarLogo, TheOutlineFollowsTheBondOnEveryFifteenthTick)
{
    TopFactory top (std::make_unique<OstrelProcessor>());
    std::unique_ptr<juce::ToolbarItemComponent> item (top.factory.createItem (1));
    auto* logo = top.factory.logoButton;
    bool follower = true;
    logo->isBondFollower = [&follower] { return follower; };

    for (int tick = 1; tick <= 14; ++tick)
    {
        logo->refreshTick();
        EXPECT_FALSE (logo->shownAsFollower) << tick;
    }
    logo->refreshTick();
    EXPECT_TRUE (logo->shownAsFollower);

    follower = false;
    for (int tick = 1; tick <= 14; ++tick)
        logo->refreshTick();
    EXPECT_TRUE (logo->shownAsFollower);
    logo->refreshTick();
    EXPECT_FALSE (logo->shownAsFollower);
}

namespace
{
/** Counts every repaint asked of the component it is attached to or of any visible child:
    JUCE hands each one to the component's cached image before anything is drawn. */
struct RepaintCounter final : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}
    int count = 0;
};
} // namespace

// The periodic checks of the top toolbar's items ask for no repaint while nothing they show
// changes: the logo's tick, the switch's 30 Hz easing and flash, the time signature's 4 Hz and
// the tempo chip's 250 ms refresh.
TEST (TopToolbarTimers, NothingChangedRepaintsNothing)
{
    TopFactory top (processorkinds::makeStandaloneProcessor());
    juce::Component bar;
    bar.setBounds (0, 0, 1140, 50);
    bar.setVisible (true);
    std::vector<std::unique_ptr<juce::ToolbarItemComponent>> items;
    int x = 0;
    for (const int id : { 1, 17, 19, 15 })
    {
        items.emplace_back (top.factory.createItem (id));
        ASSERT_NE (items.back(), nullptr) << id;
        items.back()->setBounds (x, 0, 200, 50);
        bar.addAndMakeVisible (*items.back());
        x += 210;
    }
    auto* logo = top.factory.logoButton;
    auto& sequencerSwitch = top.factory.viewModeItem->sequencerSwitch;

    // One round to settle what the first look finds.
    for (int tick = 0; tick < 30; ++tick)
        logo->refreshTick();
    for (int tick = 0; tick < 20; ++tick)
        sequencerSwitch.timerCallback();
    top.factory.timeSignatureItem->refresh();
    top.factory.syncChip->refresh();

    auto* counter = new RepaintCounter();
    bar.setCachedComponentImage (counter);
    counter->count = 0; // attaching it repaints once
    for (int tick = 0; tick < 60; ++tick)
        logo->refreshTick();
    EXPECT_EQ (counter->count, 0) << "logo";
    for (int tick = 0; tick < 30; ++tick)
        sequencerSwitch.timerCallback();
    EXPECT_EQ (counter->count, 0) << "sequencer switch";
    for (int tick = 0; tick < 4; ++tick)
        top.factory.timeSignatureItem->refresh();
    EXPECT_EQ (counter->count, 0) << "time signature";
    for (int tick = 0; tick < 4; ++tick)
        top.factory.syncChip->refresh();
    EXPECT_EQ (counter->count, 0) << "tempo chip";

    // The counter does see a change: a job starting shows on the logo.
    top.engine.activities.begin ("Preparing clips");
    logo->refreshTick();
    EXPECT_GT (counter->count, 0);
    bar.setCachedComponentImage (nullptr);
}

TEST_F (TopToolbarPresets, AListNeverAsksForMoreThan300Pixels)
{
    std::unique_ptr<juce::ToolbarItemComponent> item (top.factory.createItem (7));
    auto* list = top.factory.presetList;
    // The minimum follows the shortest form of the part after the last "/".
    list->nameButton.setButtonText ("User/" + juce::String::repeatedString ("A long folder name/", 8) + "Pads");
    int preferred = 0, minimum = 0, maximum = 0;
    ASSERT_TRUE (list->shedItemSizes (40, false, preferred, minimum, maximum));
    EXPECT_EQ (maximum, 300);
    EXPECT_EQ (preferred, 300);
    EXPECT_LT (minimum, 100);
    EXPECT_GE (minimum, 1);
    EXPECT_FALSE (list->shedItemSizes (40, true, preferred, minimum, maximum));
}

TEST_F (TopToolbarPresets, AShortNameKeepsTheWidthOfTheItemsLabel)
{
    std::unique_ptr<juce::ToolbarItemComponent> item (top.factory.createItem (7));
    auto* list = top.factory.presetList;

    // Names narrower than the label "preset" all take the label's width, and outside a toolbar
    // the minimum is held there too.
    const auto sizesFor = [list] (const char* name)
    {
        list->nameButton.setButtonText (name);
        std::array<int, 3> sizes { 0, 0, 0 };
        EXPECT_TRUE (list->shedItemSizes (40, false, sizes[0], sizes[1], sizes[2]));
        return sizes;
    };
    const auto narrow = sizesFor ("i");
    const auto wide = sizesFor ("ii");
    EXPECT_EQ (narrow[0], wide[0]);
    EXPECT_EQ (narrow[1], narrow[0]);
    EXPECT_EQ (wide[1], wide[0]);
    EXPECT_EQ (narrow[2], 300);
}

TEST_F (TopToolbarPresets, EachListedPresetLoadsTheFileAtItsMenuPath)
{
    // Folders are sub-menus: an item's path through the menu is its listed name, and choosing it
    // loads the file of that name under the user folder.
    const juce::StringArray saved { "Bass", "Keys/Pad", "Keys/Soft/Bell", "Drums", "Keys/Soft/Air" };
    for (const auto& name : saved)
        ASSERT_TRUE (top.engine.presetManager->savePreset (name).isNotEmpty()) << name;
    std::unique_ptr<juce::ToolbarItemComponent> item (top.factory.createItem (7));
    auto& list = *top.factory.presetList;
    list.reloadList();

    std::vector<std::pair<juce::String, int>> leaves;
    std::function<void (const juce::PopupMenu&, const juce::String&)> walk = [&] (const juce::PopupMenu& menu, const juce::String& path)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& entry = it.getItem();
            if (entry.subMenu != nullptr)
                walk (*entry.subMenu, path + entry.text + "/");
            else if (entry.itemID > 0)
                leaves.emplace_back (path + entry.text, entry.itemID);
        }
    };
    walk (list.buildMenu(), {});
    const auto listed = list.names;

    int ours = 0;
    for (const auto& [path, id] : leaves)
    {
        SCOPED_TRACE (path);
        ASSERT_GE (id, 1);
        ASSERT_LE (id, listed.size());
        EXPECT_EQ (listed[id - 1], path) << "the id is the name's position plus one";
        if (! path.startsWith ("User/"))
            continue;
        ++ours;
        list.handleResult (id, listed);
        EXPECT_EQ (top.engine.presetManager->currentName(), path);
        EXPECT_EQ (top.engine.presetManager->currentFile(), root.getChildFile (path.fromFirstOccurrenceOf ("User/", false, false) + ".ost"));
        EXPECT_EQ (list.nameButton.getButtonText(), path);
    }
    EXPECT_EQ (ours, saved.size());

    // The menu's own entry for the current preset, and ids outside the list, load nothing.
    const auto current = top.engine.presetManager->currentName();
    for (const int id : { 0, listed.size() + 1, -7 })
        list.handleResult (id, listed);
    EXPECT_EQ (top.engine.presetManager->currentName(), current);
}
