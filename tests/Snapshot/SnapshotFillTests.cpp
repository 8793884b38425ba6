#include "FakeLiveValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

using namespace ostrel;
using ostrel::snapshottests::FakeLiveValues;

namespace
{
struct Fill : ::testing::Test
{
    FakeLiveValues live;
    std::unique_ptr<EngineSnapshot> record = std::make_unique<EngineSnapshot>();

    void fill (VoiceSoundFamilies* families = nullptr) { fillEngineSnapshot (*record, live, families); }
};
} // namespace

TEST_F (Fill, MelodicMicroIsClampedAndRatNotReducedToAFlag)
{
    struct Case
    {
        int column;
        std::int32_t live;
        std::int32_t stored;
    };
    const Case cases[] = {
        { melodicColumn::micro, -500, -192 }, { melodicColumn::micro, -193, -192 }, { melodicColumn::micro, -192, -192 },
        { melodicColumn::micro, -191, -191 }, { melodicColumn::micro, 190, 190 },   { melodicColumn::micro, 191, 191 },
        { melodicColumn::micro, 300, 191 },   { melodicColumn::ratNot, 7, 1 },      { melodicColumn::ratNot, -3, 1 },
        { melodicColumn::ratNot, 0, 0 },      { melodicColumn::prob, 250, 250 },     { melodicColumn::cnd, -9, -9 },
    };

    int step = 0;
    for (const auto& c : cases)
    {
        live.melodicOverrides[{ 0, step, c.column }] = c.live;
        live.melodicOverrides[{ 1, 127 - step, c.column }] = c.live;
        ++step;
    }
    fill();

    step = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("live value " + std::to_string (c.live) + " in column " + std::to_string (c.column));
        EXPECT_EQ (record->pattern.steps[(size_t) step][(size_t) c.column], c.stored);
        EXPECT_EQ (record->antiPattern.steps[(size_t) (127 - step)][(size_t) c.column], c.stored);
        ++step;
    }

    // Untouched cells arrive unchanged, on both sides and in the last step.
    EXPECT_EQ (record->pattern.steps[127][42], 12742);
    EXPECT_EQ (record->antiPattern.steps[0][0], 100000);
}

TEST_F (Fill, AutomationGatesReplaceTheMelodicColumnOnlyForLanesFollowingAnotherPart)
{
    struct Case
    {
        int lane;      // automation lane 0 to 31, melodic column 11 + lane
        int sequencer; // what the lane follows
        bool gatesShown;
    };
    const Case cases[] = {
        { 9, 20, true },  { 4, 5, false },  { 0, 16, true },  { 1, 31, true },  { 2, 32, true },
        { 3, 47, true },  { 5, 15, false }, { 6, 48, false }, { 7, -1, false },
    };

    for (const auto& c : cases)
    {
        live.automation[(size_t) c.lane].sequencer = c.sequencer;
        for (int step = 0; step < automationStepCount; ++step)
            live.gates[(size_t) c.lane][(size_t) step] = step % 3 == 0 ? 1 : 0;
    }
    fill();

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("automation lane " + std::to_string (c.lane) + " following " + std::to_string (c.sequencer));
        const auto column = 11 + c.lane;
        for (int step : { 0, 1, 2, 3, 126, 127 })
        {
            const auto gate = step % 3 == 0 ? 1 : 0;
            EXPECT_EQ (record->pattern.steps[(size_t) step][(size_t) column],
                       c.gatesShown ? gate : FakeLiveValues::melodicCell (0, step, column));
            EXPECT_EQ (record->antiPattern.steps[(size_t) step][(size_t) column],
                       c.gatesShown ? gate : FakeLiveValues::melodicCell (1, step, column));
        }
        EXPECT_EQ (record->automation[(size_t) c.lane].sequencer, c.sequencer);
    }
}

TEST_F (Fill, VoicesTakeTheirSoundFamilyFromTheirCodeElseFromTheirNote)
{
    struct Case
    {
        const char* code;
        int note;
        int family;
    };
    const Case cases[] = {
        { "oh", 0, 13 }, { "", 45, 8 },  { "", 36, 0 },   { "", 72, 12 },  { "sd", 80, 1 }, { "XY", 45, 8 },
        { "", -1, 0 },   { "", 39, 0 },  { "", 40, 8 },   { "", 59, 8 },   { "", 60, 12 },  { "Bd", 70, 0 },
        { "EK", 70, 0 }, { "rs", 0, 2 }, { "CP", 0, 3 },  { "cl", 0, 3 },  { "LT", 0, 4 },  { "mt", 0, 5 },
        { "HT", 0, 6 },  { "lc", 0, 7 }, { "MC", 0, 8 },
    };
    static_assert (std::size (cases) == rhythmVoiceCount);

    for (size_t voice = 0; voice < std::size (cases); ++voice)
    {
        live.voices[voice].instrument = cases[voice].code;
        live.voices[voice].note = cases[voice].note;
    }

    VoiceSoundFamilies families {};
    for (auto& family : families)
        family.store (-7);
    fill (&families);

    for (size_t voice = 0; voice < std::size (cases); ++voice)
    {
        SCOPED_TRACE (std::string ("code '") + cases[voice].code + "', note " + std::to_string (cases[voice].note));
        EXPECT_EQ (families[voice].load(), cases[voice].family);
        EXPECT_EQ (soundFamilyForVoice (cases[voice].code, cases[voice].note), cases[voice].family);
    }

    const std::pair<const char*, int> remainingCodes[] = { { "hc", 9 }, { "MA", 10 }, { "cb", 11 },
                                                           { "CH", 12 }, { "Cy", 14 } };
    for (const auto& [code, family] : remainingCodes)
        EXPECT_EQ (soundFamilyForVoice (code, 72), family) << code;
}

TEST_F (Fill, VoiceLengthIsTheRhythmLengthUnlessTheVoiceIsShorter)
{
    live.settings.rhythmLength = 16;
    live.voices[0].voiceSteps = 0;
    live.voices[1].voiceSteps = 8;
    live.voices[2].voiceSteps = 40;
    live.voices[3].voiceSteps = -5;
    live.voices[4].voiceSteps = 16;
    live.voices[5] = { 38, 10, 70, 120, true, false, true, 2, 0, 60, -12, 0xFEDCBA9876543210ull, "SD" };
    live.voiceStepNotes[20] = 51;
    fill();

    EXPECT_EQ (record->rhythmStepCount, 16);
    const int expected[] = { 16, 8, 16, 16, 16 };
    for (size_t voice = 0; voice < std::size (expected); ++voice)
        EXPECT_EQ (record->voices[voice].stepCount, expected[voice]) << "voice " << voice;

    const auto& voice = record->voices[5];
    EXPECT_EQ (voice.note, 38);
    EXPECT_EQ (voice.channel, 10);
    EXPECT_EQ (voice.velocityLow, 70);
    EXPECT_EQ (voice.velocityHigh, 120);
    EXPECT_EQ (voice.hidden, 1);
    EXPECT_EQ (voice.muted, 0);
    EXPECT_EQ (voice.deviceOwned, 1);
    EXPECT_EQ (voice.frozen, 2);
    EXPECT_EQ (voice.stepCount, 16);
    EXPECT_EQ (voice.swing, 60);
    EXPECT_EQ (voice.nudge, -12);
    EXPECT_EQ (voice.genSeed, 0xFEDCBA9876543210ull);

    // Every step record and every deviation lane of every voice is copied.
    EXPECT_EQ (record->voices[20].steps[127].note, 51);
    EXPECT_EQ (record->voices[20].steps[127].micro, 127);
    EXPECT_EQ (record->voices[20].steps[127].prob, 100);
    EXPECT_EQ (record->voices[20].deviation[3].baseline, 203);
    EXPECT_EQ (record->voices[20].deviation[3].values[2047], 100);

    live.settings.rhythmLength = 300;
    live.settings.melodicStepCount = { 200, -1 };
    live.settings.chordStepCount = 129;
    fill();
    EXPECT_EQ (record->rhythmStepCount, 128);
    EXPECT_EQ (record->voices[1].stepCount, 8);
    EXPECT_EQ (record->voices[2].stepCount, 40);
    EXPECT_EQ (record->pattern.stepCount, 128);
    EXPECT_EQ (record->antiPattern.stepCount, 0);
    EXPECT_EQ (record->chordStepCount, 128);
}

TEST_F (Fill, VoiceLengthTableFollowsEveryRefillOfAReusedRecord)
{
    // The lengths the rhythm stage reads side by side: a voice's own count when it lies in
    // 1..R-1, else R, and 1 when the pattern has no steps.
    struct Round
    {
        int rhythmLength;
        std::array<int, 4> voiceSteps;
        std::array<int, 4> lengths;
    };
    const Round rounds[] = {
        { 16, { 0, 8, 40, -5 }, { 16, 8, 16, 16 } },
        { 6, { 0, 8, 5, 1 }, { 6, 6, 5, 1 } },   // the same record, filled again after an edit
        { 300, { 127, 128, 2, 0 }, { 127, 128, 2, 128 } },
        { 0, { 4, 0, 1, 9 }, { 1, 1, 1, 1 } },
    };

    EXPECT_EQ (record->playbackTables.present, 0); // a record nobody filled is read from its voices
    live.derivesTables = true;
    for (const auto& round : rounds)
    {
        live.settings.rhythmLength = round.rhythmLength;
        for (size_t voice = 0; voice < round.voiceSteps.size(); ++voice)
            live.voices[voice].voiceSteps = round.voiceSteps[voice];
        fill();

        const auto& tables = record->playbackTables;
        EXPECT_EQ (tables.present, 1);
        for (size_t voice = 0; voice < round.lengths.size(); ++voice)
            EXPECT_EQ (tables.rhythmVoiceLengths[voice], round.lengths[voice])
                << "rhythm length " << round.rhythmLength << ", voice " << voice;
        // Voices without their own count play the whole pattern.
        EXPECT_EQ (tables.rhythmVoiceLengths[20], std::max (1, std::min (round.rhythmLength, 128)));
    }

    // A source that works out no tables leaves none behind in the reused record, so its readers
    // go back to the voices rather than keep the last round's lengths.
    live.derivesTables = false;
    live.voices[1].voiceSteps = 3;
    fill();
    EXPECT_EQ (record->playbackTables.present, 0);
}

TEST_F (Fill, ChordStepPlansFollowEveryRefillOfAReusedRecord)
{
    struct StepFlags
    {
        int hold, mute, slide;
    };
    struct Round
    {
        std::vector<StepFlags> steps;
        std::vector<ChordStepPlan> plans; // head, held steps after, held | slide before | slide at end
    };
    constexpr std::uint8_t held = ChordStepPlan::held, before = ChordStepPlan::slideBefore, atEnd = ChordStepPlan::slideAtEnd;
    const Round rounds[] = {
        // A run of two holds; a hold after a muted step plays nothing; a hold at the end.
        { { { 0, 0, 1 }, { 1, 0, 0 }, { 1, 0, 0 }, { 0, 0, 0 }, { 0, 1, 0 }, { 1, 0, 0 }, { 0, 0, 1 }, { 1, 0, 0 } },
          { { 0, 2, 0 }, { 0, 1, held | before }, { 0, 0, held }, { 3, 0, 0 }, { 4, 1, 0 }, { -1, 0, held },
            { 6, 1, 0 }, { 6, 0, held | before } } },
        // The same record after an edit: shorter, and the first step slides from the last.
        { { { 0, 0, 1 }, { 0, 0, 0 }, { 1, 0, 0 }, { 1, 0, 1 } },
          { { 0, 0, before | atEnd }, { 1, 2, before | atEnd }, { 1, 1, held | atEnd }, { 1, 0, held | atEnd } } },
        // Every step held: no step owns the chord, and each run goes round the pattern to its own step.
        { { { 1, 0, 0 }, { 1, 0, 0 }, { 1, 0, 0 } }, { { -1, 2, held }, { -1, 2, held }, { -1, 2, held } } },
    };

    live.derivesTables = true;
    for (const auto& round : rounds)
    {
        live.settings.chordStepCount = (int) round.steps.size();
        for (size_t i = 0; i < round.steps.size(); ++i)
        {
            live.chordSteps[i].hold = round.steps[i].hold;
            live.chordSteps[i].mute = round.steps[i].mute;
            live.chordSteps[i].slide = round.steps[i].slide;
        }
        fill();

        const auto& plans = record->playbackTables.chordPlans;
        ASSERT_EQ (record->playbackTables.present, 1);
        for (size_t i = 0; i < plans.size(); ++i)
        {
            const auto expected = i < round.plans.size() ? round.plans[i] : ChordStepPlan {};
            EXPECT_EQ (plans[i].head, expected.head) << "step " << i << " of " << round.steps.size();
            EXPECT_EQ (plans[i].heldAfter, expected.heldAfter) << "step " << i << " of " << round.steps.size();
            EXPECT_EQ (plans[i].flags, expected.flags) << "step " << i << " of " << round.steps.size();
        }
    }
}

TEST_F (Fill, ChordPartCollectsItsMasksAndClampsRootKeyAndIntervalCount)
{
    live.settings.chordRootKey = 14;
    live.settings.chordLaneHidden = { true, false, false, true, false, false };
    live.chordSteps[5].deviation[2] = 1;
    live.chordSteps[127].deviation[5] = -1;
    live.chordSteps[9].intervals.count = 9;
    live.chordSteps[10].intervals.count = -2;
    live.chordSteps[11].intervals = { 3, { 4, 7, 11, 0, 0, 0, 0 } };
    live.chordSteps[11].couple = 1;
    fill();

    EXPECT_EQ (record->chordRootKey, 11);
    EXPECT_EQ (record->chordDevPresentMask, 0x24); // lanes 2 and 5
    EXPECT_EQ (record->chordDevHiddenMask, 0x09);  // lanes 0 and 3
    EXPECT_EQ (record->chordSteps[9].intervals.count, 7);
    EXPECT_EQ (record->chordSteps[10].intervals.count, 0);
    EXPECT_EQ (record->chordSteps[11].intervals.count, 3);
    EXPECT_EQ (record->chordSteps[11].intervals.intervals[2], 11);
    EXPECT_EQ (record->chordSteps[11].couple, 1);
    EXPECT_EQ (record->chordDeviation[4].pass.threshold, 4);

    // Masks start again from zero on every publication.
    live.chordSteps[5].deviation[2] = 0;
    live.chordSteps[127].deviation[5] = 0;
    live.settings.chordLaneHidden = {};
    live.settings.chordRootKey = -3;
    fill();
    EXPECT_EQ (record->chordDevPresentMask, 0);
    EXPECT_EQ (record->chordDevHiddenMask, 0);
    EXPECT_EQ (record->chordRootKey, 0);
}

TEST_F (Fill, MacroTargetsAreCutAtACharacterBoundaryAndAlwaysEndInZero)
{
    const auto eAcute = juce::String::fromUTF8 ("\xc3\xa9"); // two bytes
    const auto euro = juce::String::fromUTF8 ("\xe2\x82\xac"); // three bytes

    struct Case
    {
        juce::String target;
        std::string stored;
    };
    const Case cases[] = {
        { "PATTERN:THRESHOLD", "PATTERN:THRESHOLD" },
        { juce::String::repeatedString ("A", 63), std::string (63, 'A') },
        { juce::String::repeatedString ("B", 70), std::string (63, 'B') },
        { juce::String::repeatedString ("C", 62) + eAcute, std::string (62, 'C') },          // 64 bytes
        { juce::String::repeatedString ("D", 61) + eAcute, std::string (61, 'D') + "\xc3\xa9" }, // 63 bytes
        { juce::String::repeatedString (eAcute, 31) + euro, juce::String::repeatedString (eAcute, 31).toStdString() },
        { juce::String::repeatedString ("E", 61) + euro, std::string (61, 'E') },
        { {}, {} },
    };

    for (size_t m = 0; m < std::size (cases); ++m)
        live.macros[m].target = cases[m].target;
    for (auto& macro : record->macros)
        macro.target.fill ('x');
    fill();

    for (size_t m = 0; m < std::size (cases); ++m)
    {
        SCOPED_TRACE ("macro " + std::to_string (m));
        const auto& target = record->macros[m].target;
        EXPECT_EQ (std::string (target.data()), cases[m].stored);
        for (size_t i = cases[m].stored.size(); i < target.size(); ++i)
            ASSERT_EQ (target[i], '\0') << "byte " << i;
    }
}

TEST_F (Fill, MacroMaskTableIsCutToItsCapacity)
{
    struct Case
    {
        int tableLength;
        std::optional<int> reportedCount;
        int storedCount;
    };
    const Case cases[] = { { 1500, {}, 1280 }, { 1280, {}, 1280 }, { 10, {}, 10 }, { 0, {}, 0 }, { 0, -4, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("table of " + std::to_string (c.tableLength));
        live.masks.clear();
        for (int slot = 0; slot < c.tableLength; ++slot)
            live.masks.push_back ((std::uint32_t) slot * 3u + 1u);
        live.reportedMaskCount = c.reportedCount;
        record->macroMasks.fill (0xFFFFFFFFu);
        fill();

        EXPECT_EQ (record->macroMaskCount, c.storedCount);
        for (int slot = 0; slot < macroMaskCapacity; ++slot)
            ASSERT_EQ (record->macroMasks[(size_t) slot], slot < c.storedCount ? (std::uint32_t) slot * 3u + 1u : 0u)
                << "slot " << slot;
    }
}

TEST_F (Fill, SettingsAndLanesArriveInTheirFields)
{
    auto& s = live.settings;
    s.melodicStepCount = { 16, 12 };
    s.melodicRootKey = { 3, 7 };
    s.stepsZoom = 75;
    s.laneHidden[10] = true;
    s.deviceSplit = 40;
    s.scaleMode = 37;
    s.scaleKey = 11;
    s.scaleSource = 2;
    for (int k = 0; k < userScaleKeyCount; ++k)
        s.userScaleKeys[(size_t) k] = 11 - k;
    s.noteLength = 50;
    s.noteVelocity = 80;
    s.noteRootKey = 12;
    s.noteTranspose = 36;
    s.deviceOwnedB = true;
    s.rhythmSpeed = 4;
    s.rhythmSwing = 62.5f;
    s.rhythmSwingGrid = 1;
    s.rhythmChannel = 16;
    s.channelMask = 0x8001;
    s.chordSpeed = 2;
    s.chordChannel = 3;
    s.chordGenScale = -1;
    s.speed = 3.0f;
    s.channelA = 1;
    s.distributeA = 2;
    s.channelB = 3;
    s.distributeB = 4;
    s.baseAccent = 5;
    s.inputMode = 6;
    s.outputMode = 7;
    s.syncType = 1;
    s.timeSigNumerator = 7;
    s.timeSigDenominator = 8;
    s.bpm = 133.25f;
    s.virtualMidi = 1;
    s.swing = 57.5f;
    s.swingGrid = 2;
    s.humanizeAmount = 30;
    s.trigSeed = 123456;
    live.laneParams[42] = { { 16, 2, 15, 100, 50, -100 }, 60 };
    live.laneSeeds[0] = 0x8000000000000001ull;
    live.macros[15] = { -0.5f, 10.0f, 90.0f, "NOTE:VELOCITY" };
    live.automation[31].values[127] = noAutomationValue;
    live.automation[31].parameterNrpnDefaultValue = 99;
    fill();

    const auto& r = *record;
    EXPECT_EQ (r.pattern.stepCount, 16);
    EXPECT_EQ (r.antiPattern.stepCount, 12);
    EXPECT_EQ (r.pattern.rootKey, 3);
    EXPECT_EQ (r.antiPattern.rootKey, 7);
    EXPECT_EQ (r.stepsZoom, 75);
    EXPECT_EQ (r.laneHidden[10], 1);
    EXPECT_EQ (r.laneHidden[0], 0);
    EXPECT_EQ (r.deviceSplit, 40);
    EXPECT_EQ (r.scaleMode, 37);
    EXPECT_EQ (r.scaleKey, 11);
    EXPECT_EQ (r.scaleSource, 2);
    EXPECT_EQ (r.userScaleKeys[0], 11);
    EXPECT_EQ (r.userScaleKeys[11], 0);
    EXPECT_EQ (r.noteLength, 50);
    EXPECT_EQ (r.noteVelocity, 80);
    EXPECT_EQ (r.noteRootKey, 12);
    EXPECT_EQ (r.noteTranspose, 36);
    EXPECT_EQ (r.deviceOwnedA, 0);
    EXPECT_EQ (r.deviceOwnedB, 1);
    EXPECT_EQ (r.rhythmSpeed, 4);
    EXPECT_FLOAT_EQ (r.rhythmSwing, 62.5f);
    EXPECT_EQ (r.rhythmSwingGrid, 1);
    EXPECT_EQ (r.rhythmChannel, 16);
    EXPECT_EQ (r.channelMask, 0x8001);
    EXPECT_EQ (r.chordSpeed, 2);
    EXPECT_EQ (r.chordChannel, 3);
    EXPECT_EQ (r.chordGenScale, -1);
    EXPECT_FLOAT_EQ (r.speed, 3.0f);
    EXPECT_EQ (r.channelA, 1);
    EXPECT_EQ (r.distributeA, 2);
    EXPECT_EQ (r.channelB, 3);
    EXPECT_EQ (r.distributeB, 4);
    EXPECT_EQ (r.baseAccent, 5);
    EXPECT_EQ (r.inputMode, 6);
    EXPECT_EQ (r.outputMode, 7);
    EXPECT_EQ (r.syncType, 1);
    EXPECT_EQ (r.timeSigNumerator, 7);
    EXPECT_EQ (r.timeSigDenominator, 8);
    EXPECT_FLOAT_EQ (r.bpm, 133.25f);
    EXPECT_EQ (r.virtualMidi, 1);
    EXPECT_FLOAT_EQ (r.swing, 57.5f);
    EXPECT_EQ (r.swingGrid, 2);
    EXPECT_EQ (r.humanizeAmount, 30);
    EXPECT_EQ (r.trigSeed, 123456);

    EXPECT_EQ (r.laneParams[42].pass.iterations, 16);
    EXPECT_EQ (r.laneParams[42].pass.rotation, -100);
    EXPECT_EQ (r.laneParams[42].baseline, 60);
    EXPECT_EQ (r.laneSteps[0].seed, 0x8000000000000001ull);
    EXPECT_EQ (r.laneSteps[42].iteration, 42);
    EXPECT_EQ (r.laneSteps[42].values[2047], 422047);
    EXPECT_FLOAT_EQ (r.macros[15].position, -0.5f);
    EXPECT_FLOAT_EQ (r.macros[15].min, 10.0f);
    EXPECT_FLOAT_EQ (r.macros[15].max, 90.0f);
    EXPECT_STREQ (r.macros[15].target.data(), "NOTE:VELOCITY");
    EXPECT_FLOAT_EQ (r.automation[31].values[127], noAutomationValue);
    EXPECT_EQ (r.automation[31].parameterNrpnDefaultValue, 99);
}

TEST (EngineSnapshotRecord, IsFlatAndSizedForEveryStepLaneAndVoice)
{
    static_assert (std::is_trivially_copyable_v<EngineSnapshot>);
    static_assert (std::tuple_size_v<MelodicStepRow> == 49);
    static_assert (std::tuple_size_v<decltype (EngineSnapshot::pattern.steps)> == 128);
    static_assert (std::tuple_size_v<decltype (EngineSnapshot::laneParams)> == 43);
    static_assert (std::tuple_size_v<LaneValues> == 2048);
    static_assert (std::tuple_size_v<decltype (EngineSnapshot::voices)> == 21);
    static_assert (std::tuple_size_v<decltype (VoiceRecord::steps)> == 128);
    static_assert (std::tuple_size_v<decltype (VoiceRecord::deviation)> == 4);
    static_assert (std::tuple_size_v<decltype (EngineSnapshot::chordDeviation)> == 6);
    static_assert (std::tuple_size_v<decltype (EngineSnapshot::chordSteps)> == 128);
    static_assert (std::tuple_size_v<decltype (EngineSnapshot::automation)> == 32);
    static_assert (std::tuple_size_v<decltype (AutomationLaneRecord::values)> == 128);
    static_assert (std::tuple_size_v<decltype (EngineSnapshot::macros)> == 16);
    static_assert (std::tuple_size_v<decltype (MacroRecord::target)> == 64);
    static_assert (std::tuple_size_v<decltype (EngineSnapshot::macroMasks)> == 1280);
    static_assert (sizeof (LaneParams) == 7 * sizeof (std::int32_t));

    // Copying a record is a plain byte copy: nothing in it points elsewhere.
    auto a = std::make_unique<EngineSnapshot>();
    a->generation = 9;
    a->voices[20].deviation[3].values[2047] = 77;
    a->macros[3].target[0] = 'Z';
    auto b = std::make_unique<EngineSnapshot>();
    std::memcpy (b.get(), a.get(), sizeof (EngineSnapshot));
    a->voices[20].deviation[3].values[2047] = 0;
    EXPECT_EQ (b->generation, 9u);
    EXPECT_EQ (b->voices[20].deviation[3].values[2047], 77);
    EXPECT_EQ (b->macros[3].target[0], 'Z');
}
