#pragma once

// The credits side panel: who or what made the loaded piece, as a searchable, filterable list
// under a summary strip of the gesture counts.
//
// Threads: message thread only.

#include "Gui/Widgets/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class OstrelEngine;

namespace Gui
{
/** A filter chip: a toggle button drawn as a chip in its kind's colour, with a tinted icon. */
class ChipToggleButton : public juce::Button
{
public:
    ChipToggleButton (const juce::String& name, juce::Colour kindColour, const juce::String& icon);
    ~ChipToggleButton() override;
    void paintButton (juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

    const juce::Colour colour;
    const juce::String iconName;

private:
    std::map<juce::uint32, std::unique_ptr<juce::Drawable>> iconCache;
};

class OriginPanel : public juce::Component,
                    private juce::Timer
{
public:
    /** Holds the search field and its clear button; the dock's header may take it in. */
    struct SearchBar : juce::Component
    {
        std::function<void()> onResized;
        void resized() override
        {
            if (onResized)
                onResized();
        }
    };

    /** Draws the visible lines; clicks pass through to the viewport. */
    struct Body : juce::Component
    {
        explicit Body (OriginPanel& p) : panel (p) { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics&) override;
        OriginPanel& panel;
    };

    enum LineKind { heading = 0, row = 1, paragraph = 2, gap = 3 };

    struct Line
    {
        int kind = heading;
        juce::String key;
        juce::String text;
        int chip = -1;
        bool secondary = false;
        bool bold = false;
        juce::TextLayout layout;
        int height = 0;
        bool visible = true;
    };

    /** The credit kinds are the origin ledger's nine; their colours are the palette's. */
    static constexpr int kindCount = 9;
    /** A kind's colour; grey outside 0 .. 8. */
    static juce::Colour kindColour (int kind);
    /** The chip icon of a kind 0 .. 8; empty for any other number. */
    static juce::String chipIconName (int kind);
    /** A side's (0 pattern, 1 antiPattern) melodic notes, trimmed; empty when the tree is missing. */
    static juce::String melodicNotes (const juce::ValueTree& state, int side);

    explicit OriginPanel (OstrelEngine& engine);
    ~OriginPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void buildCredits();
    void rebuild();
    void applyFilter();
    void layoutLines();
    int paintSummary (juce::Graphics&, int x, int y, int w, int h, bool measuring);
    static void setUpSearchField (TextField& field, juce::DrawableButton& button, const juce::String& placeholder);

    void addHeading (const juce::String& text);
    void addParagraph (const juce::String& text);
    void addGap();
    void addRow (const juce::String& key, const juce::String& text, int chip, bool secondary, bool bold);

    /** The text of the timer's comparison: hashes of the notes and style records, and the minute. */
    juce::String currentSignature() const;
    /** What a tick does while the panel is shown; true when it rebuilt. */
    bool checkForChanges();

    std::function<void()> onSearch;
    std::function<void()> onRevealRequest;

    OstrelEngine& engine;
    TextField searchField;
    juce::DrawableButton clearButton { "clear search", juce::DrawableButton::ImageOnButtonBackground };
    SearchBar searchBar;
    juce::Viewport viewport;
    Body body { *this };
    std::array<std::unique_ptr<ChipToggleButton>, kindCount> chips;
    int soloKind = -1;
    std::vector<Line> lines;
    int laidOutWidth = -1;
    int chipsHeight = 0;
    int summaryHeight = 0;
    std::int64_t seenChangeCount = 0;
    bool forceRebuild = true;
    int seenCountSum = 0;
    juce::String signature;

    /** The clock the ages are measured against, in ms since 1970; tests set it. */
    std::function<std::int64_t()> now;

private:
    void timerCallback() override;
    void searchChanged();
    void clearSearch();
    void chipClicked (int kind);
    void layoutSearchBar();
    bool searchBarIsOurs() const;
};
} // namespace Gui
