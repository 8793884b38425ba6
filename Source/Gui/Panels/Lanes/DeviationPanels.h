#pragma once

// The deviation lane rows of the three parts, the bar editor of the focused lane and its threshold column.
//
// Threads: message thread only.

#include "Gui/Overlays/HoverBubbleManager.h"
#include "Gui/Panels/Steps/GridLanePanel.h"
#include "Gui/TextSpotCache.h"
#include "Gui/Widgets/MacroTarget.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include "Style/Abbreviation.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ostrel
{
struct PassLaneContext;
}

namespace Gui
{
//==============================================================================
// What every deviation and automation lane view shares: the lane menu entries and the hover
// titles of a lane header's zones.

/** Appends "Regenerate lane" (1), "Mutate lane" (2), a separator and "Hide lane" or, for a
    hidden lane, "Unhide lane" (3). */
void addDeviationLaneItems (juce::PopupMenu& menu, bool hidden);

/** The hover title of a lane header zone: 1 the die, 2 the mutate icon; empty for any other. */
juce::String deviationZoneTitle (int zone, const juce::String& laneName);

/** The face (1 to 6 pips) of the die in a lane header for the lane's seed. */
int deviationDieFace (std::int64_t seed) noexcept;

/** The colour of the die in a lane header, so lanes of different seeds look apart: hue,
    saturation and brightness come from the seed's magnitude. The magnitude is taken in
    unsigned arithmetic, so the lowest seed gives a colour like any other. */
juce::Colour deviationDieColour (std::int64_t seed);

//==============================================================================
// Trig conditions and micro timing as text, as marks inside a step cell and as menu sections,
// shared by the melodic and rhythm panels. Menu ids of the sections never overlap, so one step
// menu can hold them all together with its owner's own items.

/** One step's trig condition, as its step properties "prob", "cnd", "ratA", "ratB", "ratNot". */
struct TrigCondition
{
    int prob = 100;      // chance in percent; 100 is always
    int cnd = 0;         // condition kind 0-10; 0 is none
    int ratA = 1;        // the A of A:B
    int ratB = 1;        // the ratio is set only when this is 2 or more
    bool ratNot = false; // the ratio is inverted
};

/** One row of the condition kinds, in menu order. */
struct TrigConditionKind
{
    int kind;
    const char* menuName;
    const char* positiveName; // the short name, "!" in front when negated
    bool negated;
    int group; // 2: the neighbour conditions, offered only on request
};

extern const std::array<TrigConditionKind, 11> trigConditionKinds;

/** One micro-timing preset: the offset in 1/384 step, the step fraction it equals (0: the
    grid) and whether it is one of the power-of-two fractions at the top of the menu. */
struct MicroTimingPreset
{
    int offset;
    int denominator;
    bool straight;
};

extern const std::array<MicroTimingPreset, 25> microTimingPresets;

/** The 35 ratios A:B, B from 2 to 8 and A from 1 to B; pair n (1-35) is menu id 768 + n. */
struct RatioPair
{
    int a;
    int b;
};

extern const std::array<RatioPair, 35> ratioPairs;

/** An aspect of a step that a step menu offers: on/off (2 values or fewer) or a choice. */
struct StepAspect
{
    int kind = 0; // the owner's own code; not read here
    juce::String label;
    int value = 0;
    int valueCount = 2;
    juce::StringArray valueLabels; // may be shorter than valueCount
    int defaultValue = -1;         // -1: no default
};

namespace StepMenuIds
{
inline constexpr int probabilityBase = 256;   // + prob, 0-100
inline constexpr int conditionBase = 512;     // + kind, 0-10
inline constexpr int ratioOff = 768;          // clears the ratio
inline constexpr int ratioPairBase = 768;     // + pair number 1-35
inline constexpr int ratioInvert = 896;
inline constexpr int spiceVoice = 2304;
inline constexpr int spiceVoiceFew = 2305;
inline constexpr int rerollDice = 2306;
inline constexpr int clearConditions = 2307;
inline constexpr int spiceAll = 2308;
inline constexpr int clearAllConditions = 2309;
inline constexpr int spiceFlavourBase = 2320; // + flavour 0-4
inline constexpr int aspectSwitchBase = 2560; // + list index 0-63
inline constexpr int aspectChoiceBase = 2816; // + 32 x list index + value
inline constexpr int aspectChoiceEnd = 4864;
inline constexpr int microPresetBase = 5120;  // + preset row 0-24
} // namespace StepMenuIds

/** The micro offset as text: milliseconds early or late when the step length is known (above
    0), else a signed step fraction or n/384; empty for 0. */
juce::String microTimingLabel (int micro, double stepMs);

/** "1/" + denominator, then " step" when asked. */
juce::String stepFractionLabel (int denominator, bool withStep);

/** Appends the "Micro timing" section: one submenu of the common offsets with "More..." holding
    all presets (ids 5120-5144). */
void addMicroTimingMenu (juce::PopupMenu& menu, int micro, double stepMs);

/** A triangle inside the cell pointing the way the step is moved, stronger the further. */
void drawMicroTimingMark (juce::Graphics& g, int micro, juce::uint32 colour, juce::Rectangle<float> cell);

/** Appends the "Probability", "Condition" and "Ratio" sections and the invert switch. */
void addTrigConditionMenu (juce::PopupMenu& menu, const TrigCondition& condition, bool offerNeighbour);

/** The condition's parts that apply ("50%", "!FILL", "!3:4"), joined by blanks. */
juce::String trigConditionLabel (const TrigCondition& condition);

/** The condition kind's short name ("FILL", "!PRE"); empty outside 1-10. */
juce::String conditionShortName (int kind);

/** The condition's small texts inside a step cell: the chance at the top left, the kind and the
    ratio at the bottom; nothing in a cell too small to read them. */
void drawConditionBadge (juce::Graphics& g, int prob, int cnd, int ratA, int ratB, bool ratNot,
                         juce::Rectangle<float> cell, juce::uint32 colour);

/** Fills the spice menu of a rhythm voice (forVoice) or of the melodic phrase. */
void buildSpiceMenu (juce::PopupMenu& menu, bool forVoice);

/** Appends switches for the on/off aspects under "Step", then a section with a value submenu
    for each choice aspect; only the first 64 aspects count. */
void addStepAspectItems (juce::PopupMenu& menu, const std::vector<StepAspect>& aspects);

//==============================================================================
// The header of a lane row in the label gutter: a die that regenerates the lane, a mutate icon
// and the lane's name, shortened to fit.

/** The die faces, the mutate icon and the label caches a lane header draws with. */
struct LaneHeaderIcons
{
    LaneHeaderIcons();

    /** Faces one to six, each in four turns: face n, turn t is entry 4 (n - 1) + t. */
    std::array<std::unique_ptr<juce::Drawable>, 24> dieFaces;
    std::unique_ptr<juce::Drawable> mutateIcon;
    ostrel::AbbreviationCache labelCache;
    /** The full names of labels drawn shortened, keyed by lane. */
    TextSpotCache labelSpots;
};

/** The header zone under the point: 1 the die, 2 the mutate icon, 3 the label, 0 none.
    halfSize is set to half the die's side; zoneRect, when given, to the zone's box. */
int laneHeaderZone (juce::Point<int> point, float& halfSize, juce::Rectangle<float>* zoneRect, float x0, float rowY,
                    float rowPitch, float columnWidth, float labelColumns);

/** Paints a lane's header at x0 in the row: the die of the lane's seed, the mutate icon (faint
    when not enabled) and the lane's name. */
void paintLaneHeader (juce::Graphics& g, OstrelEngine& engine, StepsPanel& stepsPanel, LaneHeaderIcons& icons,
                      int lane, bool enabled, float x0, float rowY, float rowPitch, float columnWidth,
                      float labelColumns, int length, int stepOffset);

/** The parts of a lane header in the boxes given: the die of the seed (black recoloured to the
    seed's colour, grey to its contrasting shade, or to contrastShade when not greyByContrasting),
    the mutate icon in light grey (faint when not active) and the title, shortened to fit its box
    and right-aligned in amber. The key's entry in labelSpots is emptied first and, when the title
    was shortened, holds the box and the full title afterwards. */
void paintLaneHeaderParts (juce::Graphics& g, LaneHeaderIcons& icons, int key, const juce::String& title,
                           std::int64_t seed, bool greyByContrasting, bool active, juce::Rectangle<float> dieBox,
                           juce::Rectangle<float> mutateBox, juce::Rectangle<int> labelBox, float rowPitch);

/** Every channel moved 2/7 of the way to white, alpha kept: the playing LED stands out. */
juce::Colour emphasisedLedColour (juce::Colour c);

/** A lane title dragged onto another row, as the three deviation row panels share it: a press on
    a title arms it, the drag counts only once the pointer has left the press point by more than
    2 px, and the release either reorders (moved) or is a plain click on the title. */
struct TitleReorder
{
    int lane = -1, row = -1;
    bool moved = false;
    juce::Point<int> pressPoint;

    bool active() const noexcept { return lane >= 0; }
    void start (int pressedLane, int pressedRow, juce::Point<int> press) noexcept;
    /** Follows the pointer over rows of this pitch from top; true when the target row changed. */
    bool drag (juce::Point<int> position, float top, float pitch, int rowCount) noexcept;
    /** The row to outline while the title is being moved, -1 for none. */
    int shownRow (int rowCount) const noexcept;

    struct Finish
    {
        int lane = -1, target = -1;
        bool moved = false;
        bool reorders() const noexcept { return moved && target >= 0; }
    };
    /** Ends the drag, going back to idle; what was dragged where. */
    Finish finish() noexcept;
};

/** The whole lane order after a lane's title was dropped on row `target` of the visible list:
    the lane moves to the place in the whole order of the visible lane on that row (or to the row
    itself when that lane is not found), at most `last`. Empty when nothing moves: the lane is not
    visible, is already there, or is missing from the order. */
juce::Array<int> reorderedLanes (juce::Array<int> order, const juce::Array<int>& visible, int lane, int target, int last);

/** Appends a separator and the "Paste lane" submenu when the paste menu holds an item. */
void addPasteLaneSubmenu (juce::PopupMenu& menu, juce::PopupMenu paste);

/** Registers the panel's hover help with the editor it lies in; nothing outside an editor. */
void registerLaneHover (juce::Component& panel, std::function<HoverBubbleManager::Info (juce::Point<int>)> provider);

/** The hover wording of a melodic deviation lane's value at a step. */
juce::String melodicLaneValueText (int lane, int value);

/** The value a click on an LED writes after the stored value: the next octave (3 wraps to -2),
    the next key (11 wraps to 0), or the other of on and off. */
int nextMelodicLedValue (int lane, int stored) noexcept;

/** The stored step that column j of a lane edits: the column moved back by the lane's rotation
    (per cent of the length) and wrapped into the length, plus the step offset. */
int rotatedLaneStep (int column, int length, float rotationPercent, int stepOffset) noexcept;

/** A melodic pass lane's rotation in per cent as the lane plays it: its stored rotation moved by
    the macros aimed at it. */
float melodicLaneRotation (const OstrelEngine& engine, int lane) noexcept;

//==============================================================================
/** The melodic aspect lane rows above the piano-roll: one LED per lane and visible step,
    showing what the lane does there in this pass; a click switches the stored step on or off (or
    to the next octave or key) and a drag paints that value along the row. */
class DeviationLEDsPanel : public GridLanePanel, public juce::DragAndDropTarget
{
public:
    DeviationLEDsPanel (OstrelEngine& e, StepsPanel& owner);
    ~DeviationLEDsPanel() override;

    /** A lane's menu: select, regenerate, mutate, hide, and the "Paste lane" submenu when the
        clipboard offers a lane. */
    juce::PopupMenu buildLaneMenu (int lane, juce::Point<int> screenPosition);
    void showLaneMenu (int lane, juce::Point<int> screenPosition);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

    bool isInterestedInDragSource (const SourceDetails&) override { return paintState != 0; }
    void itemDragEnter (const SourceDetails&) override {}
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override {}
    void itemDropped (const SourceDetails&) override {}

    /** The hover help at a point in the panel. */
    HoverBubbleManager::Info hoverInfo (juce::Point<int> point);

    /** Ends a paint gesture (the steps panel calls it when the drag operation ends). */
    void endPainting() noexcept { paintState = 0; }

    LaneHeaderIcons headerIcons;

    int paintState = 0, paintLane = -1, paintStep = 0, paintValue = 0;
    juce::Rectangle<float> paintCell;
    juce::Point<int> dragPoint;
    TitleReorder titleReorder;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeviationLEDsPanel)

private:
    struct Rows;
    Rows rows() const;
    /** The stored value of lane n at the stored step that column j edits, and its side. */
    int storedValue (int lane, int column, int& step, bool& sideB) const;
    void writeLedValue (juce::Point<int> point);
};

/** The deviation lane rows of the current rhythm voice: one LED per lane and visible step,
    lit where the stored step carries the lane's aspect and bright where the lane fires in this
    pass; a click switches the aspect of that step and a drag paints the same value along the
    lane. Each row's header holds a die, a mutate icon and the lane's title. */
class RhythmDeviationPanel : public GridLanePanel, public juce::DragAndDropTarget
{
public:
    RhythmDeviationPanel (OstrelEngine& e, StepsPanel& owner);
    ~RhythmDeviationPanel() override;

    /** The lane names the engine commands take, by lane number 0 to 3. */
    static const std::array<const char*, 4> laneNames;
    /** The row colours, by lane number. */
    static const std::array<juce::uint32, 4> laneColours;
    /** The lane name with its first letter upper-cased. */
    static juce::String laneTitle (int lane);

    /** The stored step column j of a voice of this length addresses (the column wrapped into
        the voice's own steps). */
    static int storedStepOfColumn (int column, int voiceLength) noexcept;
    /** The played step whose firing column j shows, with the steps macro playing `played`
        steps after skipping `skipped`. */
    static int firingStepOfColumn (int column, int played, int skipped) noexcept;

    struct Cell
    {
        int row = -1, lane = -1, column = -1;
    };
    /** The lane row and visible column under a point; row -1 when no row is there, column -1
        over the header. */
    Cell cellAt (juce::Point<int> point) const;
    /** The column now playing, or -1. */
    int playingStep() const;
    /** Whether the lane's values, on the current pass's window and at steps that do not carry
        the aspect themselves, lie both below and at or above its threshold: a mutation would
        change something. */
    bool laneActive (int voice, int lane) const;

    void showLaneMenu (int voice, int lane, juce::Point<int> screenPosition);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    bool hitTest (int x, int y) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override { return paintState == paintingState; }
    void itemDragEnter (const SourceDetails&) override {}
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override {}
    void itemDropped (const SourceDetails&) override {}

    HoverBubbleManager::Info hoverInfo (juce::Point<int> point);

    /** Ends a paint gesture (the steps panel calls it when the drag operation ends). */
    void endPainting() noexcept
    {
        paintState = 0;
        paintLane = -1;
    }

    static constexpr int paintingState = 6;

    LaneHeaderIcons headerIcons;
    int paintState = 0, paintLane = -1, paintValue = 0;
    juce::Point<int> dragPoint;
    TitleReorder titleReorder;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RhythmDeviationPanel)

private:
    struct Rows;
    Rows rows() const;
    int currentVoice() const;
    int voiceLength (int voice) const;
    /** Writes the painted value at stored step t of the painted lane. */
    void writeStep (int voice, int lane, int step, int value);
};

/** The row colours of the six chord deviation lanes, by lane index. */
extern const std::array<juce::uint32, 6> chordDeviationLaneColours;

/** The chord part's six deviation lanes as LED rows under the chord lane: an LED is lit where its
    lane is switched on by hand for that chord step and bright where the lane fires in the current
    chord pass; a click switches the lane for that step. Each row's header holds a die, a mutate
    icon and the lane's name. */
class ChordDeviationPanel : public GridLanePanel
{
public:
    ChordDeviationPanel (OstrelEngine& e, StepsPanel& owner);
    ~ChordDeviationPanel() override;

    /** The lane's id with its first letter upper-cased. */
    static juce::String laneTitle (int lane);
    /** The hover line that says what the lane does, where its title does not. */
    static juce::String laneDescription (int lane);

    struct RowLayout
    {
        float top = 0, rowPitch = 0, labelX = 0, gridX = 0, iconSize = 0, halfIcon = 0;
        int length = 0, rows = 0;
    };
    RowLayout rowLayout() const;

    struct Zone
    {
        int lane = -1, row = -1, zone = 0, step = -1; // zone 1 die, 2 mutate, 3 label, 4 LED
    };
    Zone zoneAt (juce::Point<int> point) const;

    /** The chord step now playing, or -1. */
    int playingStep() const;
    /** The chord step an LED column stands for: the column moved back by the lane's rotation. */
    int chordStepOfColumn (int lane, int column) const;
    /** Whether mutating the lane would change something in the current iteration. */
    bool laneActive (int lane) const;

    void showLaneMenu (int lane, juce::Point<int> screenPosition);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    HoverBubbleManager::Info hoverInfo (juce::Point<int> point);

    LaneHeaderIcons headerIcons;
    TitleReorder titleReorder;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ChordDeviationPanel)

private:
    juce::Array<int> lanes() const;
    int laneOfRow (const juce::Array<int>& list, int row) const noexcept;
    juce::Rectangle<float> ledBox (const RowLayout& l, int row, int step) const noexcept;
};

//==============================================================================
// What the deviation editor and the automation lane draw alike, in a drawing area of height H
// that starts 4 px below the panel's top: value 100 at y = 4, value 0 at y = 4 + H.

/** An automation lane's property ("type", "number" ...) as a whole number: a text reads up to
    its first non-digit; a number that is not finite gives the fallback. */
int laneTreeInt (const juce::ValueTree& tree, const char* property, int fallback);
/** The y of a value 0 to 100. */
float deviationValueY (float value, float H) noexcept;
/** The value a press at y gives: 100 at the top, 0 in the bottom 4 px; H below 1 counts as 1. */
int deviationValueAtY (float y, float H) noexcept;
/** The bold 14 px font of the threshold label and the bars' state texts. */
juce::Font deviationLabelFont();
/** The top of the threshold label's 20 px box: 12 px above the line, kept inside a panel of
    this height so that a line at the very top or bottom keeps its label whole. */
int deviationLabelTop (float yT, int height) noexcept;
/** The threshold: a dashed line after the label text, from x0 + label width + 20 to the width,
    and the label shortened to fit, in its 20 px box. */
void paintDeviationThreshold (juce::Graphics& g, const juce::String& label, float x0, float yT, int width, int height,
                              ostrel::AbbreviationCache& cache);
/** Where paintDeviationThreshold writes the label: its 20 px box from x0 + 10, as wide as the
    label (at most to the width). */
juce::Rectangle<int> deviationCaptionArea (const juce::String& label, float x0, float yT, int width, int height);
/** Whether a point hovers the threshold: on its label, or anywhere from x0 on within 4 px of the
    line at yT. An empty label area (a lane with no title) has no hover. */
bool deviationThresholdHovered (juce::Point<int> point, juce::Rectangle<int> labelArea, float x0, float yT) noexcept;
/** The threshold's hover text after the lane title: what the line means to the lane's steps. */
extern const char* const deviationThresholdHelp;
/** The box of a bar's state text ("Deviate"): above a head below the line, else under it. */
juce::Rectangle<int> deviationStateTextBox (float x, float w, float headTop, float yT) noexcept;
/** The column lines 0 to K (both ends), faint for columns past the N-th step of the pattern. */
void paintDeviationColumnLines (juce::Graphics& g, float x0, float W, float H, int K, int firstVisible, int N);
/** A bar's 3 px head at headTop, w wide from x. */
void paintDeviationHead (juce::Graphics& g, juce::Colour colour, float x, float w, float headTop);
/** A bar's stem, when the head lies more than 16 px from the threshold line: from 8 px off the
    head to 8 px short of the line, fading out toward the line. */
void paintDeviationStem (juce::Graphics& g, juce::Colour colour, float x, float w, float headTop, float yT);
/** The entry of a melodic or automation lane's 2048-entry value table that stored step
    `storedStep` plays in the pass, from the lane's iterations, repeats, quarter mask and
    rotation over a cycle of C steps. */
int melodicLaneTableIndex (OstrelEngine& engine, const ostrel::PassLaneContext& context, int lane, int storedStep,
                           int C, int pass);

/** The deviation values of one lane as bars under the lane rows, one column per visible step,
    with the lane's threshold as a dashed line: the chord part's current deviation lane, the
    current rhythm voice's current lane, or the focused melodic or automation lane. A press
    writes the value under the pointer and a drag draws on, one undo step per stroke; a popup
    press opens the lane's menu. */
class DeviationEditor : public GridLanePanel
{
public:
    DeviationEditor (OstrelEngine& e, StepsPanel& owner);
    ~DeviationEditor() override;

    enum class View
    {
        chord,
        rhythm,
        melodic
    };

    /** The lane shown and the columns it is drawn in. */
    struct Shown
    {
        bool visible = false; // the geometry is valid and the view shows a lane
        View view = View::melodic;
        int lane = -1, voice = -1;
        int n = 0;            // the rhythm pattern's own steps
        int N = 0, S = 0;     // steps shown and steps skipped at the start
        float W = 0.0f;       // column width, stretched in the rhythm view
        float x0 = 0.0f;      // the grid's left edge
        int F = 0, V = 0, L = 0;
        float H = 1.0f;
    };
    Shown shown() const;

    struct Hit
    {
        bool hit = false;
        int step = 0, value = 0;
    };
    Hit stepAndValueAt (juce::Point<int> point) const;

    int stepValue (int step) const;
    juce::String laneStateText (int step) const;
    int thresholdValue() const;
    juce::Rectangle<int> thresholdLabelArea() const;
    void setStepValue (int step, int value);
    juce::String laneTitle() const;
    juce::Colour barColour (int step) const;
    /** The step now playing in the shown steps, -1 when none plays or nothing is shown. */
    int playingStep() const;

    struct TableIndex
    {
        int lane = -1, offset = 0, length = 0;
        std::int64_t absoluteStep = 0;
        int index = 0;
    };
    /** Where a step of the melodic view's lane reads its value; lane -1 when there is none. */
    TableIndex laneTableIndex (int step) const;

    /** The state text of a melodic lane whose evaluation gave `result` ("Muted", "B", "+1" ...). */
    static juce::String melodicStateText (int lane, int result);

    HoverBubbleManager::Info hoverInfo (juce::Point<int> point);

    void showLaneMenu (juce::Point<int> screenPosition);
    /** What the lane menu's item does (ids 1 regenerate, 2 mutate, 3 hide or unhide). */
    void laneMenuChosen (int result);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void resized() override;
    void lookAndFeelChanged() override;

    int heldValue = 0;
    ostrel::AbbreviationCache labelCache;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeviationEditor)

private:
    juce::String thresholdParameterId (const Shown& s) const;
    bool laneHidden (const Shown& s);
};

/** The threshold column beside the deviation editor: one vertical slider bound to the threshold
    parameter of each of pass lanes 0 to 15, of each rhythm voice's four deviation lanes and of
    the six chord deviation lanes, built once; only the slider of the lane the editor shows is
    visible. Each slider takes macro drops. */
class DeviationPanel : public GridLanePanel
{
public:
    DeviationPanel (OstrelEngine& e, StepsPanel& owner);
    ~DeviationPanel() override;

    /** Shows the one slider of the lane now shown and hides every other. */
    void layoutThresholds (bool showDeviation, int focusLane, bool rhythmView, int rhythmVoice, int rhythmLane,
                           bool chordView, int chordLane);

    void resized() override;
    void parentHierarchyChanged() override;

    /** The slider shown now, or null. */
    MacroTarget* shownSlider() const;

    static constexpr int laneSliderCount = 16, rhythmSliderCount = 84, chordSliderCount = 6;

    std::unique_ptr<juce::LookAndFeel> thumbLookAndFeel;
    std::vector<std::unique_ptr<MacroTarget>> laneSliders;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> laneAttachments;
    std::vector<std::unique_ptr<MacroTarget>> rhythmSliders;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> rhythmAttachments;
    std::vector<std::unique_ptr<MacroTarget>> chordSliders;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> chordAttachments;

private:
    void addSlider (std::vector<std::unique_ptr<MacroTarget>>& sliders,
                    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>>& attachments,
                    const juce::String& prefix, const juce::String& text, bool visible);
};
} // namespace Gui
