// Every match of a regular expression, with its groups, as the default-name recognisers use it.

#include "Utility/RegexMatches.h"

#include <gtest/gtest.h>

TEST (RegexMatches, EveryMatchThenItsGroupsWithEmptyTextForAGroupThatTookNoPart)
{
    const auto found = ostrel::regexMatches ("a(b)?", "ab a");
    EXPECT_EQ (found, (juce::StringArray { "ab", "b", "a", "" }));
}

TEST (RegexMatches, AnchoredDefaultNameGivesOneMatchAndItsGroups)
{
    const char* pattern = "^Ostrel - (\\d{4}-\\d{2}-\\d{2}) (\\d{2}\\.\\d{2})( #(\\d+))?$";
    EXPECT_EQ (ostrel::regexMatches (pattern, "Ostrel - 2026-12-14 04.30 #3"),
               (juce::StringArray { "Ostrel - 2026-12-14 04.30 #3", "2026-12-14", "04.30", " #3", "3" }));
    EXPECT_EQ (ostrel::regexMatches (pattern, "Ostrel - 2026-12-14 04.30"),
               (juce::StringArray { "Ostrel - 2026-12-14 04.30", "2026-12-14", "04.30", "", "" }));
    EXPECT_TRUE (ostrel::regexMatches (pattern, "My Preset").isEmpty());
}

TEST (RegexMatches, EmptyMatchesAdvance)
{
    EXPECT_EQ (ostrel::regexMatches ("x*", "ab"), (juce::StringArray { "", "", "" })) << "at 0, 1 and 2";
    EXPECT_EQ (ostrel::regexMatches ("a*", "baa"), (juce::StringArray { "", "aa", "" }));
}

TEST (RegexMatches, BadPatternsGiveAnEmptyResultNeverAnException)
{
    for (const char* bad : { "(ab", "a{2,1}", "[z-a]", "*a", "\\" })
        EXPECT_TRUE (ostrel::regexMatches (bad, "aab").isEmpty()) << bad;
    EXPECT_TRUE (ostrel::regexMatches (nullptr, "aab").isEmpty());
}
