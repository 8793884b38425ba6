#include "Sequencer/LaneArithmetic.h"

#include "SequencerTestSupport.h"

using namespace sequencertest;

namespace
{
struct Evaluation
{
    TrigFlags suppressed {};
    TrigFlags results {};
    bool pre = false;
};

struct Inputs
{
    std::uint32_t seed = 12345;
    int pass = 0;
    int salt = melodicTrigSalt;
    bool fill = false;
    bool pre = false;
    const TrigFlags* neighbour = nullptr;
    bool neighbourValid = false;
    bool last = false;
};

Evaluation evaluate (const std::vector<TrigStep>& list, const Inputs& in = {})
{
    TrigStepList steps {};
    for (size_t i = 0; i < list.size(); ++i)
        steps[i] = list[i];

    Evaluation e;
    e.pre = evaluateTrigConditions (steps, (int) list.size(), in.seed, in.pass, in.salt, in.fill, in.pre, e.suppressed,
                                    in.neighbour, in.neighbourValid, &e.results, in.last);
    return e;
}

TrigStep prob (int percent) { return { percent, 0, 1, 1, false }; }
TrigStep kind (int cnd) { return { 100, cnd, 1, 1, false }; }
TrigStep ratio (int a, int b, bool inverted = false) { return { 100, 0, a, b, inverted }; }

bool suppressedAt (const TrigTable& table, int index) { return table.isSet (index); }

/** The melodic playback tables of a window of two steps, as a block at the transport step
    refreshes them. */
void refreshTwoSteps (LaneFixture& f, std::int64_t transportStep)
{
    TrigPassInputs in;
    in.transportStep = transportStep;
    refreshMelodicTrigs (f.trigs->melodic, f.s(), 2, in);
}
} // namespace

//==============================================================================
TEST (TrigConditions, AStepWithoutConditionAlwaysFiresAndLeavesPreAlone)
{
    for (bool pre : { false, true })
    {
        Inputs in;
        in.pre = pre;
        const auto e = evaluate ({ TrigStep {}, TrigStep { 100, 11, 1, 1, false } }, in); // 11 counts as none
        EXPECT_EQ (e.suppressed[0], 0);
        EXPECT_EQ (e.suppressed[1], 0);
        EXPECT_EQ (e.pre, pre);
        EXPECT_EQ (e.results[1], pre ? 1 : 0);
    }
}

TEST (TrigConditions, RatiosFireInTheirSlotOfEveryBPasses)
{
    struct Case
    {
        TrigStep step;
        std::vector<int> firingPasses; // of passes 0..11
    };
    const std::vector<Case> cases {
        { ratio (2, 4), { 1, 5, 9 } },
        { ratio (2, 4, true), { 0, 2, 3, 4, 6, 7, 8, 10, 11 } },
        { ratio (0, 4), { 0, 4, 8 } },   // A of 0 or less acts as 1
        { ratio (-3, 4), { 0, 4, 8 } },
        { ratio (9, 4), { 3, 7, 11 } },  // A above B acts as B
        { ratio (1, 2), { 0, 2, 4, 6, 8, 10 } },
        { ratio (3, 3), { 2, 5, 8, 11 } },
    };

    for (const auto& t : cases)
        for (int pass = 0; pass < 12; ++pass)
        {
            Inputs in;
            in.pass = pass;
            const bool fires = std::find (t.firingPasses.begin(), t.firingPasses.end(), pass) != t.firingPasses.end();
            const auto e = evaluate ({ t.step }, in);
            EXPECT_EQ (e.suppressed[0], fires ? 0 : 1) << t.step.ratA << ":" << t.step.ratB << " pass " << pass;
            EXPECT_EQ (e.pre, fires);
        }
}

TEST (TrigConditions, ProbabilityIsReproducibleFromTheSeed)
{
    // prob > (finalise (((seed << 32) ^ (h << 8)) + 0x9e3779b97f4a7c17) mod 100) with
    // h = count x pass x 64 + salt + 1 + 64 x step, worked out separately.
    const std::vector<bool> firesAt50 { true, false, false, true, true, true, false, false, false, true, false, true };
    for (int pass = 0; pass < (int) firesAt50.size(); ++pass)
    {
        Inputs in;
        in.pass = pass;
        EXPECT_EQ (evaluate ({ prob (50) }, in).suppressed[0], firesAt50[(size_t) pass] ? 0 : 1) << "pass " << pass;
    }

    // Step 2 of four, salt 3, seed 777, prob 30.
    const std::vector<bool> firesAt30 { false, true, false, false, true, false, true, false };
    for (int pass = 0; pass < (int) firesAt30.size(); ++pass)
    {
        Inputs in;
        in.pass = pass;
        in.salt = 3;
        in.seed = 777;
        const auto e = evaluate ({ TrigStep {}, TrigStep {}, prob (30), TrigStep {} }, in);
        EXPECT_EQ (e.suppressed[2], firesAt30[(size_t) pass] ? 0 : 1) << "pass " << pass;
        EXPECT_EQ (e.suppressed[0] + e.suppressed[1] + e.suppressed[3], 0);
    }

    int fired = 0;
    for (int pass = 0; pass < 1000; ++pass)
    {
        Inputs in;
        in.pass = pass;
        const auto e = evaluate ({ prob (0), prob (50), prob (100) }, in);
        EXPECT_EQ (e.suppressed[0], 1);
        EXPECT_EQ (e.suppressed[2], 0);
        fired += e.suppressed[1] == 0 ? 1 : 0;
    }
    EXPECT_GT (fired, 420);
    EXPECT_LT (fired, 580);
}

TEST (TrigConditions, PreviousResultConditions)
{
    // A failed probability makes the result false; PRE steps read it and do not change it.
    auto e = evaluate ({ prob (0), kind (trigPrevious), kind (trigPrevious), kind (trigNotPrevious) });
    EXPECT_EQ (e.suppressed[1], 1);
    EXPECT_EQ (e.suppressed[2], 1);
    EXPECT_EQ (e.suppressed[3], 0);
    EXPECT_FALSE (e.pre);
    EXPECT_EQ (e.results[0], 0);

    e = evaluate ({ kind (trigFirst), kind (trigPrevious), kind (trigNotPrevious), TrigStep {} });
    EXPECT_EQ (e.suppressed[1], 0);
    EXPECT_EQ (e.suppressed[2], 1);
    EXPECT_TRUE (e.pre);
    EXPECT_EQ (e.results[3], 1);

    // The state carried in from the previous pass is what the first PRE step reads.
    Inputs in;
    in.pre = true;
    EXPECT_EQ (evaluate ({ kind (trigPrevious) }, in).suppressed[0], 0);
}

TEST (TrigConditions, NeighbourConditions)
{
    EXPECT_EQ (evaluate ({ kind (trigNeighbour) }).suppressed[0], 1);
    EXPECT_EQ (evaluate ({ kind (trigNotNeighbour) }).suppressed[0], 0);

    TrigFlags neighbour {};
    neighbour[1] = 1;
    Inputs in;
    in.neighbour = &neighbour;
    in.neighbourValid = true;
    const auto e = evaluate ({ kind (trigNeighbour), kind (trigNeighbour), kind (trigNotNeighbour) }, in);
    EXPECT_EQ (e.suppressed[0], 1);
    EXPECT_EQ (e.suppressed[1], 0);
    EXPECT_EQ (e.suppressed[2], 0);

    in.neighbourValid = false; // data from a neighbour without conditions does not count
    EXPECT_EQ (evaluate ({ kind (trigNeighbour), kind (trigNeighbour) }, in).suppressed[1], 1);
}

TEST (TrigConditions, PlainConditionKinds)
{
    struct Case
    {
        int cnd, pass;
        bool fill, last, fires;
    };
    const std::vector<Case> cases {
        { trigFill, 0, true, false, true },     { trigFill, 0, false, false, false },
        { trigNotFill, 0, true, false, false }, { trigNotFill, 0, false, false, true },
        { trigFirst, 0, false, false, true },   { trigFirst, 1, false, false, false },
        { trigNotFirst, 0, false, false, false }, { trigNotFirst, 3, false, false, true },
        { trigLast, 2, false, true, true },     { trigLast, 2, false, false, false },
        { trigNotLast, 2, false, true, false }, { trigNotLast, 2, false, false, true },
    };

    for (const auto& t : cases)
    {
        Inputs in;
        in.pass = t.pass;
        in.fill = t.fill;
        in.last = t.last;
        in.pre = true;
        const auto e = evaluate ({ kind (t.cnd) }, in);
        EXPECT_EQ (e.suppressed[0], t.fires ? 0 : 1) << "cnd " << t.cnd << " pass " << t.pass;
        EXPECT_EQ (e.pre, t.fires);
    }

    // A failed kind test suppresses even at prob 100, before the ratio is looked at.
    Inputs in;
    in.pass = 1;
    EXPECT_EQ (evaluate ({ TrigStep { 100, trigFill, 2, 2, false } }, in).suppressed[0], 1);
}

TEST (TrigConditions, CountIsBroughtIntoRange)
{
    TrigStepList steps {};
    steps[0] = prob (0);
    TrigFlags suppressed {};
    suppressed.fill (1);
    evaluateTrigConditions (steps, 0, 1, 0, 0, false, false, suppressed, nullptr, false, nullptr, false);
    EXPECT_EQ (suppressed[0], 1);
    EXPECT_EQ (suppressed[1], 0);

    evaluateTrigConditions (steps, 100000, 1, 0, 0, false, false, suppressed, nullptr, false, nullptr, false);
    EXPECT_EQ (suppressed[127], 0);
}

TEST (TrigConditions, MelodicPassesCarryOnlyThePassBefore)
{
    // Step 0 is a PRE step; step 1 fires in passes 2, 6, 10, ..., which sets the carried result.
    LaneFixture f;
    auto& steps = f.s().pattern.steps;
    steps[0][melodicColumn::cnd] = trigPrevious;
    steps[1][melodicColumn::ratA] = 3;
    steps[1][melodicColumn::ratB] = 4;

    auto& state = f.trigs->melodic;
    auto refresh = [&f] (std::int64_t transportStep) { refreshTwoSteps (f, transportStep); };

    refresh (0); // pass 0 after a start: nothing carried
    EXPECT_EQ (state.lastPass.load(), 0);
    EXPECT_TRUE (suppressedAt (state.playback, 0));

    refresh (6); // pass 3: pass 2 carried, where step 1 fired
    EXPECT_EQ (state.lastPass.load(), 3);
    EXPECT_TRUE (state.pre.load());
    EXPECT_FALSE (suppressedAt (state.playback, 0));
    EXPECT_TRUE (suppressedAt (state.playback, 1));

    refresh (7); // same pass: nothing changes
    EXPECT_FALSE (suppressedAt (state.playback, 0));

    refresh (14); // jump to pass 7: only pass 6 is carried
    EXPECT_FALSE (suppressedAt (state.playback, 0));
    refresh (18); // pass 9: pass 8 carried, step 1 did not fire there
    EXPECT_TRUE (suppressedAt (state.playback, 0));

    refresh (14); // backwards: the carried result resets
    EXPECT_FALSE (state.pre.load());
    EXPECT_TRUE (suppressedAt (state.playback, 0));

    refresh (-1);
    EXPECT_FALSE (suppressedAt (state.playback, 0));
    EXPECT_FALSE (suppressedAt (state.playback, 1));

    // The preview shows the current pass while playing and nothing otherwise.
    TrigPassInputs in;
    in.transportStep = 6;
    refreshMelodicTrigPreview (state, f.s(), 2, in, true);
    EXPECT_TRUE (suppressedAt (state.preview, 1));
    refreshMelodicTrigPreview (state, f.s(), 2, in, false);
    EXPECT_FALSE (suppressedAt (state.preview, 1));
}

TEST (TrigConditions, AMelodicTableKeptWithinAPassFollowsEveryInputItWasMadeFrom)
{
    // A published record: within a pass the table is kept, and must still follow the fill, the
    // last flag, a new publication, a restart and a stop.
    LaneFixture f;
    auto& steps = f.s().pattern.steps;
    steps[0][melodicColumn::cnd] = trigFill;
    steps[1][melodicColumn::cnd] = trigLast;
    steps[2][melodicColumn::prob] = 100;
    f.s().generation = 7;

    auto& state = f.trigs->melodic;
    auto refresh = [&] (std::int64_t transportStep, bool fill, bool last)
    {
        TrigPassInputs in;
        in.transportStep = transportStep;
        in.fill = fill;
        in.last = last;
        refreshMelodicTrigs (state, f.s(), 4, in);
    };

    refresh (0, false, false);
    EXPECT_TRUE (suppressedAt (state.playback, 0));
    EXPECT_TRUE (suppressedAt (state.playback, 1));
    EXPECT_FALSE (suppressedAt (state.playback, 2));

    refresh (1, true, false); // same pass, fill on
    EXPECT_FALSE (suppressedAt (state.playback, 0));
    refresh (2, true, true); // same pass, a switch queued
    EXPECT_FALSE (suppressedAt (state.playback, 1));
    refresh (3, false, false);
    EXPECT_TRUE (suppressedAt (state.playback, 0));
    EXPECT_TRUE (suppressedAt (state.playback, 1));

    // The next publication (the same record object, a new counter) brings an edited step.
    steps[2][melodicColumn::prob] = 0;
    f.s().generation = 8;
    refresh (3, false, false);
    EXPECT_TRUE (suppressedAt (state.playback, 2));

    // A record that was never published is read again in every block.
    steps[2][melodicColumn::prob] = 100;
    f.s().generation = 0;
    refresh (3, false, false);
    EXPECT_FALSE (suppressedAt (state.playback, 2));

    // A stop clears the table; the next block of the same pass fills it again.
    f.s().generation = 9;
    refresh (3, false, false);
    refresh (-1, false, false);
    EXPECT_FALSE (suppressedAt (state.playback, 0));
    refresh (3, false, false);
    EXPECT_TRUE (suppressedAt (state.playback, 0));
}

TEST (TrigConditions, RhythmVoicesCarryTheirPassesAndReadTheirNeighbour)
{
    LaneFixture f;
    auto& voice4 = f.s().voices[4].steps;
    voice4[0].ratA = 1;
    voice4[0].ratB = 2; // fires in even passes
    f.s().voices[5].steps[0].cnd = trigNeighbour;
    f.s().voices[6].steps[0].cnd = trigNeighbour;
    f.s().voices[7].steps[0].cnd = trigPrevious;

    auto& voices = f.trigs->voices;
    auto run = [&] (std::int64_t transportStep)
    {
        TrigPassInputs in;
        in.transportStep = transportStep;
        for (int v : { 4, 5, 6, 7 })
            advanceRhythmTrigPass (voices[(size_t) v], f.s(), v, 2, in);
        evaluateRhythmVoiceTrigs (voices, f.s(), 4, 2, -1, in);
        evaluateRhythmVoiceTrigs (voices, f.s(), 5, 2, 4, in);
        evaluateRhythmVoiceTrigs (voices, f.s(), 6, 2, 3, in); // voice 3 has no conditions
        evaluateRhythmVoiceTrigs (voices, f.s(), 7, 2, -1, in);
    };

    run (0);
    EXPECT_TRUE (voices[4].hasConditions.load());
    EXPECT_FALSE (voices[3].hasConditions.load());
    EXPECT_FALSE (suppressedAt (voices[4].playback, 0));
    EXPECT_FALSE (suppressedAt (voices[5].playback, 0)); // the neighbour fired at step 0
    EXPECT_TRUE (suppressedAt (voices[6].playback, 0));
    EXPECT_TRUE (suppressedAt (voices[7].playback, 0));   // nothing carried after a start

    run (2); // pass 1
    EXPECT_TRUE (suppressedAt (voices[4].playback, 0));
    EXPECT_TRUE (suppressedAt (voices[5].playback, 0));
    EXPECT_EQ (voices[4].lastPass.load(), 1);

    // Voice 7's PRE step never changes its own carried state.
    run (4);
    EXPECT_TRUE (suppressedAt (voices[7].playback, 0));

    // No length, or a stopped transport, clears the table and the flag.
    TrigPassInputs stopped;
    evaluateRhythmVoiceTrigs (voices, f.s(), 4, 2, -1, stopped);
    EXPECT_FALSE (voices[4].hasConditions.load());
    EXPECT_FALSE (suppressedAt (voices[4].playback, 0));

    // The preview fills its own tables, only while playing.
    TrigPassInputs in;
    in.transportStep = 2;
    refreshRhythmTrigPreview (voices, f.s(), 4, 2, -1, in, true);
    EXPECT_TRUE (suppressedAt (voices[4].preview, 0));
    EXPECT_FALSE (suppressedAt (voices[4].playback, 0));
    refreshRhythmTrigPreview (voices, f.s(), 4, 2, -1, in, false);
    EXPECT_FALSE (suppressedAt (voices[4].preview, 0));
}

TEST (TrigConditions, EachRhythmVoiceDrawsItsProbabilityWithItsOwnIndex)
{
    // Eight steps at 50 % in voices 0, 5, 13 and 20, trig seed 4242. A voice's salt is its index,
    // so h = 8 x pass x 64 + voice + 1 + 64 x step; the rule of ProbabilityIsReproducibleFromTheSeed,
    // worked out separately. Drawn with the melodic salt (32) instead, every voice would fire as
    // "01011101" in pass 0 and "10110110" in pass 3.
    struct Case
    {
        int voice;
        int pass;
        const char* fires; // step 0 first
    };
    const Case cases[] = {
        { 0, 0, "11110000" },  { 5, 0, "01001000" }, { 13, 0, "00110111" }, { 20, 0, "00000111" },
        { 0, 3, "10110001" },  { 5, 3, "01000100" }, { 13, 3, "10111010" }, { 20, 3, "01011101" },
    };

    LaneFixture f;
    f.s().trigSeed = 4242;
    for (const int voice : { 0, 5, 13, 20 })
        for (int step = 0; step < 8; ++step)
            f.s().voices[(size_t) voice].steps[(size_t) step].prob = 50;

    for (const auto& c : cases)
    {
        TrigPassInputs in;
        in.transportStep = c.pass * 8;
        evaluateRhythmVoiceTrigs (f.trigs->voices, f.s(), c.voice, 8, -1, in);

        std::string fired;
        for (int step = 0; step < 8; ++step)
            fired += suppressedAt (f.trigs->voices[(size_t) c.voice].playback, step) ? '0' : '1';
        EXPECT_EQ (fired, c.fires) << "voice " << c.voice << ", pass " << c.pass;
    }
}

TEST (TrigConditions, RhythmCarryUsesThePassBeforeTheNewOne)
{
    LaneFixture f;
    f.s().voices[0].steps[0].cnd = trigPrevious;
    f.s().voices[0].steps[1].ratA = 3;
    f.s().voices[0].steps[1].ratB = 4; // fires in passes 2, 6, 10

    auto& voices = f.trigs->voices;
    auto run = [&] (std::int64_t transportStep)
    {
        TrigPassInputs in;
        in.transportStep = transportStep;
        advanceRhythmTrigPass (voices[0], f.s(), 0, 2, in);
        evaluateRhythmVoiceTrigs (voices, f.s(), 0, 2, -1, in);
    };

    run (6); // first pass after a start: nothing carried
    EXPECT_TRUE (suppressedAt (voices[0].playback, 0));
    run (14); // pass 7 after pass 3: pass 6 carried
    EXPECT_FALSE (suppressedAt (voices[0].playback, 0));
    run (2); // backwards
    EXPECT_TRUE (suppressedAt (voices[0].playback, 0));

    f.trigs->fill = true;
    voices[0].pre = true;
    f.trigs->resetForStart();
    EXPECT_FALSE (f.trigs->fill.load());
    EXPECT_FALSE (voices[0].pre.load());
    EXPECT_EQ (voices[0].lastPass.load(), -1);
    EXPECT_EQ (f.trigs->melodic.lastPass.load(), -1);
}

TEST (TrigConditions, MenuOrder)
{
    const std::vector<int> order { 0, 1, 2, 7, 8, 9, 10, 3, 4, 5, 6 };
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ (trigConditionMenu[i].kind, order[i]);
    EXPECT_STREQ (trigConditionMenu[3].label, "1ST");
    EXPECT_EQ (trigConditionMenu[9].group, 2);
}

TEST (TrigConditions, AMelodicStepReadsTheTableOfItsOwnPass)
{
    // Step 0 fires only in the first pass ("1ST"); step 1 in passes 1, 5, 9, ... (ratio 2:4). A
    // pass's first step moved early plays while the pass before still runs, and a step's
    // neighbour past the window's end lies in the next pass: each is looked up in its own pass.
    LaneFixture f;
    auto& steps = f.s().pattern.steps;
    steps[0][melodicColumn::cnd] = trigFirst;
    steps[1][melodicColumn::ratA] = 2;
    steps[1][melodicColumn::ratB] = 4;

    auto refresh = [&f] (std::int64_t transportStep) { refreshTwoSteps (f, transportStep); };
    auto c = f.context();
    c.onPlaybackThread = true;
    // Step `step` (0 or 1) of the window of 2 at absolute step `absolute`, asked in pass `pass`.
    auto muted = [&c] (int pass, int step, std::int64_t absolute)
    {
        constexpr int levels = ostrel::laneMath::firingLevels;
        return laneValue (c, muteLane, pass, step, 0, 2, nullptr, levels, nullptr, absolute) != 0;
    };

    refresh (0); // pass 0: nothing played before it
    EXPECT_FALSE (muted (0, 0, 0));
    EXPECT_TRUE (muted (0, 1, 1));
    EXPECT_TRUE (muted (1, 0, 2));       // pass 1's step 0, moved into pass 0: not the first pass
    EXPECT_FALSE (muted (0, 3, 3));      // step 1 of pass 1, past the window's end
    EXPECT_FALSE (muted (1, 1, 3));

    refresh (2); // pass 1
    EXPECT_FALSE (muted (0, 0, 0)); // pass 0, before it
    EXPECT_TRUE (muted (0, 1, 1));
    EXPECT_TRUE (muted (1, 0, 2));
    EXPECT_FALSE (muted (1, 1, 3));
    EXPECT_TRUE (muted (2, 0, 4)); // pass 2, after it
    EXPECT_TRUE (muted (2, 1, 5));

    refresh (-1); // stopped: every table clear
    EXPECT_FALSE (muted (1, 0, 2));
    EXPECT_FALSE (muted (0, 1, 1));
    EXPECT_FALSE (muted (2, 1, 5));
}
