#include "Sequencer/RhythmCacheReader.h"
#include "Sequencer/AutomationOutput.h"
#include "SequencerTestSupport.h"

using namespace sequencertest;

namespace
{
void setTrigs (EngineSnapshot& s, int voice, std::initializer_list<int> steps)
{
    for (int step : steps)
        s.voices[(size_t) voice].steps[(size_t) step].trig = 1;
}

/** Page 2 of a 16-step rhythm lane reads 10, every other page 90. */
void markPageTwo (RhythmDeviationLane& laneRecord)
{
    for (int i = 0; i < laneTableSize; ++i)
        laneRecord.values[(size_t) i] = (i / 16) % 4 == 2 ? 10 : 90;
}
} // namespace

//==============================================================================
TEST (LaneFiring, GenericEvaluatorWalksTheTableLikeThePassLanes)
{
    const auto steps = [] (int index) { return index == 3 || index == 9 ? 1 : 0; };
    const auto fifty = [] (int) { return 50; };

    LaneSource source;
    source.step = steps;
    source.deviation = fifty;
    for (int pass = 0; pass < 5; ++pass)
        for (int step = 0; step < 16; ++step)
            EXPECT_EQ (evaluateLane (source, firingLaneKind, pass, step, 16, nullptr, 2, nullptr), steps (step));

    // Threshold 100: every deviation value is at or below it, so every step flips.
    source.threshold = 100;
    for (int step = 0; step < 16; ++step)
        EXPECT_EQ (evaluateLane (source, firingLaneKind, 0, step, 16, nullptr, 2, nullptr), 1 - steps (step));

    // A missing deviation accessor reads 1, a missing step accessor 0.
    LaneSource bare;
    float amount = 0.0f;
    EXPECT_EQ (evaluateLane (bare, firingLaneKind, 0, 3, 16, &amount, 2, nullptr), 0);
    EXPECT_FLOAT_EQ (amount, -1.0f);
    bare.step = steps;
    EXPECT_EQ (evaluateLane (bare, firingLaneKind, 0, 3, 16, &amount, 2, nullptr), 1);
    EXPECT_FLOAT_EQ (amount, 0.01f);

    // The step accessor receives the rotated index; pulses are exact fractions of the length.
    int asked = -1;
    const auto recordStep = [&asked] (int index) { asked = index; return 0; };
    LaneSource rotated;
    rotated.rotation = 50;
    rotated.step = recordStep;
    rotated.deviation = fifty;
    evaluateLane (rotated, firingLaneKind, 0, 10, 16, nullptr, 2, nullptr);
    EXPECT_EQ (asked, 2);

    LaneSource pulsed;
    pulsed.pulses = 25;
    pulsed.deviation = fifty;
    for (int step = 0; step < 16; ++step)
        EXPECT_EQ (evaluateLane (pulsed, firingLaneKind, 0, step, 16, nullptr, 2, nullptr), step % 4 == 0 ? 1 : 0);

    // A key-like lane targets dv x 7 mod levels.
    LaneSource key;
    key.threshold = 1;
    const auto five = [] (int) { return 5; };
    const auto two = [] (int) { return 2; };
    key.step = five;
    key.deviation = two;
    EXPECT_EQ (evaluateLane (key, keyLaneKind, 0, 0, 16, nullptr, 12, nullptr), 3);
    EXPECT_EQ (evaluateLane (key, humanizeLaneKind, 0, 0, 16, nullptr, 12, nullptr), 8); // 5 + round(6 x 0.5)
}

TEST (LaneFiring, RhythmTriggerWithDefaultsPlaysTheTrigs)
{
    LaneFixture f;
    setTrigs (f.s(), 0, { 0, 4, 11 });
    for (int pass = 0; pass < 4; ++pass)
        for (int step = 0; step < 16; ++step)
            EXPECT_EQ (rhythmLaneFires (f.context(), 0, triggerLane, step, 16, pass, nullptr, -1, false, -1),
                       (step == 0 || step == 4 || step == 11) ? 1 : 0);

    f.s().voices[0].deviation[triggerLane].pass.threshold = 100;
    for (int step = 0; step < 16; ++step)
        EXPECT_EQ (rhythmLaneFires (f.context(), 0, triggerLane, step, 16, 0, nullptr, -1, false, -1),
                   (step == 0 || step == 4 || step == 11) ? 0 : 1);

    EXPECT_EQ (rhythmLaneFires (f.context(), 21, triggerLane, 0, 16, 0, nullptr, -1, false, -1), 0);
    EXPECT_EQ (rhythmLaneFires (f.context(), 0, 4, 0, 16, 0, nullptr, -1, false, -1), 0);
    EXPECT_EQ (rhythmLaneFires (f.context(), 0, triggerLane, 0, 0, 0, nullptr, -1, false, -1), 0);
}

TEST (LaneFiring, RhythmRotationMovesOnlyTheDeviationIndex)
{
    LaneFixture f;
    setTrigs (f.s(), 0, { 11 });
    f.s().voices[0].deviation[triggerLane].pass.rotation = 50;

    EXPECT_EQ (rhythmLaneFires (f.context(), 0, triggerLane, 3, 16, 0, nullptr, -1, false, -1), 0);
    EXPECT_EQ (rhythmLaneFires (f.context(), 0, triggerLane, 11, 16, 0, nullptr, -1, false, -1), 1);
    EXPECT_EQ (rhythmDeviationIndex (f.context(), 0, triggerLane, 3), 11); // (3 - 8) mod 16

    // A chord lane with rotation 50 reads the chord step 8 places earlier.
    f.s().chordDeviation[0].pass.rotation = 50;
    f.s().chordSteps[2].deviation[0] = 1;
    f.s().chordDevPresentMask = 1;
    EXPECT_TRUE (chordLaneFires (f.context(), 0, 10, 0));
    EXPECT_FALSE (chordLaneFires (f.context(), 0, 2, 0));
}

TEST (LaneFiring, AbsoluteStepReplacesStepAndPass)
{
    LaneFixture f;
    setTrigs (f.s(), 0, { 5 });
    markPageTwo (f.s().voices[0].deviation[triggerLane]);
    f.s().voices[0].deviation[triggerLane].pass.threshold = 50;

    // 37 = pass 2, step 5: page 2 reads 10, not above 50, so the trig flips off.
    EXPECT_EQ (rhythmLaneFires (f.context(), 0, triggerLane, 0, 16, 1, nullptr, 37, false, -1), 0);
    EXPECT_EQ (rhythmLaneFires (f.context(), 0, triggerLane, 0, 16, 2, nullptr, 21, false, -1), 1);
    EXPECT_EQ (rhythmLaneFires (f.context(), 0, triggerLane, 5, 16, 2, nullptr, -1, false, -1), 0);

    // Zoom 25 plays 12 of 16 steps from step 4: absolute step 13 is pass 1, pattern step
    // 4 + 13 mod 12 = 5; absolute step 12 is pattern step 4.
    f.s().stepsZoom = 25;
    EXPECT_EQ (rhythmLaneFires (f.context(), 0, triggerLane, 0, 16, 0, nullptr, 13, false, -1), 1);
    EXPECT_EQ (rhythmLaneFires (f.context(), 0, triggerLane, 5, 16, 0, nullptr, 12, false, -1), 0);
}

TEST (LaneFiring, TrigConditionsSilenceTheTriggerOnlyOnPlayback)
{
    LaneFixture f;
    setTrigs (f.s(), 2, { 5 });
    TrigFlags flags {};
    flags[5] = 1;
    f.trigs->voices[2].playback.store (flags);

    auto c = f.context();
    EXPECT_EQ (rhythmLaneFires (c, 2, triggerLane, 5, 16, 0, nullptr, 5, false, -1), 1);
    c.onPlaybackThread = true;
    EXPECT_EQ (rhythmLaneFires (c, 2, triggerLane, 5, 16, 0, nullptr, 5, false, -1), 0);
    EXPECT_EQ (rhythmLaneFires (c, 2, triggerLane, 5, 16, 0, nullptr, -1, false, -1), 1); // no absolute step

    // Accent and ratchet are not trig-conditioned.
    f.s().voices[2].steps[5].accent = 1;
    EXPECT_EQ (rhythmLaneFires (c, 2, rhythmAccentLane, 5, 16, 0, nullptr, 5, false, -1), 1);
}

TEST (LaneFiring, StepKinds)
{
    LaneFixture f;
    auto& steps = f.s().voices[1].steps;
    steps[0].trig = 1;
    steps[1].trig = 1, steps[1].accent = 1;
    steps[2].trig = 1, steps[2].ratchet = 1;
    steps[4].accent = 1;

    const std::vector<int> expected { 1, 2, 5, 0, 0 };
    for (int step = 0; step < 5; ++step)
        EXPECT_EQ (rhythmStepKindInPass (f.context(), 1, step), expected[(size_t) step]) << step;
    EXPECT_EQ (rhythmStepKindInPass (f.context(), 21, 0), 0);
}

TEST (LaneFiring, HumanizeAmount)
{
    LaneFixture f;
    f.s().humanizeAmount = 50;
    f.s().voices[0].steps[3].humanize = 50;

    auto h = rhythmLaneValue (f.context(), 0, 3, 16, 0, -1);
    EXPECT_TRUE (h.fires);
    EXPECT_DOUBLE_EQ (h.amount, 0.5);

    h = rhythmLaneValue (f.context(), 0, 4, 16, 0, -1);
    EXPECT_FALSE (h.fires);
    EXPECT_DOUBLE_EQ (h.amount, 0.0);

    // A positive threshold moves the value toward 100: dv 25, threshold 50 gives 25 / 76 of the
    // way, 50 + round(16.4) = 66.
    f.s().voices[0].deviation[humanizeLane].values.fill (25);
    f.s().voices[0].deviation[humanizeLane].pass.threshold = 50;
    h = rhythmLaneValue (f.context(), 0, 19, 16, -3, -1);
    EXPECT_TRUE (h.fires);
    EXPECT_DOUBLE_EQ (h.amount, 2.0 * 0.66 * 0.5);

    EXPECT_FALSE (rhythmLaneValue (f.context(), 21, 3, 16, 0, -1).fires);
}

TEST (LaneFiring, ChordLanesNeedSomethingToDo)
{
    LaneFixture f;
    f.s().chordDeviation[1].values.fill (1);
    f.s().chordDeviation[1].pass.threshold = 0;
    EXPECT_FALSE (chordLaneFires (f.context(), 1, 0, 0)); // no step uses it, nothing to flip

    f.s().chordDeviation[1].pass.threshold = 100; // flips every step
    EXPECT_TRUE (chordLaneFires (f.context(), 1, 0, 0));

    f.s().chordDevHiddenMask = 2;
    EXPECT_FALSE (chordLaneFires (f.context(), 1, 0, 0));

    f.s().chordDevHiddenMask = 0;
    f.s().chordStepCount = 0;
    EXPECT_FALSE (chordLaneFires (f.context(), 1, 0, 0));
    EXPECT_FALSE (chordLaneFires (f.context(), 6, 0, 0));
}

TEST (LaneFiring, ChordLanesFollowTheChordPass)
{
    LaneFixture f;
    f.s().chordSteps[5].deviation[0] = 1;
    f.s().chordDevPresentMask = 1;
    f.s().chordDeviation[0].pass.threshold = 50;
    for (int i = 0; i < laneTableSize; ++i)
        f.s().chordDeviation[0].values[(size_t) i] = (i / 16) % 4 == 2 ? 10 : 90;

    auto c = f.context();
    c.chordRunningStep = 37; // pass 2
    EXPECT_FALSE (chordLaneFiresNow (c, 0, 5));
    c.chordRunningStep = 21;
    EXPECT_TRUE (chordLaneFiresNow (c, 0, 5));

    // Not running: the engine's step counter.
    c.chordRunningStep = -1;
    c.stepCounter = 40;
    EXPECT_FALSE (chordLaneFiresNow (c, 0, 5));

    // The bond's position is scaled from the global to the chord speed: 1/16 against 1.
    f.s().chordSpeed = 3;
    c.bondStep = 16 * 33;
    EXPECT_EQ (chordStepCounter (c), 33);
    EXPECT_FALSE (chordLaneFiresNow (c, 0, 5));

    // The drawn index: page 2 of 16 steps plus the step.
    EXPECT_EQ (chordDeviationIndex (c, 0, 3), 35);
}

TEST (LaneFiring, ChordIndexIsThePlayedOneUnderMacros)
{
    // 16 chord steps, none using the lane; stored iterations 4, repeats 1, rotation 0, threshold
    // 50. Page 2 (indices 32..47) reads 10 at odd steps and 90 at even ones, every other page 90:
    // in pass 2 the lane flips, and so fires at, the odd steps only.
    LaneFixture f;
    auto& laneRecord = f.s().chordDeviation[0];
    laneRecord.pass.threshold = 50;
    for (int i = 0; i < laneTableSize; ++i)
        laneRecord.values[(size_t) i] = (i >= 32 && i < 48 && i % 2 == 1) ? 10 : 90;

    // Macros that would move both the page (iterations 1: page 0) and the step (rotation 50: eight
    // steps back), were they applied.
    FakeMacros macros;
    macros.overrides = { { "CHORD:BRIGHT:ITERATIONS", 1.0f }, { "CHORD:BRIGHT:ROTATION", 50.0f },
                         { "CHORD:BRIGHT:THRESHOLD", 0.0f } };
    auto c = f.context();
    c.effective = macros.modulation();
    c.chordRunningStep = 37; // pass 2

    for (int step = 0; step < 16; ++step)
    {
        SCOPED_TRACE ("step " + std::to_string (step));
        const int index = chordDeviationIndex (c, 0, step);
        EXPECT_EQ (index, 32 + step);
        EXPECT_EQ (chordLaneFiresNow (c, 0, step), step % 2 == 1);
        EXPECT_EQ (chordLaneFiresNow (c, 0, step), laneRecord.values[(size_t) index] <= 50);
    }
    EXPECT_FALSE (macros.wasAsked ("CHORD:BRIGHT:ITERATIONS"));
    EXPECT_FALSE (macros.wasAsked ("CHORD:BRIGHT:ROTATION"));
}

TEST (LaneFiring, PassesAndIndicesForThePanels)
{
    LaneFixture f;
    auto c = f.context();
    c.currentPass = 3;
    EXPECT_EQ (currentRhythmPass (c), 3);

    c.playing = true;
    c.stepCounter = 40;
    EXPECT_EQ (currentRhythmPass (c), 2);
    c.stepCounter = -1;
    EXPECT_EQ (currentRhythmPass (c), 0);
    c.bondStep = 70;
    EXPECT_EQ (currentRhythmPass (c), 4);

    c.bondStep = -1;
    c.stepCounter = 32;
    EXPECT_EQ (rhythmDeviationIndex (c, 0, triggerLane, 3), 35);
    f.s().voices[0].deviation[triggerLane].pass.rotation = 25;
    EXPECT_EQ (rhythmDeviationIndex (c, 0, triggerLane, 3), 47); // 32 + (3 - 4) mod 16
    f.s().voices[0].deviation[triggerLane].pass.impact = 0;
    EXPECT_EQ (rhythmDeviationIndex (c, 0, triggerLane, 3), 15);

    f.s().rhythmStepCount = 0;
    EXPECT_EQ (rhythmDeviationIndex (c, 0, triggerLane, 3), 0);
}

TEST (LaneFiring, VoiceWindowsAndStepIndices)
{
    LaneFixture f;
    f.s().voices[0].stepCount = 6;
    f.s().voices[1].stepCount = 0;
    f.s().voices[2].stepCount = 20;

    EXPECT_EQ (rhythmVoiceLength (f.s(), 0), 6);
    EXPECT_EQ (rhythmVoiceLength (f.s(), 1), 16);
    EXPECT_EQ (rhythmVoiceLength (f.s(), 2), 16);

    EXPECT_EQ (rhythmVoiceStepIndex (f.context(), 0, 13, 16), 1);
    EXPECT_EQ (rhythmVoiceStepIndex (f.context(), 1, 13, 16), 13);
    EXPECT_EQ (rhythmVoiceStepIndex (f.context(), 0, -1, 16), -1);
    EXPECT_EQ (rhythmVoiceStepIndex (f.context(), 21, 3, 16), -1);
    EXPECT_EQ (rhythmVoiceStepIndex (f.context(), 0, 3, 0), -1);

    // Zoom 50 on 6 steps: 3 played after 3 skipped.
    f.s().stepsZoom = 50;
    EXPECT_EQ (rhythmVoiceStepIndex (f.context(), 0, 13, 16), 4);
    int skipped = -1;
    EXPECT_EQ (rhythmVoiceStepWindow (f.context(), 0, &skipped), 3);
    EXPECT_EQ (skipped, 3);
    EXPECT_EQ (applyStepsMacro (f.context(), 10, &skipped), 5);
    EXPECT_EQ (skipped, 5);

    f.s().rhythmStepCount = 0;
    EXPECT_EQ (rhythmVoiceLength (f.s(), 0), 1);
}

TEST (LaneFiring, SpeedsAndStepDuration)
{
    EXPECT_DOUBLE_EQ (speedFactor (0), 1.0 / 16);
    EXPECT_DOUBLE_EQ (speedFactor (6), 4.0);
    EXPECT_DOUBLE_EQ (speedFactor (7), 1.0);
    EXPECT_DOUBLE_EQ (speedFactor (-1), 1.0);
    EXPECT_DOUBLE_EQ (chordSpeedFactor (0), 1.0 / 128);
    EXPECT_DOUBLE_EQ (chordSpeedFactor (9), 4.0);
    EXPECT_DOUBLE_EQ (chordSpeedFactor (12), 1.0 / 16);

    auto d = stepDuration (120.0, 7.0f);
    EXPECT_DOUBLE_EQ (d.milliseconds, 125.0);
    EXPECT_DOUBLE_EQ (d.tempo, 120.0);
    d = stepDuration (120.0, 4.9f); // truncated to index 4
    EXPECT_DOUBLE_EQ (d.milliseconds, 125.0);
    d = stepDuration (120.0, 0.0f);
    EXPECT_DOUBLE_EQ (d.milliseconds, 2000.0);
    EXPECT_DOUBLE_EQ (d.tempo, 7.5);
    d = stepDuration (0.0, 5.0f);
    EXPECT_DOUBLE_EQ (d.milliseconds, 0.0);
    EXPECT_DOUBLE_EQ (d.tempo, 2.0);
}

TEST (LaneFiring, MelodicStepTimingAddsSwingAndMicro)
{
    struct Case
    {
        float swing;
        int grid, step, micro;
        double expected;
    };
    const std::vector<Case> cases {
        { 50.0f, 1, 1, 0, 0.0 },
        { 75.0f, 1, 1, 0, 0.5 },
        { 75.0f, 1, 2, 0, 0.0 },
        { 90.0f, 1, 3, 0, 0.5 },   // capped at 75
        { 10.0f, 1, 1, 0, -0.5 },  // below 25: -0.5
        { 60.0f, 0, 2, 0, 0.4 },   // other grids: every fourth step from 2, twice the move
        { 60.0f, 0, 6, 0, 0.4 },
        { 60.0f, 0, 1, 0, 0.0 },
        { 50.0f, 1, 4, 96, 0.25 },
        { 75.0f, 1, 5, -192, 0.0 },
    };

    for (const auto& t : cases)
    {
        LaneFixture f;
        f.s().swing = t.swing;
        f.s().swingGrid = t.grid;
        f.s().pattern.steps[(size_t) t.step][melodicColumn::micro] = t.micro;
        EXPECT_NEAR (melodicStepTiming (f.context(), t.step, 0, 16, 0, -1), t.expected, 1e-12)
            << "swing " << t.swing << " step " << t.step;
    }

    // Positions count from the window's first step; micro comes from the side lane 7 picks.
    LaneFixture f;
    f.s().swing = 75.0f;
    f.s().pattern.steps[5][melodicColumn::micro] = 48;
    f.s().antiPattern.steps[5][melodicColumn::micro] = 192;
    EXPECT_NEAR (melodicStepTiming (f.context(), 5, 4, 12, 0, -1), 0.5 + 0.125, 1e-12);
    f.s().pattern.steps[5][patternLane] = 1;
    EXPECT_NEAR (melodicStepTiming (f.context(), 5, 4, 12, 0, -1), 0.5 + 191.0 / 384.0, 1e-12);
    EXPECT_NEAR (melodicStepTiming (f.context(), 6, 4, 12, 0, -1), 0.0, 1e-12);
}

TEST (LaneFiring, RhythmCacheReader)
{
    LaneFixture f;
    setTrigs (f.s(), 0, { 5 });
    setTrigs (f.s(), 1, { 5 });
    setTrigs (f.s(), 2, { 5 });
    setTrigs (f.s(), 3, { 5 });
    f.s().voices[1].hidden = 1;
    f.s().voices[2].muted = 1;
    f.s().voices[3].deviceOwned = 1;
    f.s().voices[1].steps[5].accent = 1;
    f.s().voices[0].steps[5].ratchet = 1;
    f.s().voices[0].steps[5].note = 40;
    f.s().voices[0].steps[6].note = -1;

    auto c = f.context();
    RhythmCacheReader reader (c, 5);
    EXPECT_EQ (reader.trigFires (0, 5), 1);
    EXPECT_EQ (reader.trigFires (1, 5), 0);
    EXPECT_EQ (reader.trigFires (2, 5), 0);
    EXPECT_EQ (reader.trigFires (3, 5), 0);
    EXPECT_EQ (reader.trigFires (0, 128), 0);
    EXPECT_EQ (reader.trigFires (21, 5), 0);
    EXPECT_EQ (reader.accentFires (1, 5), 1); // hidden voices still report their accents
    EXPECT_EQ (reader.ratchetFires (0, 5), 1);
    EXPECT_EQ (reader.voiceNote (0), 40);
    EXPECT_EQ (reader.voiceNote (21), -1);

    RhythmCacheReader later (c, 6);
    EXPECT_EQ (later.voiceNote (0), 36);
    RhythmCacheReader none (c, -1);
    EXPECT_EQ (none.voiceNote (0), 36);
}

//==============================================================================
namespace
{
/** stored moved by the shift of the first suffix the id ends with; unmoved when none does. */
float shiftedBySuffix (const std::string& text, float stored,
                       std::initializer_list<std::pair<const char*, float>> shifts)
{
    for (const auto& [suffix, shift] : shifts)
    {
        const std::string s (suffix);
        if (text.size() >= s.size() && text.compare (text.size() - s.size(), s.size(), s) == 0)
            return stored + shift;
    }
    return stored;
}

/** A modulation that moves every rhythm lane field and the zoom by amounts of their own. */
float shiftedByField (const void*, const char* id, float stored)
{
    const std::string text (id);
    if (text == stepsZoomParameterId)
        return stored + 30.0f;
    return shiftedBySuffix (text, stored, { { "ITERATIONS", 2.4f }, { "REPEATS", 1.0f }, { "THRESHOLD", -17.5f },
                                            { "ROTATION", 12.5f }, { "PULSES", 6.0f } });
}
} // namespace

TEST (LaneFiring, PlaybackTablesGiveWhatTheModulationGives)
{
    // The snapshot fill works the zoom and every rhythm lane's modulated pass parameters out once;
    // a context that reads those tables must evaluate every lane exactly as one that modulates at
    // every step.
    LaneFixture f;
    auto& s = f.s();
    s.rhythmStepCount = 24;
    s.stepsZoom = 10;
    s.humanizeAmount = 70;
    for (int v = 0; v < rhythmVoiceCount; ++v)
    {
        auto& voice = s.voices[(size_t) v];
        voice.stepCount = v % 3 == 0 ? 24 : 7 + v;
        for (int lane = 0; lane < rhythmLaneCount; ++lane)
        {
            auto& record = voice.deviation[(size_t) lane];
            record.pass = { 1 + (v + lane) % 5, 1 + v % 3, (v * 7 + lane) % 16, (v * 13 + lane * 29) % 120 - 40,
                            (v * 11 + lane * 5) % 40, (v * 17 + lane * 31) % 200 - 100 };
            for (int i = 0; i < laneTableSize; ++i)
                record.values[(size_t) i] = (i * 37 + v * 11 + lane * 3) % 101;
        }
        for (int step = 0; step < patternStepCapacity; ++step)
        {
            auto& record = voice.steps[(size_t) step];
            record.trig = (step + v) % 3 != 0 ? 1 : 0;
            record.accent = (step * v) % 5 == 1 ? 1 : 0;
            record.ratchet = step % 4 == v % 4 ? 1 : 0;
            record.humanize = (step * 13 + v) % 101;
        }
    }

    auto live = f.context();
    live.effective = { &shiftedByField, nullptr };
    live.onPlaybackThread = true;

    fillPlaybackTables (s, live);
    ASSERT_EQ (s.playbackTables.present, 1);
    EXPECT_EQ (s.playbackTables.zoom, 40);

    auto tabled = live;
    tabled.snapshotTables = true;
    // The tables stand in for the modulation: one that answers otherwise is not asked.
    tabled.effective = {};

    const int length = recordStepCount (s.rhythmStepCount);
    int fired = 0;
    for (int v = 0; v < rhythmVoiceCount; ++v)
        for (std::int64_t a = 0; a < 24 * 9; ++a)
        {
            SCOPED_TRACE ("voice " + std::to_string (v) + " step " + std::to_string (a));
            const int step = (int) (a % length);
            ASSERT_EQ (rhythmVoiceStepIndex (tabled, v, a, length), rhythmVoiceStepIndex (live, v, a, length));
            for (int lane = 0; lane < humanizeLane; ++lane)
            {
                const int expected = rhythmLaneFires (live, v, lane, step, length, 0, nullptr, a, false, -1);
                ASSERT_EQ (rhythmLaneFires (tabled, v, lane, step, length, 0, nullptr, a, false, -1), expected) << "lane " << lane;
                fired += expected;
            }
            const auto humanize = rhythmLaneValue (live, v, step, length, (int) (a / length), a);
            const auto fromTables = rhythmLaneValue (tabled, v, step, length, (int) (a / length), a);
            ASSERT_EQ (fromTables.fires, humanize.fires);
            ASSERT_EQ (fromTables.amount, humanize.amount);
        }
    EXPECT_GT (fired, 0);

    // Without the tables' mark, or for a context that may not read them, the modulation decides.
    s.playbackTables.present = 0;
    EXPECT_EQ (effectiveStepsZoom (tabled), 10);
    s.playbackTables.present = 1;
    EXPECT_EQ (effectiveStepsZoom (tabled), 40);
    EXPECT_EQ (effectiveStepsZoom (f.context()), 10);

    // Tables are worked out only over the record the context reads.
    LaneFixture other;
    fillPlaybackTables (other.s(), live);
    EXPECT_EQ (other.s().playbackTables.present, 0);
}

//==============================================================================
namespace
{
/** A modulation that moves every melodic and automation lane field by amounts of their own,
    halves included, so that the rounding is exercised. */
float movedByPassLaneField (const void*, const char* id, float stored)
{
    return shiftedBySuffix (id, stored, { { "ITERATIONS", 1.5f }, { "REPEATS", 0.5f }, { "THRESHOLD", -12.5f },
                                          { "ROTATION", 7.5f }, { "PULSES", 9.0f }, { "SPLIT", -10.5f },
                                          { "BASELINE", 20.5f } });
}
} // namespace

TEST (LaneFiring, PassLaneTablesGiveWhatTheModulationGives)
{
    // The melodic and automation pass lanes' modulated parameters are worked out once at the fill;
    // a context that reads them must evaluate every lane, at every level count, as one that
    // modulates at every step.
    LaneFixture f;
    auto& s = f.s();
    s.pattern.stepCount = 16;
    s.antiPattern.stepCount = 16;
    s.rhythmStepCount = 12;
    s.chordStepCount = 10;
    s.deviceSplit = 64;
    for (int v = 0; v < rhythmVoiceCount; ++v)
        s.voices[(size_t) v].stepCount = 5 + v % 7;

    for (int step = 0; step < patternStepCapacity; ++step)
        for (int column = 0; column < melodicStepColumns; ++column)
        {
            s.pattern.steps[(size_t) step][(size_t) column] = (step * 7 + column * 3) % 13;
            s.antiPattern.steps[(size_t) step][(size_t) column] = (step * 5 + column * 11) % 13;
        }

    for (int lane = 0; lane < passLaneCount; ++lane)
    {
        auto& params = s.laneParams[(size_t) lane];
        params.pass = { 1 + lane % 5, 1 + lane % 3, (lane * 7) % 16, (lane * 29) % 120 - 40, (lane * 5) % 40,
                        (lane * 31) % 200 - 100 };
        params.baseline = (lane * 13) % 100;
        for (int i = 0; i < laneTableSize; ++i)
            s.laneSteps[(size_t) lane].values[(size_t) i] = (i * 37 + lane * 11) % 101;
    }
    s.laneHidden[(size_t) velocityLane] = 1;

    // Automation lanes following the melodic part, rhythm voices and the chord part.
    for (int a = 0; a < automationLaneCount; ++a)
    {
        auto& lane = s.automation[(size_t) a];
        lane.type = 1 + a % 3;
        lane.sequencer = a % 3 == 0 ? a % 16 : a % 3 == 1 ? 16 + a % 16 : 32 + a % 16;
        lane.rangeMin = a % 4 == 0 ? 0 : 10 + a;
        lane.rangeMax = a % 4 == 0 ? 100 : 90 - a;
        for (int i = 0; i < automationStepCount; ++i)
            lane.values[(size_t) i] = i % 5 == 0 ? noAutomationValue : (float) ((i * 17 + a) % 101);
    }

    auto live = f.context();
    live.effective = { &movedByPassLaneField, nullptr };
    live.onPlaybackThread = true;
    live.playing = true;
    live.currentPass = 3;
    live.stepCounter = 51;
    live.rhythmRunningStep = 40;
    live.chordRunningStep = 33;

    fillPlaybackTables (s, live);
    ASSERT_EQ (s.playbackTables.present, 1);

    // Worked by hand for lane 1: iterations 2 + 1.5 rounds to 4 (half to even), repeats 2 + 0.5 to
    // 2, threshold -11 - 12.5 = -23.5 to -24, split 64 - 10.5 = 53.5 to 54, rotation -69 + 7.5.
    const auto& device = s.playbackTables.passLanes[(size_t) deviceLane];
    EXPECT_EQ (device.iterations, 4);
    EXPECT_EQ (device.repeats, 2);
    EXPECT_EQ (device.threshold, -24);
    EXPECT_EQ (device.split, 54);
    EXPECT_EQ (device.rotation, -61.5f);
    EXPECT_EQ (device.pulses, 14.0f);
    EXPECT_EQ (device.baseline, 33.5f);

    auto tabled = live;
    tabled.snapshotTables = true;
    // The tables stand in for the modulation: one that answers otherwise is not asked.
    tabled.effective = {};

    constexpr std::array<int, 4> levelCounts { 2, 4, 12, 101 };
    int fired = 0;
    for (int lane = 0; lane < passLaneCount; ++lane)
        for (int levels : levelCounts)
            for (int a = 0; a < 16 * 12; ++a)
            {
                SCOPED_TRACE ("lane " + std::to_string (lane) + " levels " + std::to_string (levels) + " step "
                              + std::to_string (a));
                const int step = a % 16;
                const int pass = a / 16;
                float liveDeviation = 0.0f, tabledDeviation = 0.0f;
                bool liveActive = false, tabledActive = true;

                const int expected = evaluatePassLane (live, lane, pass, step, 0, 16, &liveDeviation, levels, &liveActive, a);
                ASSERT_EQ (evaluatePassLane (tabled, lane, pass, step, 0, 16, &tabledDeviation, levels, &tabledActive, a),
                           expected);
                ASSERT_EQ (tabledDeviation, liveDeviation);
                ASSERT_EQ (tabledActive, liveActive);
                ASSERT_EQ (laneValue (tabled, lane, -1, step, 2, 13, nullptr, levels, nullptr, -1),
                           laneValue (live, lane, -1, step, 2, 13, nullptr, levels, nullptr, -1));
                fired += levels == 2 ? expected : 0;
            }
    EXPECT_GT (fired, 0);

    for (int a = 0; a < automationLaneCount; ++a)
        for (int position = 0; position < 20; ++position)
            for (bool fires : { false, true })
                ASSERT_EQ (automationLanePercent (tabled, a, fires, position), automationLanePercent (live, a, fires, position))
                    << "automation lane " << a << " position " << position;

    // Without the tables' mark the modulation decides again.
    s.playbackTables.present = 0;
    EXPECT_EQ (passLaneParameters (tabled, deviceLane).iterations, 2);
    EXPECT_EQ (passLaneBaseline (tabled, firstAutomationLane), (float) s.laneParams[(size_t) firstAutomationLane].baseline);
}
