#pragma once

// The bottom toolbar's item factory: which items exist and appear by default, building each, the
// pointers through which the editor refreshes them, the generate die (its target, colours,
// faces, texts and throw) and the change messages that hand clicks to the editor.
//
// Threads: message thread only.

#include "Gui/Toolbars/ToolbarIconButtons.h"
#include "Gui/Toolbars/ToolbarShedding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <utility>

class OstrelEngine;

namespace Gui
{
class BottomToolbarItemFactory : public juce::ToolbarItemFactory,
                                 public juce::ChangeBroadcaster
{
public:
    /** What the factory needs of the editor that owns it. The editor sets the ones it serves;
        an unset one does nothing (or answers "none"), as when no editor is behind the factory. */
    struct EditorHooks
    {
        std::function<void()> refreshToolbarFromDisk;
        std::function<void()> markPresetModified;
        std::function<void (int target)> setPatternTarget;
        std::function<void()> openAlgorithmicGeneratorPanel;
        std::function<void (int face)> syncDieFace; // the automation controls' die
        /** 0 no side panel chosen, 1 chosen and hidden, 2 chosen and shown. */
        std::function<int()> sidePanelState;
        /** Steps of automation lane 1..32 when it is in use, else 0. */
        std::function<int (int lane)> automationLaneSteps;
    };

    BottomToolbarItemFactory (OstrelEngine& engine, juce::Component* editor);
    ~BottomToolbarItemFactory() override;

    void getAllToolbarItemIds (juce::Array<int>& ids) override;
    void getDefaultItemSet (juce::Array<int>& ids) override;
    juce::ToolbarItemComponent* createItem (int itemId) override;

    BarIconButton* createBarButton (int itemId, const juce::String& label, const juce::String& iconName);

    //==============================================================================
    // The generate die
    struct DieTarget
    {
        int kind = 0;  // 0 sequencer, 1 automation lanes, 2 single lane
        int view = 0;  // 0 melodic, 1 rhythm, 2 chord
        int lane = -1;
        int voice = -1;
    };
    DieTarget dieTarget() const;
    std::pair<juce::uint32, juce::uint32> dieColours() const;
    void describeDie (juce::SettableTooltipClient& tooltipClient, juce::Component& component);
    /** The tooltip and holds text of the current target (for tests and the generator panel). */
    std::pair<juce::String, juce::String> dieTexts() const;
    void refreshDie();
    /** Puts the shown part's step count on the steps slider (not while the mouse holds it). */
    void refreshStepsSlider();
    void rollDieFace();
    void markDieThrown();
    void throwDie (bool modifierKeepsSeed);
    /** The die's right-click menu: built from the engine's view and shown asynchronously. */
    void showGenerateContextMenu (juce::Component* target);
    juce::PopupMenu buildGenerateMenu();
    void handleGenerateResult (int result);

    int shownDieFace() const noexcept { return dieFace < 0 ? 0 : dieFace % 24; }

    /** The 24 faces' (top, left, right) pip counts, in face order. */
    static const int dieFaceTable[24][3];
    /** Face picture: the face in the colours (black body, grey pips recoloured). */
    static std::unique_ptr<juce::Drawable> dieFacePicture (int face, juce::uint32 colour, juce::uint32 shade);

    static constexpr juce::uint32 chordColour = 0xFFA563F0, melodicColour = 0xFFFF0000,
                                  rhythmColour = 0xFF00FF15, neutralColour = 0xFF9C27B0;

    //==============================================================================
    OstrelEngine& engine;
    int dieFace = -1;
    int shownRhythm = -1, shownAutomation = -1, shownChord = -1;
    int chordRuleKey = -1;
    bool dieThrown = true;
    bool dieThrownRead = false;
    int diePulseBaseline = -1;
    std::int64_t diePulseChanges = 0;

    juce::ToolbarItemComponent* trainingButton = nullptr;
    juce::ToolbarItemComponent* stepsSlider = nullptr;
    juce::ToolbarItemComponent* temperatureSlider = nullptr;
    juce::ToolbarItemComponent* scaleCombo = nullptr;
    juce::ToolbarItemComponent* keyCombo = nullptr;
    HideableToolbarButton* generateDie = nullptr;
    BarIconButton* previousPhraseButton = nullptr;
    juce::ToolbarItemComponent* phraseTargetToggle = nullptr;
    juce::ToolbarItemComponent* phraseList = nullptr;
    BarIconButton* nextPhraseButton = nullptr;
    BarIconButton* favouriteButton = nullptr;
    BarIconButton* unfavouriteButton = nullptr;
    BarIconButton* keyboardButton = nullptr;
    BarIconButton* sidepanelButton = nullptr;
    juce::ToolbarItemComponent* transposeCombo = nullptr;
    juce::ToolbarItemComponent* rootKeyCombo = nullptr;
    juce::ToolbarItemComponent* speedCombo = nullptr;
    juce::ToolbarItemComponent* swingSlider = nullptr;
    juce::ToolbarItemComponent* variantCombo = nullptr;

    juce::String lastAction;
    juce::Component::SafePointer<juce::Component> editor;
    EditorHooks hooks;

    /** Values the die draws from when the toolbar has no steps or temperature item. */
    std::function<int()> stepsValue;
    std::function<float()> temperatureValue;
    /** Sets the steps or temperature item's value with an asynchronous change notification;
        the items' own change handling applies it. */
    std::function<void (int)> setStepsValue;
    std::function<void (float)> setTemperatureValue;

    static constexpr int defaultItemCount = 36;

private:
    void announce (const juce::String& action);
    void phraseStep (bool forward);
    juce::String sidePanelTooltip() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BottomToolbarItemFactory)
    JUCE_DECLARE_NON_COPYABLE (BottomToolbarItemFactory)
};
} // namespace Gui
