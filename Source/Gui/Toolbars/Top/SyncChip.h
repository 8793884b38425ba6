#pragma once

// The top toolbar's tempo item: a short label that says where the tempo comes from (the DAW,
// the bond, or the standalone app's own clock) and a tempo slider beside it. In the standalone
// app a press on the chip opens a small menu that chooses the internal clock and offers the
// bond's items.
//
// Threads: message thread only (its timer included).

#include "Gui/Bond/BondMenu.h"
#include "Style/LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class OstrelEngine;

namespace Gui
{
class SyncChip : public juce::ToolbarItemComponent,
                 private juce::Timer
{
public:
    static constexpr int refreshIntervalMs = 250;
    /** A drag's successive values within this time stay one undo step. */
    static constexpr int tempoMergeMs = 400;
    static constexpr int internalItemId = 8193;

    SyncChip (int toolbarItemId, OstrelEngine& engineToShow);
    ~SyncChip() override;

    /** Re-derives the label, its colour, the tooltip, the hover lines and the long form; lays
        the toolbar out again only when the label's width changed. */
    void refresh();
    /** Stores a sync type as one undo step; nothing when it is the current one. */
    void setSyncType (int type);
    /** The tempo slider's value change: the setting, the merged "tempo-set" step, the engine. */
    void tempoChanged (double value);
    /** Soon after the chip is made: the shown tempo goes into the settings, the state (when it
        has none yet) and the engine, outside the undo history. */
    void takeStartTempo();
    /** The menu a press shows (empty outside the standalone app) and what a choice does. */
    juce::PopupMenu buildPopover();
    void handlePopoverResult (int result);
    void showPopover();

    /** The label text, whether it is drawn in amber, and the tooltip for the current situation. */
    struct Shown
    {
        juce::String text, tooltip, longForm;
        bool highlight = false;
    };
    Shown currentlyShown() const;
    /** 38 outside a bond; in one, the monospaced text's width plus room, up to 122. */
    static int labelWidthFor (const juce::String& text, bool inBond);
    /** The tempo slider's hover lines. */
    juce::StringArray tempoHoverLines() const;

    bool getToolbarItemSizes (int thickness, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics& g, int width, int height, bool isMouseOver, bool isMouseDown) override;
    void contentAreaChanged (const juce::Rectangle<int>& area) override;
    void mouseDown (const juce::MouseEvent& event) override;

    OstrelEngine& engine;
    std::unique_ptr<BondMenu> bondMenu;
    juce::Label sourceLabel;
    juce::Slider tempoSlider { "bpm slider" };
    ostrel::SliderLookAndFeel_V4 sliderLook;
    /** Set by the editor when the chip must take no room. */
    bool hidden = false;

    int shownWidth() const noexcept { return lastWidth; }
    /** How many refreshes found a change (for tests: an idle refresh changes nothing). */
    int changedRefreshes() const noexcept { return changes; }

private:
    void timerCallback() override { refresh(); }
    bool standalone() const;
    int syncType() const;
    /** What sets the tempo while the transport follows the bond: the leading app by name when a
        free-running app directs it, else "the bond's DAW". */
    juce::String bondTempoSource() const;

    int lastWidth = 0;
    juce::String lastText;
    bool lastHighlight = false, lastValid = false;
    bool lastInBond = false;
    int changes = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SyncChip)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncChip)
};
} // namespace Gui
