#include "Sequencer/SnapshotFill.h"
#include "Sequencer/LaneArithmetic.h"
#include "Sequencer/LaneFiring.h"

#include <algorithm>
#include <cstring>

namespace ostrel
{
namespace
{
using laneMath::firstRhythmFollower;
using laneMath::lastChordFollower;

std::int32_t asFlag (bool value) noexcept { return value ? 1 : 0; }

void fillMelodicSide (MelodicPattern& side, const SnapshotLiveValues& live, int sideIndex,
                      const SnapshotLiveSettings& settings)
{
    side.stepCount = std::clamp (settings.melodicStepCount[(size_t) sideIndex], 0, patternStepCapacity);
    side.rootKey = settings.melodicRootKey[(size_t) sideIndex];

    for (int step = 0; step < patternStepCapacity; ++step)
    {
        auto& row = side.steps[(size_t) step];
        live.readMelodicStep (sideIndex, step, row);
        row[melodicColumn::ratNot] = asFlag (row[melodicColumn::ratNot] != 0);
        row[melodicColumn::micro] = std::clamp (row[melodicColumn::micro], minMelodicMicro, maxMelodicMicro);
    }
}

void fillVoice (VoiceRecord& record, const SnapshotLiveValues& live, int voice, int rhythmStepCount,
                VoiceSoundFamilies* soundFamilies)
{
    SnapshotLiveVoice settings;
    live.readVoice (voice, settings);

    record.note = settings.note;
    record.channel = settings.channel;
    record.velocityLow = settings.velocityLow;
    record.velocityHigh = settings.velocityHigh;
    record.hidden = asFlag (settings.hidden);
    record.muted = asFlag (settings.muted);
    record.deviceOwned = asFlag (settings.deviceOwned);
    record.frozen = settings.frozen;
    record.stepCount = settings.voiceSteps > 0 ? std::min (rhythmStepCount, settings.voiceSteps) : rhythmStepCount;
    record.swing = settings.swing;
    record.nudge = settings.nudge;
    record.genSeed = settings.genSeed;

    for (int step = 0; step < patternStepCapacity; ++step)
        live.readRhythmStep (voice, step, record.steps[(size_t) step]);

    for (int lane = 0; lane < rhythmLaneCount; ++lane)
        live.readRhythmLane (voice, lane, record.deviation[(size_t) lane]);

    if (soundFamilies != nullptr)
        (*soundFamilies)[(size_t) voice].store (soundFamilyForVoice (settings.instrument, settings.note));
}

void fillChordPart (EngineSnapshot& record, const SnapshotLiveValues& live, const SnapshotLiveSettings& settings)
{
    record.chordStepCount = std::clamp (settings.chordStepCount, 0, patternStepCapacity);

    std::uint8_t hiddenMask = 0;
    for (int lane = 0; lane < chordLaneCount; ++lane)
    {
        live.readChordLane (lane, record.chordDeviation[(size_t) lane]);
        if (settings.chordLaneHidden[(size_t) lane])
            hiddenMask = (std::uint8_t) (hiddenMask | (1u << lane));
    }
    record.chordDevHiddenMask = hiddenMask;

    record.chordRootKey = std::clamp (settings.chordRootKey, 0, 11);
    record.chordGenScale = settings.chordGenScale;
    record.chordSpeed = settings.chordSpeed;
    record.chordChannel = settings.chordChannel;

    std::uint8_t presentMask = 0;
    for (int step = 0; step < patternStepCapacity; ++step)
    {
        auto& chordStep = record.chordSteps[(size_t) step];
        live.readChordStep (step, chordStep);
        chordStep.intervals.count = std::clamp (chordStep.intervals.count, 0, ChordIntervals::capacity);

        for (int lane = 0; lane < chordLaneCount; ++lane)
            if (chordStep.deviation[(size_t) lane] != 0)
                presentMask = (std::uint8_t) (presentMask | (1u << lane));
    }
    record.chordDevPresentMask = presentMask;
}

void fillAutomation (EngineSnapshot& record, const SnapshotLiveValues& live)
{
    std::array<std::int32_t, automationStepCount> gates {};

    for (int lane = 0; lane < automationLaneCount; ++lane)
    {
        auto& automation = record.automation[(size_t) lane];
        gates.fill (0);
        live.readAutomationLane (lane, automation, gates);

        // A lane that follows the rhythm or chord part has no melodic steps of its own: its gates
        // stand in the melodic column of that lane, so that pass evaluation finds them there.
        if (automation.sequencer >= firstRhythmFollower && automation.sequencer <= lastChordFollower)
        {
            const auto column = (size_t) (firstAutomationLane + lane);
            for (int step = 0; step < patternStepCapacity; ++step)
            {
                record.pattern.steps[(size_t) step][column] = gates[(size_t) step];
                record.antiPattern.steps[(size_t) step][column] = gates[(size_t) step];
            }
        }
    }
}

void fillMacros (EngineSnapshot& record, const SnapshotLiveValues& live)
{
    for (int macro = 0; macro < macroCount; ++macro)
    {
        SnapshotLiveMacro values;
        live.readMacro (macro, values);
        auto& destination = record.macros[(size_t) macro];
        destination.position = values.position;
        destination.min = values.min;
        destination.max = values.max;
        copyMacroTarget (values.target, destination.target);
    }

    const auto count = std::clamp (live.macroMaskCount(), 0, macroMaskCapacity);
    record.macroMaskCount = count;
    for (int slot = 0; slot < count; ++slot)
        record.macroMasks[(size_t) slot] = live.macroMask (slot);
    std::fill (record.macroMasks.begin() + count, record.macroMasks.end(), 0u);
}
} // namespace

void fillEngineSnapshot (EngineSnapshot& record, const SnapshotLiveValues& live, VoiceSoundFamilies* soundFamilies)
{
    SnapshotLiveSettings settings;
    live.readSettings (settings);

    record.stepsZoom = settings.stepsZoom;
    fillMelodicSide (record.pattern, live, 0, settings);
    fillMelodicSide (record.antiPattern, live, 1, settings);

    for (int lane = 0; lane < passLaneCount; ++lane)
    {
        live.readLaneParams (lane, record.laneParams[(size_t) lane]);
        live.readLaneSteps (lane, record.laneSteps[(size_t) lane]);
    }

    for (int lane = 0; lane < sequencerLaneCount; ++lane)
        record.laneHidden[(size_t) lane] = asFlag (settings.laneHidden[(size_t) lane]);
    record.deviceSplit = settings.deviceSplit;
    record.scaleMode = settings.scaleMode;
    record.scaleKey = settings.scaleKey;
    record.scaleSource = settings.scaleSource;
    std::copy (settings.userScaleKeys.begin(), settings.userScaleKeys.end(), record.userScaleKeys.begin());
    record.noteLength = settings.noteLength;
    record.noteVelocity = settings.noteVelocity;
    record.noteRootKey = settings.noteRootKey;
    record.noteTranspose = settings.noteTranspose;
    record.deviceOwnedA = asFlag (settings.deviceOwnedA);
    record.deviceOwnedB = asFlag (settings.deviceOwnedB);

    record.rhythmStepCount = std::clamp (settings.rhythmLength, 0, patternStepCapacity);
    record.rhythmSpeed = settings.rhythmSpeed;
    record.rhythmSwing = settings.rhythmSwing;
    record.rhythmSwingGrid = settings.rhythmSwingGrid;
    record.rhythmChannel = settings.rhythmChannel;
    record.channelMask = settings.channelMask;
    for (int voice = 0; voice < rhythmVoiceCount; ++voice)
        fillVoice (record.voices[(size_t) voice], live, voice, record.rhythmStepCount, soundFamilies);

    fillChordPart (record, live, settings);
    fillAutomation (record, live); // after both melodic sides: it overrides their follower columns
    fillMacros (record, live);

    record.speed = settings.speed;
    record.channelA = settings.channelA;
    record.distributeA = settings.distributeA;
    record.channelB = settings.channelB;
    record.distributeB = settings.distributeB;
    record.baseAccent = settings.baseAccent;
    record.inputMode = settings.inputMode;
    record.outputMode = settings.outputMode;
    record.syncType = settings.syncType;
    record.timeSigNumerator = settings.timeSigNumerator;
    record.timeSigDenominator = settings.timeSigDenominator;
    record.bpm = settings.bpm;
    record.virtualMidi = settings.virtualMidi;
    record.swing = settings.swing;
    record.swingGrid = settings.swingGrid;
    record.humanizeAmount = settings.humanizeAmount;
    record.trigSeed = settings.trigSeed;

    // A reused record must not keep the tables of what it held before.
    record.playbackTables.present = 0;
    live.deriveTables (record);
}

int soundFamilyForVoice (const juce::String& instrumentCode, int note) noexcept
{
    struct CodeFamily
    {
        const char* code;
        int family;
    };
    static constexpr CodeFamily families[] = {
        { "BD", 0 }, { "EK", 0 }, { "SD", 1 }, { "RS", 2 }, { "CP", 3 }, { "CL", 3 }, { "LT", 4 }, { "MT", 5 },
        { "HT", 6 }, { "LC", 7 }, { "MC", 8 }, { "HC", 9 }, { "MA", 10 }, { "CB", 11 }, { "CH", 12 }, { "OH", 13 },
        { "CY", 14 },
    };

    for (const auto& entry : families)
        if (instrumentCode.equalsIgnoreCase (entry.code))
            return entry.family;

    if (note < 40)
        return 0;
    return note < 60 ? 8 : 12;
}

void copyMacroTarget (const juce::String& text, std::array<char, macroTargetBytes>& destination) noexcept
{
    const auto* utf8 = text.toRawUTF8();
    auto length = std::min (std::strlen (utf8), destination.size() - 1);

    // A juce::String is valid UTF-8: step back over continuation bytes to the start of the
    // character that did not fit.
    if (length < std::strlen (utf8))
        while (length > 0 && (static_cast<unsigned char> (utf8[length]) & 0xC0) == 0x80)
            --length;

    std::memcpy (destination.data(), utf8, length);
    std::fill (destination.begin() + (std::ptrdiff_t) length, destination.end(), '\0');
}

void readLaneParams (const LanePassBindings& bindings, LaneParams& params) noexcept
{
    params.pass.iterations = loadCached (bindings.iterations);
    params.pass.repeats = loadCached (bindings.repeats);
    params.pass.impact = loadCached (bindings.impact);
    params.pass.threshold = loadCached (bindings.threshold);
    params.pass.pulses = loadCached (bindings.pulses);
    params.pass.rotation = loadCached (bindings.rotation);
    params.baseline = loadCached (bindings.baseline);
}

bool readLaneSteps (const LaneValueBindings& bindings, LaneSteps& steps) noexcept
{
    steps.seed = (std::uint64_t) loadCached (bindings.values.seed());
    steps.iteration = loadCached (bindings.values.iteration());

    // Records are reused: one that copied these values before and saw no change since keeps them.
    const auto stamp = bindings.values.valuesStamp();
    if (steps.valuesStamp == stamp)
        return false;

    steps.valuesStamp = stamp;
    for (size_t i = 0; i < steps.values.size(); ++i)
        steps.values[i] = loadCached (bindings.values[i]);
    return true;
}

void readAutomationLane (const AutomationTargetBindings& bindings, AutomationLaneRecord& record,
                         std::array<std::int32_t, automationStepCount>& gates) noexcept
{
    record.type = loadCached (bindings.type);
    record.number = loadCached (bindings.number);
    record.channel = loadCached (bindings.channel);
    record.min = loadCached (bindings.min);
    record.max = loadCached (bindings.max);
    record.defaultValue = loadCached (bindings.defaultValue);
    record.rangeMin = loadCached (bindings.rangeMin);
    record.rangeMax = loadCached (bindings.rangeMax);
    record.sequencer = loadCached (bindings.sequencer);
    record.parameterCcMsb = loadCached (bindings.parameterCcMsb);
    record.parameterCcLsb = loadCached (bindings.parameterCcLsb);
    record.parameterCcMinValue = loadCached (bindings.parameterCcMinValue);
    record.parameterCcMaxValue = loadCached (bindings.parameterCcMaxValue);
    record.parameterCcDefaultValue = loadCached (bindings.parameterCcDefaultValue);
    record.parameterNrpnMsb = loadCached (bindings.parameterNrpnMsb);
    record.parameterNrpnLsb = loadCached (bindings.parameterNrpnLsb);
    record.parameterNrpnMinValue = loadCached (bindings.parameterNrpnMinValue);
    record.parameterNrpnMaxValue = loadCached (bindings.parameterNrpnMaxValue);
    record.parameterNrpnDefaultValue = loadCached (bindings.parameterNrpnDefaultValue);

    for (size_t step = 0; step < (size_t) automationStepCount; ++step)
    {
        record.values[step] = loadCached (bindings.stepValues[step]);
        gates[step] = loadCached (bindings.stepGates[step]);
    }
}
} // namespace ostrel
