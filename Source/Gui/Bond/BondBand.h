#pragma once

// The band an instance shows instead of its full window while it is a bonded member that does
// not lead: a thin track band (the track's name and who directs the bond) over a flow strip,
// whose RECEIVE and SEND cells open the incoming-channel menu and the bond's channel menus.
//
// Threads: message thread only (the timers included).

#include "Gui/Overlays/HoverBubbleManager.h"
#include "Gui/Panels/Side/FlowStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

class OstrelEngine;

namespace Gui
{
/** The track's name and the bond's Director, on the track's colour; it never takes a click. */
class BondTrackBand : public juce::Component
{
public:
    explicit BondTrackBand (OstrelEngine& engineToShow);
    ~BondTrackBand() override;

    /** Reads the track name and the bond's lead; repaints when either text changed. */
    void refresh();
    void paint (juce::Graphics& g) override;

    const juce::String& shownTrackName() const noexcept { return trackName; }
    const juce::String& shownDirectorText() const noexcept { return directorText; }
    /** The text colour on a track colour: black on a light one, white on a dark one. */
    static juce::Colour textColourOn (juce::Colour trackColour);

private:
    OstrelEngine& engine;
    juce::String trackName, directorText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BondTrackBand)
};

class BondBand : public juce::Component,
                 private juce::Timer
{
public:
    static constexpr int refreshIntervalMs = 250;
    static constexpr int trackBandHeight = 14;
    /** Below this strip height the strip shows one row. */
    static constexpr int normalStripHeight = 62, compactStripHeight = 34;

    explicit BondBand (OstrelEngine& engineToShow);
    ~BondBand() override;

    /** Run when the preferred size changes (the editor fits its window to the band). */
    std::function<void()> onPreferredSizeChanged;

    /** Follows the engine's role and emit mask into the strip and the preferred size. */
    void update();
    juce::Point<int> preferredSize() const noexcept { return preferred; }

    /** The hover help of the strip's cell under a point. */
    HoverBubbleManager::Info hoverInfoAt (juce::Point<int> point);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    OstrelEngine& engine;
    BondTrackBand trackBand;
    FlowStrip strip;

private:
    void timerCallback() override { update(); }
    bool receiveClicked();
    bool sendClicked (FlowStrip::Row row);
    /** A menu with the band's look-and-feel shown at a cell of the strip; results go to the
        handler while the band exists. */
    void showAtCell (juce::PopupMenu& menu, juce::Rectangle<int> cell, std::function<void (BondBand&, int)> handler);

    std::uint8_t cachedRole = 0;
    std::uint64_t cachedEmit = 0;
    juce::Point<int> preferred;
    bool hoverRegistered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BondBand)
};
} // namespace Gui
