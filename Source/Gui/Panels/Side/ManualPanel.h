#pragma once

#include "Gui/Widgets/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class OstrelEngine;

namespace ostrel::platform
{
class WebView;
}

namespace Gui
{
/** The manual side panel ("manual"): the manual page in a web view beside a search bar and the
    table of contents of the page's headings. The reader's place (a heading id) survives resizes
    and reloads; the search narrows the headings and highlights the words in the page. Where no
    web view can be made, the headings are still listed and "Open in browser" shows the page.

    The page is read the first time the panel is shown. Page scripts run asynchronously; every
    answer reaches the panel through a weak reference.

    Threads: message thread only. */
class ManualPanel : public juce::Component,
                    public juce::ListBoxModel,
                    private juce::Timer
{
public:
    /** One entry of the table of contents. */
    struct Heading
    {
        int level = 1; // 1, 2 or 3
        juce::String id; // never empty
        juce::String text; // tags removed, entities decoded, trimmed; never empty
    };

    /** Text folded for matching: lower case, accents dropped, punctuation made single spaces;
        `map` gives, per folded character, the index of the source character it came from. */
    struct Folded
    {
        juce::String text;
        std::vector<int> map;
    };

    /** Holds the search field and its buttons; hosted by the dock's header when there is room. */
    class SearchBar : public juce::Component
    {
    public:
        std::function<void()> layout;
        void resized() override
        {
            if (layout)
                layout();
        }
    };

    /** The list icon that opens the headings as a menu in the narrow layout. */
    class HeadingsButton : public juce::Button
    {
    public:
        HeadingsButton();
        void paintButton (juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    };

    explicit ManualPanel (OstrelEngine& engine);
    ~ManualPanel() override;

    //==============================================================================
    /** The page file's bytes as text, read in one pass: a byte that begins no UTF-8 character
        (a NUL too) reads as U+FFFD, so a damaged page still reads to its end. */
    static juce::String readPageText (const juce::File& file);
    /** The level 1 to 3 headings with an id, in page order (the page's text only). */
    static std::vector<Heading> extractHeadings (const juce::String& page);
    static Folded foldForMatching (const juce::String& text);
    /** Indices of the headings that the search text shows, in page order. */
    static std::vector<int> filterHeadings (const std::vector<Heading>& headings, const juce::String& searchText);
    static bool wordsMatch (const juce::StringArray& queryWords, const juce::StringArray& headingWords);
    static bool matchRanges (const juce::StringArray& headingWords, const std::vector<int>& wordStarts,
                             const juce::StringArray& queryWords, std::vector<juce::Range<int>>& ranges);
    /** The source-character ranges of a heading's text to draw highlighted for the search text. */
    static std::vector<juce::Range<int>> highlightRanges (const juce::String& headingText, const juce::String& searchText);
    /** The spellings a page search tries, in order: as typed, hyphenated, spaced, joined. */
    static juce::StringArray queryVariants (const juce::String& trimmedText);
    /** The page script of a search; the query reaches it only as JSON data. */
    static juce::String findScript (const juce::StringArray& variants, bool fromTop);
    /** The page script that scrolls to a heading; the id reaches it only as JSON data. */
    static juce::String scrollScript (const juce::String& id);
    static juce::String placeKeeperScript();
    static juce::String clearHighlightsScript();
    /** A row of the headings menu: the text indented four spaces per level below the first. */
    static juce::String headingsMenuText (const Heading& heading);
    /** The address "Open in browser" opens (before "#place"): the build's setting, else the
        installed page's file: URL. */
    static juce::String manualAddress();
    /** The "Open in browser" tooltip: the title, then a line naming the site the address is on
        (the installed page has none) and ending ", at the same place". */
    static juce::String openInBrowserTooltip (const juce::String& address);
    /** Reads the count label's text from a search's "current,total" answer. */
    static juce::String countText (const juce::String& answer, int& currentMatch, int& total);

    //==============================================================================
    void loadManual();
    /** Opens the manual at a heading for the tour; false when there is no page shown or no
        heading with this id. */
    bool showHeading (const juce::String& id);
    void openInBrowser();
    void scrollPageTo (const juce::String& id);
    void runFind (bool fromTop, std::function<void (int, juce::String)> onDone = {});
    void copyPageSelection();
    void showHeadingsMenu();
    void setHiddenForOverlay (bool hidden);
    bool isHiddenForOverlay() const noexcept { return hiddenForOverlay; }
    bool hasPageFocus() const;
    void searchTextChanged();
    void clearSearch();
    void layoutSearchBar();

    /** How long the page may take to arrive before the panel gives up on it and shows its
        page-less form: a viewer that starts but never draws (no GPU, a web process that cannot
        run) would otherwise leave the panel blank. */
    static constexpr juce::uint32 pageArrivalLimitMs = 4000;
    /** The clock, in milliseconds, that times the page's arrival; tests set their own. */
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };
    /** Shows the page-less form when the page is still awaited past the limit. A timer runs it
        while a page is on its way. */
    void checkPageArrival();

    /** Moves to the heading a row of the list shows (nothing for a row that does not resolve). */
    void moveToRow (int row);

    const std::vector<Heading>& getHeadings() const { return headings; }
    const std::vector<int>& getVisibleRows() const { return visibleRows; }
    const juce::String& getPlace() const { return place; }
    const juce::String& getPendingJump() const { return pendingJump; }
    bool isCompact() const { return compact; }
    bool isManualInstalled() const { return manualExists; }
    bool hasWebView() const { return webView != nullptr; }
    /** The page's view (a native window drawn over the editor), or none. */
    juce::Component* pageView() const noexcept;
    bool isPageLoaded() const { return pageLoaded; }
    int getCurrentMatch() const { return currentMatch; }

    //==============================================================================
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::String getTooltipForRow (int row) override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Asks the editor to show this panel (set by the right dock). */
    std::function<void()> onRevealRequest;

    TextField searchField;
    juce::DrawableButton clearSearchButton { "clear search", juce::DrawableButton::ImageFitted };
    juce::Label countLabel;
    juce::DrawableButton nextMatchButton { "next match", juce::DrawableButton::ImageFitted };
    HeadingsButton headingsButton;
    SearchBar searchBar;
    juce::ListBox headingsList { "Manual headings", nullptr };
    juce::Label messageLabel;
    juce::TextButton openInBrowserButton { "Open in browser" };

private:
    void timerCallback() override;
    /** Return and the next-match button: the next hit, or a fresh search for an edited query. */
    void findNext();
    void showPagelessForm();
    const Heading* headingOfRow (int row) const;
    void selectPlaceRow();
    void goToPlace (const juce::String& id);
    void pageDidLoad();
    void applyCount (const juce::String& query, const juce::String& answer, bool failed, const juce::String& error,
                     const std::function<void (int, juce::String)>& onDone);

    OstrelEngine& engine;
    std::vector<Heading> headings;
    std::vector<int> visibleRows;
    bool manualExists = false;
    bool loadAttempted = false;
    bool pageLoaded = false;
    bool hiddenForOverlay = false;
    bool compact = false;
    juce::Image snapshot;
    juce::Point<int> snapshotSize;
    int snapshotGeneration = 0;
    juce::String place;
    juce::String pendingJump;
    bool syncingSelection = false;
    int currentMatch = 0;
    std::unique_ptr<ostrel::platform::WebView> webView;
    juce::uint32 pageAwaitedSince = 0;

    /** Asks the panel, a few times a second, whether the page has arrived. */
    struct ArrivalWatch : juce::Timer
    {
        std::function<void()> check;
        void timerCallback() override { check(); }
    };
    ArrivalWatch arrivalWatch;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ManualPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManualPanel)
};
} // namespace Gui
