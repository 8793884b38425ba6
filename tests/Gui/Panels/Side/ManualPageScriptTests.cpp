// The manual panel's page scripts, run in the shipped manual page inside the page viewer this
// build made, driven through the panel as a reader drives it: typing, Return, the next-match and
// clear buttons, a jump to a heading, a resize, a copy. What the page then holds (its hits, its
// marks, its text, its scroll position, the reader's place) is read back from the page itself.
//
// The expected hit counts were counted in the shipped page's rendered text with Python's own HTML
// parser (occurrences per text node, ignoring case, outside head, script and style).
//
// What the page's engine draws is read where a person sees it, in the screen's pixels: the DOM of a
// page that shows its hits through the highlight registry never changes, so only the pixels tell
// whether old hits are still drawn. The suite runs alone, as no other test's window may lie over
// the page while its pixels are read.
//
// Where this build has no viewer (WebKitGTK's development files were missing), every test skips.

#include "Gui/DockTestSupport.h"
#include "Gui/GallerySupport.h"
#include "LogCapture.h"
#include "XlibScreen.h"

#include "Gui/Panels/Side/ManualPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Platform/WebView.h"
#include "Service/State/CopyPaste.h"
#include "Settings/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <unistd.h>

namespace juce
{
// Page values print as the JSON they crossed as.
inline void PrintTo (const var& value, std::ostream* out)
{
    *out << JSON::toString (value, true);
}
} // namespace juce

namespace manual_page_script_tests
{
using Gui::ManualPanel;
using guitest::pumpFor;

// How long a heavily loaded machine may take for one answer from the page; an idle one answers
// within milliseconds.
constexpr juce::uint32 answerLimitMs = 60000;

/** How the find script shows its hits: the page's own highlight registry, or mark elements
    wrapped around the hit text (for pages without the registry). */
enum class HitStyle
{
    highlights,
    marks
};

const char* nameOf (HitStyle style)
{
    return style == HitStyle::highlights ? "highlights" : "marks";
}

/** The ways a reader clears the search. */
enum class Clear
{
    button,
    escape,
    fieldEmptied
};

const char* nameOf (Clear way)
{
    return way == Clear::button ? "the clear button" : way == Clear::escape ? "Escape" : "the field emptied";
}

struct ManualPageInTheViewer : ::testing::Test, docktest::GuiRuntime
{
    settingstest::ScopedEnvironment builtViewer { "OSTREL_MANUAL_VIEWER", std::nullopt };
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    logcapture::LogCapture logs;
    std::unique_ptr<ManualPanel> panel;

    void SetUp() override
    {
        if (! ostrel::platform::WebView::programFile().existsAsFile())
            GTEST_SKIP() << "no page viewer in this build (it needs WebKitGTK's development files)";
        panel = std::make_unique<ManualPanel> (engine);
        panel->clock = [] { return juce::uint32 (0); }; // the view is kept however long a loaded machine takes
        panel->setBounds (0, 0, 900, 600);
        panel->addToDesktop (0);
        panel->setVisible (true); // a panel that shows loads the manual
        ASSERT_TRUE (panel->hasWebView());
        ASSERT_TRUE (pumpFor ([this] { return panel->isPageLoaded(); }, 2 * answerLimitMs)) << "the viewer began no page";
        // The place keeper went in right after the load; this answer comes after its own.
        ASSERT_EQ (page ("window.__ostrelPlaceKeeper===true"), juce::var (true));
    }

    void TearDown() override
    {
        if (panel != nullptr)
            panel->removeFromDesktop();
        panel.reset();
    }

    ostrel::platform::WebView& view() const { return *dynamic_cast<ostrel::platform::WebView*> (panel->pageView()); }

    /** A script's value from the page. Scripts run in the order they are sent, so an answer here
        also means that every script the panel sent before has run and answered. */
    juce::var page (const juce::String& script)
    {
        bool answered = false;
        ostrel::platform::WebView::EvaluationResult result;
        view().evaluate (script, [&] (const ostrel::platform::WebView::EvaluationResult& r)
        {
            result = r;
            answered = true;
        });
        if (! pumpFor ([&] { return answered; }, answerLimitMs))
            ADD_FAILURE() << "the page did not answer " << script;
        if (result.failed)
            ADD_FAILURE() << script << ": " << result.error;
        return result.value;
    }

    /** Waits for every script sent so far to have answered. */
    void settle() { page ("true"); }

    void useHitStyle (HitStyle style)
    {
        // Without the registry's constructor the find script takes its mark elements.
        if (style == HitStyle::marks)
            ASSERT_EQ (page ("window.Highlight=undefined;!window.Highlight"), juce::var (true));
        else
            ASSERT_EQ (page ("!!(window.CSS&&CSS.highlights&&window.Highlight)"), juce::var (true))
                << "this WebKitGTK has no highlight registry";
    }

    /** Types a query as a reader does and waits for the delayed search to answer. */
    juce::String typeAndWait (const juce::String& text)
    {
        panel->searchField.setText (text, true);
        // The field tells of the edit through a message of its own, which empties the count.
        guitest::pumpAll();
        if (! pumpFor ([this] { return panel->countLabel.getText().isNotEmpty(); }, answerLimitMs))
            ADD_FAILURE() << "the search for " << text << " never answered";
        settle();
        return panel->countLabel.getText();
    }

    juce::String pressReturn()
    {
        // The field hands Return on through a message of its own: run it, then wait for the page.
        panel->searchField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        guitest::pumpAll();
        settle();
        return panel->countLabel.getText();
    }

    void clearBy (Clear way)
    {
        if (way == Clear::button)
        {
            panel->clearSearchButton.triggerClick();
            ASSERT_TRUE (pumpFor ([this] { return panel->searchField.isEmpty(); }));
        }
        else if (way == Clear::escape)
        {
            panel->searchField.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            guitest::pumpAll();
        }
        else
        {
            panel->searchField.setText ({}, true);
        }
        settle();
    }

    /** The hits in the page, in its order: each hit's text, "@" and the id of the nearest element
        around it that has one. */
    juce::StringArray hits()
    {
        const auto list = page ("(window.__ostrelMatches||[]).map(function(h){var mark=h.nodeType===1;"
                                "var e=mark?h.parentElement:h.startContainer.parentElement;var o=e&&e.closest('[id]');"
                                "return (mark?h.textContent:h.toString())+'@'+(o?o.id:'');})");
        juce::StringArray out;
        if (auto* items = list.getArray())
            for (const auto& item : *items)
                out.add (item.toString());
        return out;
    }

    /** The index of the hit the page shows as current, -1 when it shows none or more than one. */
    int shownCurrent()
    {
        return (int) page ("(function(){var m=window.__ostrelMatches||[];var shown=-1,count=0;"
                           "var cur=window.CSS&&CSS.highlights&&CSS.highlights.get('ostrel-current');"
                           "m.forEach(function(h,i){var on=h.nodeType===1?h.className==='ostrel-current':!!(cur&&cur.has(h));"
                           "if(on){shown=i;++count;}});return count===1?shown:-1;})()");
    }

    static bool logged (const std::string& line)
    {
        const std::scoped_lock hold (logcapture::logLinesLock());
        const auto& lines = logcapture::logLines();
        return std::find (lines.begin(), lines.end(), line) != lines.end();
    }
};

/** The faintest mark of a hit, a quarter of the hit colour over the page's ground (0x1A1A1A),
    moves the ground's red by 57 levels; text the page draws afresh with nothing changed comes out
    with its glyphs' edges a few levels apart (under 16, measured). A pixel counts as changed past
    half the first and twice the second. */
constexpr int drawnChangeLevels = 32;

/** The pixels of two pictures of one size that differ by more than a redraw of the same text. */
int changedPixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || a.getBounds() != b.getBounds())
        return std::numeric_limits<int>::max();
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int changed = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = da.getPixelColour (x, y);
            const auto q = db.getPixelColour (x, y);
            if (std::abs (p.getRed() - q.getRed()) > drawnChangeLevels || std::abs (p.getGreen() - q.getGreen()) > drawnChangeLevels
                || std::abs (p.getBlue() - q.getBlue()) > drawnChangeLevels)
                ++changed;
        }
    return changed;
}

/** The page engine's web processes running under this test process (the viewer starts them), by
    the process table: only what this test started is ever named. */
std::vector<int> webProcessesOfThisTest()
{
    std::map<int, int> parentOf;
    std::map<int, juce::String> nameOf;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const int pid = entry.getFileName().getIntValue();
        if (pid <= 0)
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets of its own.
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const int open = stat.indexOfChar ('('), close = stat.lastIndexOfChar (')');
        if (open < 0 || close < open)
            continue;
        nameOf[pid] = stat.substring (open + 1, close);
        parentOf[pid] = juce::StringArray::fromTokens (stat.substring (close + 1).trim(), " ", {})[1].getIntValue();
    }
    std::vector<int> found;
    for (const auto& [pid, name] : nameOf)
    {
        if (! name.startsWith ("WebKitWebProces"))
            continue;
        for (int p = parentOf[pid]; p > 1; p = parentOf.count (p) != 0 ? parentOf[p] : 0)
            if (p == (int) getpid())
            {
                found.push_back (pid);
                break;
            }
    }
    return found;
}

juce::StringArray lowered (const juce::StringArray& texts)
{
    juce::StringArray out;
    for (const auto& t : texts)
        out.add (t.upToLastOccurrenceOf ("@", false, false).toLowerCase());
    return out;
}

//==============================================================================
TEST_F (ManualPageInTheViewer, AHyphenSpaceOrNoneFindsEverySpellingOfTheWords)
{
    // The page's own fixture paragraph holds one phrase in all three spellings: the first
    // spelling with hits is the only one shown.
    ASSERT_EQ (page ("var p=document.createElement('p');p.id='spellings';"
                     "p.textContent='Tape-loop, tape loop and tapeloop.';document.body.appendChild(p);true"),
               juce::var (true));
    struct Case
    {
        const char* query;
        const char* label;
        std::vector<const char*> texts; // lower case
    };
    const Case cases[] {
        // Written spaced in the page ("Drum machines").
        { "drum-machine", "1 of 1", { "drum machine" } },
        // Written joined.
        { "tool-bar", "1 of 7", { "toolbar", "toolbar", "toolbar", "toolbar", "toolbar", "toolbar", "toolbar" } },
        { "tool bar", "1 of 7", { "toolbar", "toolbar", "toolbar", "toolbar", "toolbar", "toolbar", "toolbar" } },
        // Written hyphenated.
        { "right click", "1 of 4", { "right-click", "right-click", "right-click", "right-click" } },
        { "key board", "1 of 2", { "keyboard", "keyboard" } },
        // All three are there: the spelling as typed wins, the others are not added.
        { "tape loop", "1 of 1", { "tape loop" } },
        { "tape-loop", "1 of 1", { "tape-loop" } },
        { "tapeloop", "1 of 1", { "tapeloop" } },
    };
    for (const auto style : { HitStyle::highlights, HitStyle::marks })
    {
        SCOPED_TRACE (nameOf (style));
        useHitStyle (style);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.query);
            EXPECT_EQ (typeAndWait (c.query), c.label);
            juce::StringArray expected;
            for (const auto* t : c.texts)
                expected.add (t);
            EXPECT_EQ (lowered (hits()), expected);
            EXPECT_EQ (shownCurrent(), 0);
            EXPECT_TRUE (panel->nextMatchButton.isEnabled());
            panel->clearSearch();
        }
    }
}

TEST_F (ManualPageInTheViewer, TextThePageDoesNotShowIsNeverAHit)
{
    // One visible word among copies the page never shows: in a script, a style, a template, a
    // hidden block, a noscript and the head's title.
    ASSERT_EQ (page ("var d=document.createElement('div');d.innerHTML="
                     "'<script type=\"text/plain\">qzvex<\\/script><style>/* qzvex */</style>"
                     "<template>qzvex</template><div id=\"hidden\" style=\"display:none\"><p>qzvex</p></div>"
                     "<noscript>qzvex</noscript><p id=\"shown\">The qzvex here</p>';document.body.appendChild(d);"
                     "var t=document.createElement('title');t.textContent='qzvex';document.head.appendChild(t);"
                     "document.body.textContent.split('qzvex').length-1"),
               juce::var (5)) << "the copies are in the page's text";
    for (const auto style : { HitStyle::highlights, HitStyle::marks })
    {
        SCOPED_TRACE (nameOf (style));
        useHitStyle (style);
        EXPECT_EQ (typeAndWait ("qzvex"), "1 of 1");
        EXPECT_EQ (hits(), juce::StringArray ("qzvex@shown"));
        EXPECT_TRUE (panel->nextMatchButton.isEnabled());
        panel->clearSearch();

        // Words only in the page's head (its style sheet's fonts, its title's copy): none.
        ASSERT_EQ (page ("document.getElementById('shown').remove();true"), juce::var (true));
        for (const auto* query : { "qzvex", "dejavu", "font-size" })
        {
            SCOPED_TRACE (query);
            EXPECT_EQ (typeAndWait (query), "no match");
            EXPECT_FALSE (panel->nextMatchButton.isEnabled());
            EXPECT_TRUE (hits().isEmpty());
            EXPECT_EQ (panel->getCurrentMatch(), 0);
            // Return with no hits searches again and still finds none.
            EXPECT_EQ (pressReturn(), "no match");
            panel->clearSearch();
        }
        ASSERT_EQ (page ("var p=document.createElement('p');p.id='shown';p.textContent='The qzvex here';"
                         "document.body.appendChild(p);true"),
                   juce::var (true));
    }
}

TEST_F (ManualPageInTheViewer, ReturnAndTheNextMatchButtonCycleThroughTheHits)
{
    for (const auto style : { HitStyle::highlights, HitStyle::marks })
    {
        SCOPED_TRACE (nameOf (style));
        useHitStyle (style);
        EXPECT_EQ (typeAndWait ("octave"), "1 of 3");
        EXPECT_EQ (shownCurrent(), 0);
        for (const auto* expected : { "2 of 3", "3 of 3", "1 of 3", "2 of 3" })
        {
            SCOPED_TRACE (expected);
            EXPECT_EQ (pressReturn(), expected);
            EXPECT_EQ (shownCurrent(), panel->getCurrentMatch() - 1);
        }
        panel->nextMatchButton.triggerClick();
        ASSERT_TRUE (pumpFor ([this] { return panel->countLabel.getText() == "3 of 3"; }, answerLimitMs));
        EXPECT_EQ (shownCurrent(), 2);
        EXPECT_EQ (hits().size(), 3);

        // The current hit is brought into the view, a third of the way down when it was outside.
        const auto inView = page ("(function(){var m=window.__ostrelMatches;var h=m[window.__ostrelCurrent];"
                                  "var r=h.getBoundingClientRect();return r.top>=0&&r.bottom<=window.innerHeight;})()");
        EXPECT_EQ (inView, juce::var (true));
        panel->clearSearch();
    }
}

TEST_F (ManualPageInTheViewer, AnEditConfirmedBeforeTheDelayedSearchSearchesAfreshFromTheTop)
{
    for (const auto style : { HitStyle::highlights, HitStyle::marks })
    {
        SCOPED_TRACE (nameOf (style));
        useHitStyle (style);
        EXPECT_EQ (typeAndWait ("octave"), "1 of 3");
        EXPECT_EQ (pressReturn(), "2 of 3");

        // Edited and confirmed at once: the 250 ms search has not run yet.
        panel->searchField.setText ("toolbar", true);
        EXPECT_EQ (pressReturn(), "1 of 7");
        EXPECT_EQ (shownCurrent(), 0);
        EXPECT_EQ (lowered (hits()), juce::StringArray::fromTokens ("toolbar toolbar toolbar toolbar toolbar toolbar toolbar", false));
        EXPECT_EQ (page ("window.__ostrelMatches.length===7&&(function(){var m=window.__ostrelMatches;"
                         "var a=m[0].nodeType===1?m[0]:null;var r=document.createRange();"
                         "r.selectNodeContents(document.body);var text=r.toString().toLowerCase();"
                         "var first=text.indexOf('toolbar');var before=document.createRange();"
                         "before.setStart(document.body,0);"
                         "if(a)before.setEndBefore(a);else before.setEnd(m[0].startContainer,m[0].startOffset);"
                         "return before.toString().length===first;})()"),
                   juce::var (true))
            << "the first hit is the page's first toolbar";

        // Confirmed once more before the delay is out: the next hit, and the delayed search that
        // the edit scheduled does not take the reader back to the first.
        EXPECT_EQ (pressReturn(), "2 of 7");
        pumpFor ([] { return false; }, 600);
        settle();
        EXPECT_EQ (panel->countLabel.getText(), "2 of 7");
        EXPECT_EQ (shownCurrent(), 1);
        panel->clearSearch();
    }
}

TEST_F (ManualPageInTheViewer, ClearingTheSearchLeavesThePageAsItWas)
{
    const juce::String textNodes ("(function(){var w=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT);"
                                  "var n=0;while(w.nextNode())++n;return n;})()");
    const auto bodyBefore = page ("document.body.innerHTML").toString();
    const auto nodesBefore = (int) page (textNodes);
    ASSERT_GT (nodesBefore, 100);

    for (const auto style : { HitStyle::highlights, HitStyle::marks })
    {
        for (const auto clear : { Clear::button, Clear::escape, Clear::fieldEmptied })
        {
            SCOPED_TRACE (nameOf (style));
            SCOPED_TRACE (nameOf (clear));
            useHitStyle (style);
            ASSERT_EQ (typeAndWait ("toolbar"), "1 of 7");
            EXPECT_EQ (pressReturn(), "2 of 7");
            const auto marks = (int) page ("document.querySelectorAll('mark[data-ostrel]').length");
            if (style == HitStyle::marks)
            {
                EXPECT_EQ (marks, 7);
                EXPECT_GT ((int) page (textNodes), nodesBefore) << "the marks split the text";
            }
            else
            {
                EXPECT_EQ (marks, 0);
                EXPECT_EQ (page ("CSS.highlights.has('ostrel-match')&&CSS.highlights.has('ostrel-current')"), juce::var (true));
            }

            clearBy (clear);

            EXPECT_EQ (panel->countLabel.getText(), "");
            EXPECT_FALSE (panel->nextMatchButton.isEnabled());
            EXPECT_EQ (page ("document.querySelectorAll('mark').length"), juce::var (0));
            EXPECT_EQ ((int) page (textNodes), nodesBefore) << "split text nodes were left";
            EXPECT_TRUE (page ("document.body.innerHTML").toString() == bodyBefore) << "the page's text changed";
            EXPECT_EQ (page ("CSS.highlights.has('ostrel-match')||CSS.highlights.has('ostrel-current')"), juce::var (false));
            EXPECT_EQ (page ("window.__ostrelQuery===null&&window.__ostrelMatches.length===0"), juce::var (true));
        }
    }
}

TEST_F (ManualPageInTheViewer, ClearingOrASearchWithoutHitsLeavesThePageDrawnAsBefore)
{
    sidetest::XlibScreen screen;
    ASSERT_TRUE (screen.connected());
    // The pointer stays off the page (a link under it would draw otherwise), and the panel's window
    // lies above every other.
    screen.movePointerTo (panel->getScreenBounds().getBottomRight() + juce::Point<int> (20, 20));
    screen.raise ((unsigned long) (juce::pointer_sized_uint) panel->getPeer()->getNativeHandle());

    // Every picture is taken at one scroll position, where every hit of "channel" in the page
    // shows (all five lie under "Output Routing"): the first, current, in the current hit's
    // colour, the others in the faint one. The search moves the view only to bring a hit in.
    const auto scrolled = page ("document.getElementById('output-routing').scrollIntoView({block:'start'});"
                                "window.scrollBy(0,-100);window.scrollY");
    ASSERT_GT ((int) scrolled, 0);
    // Left of the page's scroll bar, which shows and fades on a clock of its own.
    const auto area = view().getScreenBounds().withTrimmedRight (16);

    // How long the engine may take to draw on a machine that other builds keep busy; an idle
    // one draws within a tenth of a second.
    constexpr juce::uint32 drawLimitMs = 20000;
    juce::Image shown;
    auto drawnWithin = [&] (const std::function<bool (const juce::Image&)>& wanted)
    {
        auto next = juce::Time::getMillisecondCounter();
        bool met = false;
        return pumpFor ([&]
        {
            if (met || juce::Time::getMillisecondCounter() < next)
                return met;
            next = juce::Time::getMillisecondCounter() + 40;
            shown = screen.grab (area);
            met = wanted (shown);
            return met;
        }, drawLimitMs);
    };
    // A picture that holds, and has stopped changing: the same in three grabs in a row.
    auto steadyWithin = [&] (const std::function<bool (const juce::Image&)>& wanted)
    {
        juce::Image last;
        int sameInARow = 0;
        return drawnWithin ([&] (const juce::Image& picture)
        {
            sameInARow = wanted (picture) && changedPixels (picture, last) == 0 ? sameInARow + 1 : 0;
            last = picture;
            return sameInARow == 2;
        });
    };

    // Runs a script, then waits for two of the page's frames to have begun since.
    auto thenTwoFrames = [&] (const juce::String& script)
    {
        ASSERT_EQ (page (script + ";window.__frames=0;requestAnimationFrame(function(){requestAnimationFrame(function(){"
                                  "window.__frames=2;});});true"),
                   juce::var (true));
        ASSERT_TRUE (pumpFor ([&] { return page ("window.__frames") == juce::var (2); }, answerLimitMs));
    };

    // The page before any search.
    thenTwoFrames ("true");
    ASSERT_TRUE (steadyWithin ([] (const juce::Image& picture) { return picture.isValid(); }));
    const auto before = shown;
    ASSERT_GT (sidetest::brightPixels (before), 500) << "the page's text never showed";
    gallery::writeRender (before, "manual-page-before-search");

    // Each way of clearing, then (none) a search without hits after the one with them.
    const std::optional<Clear> leaves[] { Clear::button, Clear::escape, Clear::fieldEmptied, std::nullopt };
    for (const auto style : { HitStyle::highlights, HitStyle::marks })
    {
        useHitStyle (style);
        for (const auto& leave : leaves)
        {
            const juce::String name = leave ? nameOf (*leave) : "a search without hits";
            SCOPED_TRACE (nameOf (style));
            SCOPED_TRACE (name);
            const auto renderName = juce::String ("manual-page-") + nameOf (style) + "-" + name.replaceCharacter (' ', '-');
            // The whole page drawn afresh (its ground changed there and back): nothing an earlier
            // case left drawn stays.
            thenTwoFrames ("document.body.style.background='#1b1a1a'");
            thenTwoFrames ("document.body.style.background=''");
            ASSERT_TRUE (drawnWithin ([&] (const juce::Image& picture) { return changedPixels (picture, before) == 0; }))
                << changedPixels (shown, before) << " pixels differ from the page before the search, before it began";

            EXPECT_EQ (typeAndWait ("channel"), "1 of 5");
            ASSERT_EQ (page ("window.scrollY"), scrolled) << "the search moved the view";
            ASSERT_TRUE (steadyWithin ([&] (const juce::Image& picture) { return changedPixels (picture, before) > 500; }))
                << "the hits never showed";
            gallery::writeRender (shown, renderName + "-hits");

            if (leave)
            {
                clearBy (*leave);
                EXPECT_EQ (panel->countLabel.getText(), "");
            }
            else
            {
                EXPECT_EQ (typeAndWait ("qzvex"), "no match");
            }
            EXPECT_EQ (page ("window.scrollY"), scrolled);

            const bool asBefore = drawnWithin ([&] (const juce::Image& picture) { return changedPixels (picture, before) == 0; });
            gallery::writeRender (shown, renderName);
            EXPECT_TRUE (asBefore) << changedPixels (shown, before) << " pixels differ from the page before the search";
            panel->clearSearch();
            settle();
        }
    }
}

TEST_F (ManualPageInTheViewer, WhatThePageSaysOfTheSearchIsWhatTheListAndThePageDo)
{
    // The paragraph under "Table of contents", as the reader reads it.
    const auto said = page ("document.getElementById('table-of-contents').nextElementSibling.textContent").toString();
    const juce::String listExample ("rhy seq keeps \"The Rhythm Sequencer\""), pageExample ("outing finds \"Routing\"");
    ASSERT_TRUE (said.contains (listExample)) << said;
    ASSERT_TRUE (said.contains (pageExample)) << said;
    EXPECT_FALSE (said.contains ("a search matches the beginnings of words")) << "the page search finds text inside words";

    auto listed = [this]
    {
        juce::StringArray texts;
        for (const int row : panel->getVisibleRows())
            texts.add (panel->getHeadings()[(size_t) row].text);
        return texts;
    };
    // The list keeps the headings with words that begin as typed, whatever their case.
    panel->searchField.setText ("rhy seq", true);
    guitest::pumpAll();
    EXPECT_EQ (listed(), juce::StringArray ("The Rhythm Sequencer"));
    panel->clearSearch();
    settle();

    // The page finds the text inside words, whatever its case; no heading has a word beginning
    // with it. Counted in the page's rendered text: the example's own two, the heading "Output
    // Routing" and two in the presets' paragraph.
    EXPECT_EQ (typeAndWait ("outing"), "1 of 5");
    EXPECT_TRUE (listed().isEmpty());
    EXPECT_EQ (lowered (hits()), juce::StringArray::fromTokens ("outing outing outing outing outing", false));
    EXPECT_TRUE (hits().contains ("outing@output-routing")) << hits().joinIntoString (", ");
    panel->clearSearch();
    settle();
}

TEST_F (ManualPageInTheViewer, APageWhoseWebProcessEndedComesBackAndAnswersAgain)
{
    // A web process that ends under the page (a crash, or a loaded machine that took its memory)
    // must not leave a manual that never searches or jumps again.
    ASSERT_TRUE (panel->showHeading ("clips"));
    EXPECT_EQ (typeAndWait ("octave"), "1 of 3");
    panel->clearSearch();
    settle();

    const auto ended = webProcessesOfThisTest();
    ASSERT_FALSE (ended.empty()) << "no web process of the page under this test";
    for (const int pid : ended)
        ::kill (pid, SIGKILL);

    // Asked until the page answers again, each answer awaited.
    const auto answersAgain = [this]
    {
        bool answered = false;
        ostrel::platform::WebView::EvaluationResult result;
        view().evaluate ("window.__ostrelPlaceKeeper===true", [&] (const ostrel::platform::WebView::EvaluationResult& r)
        {
            result = r;
            answered = true;
        });
        return pumpFor ([&] { return answered; }, answerLimitMs) && ! result.failed && result.value == juce::var (true);
    };
    EXPECT_TRUE (pumpFor (answersAgain, 2 * answerLimitMs)) << "the page never answered again";
    EXPECT_TRUE (logged ("manual: the page's web process ended (crashed); the page is loaded again"));

    // Searching and jumping work as before.
    settle();
    EXPECT_EQ (typeAndWait ("toolbar"), "1 of 7");
    EXPECT_EQ (hits().size(), 7);
    EXPECT_TRUE (panel->showHeading ("macros"));
    settle();
    EXPECT_EQ (page ("window.__ostrelPlace"), juce::var ("macros"));
}

TEST_F (ManualPageInTheViewer, AJumpPutsTheHeadingAtTheTopAndTheSelectionIsCopied)
{
    const juce::String topOf ("Math.round(document.getElementById('%').getBoundingClientRect().top)");
    EXPECT_TRUE (panel->showHeading ("clips"));
    settle();
    EXPECT_EQ (page (topOf.replace ("%", "clips")), juce::var (0));
    EXPECT_EQ (page ("window.__ostrelPlace"), juce::var ("clips"));

    // A place the page does not have: the top, and a line in the log.
    panel->scrollPageTo ("gone");
    settle();
    EXPECT_EQ (page ("window.scrollY"), juce::var (0));
    EXPECT_TRUE (logged ("manual: #gone is not in the page; it went to the top"));

    // The reader selects a heading's words; Copy puts them where every paste reads.
    auto memory = std::make_unique<Service::MemoryClipboard>();
    auto& clipboard = *memory;
    engine.clipboard = std::move (memory);
    engine.copyPaste = std::make_unique<Service::CopyPasteManager> (engine.copyPasteHooks, *engine.clipboard);
    ASSERT_EQ (page ("window.getSelection().selectAllChildren(document.getElementById('the-melodic-sequencer'));true"),
               juce::var (true));
    panel->copyPageSelection();
    settle();
    EXPECT_EQ (clipboard.getText(), "The Melodic Sequencer");
}

TEST_F (ManualPageInTheViewer, AfterAResizeTheHeadingAtTheTopComesBack)
{
    const juce::String topOf ("Math.round(document.getElementById('%').getBoundingClientRect().top)");
    auto resizeTo = [this] (int width)
    {
        const auto before = (int) page ("window.innerWidth");
        panel->setSize (width, panel->getHeight());
        // The viewer's window follows the panel; the page then hears of its new width.
        if (! pumpFor ([&] { return (int) page ("window.innerWidth") != before; }, answerLimitMs))
            ADD_FAILURE() << "the page never heard of the resize to " << width;
    };

    ASSERT_TRUE (panel->showHeading ("clips"));
    settle();
    ASSERT_EQ (page (topOf.replace ("%", "clips")), juce::var (0));
    // The reader's own scroll events have settled: the place is the heading at the top.
    ASSERT_TRUE (pumpFor ([&] { return page ("window.__ostrelLast") == juce::var ("marked"); }, 2000)
                 || page ("window.__ostrelLast") == juce::var ("jumped #clips"));
    ASSERT_EQ (page ("window.__ostrelPlace"), juce::var ("clips"));

    // Narrower: the text above rewraps and would push the heading down the view.
    resizeTo (600);
    ASSERT_TRUE (pumpFor ([&] { return page (topOf.replace ("%", "clips")) == juce::var (0); }, 3000))
        << "the heading is at " << page (topOf.replace ("%", "clips")).toString();
    EXPECT_EQ (page ("window.__ostrelPlace"), juce::var ("clips"));

    // Past the quiet time a scroll moves the place.
    pumpFor ([] { return false; }, 500);
    ASSERT_EQ (page ("document.getElementById('automation-lanes').scrollIntoView({block:'start'});true"), juce::var (true));
    ASSERT_TRUE (pumpFor ([&] { return page ("window.__ostrelPlace") == juce::var ("automation-lanes"); }, 3000))
        << page ("window.__ostrelPlace").toString() << " / " << page ("window.__ostrelLast").toString();
    EXPECT_EQ (page ("window.__ostrelLast"), juce::var ("marked"));

    // A scroll right after a resize (a reflow's own scroll, here moved far on purpose) does not
    // move the place: the page notes what the place was at the first scroll event after it.
    ASSERT_EQ (page ("window.__ostrelAfterResize=null;window.addEventListener('resize',function(){"
                     "var at=Date.now();document.getElementById('macros').scrollIntoView({block:'start'});"
                     "window.addEventListener('scroll',function(){window.__ostrelAfterResize={place:window.__ostrelPlace,"
                     "last:window.__ostrelLast,ms:Date.now()-at};},{once:true});},{once:true});true"),
               juce::var (true));
    resizeTo (800);
    ASSERT_TRUE (pumpFor ([&] { return page ("window.__ostrelAfterResize!==null") == juce::var (true); }, answerLimitMs));
    const auto seen = page ("window.__ostrelAfterResize");
    if ((int) seen["ms"] >= 300)
        GTEST_SKIP() << "the page drew its scroll " << (int) seen["ms"] << " ms after the resize, past the quiet time: "
                     << "this machine is too busy to show what a scroll within it does";
    EXPECT_EQ (seen["place"], juce::var ("automation-lanes"));
    EXPECT_EQ (seen["last"], juce::var ("reflow scroll ignored"));
}
} // namespace manual_page_script_tests
