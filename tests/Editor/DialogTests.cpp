// The settings dialog, New Preset with its confirmation and one-step undo, and Delete Preset.

#include "EditorFixture.h"

#include "Gui/AlertWindow.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"

#include <memory>

using namespace editortest;

namespace
{
struct Dialogs : EditorTest
{
    static ostrel::AlertWindow* openAlert()
    {
        auto* modal = juce::ModalComponentManager::getInstance();
        return modal->getNumModalComponents() > 0 ? dynamic_cast<ostrel::AlertWindow*> (modal->getModalComponent (0))
                                                  : nullptr;
    }

    /** Dismisses the open alert with a button's result and lets its callback run. */
    static void answer (int result)
    {
        if (auto* alert = openAlert())
            alert->exitModalState (result);
        pumpAll();
    }

    void storeVariant (const char* label, bool withContent)
    {
        auto variants = engine.state.getOrCreateChildWithName ("variants", nullptr);
        juce::ValueTree stored (juce::Identifier (juce::String ("variant:") + label));
        if (withContent)
            stored.appendChild (juce::ValueTree ("rhythm"), nullptr);
        variants.appendChild (stored, nullptr);
    }

    void setSlot (int slot) { StateTree::findParam (engine.state, "PATTERN").setProperty ("value", slot, nullptr); }
};
} // namespace

TEST_F (Dialogs, SettingsStartFromTheStoredChoicesAndCancelChangesNothing)
{
    open();
    settings().removeValue ("ui/hoverBubbles");
    engine.globalMacros.store (true);
    engine.globalSettingsEnabled.store (false);

    editor->globalSettings();
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (editor->settingsAlert, alert);
    EXPECT_EQ (alert->getName(), "Settings");
    EXPECT_EQ (alert->getComboBoxComponent ("macros")->getSelectedId(), 2);
    EXPECT_EQ (alert->getComboBoxComponent ("settings")->getSelectedId(), 1);
    EXPECT_EQ (alert->getComboBoxComponent ("hoverBubbles")->getSelectedId(), 2) << "absent reads as On";
    EXPECT_EQ (alert->getComboBoxComponent ("macros")->getItemText (0), "per Preset/Pattern");
    EXPECT_EQ (alert->getComboBoxComponent ("settings")->getItemText (1), "Global");
    EXPECT_EQ (alert->getComboBoxComponent ("hoverBubbles")->getTooltip(),
               "Hover bubbles\nOff, no control explains itself on hover, and a shortened label no longer shows its full text.");

    // A second request while it is open is ignored.
    editor->globalSettings();
    EXPECT_EQ (openAlert(), alert);

    alert->getComboBoxComponent ("macros")->setSelectedId (1);
    answer (0);
    EXPECT_EQ (editor->settingsAlert, nullptr);
    EXPECT_EQ (openAlert(), nullptr);
    EXPECT_TRUE (engine.globalMacros.load());
    EXPECT_FALSE (engine.globalSettingsEnabled.load());
    EXPECT_FALSE (settings().containsKey ("ui/hoverBubbles"));
}

TEST_F (Dialogs, SettingsOkWritesTheFlagsTheFileAndTheBubbles)
{
    open();
    editor->globalSettings();
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    alert->getComboBoxComponent ("macros")->setSelectedId (1);
    alert->getComboBoxComponent ("settings")->setSelectedId (2);
    alert->getComboBoxComponent ("hoverBubbles")->setSelectedId (1);
    answer (1);

    EXPECT_FALSE (engine.globalMacros.load());
    EXPECT_TRUE (engine.globalSettingsEnabled.load());
    EXPECT_FALSE (settings().getBoolValue ("settings/global/macros", true));
    EXPECT_TRUE (settings().getBoolValue ("settings/global/settings", false));
    EXPECT_FALSE (settings().getBoolValue ("ui/hoverBubbles", true));
    EXPECT_FALSE (Gui::hoverBubblesEnabled.load());

    // The next window reads the choice.
    editor.reset();
    Gui::hoverBubblesEnabled = true;
    open();
    EXPECT_FALSE (Gui::hoverBubblesEnabled.load());
    settings().removeValue ("ui/hoverBubbles");
    Gui::hoverBubblesEnabled = true;
}

TEST_F (Dialogs, NewPresetNamesEverySlotWithContentAndThePresetLink)
{
    open();
    engine.state.removeChild (engine.state.getChildWithName ("variants"), nullptr);
    setSlot (0);
    engine.presetManager->setCurrentName ("Night Drive", nullptr);
    storeVariant ("A03", true);
    storeVariant ("B01", true);
    storeVariant ("C05", false); // exists but holds nothing
    EXPECT_EQ (editor->newPresetMessage(),
               "This empties 3 patterns (A01 (current), A03, B01) and drops the link to preset 'Night Drive'.\n"
               "Undo brings it all back. New Pattern starts over the shown pattern only.");

    engine.state.removeChild (engine.state.getChildWithName ("variants"), nullptr);
    engine.presetManager->setCurrentName ({}, nullptr);
    setSlot (17);
    EXPECT_EQ (editor->newPresetMessage(),
               "This empties 1 pattern (B02 (current)).\nUndo brings it all back. New Pattern starts over the shown pattern only.");

    // A stored slot outside the slots is read as the nearest slot, as every reader of it does.
    storeVariant ("A02", true);
    setSlot (128);
    EXPECT_EQ (editor->newPresetMessage(), "This empties 2 patterns (A02, H16 (current)).\nUndo brings it all back. "
                                           "New Pattern starts over the shown pattern only.");
    setSlot (-5);
    EXPECT_EQ (editor->newPresetMessage(), "This empties 2 patterns (A01 (current), A02).\nUndo brings it all back. "
                                           "New Pattern starts over the shown pattern only.");
}

TEST_F (Dialogs, NewPresetAsksFirstAndIsOneStepThatUndoTakesBackExactly)
{
    open();
    auto& state = engine.state;
    state.getOrCreateChildWithName ("unifiedLocal", nullptr).setProperty ("role", 4, nullptr);
    state.appendChild (juce::ValueTree ("sounds").setProperty ("kept", 1, nullptr), nullptr);
    engine.rigStore = juce::ValueTree ("rigs").setProperty ("mark", "rig", nullptr);
    storeVariant ("A05", true);
    engine.presetManager->setCurrentName ("Night Drive", nullptr);
    engine.patternManager->setCurrentName ("Low Tide", nullptr);
    engine.undoManager.clearHistory();
    const auto before = textOf (state);
    const auto ownBond = textOf (state.getChildWithName ("unifiedLocal"));

    perform (0x2031);
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "New Preset");
    answer (0);
    EXPECT_EQ (firstDifference (textOf (state), before), "") << "Cancel does nothing";

    perform (0x2031);
    answer (1);
    EXPECT_EQ (newestTransaction(), named ("preset-new", ""));
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_EQ (textOf (state.getChildWithName ("unifiedLocal")), ownBond);
    EXPECT_EQ ((int) state.getChildWithName ("sounds")["kept"], 1);
    EXPECT_EQ (engine.rigStore["mark"].toString(), "rig");
    EXPECT_FALSE (state.getChildWithName ("variants").getChildWithName ("variant:A05").isValid());
    EXPECT_TRUE (engine.presetManager->currentName().isEmpty());
    EXPECT_TRUE (engine.patternManager->currentName().isEmpty());
    EXPECT_EQ (engine.changeReason, "new-preset");
    EXPECT_FALSE (engine.presetModified);
    const auto after = textOf (state);

    engine.undo();
    EXPECT_EQ (firstDifference (textOf (state), before), "");
    EXPECT_EQ (engine.presetManager->currentName(), "Night Drive");
    engine.redo();
    EXPECT_EQ (firstDifference (textOf (state), after), "");
}

// The bindings follow the live tree's lanes through New Preset, its undo and its redo: the values
// read are the tree's, and a value written afterwards reaches what the snapshot reads. An old
// tree written while its undo held it is read again when it comes back, not from what was read
// when it left.
TEST_F (Dialogs, NewPresetUndoAndRedoKeepTheLaneBindingsOnTheLiveTree)
{
    open();
    auto& state = engine.state;
    auto& values = *engine.stateBindings;
    auto& rhythm = *engine.rhythmBindings;
    const juce::String laneId (ostrel::passLaneNames[0]);

    // Voice 0's trigger lane, 16 steps at 100, step 2 at 33; pass lane 0's step 3 at 77.
    auto rhythmPart = state.getOrCreateChildWithName ("rhythm", nullptr);
    auto voice = RhythmTree::findVoice (rhythmPart, 0);
    if (! voice.isValid())
    {
        voice = juce::ValueTree ("voice").setProperty ("index", 0, nullptr);
        rhythmPart.appendChild (voice, nullptr);
    }
    ASSERT_TRUE (RhythmTree::findVoice (rhythmPart, 0) == voice);
    if (auto old = voice.getChildWithName ("deviation:trigger"); old.isValid())
        voice.removeChild (old, nullptr);
    juce::ValueTree trigger ("deviation:trigger");
    for (int s = 0; s < 16; ++s)
        trigger.appendChild (juce::ValueTree ("step").setProperty ("value", s == 2 ? 33 : 100, nullptr), nullptr);
    voice.appendChild (trigger, nullptr);
    engine.connectValues();

    const auto denseLane = Service::StateBindings::laneTreeFor (state, laneId);
    ASSERT_GE (denseLane.getNumChildren(), 4);
    denseLane.getChild (3).setProperty ("value", 77, nullptr);
    // Pass lane 1's step 3 at 78: each lane is bound again from its own part of the record.
    const auto secondLane = Service::StateBindings::laneTreeFor (state, ostrel::passLaneNames[1]);
    ASSERT_GE (secondLane.getNumChildren(), 4);
    secondLane.getChild (3).setProperty ("value", 78, nullptr);

    auto laneStepOf = [&] (int lane, int step)
    {
        auto steps = std::make_unique<ostrel::LaneSteps>();
        values.readLaneSteps (lane, *steps);
        return (int) steps->values[(size_t) step];
    };
    auto laneStep = [&] (int step) { return laneStepOf (0, step); };
    auto triggerStep = [&] (int step) { return (int) rhythm.rhythmVoices_[0].lanes[0].values.load ((size_t) step); };
    ASSERT_EQ (laneStep (3), 77);
    ASSERT_EQ (triggerStep (2), 33);
    engine.undoManager.clearHistory();

    editor->newPresetResult (1);
    const auto freshLane = Service::StateBindings::laneTreeFor (state, laneId);
    ASSERT_TRUE (freshLane.isValid());
    EXPECT_NE (freshLane, denseLane);
    EXPECT_TRUE (values.laneBindings_[0].values.lane() == freshLane);

    // Undo: the old tree, unchanged while held, comes back with its values, and the bindings
    // listen to it again.
    engine.undo();
    EXPECT_TRUE (Service::StateBindings::laneTreeFor (state, laneId) == denseLane);
    EXPECT_TRUE (values.laneBindings_[0].values.lane() == denseLane);
    EXPECT_EQ (laneStep (3), 77);
    EXPECT_EQ (laneStepOf (1, 3), 78);
    EXPECT_EQ (triggerStep (2), 33);
    EXPECT_EQ (triggerStep (15), 100);
    EXPECT_EQ (triggerStep (16), 100) << "past the lane's steps";
    denseLane.getChild (3).setProperty ("value", 61, nullptr);
    trigger.getChild (2).setProperty ("value", 44, nullptr);
    EXPECT_EQ (laneStep (3), 61);
    EXPECT_EQ (triggerStep (2), 44);

    // Redo, then the held old tree is written: its undo must read what it holds now.
    engine.redo();
    EXPECT_TRUE (values.laneBindings_[0].values.lane() == Service::StateBindings::laneTreeFor (state, laneId));
    EXPECT_FALSE (values.laneBindings_[0].values.lane() == denseLane);
    const auto freshAgain = Service::StateBindings::laneTreeFor (state, laneId);
    freshAgain.getChild (1).setProperty ("value", 12, nullptr);
    EXPECT_EQ (laneStep (1), 12);
    denseLane.getChild (3).setProperty ("value", 55, nullptr);
    trigger.getChild (2).setProperty ("value", 66, nullptr);
    engine.undo();
    EXPECT_EQ (laneStep (3), 55);
    EXPECT_EQ (triggerStep (2), 66);

    // And the fresh tree, written while held, reads what it holds when redone.
    freshAgain.getChild (1).setProperty ("value", 13, nullptr);
    engine.redo();
    EXPECT_EQ (laneStep (1), 13);
}

TEST_F (Dialogs, DeletePresetAsksAndRemovesTheCurrentPresetOnOk)
{
    open();
    auto& presets = *engine.presetManager;
    const auto path = presets.savePreset ("Doomed Groove");
    const juce::File file (path);
    ASSERT_TRUE (file.existsAsFile()) << path;
    presets.setCurrentName ("Doomed Groove", nullptr);

    perform (0x2008);
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Delete Preset 'Doomed Groove'");
    answer (0);
    EXPECT_TRUE (file.existsAsFile());

    perform (0x2008);
    answer (1);
    EXPECT_FALSE (file.existsAsFile());
}

TEST_F (Dialogs, AModalWindowKeepsTheDialogCommandsAway)
{
    open();
    editor->globalSettings();
    ASSERT_NE (openAlert(), nullptr);
    const auto modals = juce::ModalComponentManager::getInstance()->getNumModalComponents();
    for (const auto id : { 0x2007, 0x2008, 0x2031, 0x2040, 0x2041 })
    {
        EXPECT_TRUE (perform (id));
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), modals) << id;
    }
    answer (0);
}

TEST_F (Dialogs, ClosingTheWindowWithAnAlertOpenLeavesNothingBehind)
{
    open();
    editor->globalSettings();
    perform (0x2031);
    ASSERT_NE (openAlert(), nullptr);
    editor.reset();
    pumpAll();
    EXPECT_EQ (openAlert(), nullptr);
}
