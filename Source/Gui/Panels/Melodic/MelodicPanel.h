#pragma once

// The piano-roll of the melodic part on the shared step grid: twelve pitch-class rows over the
// step columns, a small keyboard in the gutter, the line drawn as it sounds in the current pass,
// and click, drag and cursor-key editing of the Key lane.
//
// Threads: message thread only. Engine data is read from the pinned or published snapshot and
// from atomics; what a paint works out (the channel of each step) stays the panel's own.

#include "Gui/Overlays/HoverBubbleManager.h"
#include "Gui/Panels/Steps/GridLanePanel.h"
#include "Sequencer/MelodicSteps.h"
#include "Sequencer/TrigConditions.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Gui
{
/** The soft highlights over a step cell that every sequencer panel draws its notes with. */
void paintCellGloss (juce::Graphics&, juce::Colour colour, juce::Point<float> origin, juce::Point<float> size,
                     float strength);

/** What a trig condition kind does, for hover help; empty for none or an unknown kind. */
juce::String trigConditionExplanation (int kind);

class MelodicPanel : public GridLanePanel, public juce::DragAndDropTarget
{
public:
    MelodicPanel (OstrelEngine& engine, StepsPanel& owner);
    ~MelodicPanel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override {}
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override {}
    void itemDropped (const SourceDetails&) override {}

    //==============================================================================
    /** The vertical extent the panel draws and hits in, in the steps panel's coordinates. */
    struct Content
    {
        float top = 0.0f;
        float height = 1.0f;
        bool tall = false;
        float keyHeight = 0.0f; // a twelfth of the height in tall layout, else the row height
    };
    Content content() const noexcept;

    /** The cursor cell, snapped to whole pixels; false without a valid grid or in strip layout. */
    bool cursorCellBounds (juce::Rectangle<int>& out) const;
    /** Where the grid shows inside the panel (steps panel coordinates vertically). */
    bool visibleGridArea (juce::Rectangle<float>& out) const;
    /** The gate percent of the note whose span ends at display column `column`, 0 when none. */
    int tailGateAt (int column, int pass, int windowStart, int stepCount);
    void repaintCursorCell();

    /** The hover bubble for a point of the panel: the note under it, or nothing. */
    HoverBubbleManager::Info hoverInfo (juce::Point<int> point);

    /** Writes pitch row 0..11 into the Key lane at display column `column`, into whatever undo
        transaction is open. */
    void writePitchRow (int column, int row);

    /** The channel (1..16) each step of the played window sounds on, -1 for a silent step, as
        the last paint worked it out. The drawing's own table: nothing that plays reads it. */
    const std::array<int, 128>& displayChannels() const noexcept { return channels; }

    //==============================================================================
    // Menus
    /** A step's trig condition fields. */
    struct Condition
    {
        int prob = 100, cnd = 0, ratA = 1, ratB = 1;
        bool ratNot = false;
        bool operator== (const Condition&) const noexcept = default;
    };

    /** One row of the step menu's aspects: on/off (values empty) or a choice of named values. */
    struct StepAspect
    {
        int lane = 0;
        juce::String name;
        juce::StringArray values;
        int current = 0;
        int defaultIndex = -1;
    };

    /** The aspects of the step at display column m: the on/off lanes, then Key and Octave. */
    std::vector<StepAspect> stepAspects (int m);
    juce::PopupMenu buildStepMenu (int m, const std::vector<StepAspect>& aspects, const Condition& condition);
    /** What a step menu choice does. Condition choices read the step's condition again and
        change only the field the choice names; a micro timing choice writes the side the step
        played when the menu opened (`openedSide` 1 for "antiPattern", 0 for "pattern", -1: the
        side it plays now). */
    void stepMenuResult (int m, int id, const std::vector<StepAspect>& aspects, int openedSide = -1);
    /** The side (true: "antiPattern") the step at display column m plays in the current pass. */
    bool stepSide (int m) const;
    /** The length of a step in milliseconds at the current tempo and speed; 0 when unknown. */
    double stepMilliseconds() const;
    juce::PopupMenu buildSpiceMenu();
    /** True when a step of either side has micro timing. */
    bool phraseHasMicroTiming() const;
    /** "Straighten the phrase": every step of both sides loses its micro timing, one undo step. */
    void straightenPhrase();
    void spiceMenuResult (int id);
    void showStepMenu (int m, juce::Point<int> screenPoint);
    void showSpiceMenu (juce::Point<int> screenPoint);

    /** The condition of pattern step s (0..127) as the state holds it, clamped to its ranges. */
    Condition stepCondition (int s) const;

    //==============================================================================
    // Colour rules
    static juce::uint32 noteColour (bool deviceB, int octave, int velocityPercent, bool accent, bool dim) noexcept;
    /** How far to blend white toward the colour for a label that stays readable on it. */
    static double labelContrastBlend (juce::Colour colour) noexcept;
    /** The CIE76 distance of two colours. */
    static double labDistance (juce::Colour a, juce::Colour b) noexcept;
    static juce::ColourGradient slideGradient (juce::Colour a, juce::Colour b, float x1, float y1, float x2, float y2,
                                               float k);

    static constexpr juce::uint32 keyRowColour = 0xff0e0e0eu;
    static constexpr juce::uint32 blackKeyColour = 0xff020202u;
    static constexpr juce::uint32 whiteKeyColour = 0xff3f3f3fu;
    static constexpr juce::uint32 cursorColour = 0xffffb000u;
    static constexpr int maxSteps = 128;
    static constexpr const char* editTransaction = "melodic-edit";
    static constexpr const char* dragDescription = "melodic-step";
    static constexpr int aspectToggleBase = 2560, aspectValueBase = 2816;
    static constexpr int probabilityBase = 256, conditionBase = 512, ratioOff = 768, invertRatio = 896;

    static bool isBlackKey (int pitchClass) noexcept { return ((0x54a >> pitchClass) & 1) != 0 && pitchClass < 11; }

    int longestSpan = 0;
    int dragPainting = 0;
    juce::Point<int> dragPoint;
    int cursorStep = 0;
    int cursorRow = 6;

private:
    /** The melodic mute parameter's value, found by id on the first paint that needs it. */
    std::atomic<float>* melodicMute = nullptr;

    struct TailGateCache
    {
        bool valid = false;
        int pass = -1, windowStart = 0, stepCount = 0;
        const void* snapshot = nullptr;
        std::uint64_t generation = 0;
        /** The trig mutes the gates were worked out under: the preview while playing, else none. */
        ostrel::TrigFlags trigMutes {};
        std::vector<int> gates;
        int offset = 0;
    };

    /** One evaluated step of the draw range. */
    struct StepView
    {
        bool sounds = false;
        bool dim = false;
        bool deviceB = false;
        bool accent = false;
        bool slides = false;
        bool ratchet = false;
        bool antiPattern = false;
        int lengthPercent = 100;
        int velocityPercent = 100;
        int octave = 0;
        int pitchClass = 0;
        int rawPitchClass = 0; // before the scale moved it
        int midiPitch = 0;
        int channel = -1;
        Condition condition;
        int micro = 0; // of the side the step is read from
    };

    struct Reader;

    static bool firesAt (const Reader&, int lane, int step, int offset, int count) noexcept;
    /** Octave and pitch class of a step from its Octave, Key and Entropy lanes, mapped on the
        side its Phrase lane chooses: what a muted step would have sounded. */
    static void evaluatedPitch (const Reader&, int step, int offset, int count, int& octave, int& pitchClass,
                                int* rawPitchClass = nullptr) noexcept;
    /** The scale's arrow, tinted with the colour made opaque and drawn at the colour's alpha. */
    static void drawArrowIcon (juce::Graphics&, bool up, juce::Colour colour, juce::RectanglePlacement,
                               juce::Rectangle<float> box);
    /** The arrows' purple while the melodic line follows the chord part, else nothing. */
    std::optional<juce::Colour> followArrowColour (const Reader&);
    /** The step's trig condition and its micro timing on its side, from the snapshot that is drawn,
        clamped to their ranges. */
    static void readConditionAndMicro (const Reader&, int step, StepView&) noexcept;

    /** Evaluates every step of the played window for the current pass, and the channel table. */
    void evaluateWindow (const Reader&, std::array<StepView, maxSteps>& views,
                         std::array<ostrel::MelodicNoteSpan, maxSteps>& spans);
    static float lengthColumnsOf (int s, const std::array<StepView, maxSteps>& views,
                                  const std::array<ostrel::MelodicNoteSpan, maxSteps>& spans, int count) noexcept;
    juce::Rectangle<float> columnRect (int column, const Content&) const noexcept;
    int rowAt (float y, const Content&) const noexcept;
    int rotatedIndex (int lane, int m) const;
    int columnAt (float x) const noexcept;
    void paintKeyboard (juce::Graphics&, const Content&);
    void paintSteps (juce::Graphics&, const Content&);

    TailGateCache tailGateCache;
    std::array<int, 128> channels {};
};
} // namespace Gui
