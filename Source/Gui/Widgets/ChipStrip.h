#pragma once

// A one-row strip of labelled chips, one per lane of a kind, driven entirely by a model of
// callbacks: labels shortened to fit, selection, hidden lanes, a chip menu and the keyboard. It
// polls the model's signature ten times a second and repaints only when that changes.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

namespace Gui
{
/** What a chip strip shows and does; every slot may be empty. */
struct ChipModel
{
    std::function<juce::Array<int>()> ids;
    std::function<juce::String (int)> label;
    std::function<int (int)> group;
    std::function<bool (int)> isSelected;
    std::function<bool (int)> isHidden;
    std::function<bool (int)> isUnavailable;
    std::function<juce::Colour (int)> colour;
    std::function<juce::Colour (int)> accentColour;
    std::function<void (int)> onClick;
    std::function<juce::String (int)> selectedActionText;
    std::function<void (int, bool)> setShown;
    std::function<juce::String()> signature;
    std::function<void()> onSignatureChanged;
    std::function<bool (int)> isOpen;
    std::function<float (int)> weight;
    std::function<void (int)> onContextClick;
};

class ChipStrip : public juce::Component, public juce::Timer
{
public:
    explicit ChipStrip (ChipModel&& model);
    ~ChipStrip() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void timerCallback() override;

    int minimumWidth() const;
    juce::Array<juce::Rectangle<float>> layoutChips (const juce::Array<int>& ids);
    int chipIndexAt (float x);
    juce::String fittedLabel (const juce::String& label, float width);
    void buildChipMenu (juce::PopupMenu& menu, int id);

    const ChipModel model;
    bool packed = false;
    float maxChipWidth = 0.0f;

    /** Repaints asked for by the poll, for tests and measurements. */
    int pollRepaints = 0;

private:
    juce::Array<int> currentIds() const;
    juce::String labelOf (int id) const;
    int groupOf (int id) const;
    bool selected (int id) const;
    int keyboardTarget (const juce::Array<int>& ids) const;
    void click (int id);

    int hoverIndex = -1, keyboardIndex = -1;
    juce::String lastSignature;
    juce::String layoutKey;
    juce::Array<juce::Rectangle<float>> layoutRects;
    std::map<juce::String, juce::String> fittedLabels;
};
} // namespace Gui

namespace Gui
{
/** A chip-shaped button with a plus sign, for the action beside a chip row. */
class ChipActionButton : public juce::Button
{
public:
    ChipActionButton() : juce::Button ({}) {}

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    /** The plus sign's size for a button height: 0 (none) below 16. */
    static float plusSize (int height) noexcept;

    /** Where the caption goes: right of the plus sign when there is one. */
    juce::Rectangle<float> textArea() const;
    /** The caption as drawn: the button's text, shortened word by word only when it does not
        fit its area whole. */
    juce::String shownText() const;
};
} // namespace Gui
