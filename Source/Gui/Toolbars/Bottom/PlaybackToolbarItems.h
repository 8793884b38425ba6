#pragma once

// The bottom toolbar's playback items: transpose, root key and speed combos (one choice parameter
// each, with a hold line that spells the choice out) and the swing slider with its grid menu.
// The editor's view binding rebinds the speed combo and the swing slider to the shown part.
//
// Threads: message thread only.

#include "Gui/Toolbars/Bottom/ScaleToolbarItems.h"
#include "Style/LookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class OstrelEngine;

namespace Gui
{
/** "+5" -> "+5 semitones", "-1" -> "-1 semitone"; empty for an empty text. */
juce::String semitonesText (const juce::String& text);

/** The speed combo's hold line for its shown text ("1/16: one step per sixteenth note"). */
juce::String speedLine (const juce::String& shownText);

/** The shared form of the three choice combos: bound to one parameter, its popup the bar's
    generic one, its hold line made from the shown text after every change. */
class ChoiceToolbarComboBox : public juce::ToolbarItemComponent
{
public:
    ChoiceToolbarComboBox (int itemId, const juce::String& label, OstrelEngine& engine, int extraWidth,
                           std::function<juce::String (const juce::String&)> holdLine);
    ~ChoiceToolbarComboBox() override;

    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& area) override;

    /** Fills the combo with the parameter's non-empty choices (ids index + 1) and binds it. */
    void bind (const juce::String& parameterId);

    ScaleComboBox combo;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
    OstrelEngine& engine;
    juce::String parameterId;

private:
    const int extraWidth;
    std::function<juce::String (const juce::String&)> holdLine;

    JUCE_DECLARE_NON_COPYABLE (ChoiceToolbarComboBox)
};

/** Item 8: "NOTE:TRANSPOSE". */
class TransposeToolbarComboBox final : public ChoiceToolbarComboBox
{
public:
    TransposeToolbarComboBox (int itemId, OstrelEngine& engine);
};

/** Item 9: "NOTE:ROOTKEY". */
class RootKeyToolbarComboBox final : public ChoiceToolbarComboBox
{
public:
    RootKeyToolbarComboBox (int itemId, OstrelEngine& engine);
};

/** Item 10: "SPEED", rebound to "RHYTHM:SPEED" or "CHORD:SPEED" by the view binding. */
class SpeedToolbarComboBox final : public ChoiceToolbarComboBox
{
public:
    SpeedToolbarComboBox (int itemId, OstrelEngine& engine);

    /** 0 melodic, 1 rhythm, 2 chord: the part the combo is bound to. */
    int boundMode = 0;
};

/** Item 29: the swing amount of the melodic or the rhythm part, its grid on a context click. */
class SwingToolbarSlider final : public juce::ToolbarItemComponent
{
public:
    class RightClickSlider final : public juce::Slider
    {
    public:
        void mouseDown (const juce::MouseEvent& event) override;
        std::function<void()> onRightClick;
    };

    SwingToolbarSlider (int itemId, OstrelEngine& engine);
    ~SwingToolbarSlider() override;

    void mouseDown (const juce::MouseEvent& event) override;
    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& area) override;

    /** Binds the slider to the rhythm ("RHYTHM:SWING") or the melodic ("SWING") amount. */
    void bind (bool rhythm);

    /** The hold lines: the amount and the grid, or "no chord swing" in the chord view. */
    static void refresh (juce::Slider& slider, OstrelEngine& engine, bool rhythm);
    void refresh() { refresh (slider, engine, rhythmFlag); }

    /** The grid menu, and what its choice does (result 1 for 1/16, 2 for 1/8). */
    juce::PopupMenu buildSwingGridMenu() const;
    void applySwingGridChoice (int result);
    void showSwingGridMenu();

    RightClickSlider slider;
    OstrelEngine& engine;
    ostrel::SliderLookAndFeel_V4 sliderLook;
    bool rhythmFlag = false;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

private:
    const char* gridParameter() const noexcept { return rhythmFlag ? "RHYTHM:SWING:GRID" : "SWING:GRID"; }

    JUCE_DECLARE_WEAK_REFERENCEABLE (SwingToolbarSlider)
    JUCE_DECLARE_NON_COPYABLE (SwingToolbarSlider)
};
} // namespace Gui
