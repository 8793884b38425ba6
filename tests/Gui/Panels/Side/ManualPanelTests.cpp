// The manual panel: the table of contents read from the page's text, the search that narrows it
// and highlights its rows, the scripts' data crossing as JSON, the layout, the page-less form the
// panel takes when no viewer can run, and the page the viewer this build made draws.

#include "Gui/DockTestSupport.h"
#include "Gui/GallerySupport.h"
#include "LogCapture.h"
#include "UniqueTempFolder.h"

#include "Gui/Panels/Side/ManualPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Platform/Launcher.h"
#include "Platform/WebView.h"
#include "Service/State/CopyPaste.h"
#include "Settings/SettingsTestSupport.h"
#include "Style/TextMeasure.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace manual_panel_tests
{
using Gui::ManualPanel;
using Heading = ManualPanel::Heading;

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

//==============================================================================
TEST (ManualHeadings, AreReadFromThePageTextAsTheRulesSay)
{
    struct Expected
    {
        int level;
        const char* id;
        const char* text; // UTF-8
    };
    struct Case
    {
        const char* name;
        const char* page;
        std::vector<Expected> expected;
    };
    const Case cases[] {
        { "escaped ampersand", "<h2 id=\"tempo\">Tempo &amp; swing</h2>", { { 2, "tempo", "Tempo & swing" } } },
        { "tags removed", "<h3 id=\"l\"><a href=\"#x\">Link</a> <b>bold</b></h3>", { { 3, "l", "Link bold" } } },
        { "no id, blank text", "<h2>No id</h2><h2 id=\"blank\">   </h2><h1 id=\"a\">A</h1>", { { 1, "a", "A" } } },
        { "hr, header and upper case", "<hr><header>x</header><H2 id=\"u\">Up</H2><h1 id=\"a\">A</h1>", { { 1, "a", "A" } } },
        { "six entities only, one after another", "<h2 id=\"e\">a &amp;lt; b &eacute; &#39;q&#39; &quot;&nbsp;&#x41;</h2>",
          { { 2, "e", "a < b &eacute; 'q' \" &#x41;" } } },
        { "first id= wins, even inside another name", "<h2 data-id=\"x\" id=\"y\">T</h2>", { { 2, "x", "T" } } },
        { "id without its closing quote", "<h2 id=\"abc>T</h2>", { { 2, "abc", "T" } } },
        { "single-quoted id is not read", "<h2 id='q'>T</h2><h2 id = \"s\">S</h2>", {} },
        { "a missing closing tag ends the scan", "<h1 id=\"a\">A</h1><h2 id=\"b\">B<h3 id=\"c\">C</h3><h1 id=\"d\">D</h1>",
          { { 1, "a", "A" } } },
        { "a heading with no closing tag at all", "<h1 id=\"a\">A</h1><h2 id=\"b\">B", { { 1, "a", "A" } } },
        { "an opening tag never closed", "<h1 id=\"a\">A</h1><h2 id=\"b\"", { { 1, "a", "A" } } },
        { "closing tag of another level", "<h2 id=\"a\">A</h3></h2>", { { 2, "a", "A" } } },
        { "accented text", "<h2 id=\"e\">\xc3\x89" "cole</h2>", { { 2, "e", "\xc3\x89" "cole" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto found = ManualPanel::extractHeadings (utf8 (c.page));
        ASSERT_EQ (found.size(), c.expected.size());
        for (size_t i = 0; i < found.size(); ++i)
        {
            EXPECT_EQ (found[i].level, c.expected[i].level);
            EXPECT_EQ (found[i].id, c.expected[i].id);
            EXPECT_EQ (found[i].text, utf8 (c.expected[i].text));
        }
    }
}

TEST (ManualHeadings, FoldingLowersDropsAccentsAndKeepsTheSourcePositions)
{
    struct Case
    {
        const char* text;
        const char* folded;
        std::vector<int> map;
    };
    const Case cases[] {
        { "\xc3\x89" "cole", "ecole", { 0, 1, 2, 3, 4 } },
        { "Stra\xc3\x9f" "e", "strasse", { 0, 1, 2, 3, 4, 4, 5 } },
        { "  Drum--machines! ", "drum machines", { 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15 } },
        { "...", "", {} },
        { "\xc5\x92uvre \xc3\x86on", "oeuvre aeon", { 0, 0, 1, 2, 3, 4, 5, 6, 6, 7, 8 } },
        { "\xc3\x9c" "ber 3\xc3\x97" "4", "uber 3 4", { 0, 1, 2, 3, 4, 5, 6, 7 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto folded = ManualPanel::foldForMatching (utf8 (c.text));
        EXPECT_EQ (folded.text, utf8 (c.folded));
        EXPECT_EQ (folded.map, c.map);
    }
}

TEST (ManualHeadings, TheSearchShowsHeadingsWhoseWordsBeginWithTheQuery)
{
    const std::vector<Heading> headings { { 2, "drum", "Drum machines" },
                                          { 2, "tempo", "Tempo & swing" },
                                          { 3, "ecole", utf8 ("\xc3\x89" "cole") },
                                          { 3, "strasse", utf8 ("Stra\xc3\x9f" "e") },
                                          { 1, "uber", utf8 ("\xc3\x9c" "ber alles") } };
    struct Case
    {
        const char* search;
        std::vector<int> rows;
    };
    const Case cases[] {
        { "", { 0, 1, 2, 3, 4 } },
        { "   ", { 0, 1, 2, 3, 4 } },
        { "?!-", { 0, 1, 2, 3, 4 } },
        { "drum mac", { 0 } },
        { "machine drum", { 0 } },
        { "drummachines", { 0 } },
        { "dru mmachines", { 0 } }, // the words fail; the words joined match two heading words joined
        { "drum mach ines", { 0 } }, // "ines" begins no word, but "drummachines" begins two joined
        { "drum mach zz", {} },
        { "ecole", { 2 } },
        { "strasse", { 3 } },
        { "uber", { 4 } },
        { "\xc3\x9c" "BER", { 4 } },
        { "tempo&swing", { 1 } },
        { "sw", { 1 } },
        { "achines", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.search);
        EXPECT_EQ (ManualPanel::filterHeadings (headings, utf8 (c.search)), c.rows);
    }
}

TEST (ManualHeadings, HighlightsCoverTheMatchedSourceCharacters)
{
    struct Case
    {
        const char* heading;
        const char* search;
        std::vector<juce::Range<int>> ranges;
    };
    const Case cases[] {
        { "Drum machines", "drum mach", { { 0, 4 }, { 5, 9 } } },
        { "Drum machines", "drummach", { { 0, 4 }, { 5, 9 } } },
        { "Drum machines", "drum dr", { { 0, 4 } } },
        { "Stra\xc3\x9f" "e", "strass", { { 0, 5 } } },
        { "\xc3\x89" "cole", "ecole", { { 0, 5 } } },
        { "Tempo & swing", "tempo swing", { { 0, 5 }, { 8, 13 } } },
        { "Tempo & swing", "", {} },
        { "Tempo & swing", "drum", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.heading) + " / " + c.search);
        EXPECT_EQ (ManualPanel::highlightRanges (utf8 (c.heading), utf8 (c.search)), c.ranges);
    }
}

TEST (ManualHeadings, MenuRowsAreIndentedByLevel)
{
    EXPECT_EQ (ManualPanel::headingsMenuText ({ 1, "a", "Clips" }), "Clips");
    EXPECT_EQ (ManualPanel::headingsMenuText ({ 2, "a", "Clips" }), "    Clips");
    EXPECT_EQ (ManualPanel::headingsMenuText ({ 3, "a", "Clips" }), "        Clips");
}

//==============================================================================
TEST (ManualSearch, VariantsCoverHyphenSpaceAndJoinedSpellings)
{
    struct Case
    {
        const char* text;
        std::vector<const char*> variants;
    };
    const Case cases[] {
        { "drum-machine", { "drum-machine", "drum machine", "drummachine" } },
        { "drum   machine", { "drum machine", "drum-machine", "drummachine" } },
        { "drummachine", { "drummachine" } },
        { "-", { "-" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::StringArray expected;
        for (const auto* v : c.variants)
            expected.add (v);
        EXPECT_EQ (ManualPanel::queryVariants (c.text), expected);
    }
}

TEST (ManualSearch, QueriesAndIdsReachThePageOnlyAsJsonData)
{
    const juce::StringArray hostile { "a\"b\\c", "</script><b>", "x');alert(1);('", "line\nbreak" };
    for (const bool fromTop : { true, false })
    {
        const auto script = ManualPanel::findScript (hostile, fromTop);
        const auto call = script.lastIndexOf ("})([");
        ASSERT_GT (call, 0);
        const auto argumentsText = "[" + script.substring (call + 3, script.length() - 1) + "]";
        const auto arguments = juce::JSON::parse (argumentsText);
        ASSERT_TRUE (arguments.isArray()) << argumentsText;
        ASSERT_EQ (arguments.size(), 3);
        ASSERT_EQ (arguments[0].size(), hostile.size());
        for (int i = 0; i < hostile.size(); ++i)
            EXPECT_EQ (arguments[0][i].toString(), hostile[i]);
        EXPECT_TRUE (arguments[1].toString().contains ("rgba(255,176,0,0.25)"));
        EXPECT_TRUE (arguments[1].toString().contains ("color:#1A1A1A;"));
        EXPECT_EQ ((bool) arguments[2], fromTop);
        EXPECT_FALSE (script.contains ("\n"));
    }

    const juce::String id ("x\");alert(1);(\"");
    const auto scroll = ManualPanel::scrollScript (id);
    const auto open = scroll.lastIndexOf ("})(");
    const auto argument = juce::JSON::parse ("[" + scroll.substring (open + 3, scroll.length() - 1) + "]");
    ASSERT_EQ (argument.size(), 1);
    EXPECT_EQ (argument[0].toString(), id);
}

/** The code points of each string of a JSON array, as /usr/bin/python3's json module reads the
    text: "97,7,98|113,34" for ["a\u0007b","q\""]; empty when the reader refuses the text. */
juce::String codePointsPerPython (const juce::String& jsonArray)
{
    const juce::TemporaryFile file (".json");
    if (! file.getFile().replaceWithText (jsonArray))
        return {};
    juce::ChildProcess python;
    const juce::StringArray command { "/usr/bin/python3", "-c",
                                      "import json,sys\n"
                                      "a=json.load(open(sys.argv[1],encoding='ascii'))\n"
                                      "print('|'.join(','.join(str(ord(c)) for c in s) for s in a),end='')",
                                      file.getFile().getFullPathName() };
    if (! python.start (command, juce::ChildProcess::wantStdOut))
        return {};
    const auto out = python.readAllProcessOutput();
    return python.getExitCode() == 0 ? out : juce::String();
}

TEST (ManualSearch, ScriptArgumentsAreStrictJsonInPlainAscii)
{
    if (! juce::File ("/usr/bin/python3").existsAsFile())
        GTEST_SKIP() << "no /usr/bin/python3 on this machine";

    // Control characters (a bell, a tab), quotes, a backslash, accents, a character beyond the
    // first plane and a line separator.
    const juce::StringArray texts { juce::String ("a\x07" "b\x01" "c"), "q\"b\\c", utf8 ("\xc3\xa9t\xc3\xa9"),
                                    utf8 ("\xf0\x9f\x98\x80"), utf8 ("x\xe2\x80\xa8y"), "tab\there" };
    const auto expected = "97,7,98,1,99|113,34,98,92,99|233,116,233|128512|120,8232,121|116,97,98,9,104,101,114,101";

    const auto script = ManualPanel::findScript (texts, true);
    for (auto p = script.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        ASSERT_TRUE (c >= 0x20 && c < 0x7f) << "character " << (int) c << " in the script";
    }
    const auto call = script.lastIndexOf ("})([");
    ASSERT_GT (call, 0);
    const auto variants = script.substring (call + 3, script.indexOf (call, "],") + 1);
    EXPECT_EQ (codePointsPerPython (variants), expected) << variants;

    const auto scroll = ManualPanel::scrollScript (juce::String ("x\x07\"y"));
    const auto open = scroll.lastIndexOf ("})(");
    EXPECT_EQ (codePointsPerPython ("[" + scroll.substring (open + 3, scroll.length() - 1) + "]"), "120,7,34,121");
}

TEST (ManualSearch, TheCountLabelReadsTheCurrentHitAndTheTotal)
{
    struct Case
    {
        const char* answer;
        const char* label;
        int current;
    };
    const Case cases[] {
        { "3,12", "3 of 12", 3 }, { "0,0", "no match", 0 }, { "5,3", "3 of 3", 3 },
        { "0,4", "1 of 4", 1 },   { "abc", "no match", 0 }, { "2", "no match", 0 },
        { "x,2", "1 of 2", 1 },   { "", "no match", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        int current = -1, total = -1;
        EXPECT_EQ (ManualPanel::countText (c.answer, current, total), c.label);
        EXPECT_EQ (current, c.current);
    }
}

TEST (ManualSearch, TheOpenInBrowserTooltipNamesTheSiteAndEndsAtTheSamePlace)
{
    const std::pair<const char*, const char*> cases[] {
        { "https://ostrel.example/manual/", "Open in browser\nShows this manual on ostrel.example, at the same place" },
        { "HTTP://Docs.Example.org:8080/m", "Open in browser\nShows this manual on Docs.Example.org, at the same place" },
        { "file:///usr/share/ostrel/manual/MANUAL.html",
          "Open in browser\nShows this manual in your web browser, at the same place" },
    };
    for (const auto& [address, tooltip] : cases)
        EXPECT_EQ (ManualPanel::openInBrowserTooltip (address), tooltip) << address;
}

//==============================================================================
/** A fresh resources folder, removed again afterwards. */
struct ManualResources
{
    ManualResources() { folder.createDirectory(); }
    ~ManualResources() { folder.deleteRecursively(); }
    juce::File folder = testfolders::uniqueTempFolder ("ostrel-manual-");
};

struct ScopedEnvironment
{
    ScopedEnvironment (const char* name, const juce::String& value) : key (name)
    {
        if (const char* was = std::getenv (name))
            previous = was, hadPrevious = true;
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironment()
    {
        if (hadPrevious)
            ::setenv (key, previous.toRawUTF8(), 1);
        else
            ::unsetenv (key);
    }
    const char* key;
    juce::String previous;
    bool hadPrevious = false;
};

struct RecordingManualLauncher : ostrel::platform::Launcher
{
    bool start (const std::vector<std::string>& arguments) override
    {
        runs.push_back (arguments);
        return true;
    }
    std::vector<std::vector<std::string>> runs;
};

struct ManualPanelTest : ::testing::Test, docktest::GuiRuntime
{
    // No viewer: the panel takes its page-less form, whatever this machine has.
    ScopedEnvironment noViewer { "OSTREL_MANUAL_VIEWER", "/nonexistent/ostrel-manual-viewer" };
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;

    std::unique_ptr<ManualPanel> build (int width = 800, int height = 400)
    {
        auto panel = std::make_unique<ManualPanel> (engine);
        panel->setBounds (0, 0, width, height);
        panel->loadManual();
        return panel;
    }
};

TEST_F (ManualPanelTest, WithoutAViewerTheHeadingsAreListedBesideTheMessageAndTheButton)
{
    auto panel = build();
    EXPECT_TRUE (panel->isManualInstalled());
    EXPECT_FALSE (panel->hasWebView());
    EXPECT_EQ (panel->messageLabel.getText(), "Ostrel can't show the manual in this window yet.");
    EXPECT_TRUE (panel->messageLabel.isVisible());
    EXPECT_TRUE (panel->openInBrowserButton.isVisible());
    EXPECT_EQ (panel->openInBrowserButton.getButtonText(), "Open in browser");
    EXPECT_EQ (panel->openInBrowserButton.getTooltip(), "Open in browser\nShows this manual in your web browser, at the same place");

    const auto& headings = panel->getHeadings();
    ASSERT_FALSE (headings.empty());
    EXPECT_EQ (panel->headingsList.getModel()->getNumRows(), (int) headings.size());
    for (const auto& h : headings)
        EXPECT_NE (h.id, "table-of-contents");
    EXPECT_TRUE (std::any_of (headings.begin(), headings.end(), [] (const Heading& h) { return h.id == "clips"; }));

    // The tour cannot show a chapter without a page view; a click still keeps the place.
    EXPECT_FALSE (panel->showHeading ("clips"));
    EXPECT_TRUE (panel->getPlace().isEmpty());
    const auto& rows = panel->getVisibleRows();
    const auto clipsRow = (int) (std::find_if (rows.begin(), rows.end(), [&] (int i) { return headings[(size_t) i].id == "clips"; }) - rows.begin());
    panel->listBoxItemClicked (clipsRow, docktest::mouseEventOn (panel->headingsList, {}));
    EXPECT_EQ (panel->getPlace(), "clips");
    EXPECT_TRUE (panel->getPendingJump().isEmpty());
    EXPECT_EQ (panel->headingsList.getSelectedRow(), clipsRow);

    // "Open in browser" goes to the same place, as one argument.
    RecordingManualLauncher recorder;
    ostrel::platform::setLauncherForTesting (&recorder);
    panel->openInBrowserButton.triggerClick();
    docktest::pumpAll();
    ostrel::platform::setLauncherForTesting (nullptr);
    ASSERT_EQ (recorder.runs.size(), 1u);
    const auto expected = juce::URL (juce::File (OSTREL_SOURCE_DIR).getChildFile ("Resources/manual/MANUAL.html")).toString (false)
                          + "#clips";
    EXPECT_EQ (juce::String (recorder.runs[0].back()), expected);
}

TEST_F (ManualPanelTest, AMissingPageSaysSoAndListsNothing)
{
    ManualResources resources;
    resources.folder.getChildFile ("manual").getChildFile ("MANUAL.html").createDirectory(); // a folder in its place
    ScopedEnvironment elsewhere { "OSTREL_RESOURCES_DIR", resources.folder.getFullPathName() };
    auto panel = build();
    EXPECT_FALSE (panel->isManualInstalled());
    EXPECT_EQ (panel->messageLabel.getText(), "The manual isn't installed.");
    EXPECT_TRUE (panel->openInBrowserButton.isVisible());
    EXPECT_TRUE (panel->getHeadings().empty());
    EXPECT_FALSE (panel->showHeading ("clips"));
}

TEST_F (ManualPanelTest, AReplacedPageDegradesToTheHeadingsItCanRead)
{
    ManualResources resources;
    juce::MemoryOutputStream page;
    page << "<html><body><h1 id=\"top\">Top &amp;amp; more &copy;</h1><h2 id=\"bad\">Bad \xff\xfe bytes</h2>";
    page << "<h2 id=\"table-of-contents\">Contents</h2><h3 id=\"last\">Last</h3>";
    const juce::String filler = juce::String::repeatedString ("<p>Lorem &bogus; ipsum <b>dolor</b></p>\n", 1000);
    while (page.getDataSize() < 10u * 1024u * 1024u)
        page << filler;
    page << "<h2 id=\"never\">Unterminated";
    const auto file = resources.folder.getChildFile ("manual").getChildFile ("MANUAL.html");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (page.getData(), page.getDataSize()));
    ScopedEnvironment elsewhere { "OSTREL_RESOURCES_DIR", resources.folder.getFullPathName() };

    auto panel = build();
    const auto& headings = panel->getHeadings();
    ASSERT_EQ (headings.size(), 3u);
    EXPECT_EQ (headings[0].text, utf8 ("Top &amp; more &copy;"));
    EXPECT_EQ (headings[1].text, utf8 ("Bad \xef\xbf\xbd\xef\xbf\xbd bytes"));
    EXPECT_EQ (headings[2].id, "last");
}

TEST_F (ManualPanelTest, BytesThatAreNotTextBecomeReplacementCharactersAndTheReadGoesOn)
{
    // A NUL, an overlong form, a surrogate's encoding, a sequence cut by the next tag, and one cut
    // by the end of the file: each byte that begins no character reads as U+FFFD.
    ManualResources resources;
    const char bytes[] = "<h1 id=\"a\">A\0B</h1>"
                         "<h2 id=\"b\">x\xc0\x80y\xed\xa0\x80z</h2>"
                         "<h2 id=\"c\">cut \xe2\x82</h2>"
                         "<h3 id=\"d\">after</h3>\xf0\x9f";
    const auto file = resources.folder.getChildFile ("manual").getChildFile ("MANUAL.html");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (bytes, sizeof (bytes) - 1));
    ScopedEnvironment elsewhere { "OSTREL_RESOURCES_DIR", resources.folder.getFullPathName() };

    auto panel = build();
    const auto& headings = panel->getHeadings();
    ASSERT_EQ (headings.size(), 4u);
    const auto r = utf8 ("\xef\xbf\xbd");
    EXPECT_EQ (headings[0].text, "A" + r + "B");
    EXPECT_EQ (headings[1].text, "x" + r + r + "y" + r + r + r + "z");
    EXPECT_EQ (headings[2].text, "cut " + r + r);
    EXPECT_EQ (headings[3].id, "d");
    EXPECT_EQ (headings[3].text, "after");
}

TEST_F (ManualPanelTest, MarkingThePlaceLeavesTheListWhereTheReaderScrolledIt)
{
    // A list 90 px tall shows four and a half rows of the shipped page's headings.
    auto panel = build (800, 120);
    const int count = panel->getNumRows();
    ASSERT_GT (count, 8);
    auto* view = panel->headingsList.getViewport();
    ASSERT_EQ (view->getViewPositionY(), 0);

    panel->moveToRow (count - 1);
    EXPECT_EQ (panel->headingsList.getSelectedRow(), count - 1);
    EXPECT_EQ (view->getViewPositionY(), 0);

    // Typing keeps the place's row marked without bringing it into view either.
    view->setViewPosition (0, 0);
    panel->searchField.setText ({}, true);
    panel->searchTextChanged();
    EXPECT_EQ (panel->headingsList.getSelectedRow(), count - 1);
    EXPECT_EQ (view->getViewPositionY(), 0);
}

TEST_F (ManualPanelTest, TheLayoutTurnsCompactAtFiveHundredPixels)
{
    struct Case
    {
        int width;
        bool compact;
        juce::Rectangle<int> bar, message, button;
    };
    // Worked from the layout rules for a 400 px tall panel holding its own search bar.
    const Case cases[] {
        { 500, true, { 2, 3, 496, 24 }, { 0, 185, 500, 28 }, { 180, 214, 140, 26 } },
        { 501, false, { 2, 3, 163, 24 }, { 168, 170, 333, 28 }, { 264, 199, 140, 26 } },
        { 900, false, { 2, 3, 176, 24 }, { 181, 170, 719, 28 }, { 470, 199, 140, 26 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        auto panel = build (c.width, 400);
        EXPECT_EQ (panel->isCompact(), c.compact);
        EXPECT_EQ (panel->headingsList.isVisible(), ! c.compact);
        EXPECT_EQ (panel->headingsButton.isVisible(), c.compact);
        EXPECT_EQ (panel->searchBar.getBounds(), c.bar);
        EXPECT_EQ (panel->messageLabel.getBounds(), c.message);
        EXPECT_EQ (panel->openInBrowserButton.getBounds(), c.button);
        if (! c.compact)
            EXPECT_EQ (panel->headingsList.getBounds(), juce::Rectangle<int> (0, 30, c.bar.getWidth() + 4, 370));
    }
}

TEST_F (ManualPanelTest, TypingNarrowsTheListAndLaysOutTheSearchBar)
{
    auto panel = build (501, 400);
    const auto all = panel->getVisibleRows().size();

    panel->searchField.setText (" ", true);
    docktest::pumpAll();
    EXPECT_TRUE (panel->clearSearchButton.isVisible());
    EXPECT_FALSE (panel->countLabel.isVisible());
    EXPECT_FALSE (panel->nextMatchButton.isVisible());
    EXPECT_EQ (panel->getVisibleRows().size(), all);

    panel->searchField.setText ("drum", true);
    docktest::pumpAll();
    // A 163 by 24 bar: the next-match square at the right, the count left of it, the field the rest.
    EXPECT_EQ (panel->nextMatchButton.getBounds(), juce::Rectangle<int> (142, 3, 18, 18));
    // The count ends at 139 and takes a third of the 139 px left (46) unless that cuts "no match":
    // then the least width that draws it whole, inside the label's 5 px side borders.
    const auto count = panel->countLabel.getBounds();
    const float noMatch = ostrel::textWidth (panel->countLabel.getFont(), "no match");
    EXPECT_EQ (count.getRight(), 139);
    EXPECT_EQ (count.getY(), 0);
    EXPECT_EQ (count.getHeight(), 24);
    EXPECT_GE (count.getWidth(), 46);
    EXPECT_GT ((float) count.getWidth() - 10.0f, noMatch) << "no match is drawn whole";
    if (count.getWidth() > 46)
        EXPECT_LE ((float) count.getWidth() - 11.0f, noMatch) << "and the field gives up no more than that";
    const int r = count.getX() - 2;
    EXPECT_EQ (panel->searchField.getBounds(), juce::Rectangle<int> (0, 0, r, 24));
    EXPECT_EQ (panel->clearSearchButton.getBounds(), juce::Rectangle<int> (r - 19, 4, 16, 16));
    EXPECT_FALSE (panel->nextMatchButton.isEnabled());
    EXPECT_LT (panel->getVisibleRows().size(), all);
    for (auto row : panel->getVisibleRows())
        EXPECT_TRUE (panel->getHeadings()[(size_t) row].text.containsIgnoreCase ("drum"));

    panel->clearSearch();
    EXPECT_TRUE (panel->searchField.isEmpty());
    EXPECT_FALSE (panel->clearSearchButton.isVisible());
    EXPECT_EQ (panel->getVisibleRows().size(), all);

    // The field keeps at most 80 characters.
    panel->searchField.insertTextAtCaret (juce::String::repeatedString ("ab", 60));
    EXPECT_EQ (panel->searchField.getText().length(), 80);
}

TEST_F (ManualPanelTest, ARowDrawsItsMatchesInAmberAndStopsAtTheCut)
{
    const std::vector<Heading> only { { 2, "drum", "Drum machines" } };
    ManualResources resources;
    const auto file = resources.folder.getChildFile ("manual").getChildFile ("MANUAL.html");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("<h2 id=\"drum\">Drum machines</h2>"));
    ScopedEnvironment elsewhere { "OSTREL_RESOURCES_DIR", resources.folder.getFullPathName() };
    auto panel = build (800, 400);
    panel->searchField.setText ("drum mach", true);
    docktest::pumpAll();
    ASSERT_EQ (panel->getVisibleRows().size(), 1u);

    const juce::Font font (12.5f);
    const int x0 = 16;
    auto amberColumns = [] (const juce::Image& image)
    {
        std::vector<bool> columns ((size_t) image.getWidth(), false);
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (const auto p = image.getPixelAt (x, y); p.getRed() > 200 && p.getGreen() > 120 && p.getGreen() < 210 && p.getBlue() < 60)
                    columns[(size_t) x] = true;
        return columns;
    };

    {
        juce::Image row (juce::Image::ARGB, 200, 20, true);
        juce::Graphics g (row);
        g.fillAll (juce::Colour (0xff1a1a1a));
        panel->paintListBoxItem (0, g, 200, 20, false);
        const auto amber = amberColumns (row);
        const int drumEnd = x0 + juce::roundToInt (font.getStringWidthFloat ("Drum"));
        const int machStart = x0 + juce::roundToInt (font.getStringWidthFloat ("Drum "));
        const int machEnd = x0 + juce::roundToInt (font.getStringWidthFloat ("Drum mach"));
        EXPECT_TRUE (amber[(size_t) x0 + 2]);
        EXPECT_TRUE (amber[(size_t) (machStart + machEnd) / 2]);
        for (int x = machEnd + 2; x < 200; ++x)
            EXPECT_FALSE (amber[(size_t) x]) << x;
        for (int x = drumEnd + 1; x < machStart - 1; ++x)
            EXPECT_FALSE (amber[(size_t) x]) << x;
    }
    {
        // Room for about "Drum m" and the ellipsis: nothing amber beyond the cut.
        const int width = 20 + juce::roundToInt (font.getStringWidthFloat (utf8 ("Drum m\xe2\x80\xa6"))) + 1;
        juce::Image row (juce::Image::ARGB, width + 40, 20, true);
        juce::Graphics g (row);
        g.fillAll (juce::Colour (0xff1a1a1a));
        panel->paintListBoxItem (0, g, width, 20, true);
        const auto amber = amberColumns (row);
        const int cut = x0 + juce::roundToInt (font.getStringWidthFloat ("Drum m"));
        EXPECT_TRUE (amber[(size_t) x0 + 2]);
        for (int x = cut + 1; x < row.getWidth(); ++x)
            EXPECT_FALSE (amber[(size_t) x]) << x;
        EXPECT_EQ (row.getPixelAt (width - 1, 1), juce::Colour (0xff2a2a2a)) << "the selected row's band";
    }
}

//==============================================================================
// A stand-in for the page viewer, written in Python: it answers the panel's JSON lines the way the
// real viewer does (a page loads, scripts give values or errors) and writes every line it was
// sent to a log, so the tests see what reached the page.
const char* const fakeViewerProgram = R"PY(#!/usr/bin/python3
import json, os, sys
log = open(os.environ["OSTREL_FAKE_VIEWER_LOG"], "a")
def out(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()
for line in sys.stdin:
    log.write(line)
    log.flush()
    message = json.loads(line)
    op = message.get("op")
    if op == "load" and not os.environ.get("OSTREL_FAKE_VIEWER_NO_PAGE"):
        out({"event": "loaded", "url": message["url"]})
    elif op == "evaluate":
        script, rid = message["script"], message["id"]
        if "ostrel-find-style" in script:
            query = json.loads("[" + script[script.rindex("})([") + 3:-1] + "]")[0][0]
            if query.startswith("nohit"):
                out({"event": "result", "id": rid, "value": "0,0"})
            elif query.startswith("broken"):
                out({"event": "result", "id": rid, "error": "ReferenceError: x is not defined"})
            else:
                out({"event": "result", "id": rid, "value": "2,5"})
        elif script.startswith("(function(id){"):
            wanted = json.loads(script[script.rindex("})(") + 3:-1])
            out({"event": "result", "id": rid, "value": wanted in ("clips", "history")})
        elif script == "window.getSelection().toString()":
            out({"event": "result", "id": rid, "value": "Selected words"})
        elif script.startswith("(function(){if(window.CSS"):
            sys.exit(0)
)PY";

using guitest::pumpFor;

struct ManualPanelWithFakeViewer : ::testing::Test, docktest::GuiRuntime
{
    ManualResources scratch;
    juce::File program = scratch.folder.getChildFile ("fake-viewer");
    juce::File sent = scratch.folder.getChildFile ("sent.jsonl");
    std::unique_ptr<ScopedEnvironment> viewer, viewerLog;
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    logcapture::LogCapture logs;

    void SetUp() override
    {
        if (! juce::File ("/usr/bin/python3").existsAsFile())
            GTEST_SKIP() << "no /usr/bin/python3 on this machine";
        ASSERT_TRUE (program.replaceWithText (fakeViewerProgram, false, false, "\n"));
        ASSERT_TRUE (program.setExecutePermission (true));
        viewer = std::make_unique<ScopedEnvironment> ("OSTREL_MANUAL_VIEWER", program.getFullPathName());
        viewerLog = std::make_unique<ScopedEnvironment> ("OSTREL_FAKE_VIEWER_LOG", sent.getFullPathName());
    }

    juce::StringArray sentScripts() const
    {
        juce::StringArray scripts;
        for (const auto& line : juce::StringArray::fromLines (sent.loadFileAsString()))
            if (const auto message = juce::JSON::parse (line); message["op"] == "evaluate")
                scripts.add (message["script"].toString());
        return scripts;
    }

    static bool logged (const std::string& line)
    {
        const std::scoped_lock hold (logcapture::logLinesLock());
        const auto& lines = logcapture::logLines();
        return std::find (lines.begin(), lines.end(), line) != lines.end();
    }

    static int rowOf (const ManualPanel& panel, const juce::String& id)
    {
        const auto& rows = panel.getVisibleRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (panel.getHeadings()[(size_t) rows[i]].id == id)
                return (int) i;
        return -1;
    }
};

TEST_F (ManualPanelWithFakeViewer, AJumpWaitsForThePageAndScriptsAnswerThroughTheViewer)
{
    auto panel = std::make_unique<ManualPanel> (engine);
    panel->setBounds (0, 0, 800, 400);
    panel->loadManual();
    ASSERT_TRUE (panel->hasWebView());
    EXPECT_FALSE (panel->messageLabel.isVisible());
    EXPECT_FALSE (panel->openInBrowserButton.isVisible());

    // Chosen while the page loads: stored, then scrolled to once it has loaded.
    panel->moveToRow (rowOf (*panel, "history"));
    EXPECT_EQ (panel->getPendingJump(), "history");
    ASSERT_TRUE (pumpFor ([&] { return panel->isPageLoaded(); }));
    EXPECT_TRUE (panel->getPendingJump().isEmpty());
    ASSERT_TRUE (pumpFor ([&] { return sentScripts().size() >= 2; }));
    auto scripts = sentScripts();
    EXPECT_TRUE (scripts[0].contains ("__ostrelPlaceKeeper")) << "the place keeper comes first";
    EXPECT_EQ (scripts[1], ManualPanel::scrollScript ("history"));

    EXPECT_TRUE (panel->showHeading ("clips"));
    EXPECT_EQ (panel->getPlace(), "clips");
    EXPECT_FALSE (panel->showHeading ("no-such-chapter"));
    EXPECT_EQ (panel->getPlace(), "clips");

    panel->scrollPageTo ("gone");
    ASSERT_TRUE (pumpFor ([&] { return logged ("manual: #gone is not in the page; it went to the top"); }));

    // A search's answer sets the count; no hits say so; a script error is logged and changes nothing.
    struct Case
    {
        const char* query;
        const char* label;
        bool nextEnabled;
    };
    for (const auto& c : { Case { "drum", "2 of 5", true }, Case { "nohit", "no match", false },
                           Case { "broken", "", false } })
    {
        SCOPED_TRACE (c.query);
        panel->searchField.setText (c.query, true);
        pumpFor ([] { return false; }, 100); // lets the edit's own notice through
        juce::String reported = "-";
        panel->runFind (true, [&] (int, juce::String label) { reported = label; });
        ASSERT_TRUE (pumpFor ([&] { return reported != "-"; }));
        EXPECT_EQ (reported, c.label);
        EXPECT_EQ (panel->countLabel.getText(), c.label);
        EXPECT_EQ (panel->nextMatchButton.isEnabled(), c.nextEnabled);
    }
    EXPECT_TRUE (logged ("manual: the search failed: ReferenceError: x is not defined"));

    // The query reached the page as data, quotes and backslashes whole.
    const juce::String hostile ("drum \"q\" \\ end");
    panel->searchField.setText (hostile, true);
    juce::String reported = "-";
    panel->runFind (true, [&] (int, juce::String label) { reported = label; });
    ASSERT_TRUE (pumpFor ([&] { return reported != "-"; }));
    EXPECT_TRUE (sentScripts().contains (ManualPanel::findScript (ManualPanel::queryVariants (hostile), true)));

    // An answer to a query edited since is dropped.
    bool answered = false;
    panel->runFind (true, [&] (int, juce::String) { answered = true; });
    panel->searchField.setText ("drum machines", false);
    pumpFor ([&] { return answered; }, 600);
    EXPECT_FALSE (answered);

    // Copy puts the page's selection on the engine's clipboard, the one the editor's paste reads.
    auto memory = std::make_unique<Service::MemoryClipboard>();
    auto& clipboard = *memory;
    engine.clipboard = std::move (memory);
    engine.copyPaste = std::make_unique<Service::CopyPasteManager> (engine.copyPasteHooks, *engine.clipboard);
    panel->copyPageSelection();
    ASSERT_TRUE (pumpFor ([&] { return clipboard.getText().isNotEmpty(); }));
    EXPECT_EQ (clipboard.getText(), "Selected words");

    // The viewer ends: the panel falls back to the listed headings and the message.
    panel->clearSearch();
    ASSERT_TRUE (pumpFor ([&] { return ! panel->hasWebView(); }));
    EXPECT_TRUE (panel->messageLabel.isVisible());
    EXPECT_EQ (panel->messageLabel.getText(), "Ostrel can't show the manual in this window yet.");
    EXPECT_FALSE (panel->getHeadings().empty());
}

TEST_F (ManualPanelWithFakeViewer, APageThatNeverArrivesGivesWayToTheHeadingsAfterTheLimit)
{
    // The viewer starts and answers nothing: no page is ever drawn.
    ScopedEnvironment noPage ("OSTREL_FAKE_VIEWER_NO_PAGE", "1");
    juce::uint32 now = 1000;
    auto panel = std::make_unique<ManualPanel> (engine);
    panel->clock = [&now] { return now; };
    panel->setBounds (0, 0, 400, 400); // compact: without the page, only the message is left
    panel->loadManual();
    ASSERT_TRUE (panel->hasWebView());
    ASSERT_TRUE (panel->isCompact());
    EXPECT_FALSE (panel->messageLabel.isVisible());

    // The panel's own timer runs too, on the same clock: the clock alone decides.
    now += ManualPanel::pageArrivalLimitMs - 1;
    panel->checkPageArrival();
    pumpFor ([] { return false; }, 300);
    EXPECT_TRUE (panel->hasWebView()) << "gave up before the limit";
    EXPECT_FALSE (panel->messageLabel.isVisible());

    now += 1;
    panel->checkPageArrival();
    EXPECT_FALSE (panel->hasWebView());
    EXPECT_TRUE (panel->messageLabel.isVisible());
    EXPECT_EQ (panel->messageLabel.getText(), "Ostrel can't show the manual in this window yet.");
    EXPECT_TRUE (panel->openInBrowserButton.isVisible());
    EXPECT_FALSE (panel->getHeadings().empty());
    EXPECT_TRUE (panel->headingsButton.isVisible());
    EXPECT_TRUE (logged ("manual: the page did not arrive in the viewer; the headings are shown instead"));
}

TEST_F (ManualPanelWithFakeViewer, APageThatArrivesIsKeptPastTheLimit)
{
    juce::uint32 now = 1000;
    auto panel = std::make_unique<ManualPanel> (engine);
    panel->clock = [&now] { return now; };
    panel->setBounds (0, 0, 800, 400);
    panel->loadManual();
    ASSERT_TRUE (pumpFor ([&] { return panel->isPageLoaded(); }));
    now += 10 * ManualPanel::pageArrivalLimitMs;
    panel->checkPageArrival();
    EXPECT_TRUE (panel->hasWebView());
    EXPECT_FALSE (panel->messageLabel.isVisible());
}
//==============================================================================
/** The panel with the viewer program this build made, in a window of its own on the display. */
struct ManualPanelWithTheBuiltViewer : ::testing::Test, docktest::GuiRuntime
{
    settingstest::ScopedEnvironment builtViewer { "OSTREL_MANUAL_VIEWER", std::nullopt };
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
};

TEST_F (ManualPanelWithTheBuiltViewer, TheShippedPageLoadsAndItsTextIsDrawn)
{
    if (! ostrel::platform::WebView::programFile().existsAsFile())
        GTEST_SKIP() << "no page viewer in this build";
    auto panel = std::make_unique<ManualPanel> (engine);
    panel->clock = [] { return juce::uint32 (0); }; // the view is kept however long a loaded machine takes
    panel->setBounds (0, 0, 900, 500);
    panel->addToDesktop (0);
    panel->setVisible (true); // a panel that shows loads the manual
    ASSERT_TRUE (panel->hasWebView());

    // A bound for a heavily loaded machine only: the page arrives in about a second.
    ASSERT_TRUE (pumpFor ([&] { return panel->isPageLoaded(); }, 120000)) << "the viewer began no page";
    auto* view = dynamic_cast<ostrel::platform::WebView*> (panel->pageView());
    ASSERT_NE (view, nullptr);
    juce::Image picture;
    bool answered = false;
    view->takePicture ([&] (juce::Image taken) { picture = taken; answered = true; });
    ASSERT_TRUE (pumpFor ([&] { return answered; }, 120000));
    ASSERT_TRUE (picture.isValid()) << "the viewer drew nothing";
    gallery::writeRender (picture, "manual-page");

    // The page's own ground (#1a1a1a) at the corner, and its text (#d8d8d8, smoothed at the
    // edges) somewhere: the page itself was drawn, not only the view's ground.
    const auto corner = picture.getPixelAt (2, 2);
    EXPECT_NEAR (corner.getRed(), 0x1a, 2);
    EXPECT_NEAR (corner.getGreen(), 0x1a, 2);
    EXPECT_NEAR (corner.getBlue(), 0x1a, 2);
    int textPixels = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (picture.getPixelAt (x, y).getBrightness() > 0.7f)
                ++textPixels;
    EXPECT_GT (textPixels, 500);
    panel->removeFromDesktop();
}
} // namespace manual_panel_tests
