#pragma once

// The drum grid of the rhythm part on the shared step grid: one row per visible voice, bottom-up,
// with the voice's die, continue, mutate, speaker and clear icons and its name in the label
// column and its hits in the step columns. A press toggles a step and a drag paints the same
// value along the row, as one undo step; the amber marker of a voice with its own length drags
// that length.
//
// Threads: message thread only.

#include "Gui/Overlays/HoverBubbleManager.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Lanes/DeviationPanels.h"
#include "Gui/Panels/Steps/GridLanePanel.h"
#include "Gui/Panels/Rhythm/RhythmFirings.h"
#include "Gui/TextSpotCache.h"
#include "Style/Abbreviation.h"

#include <array>
#include <memory>
#include <vector>

class OstrelEngine;

namespace Gui
{
/** Runs a spice menu choice (ids 2304..2309, 2320..2324) for rhythm voice 0..20, or for the
    melodic phrase with voice -1; false, running nothing, for any other id. */
bool runSpiceChoice (OstrelEngine& engine, int voice, int id);

/** Whether the sequencer's transport runs: the bond's when this instance follows its bond, else
    the engine's own running and audio-playing flags together. */
bool sequencerTransportRunning (const OstrelEngine& engine);

/** A caption for the lane kinds that hold melodic material: "MONO" (a line) and "POLY" (chords);
    empty for any other kind. */
juce::String laneKindCaption (const juce::String& kind);

class RhythmPanel : public GridLanePanel, public juce::DragAndDropTarget
{
public:
    RhythmPanel (OstrelEngine& engine, StepsPanel& owner);
    ~RhythmPanel() override;

    void paint (juce::Graphics&) override;
    /** A new size or look asks the names' shortened forms again. */
    void resized() override { labelCache.clear(); }
    void lookAndFeelChanged() override { labelCache.clear(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

    // A press on a step starts a drag of the steps panel with this panel as its target, so the
    // stroke follows the pointer wherever the drag carries it and ends when the drag ends.
    bool isInterestedInDragSource (const SourceDetails&) override { return paintState != 0; }
    void itemDragEnter (const SourceDetails&) override {}
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override {}
    void itemDropped (const SourceDetails&) override {}
    /** The steps panel's drag ended: the stroke is over. */
    void endPainting() noexcept { paintState = 0; }

    /** The voice whose amber length marker lies under a steps-panel point, or -1; none while the
        steps amount moves the step count. */
    int lengthHandleAt (juce::Point<float> point);

    /** The rows as paint lays them out: the band in the steps panel's coordinates. */
    struct RowLayout
    {
        bool valid = false;
        bool compact = false;
        float top = 0.0f, height = 0.0f, rowHeight = 0.0f;
        std::vector<int> voices; // bottom row first
    };
    RowLayout rowLayout();

    /** The label column of a row: the die square, five action slots, then the name box. */
    struct LabelLayout
    {
        float iconSize = 0.0f, slotWidth = 0.0f, nameX = 0.0f, nameWidth = 0.0f;
    };
    /** textWidth: the widest shortest voice name + 3 in the label font of the row. */
    static LabelLayout labelLayout (float rowHeight, float gridRowUnit, float left, float width, float textWidth) noexcept;

    /** Row layout from its inputs: the panel's top and height, the grid row height, the visible
        voices in display order and the current voice. */
    static RowLayout rowLayoutFor (float top, float height, bool gridValid, float gridRowHeight,
                                   const std::vector<int>& visible, int currentVoice);

    /** A die face fitted into the box, its black parts in the tint and its grey parts in the
        tint's contrast shade, so the pips read on every voice colour. */
    static void drawDieFace (juce::Graphics&, const juce::Drawable* face, juce::Colour tint, juce::Rectangle<float> box);
    /** The name at `index` shortened word by word to the room, but never to a form that another
        name of the list is shortened to as well ("FRZA" and "FRZC" both as "FRZ"): then the next
        longer form that tells it apart, or the whole name. */
    static juce::String distinctVoiceLabel (ostrel::AbbreviationCache& cache, const juce::Font& font,
                                            const juce::StringArray& names, int index, float room);

    /** The x of the label column and of the first step column; 0 while no grid is set. */
    float labelLeft() const noexcept;
    float gridLeft() const noexcept;

    /** The voice's menu: its own commands, the two freezes and the micro-timing conversions.
        Every action finds the panel through a weak reference, since a host may close the editor
        while the menu is open. */
    juce::PopupMenu buildVoiceMenu (int voice);
    /** The voice's own six commands: select, regenerate, continue, mutate, mute or unmute, clear;
        each makes the voice current, runs while the panel lives and repaints. */
    void addVoicePrimaryItems (juce::PopupMenu& menu, int voice);
    /** "Paste voice" and "Paste deviation lane" when the clipboard offers either. */
    void addVoicePasteItems (juce::PopupMenu& menu, int voice);
    /** A spice choice of the voice menu (ids 2304..2309, 2320..2324); any other id does nothing. */
    void voiceSpiceResult (int voice, int id);
    void showVoiceMenu (int voice, juce::Point<int> screenPoint);
    /** The voice's hue menu: "Family", the presets and the ring; after runs while the panel lives. */
    juce::PopupMenu buildColourMenu (int voice, std::function<void()> after);

    /** The step menu of a stored step 0..127: what it shows, with noteBase set to the pitch its
        note choices centre on. */
    std::vector<StepAspect> stepMenuAspects (int voice, int step, int& noteBase);
    juce::PopupMenu buildStepMenu (int voice, int step, const std::vector<StepAspect>& aspects);
    /** A choice of the step menu; every id but 0 repaints. */
    void stepMenuResult (int voice, int step, int id, const std::vector<StepAspect>& aspects, int noteBase);
    void showStepMenu (int voice, int step, juce::Point<int> screenPoint);
    /** The hit's hue menu: "Voice", the presets and the ring. */
    juce::PopupMenu buildHitColourMenu (int voice, int step, std::function<void()> after);
    /** Gives a stored step a hue of its own (-1 removes it) as one undo step; false with a
        message when refused. */
    static bool applyHitHue (OstrelEngine& engine, int voice, int step, int hue, juce::String* message);

    /** What the hover bubble says at a point in panel coordinates. */
    HoverBubbleManager::Info hoverInfo (juce::Point<int> point);
    void parentHierarchyChanged() override;

    /** The rows' placement for the drags and the tour, in steps-panel coordinates: the band of
        the rows as paint lays them out, with the label column's die and slot sizes. */
    struct RhythmBand
    {
        bool valid = false;
        float top = 0.0f, height = 0.0f, rowHeight = 0.0f;
        float labelLeft = 0.0f, gridLeft = 0.0f, iconSize = 0.0f, slotWidth = 0.0f;
        int rows = 0;            // at least 1 once valid
        std::vector<int> voices; // bottom row first
    };
    RhythmBand band();
    /** The five tour steps: the die, continue, mutate, speaker and the current voice's hits. */
    std::vector<TutorialStep> tutorialSteps();

    /** The step of the hit that owns the cell at window position b: the nearest step at or before
        it that plays in this pass or holds a stored hit; -1 for none. */
    int hitAtOrBefore (int voice, int b);

    /** A playing-column span to repaint: its first and last step and its rows' extent. */
    struct StepSpan
    {
        int first = 0, last = 0;
        float top = 0.0f, bottom = 0.0f;
        bool operator== (const StepSpan& o) const noexcept
        {
            return first == o.first && last == o.last && top == o.top && bottom == o.bottom;
        }
    };
    /** Spans of the same steps merged into one covering all their rows, in first-seen order. */
    static std::vector<StepSpan> mergeStepSpans (const std::vector<StepSpan>& spans);

    /** Steps [first, end) whose columns a paint has to draw. */
    struct StepRange
    {
        int first = 0, end = 0;
        bool operator== (const StepRange& o) const noexcept { return first == o.first && end == o.end; }
    };
    /** The steps whose columns the clip's x span touches, on the shown page, the start moved left
        by `overhang` columns so that a tail reaching into the clip from the left is drawn again. */
    static StepRange visibleStepRangeFor (int firstStep, int visibleSteps, float gridLeft, float columnWidth,
                                          int overhang, float clipLeft, float clipRight) noexcept;
    StepRange visibleStepRange (int overhang, float clipLeft, float clipRight) const noexcept;

    /** A long note's tail: the columns it spans up to the next hit of the window when that hit
        comes before the note ends (cut, its window position), else no tail and no cut. */
    struct Tail
    {
        int columns = 0, cut = -1;
        bool operator== (const Tail& o) const noexcept { return columns == o.columns && cut == o.cut; }
    };
    /** kindAt (j) is the kind of window position j in this pass, 0 for no hit. */
    template <typename KindAt>
    static Tail noteTail (int step, int length, int window, KindAt&& kindAt)
    {
        if (length < 101 || window < 2)
            return {};
        for (int k = 1; k < window; ++k)
        {
            const int j = (step + k) % window;
            if (kindAt (j) != 0)
                return k * 100 < length ? Tail { k, j } : Tail {};
            if (k >= length / 100)
                break;
        }
        return {};
    }

    /** Where a hit's body goes: one rectangle, or a narrow first strike and the rest for a ratchet. */
    struct HitShape
    {
        float width = 0.0f, height = 0.0f; // of the whole body, before any split; may be 0 or less
        juce::Rectangle<float> first, second;
        bool split = false;
        int overhang = 0; // columns the body reaches past its own
    };
    /** patternRight: the x where the pattern's last column ends; no body reaches past it. */
    static HitShape hitShape (float x0, float y, float rowHeight, float columnWidth, float patternRight, Tail tail,
                              int length, bool ratchet) noexcept;

    /** The most columns a tail reached past its own at any paint, and whether a tail was ever cut
        by a hit earlier in its window: the next paints widen their columns by them. */
    int tailOverhang = 0;
    bool tailWraps = false;

    /** The voice of the row at a steps-panel y; -1 outside the rows. */
    int voiceAt (const RowLayout&, float y) const noexcept;

    // Interaction state
    int paintVoice = -1, paintValue = 0, paintState = 0;
    int lengthVoice = -1, lengthSteps = 0;
    bool lengthStarted = false;
    int reorderVoice = -1, reorderTarget = -1;
    bool reorderMoved = false;
    juce::Point<float> dragPoint; // steps-panel coordinates of the last press or drag

private:
    std::vector<int> visibleVoices();
    int currentVoice() const;
    int stepAtX (float x) const noexcept;
    juce::Colour hueColour (int hue) const;
    void paintLabel (juce::Graphics&, const LabelLayout&, int voice, float y, float rowHeight, bool current, bool compact);
    void paintLength (juce::Graphics&, int voice, float y, float rowHeight, bool playing);
    void paintCells (juce::Graphics&, int voice, float y, float rowHeight, bool playing, StepRange columns);
    RhythmFirings firings;
    /** The label column of a row of that height, as paint draws it and the mouse reads it. */
    LabelLayout rowLabelLayout (float rowHeight);
    /** Moves a voice's row to a visible row, as one "rhythm-lane-reorder" step. */
    void moveVoiceRow (int voice, int target);

    /** Voice names shortened to their boxes, and the full names of those drawn shortened (key:
        the voice) for the hover. */
    ostrel::AbbreviationCache labelCache;
    TextSpotCache labelSpots;

    std::array<std::unique_ptr<juce::Drawable>, 6> dieFaces;
    std::unique_ptr<juce::Drawable> continueIcon, clearIcon, soundIcon, muteIcon, mutateIcon;
};
} // namespace Gui
