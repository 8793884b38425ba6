// Trig-condition edits: writing the five fields, the spice picker's weights and counts, spicing
// voices, clearing, and re-rolling the melodic seed.

#include "EditFixture.h"
#include "Service/State/TrigSpice.h"

namespace
{
using Conditions = EditFixture;
using Utility::Trig::Flavour;

TEST_F (Conditions, TrigConditionStoresOnlyValuesOtherThanTheDefaults)
{
    struct Case
    {
        int prob, cnd, ratA, ratB;
        bool ratNot;
        const char* expected; // the properties left, as name=value pairs
    };
    const Case cases[] = {
        { 100, 0, 1, 1, false, "" },
        { 150, 0, 1, 1, false, "" },
        { -3, 0, 1, 1, false, "prob=0" },
        { 100, 2, 1, 1, false, "cnd=2" },
        { 100, 0, 10, 12, false, "ratA=8 ratB=8" },
        { 100, 0, 0, 3, true, "ratA=1 ratB=3 ratNot=1" },
        { 100, 0, 1, 1, true, "" },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree step ("step");
        for (const auto* name : { "prob", "cnd", "ratA", "ratB", "ratNot" })
            step.setProperty (name, 5, nullptr);

        engine.writeTrigCondition (step, c.prob, c.cnd, c.ratA, c.ratB, c.ratNot);

        juce::StringArray left;
        for (int i = 0; i < step.getNumProperties(); ++i)
            left.add (step.getPropertyName (i).toString() + "=" + step[step.getPropertyName (i)].toString());
        EXPECT_EQ (left.joinIntoString (" "), juce::String (c.expected)) << c.prob << " " << c.ratB;
    }
    engine.writeTrigCondition ({}, 50, 1, 1, 2, true); // an invalid step is ignored
}

TEST_F (Conditions, RhythmConditionIsMirroredAsStored)
{
    auto tree = freshRhythm (16);
    engine.writeRhythmStepCondition (tree, 3, 2, 40, 3, 2, 1, true);
    EXPECT_FALSE (RhythmTree::findVoice (tree, 3).getChildWithName ("pattern").getChild (2).hasProperty ("ratNot"));
    EXPECT_EQ (liveStep (3, 2).ratioInverted.load(), 0);
    EXPECT_EQ (liveStep (3, 2).probability.load(), 40);
    EXPECT_EQ (liveStep (3, 2).condition.load(), 3);

    ASSERT_TRUE (engine.setRhythmStepCondition (3, 5, 70, 0, 5, 4, true));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("rhythm-trig-condition"), juce::String ("OH step 6")));
    EXPECT_EQ (liveStep (3, 5).ratioA.load(), 4);
    EXPECT_EQ (liveStep (3, 5).ratioB.load(), 4);
    EXPECT_EQ (liveStep (3, 5).ratioInverted.load(), 1);

    EXPECT_FALSE (engine.setRhythmStepCondition (21, 0, 50, 0, 1, 1, false));
    EXPECT_FALSE (engine.setRhythmStepCondition (0, 16, 50, 0, 1, 1, false));
}

TEST (SpicePicker, PickCounts)
{
    struct Case { int count; bool many; int picks; };
    for (const auto c : { Case { 32, true, 2 }, Case { 16, true, 1 }, Case { 10, true, 1 }, Case { 64, true, 3 },
                          Case { 128, false, 1 } })
        EXPECT_EQ (Utility::Trig::spicePickCount (c.count, c.many), c.picks) << c.count;
}

std::vector<Utility::Trig::SpiceCandidate> hitsOn (std::initializer_list<int> steps, int length, bool backbone)
{
    std::vector<Utility::Trig::SpiceCandidate> candidates;
    for (int s = 0; s < length; ++s)
        candidates.push_back ({ s, length, std::find (steps.begin(), steps.end(), s) != steps.end(), false, false, backbone, false });
    return candidates;
}

TEST (SpicePicker, LongFormWeighsTheLastQuarterByPosition)
{
    std::vector<int> allSteps (16);
    std::iota (allSteps.begin(), allSteps.end(), 0);
    std::vector<Utility::Trig::SpiceCandidate> candidates;
    for (int s : allSteps)
        candidates.push_back ({ s, 16, true, false, false, false, false });

    // Weights 1 x 12, then 13, 14, 15, 16: a total of 70. The draw r picks the entry at which
    // the running total first exceeds r.
    struct Case { int r, step; };
    for (const auto c : { Case { 0, 0 }, Case { 11, 11 }, Case { 12, 12 }, Case { 24, 12 }, Case { 25, 13 }, Case { 69, 15 } })
    {
        int total = -1;
        const auto changes = Utility::Trig::pickSpiceSteps (candidates, Flavour::LongForm, 1, [&] (int n)
        {
            if (total < 0)
            {
                total = n;
                return c.r;
            }
            return 0; // the ratio draw: 1:2
        });
        EXPECT_EQ (total, 70);
        ASSERT_EQ (changes.size(), 1u);
        EXPECT_EQ (changes[0].step, c.step) << c.r;
        EXPECT_EQ (changes[0].ratB, 2);
        EXPECT_EQ (changes[0].prob, 100);
    }
}

TEST (SpicePicker, BreatheNeverThinsTheBackboneDownbeats)
{
    const auto rng = [] (int n) { return n - 1; };
    EXPECT_TRUE (Utility::Trig::pickSpiceSteps (hitsOn ({ 0, 4, 8, 12 }, 16, true), Flavour::Breathe, 4, rng).empty());

    const auto changes = Utility::Trig::pickSpiceSteps (hitsOn ({ 0, 4, 8, 12 }, 16, false), Flavour::Breathe, 4, rng);
    ASSERT_EQ (changes.size(), 4u);
    for (size_t i = 0; i < changes.size(); ++i)
    {
        EXPECT_EQ (changes[i].step, (int) i * 4); // sorted
        EXPECT_EQ (changes[i].prob, 80);          // 50 + the highest draw of 31
    }
}

TEST (SpicePicker, FlavoursAndRefusals)
{
    const auto first = [] (int) { return 0; };
    struct Case { Flavour flavour; int prob, cnd, ratB; };
    for (const auto c : { Case { Flavour::Breathe, 50, 0, 1 }, Case { Flavour::GhostHumanise, 40, 0, 1 },
                          Case { Flavour::LongForm, 100, 0, 2 }, Case { Flavour::Classic, 50, 0, 1 },
                          Case { Flavour::CallAndResponse, 100, 3, 1 } })
    {
        const auto changes = Utility::Trig::pickSpiceSteps (hitsOn ({ 1 }, 8, false), c.flavour, 1, first);
        ASSERT_EQ (changes.size(), 1u);
        EXPECT_EQ (changes[0].prob, c.prob);
        EXPECT_EQ (changes[0].cnd, c.cnd);
        EXPECT_EQ (changes[0].ratB, c.ratB);
    }

    EXPECT_TRUE (Utility::Trig::pickSpiceSteps (hitsOn ({ 1 }, 8, false), (Flavour) 5, 1, first).empty());
    EXPECT_TRUE (Utility::Trig::pickSpiceSteps (hitsOn ({ 1 }, 8, false), Flavour::Classic, 1, {}).empty());
    auto conditioned = hitsOn ({ 1, 2 }, 8, false);
    for (auto& c : conditioned)
        c.hasCondition = true;
    EXPECT_TRUE (Utility::Trig::pickSpiceSteps (conditioned, Flavour::Classic, 1, first).empty());
}

TEST_F (Conditions, SpiceWithNothingEligibleLeavesNoUndoStep)
{
    auto tree = freshRhythm (16);
    EXPECT_FALSE (engine.spiceRhythmVoice (2, false, Flavour::Classic)); // no hits
    for (int s : { 0, 5 })
    {
        RhythmTree::setStepTrig (tree, 2, s, true, nullptr);
        RhythmTree::setStepCondition (tree, 2, s, 4, nullptr);
    }
    EXPECT_FALSE (engine.spiceRhythmVoice (2, true, Flavour::Classic)); // every hit conditioned
    EXPECT_FALSE (engine.spiceRhythmVoice (30, false, Flavour::Classic));
    EXPECT_EQ (transactions(), 0);

    RhythmTree::setStepTrig (tree, 2, 9, true, nullptr);
    const auto before = stateText();
    ASSERT_TRUE (engine.spiceRhythmVoice (2, false, Flavour::Classic));
    EXPECT_EQ (RhythmTree::stepProbability (tree, 2, 9), 50);
    EXPECT_EQ (liveStep (2, 9).probability.load(), 50);
    EXPECT_EQ (lastTransaction().first, "rhythm-trig-spice");
    engine.undo();
    EXPECT_EQ (stateText(), before);
}

TEST_F (Conditions, ClearingResetsEveryStepOfThePattern)
{
    auto tree = freshRhythm (16);
    RhythmTree::setVoiceSteps (tree, 1, 4, nullptr);
    for (int s : { 0, 3, 12 })
        RhythmTree::setStepProbability (tree, 1, s, 30, nullptr);
    const auto before = stateText();

    ASSERT_TRUE (engine.clearRhythmVoiceConditions (1));
    for (int s : { 0, 3, 12 })
        EXPECT_EQ (RhythmTree::stepProbability (tree, 1, s), 100) << s;
    EXPECT_EQ (liveStep (1, 12).probability.load(), 100);
    engine.undo();
    EXPECT_EQ (stateText(), before);

    EXPECT_FALSE (engine.clearRhythmVoiceConditions (-1));
}

TEST_F (Conditions, MelodicConditionsClearAndReadClamped)
{
    auto pattern = engine.state.getChildWithName ("melodic").getChildWithName ("pattern");
    ASSERT_GT (pattern.getNumChildren(), 2);
    pattern.getChild (1).setProperty ("prob", 250, nullptr);
    pattern.getChild (1).setProperty ("ratB", 20, nullptr);
    pattern.getChild (2).setProperty ("cnd", 4, nullptr);

    int prob, cnd, ratA, ratB;
    bool ratNot;
    OstrelEngine::melodicStepCondition (engine.state, 1, prob, cnd, ratA, ratB, ratNot);
    EXPECT_EQ (prob, 100);
    EXPECT_EQ (ratB, 8);
    OstrelEngine::melodicStepCondition (engine.state, 9999, prob, cnd, ratA, ratB, ratNot);
    EXPECT_EQ (prob, 100);
    EXPECT_EQ (cnd, 0);

    ASSERT_TRUE (engine.clearMelodicConditions());
    EXPECT_FALSE (pattern.getChild (1).hasProperty ("prob"));
    EXPECT_FALSE (pattern.getChild (2).hasProperty ("cnd"));
    EXPECT_EQ (lastTransaction().first, "melodic-trig-clear");
}

TEST_F (Conditions, RerollStoresAFreshSeedInRange)
{
    engine.rerollMelodicTrigs();
    const int first = engine.state["trigSeed"];
    engine.rerollMelodicTrigs();
    const int second = engine.state["trigSeed"];
    for (int seed : { first, second })
    {
        EXPECT_GE (seed, 1);
        EXPECT_LE (seed, 1073741823);
    }
    EXPECT_EQ (engine.trigSeed.load(), second);
    EXPECT_EQ (lastTransaction().first, "melodic-trig-reroll");
}
} // namespace
