// Measuring a rhythm style over seeds, with a scripted grammar in place of the real one, and the
// picture built from a print. Expected values are worked by hand from the measuring rules.

#include "Gui/Fingerprint/RhythmFingerprint.h"

#include <gtest/gtest.h>

using namespace Gui::fingerprint;

namespace
{
RhythmRun::Lane lane (const juce::String& name, int steps, std::initializer_list<int> hits, int probability = 100)
{
    RhythmRun::Lane l;
    l.name = name;
    l.active = true;
    l.trig.assign ((size_t) steps, false);
    l.accent.assign ((size_t) steps, false);
    l.ratchet.assign ((size_t) steps, false);
    l.probability.assign ((size_t) steps, probability);
    l.velocity.assign ((size_t) steps, 100);
    l.micro.assign ((size_t) steps, 0.0);
    for (auto h : hits)
        l.trig[(size_t) h] = true;
    return l;
}

const juce::var styleDocument = juce::JSON::parse (R"({"id": "x", "name": "Test Style", "meta": {"tempoBand": [100, 140]}})");
} // namespace

TEST (RhythmMeasure, FoldsToTheBarAndIgnoresTheIncompleteBar)
{
    // 40 steps over a 16-step bar: two whole bars (32 steps) fold; steps 32..39 are left out.
    const auto runner = [] (std::uint64_t, RhythmRun& run)
    {
        run.barSteps = 16;
        run.lanes.push_back (lane ("kick", 40, { 0, 16, 35 }));
        return true;
    };
    const auto print = measureRhythm (styleDocument, 40, 4, 1, 0, runner, {});
    ASSERT_TRUE (print.error.isEmpty());
    EXPECT_EQ (print.steps, 16);
    ASSERT_EQ (print.roles.size(), 1u);
    EXPECT_FLOAT_EQ (print.roles[0].onset[0], 1.0f); // both bars hit step 0
    EXPECT_FLOAT_EQ (print.roles[0].onset[3], 0.0f); // step 35 lies in the dropped part
    EXPECT_DOUBLE_EQ (print.tempo, 120.0);
}

TEST (RhythmMeasure, WeightsRolesOrderAndFailures)
{
    int call = 0;
    const auto runner = [&call] (std::uint64_t seed, RhythmRun& run)
    {
        ++call;
        if (seed == 3)
        {
            run.error = "bad seed";
            return false;
        }
        // Probability 150 counts as 1; a role first met in a later seed comes after the others.
        run.lanes.push_back (lane ("snare", 16, { 4 }, 150));
        if (seed >= 2)
            run.lanes.push_back (lane ("hat", 16, { 2 }, -10));
        auto silent = lane ("tom", 16, {});
        silent.active = false;
        run.lanes.push_back (silent);
        return true;
    };
    const auto print = measureRhythm (styleDocument, 16, 4, 1, 0, runner, {});
    EXPECT_EQ (call, 5); // four seeds and the representative run
    EXPECT_EQ (print.failed, 1);
    ASSERT_EQ (print.roles.size(), 3u);
    EXPECT_EQ (print.roles[0].name, "snare");
    EXPECT_EQ (print.roles[1].name, "tom");
    EXPECT_EQ (print.roles[2].name, "hat");
    EXPECT_FLOAT_EQ (print.roles[0].onset[4], 1.0f);
    EXPECT_FLOAT_EQ (print.roles[2].onset[2], 0.0f);           // probability below 0 weighs nothing
    EXPECT_FLOAT_EQ (print.roles[2].presence, 2.0f / 3.0f);    // seeds 2 and 4 of three good ones
    EXPECT_FLOAT_EQ (print.roles[1].presence, 0.0f);
    // Three good seeds: snare and hat count as present, tom (presence 0) does not.
    EXPECT_EQ (rhythmCaption (print, rhythmFeatures (print)),
               "Test Style - 2 roles, 16 steps, 4 seeds; swing depth 0/10; 1 seeds failed");
}

TEST (RhythmMeasure, EveryFailedSeedGivesTheFirstErrorAndTheStopIsSeenBetweenSeeds)
{
    const auto failing = [] (std::uint64_t, RhythmRun&) { return false; };
    EXPECT_EQ (measureRhythm (styleDocument, 16, 3, 1, 0, failing, {}).error, "generate() returned false");
    EXPECT_EQ (measureRhythm (juce::var ("text"), 16, 3, 1, 0, failing, {}).error, "not a style document");

    const auto oneTempo = juce::JSON::parse (R"({"meta": {"tempoBand": [100, 140, 160]}})");
    EXPECT_DOUBLE_EQ (measureRhythm (oneTempo, 16, 1, 1, 0, failing, {}).tempo, 0.0);

    int runs = 0;
    const auto counting = [&runs] (std::uint64_t, RhythmRun& run)
    {
        ++runs;
        run.lanes.push_back (lane ("kick", 16, { 0 }));
        return true;
    };
    const auto stopped = measureRhythm (styleDocument, 16, 4096, 1, 0, counting, [&runs] { return runs >= 3; });
    EXPECT_EQ (runs, 3);
    EXPECT_TRUE (stopped.roles.empty());
}

TEST (RhythmPicture, EmptyUnlessARoleIsPresentAndColumnsFollowTheBar)
{
    RhythmPrint print;
    print.steps = 16;
    print.barSteps = 16;
    RolePrint role;
    role.name = "kick";
    role.presence = 0.01f;
    role.onset.assign (16, 1.0f);
    role.velocity.assign (16, 100.0f);
    print.roles.push_back (role);
    EXPECT_TRUE (rhythmFigures (print, {}, 260, 150).empty());

    print.roles[0].presence = 1.0f;
    RhythmOptions columnsOnly;
    columnsOnly.figureMask = 0x001;
    EXPECT_EQ (rhythmFigures (print, columnsOnly, 260, 150).size(), 4u);
    print.barSteps = 0;
    EXPECT_EQ (rhythmFigures (print, columnsOnly, 260, 150).size(), 16u);
    EXPECT_TRUE (rhythmFigures (print, columnsOnly, 1, 150).empty());
}

TEST (RhythmPicture, MarksTheFirstMostUndecidedStep)
{
    RhythmPrint print;
    print.steps = 8;
    RolePrint role;
    role.name = "hat";
    role.presence = 1.0f;
    role.onset.assign (8, 0.5f);
    role.velocity.assign (8, 100.0f);
    print.roles.push_back (role);
    RhythmOptions surpriseOnly;
    surpriseOnly.figureMask = 0x100;
    const auto figures = rhythmFigures (print, surpriseOnly, 80, 100);
    // A filled disc, its ring and six rays, at the first step's centre (80 / 8 / 2 = 5).
    ASSERT_EQ (figures.size(), 8u);
    EXPECT_FLOAT_EQ (figures[0].circle[0], 5.0f);
    EXPECT_TRUE (figures[0].filled);
    EXPECT_FALSE (figures[1].filled);
}
