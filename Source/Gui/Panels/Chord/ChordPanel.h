#pragma once

// The chord part on the shared step grid: a strip of chord blocks over the step columns (each a
// run of steps sounding one chord, with its symbol), and below it the chord wheel, a ring of the
// key's degree chords, and a readout of the focused chord. A click on a degree writes its chord
// into the block the wheel aims at; a click on the hub toggles a progression sketch.
//
// Threads: message thread only.

#include "Gui/Panels/Steps/GridLanePanel.h"
#include "Service/Generation/ChordVocabulary.h"
#include "Service/State/ChordPattern.h"

#include <algorithm>
#include <array>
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
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    /** The chord a block drawn at the step starts with: the last block anchored at or before it
        (else the pattern's last block) without its accent and slide, else the pattern's key with
        a major triad. */
    ostrel::ChordStep templateChordAt (int step) const;
    /** The step column of the block strip under a point of the panel; -1 outside it. */
    int stepAtPoint (juce::Point<int> point) const;
    /** Clear all (10), re-generate (11), re-generate with a new seed (12); others nothing. */
    void runPatternAction (int id);

    /** The block menu of a block anchored at a step, and the pattern menu (for empty steps). */
    void showBlockMenu (int anchor, juce::Point<int> screenPoint);
    void showPatternMenu (juce::Point<int> screenPoint);
    /** The block menu of the block anchored at the step; empty when that step is missing. */
    juce::PopupMenu buildBlockMenu (int anchor, juce::Point<int> screenPoint);
    /** A choice of the block menu, on the block's span as it was when the menu opened. */
    void blockMenuResult (int id, int anchor, int start, int length);

    enum class DragMode
    {
        none = 0,
        move = 1,
        resizeStart = 2,
        resizeEnd = 3,
        create = 4
    };
    DragMode dragMode = DragMode::none;
    int dragStart = 0, dragLength = 0, grabOffset = 0, createAnchor = 0, createLimit = 0;
    bool createDragged = false;
    int previewStart = 0, previewLength = 0;
    ostrel::ChordStep dragChord;
    int dropHoverStep = -1;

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
    /** The chord step playing now, -1 when stopped: the column the panel shows playing. */
    int playingStep() const;
    /** The index of the block covering the column, -1 where none does (a muted step, past the end). */
    static int blockOfColumn (const std::vector<Block>& blocks, int column);
    int blockOfColumn (int column) const { return blockOfColumn (buildBlocks(), column); }
    /** Whole repaints for a playhead that entered another block; the editor's tick advances it. */
    int blockRepaints = 0;
    /** The block the wheel writes to: the selected one while stopped, the next one while playing. */
    int nextBlockAnchor() const;
    /** The start of the block whose span holds the step; -1 for a negative step or where none does. */
    int blockStartAt (int step) const;

    /** The block the readout and the wheel follow: the one playing (not the held run at the
        start) while the transport runs, else the selected one. */
    struct Focus
    {
        Block block;
        int step = -1;
        bool byPlayback = false;
        bool found() const noexcept { return step >= 0; }
    };
    Focus focusBlock() const;

    /** What one step sounds in the pass now drawn: its chord as the deviation lanes shape it
        and its notes (none for a muted head or a pattern of holds only). */
    struct SoundingStep
    {
        ostrel::ChordShape chord;
        std::array<int, 8> notes {};
        int count = 0;
        bool retrig = false;
        bool sounds (int note) const noexcept { return std::find (notes.begin(), notes.begin() + count, note) != notes.begin() + count; }
    };
    struct SoundingNotes
    {
        std::array<SoundingStep, 128> steps {};
        int lo = 127, hi = 0, range = 1;
    };
    /** The notes of the first min (steps, 128) steps, and their pitch range. */
    SoundingNotes soundingNotes (int steps) const;

    /** The readout's texts for the focused block: the chord symbol, the notes line and the
        length label (both empty when the focused step sounds nothing); all empty without a
        focused block. */
    struct Readout
    {
        juce::String symbol, notes, length;
    };
    Readout readout() const;
    /** Whether playback moving from one step to the other changes the readout's text: the two
        sound different chords or notes. */
    bool readoutDiffers (int stepA, int stepB) const;
    /** The readout's area in the panel's own coordinates; empty when the lane has no body. */
    juce::Rectangle<int> readoutBounds() const;
    /** The block colour: the chord violet, harmonised unless the pattern is a trained one. */
    juce::Colour blockColour() const;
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
    std::vector<int> sketchDegrees;
    bool sketchMode = false;

private:
    Readout readoutOf (const Focus& focus, const SoundingNotes& notes) const;
    /** The readout's area in the steps panel's coordinates, right of the wheel when it shows. */
    juce::Rectangle<float> readoutArea (const LaneGeometry& lane) const;
    /** The block-strip step under a point in steps-panel coordinates; -1 outside the strip. */
    int stripStepAt (float x, float y) const;
    /** The steps a new block may cover: 16 for an empty pattern, else its length up to 128. */
    int creationLimit() const;
    /** Whether x lies within the resize margin of a block's left (-1) or right (1) edge; 0 neither. */
    int blockEdgeAt (const Block& block, float x) const;
    void fillWheel();
    void degreeClicked (int degree, const juce::ModifierKeys& mods);
    int transpose() const;
    /** The chord part's scale (its index into the scale table) and root key. */
    ostrel::ScaleSet chordScale (int& scaleIndex, int& key) const;
};
} // namespace Gui
