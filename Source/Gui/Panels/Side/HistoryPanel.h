#pragma once

// The history side panel: the engine's undo history as a list, newest undone change on top,
// the current state marked, then older changes and "Start"; a click undoes or redoes as many
// transactions as lie between the current state and the row.
//
// Threads: message thread only (timer, mouse, keys); it reads the undo manager and changes it
// only through undo and redo.

#include "Gui/Overlays/HoverBubbleManager.h"
#include "Gui/TextSpotCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

class OstrelEngine;

namespace Gui
{
struct TutorialStep;

/** The short age of a time stamp (ms since 1970) at the wall clock `now`: "now", "12s", "3m",
    "2h"; empty for a stamp of 0 or less. */
juce::String ageText (std::int64_t timeMs, std::int64_t nowMs);
juce::String ageText (std::int64_t timeMs);

class HistoryPanel : public juce::Component,
                     private juce::Timer
{
public:
    struct Entry
    {
        juce::String tag, label, age, countText;
        int position = 0; // 0 current, -k undo steps back, +k redo steps ahead
        bool isView = false, isStart = false;
        juce::StringArray values;
    };

    class Body : public juce::Component
    {
    public:
        explicit Body (HistoryPanel& panel);
        void setRowCount (int rows, int viewportWidth);
        /** The row under a y of the Body, -1 outside the rows. */
        int rowAt (int y) const;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;

        HistoryPanel& panel;
    };

    explicit HistoryPanel (OstrelEngine& engine);
    ~HistoryPanel() override;

    void setShowAll (bool everything);
    void rebuild();
    void jumpTo (int row);
    /** The line above the list: counts of changes and undone ones, and their memory. */
    juce::String summaryText() const;
    std::vector<TutorialStep> tutorialSteps();
    /** The hover help of a point of the Body: a cut text in full, then the row's values. */
    HoverBubbleManager::Info hoverInfo (juce::Point<int> point) const;
    /** One refresh tick (tests drive it). */
    void tick() { timerCallback(); }

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton editsButton { "edits" }, allButton { "all" };
    bool showAll = false;
    juce::Viewport viewport;
    Body body;
    std::vector<Entry> entries;
    std::vector<int> rows;
    int currentRow = -1, focusRow = -1, hoverRow = -1;
    TextSpotCache textSpots;

    static constexpr int rowHeight = 22, rowTop = 2;

private:
    void timerCallback() override;
    void refreshView (bool scroll);
    void scrollToCurrent();

    OstrelEngine& engine;
    int lastUndoCount = -1, lastRedoCount = -1, lastOpenActions = -1, tickCount = 0;
    std::int64_t lastSerial = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HistoryPanel)
};
} // namespace Gui
