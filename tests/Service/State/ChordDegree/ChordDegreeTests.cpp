// The chord wheel's write: a step's chord from a scale degree, voiced in the inversion and octave
// that move least from the chord before it. Expected notes are worked by hand from the rules.

#include "Service/State/ChordDegree.h"

#include <gtest/gtest.h>

namespace chorddegreetest
{
const ostrel::ScaleSet cMajor { 7, { 0, 2, 4, 5, 7, 9, 11 } };

/** A chord pattern of muted steps, with the given steps sounding. */
juce::ValueTree patternOf (int steps)
{
    juce::ValueTree pattern ("pattern");
    for (int i = 0; i < steps; ++i)
        pattern.appendChild (juce::ValueTree ("step").setProperty ("mute", true, nullptr), nullptr);
    return pattern;
}

juce::ValueTree sounding (juce::ValueTree pattern, int index, int key, int octave, const char* intervals)
{
    auto step = pattern.getChild (index);
    step.removeProperty ("mute", nullptr);
    step.setProperty ("key", key, nullptr).setProperty ("octave", octave, nullptr).setProperty ("intervals", intervals, nullptr);
    return step;
}

TEST (ChordFromDegree, WithoutAnEarlierChordKeepsOctaveAndRootPosition)
{
    const struct { int degree; ostrel::DegreeChordMode mode; int key; const char* intervals; } cases[] {
        { 0, ostrel::DegreeChordMode::triad, 0, "4,7" },     // C
        { 4, ostrel::DegreeChordMode::triad, 7, "4,7" },     // G
        { 4, ostrel::DegreeChordMode::seventh, 7, "4,7,10" }, // G7: F lies 10 above G
        { 1, ostrel::DegreeChordMode::triad, 2, "3,7" },     // D minor
    };
    for (const auto& c : cases)
    {
        auto pattern = patternOf (4);
        auto step = sounding (pattern, 1, 0, 2, "");
        ASSERT_TRUE (ostrel::setChordFromDegree (pattern, 1, cMajor, 0, c.degree, c.mode, nullptr)) << c.degree;
        EXPECT_EQ ((int) step["key"], c.key) << c.degree;
        EXPECT_EQ ((int) step["octave"], 2) << c.degree;
        EXPECT_FALSE (step.hasProperty ("inversion")) << c.degree;
        EXPECT_EQ (step["intervals"].toString(), juce::String (c.intervals)) << c.degree;
    }
}

TEST (ChordFromDegree, SeventhOfTheLeadingToneDegree)
{
    // B, D, F and A: 3, 6 and ((6 + 6) / 7) x 12 + 9 - 11 = 10 above B.
    auto pattern = patternOf (2);
    auto step = sounding (pattern, 0, 0, 2, "");
    ASSERT_TRUE (ostrel::setChordFromDegree (pattern, 0, cMajor, 0, 6, ostrel::DegreeChordMode::seventh, nullptr));
    EXPECT_EQ (step["intervals"].toString(), "3,6,10");
}

TEST (ChordFromDegree, VoiceLeadsFromTheChordBefore)
{
    // C major at octave 2 (48, 52, 55), then F: F/C a fourth below (48, 53, 57) moves 0 + 1 + 2,
    // the least of all: second inversion, one octave down, so the root F is written at 41.
    auto pattern = patternOf (4);
    sounding (pattern, 0, 0, 2, "4,7");
    auto step = sounding (pattern, 1, 9, 2, "");
    ASSERT_TRUE (ostrel::setChordFromDegree (pattern, 1, cMajor, 0, 3, ostrel::DegreeChordMode::triad, nullptr));
    EXPECT_EQ ((int) step["key"], 5);
    EXPECT_EQ ((int) step["octave"], 1);
    EXPECT_EQ ((int) step["inversion"], 2);

    // Mode 2 keeps the step's own intervals on the degree's root.
    step.setProperty ("intervals", "3,7", nullptr);
    ASSERT_TRUE (ostrel::setChordFromDegree (pattern, 1, cMajor, 0, 4, ostrel::DegreeChordMode::keepIntervals, nullptr));
    EXPECT_EQ (step["intervals"].toString(), "3,7");
    EXPECT_EQ ((int) step["key"], 7);
}

TEST (ChordFromDegree, PreviousChordIsFoundAroundThePatternEnd)
{
    auto pattern = patternOf (4);
    sounding (pattern, 3, 0, 2, "4,7"); // the last step sounds before step 0 comes round again
    pattern.getChild (2).setProperty ("hold", true, nullptr);
    auto step = sounding (pattern, 0, 0, 2, "");
    ASSERT_TRUE (ostrel::setChordFromDegree (pattern, 0, cMajor, 0, 3, ostrel::DegreeChordMode::triad, nullptr));
    EXPECT_EQ ((int) step["inversion"], 2);
}

TEST (ChordFromDegree, HighRootLandsInTheHighestOctaveBelowTheTop)
{
    // B at octave 8 would be 11 + 96 + 24 = 131: the highest B at or below 127 is 119.
    auto pattern = patternOf (1);
    auto step = sounding (pattern, 0, 0, 8, "");
    ASSERT_TRUE (ostrel::setChordFromDegree (pattern, 0, cMajor, 0, 6, ostrel::DegreeChordMode::triad, nullptr));
    EXPECT_EQ ((int) step["key"], 11);
    EXPECT_EQ ((int) step["octave"], 7);
}

TEST (ChordFromDegree, RefusesWithoutWriting)
{
    auto pattern = patternOf (3);
    sounding (pattern, 0, 4, 3, "4,7");
    auto hold = pattern.getChild (1);
    hold.removeProperty ("mute", nullptr);
    hold.setProperty ("hold", true, nullptr);
    const auto before = pattern.createCopy();

    EXPECT_FALSE (ostrel::setChordFromDegree (pattern, 1, cMajor, 0, 0, ostrel::DegreeChordMode::triad, nullptr)) << "hold";
    EXPECT_FALSE (ostrel::setChordFromDegree (pattern, 2, cMajor, 0, 0, ostrel::DegreeChordMode::triad, nullptr)) << "muted";
    EXPECT_FALSE (ostrel::setChordFromDegree (pattern, 3, cMajor, 0, 0, ostrel::DegreeChordMode::triad, nullptr)) << "index";
    EXPECT_FALSE (ostrel::setChordFromDegree (pattern, 0, cMajor, 0, 7, ostrel::DegreeChordMode::triad, nullptr)) << "degree";
    EXPECT_FALSE (ostrel::setChordFromDegree (pattern, -1, cMajor, 0, 0, ostrel::DegreeChordMode::triad, nullptr));
    EXPECT_FALSE (ostrel::setChordFromDegree ({}, 0, cMajor, 0, 0, ostrel::DegreeChordMode::triad, nullptr));
    EXPECT_FALSE (ostrel::setChordFromDegree (pattern, 0, ostrel::ScaleSet {}, 0, 0, ostrel::DegreeChordMode::triad, nullptr));
    EXPECT_TRUE (pattern.isEquivalentTo (before));
}

TEST (VoiceLeading, TiesGoToTheSmallerShiftThenTheSmallerInversion)
{
    ostrel::ChordIntervals none;
    // One previous note at 54 against a single root: 48 (shift -1) and 60 (shift 0) both cost 6.
    const int previous[] { 54 };
    auto choice = ostrel::voiceLeadChord (previous, 1, 60, none);
    EXPECT_EQ (choice.shift, 0);
    EXPECT_EQ (choice.inversion, 0);

    // Far from everything, every candidate costs the same: shift 0, root position.
    const int far[] { 0, 1 };
    ostrel::ChordIntervals triad;
    triad.count = 2;
    triad.intervals = { 4, 7 };
    choice = ostrel::voiceLeadChord (far, 2, 100, triad);
    EXPECT_EQ (choice.shift, 0);
    EXPECT_EQ (choice.inversion, 0);

    choice = ostrel::voiceLeadChord (nullptr, 0, 60, triad);
    EXPECT_EQ (choice.shift, 0);
    EXPECT_EQ (choice.inversion, 0);
}
} // namespace chorddegreetest
