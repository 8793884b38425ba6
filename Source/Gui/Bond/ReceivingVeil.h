#pragma once

// A transparent layer over the editor with one short caption in a pill-shaped box in its
// middle: where the shown part's notes go, or why it is silent. The editor chooses the
// situation, sets the caption, places the layer and counts its countdown and age; the veil
// paints, fades, passes clicks outside its caption and acts on a click on it.
//
// Threads: message thread only.

#include "Gui/SoundSituation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Gui
{
/** Sets a component's bounds unless the size is not positive or the bounds already are those. */
void setBoundsIfChanged (juce::Component& component, juce::Point<int> position, juce::Point<int> size);

class ReceivingVeil : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    static constexpr int boxHeight = 34, textInset = 16, edgeRoom = 8;
    static constexpr float fontHeight = 14.0f;
    /** Ticks of a transient caption over which it fades out. */
    static constexpr int fadeTicks = 10;

    ReceivingVeil();
    ~ReceivingVeil() override;

    /** The situation of a part (0 melodic, 1 rhythm, 2 chord). */
    std::function<SoundSituation (int)> situationOf;
    /** Run on a click on an actionable caption. */
    std::function<void (const SoundSituation&)> onAction;

    SoundSituation situation;
    bool noticeArmed = false;
    /** Ticks left of a transient caption; 0 = none. While it runs the veil takes no clicks. */
    int countdown = 0;
    int part = 0;
    /** Ticks since the caption appeared; an old caption dims. */
    int age = 0;
    juce::String noticeKey;
    /** Empty: nothing drawn. */
    juce::String caption;
    bool highlighted = false;
    juce::String dismissedKey;

    /** "The melodic part goes to ...", or " is receiving." for other routes. */
    static juce::String captionFor (const SoundSituation& situation, int partIndex);
    /** A problem with a fix (cause 2 or 4), or, with no cause known, a route that needs a fix. */
    static bool isActionable (const SoundSituation& situation);
    /** The opacity of a caption with this countdown: whole until its last ticks, then falling
        by a tenth per tick. */
    static float fadeOf (int countdownTicks) noexcept;
    /** Rows of the layer (in its own coordinates) that hold what the caption must not hide,
        such as the chord blocks; empty for none. */
    juce::Range<int> keepClear;

    /** The caption box: centred, or just below the rows to keep clear (above them when there
        is no room below) when the centre would cover them. A caption too long for one line is
        wrapped onto more, so it reads whole at any width. Empty without a caption. */
    juce::Rectangle<int> labelBounds() const;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override { repaint(); }

private:
    static juce::Font captionFont();
    /** The caption laid out within a text width, centred on each line. */
    juce::TextLayout captionLayout (float textWidth) const;

    /** The caption's laid-out size for the caption and width it was last asked for. */
    mutable juce::String sizedCaption;
    mutable int sizedWidth = -1;
    mutable juce::Point<int> sizedBox;
    juce::Point<int> boxSize() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReceivingVeil)
};
} // namespace Gui
