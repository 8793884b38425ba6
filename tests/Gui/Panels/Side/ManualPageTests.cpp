// The manual page ships built from a readable source; the tour's chapters and the side panels jump
// to its headings by id.

#include "ResourceTools.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace manual_page_tests
{
juce::File shippedPage()
{
    return juce::File (OSTREL_SOURCE_DIR).getChildFile ("Resources/manual/MANUAL.html");
}

TEST (ManualPage, TheShippedPageIsWhatItsSourceBuilds)
{
    if (! resourcetools::canRunTools())
        GTEST_SKIP() << "no /usr/bin/python3 on this machine";

    const juce::TemporaryFile built ("MANUAL.html");
    const auto build = resourcetools::rebuildInto ("manual/build_manual.py", built.getFile());
    ASSERT_EQ (build.exitCode, 0) << build.output;
    EXPECT_EQ (built.getFile().loadFileAsString(), shippedPage().loadFileAsString())
        << "rebuild the manual: tools/manual/build_manual.py";
}

TEST (ManualPage, EveryChapterOfTheTourAndEverySidePanelTopicIsASecondLevelHeading)
{
    const auto page = shippedPage().loadFileAsString();
    ASSERT_TRUE (page.isNotEmpty());

    // The tour's chapter ids, in tour order, then the topics the side panels and menus open.
    for (const auto* id : { "output-routing", "generating-phrases", "deviation-lanes", "top-toolbar", "the-three-views",
                            "the-rhythm-sequencer", "the-chord-sequencer", "patterns-and-banks", "clips",
                            "the-melodic-sequencer", "editing-deviations", "the-algorithmic-generator",
                            "automation-lanes", "macros", "the-keyboard", "history", "credits", "presets", "import",
                            "bond" })
    {
        SCOPED_TRACE (id);
        const juce::String tag = "<h2 id=\"" + juce::String (id) + "\">";
        const int at = page.indexOf (tag);
        ASSERT_GE (at, 0);
        EXPECT_EQ (page.indexOf (at + 1, tag), -1) << "one heading per id";
        const int end = page.indexOf (at, "</h2>");
        ASSERT_GT (end, at);
        EXPECT_TRUE (page.substring (at + tag.length(), end).trim().isNotEmpty()) << "a heading with text";
    }
}

TEST (ManualPage, EveryHeadingCarriesAnIdAndThePageRunsNoScript)
{
    const auto page = shippedPage().loadFileAsString();
    for (const auto* open : { "<h1", "<h2", "<h3" })
    {
        SCOPED_TRACE (open);
        for (int at = page.indexOf (open); at >= 0; at = page.indexOf (at + 1, open))
            EXPECT_TRUE (page.substring (at + 3).startsWith (" id=\"")) << page.substring (at, at + 60);
    }
    EXPECT_FALSE (page.containsIgnoreCase ("<script"));
}
} // namespace manual_page_tests
