#pragma once

// The automation area of the steps panel: the steps of the shown automation lane, the target form
// of that lane and the strip of baseline and range sliders, one per automation lane.
//
// Threads: message thread only.

#include "Gui/Overlays/HoverBubbleManager.h"
#include "Gui/Panels/Steps/GridLanePanel.h"
#include "Style/Abbreviation.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Lanes/MidiDefinitionsLibrary.h"
#include "Gui/Panels/Lanes/AutomationChipModel.h"
#include "Gui/Panels/Lanes/AutomationRangeStrip.h"
#include "Gui/Widgets/TextField.h"

#include <array>

namespace Gui
{
class AutomationControlsPanel;

/** The steps of the shown automation lane on the grid: one bar per visible step at its value
    (0 to 100 per cent of the lane's range) with the lane's threshold as a dashed line; a press or
    drag draws values, one undo step per stroke. */
class AutomationPanel : public GridLanePanel
{
public:
    AutomationPanel (OstrelEngine& e, StepsPanel& owner);

    /** The target form whose value range words a step's value. */
    void setControls (AutomationControlsPanel* form);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;

    /** The shown lane (11 to 42), or -1 while none is. */
    int shownLane() const;
    /** The step playing in the shown lane's pattern, -1 when stopped or with no lane shown; the
        same step numbers as the grid's columns, whatever page shows. */
    int playingIndex() const;
    HoverBubbleManager::Info hoverInfo (juce::Point<int> point);

    /** The value a press at y draws in a drawing area of height H (from y = 4): 100 at the top,
        0 in the bottom 4 px. */
    static int valueAtY (float y, float H) noexcept;
    /** What a step's per cent sends, in the target's own numbers. */
    static int sentValue (int percent, int valueMin, int valueMax, int valueCentre) noexcept;

    int heldValue = 0;

private:
    bool stepAndValueAt (juce::Point<int> point, int& step, int& value) const;
    juce::String laneTitle (int lane) const;
    int threshold (int lane) const;
    int stepValue (int lane, int column) const;
    void write (int step, int value);

    juce::WeakReference<AutomationControlsPanel> controls;
    ostrel::AbbreviationCache labelCache;
};

/** The target form of the shown automation lane (name, target type, number, channel), with the
    die that re-rolls the lane's steps, the library button and, for a lane whose target comes from
    a definition, a read-only summary of it. Everything shown is read again from the lane on
    channelText and refresh; every lane write goes through the engine with its undo manager. */
class AutomationControlsPanel : public juce::Component
{
public:
    explicit AutomationControlsPanel (OstrelEngine& engine);
    ~AutomationControlsPanel() override;

    /** Loads the form from pass lane 11 to 42 without writing anything back; nothing happens for
        another lane or while automation lanes are hidden. */
    void channelText (int passLane);
    /** Re-reads the shown lane's type and definition: the value range and labels its steps are
        worded in, the summary text, and the number the definition implies. */
    void refresh();
    int preferredHeight (int width) const;
    void resized() override;
    std::vector<TutorialStep> helpTexts();
    /** Shows the bottom toolbar die's face (0 to 23) on the panel's die. */
    void syncDieFace (int face);
    void syncDieFace();
    /** Whether the labels fit beside their controls at width w. */
    bool labelsFitBeside (int w) const;
    /** The width of the control column beside the labels at panel width w: w x 7 / 15 (44 at
        least), widened so that the type button shows its longest type name whole. */
    int controlColumnWidth (int w) const;

    /** The type names, index = lane "type" 0 to 6. */
    static const std::array<const char*, 7> typeNames;
    /** The highest number a lane of this type sends: 16383 for 14-bit targets, else 127. */
    static int numberLimit (int type) noexcept;

    std::function<void()> onLayoutChanged;
    int valueMin = 0, valueMax = 127, valueCentre = 0;
    std::vector<MidiLibrary::ValueLabel> valueLabels;

    juce::Label header, paramLabel, nameLabel, typeLabel, numberLabel, channelLabel;
    juce::TextButton paramButton;
    TextField nameField;
    juce::TextButton typeButton;
    TextField numberField;
    juce::TextButton channelButton;
    juce::DrawableButton libraryButton { "automation menu", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton dieButton { "automation die", juce::DrawableButton::ImageOnButtonBackground };
    TextField summaryField;

    /** The menus, built from the shown lane (for tests and the click handlers). */
    juce::PopupMenu buildTypeMenu() const;
    juce::PopupMenu buildChannelMenu() const;
    void handleTypeChoice (int chosen);
    void handleChannelChoice (int chosen);
    void handleLibraryChoice (int chosen, const juce::File& database);
    void handleNameEdit();
    void handleNumberEdit();
    void rollDie();

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutomationControlsPanel)

private:
    int shownLane() const;
    bool automationShown() const;
    bool active() const;
    juce::String laneId() const;
    juce::ValueTree laneTree() const;
    int laneInt (const juce::Identifier& property, int fallback) const;
    int dieHeight() const;
    /** After the target changed: the summary, the form, then the settings column's layout. */
    void reloadAfterTargetChange();
    /** Opens the form's named undo step (MidiLibrary::targetChangeStep); successive edits of the
        one field (a non-empty name) join the step it opened. */
    void beginChangeStep (const char* field);
    static void setButtonText (juce::TextButton& button, const juce::String& text);

    OstrelEngine& engine;
    int dieFace = -1;

    JUCE_DECLARE_NON_COPYABLE (AutomationControlsPanel)
};

} // namespace Gui
