#pragma once

// The item factory of the editor's bottom toolbar: which items exist, which appear by default,
// the items themselves, plain pointers to the items the editor refreshes, and the change
// messages ("clips", "sidepanel", "sidepanel-menu", "keyboard") that item clicks leave for the
// editor in lastAction.
//
// Threads: message thread only.

#include "Gui/Toolbars/HideableToolbarButton.h"
#include "Gui/Toolbars/PlainToolbarItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

namespace Gui
{
class BottomToolbarItemFactory : public juce::ToolbarItemFactory,
                                 public juce::ChangeBroadcaster
{
public:
    class TrainingToolbarButton : public HideableToolbarButton
    {
    public:
        TrainingToolbarButton() : HideableToolbarButton (1, "training") {}
    };

    class TemperatureToolbarSlider : public PlainToolbarItem
    {
    public:
        TemperatureToolbarSlider() : PlainToolbarItem (3, "temperature") { addChildComponent (slider); }
        juce::Slider slider;
    };

    class VariantToolbarComboBox : public PlainToolbarItem
    {
    public:
        VariantToolbarComboBox() : PlainToolbarItem (11, "pattern") {}
        /** Rebuilds the list from the state's "variants" tree. */
        void refresh() {}
    };

    class PatternTargetToolbarToggle : public PlainToolbarItem
    {
    public:
        PatternTargetToolbarToggle() : PlainToolbarItem (22, "target") {}
        /** Shows the phrase target "A", "B" or "A+B". */
        void refresh() {}
    };

    class PatternListToolbarComboBox : public PlainToolbarItem
    {
    public:
        PatternListToolbarComboBox() : PlainToolbarItem (23, "phrase") {}
        /** Reads the saved phrase names again. */
        void reloadList() {}
    };

    BottomToolbarItemFactory (OstrelEngine& engine, juce::Component* editor);
    ~BottomToolbarItemFactory() override;

    void getAllToolbarItemIds (juce::Array<int>& ids) override;
    void getDefaultItemSet (juce::Array<int>& ids) override;
    juce::ToolbarItemComponent* createItem (int itemId) override;

    /** Redraws the generate die. */
    void refreshDie();
    /** Unless it is being dragged, the steps slider shows the shown sequencer's step count. */
    void refreshStepsSlider();
    /** The generate die's action for the shown sequencer. */
    void throwDie (int keepSeed);

    OstrelEngine& engine;

    // The most recently built item of each kept id; the toolbar owns the items.
    TrainingToolbarButton* trainingButton = nullptr;
    juce::ToolbarItemComponent* stepsSlider = nullptr;
    TemperatureToolbarSlider* temperatureSlider = nullptr;
    juce::ToolbarItemComponent* scaleCombo = nullptr;
    juce::ToolbarItemComponent* keyCombo = nullptr;
    HideableToolbarButton* generateDie = nullptr;
    HideableToolbarButton* previousPhraseButton = nullptr;
    PatternTargetToolbarToggle* phraseTargetToggle = nullptr;
    PatternListToolbarComboBox* phraseList = nullptr;
    HideableToolbarButton* nextPhraseButton = nullptr;
    HideableToolbarButton* favouriteButton = nullptr;
    HideableToolbarButton* unfavouriteButton = nullptr;
    HideableToolbarButton* keyboardButton = nullptr;
    HideableToolbarButton* sidepanelButton = nullptr;
    juce::ToolbarItemComponent* transposeCombo = nullptr;
    juce::ToolbarItemComponent* rootKeyCombo = nullptr;
    juce::ToolbarItemComponent* speedCombo = nullptr;
    juce::ToolbarItemComponent* swingSlider = nullptr;
    VariantToolbarComboBox* variantCombo = nullptr;

    /** The last item action announced to the editor. */
    juce::String lastAction;
    juce::Component* editor = nullptr;

    JUCE_DECLARE_NON_COPYABLE (BottomToolbarItemFactory)
};
} // namespace Gui
