// The editor's dialogs (global settings, new preset, delete preset), the phrase target, and what
// the change messages of the engine, its undo manager and the toolbars turn into.

#include "OstrelEditor.h"

#include "Gui/AlertWindow.h"
#include "Gui/ComponentProperties.h"
#include "Gui/GestureLabel.h"
#include "OstrelProcessor.h"
#include "Gui/Toolbars/Bottom/PhraseToolbarItems.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/VariantManager.h"
#include "Utility/SettingsKeys.h"

namespace
{
bool anyModalOpen()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
}

/** An OK / Cancel question attached to the editor; it deletes itself when answered, and the
    answer reaches the editor only while it exists. */
void askEditor (OstrelEditor& editor, const juce::String& title, const juce::String& message,
                void (OstrelEditor::*answer) (int))
{
    auto* alert = new ostrel::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, &editor);
    alert->addOkCancelButtons();
    alert->enterModalState (true,
                            juce::ModalCallbackFunction::create ([weak = juce::Component::SafePointer<OstrelEditor> (&editor),
                                                                  answer] (int result)
                            {
                                if (weak != nullptr)
                                    (weak.getComponent()->*answer) (result);
                            }),
                            true);
}
} // namespace

//==============================================================================
void OstrelEditor::globalSettings()
{
    auto* file = settings();
    if (anyModalOpen() || file == nullptr)
        return;

    auto* alert = new ostrel::AlertWindow ("Settings",
                                           "Please enter your preferences (these apply to every Ostrel, open now or later)",
                                           juce::MessageBoxIconType::NoIcon, this);
    settingsAlert = alert;

    const auto addChoice = [alert] (const char* name, const juce::StringArray& items, const char* label, int selected)
    {
        alert->addComboBox (name, items, label);
        if (auto* combo = alert->getComboBoxComponent (name))
            combo->setSelectedId (selected, juce::sendNotificationAsync);
    };
    addChoice ("macros", { "per Preset/Pattern", "Global" }, "Macros are", engine.globalMacros.load() ? 2 : 1);
    addChoice ("settings", { "per Preset", "Global" }, "Settings are", engine.globalSettingsEnabled.load() ? 2 : 1);
    addChoice ("hoverBubbles", { "Off", "On" }, "Hover bubbles",
               file->getBoolValue (ostrel::settings::hoverBubbles.name, ostrel::settings::hoverBubbles.defaultValue) ? 2 : 1);

    if (auto* combo = alert->getComboBoxComponent ("hoverBubbles"))
        combo->setTooltip ("Hover bubbles\nOff, no control explains itself on hover, and a shortened label no longer "
                           "shows its full text.");

    alert->addSpacer (4);
    alert->addOkCancelButtons();
    alert->enterModalState (true,
                            juce::ModalCallbackFunction::create (
                                [weak = juce::Component::SafePointer<OstrelEditor> (this),
                                 shown = juce::Component::SafePointer<juce::Component> (alert)] (int result)
                                {
                                    if (weak != nullptr && weak->settingsAlert == shown.getComponent())
                                        weak->globalSettingsResult (result);
                                    else
                                        delete shown.getComponent();
                                }),
                            false);
}

void OstrelEditor::globalSettingsResult (int result)
{
    auto* alert = settingsAlert;
    settingsAlert = nullptr;
    if (alert == nullptr)
        return;

    if (result != 0)
    {
        auto* file = settings();
        const auto chosen = [alert] (const char* name, bool& found)
        {
            auto* combo = alert->getComboBoxComponent (name);
            found = combo != nullptr;
            return found && combo->getSelectedId() == 2;
        };

        bool found = false;
        if (const bool global = chosen ("macros", found); found)
        {
            engine.globalMacros.store (global);
            if (file != nullptr)
                file->setValue (ostrel::settings::globalMacros.name, global);
        }
        if (const bool global = chosen ("settings", found); found)
        {
            engine.globalSettingsEnabled.store (global);
            if (file != nullptr)
                file->setValue (ostrel::settings::globalSettings.name, global);
        }
        if (const bool on = chosen ("hoverBubbles", found); found)
        {
            if (file != nullptr)
                file->setValue (ostrel::settings::hoverBubbles.name, on);
            Gui::hoverBubblesEnabled.exchange (on);
        }
    }

    delete alert;
    if (isShowing())
        grabKeyboardFocus();
}

//==============================================================================
juce::String OstrelEditor::newPresetMessage() const
{
    const int current = juce::jmax (0, Service::VariantManager::patternSlot (engine.state));
    const auto stored = engine.state.getChildWithName (ostrel::ids::variants);

    juce::StringArray labels;
    for (int slot = 0; slot < Service::VariantManager::slotCount; ++slot)
    {
        const auto label = OstrelEngine::patternLabel (slot);
        if (slot == current)
            labels.add (label + " (current)");
        else if (Service::VariantManager::slotHolds (stored, slot))
            labels.add (label);
    }

    juce::String message ("This empties ");
    message << labels.size() << (labels.size() == 1 ? " pattern (" : " patterns (") << labels.joinIntoString (", ") << ")";

    if (const auto* presets = engine.presetManager.get())
        if (const auto name = presets->currentName(); name.isNotEmpty())
            message << " and drops the link to preset '" << name << "'";

    message << ".\nUndo brings it all back. New Pattern starts over the shown pattern only.";
    return message;
}

void OstrelEditor::newPresetWithConfirm()
{
    if (anyModalOpen())
        return;

    askEditor (*this, "New Preset", newPresetMessage(), &OstrelEditor::newPresetResult);
}

void OstrelEditor::newPresetResult (int result)
{
    if (result == 0)
        return;

    {
        const OstrelEngine::ScopedEditLocks locks (engine);

        // The instance's own bond membership, stores and sounds stay, as New Pattern keeps them.
        replaceStateChildren ("preset-new", {}, { "unifiedLocal", "rigs", "pluginStates", "sounds" });

        for (auto* store : { engine.presetManager.get(), engine.patternManager.get() })
            if (store != nullptr)
                store->setCurrentName ({}, &engine.undoManager);

        engine.undoManager.perform (new ostrel::WholeTreeMark (engine, true));
        engine.changeReason = "new-preset";
        engine.sendChangeMessage();
    }

    engine.presetModified = false;
    presetMarkedModified = false;
    if (! isStandalone())
        engine.refreshRouting();
}

//==============================================================================
void OstrelEditor::deletePresetWithConfirm()
{
    if (anyModalOpen() || engine.presetManager == nullptr)
        return;

    const auto name = engine.presetManager->currentName();
    if (name.isEmpty())
        return;

    askEditor (*this, "Delete Preset '" + name + "'", "Are you sure you want to delete this preset?",
               &OstrelEditor::deletePresetResult);
}

void OstrelEditor::deletePresetResult (int result)
{
    if (result == 0 || engine.presetManager == nullptr)
        return;

    engine.presetManager->remove (engine.presetManager->currentName());
    if (auto* list = topToolbarFactory.presetList)
        list->reloadList();
}

//==============================================================================
void OstrelEditor::setPatternTarget (unsigned int target)
{
    if (target > 2 || (int) target == engine.patternTarget)
        return;

    engine.patternTarget = (int) target;
    if (auto* file = settings())
        file->setValue (ostrel::settings::patternTarget.name, (int) target);

    if (auto* phrases = engine.patternManager.get(); phrases != nullptr && engine.stateBindings != nullptr)
    {
        const auto& side = target == 1 ? views().antiPatternName_ : views().patternName_;
        phrases->setCurrentName (side.get(), nullptr);
    }

    if (auto* list = dynamic_cast<Gui::PatternListToolbarComboBox*> (bottomToolbarFactory.phraseList))
        list->reloadList();
    engine.reflectPatternSetup();
    if (auto* toggle = dynamic_cast<Gui::PatternTargetToolbarToggle*> (bottomToolbarFactory.phraseTargetToggle))
        toggle->refresh();
    refreshToolbarFromDisk();
}

//==============================================================================
void OstrelEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The broadcaster's own delivery finishes first; a message that arrives after the editor
    // closed finds nothing.
    juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<OstrelEditor> (this), source]
    {
        if (weak != nullptr && source != nullptr)
            weak->handleChange (source);
    });
}

juce::Rectangle<int> OstrelEditor::sidepanelButtonArea() const
{
    if (auto* button = bottomToolbarFactory.sidepanelButton)
        return button->getScreenBounds();
    return {};
}

void OstrelEditor::sidepanelIconClicked()
{
    if (! rightDock.dock.getEntries().empty() && rightDock.sidePanelsHidden)
        showSidepanelMenu (sidepanelButtonArea(), ostrel::menu::Trigger::click);
}

void OstrelEditor::handleChange (juce::ChangeBroadcaster* source)
{
    if (source == &rightDock.mainPanel.laneParams.variantsPanel)
    {
        refreshAllViews();
        return;
    }
    if (source == &engine)
    {
        if (engine.changeReason == "lanes-changed" && engine.changeCount > 0)
        {
            refreshPending = true;
            engine.changeCount = 0;
        }
        if (engine.changeNotice == "temperature-changed")
            if (bottomToolbarFactory.setTemperatureValue)
                bottomToolbarFactory.setTemperatureValue ((float) engine.generatorTemperature);
        return;
    }

    if (source == &engine.undoManager)
    {
        auto& undo = engine.undoManager;
        const auto describe = [] (juce::Button* button, bool possible, const char* tooltip, const juce::String& label)
        {
            if (button == nullptr)
                return;
            button->setEnabled (possible);
            button->setTooltip (tooltip);
            // The step reads as the history list shows it.
            const auto decoded = ostrel::decodeTransactionName (label);
            const auto line = label.isEmpty() ? juce::String() : Gui::gestureLabel (decoded.name, decoded.detail);
            Gui::setHolds (*button, possible ? juce::StringArray { line } : juce::StringArray());
        };
        describe (topToolbarFactory.undoButton, undo.canUndo(), "Undo", undo.getUndoDescription());
        describe (topToolbarFactory.redoButton, undo.canRedo(), "Redo", undo.getRedoDescription());
        refreshPending = true;
        return;
    }

    if (source == &topToolbarFactory)
    {
        const auto action = topToolbarFactory.lastAction;
        if (action == "new")
            newPresetWithConfirm();
        else if (action == "copy" && engine.copyPaste != nullptr)
            engine.copyPaste->copy();
        else if (action == "about")
            showAboutWindow();
        return;
    }

    if (source == &bottomToolbarFactory)
    {
        auto& action = bottomToolbarFactory.lastAction;
        if (action == "clips")
        {
            action.clear();
            toggleSidepanel (views().showClips_, "clips", "view-toggle-clips-panel");
        }
        else if (action == "sidepanel")
        {
            action.clear();
            if (rightDock.dock.getEntries().empty())
            {
                showSidepanelMenu (sidepanelButtonArea(), ostrel::menu::Trigger::click);
            }
            else if (rightDock.sidePanelsHidden)
            {
                // Room for the hidden column first; the menu only when it still does not fit.
                growForLadderElement ("sidePanel", 3);
                juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<OstrelEditor> (this)]
                {
                    if (weak != nullptr)
                        weak->sidepanelIconClicked();
                });
            }
            else
            {
                closeSidepanel();
            }
        }
        else if (action == "sidepanel-menu")
        {
            action.clear();
            showSidepanelMenu (sidepanelButtonArea(), ostrel::menu::Trigger::contextClick);
        }
        else if (action == "keyboard")
        {
            toggleKeyboard (true);
        }
    }
}
