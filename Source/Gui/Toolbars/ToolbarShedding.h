#pragma once

// What every item of the two toolbars shares on top of JUCE's toolbar layout: labelled items keep
// the width their label needs while the whole bar still fits, whole levels of items are shed
// when even the items' minimum widths do not fit, a group of items leaves the bar together
// instead of being split by the overflow button, separators show only between shown items, and
// a pair of spacers keeps one item in the middle of the bar.
//
// Threads: message thread only (JUCE asks toolbar items for their sizes there); the caches are
// plain process-wide containers.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace ostrel::toolbar
{
/** A further base of a toolbar item that can be shed. */
class Sheddable
{
public:
    Sheddable() = default;
    Sheddable (const Sheddable&) = delete;
    Sheddable& operator= (const Sheddable&) = delete;
    virtual ~Sheddable() = default;

    /** The item's own sizes, as its getToolbarItemSizes computes them but without the shed-level
        and group tests; false when the item takes no place. */
    virtual bool shedItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) = 0;

    int shedLevel = -1; // -1 never shed; 0..5 hidden once the bar's shed level exceeds it
    int shedGroup = 0;  // > 0 ties the item to the others of the same number
};

/** Raises an item's preferred size to the width its label needs (and the maximum to at least
    that); the minimum too, while the whole bar fits with every labelled item at its floor.
    Nothing for a vertical toolbar, an item that asks for no size or an empty label. */
void applyLabelFloor (juce::ToolbarItemComponent& item, int thickness, bool vertical, int& preferred, int& maximum,
                      int& minimum);

/** Whether the bar fits with every labelled item held at its label floor. */
bool labelFloorsFit (juce::Toolbar& bar);

/** How many shed levels (0..6) the bar must hide for its items' minimums to fit. */
int shedLevelFor (juce::Toolbar& bar);

/** True when the item would take a place at that shed level (never for JUCE's own items or a
    ShedSeparator). */
bool isShownAtLevel (juce::Toolbar& bar, juce::ToolbarItemComponent* item, int itemId, int level);

/** True when the group has items both before and beyond the overflow button's edge. */
bool groupStraddlesOverflow (juce::Toolbar& bar, int group);

/** Places an item's inner widget in its content area: 2 px narrower, 22 px high (2 px less than
    a lower area), centred. */
void placeInContentArea (juce::Component& widget, const juce::Rectangle<int>& area);

/** The nearest toolbar above the component, or null. */
juce::Toolbar* toolbarOf (const juce::Component& item);

/** The common getToolbarItemSizes of a sheddable item: own sizes, then hidden when shed or when
    its group straddles the overflow edge. */
bool sheddableItemSizes (juce::ToolbarItemComponent& item, Sheddable& sheddable, int depth, bool vertical,
                         int& preferred, int& minimum, int& maximum);

/** The 64-bit signature of a bar's items (count, labels, visible flags) that keys the fit memo. */
std::int64_t itemSignature (juce::Toolbar& bar);

/** Rounds to the nearest integer, ties to even. */
int nearestEvenInt (double value) noexcept;

/** Empties the label floor cache and the fit memo (for tests and benchmarks). */
void clearShedCaches();

/** How many fit tests measured their bar since the last clearShedCaches (for tests). */
int fitMeasureCount() noexcept;

/** A separator line that shows only between two shown groups of items. */
class ShedSeparator final : public juce::ToolbarItemComponent,
                            public Sheddable
{
public:
    explicit ShedSeparator (int itemId);

    bool shedItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paint (juce::Graphics& g) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>&) override {}

    /** Whether paint draws the line (the next real item is visible and has a width). */
    bool drawsLine();
};

/** A 4-pixel gap that can be switched off. */
class HideableToolbarSpacer final : public juce::ToolbarItemComponent
{
public:
    explicit HideableToolbarSpacer (int itemId);

    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>&) override {}

    bool hidden = false;
};

/** One of two gaps standing around an item that keep it in the middle of the bar. */
class CentringSpacer final : public juce::ToolbarItemComponent,
                             public Sheddable
{
public:
    CentringSpacer (int itemId, int centredItemId);

    bool shedItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>&) override {}

    int centredItemId;
};

/** The gaps before and after the centred item (both 0 when it cannot be centred). */
struct CentringGaps
{
    int before = 0, after = 0;
};
CentringGaps centringGaps (juce::Toolbar& bar, int centredItemId);

/** The centre of the centred item when the bar is laid out with these gaps; -1 without it. */
double simulatedCentre (juce::Toolbar& bar, int centredItemId, CentringGaps gaps);
} // namespace ostrel::toolbar
