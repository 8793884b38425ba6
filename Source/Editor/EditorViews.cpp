// What the editor refreshes after a change: the standalone transport items, the phrase items
// from the disk, and every state-dependent view; and starting the tour.

#include "OstrelEditor.h"

#include "OstrelProcessor.h"
#include "Gui/Toolbars/Bottom/GeneratorSliderItems.h"
#include "Gui/Toolbars/Bottom/PhraseToolbarItems.h"
#include "Gui/Toolbars/Bottom/ScaleToolbarItems.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/Presets/PresetManager.h"

namespace
{
void showItem (juce::ToolbarItemComponent* item, bool shown)
{
    if (item == nullptr)
        return;
    if (auto* button = dynamic_cast<HideableToolbarButton*> (item))
        button->hidden = ! shown;
    item->setVisible (shown);
}
} // namespace

//==============================================================================
void OstrelEditor::refreshTransportControls()
{
    juce::String text;
    if (! isStandalone())
        text = "Host transport";
    else if (engine.transportFollowsBond())
        text = "Bond transport";
    else
        text = "Internal clock";
    text << (engine.playing.load() ? " - playing" : " - stopped");
    if (text != transportDescription)
    {
        transportDescription = text;
        repaint();
    }

    // Only the standalone app runs a transport of its own.
    if (! isStandalone())
        return;

    auto& items = topToolbarFactory;
    items.refreshTransportTexts();

    const int sync = engine.stateBindings != nullptr ? flagValue (views().syncType_) : 0;
    bool playing = (sync == 0 || sync == 1) && engine.internalClock.playing.load();
    bool shown = sync == 0 || sync == 1;
    const bool followsBond = engine.transportFollowsBond();

    if (followsBond)
    {
        shown = true;
        // The record is read under its sequence counter; a page that stays busy reads as stopped.
        const auto record = engine.readBondTransport();
        playing = record.valid && record.playing;
    }

    if (auto* chip = items.syncChip)
    {
        chip->refresh();
        chip->hidden = false;
        chip->setVisible (true);
        chip->tempoSlider.setVisible (shown);

        const bool clickable = sync != 2 && ! followsBond;
        chip->setInterceptsMouseClicks (clickable, clickable);
        chip->setMouseCursor (clickable ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    }
    showItem (items.playButton, shown && ! playing);
    showItem (items.stopButton, shown && playing);

    if (auto* signature = items.timeSignatureItem)
    {
        signature->setVisible (shown);
        signature->refresh();
    }
    topToolbar.resized();
}

//==============================================================================
void OstrelEditor::refreshToolbarFromDisk()
{
    if (settings() == nullptr)
        return;

    auto* phrases = engine.patternManager.get();
    if (phrases != nullptr)
        phrases->reloadFavourites();

    auto& items = bottomToolbarFactory;
    if (auto* toggle = dynamic_cast<Gui::PatternTargetToolbarToggle*> (items.phraseTargetToggle))
        toggle->refresh();

    const auto trainedModel = OstrelEngine::bundleResourcesFolder().getChildFile ("A.bin");
    const bool present = trainedModel.existsAsFile();
    showItem (items.trainingButton, present);
    showItem (items.generateDie, present);

    const auto name = phrases != nullptr ? phrases->currentName() : juce::String();
    const bool named = name.isNotEmpty();
    const bool favourite = phrases != nullptr && phrases->isFavourite (name);

    showItem (items.favouriteButton, ! favourite);
    showItem (items.unfavouriteButton, favourite);
    if (auto* shownButton = favourite ? items.unfavouriteButton : items.favouriteButton)
        shownButton->setEnabled (named);

    const bool stepping = named || engine.patternTarget != 2;
    for (auto* button : { items.previousPhraseButton, items.nextPhraseButton })
        if (button != nullptr)
            button->setEnabled (stepping);

    bottomToolbar.resized();
}

//==============================================================================
void OstrelEditor::chooseAutomationLane()
{
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    auto& values = views();

    int mode = 0;
    if (flagValue (values.showRhythm_) != 0)
        mode = 16 + flagValue (values.currentRhythmVoice_);
    else if (flagValue (values.showChord_) != 0)
        mode = 32;

    const auto follows = [&] (int laneKind)
    {
        const int automationLane = laneKind - 11;
        return automationLane >= 0 && automationLane < (int) values.automationTargets_.size()
               && flagValue (values.automationTargets_[(size_t) automationLane].sequencer) == mode;
    };

    const int shown = flagValue (values.shownAutomationLane_);
    if (shown >= 11 && shown <= 42 && follows (shown))
        return;

    int chosen = -1;
    for (int kind = 11; kind <= 42 && chosen < 0; ++kind)
        if (follows (kind))
            chosen = kind;
    if (chosen != shown)
        steps.setShownAutomationLane (chosen, false);
}

void OstrelEditor::refreshPanelsFromState()
{
    macroPanel.refreshFromState();
    if (engine.stateBindings != nullptr)
        chooseAutomationLane();

    auto& main = rightDock.mainPanel;
    main.laneChips.stepsPanel.getAutomationControls().resized();
    main.deviceControls.refreshFromState();
    main.deviceControls.resized();
    main.laneParams.refreshFromState();
    main.laneParams.resized();
    main.laneParams.variantsPanel.refresh();
    if (auto* variants = dynamic_cast<Gui::VariantToolbarComboBox*> (bottomToolbarFactory.variantCombo))
        variants->refresh();

    // Shown without notification: a notified value would resize the shown part.
    bottomToolbarFactory.refreshStepsSlider();
    if (auto* temperature = dynamic_cast<Gui::TemperatureToolbarSlider*> (bottomToolbarFactory.temperatureSlider))
        temperature->refreshHolds();
}

void OstrelEditor::refreshAllViews()
{
    refreshPanelsFromState();
    engine.repaintRequested.store (true);

    if (auto* item = topToolbarFactory.viewModeItem)
        item->refresh();
    if (auto* item = topToolbarFactory.viewLanesItem)
        item->refresh();

    resized();
    engine.repaintRequested.store (true);
}

void OstrelEditor::generatorTemperatureChanged()
{
    if (auto* item = dynamic_cast<Gui::TemperatureToolbarSlider*> (bottomToolbarFactory.temperatureSlider))
    {
        item->slider.setValue (engine.generatorTemperature, juce::dontSendNotification);
        item->refreshHolds();
    }
}
