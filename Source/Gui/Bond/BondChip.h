#pragma once

// The bond chip of the top toolbar: a small rounded box with one dot per part this instance
// sends into its bond and the bond's name with its number of live members, or a dim dot and
// "Bond" outside a bond. A click opens the bond menu. Also the small text helpers that other
// toolbar items share with it.
//
// Threads: message thread only (its timer included).

#include "Gui/Bond/BondMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

namespace Service
{
class BrainSync;
}

namespace Gui
{
/** The default monospaced typeface at a height. */
juce::Font monoFont (float height);
/** The members of the sync whose heartbeat is not stale; 0 for none. */
int liveBondMemberCount (const Service::BrainSync* sync);
/** " · n" (space, middle dot, space, the count). */
juce::String memberCountSuffix (int count);
juce::String liveMemberSuffix (const Service::BrainSync* sync);
/** The bond's name (trimmed), shortened until it and the count suffix fit the width, or cut
    with an ellipsis when no shortening fits; else (an empty name, or room for fewer than three of
    its letters) "Bond", itself shortened if need be, and the suffix. */
juce::String bondChipLabel (const juce::Font& font, const juce::String& name, int memberCount, float width);

class BondChip : public juce::ToolbarItemComponent,
                 private juce::Timer
{
public:
    static constexpr int bondItemId = 26;
    static constexpr int refreshIntervalMs = 250;
    static constexpr int outsideWidth = 96, minimumWidth = 76, widestWidth = 170;

    BondChip (int toolbarItemId, OstrelEngine& engineToShow);
    ~BondChip() override;

    /** The text shortened (word by word) until it and the suffix fit the width, then the suffix. */
    static juce::String composeLabel (const juce::Font& font, const juce::String& text, const juce::String& suffix, float width);
    /** One colour per part sent (chord, melodic, rhythm), or a single dim dot. */
    juce::Array<juce::Colour> partColours() const;

    /** Reads the bond again: label, dots, width, tooltip and hold lines; repaints and lays the
        toolbar out only when something it shows changed. */
    void refresh();

    void mouseDown (const juce::MouseEvent& event) override;
    bool getToolbarItemSizes (int toolbarDepth, bool isToolbarVertical, int& preferredSize, int& minSize, int& maxSize) override;
    /** JUCE's drawing of the item's label, then the chip across the item's whole width. */
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    void paintButtonArea (juce::Graphics& g, int width, int height, bool isMouseOver, bool isMouseDown) override;
    void contentAreaChanged (const juce::Rectangle<int>&) override {}

    OstrelEngine& engine;
    BondMenu menu;

    const juce::String& shownLabel() const noexcept { return label; }
    const juce::Array<juce::Colour>& shownColours() const noexcept { return colours; }
    int shownPreferredWidth() const noexcept { return preferredWidth; }
    /** How many times a refresh found a change and repainted. */
    int refreshRepaints() const noexcept { return repaints; }
    /** The text the last paint drew beside the dots. */
    const juce::String& paintedLabel() const noexcept { return painted; }

private:
    void timerCallback() override { refresh(); }
    const Service::BrainSync* connectedSync() const;
    juce::String tooltipText() const;

    juce::String label;
    juce::Array<juce::Colour> colours;
    juce::String tooltip;
    int preferredWidth = 0;
    int repaints = 0;
    juce::String painted;
    bool paintingItemLabel = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BondChip)
};
} // namespace Gui
