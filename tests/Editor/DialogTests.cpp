// The settings dialog, New Preset with its confirmation and one-step undo, and Delete Preset.

#include "EditorFixture.h"

#include "Gui/AlertWindow.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/StateTree.h"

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
