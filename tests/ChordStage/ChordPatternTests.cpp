#include "Service/State/ChordPattern.h"

#include <gtest/gtest.h>

namespace
{
using namespace ostrel;

juce::ValueTree rootWithSteps (int count)
{
    juce::ValueTree root ("Ostrel");
    auto pattern = getOrCreateChordPattern (root, nullptr);
    for (int i = 0; i < count; ++i)
        pattern.appendChild (juce::ValueTree ("step").setProperty ("key", i % 12, nullptr), nullptr);
    return root;
}

/** "h" hold, "m" rest, "c" chord head, "x" hold that is also muted, one letter per step. */
std::string shape (const juce::ValueTree& pattern)
{
    std::string text;
    for (const auto& step : pattern)
    {
        const bool hold = step["hold"], mute = step["mute"];
        text += hold && mute ? 'x' : hold ? 'h' : mute ? 'm' : 'c';
    }
    return text;
}

void setShape (juce::ValueTree& pattern, const std::string& text)
{
    for (int i = 0; i < (int) text.size(); ++i)
    {
        auto step = pattern.getChild (i);
        step.removeProperty ("hold", nullptr);
        step.removeProperty ("mute", nullptr);
        if (text[(size_t) i] == 'h' || text[(size_t) i] == 'x')
            step.setProperty ("hold", true, nullptr);
        if (text[(size_t) i] == 'm' || text[(size_t) i] == 'x')
            step.setProperty ("mute", true, nullptr);
    }
}

TEST (ChordPattern, IntervalTextRoundTrips)
{
    const auto parsed = parseIntervals ("7,4,4,-3,0");
    EXPECT_EQ (parsed.count, 2);
    EXPECT_EQ (formatIntervals (parsed), "4,7");
    EXPECT_EQ (formatIntervals (parseIntervals ("1,2,3,4,5,6,7,8,9")), "1,2,3,4,5,6,7");
    EXPECT_EQ (formatIntervals (parseIntervals (" 3 , x, 10abc,,")), "3,10");
    EXPECT_EQ (formatIntervals (parseIntervals ("")), "");

    auto root = rootWithSteps (1);
    auto step = chordPatternStep (root, 0);
    writeStepIntervals (step, parseIntervals ("7,3"), nullptr);
    EXPECT_EQ (step["intervals"].toString(), "3,7");
    writeStepIntervals (step, parseIntervals ("0"), nullptr);
    EXPECT_FALSE (step.hasProperty ("intervals"));

    const auto missing = readChordStep ({});
    EXPECT_EQ (missing.octave, 2);
    EXPECT_EQ (missing.key, 0);
}

TEST (ChordPattern, WritingABlockCutsTheOldOneAndLeavesNoStrayHolds)
{
    auto root = rootWithSteps (8);
    auto pattern = chordPattern (root);
    setShape (pattern, "chhhhhmm");

    ChordStep value;
    value.key = 5;
    value.octave = 3;
    value.intervals = parseIntervals ("3,7");
    writeChordStep (pattern, 2, 3, value, nullptr);

    EXPECT_EQ (shape (pattern), "chchhmmm");
    EXPECT_EQ ((int) pattern.getChild (2)["key"], 5);
    EXPECT_EQ (pattern.getChild (4)["intervals"].toString(), "3,7");
    EXPECT_EQ (chordBlockBounds (pattern, 3), (std::pair<int, int> { 2, 3 }));
    EXPECT_EQ (chordBlockBounds (pattern, 1), (std::pair<int, int> { 0, 2 }));
    EXPECT_EQ (chordBlockBounds (pattern, 6), (std::pair<int, int> { -1, 0 }));
    EXPECT_EQ (chordBlockBounds (pattern, 9), (std::pair<int, int> { -1, 0 }));

    // Ranges reaching outside the pattern are clipped.
    writeChordStep (pattern, -2, 4, value, nullptr);
    EXPECT_EQ (shape (pattern), "chchhmmm");
}

TEST (ChordPattern, HoldsAreNormalisedCyclically)
{
    auto root = rootWithSteps (6);
    auto pattern = chordPattern (root);

    setShape (pattern, "hhmchc");
    EXPECT_EQ (chordBlockBounds (pattern, 1), (std::pair<int, int> { -1, 2 }));
    normaliseChordHolds (pattern, nullptr);
    EXPECT_EQ (shape (pattern), "hhmchc"); // the holds at the start continue the chord of step 5

    setShape (pattern, "hhmchm");
    normaliseChordHolds (pattern, nullptr);
    EXPECT_EQ (shape (pattern), "mmmchm"); // after a rest, and a hold after a rest, they rest

    setShape (pattern, "cmhxhc");
    normaliseChordHolds (pattern, nullptr);
    EXPECT_EQ (shape (pattern), "cmmmmc");

    setShape (pattern, "hhhhhh");
    normaliseChordHolds (pattern, nullptr);
    EXPECT_EQ (shape (pattern), "mmmmmm");

    setShape (pattern, "chhcmm");
    clearChordSteps (pattern, 0, 1, nullptr);
    EXPECT_EQ (shape (pattern), "mmmcmm");
}

TEST (ChordPattern, PaddingAndLaneResizing)
{
    auto root = rootWithSteps (3);
    auto pattern = chordPattern (root);
    EXPECT_FALSE (padChordPattern (pattern, 2, nullptr));
    EXPECT_FALSE (pattern.hasProperty ("steps"));
    EXPECT_TRUE (padChordPattern (pattern, 5, nullptr));
    EXPECT_EQ ((int) pattern["steps"], 5);
    EXPECT_EQ (shape (pattern), "cccmm");
    EXPECT_EQ (chordStepCount (root), 5);

    auto lane = getOrCreateChordDeviationLane (root, "bright", nullptr);
    EXPECT_EQ (findChordDeviationLane (root, "bright"), lane);
    resizeLaneSteps (lane, 4);
    EXPECT_EQ (lane.getNumChildren(), 4);
    EXPECT_EQ ((int) lane.getChild (3)["value"], 0);
    resizeLaneSteps (lane, -1);
    EXPECT_EQ (lane.getNumChildren(), 4);
    resizeLaneSteps (lane, 0);
    EXPECT_EQ (lane.getNumChildren(), 0);
}
} // namespace
