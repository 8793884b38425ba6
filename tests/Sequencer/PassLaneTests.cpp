#include "SequencerTestSupport.h"

#include <cmath>
#include <random>

using namespace sequencertest;

namespace
{
constexpr int firing = 2;

struct LaneResult
{
    int value = 0;
    float deviation = -99.0f;
    bool active = false;
};

LaneResult lane (const PassLaneContext& context, int laneIndex, int pass, int step, int offset = 0, int length = 16,
                 int levels = firing, std::int64_t absoluteStep = -1)
{
    LaneResult r;
    r.value = evaluatePassLane (context, laneIndex, pass, step, offset, length, &r.deviation, levels, &r.active,
                                absoluteStep);
    return r;
}

void setColumn (EngineSnapshot& s, int laneIndex, std::initializer_list<std::pair<int, int>> stepValues, bool anti = false)
{
    auto& side = anti ? s.antiPattern : s.pattern;
    for (auto [step, value] : stepValues)
        side.steps[(size_t) step][(size_t) laneIndex] = value;
}
} // namespace

//==============================================================================
TEST (PassLanes, DefaultsPlayTheStepsAsWrittenWithAPassDependentAmount)
{
    LaneFixture f;
    auto& values = f.s().laneSteps[accentLane].values;
    for (int i = 0; i < laneTableSize; ++i)
        values[(size_t) i] = i % 100 + 1;
    setColumn (f.s(), accentLane, { { 0, 1 }, { 3, 1 }, { 8, 1 } });

    const auto c = f.context();
    for (int pass = 0; pass < 6; ++pass)
        for (int step = 0; step < 16; ++step)
            EXPECT_EQ (lane (c, accentLane, pass, step).value, (step == 0 || step == 3 || step == 8) ? 1 : 0)
                << "pass " << pass << " step " << step;

    // Page p of four starts at 16 p: step 3 reads index 3 (value 4) in pass 0, 19 (value 20) in
    // pass 1, and index 3 again in pass 4. A set step fires with dv / 100.
    EXPECT_FLOAT_EQ (lane (c, accentLane, 0, 3).deviation, 0.04f);
    EXPECT_FLOAT_EQ (lane (c, accentLane, 1, 3).deviation, 0.20f);
    EXPECT_FLOAT_EQ (lane (c, accentLane, 4, 3).deviation, 0.04f);
    EXPECT_TRUE (lane (c, accentLane, 0, 3).active);

    // A clear step below a positive deviation value stays clear with the full negative amount.
    EXPECT_FLOAT_EQ (lane (c, accentLane, 0, 1).deviation, -1.0f);
}

TEST (PassLanes, IterationsAndRepeatsChooseThePage)
{
    struct Case
    {
        int iterations, repeats;
        std::vector<float> amountsByPass;
    };
    const std::vector<Case> cases {
        { 4, 2, { 0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f, 0.4f, 0.4f, 0.1f } },
        { 4, 1, { 0.1f, 0.2f, 0.3f, 0.4f, 0.1f, 0.2f, 0.3f, 0.4f, 0.1f } },
        { 1, 5, { 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f } },
        { 2, 3, { 0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.1f, 0.1f, 0.1f } },
        // Stored values outside 1..16 are brought back into range.
        { 0, 0, { 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f } },
    };

    for (const auto& testCase : cases)
    {
        LaneFixture f;
        f.setPagedValues (accentLane, 16);
        setColumn (f.s(), accentLane, { { 3, 1 } });
        f.s().laneParams[accentLane].pass.iterations = testCase.iterations;
        f.s().laneParams[accentLane].pass.repeats = testCase.repeats;

        for (int pass = 0; pass < (int) testCase.amountsByPass.size(); ++pass)
        {
            const auto r = lane (f.context(), accentLane, pass, 3);
            EXPECT_EQ (r.value, 1);
            EXPECT_FLOAT_EQ (r.deviation, testCase.amountsByPass[(size_t) pass])
                << testCase.iterations << "x" << testCase.repeats << " pass " << pass;
        }
    }
}

TEST (PassLanes, ImpactLimitsPagingToItsQuarters)
{
    LaneFixture f;
    f.setPagedValues (accentLane, 16);
    setColumn (f.s(), accentLane, { { 1, 1 }, { 5, 1 }, { 14, 1 } });

    f.s().laneParams[accentLane].pass.impact = 0;
    auto r = lane (f.context(), accentLane, 2, 5);
    EXPECT_FLOAT_EQ (r.deviation, 0.1f);
    EXPECT_FALSE (r.active);

    // Bit 1 is the second quarter: steps 4 to 7 of 16.
    f.s().laneParams[accentLane].pass.impact = 2;
    r = lane (f.context(), accentLane, 1, 5);
    EXPECT_FLOAT_EQ (r.deviation, 0.2f);
    EXPECT_TRUE (r.active);
    r = lane (f.context(), accentLane, 1, 1);
    EXPECT_FLOAT_EQ (r.deviation, 0.1f);
    EXPECT_FALSE (r.active);

    f.s().laneParams[accentLane].pass.impact = 8;
    r = lane (f.context(), accentLane, 3, 14);
    EXPECT_FLOAT_EQ (r.deviation, 0.4f);
    EXPECT_TRUE (r.active);
}

TEST (PassLanes, RotationMovesTheSourceStepAndTheDeviationIndex)
{
    struct Case
    {
        int rotation, offset, length, setStep, askedStep, expected;
    };
    const std::vector<Case> cases {
        { 25, 0, 16, 2, 6, 1 },   // round(16 x 0.25) = 4 places earlier
        { 25, 0, 16, 2, 2, 0 },
        { 50, 0, 16, 2, 10, 1 },
        { 100, 0, 16, 2, 2, 1 },  // a whole window: no change
        { -100, 0, 16, 2, 2, 1 },
        { -25, 0, 16, 6, 2, 1 },
        { 25, 4, 12, 7, 10, 1 },  // round(12 x 0.25) = 3 inside the window that starts at 4
        { 50, 0, 5, 1, 3, 1 },    // round(2.5) = 2: halves go to even
        { 50, 0, 5, 0, 3, 0 },
    };

    for (const auto& t : cases)
    {
        LaneFixture f;
        f.s().laneSteps[accentLane].values.fill (50);
        f.s().laneParams[accentLane].pass.rotation = t.rotation;
        setColumn (f.s(), accentLane, { { t.setStep, 1 } });
        EXPECT_EQ (lane (f.context(), accentLane, 0, t.askedStep, t.offset, t.length).value, t.expected)
            << "rotation " << t.rotation << " step " << t.askedStep;
    }

    // The deviation index rotates over the lane's own length: step 6 with rotation 25 reads index
    // 2 (value 3), and in a window starting at 4 step 10 reads index (10 - 4) = 6 (value 7).
    LaneFixture f;
    auto& values = f.s().laneSteps[accentLane].values;
    for (int i = 0; i < laneTableSize; ++i)
        values[(size_t) i] = i + 1;
    f.s().laneParams[accentLane].pass.rotation = 25;
    setColumn (f.s(), accentLane, { { 2, 1 }, { 7, 1 } });
    EXPECT_FLOAT_EQ (lane (f.context(), accentLane, 0, 6).deviation, 0.03f);
    EXPECT_FLOAT_EQ (lane (f.context(), accentLane, 0, 10, 4, 12).deviation, 0.07f);
}

TEST (PassLanes, ThresholdDecidesAndSetsTheAmount)
{
    struct Case
    {
        int threshold, deviationValue, stepValue, expected;
        float amount;
    };
    const std::vector<Case> cases {
        { 60, 50, 1, 0, -10.0f / 60.0f },
        { 60, 50, 0, 1, 10.0f / 50.0f },
        { 40, 50, 1, 1, 10.0f / 60.0f },
        { 40, 50, 0, 0, -10.0f / 50.0f },
        { 100, 100, 0, 1, 1.0f },  // no room left above: fires fully
        { 100, 100, 1, 0, 0.0f },
        { 100, 37, 1, 0, -63.0f / 100.0f },
    };

    for (const auto& t : cases)
    {
        LaneFixture f;
        f.s().laneSteps[slideLane].values.fill (t.deviationValue);
        f.s().laneParams[slideLane].pass.threshold = t.threshold;
        setColumn (f.s(), slideLane, { { 5, t.stepValue } });
        const auto r = lane (f.context(), slideLane, 0, 5);
        EXPECT_EQ (r.value, t.expected) << "threshold " << t.threshold << " dv " << t.deviationValue;
        EXPECT_NEAR (r.deviation, t.amount, 1e-6) << "threshold " << t.threshold << " dv " << t.deviationValue;
    }
}

TEST (PassLanes, PulsesInvertChosenSteps)
{
    struct Case
    {
        int pulses, rotation;
        std::vector<int> pulseSteps;
    };
    const std::vector<Case> cases {
        { 100, 0, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
        { 6, 0, { 0 } },          // ceil(16 x 0.06) = 1
        { 6, 25, { 4 } },         // the pulse sits at the rotated position 0
        { 25, 0, { 0, 4, 8, 12 } },
        { 10, 0, { 0, 8 } },      // ceil(1.6) = 2
    };

    for (const auto& t : cases)
    {
        LaneFixture f;
        f.s().laneSteps[ratchetLane].values.fill (50);
        f.s().laneParams[ratchetLane].pass.pulses = t.pulses;
        f.s().laneParams[ratchetLane].pass.rotation = t.rotation;

        for (int step = 0; step < 16; ++step)
        {
            const bool pulse = std::find (t.pulseSteps.begin(), t.pulseSteps.end(), step) != t.pulseSteps.end();
            const auto r = lane (f.context(), ratchetLane, 0, step);
            EXPECT_EQ (r.value, pulse ? 1 : 0) << "pulses " << t.pulses << " step " << step;
            // A clear step below dv 50 has amount -1; a pulse negates it.
            EXPECT_FLOAT_EQ (r.deviation, pulse ? 1.0f : -1.0f);
        }
    }
}

TEST (PassLanes, HiddenLanesPlayTheStepsAsWritten)
{
    LaneFixture f;
    f.s().laneSteps[accentLane].values.fill (90);
    f.s().laneParams[accentLane].pass.threshold = 100; // would flip every step if not hidden
    f.s().laneParams[accentLane].pass.impact = 0;
    f.s().laneHidden[accentLane] = 1;
    f.s().laneHidden[entropyLane] = 1;
    f.s().laneHidden[octaveLane] = 1;
    setColumn (f.s(), accentLane, { { 3, 5 }, { 4, 1 } });
    setColumn (f.s(), entropyLane, { { 3, 7 } });
    setColumn (f.s(), octaveLane, { { 3, 2 } });
    setColumn (f.s(), accentLane, { { 4, 0 } }, true);
    setColumn (f.s(), patternLane, { { 4, 1 } });

    auto r = lane (f.context(), accentLane, 2, 3);
    EXPECT_EQ (r.value, 1);
    EXPECT_EQ (r.deviation, 0.0f);
    EXPECT_TRUE (r.active);

    // Step 4 plays from "antiPattern", whose accent is clear.
    EXPECT_EQ (lane (f.context(), accentLane, 0, 4).value, 0);
    EXPECT_EQ (lane (f.context(), entropyLane, 0, 3).value, 0);
    EXPECT_EQ (lane (f.context(), octaveLane, 0, 3, 0, 16, 4).value, 2);
}

TEST (PassLanes, DeviceSplitSendsHighNotesToTheOtherDevice)
{
    struct Case
    {
        int split, device, octave, key, pitchShift, expected;
    };
    const std::vector<Case> cases {
        { 60, 0, 2, 5, 0, 0 }, // 5 + 24 + 24 = 53
        { 60, 0, 3, 5, 0, 1 }, // 65 > 60
        { 60, 1, 3, 5, 0, 0 },
        { 60, 0, 2, 5, 7, 0 }, // 60 is not above 60
        { 60, 0, 2, 6, 7, 1 }, // 61
        { 0, 0, 0, 0, 0, 1 },  // 24 > 0
        { 0, 1, 0, 0, 0, 0 },
    };

    for (const auto& t : cases)
    {
        LaneFixture f;
        f.s().deviceSplit = t.split;
        f.s().laneSteps[deviceLane].values.fill (50);
        setColumn (f.s(), deviceLane, { { 2, t.device } });
        setColumn (f.s(), octaveLane, { { 2, t.octave } });
        setColumn (f.s(), keyLane, { { 2, t.key } });

        struct Shift
        {
            int semitones;
            static int apply (const void* user, int key, bool) { return key + static_cast<const Shift*> (user)->semitones; }
        } shift { t.pitchShift };

        auto c = f.context();
        c.transposePitch = { &Shift::apply, &shift };
        EXPECT_EQ (lane (c, deviceLane, 0, 2).value, t.expected)
            << "split " << t.split << " octave " << t.octave << " key " << t.key;
    }

    // The pitch is asked for on the side that lane 7 picks for the step.
    LaneFixture f;
    f.s().laneSteps[deviceLane].values.fill (50);
    setColumn (f.s(), patternLane, { { 2, 1 } });
    struct Sides
    {
        std::vector<bool> seen;
        static int record (const void* user, int key, bool anti)
        {
            const_cast<Sides*> (static_cast<const Sides*> (user))->seen.push_back (anti);
            return key;
        }
    } sides;
    auto c = f.context();
    c.transposePitch = { &Sides::record, &sides };
    lane (c, deviceLane, 0, 2);
    lane (c, deviceLane, 0, 3);
    EXPECT_EQ (sides.seen, (std::vector<bool> { true, false }));
}

TEST (PassLanes, ValueLanesMoveTowardTheirTarget)
{
    struct Case
    {
        int laneIndex, levels, stepValue, deviationValue, threshold, expected;
        float amount;
    };
    const std::vector<Case> cases {
        // Key: the target is dv x 7 mod 12 (dv 2 -> 2); amount 1 - (2 - 1) / 2 = 0.5.
        { keyLane, 12, 5, 2, 1, 3, 0.5f },          // 5 + round(-1.5) = 3
        { keyLane, 12, 5, 2, -1, 3, -0.5f },        // 5 + round(-2.5) = 3
        { keyLane, 12, 5, 2, 50, 4, 48.0f / 99.0f }, // 5 + round(-3 x 0.4848) = 4
        { keyLane, 12, 5, 2, 0, 5, 0.0f },
        // Octave: the target is the top level, 3.
        { octaveLane, 4, 0, 25, 50, 1, 25.0f / 76.0f }, // round(0.987) = 1
        { octaveLane, 4, 3, 25, -50, 2, -25.0f / 76.0f },
        { octaveLane, 4, 2, 1, -100, 0, -0.99f },       // every value lane moves toward 0
        { octaveLane, 4, 9, 1, 0, 3, 0.0f },            // a stored level beyond the range is clamped
    };

    for (const auto& t : cases)
    {
        LaneFixture f;
        f.s().laneSteps[(size_t) t.laneIndex].values.fill (t.deviationValue);
        f.s().laneParams[(size_t) t.laneIndex].pass.threshold = t.threshold;
        setColumn (f.s(), t.laneIndex, { { 0, t.stepValue } });
        const auto r = lane (f.context(), t.laneIndex, 0, 0, 0, 16, t.levels);
        EXPECT_EQ (r.value, t.expected) << "lane " << t.laneIndex << " threshold " << t.threshold;
        EXPECT_NEAR (r.deviation, t.amount, 1e-6) << "lane " << t.laneIndex << " threshold " << t.threshold;
    }
}

TEST (PassLanes, EntropyDrawsASemitoneShiftFromTheDeviationValue)
{
    struct Case
    {
        int deviationValue, pass, step, expected;
    };
    // shift = round(dv / 100 x (2u - 1) x 12), u from the SplitMix64 finaliser of
    // (dv x 0x9e3779b1 + index + 0x5e75892e) x 0x9e3779b97f4a7c15 with index = 16 x pass + step,
    // worked out separately.
    const std::vector<Case> cases { { 60, 0, 0, 5 }, { 60, 0, 1, -4 }, { 100, 0, 5, 1 }, { 80, 1, 1, -4 }, { 35, 0, 3, 0 } };

    for (const auto& t : cases)
    {
        LaneFixture f;
        f.s().laneSteps[entropyLane].values[(size_t) (16 * t.pass + t.step)] = t.deviationValue;
        setColumn (f.s(), entropyLane, { { t.step, 1 } });
        EXPECT_EQ (lane (f.context(), entropyLane, t.pass, t.step).value, t.expected) << "dv " << t.deviationValue;
    }

    // A clear step, or no deviation value, shifts nothing.
    LaneFixture f;
    f.s().laneSteps[entropyLane].values[0] = 60;
    EXPECT_EQ (lane (f.context(), entropyLane, 0, 0).value, 0);
    setColumn (f.s(), entropyLane, { { 1, 1 } });
    EXPECT_EQ (lane (f.context(), entropyLane, 0, 1).value, 0);
}

TEST (PassLanes, AbsoluteStepReplacesThePass)
{
    LaneFixture f;
    f.setPagedValues (accentLane, 16);
    setColumn (f.s(), accentLane, { { 3, 1 } });

    // 35 / 16 = pass 2: page 2 reads 30.
    EXPECT_FLOAT_EQ (lane (f.context(), accentLane, 0, 3, 0, 16, firing, 35).deviation, 0.3f);
    EXPECT_FLOAT_EQ (lane (f.context(), accentLane, 3, 3, 0, 16, firing, 3).deviation, 0.1f);
}

TEST (PassLanes, NegativePassIsResolved)
{
    LaneFixture f;
    auto c = f.context();
    c.currentPass = 3;
    EXPECT_EQ (resolvePass (c, -1), 3);
    EXPECT_EQ (resolvePass (c, 5), 5);

    c.currentPass = -1;
    EXPECT_EQ (resolvePass (c, -1), 0);

    // Only a thread without a pinned record follows the bond's transport.
    c.currentPass = 1;
    c.bondStep = 40;
    EXPECT_EQ (resolvePass (c, -1), 1);
    c.snapshotPinned = false;
    EXPECT_EQ (resolvePass (c, -1), 2);
    f.s().stepsZoom = 50; // 8 played steps
    EXPECT_EQ (resolvePass (c, -1), 5);
}

TEST (PassLanes, MacrosModulateEverythingButImpact)
{
    LaneFixture f;
    f.setPagedValues (accentLane, 16);
    setColumn (f.s(), accentLane, { { 3, 1 } });
    f.s().laneParams[accentLane].pass.impact = 0; // only macros could make quarters active

    FakeMacros macros;
    macros.overrides = { { "ACCENT:ITERATIONS", 1.0f }, { "ACCENT:IMPACT", 15.0f }, { "ACCENT:THRESHOLD", 70.0f } };
    auto c = f.context();
    c.effective = macros.modulation();

    const auto r = lane (c, accentLane, 2, 3);
    EXPECT_FALSE (r.active);
    EXPECT_EQ (r.value, 0); // dv 10 is not above 70: flipped
    EXPECT_TRUE (macros.wasAsked ("ACCENT:ITERATIONS"));
    EXPECT_TRUE (macros.wasAsked ("ACCENT:REPEATS"));
    EXPECT_TRUE (macros.wasAsked ("ACCENT:ROTATION"));
    EXPECT_TRUE (macros.wasAsked ("ACCENT:PULSES"));
    EXPECT_FALSE (macros.wasAsked ("ACCENT:IMPACT"));

    // A result that is not a number counts as absent.
    FakeMacros broken;
    broken.overrides = { { "ACCENT:THRESHOLD", std::nanf ("") } };
    c.effective = broken.modulation();
    EXPECT_EQ (lane (c, accentLane, 2, 3).value, 1);
}

TEST (PassLanes, MelodicStepWindowFollowsTheZoom)
{
    struct Case
    {
        int steps, zoom, played, skipped;
    };
    const std::vector<Case> cases {
        { 16, 25, 12, 4 }, { 16, -25, 12, 0 }, { 16, 100, 1, 15 }, { 16, -100, 1, 0 }, { 16, 0, 16, 0 },
        { 10, 15, 8, 2 },  // round(8.5) = 8
        { 10, 25, 8, 2 },  // round(7.5) = 8
        { 0, 50, 1, 0 },   // never a negative skip
    };

    for (const auto& t : cases)
    {
        LaneFixture f;
        f.s().pattern.stepCount = t.steps;
        f.s().stepsZoom = t.zoom;
        int skipped = -1;
        EXPECT_EQ (melodicStepWindow (f.context(), true, &skipped), t.played) << t.steps << " zoom " << t.zoom;
        EXPECT_EQ (skipped, t.skipped) << t.steps << " zoom " << t.zoom;
        EXPECT_EQ (melodicStepWindow (f.context(), false, &skipped), t.steps);
        EXPECT_EQ (skipped, 0);
    }

    LaneFixture f;
    FakeMacros macros;
    macros.overrides = { { "PATTERN:ZOOM", 50.0f } };
    auto c = f.context();
    c.effective = macros.modulation();
    int skipped = 0;
    EXPECT_EQ (melodicStepWindow (c, true, &skipped), 8);
    EXPECT_EQ (skipped, 8);
}

TEST (PassLanes, LaneIdsAndParameterIds)
{
    const PassLaneNames names;
    EXPECT_EQ (laneIndexOf (names, "automat32"), 42);
    EXPECT_EQ (laneIndexOf (names, "mute"), 0);
    EXPECT_EQ (laneIndexOf (names, "Mute"), 0); // lane ids compare without regard to case
    EXPECT_EQ (laneIndexOf (names, "PATTERN"), 7);
    EXPECT_EQ (laneIndexOf (names, "automat33"), -1);
    EXPECT_EQ (laneIndexOf (names, ""), -1);
    EXPECT_EQ (laneIndexOf (names, nullptr), -1);

    EXPECT_STREQ (names.parameterId (0, iterationsParameter), "MUTE:ITERATIONS");
    EXPECT_STREQ (names.parameterId (1, splitParameter), "DEVICE:SPLIT");
    EXPECT_STREQ (names.parameterId (42, baselineParameter), "AUTOMAT32:BASELINE");
    EXPECT_STREQ (names.parameterId (7, thresholdParameter), "PATTERN:THRESHOLD");
    EXPECT_EQ (names.parameterId (43, iterationsParameter), nullptr);
    EXPECT_EQ (names.displayNames[7], "Phrase");
    EXPECT_EQ (names.displayNames[11], "Automation 1");

    const PartLaneParameterIds partIds;
    EXPECT_STREQ (partIds.rhythm[0][0][0].data(), "RHYTHM:L1:TRIGGER:ITERATIONS");
    EXPECT_STREQ (partIds.rhythm[20][3][5].data(), "RHYTHM:L21:HUMANIZE:ROTATION");
    EXPECT_STREQ (partIds.chord[5][2].data(), "CHORD:RETRIG:IMPACT");
}

TEST (PassLanes, LaneLengthFollowsTheSequencer)
{
    LaneFixture f;
    f.s().pattern.stepCount = 12;
    f.s().chordStepCount = 6;
    f.s().rhythmStepCount = 16;
    f.s().voices[2].stepCount = 5;
    f.s().voices[3].stepCount = 20;

    f.s().automation[0].sequencer = 18;  // voice 2
    f.s().automation[1].sequencer = 19;  // voice 3, longer than the rhythm
    f.s().automation[2].sequencer = 40;  // chord
    f.s().automation[3].sequencer = 0;   // melodic
    f.s().automation[4].sequencer = 127; // unassigned

    EXPECT_EQ (laneLength (f.s(), 11), 5);
    EXPECT_EQ (laneLength (f.s(), 12), 16);
    EXPECT_EQ (laneLength (f.s(), 13), 6);
    EXPECT_EQ (laneLength (f.s(), 14), 12);
    EXPECT_EQ (laneLength (f.s(), 15), 12);
    EXPECT_EQ (laneLength (f.s(), 3), 12);

    EXPECT_TRUE (laneFollowsSequencer (f.s(), 11));
    EXPECT_TRUE (laneFollowsSequencer (f.s(), 13));
    EXPECT_FALSE (laneFollowsSequencer (f.s(), 14));
    EXPECT_FALSE (laneFollowsSequencer (f.s(), 3));

    f.s().pattern.stepCount = 0;
    f.s().rhythmStepCount = 0;
    EXPECT_EQ (laneLength (f.s(), 3), 1);
    EXPECT_EQ (laneLength (f.s(), 11), 1);
}

TEST (PassLanes, FollowingLanesTakeTheirPartsPass)
{
    LaneFixture f;
    f.s().rhythmStepCount = 8;
    f.s().voices[0].stepCount = 8;
    f.s().automation[0].sequencer = 16;
    f.setPagedValues (11, 8);
    f.s().pattern.steps[0][11] = 1; // the lane's gate at step 0

    auto c = f.context();
    float amount = 0.0f;
    c.rhythmRunningStep = 20; // pass 20 / 8 = 2
    EXPECT_EQ (laneValue (c, 11, -1, 0, 0, 8, &amount, firing, nullptr, -1), 1);
    EXPECT_FLOAT_EQ (amount, 0.3f);

    laneValue (c, 11, 1, 0, 0, 8, &amount, firing, nullptr, -1);
    EXPECT_FLOAT_EQ (amount, 0.2f);

    c.rhythmRunningStep = -1;
    laneValue (c, 11, -1, 0, 0, 8, &amount, firing, nullptr, -1);
    EXPECT_FLOAT_EQ (amount, 0.1f);
}

TEST (PassLanes, FailedTrigConditionsMuteThroughLaneZeroOnPlayback)
{
    LaneFixture f;
    TrigFlags flags {};
    flags[3] = 1;
    f.trigs->melodic.playback.store (flags);
    TrigFlags previewFlags {};
    previewFlags[5] = 1;
    f.trigs->melodic.preview.store (previewFlags);

    auto c = f.context();
    EXPECT_EQ (laneValue (c, muteLane, 0, 3, 0, 16, nullptr, firing, nullptr, 3), 0); // the panels' view
    c.onPlaybackThread = true;
    EXPECT_EQ (laneValue (c, muteLane, 0, 3, 0, 16, nullptr, firing, nullptr, 3), 1);
    EXPECT_EQ (laneValue (c, muteLane, 0, 19, 0, 16, nullptr, firing, nullptr, 19), 1); // 19 mod 16 = 3
    EXPECT_EQ (laneValue (c, muteLane, 0, 4, 0, 16, nullptr, firing, nullptr, 4), 0);

    EXPECT_EQ (laneValue (c, muteLane, 0, 5, 0, 16, nullptr, firing, nullptr, -1), 0);
    c.playing = true;
    EXPECT_EQ (laneValue (c, muteLane, 0, 5, 0, 16, nullptr, firing, nullptr, -1), 1);
}

TEST (PassLanes, PassCycles)
{
    LaneFixture f;
    for (auto& laneRecord : f.s().chordDeviation)
        laneRecord.pass.iterations = 1;
    f.s().chordDeviation[0].pass = { 4, 1, 15, 0, 0, 0 };
    f.s().chordDeviation[1].pass = { 3, 2, 15, 0, 0, 0 };
    EXPECT_EQ (chordPassCycle (f.context()), 12);

    f.s().chordDeviation[2].pass = { 16, 16, 15, 0, 0, 0 };
    f.s().chordDeviation[3].pass = { 15, 1, 15, 0, 0, 0 };
    EXPECT_EQ (chordPassCycle (f.context()), 256);

    for (auto& laneRecord : f.s().chordDeviation)
        laneRecord.pass = { 1, 16, 15, 0, 0, 0 };
    EXPECT_EQ (chordPassCycle (f.context()), 1);

    // A rhythm voice adds the automation lanes that follow it and send something.
    for (auto& voice : f.s().voices)
        for (auto& laneRecord : voice.deviation)
            laneRecord.pass.iterations = 1;
    f.s().voices[0].deviation[0].pass.iterations = 4;
    EXPECT_EQ (rhythmPassCycle (f.context(), 0), 4);

    f.s().automation[0] = {};
    f.s().automation[0].type = 1;
    f.s().automation[0].sequencer = 16;
    f.s().laneParams[11].pass = { 3, 1, 15, 0, 0, 0 };
    EXPECT_EQ (rhythmPassCycle (f.context(), 0), 12);

    f.s().automation[0].type = 0;
    EXPECT_EQ (rhythmPassCycle (f.context(), 0), 4);

    // 16 + 16 is the chord part's code, not voice 16's.
    f.s().automation[1].type = 1;
    f.s().automation[1].sequencer = 32;
    f.s().laneParams[12].pass = { 5, 1, 15, 0, 0, 0 };
    EXPECT_EQ (rhythmPassCycle (f.context(), 16), 1);

    // Macros reach the pass parameters of the rhythm lanes.
    FakeMacros macros;
    macros.overrides = { { "RHYTHM:L1:TRIGGER:REPEATS", 3.0f } };
    auto c = f.context();
    c.effective = macros.modulation();
    EXPECT_EQ (rhythmPassCycle (c, 0), 12);
}

TEST (PassLanes, UsesAntiPatternWrapsTheStepIntoTheWindow)
{
    LaneFixture f;
    setColumn (f.s(), patternLane, { { 6, 1 } });
    EXPECT_TRUE (usesAntiPattern (f.context(), 6, 4, 8, 0, -1));
    EXPECT_TRUE (usesAntiPattern (f.context(), 14, 4, 8, 0, -1)); // 4 + (10 mod 8) = 6
    EXPECT_FALSE (usesAntiPattern (f.context(), 5, 4, 8, 0, -1));
}

TEST (PassLanes, ASideWorkedOutOnceReadsAsEveryLaneReadsItself)
{
    // Random records, passes, steps, windows and transport steps: every lane that reads its step
    // from the side (all but the pattern lane and lanes following the rhythm or chord part) gives
    // the same value with the side passLaneSide worked out as it works out itself; the other
    // side gives a different value somewhere, so a wrong side would be seen.
    std::mt19937 random (4242);
    const auto pick = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };
    int checked = 0, sideMatters = 0;

    for (int round = 0; round < 60; ++round)
    {
        LaneFixture f;
        auto& s = f.s();
        s.pattern.stepCount = pick (1, 40);
        s.antiPattern.stepCount = s.pattern.stepCount;
        for (auto* side : { &s.pattern, &s.antiPattern })
            for (auto& row : side->steps)
                for (auto& cell : row)
                    cell = pick (0, 3) == 0 ? pick (0, 11) : pick (0, 1);
        for (auto& lane : s.laneSteps)
            for (auto& v : lane.values)
                v = pick (-20, 110);
        for (auto& lane : s.laneParams)
            lane.pass = { pick (0, 6), pick (0, 4), pick (0, 15), pick (-100, 100), pick (0, 50), pick (-100, 100) };
        for (auto& hidden : s.laneHidden)
            hidden = pick (0, 5) == 0 ? 1 : 0;
        for (auto& automation : s.automation)
        {
            automation.type = pick (0, 7);
            automation.sequencer = pick (0, 3) == 0 ? pick (16, 47) : pick (0, 15);
        }
        auto c = f.context();
        c.currentPass = pick (0, 9);

        for (int query = 0; query < 40; ++query)
        {
            const int length = pick (1, 40), offset = pick (0, 8), step = pick (-50, 100);
            const int pass = pick (-2, 30);
            const std::int64_t absolute = pick (0, 2) == 0 ? -1 : pick (0, 5000);
            const int side = passLaneSide (c, pass, step, offset, length, absolute);
            for (int lane = 0; lane < passLaneCount; ++lane)
            {
                if (lane == patternLane || laneFollowsSequencer (s, lane))
                    continue;
                for (int levels : { 2, 4, 12 })
                {
                    const int own = evaluatePassLane (c, lane, pass, step, offset, length, nullptr, levels, nullptr, absolute);
                    ASSERT_EQ (evaluatePassLaneOnSide (c, lane, pass, step, offset, length, levels, absolute, side), own)
                        << "round " << round << " lane " << lane << " step " << step << " pass " << pass;
                    ++checked;
                    if (evaluatePassLaneOnSide (c, lane, pass, step, offset, length, levels, absolute, 1 - side) != own)
                        ++sideMatters;
                }
            }
        }
    }
    EXPECT_GT (checked, 100000);
    EXPECT_GT (sideMatters, 1000);
}
