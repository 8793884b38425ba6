#pragma once

// The chord part on the shared step grid: a strip of chord blocks over the step columns (each a
// run of steps sounding one chord, with its symbol), and below it the chord wheel, a ring of the
// key's degree chords, and a readout of the focused chord. A click on a degree writes its chord
// into the block the wheel aims at; a click on the hub toggles a progression sketch.
//
// Threads: message thread only.

#include "Gui/Panels/GridLanePanel.h"
#include "Service/Generation/ChordVocabulary.h"

#include <functional>
#include <vector>

namespace Gui
{
/** The ring of degree segments around a hub. It holds no musical logic: its owner writes the
    content fields and acts on the four callbacks. */
class ChordWheel : public juce::Component, public juce::SettableTooltipClient
{
public:
    ChordWheel();

    struct Degree
    {
        juce::String numeral, name;
        int function = 0;
        bool operator== (const Degree& o) const { return numeral == o.numeral && name == o.name && function == o.function; }
        bool operator!= (const Degree& o) const { return ! (*this == o); }
    };

    std::vector<Degree> degrees;
    juce::String keyLabel, caption, sketchText;
    juce::Colour colour { 0xffa563f0 };
    int highlighted = -1;
    bool rootOutsideKey = false, armed = false, sketching = false;

    int hovered = -1;
    bool hubHovered = false;

    std::function<void (int, const juce::ModifierKeys&)> onDegreeClick;
    std::function<void (int)> onHoverChange;
    std::function<void()> onHubClick;
    std::function<void (juce::Point<int>)> onContextMenu;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The segment under a point of the component, by angle from twelve o'clock; -1 without
        segments. */
    int segmentAt (juce::Point<float> p) const noexcept;
    float outerRadius() const noexcept;
    /** The colour of a harmonic function class. */
    juce::Colour functionColour (int function) const noexcept;
};

class ChordPanel : public GridLanePanel, public juce::DragAndDropTarget
{
public:
    ChordPanel (OstrelEngine& engine, StepsPanel& owner);
    ~ChordPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    // An input chord dragged from the settings column's chip lands on a step or a block.
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    /** The step column of the block strip under a point of this panel, or -1. */
    int stepAtPoint (juce::Point<int> point) const;

    /** A run of steps sounding one chord; anchor -1 for the held run at the pattern's start. */
    struct Block
    {
        int anchor = -1, start = 0, length = 0;
        bool operator== (const Block& o) const noexcept { return anchor == o.anchor && start == o.start && length == o.length; }
    };
    /** One chord step as the blocks read it. */
    struct StepFlags
    {
        bool hold = false, mute = false;
    };
    /** The blocks of a pattern of these steps, in step order (at most 128 steps are read). */
    static std::vector<Block> blocksOf (const std::vector<StepFlags>& steps);

    struct LaneGeometry
    {
        float left = 0, top = 0, stripHeight = 0, columnWidth = 0, bodyTop = 0, bodyHeight = 0;
        int stepCount = 0, firstStep = 0, visibleSteps = 0, pageSteps = 0;
    };
    LaneGeometry laneGeometry() const;
    void layoutWheel();
    std::vector<Block> buildBlocks() const;
    /** The chord step playing now, -1 when stopped. */
    int playingStep() const;
    /** The block the wheel writes to: the selected one while stopped, the next one while playing. */
    int nextBlockAnchor() const;
    /** Selects the block holding the step (a negative step: the first block with a chord). */
    void selectBlockAt (int step);

    /** "C", "Am7", "G/B": the root's name, the shape's suffix and a bass of another class. */
    static juce::String chordSymbolText (int root, const std::vector<int>& intervals, int bass);

    /** The wheel's segments for a scale in a key, named for a transposition T: numerals (lower case
        for a minor third, "o" diminished, "+" augmented), chord names and function classes. */
    static std::vector<ChordWheel::Degree> wheelDegrees (const ostrel::ScaleSet& scale, int key, int transpose);
    /** The numeral of a degree of the scale. */
    static juce::String degreeNumeral (const ostrel::ScaleSet& scale, int degree);

    ChordWheel wheel;
    int selectedAnchor = -1;
    /** The step an input chord is being dragged over, -1 when none. */
    int dropHoverStep = -1;
    std::vector<int> sketchDegrees;
    bool sketchMode = false;

private:
    void fillWheel();
    void degreeClicked (int degree, const juce::ModifierKeys& mods);
    int transpose() const;
    /** The chord part's scale (its index into the scale table) and root key. */
    ostrel::ScaleSet chordScale (int& scaleIndex, int& key) const;
};
} // namespace Gui
