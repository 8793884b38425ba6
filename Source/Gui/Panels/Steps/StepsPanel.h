#pragma once

// The container of the step grid: it holds the view values (in the engine), lays every lane panel
// out on one shared grid of columns, pages and rows, pages and scrolls long patterns and finds the
// playing step.
//
// Threads: message thread only.

#include "Gui/Overlays/HoverBubbleManager.h"
#include "Gui/Panels/Lanes/AutomationPanels.h"
#include "Gui/Panels/Chord/ChordPanel.h"
#include "Gui/Panels/Lanes/DeviationPanels.h"
#include "Gui/Panels/Melodic/MelodicPanel.h"
#include "Gui/Panels/Rhythm/RhythmPanel.h"
#include "Utility/AtomicWrapper.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ostrel
{
struct PassLaneContext;
}

namespace Gui
{
/** The shared grid that every lane panel draws into, in the steps panel's coordinates. */
struct GridGeometry
{
    int windowStart = 0;
    int stepCount = 0;
    float laneRowScale = 0.0f;
    float columnWidth = 0.0f;
    float rowHeight = 0.0f;
    float leftMargin = 0.0f;
    float topMargin = 0.0f;
    float gutterColumns = 0.0f;
    float gutterWidth = 0.0f;
    float verticalMargin = 16.0f;
    int inset = 0;
    int gridPadding[2] { 4, 4 };
    int gridWidth = 0, gridHeight = 0;
    int laneRowsBottom = 0;
    int firstVisible = 0;
    int visibleStepCount = 0;
    int pageCount = 1;
    int shownPage = 0;
    int pageSize = 16;
    bool valid = false;

    /** Left edge of the step columns. */
    float gridLeft() const noexcept { return (float) inset + gutterWidth + leftMargin; }
};

/** The horizontal page-and-pass bar of the pager row; a popup click asks for the pager menu and
    a plain vertical wheel moves it sideways. */
class ScrollBar : public juce::ScrollBar, public juce::SettableTooltipClient
{
public:
    ScrollBar() : juce::ScrollBar (false) {}

    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    std::function<void()> onContextMenu;
};

/** The page-and-pass text of the pager row. */
class PagerLabel : public juce::Label
{
public:
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void()> onContextMenu;
};

/** "a", "a and b", "a, b and c". */
juce::String joinWithAnd (const juce::StringArray& items);

/** The step now playing in the chord or rhythm part, 0 to length - 1, or -1: the part's own
    counter, or the bond's position at the part's speed while the transport follows the bond. */
int chordPlayingStep (const OstrelEngine& engine, int length);
int rhythmPlayingStep (const OstrelEngine& engine, int length);

class StepsPanel : public juce::Component, public juce::Timer, public juce::DragAndDropContainer
{
public:
    using GridGeometry = Gui::GridGeometry;

    explicit StepsPanel (OstrelEngine& engine);
    ~StepsPanel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override {}
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;

    //==============================================================================
    // View values: each setter clamps, writes the engine's value and the state's root property
    // (no undo step) and, with save, the settings file.
    void setMonoLane (int lane, bool save);
    void setFocusLane (int lane, bool save);
    void setShowAutomation (bool on, bool save);
    void setShowDeviation (bool on, bool save);
    void setShowRhythm (bool on, bool save);
    void setShowChord (bool on, bool save);
    void setShownAutomationLane (int lane, bool save);
    void setCurrentRhythmVoice (int voice);
    void setCurrentRhythmDeviation (int lane);
    void setCurrentChordDeviation (int lane);

    /** The view value by its root property name, as the engine holds it. */
    int viewValue (const juce::Identifier& property) const;

    /** The selection's sequencer: 16 + voice in the rhythm view, 32 in the chord view, else 0. */
    int selectionSequencer() const;
    /** The lowest automation lane (11 to 42) bound to the selection's sequencer, or -1. */
    int laneFollowingSelection() const;
    /** The "sequencer" binding of pass lane 11 to 42 (127 free), -1 for any other lane. */
    int automationBinding (int lane) const;

    //==============================================================================
    // The shared grid
    void updateGridGeometry();
    /** The editor drops the lane-name column while the window is too narrow for it. */
    void setGutterSuppressed (bool suppressed);
    bool isGutterSuppressed() const noexcept { return gutterSuppressed; }
    const GridGeometry& getGrid() const noexcept { return grid; }
    float labelColumnWidth();
    double laneRowHeight (double* offset, double* gutterWidth, double* rowHeight);
    int playedWindow (int* windowStart) const;
    int laneRowCount() const;
    int playingStep (int length) const;
    void repaintPlayhead (juce::Component& panel, int oldStep, int newStep) const;
    /** Repaints the columns of steps first to last in one of the panel's children, from 2 px
        before the first to 4 px past the last, over its full height; nothing while it is hidden
        or empty. */
    void repaintStepRange (juce::Component& panel, int first, int last) const;
    void drawBeatLines (juce::Graphics&, int stepCount, float gridLeft, float columnWidth, float top, float bottom,
                        float barAlpha, float beatAlpha) const;

    /** Paints of the lane panels, counted by each panel's paint: every paint, and the paints whose
        clip spans the panel's whole width (a playing column's repaint counts only in the first). */
    struct PaintCounters
    {
        int all = 0, whole = 0;
    };
    PaintCounters paintCounters;
    void countPaint (const juce::Graphics& g, int panelWidth) noexcept
    {
        ++paintCounters.all;
        if (g.getClipBounds().getWidth() >= panelWidth)
            ++paintCounters.whole;
    }

    /** What a lane cell is evaluated with: the evaluator's context, the pattern length, the
        transport step the cell plays at (-1 for none) and, when wanted, where to report whether
        the cell's quarter of the lane is switched on. */
    struct LaneCellContext
    {
        const ostrel::PassLaneContext& lanes;
        int length = 1;
        std::int64_t absoluteStep = -1;
        bool* quarterActive = nullptr;
    };
    /** The colour of lane kind 0 to 42 at a step (the evaluator's step, window start included) in
        a pass; fires and value receive whether the lane fires there and its value (-1 to 1). */
    static juce::Colour laneCellColour (int laneKind, int step, int windowStart, int pass, bool& fires, float& value,
                                        const LaneCellContext& context);
    /** The colour of an evaluated cell from the evaluation's result and value. */
    static juce::Colour cellColourFor (int laneKind, int result, float value);
    /** The colour of a graded lane (0 to 5, 7, 9) at a value: the low or the high end, fading
        toward the lane's fade colour as the value weakens. */
    static juce::Colour gradedLaneColour (int laneKind, float value);
    /** The label of automation lane 11 to 42 once its target is set up, else the fallback. */
    juce::String automationLaneName (int lane, const juce::String& fallback) const;

    /** The step cell size, 0 while no steps are shown (the out-parameters are then untouched). */
    double cellMetrics (double* margin, double* third, double* rowHeight) const;

    //==============================================================================
    // Paging
    void setShownPage (int page);
    void setPatternSteps (int steps);
    void passPosition (int& cycle, int& pass) const;
    juce::String pagerText();
    void setPreviewPass (int pass);
    void showPagerMenu (juce::Point<int> screenPosition, int page);
    /** The pager menu that showPagerMenu opens; its numbered items answer pagerMenuResult. */
    juce::PopupMenu buildPagerMenu (juce::Point<int> screenPosition, int page);
    /** What a pager menu result does (the menu's answer, apart so that tests can drive it). */
    void pagerMenuResult (int result);

    //==============================================================================
    // Rules that need nothing but their arguments

    /** Steps per page for a page size setting: 16, 32, 64 or 128. */
    static int pageSizeFor (int setting) noexcept;

    struct StepRange
    {
        int from = 0, to = 0;
        bool operator== (const StepRange& o) const noexcept { return from == o.from && to == o.to; }
    };
    /** The columns to repaint around the old and the new playing step: at most two ranges. */
    static std::vector<StepRange> playheadRepaintRanges (int oldStep, int newStep, int before, int firstVisible,
                                                         int visibleCount, int after);

    struct BeatLine
    {
        int step = 0;
        bool bar = false;
    };
    /** The beat and bar lines of a pattern of stepCount steps shown from firstVisible. */
    static std::vector<BeatLine> beatLines (int stepCount, int numerator, int denominator, double speedFactor,
                                            int firstVisible, int visibleCount);

    /** The inputs of the grid rule, each as the engine and the panel have it. */
    struct GridInputs
    {
        int width = 0, height = 0;
        int length = 0, windowStart = 0;
        int pageSizeSetting = 16;
        int page = 0;
        int playingStep = -1; // only looked at while playing and following
        bool playingAndFollowing = false;
        int showAspects = 1, monoLane = 7, showEditor = 1;
        bool gutterShown = true;
        int laneRowCount = 1;
        float gutter = 0.0f;
    };
    static GridGeometry computeGrid (const GridInputs&) noexcept;

    /** A lane whose passes cycle, named as the pager's hover help names it. */
    struct NamedCycle
    {
        juce::String name;
        int cycle = 1;
        bool automation = false;
    };
    /** The hover line on the melodic pass cycle ("12 passes: Accent (4) and Slide (3)"), empty
        when nothing cycles. The cycles are folded in 64 bits. */
    static juce::String passCycleLine (const std::vector<NamedCycle>& cycles);

    /** The scroll bar's and the pager label's hover help. */
    juce::String scrollBarHoverTitle (juce::StringArray& lines);
    juce::String pagerLabelHoverTitle (juce::StringArray& lines);

    /** "page 1 of 2 - pass 3 of 8", without the page part on a single page. */
    static juce::String pagerTextFor (int page, int pages, int pass, int cycle);

    /** The lane row height from the panel size, pattern and view (the threshold column's rule). */
    static double laneRowHeightFor (int width, int height, int length, int pageSizeSetting, int showAspects,
                                    int monoLane, float gutter, double* offset, double* rowHeight) noexcept;

    /** The gutter width for a steps panel height and the widest shortened lane name. */
    static float gutterWidthFor (int panelHeight, int showAspects, int monoLane, float widestLabel) noexcept;

    /** Font of the lane labels for a row height. */
    static juce::Font laneLabelFont (float rowHeight);

    //==============================================================================
    class ScrollBarListenerImpl : public juce::ScrollBar::Listener
    {
    public:
        void scrollBarMoved (juce::ScrollBar* bar, double start) override
        {
            if (moved)
                moved (bar, start);
        }
        std::function<void (juce::ScrollBar*, double)> moved;
    };

    OstrelEngine& engine;

    Gui::ScrollBar scrollBar;
    Gui::PagerLabel pagerLabel;
    std::array<int, 3> pageIndex { 0, 0, 0 };
    bool followPlaying = true;
    int lastGridClickMs = 0;
    DeviationLEDsPanel deviationLeds;
    MelodicPanel melodicPanel;
    RhythmPanel rhythmPanel;
    ChordPanel chordPanel;
    ChordDeviationPanel chordDeviationRows;
    AutomationPanel automationPanel;
    RhythmDeviationPanel rhythmDeviationRows;
    DeviationEditor deviationEditor;
    DeviationPanel deviationPanel;
    AutomationControlsPanel automationControls;
    AutomationRangeStrip rangeStrip;

    AutomationControlsPanel& getAutomationControls() noexcept { return automationControls; }

    std::unique_ptr<ChipStrip> automationChipStrip;
    ChipActionButton addLaneButton;

    /** Gives the selection's part the lowest free automation lane ("automation-assign") and
        shows it. */
    void followSelectionAutomationLane();
    /** Empties an automation lane and frees it ("automation-disconnect"): its target, steps and
        pass parameters go back to their defaults and macros aimed at them are let go. */
    void disconnectAutomationLane (int lane);
    /** Whether an automation target of this kind and number drives anything. */
    static bool automationTargetSetUp (int kind, int number) noexcept;
    /** The automation chip row's hover help for a point in its coordinates. */
    HoverBubbleManager::Info automationChipHoverInfo (juce::Point<int> point);
    /** The number of automation lanes bound to no part. */
    int freeAutomationLanes() const;
    void refreshAddButton();

    /** The panels that draw on the shared grid, in construction order. */
    std::vector<GridLanePanel*> lanePanels();

    int pageSizeSetting = 16;
    bool wasPlaying = false;
    /** The rhythm voice whose step the editor last repainted on its own; -1 for none. */
    int changedVoice = -1;

private:
    struct GutterCache
    {
        juce::StringArray names;
        float fontHeight = -1.0f, widest = 0.0f, lastWidth = -1.0f;
    };
    struct PagerCache
    {
        int page = -1, pages = -1, running = -1, pass = -1, cycle = -1;
    };

    int viewIndex() const;
    /** The automation lane's chip label, and whether its target drives anything. */
    juce::String automationLabel (int lane) const;
    bool automationLaneSetUp (int lane) const;
    bool isMelodicView() const;
    bool automationShowsPartLane() const;
    void store (ostrel::CachedInt& value, int v);
    void saveSetting (const char* key, int value, bool save);
    void relayoutEditorPanels();
    void refreshDeviationAndAutomationControls();
    bool transportPlaying (bool& running) const;
    int shownPartLength() const;

    GridGeometry grid;
    bool gutterSuppressed = false;
    GutterCache gutterCache;
    PagerCache pagerCache;
    ScrollBarListenerImpl scrollBarListener;
    bool constructing = false;
};
} // namespace Gui
