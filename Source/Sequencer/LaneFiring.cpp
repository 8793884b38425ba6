#include "Sequencer/LaneFiring.h"

#include "Sequencer/LaneArithmetic.h"
#include "Sequencer/ChordStage.h"

namespace ostrel
{
namespace
{
using namespace laneMath;

constexpr int humanizeLevels = 101;
constexpr int percentLimit = 100;
constexpr double defaultSwing = 50.0;
constexpr int swingGridEveryOtherStep = 1;

constexpr std::array<double, 7> speedFactors { 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1.0, 2.0, 4.0 };
constexpr std::array<double, 10> chordSpeedFactors { 1.0 / 128, 1.0 / 64, 1.0 / 32, 1.0 / 16, 1.0 / 8,
                                                     1.0 / 4,   1.0 / 2,  1.0,      2.0,      4.0 };
constexpr double defaultChordSpeedFactor = 1.0 / 16;

int effectiveRounded (const PassLaneContext& context, const ParameterIdBuffer* id, std::int32_t stored) noexcept
{
    const float value = id != nullptr ? context.effective (id->data(), (float) stored) : (float) stored;
    return toInt (roundHalfEven (value));
}

/** The voice's lane parameters: the macro-modulated stored values, rounded, impact included;
    read from the record's derived tables when the context may. */
LaneSource rhythmLaneParameters (const PassLaneContext& context, int voice, int lane) noexcept
{
    if (const auto* tables = playbackTablesOf (context))
    {
        const auto& derived = tables->rhythmLanes[(size_t) voice][(size_t) lane];
        LaneSource source;
        source.iterations = derived.iterations;
        source.repeats = derived.repeats;
        source.impact = derived.impact;
        source.threshold = derived.threshold;
        source.pulses = derived.pulses;
        source.rotation = derived.rotation;
        return source;
    }

    const auto& params = context.snapshot->voices[(size_t) voice].deviation[(size_t) lane].pass;
    const auto* ids = context.partLaneIds != nullptr ? &context.partLaneIds->rhythm[(size_t) voice][(size_t) lane]
                                                     : nullptr;
    auto field = [&] (int index, std::int32_t stored)
    {
        return effectiveRounded (context, ids != nullptr ? &(*ids)[(size_t) index] : nullptr, stored);
    };

    LaneSource source;
    source.iterations = field (0, params.iterations);
    source.repeats = field (1, params.repeats);
    source.impact = field (2, params.impact);
    source.threshold = field (3, params.threshold);
    source.pulses = field (4, params.pulses);
    source.rotation = field (5, params.rotation);
    return source;
}

/** A chord lane's parameters as the chord part plays them: the stored values, no macro, so the
    index the panels draw is the one playback reads. */
LaneSource chordLaneParameters (const PassLaneContext& context, int lane) noexcept
{
    const auto& params = context.snapshot->chordDeviation[(size_t) lane].pass;

    LaneSource source;
    source.iterations = params.iterations;
    source.repeats = params.repeats;
    source.impact = params.impact;
    source.threshold = params.threshold;
    source.pulses = params.pulses;
    source.rotation = params.rotation;
    return source;
}

bool validVoice (int voice) noexcept
{
    return voice >= 0 && voice < rhythmVoiceCount;
}

int rhythmPatternLength (const EngineSnapshot& snapshot) noexcept
{
    return std::max (1, recordStepCount (snapshot.rhythmStepCount));
}

/** The voice's own step count when it lies in 1..length, else length. */
int voiceWindow (const EngineSnapshot& snapshot, int voice, int length) noexcept
{
    const int own = snapshot.voices[(size_t) voice].stepCount;
    return (own >= 1 && own <= length) ? own : length;
}

int rhythmStepField (const RhythmStepRecord& record, int lane) noexcept
{
    switch (lane)
    {
        case triggerLane:       return record.trig != 0 ? 100 : 0;
        case rhythmAccentLane:  return record.accent != 0 ? 100 : 0;
        case rhythmRatchetLane: return record.ratchet != 0 ? 100 : 0;
        default:                return record.humanize;
    }
}

/** The deviation-table index of step s in a lane of length c at a pass. */
int deviationIndexOf (const LaneSource& source, std::int64_t pass, std::int64_t step, std::int64_t length,
                      bool* inActiveQuarter) noexcept
{
    const std::int64_t c = std::max<std::int64_t> (length, 1);
    const std::int64_t s = floorMod (step, c);
    const auto quarter = floorToInt64 (std::floor ((float) s * (4.0f / (float) c)));
    const bool active = quarter >= 4 || (quarter >= 0 && (((std::uint32_t) source.impact >> quarter) & 1u) != 0);

    const int iterations = clampTo (source.iterations, 1, maxIterations);
    const int repeats = clampTo (source.repeats, 1, maxRepeats);
    const std::int64_t pageOffset = active ? c * floorMod (floorDiv (pass, repeats), iterations) : 0;

    const float rotation = (float) clampTo (source.rotation, -percentLimit, percentLimit);
    const std::int64_t rotatedStep = floorMod (s - roundHalfEven (rotation / 100.0f * (float) c), c);

    if (inActiveQuarter != nullptr)
        *inActiveQuarter = active;
    return (int) floorMod (pageOffset + rotatedStep, laneTableSize);
}

/** The zoomed windows of the pattern and of a voice for a rhythm length: from the record's
    derived tables when the context may read them and the length is the record's own. */
struct RhythmWindows
{
    StepWindow pattern;
    StepWindow voice;
};

RhythmWindows rhythmWindowsOf (const PassLaneContext& context, int voice, int length) noexcept
{
    const auto& snapshot = *context.snapshot;
    if (const auto* tables = playbackTablesOf (context); tables != nullptr && length == recordStepCount (snapshot.rhythmStepCount))
    {
        const auto& own = tables->rhythmVoiceWindows[(size_t) voice];
        return { { tables->rhythmWindow.played, tables->rhythmWindow.skipped }, { own.played, own.skipped } };
    }

    const int zoom = effectiveStepsZoom (context);
    return { zoomStepWindow (rhythmPatternLength (snapshot), zoom), zoomStepWindow (voiceWindow (snapshot, voice, length), zoom) };
}

/** Steps 3 to 7 of the rhythm evaluation, for any number of levels. */
int evaluateRhythmLane (const PassLaneContext& context, int voice, int lane, int step, int length, int pass,
                        bool* inActiveQuarter, std::int64_t absoluteStep, bool applyZoom, int sourceStep,
                        int levels, int laneKind, StepWindow& voiceSteps) noexcept
{
    const auto& snapshot = *context.snapshot;
    const auto windows = rhythmWindowsOf (context, voice, length);
    voiceSteps = (absoluteStep >= 0 || applyZoom) ? windows.voice : StepWindow { voiceWindow (snapshot, voice, length), 0 };

    const int patternLength = rhythmPatternLength (snapshot);
    const auto patternWindow = windows.pattern;
    std::int64_t evaluationStep = step;
    std::int64_t evaluationPass = pass;

    if (absoluteStep >= 0)
    {
        evaluationPass = absoluteStep / patternWindow.played;
        evaluationStep = patternWindow.skipped + absoluteStep % patternWindow.played;
    }

    const auto& voiceRecord = snapshot.voices[(size_t) voice];
    const auto& laneValues = voiceRecord.deviation[(size_t) lane].values;
    const auto played = voiceSteps.played;
    const auto skipped = voiceSteps.skipped;

    // The rotation moves only the deviation index: the step that is read never moves. With an
    // absolute step the voice's own index is the zoomed voice window's (rhythmVoiceStepIndex).
    const auto readStep = [&] (int)
    {
        const std::int64_t index = absoluteStep >= 0
                                     ? skipped + floorMod (absoluteStep, std::max (played, 1))
                                     : floorMod (sourceStep >= 0 ? sourceStep : step, played) + skipped;
        if (index < 0 || index >= patternStepCapacity)
            return 0;
        return rhythmStepField (voiceRecord.steps[(size_t) index], lane);
    };
    const auto readDeviation = [&] (int index)
    {
        return (index >= 0 && index < laneTableSize) ? laneValues[(size_t) index] : 0;
    };

    auto source = rhythmLaneParameters (context, voice, lane);
    source.step = readStep;
    source.deviation = readDeviation;

    return evaluateLane (source, laneKind, toInt (std::max<std::int64_t> (evaluationPass, 0)), toInt (evaluationStep),
                         patternLength, nullptr, levels, inActiveQuarter);
}
} // namespace

//==============================================================================
int evaluateLane (const LaneSource& source, int laneKind, int pass, int step, int length, float* deviation,
                  int levels, bool* inActiveQuarter) noexcept
{
    const std::int64_t c = std::max (length, 1);
    bool active = true;
    const int deviationIndex = deviationIndexOf (source, pass, step, c, &active);
    const std::int64_t s = floorMod (step, c);
    const float rotation = (float) clampTo (source.rotation, -percentLimit, percentLimit);
    const int rotatedStep = (int) floorMod (s - roundHalfEven (rotation / 100.0f * (float) c), c);

    const int value = source.step ? source.step (rotatedStep) : 0;
    const int deviationValue = source.deviation ? source.deviation (deviationIndex) : 1;
    const int levelCount = std::max (levels, 1);

    auto report = [&] (float amount)
    {
        if (deviation != nullptr)
            *deviation = amount;
        if (inActiveQuarter != nullptr)
            *inActiveQuarter = active;
    };

    if (deviationValue < 1)
    {
        report (0.0f);
        return levels == firingLevels ? (value != 0 ? 1 : 0) : clampTo (value, 0, levelCount - 1);
    }

    const int threshold = clampTo (source.threshold, -percentLimit, percentLimit);

    if (levels == firingLevels)
    {
        const bool set = value != 0;
        bool result = deviationValue > threshold ? set : ! set;
        float amount = firingAmount (result, (float) deviationValue, (float) threshold);

        const double pulseCount = std::ceil ((double) c * clampTo (source.pulses, 0, percentLimit) / 100.0);
        if (pulseCount >= 1.0)
        {
            const auto pulses = (std::int64_t) pulseCount;
            const bool pulse = pulses >= c || rotatedStep == 0
                            || (rotatedStep * pulses) / c != ((rotatedStep - 1) * pulses) / c;
            if (pulse)
            {
                result = ! result;
                amount = -amount;
            }
        }

        report (amount);
        return result ? 1 : 0;
    }

    const int level = clampTo (value, 0, levelCount - 1);
    if (threshold == 0)
    {
        report (0.0f);
        return level;
    }

    float amount = valueAmount ((float) std::abs (threshold), (float) deviationValue);
    std::int64_t result;

    if (threshold > 0)
    {
        const std::int64_t target = laneKind == keyLaneKind ? floorMod ((std::int64_t) deviationValue * 7, levelCount)
                                                            : levelCount - 1;
        result = level + roundHalfEven ((float) (target - level) * amount);
    }
    else
    {
        amount = -amount;
        result = level + roundHalfEven ((float) level * amount);
    }

    report (amount);
    return (int) clampTo<std::int64_t> (result, 0, levelCount - 1);
}

//==============================================================================
int rhythmLaneFires (const PassLaneContext& context, int voice, int lane, int step, int length, int pass,
                     bool* inActiveQuarter, std::int64_t absoluteStep, bool applyZoom, int sourceStep) noexcept
{
    if (inActiveQuarter != nullptr)
        *inActiveQuarter = true;
    if (context.snapshot == nullptr || lane < 0 || lane >= rhythmLaneCount || ! validVoice (voice) || length < 1)
        return 0;

    StepWindow voiceSteps;
    int result = evaluateRhythmLane (context, voice, lane, step, length, pass, inActiveQuarter, absoluteStep, applyZoom,
                                     sourceStep, firingLevels, firingLaneKind, voiceSteps);

    if (absoluteStep >= 0 && lane == triggerLane && result == 1 && context.onPlaybackThread && context.trigs != nullptr)
    {
        const auto played = voiceSteps.played;
        const auto index = floorMod (floorMod (absoluteStep, played), std::min (played, trigStepCapacity));
        if (context.trigs->voices[(size_t) voice].playback.isSet (index))
            result = 0;
    }

    return result;
}

HumanizeAmount rhythmLaneValue (const PassLaneContext& context, int voice, int step, int length, int pass,
                                std::int64_t absoluteStep) noexcept
{
    if (context.snapshot == nullptr || ! validVoice (voice) || length < 1)
        return {};

    StepWindow voiceSteps;
    const int value = evaluateRhythmLane (context, voice, humanizeLane, toInt (floorMod (step, length)), length,
                                          std::max (pass, 0), nullptr, absoluteStep, false, -1, humanizeLevels,
                                          humanizeLaneKind, voiceSteps);

    const double strength = clampTo (context.snapshot->humanizeAmount, 0, percentLimit) / 100.0;
    return { value > 0, 2.0 * (clampTo (value, 0, percentLimit) / 100.0) * strength };
}

bool chordLaneFires (const PassLaneContext& context, int lane, int step, int pass, int marked) noexcept
{
    if (context.snapshot == nullptr || lane < 0 || lane >= chordLaneCount)
        return false;

    const auto& snapshot = *context.snapshot;
    const int steps = recordStepCount (snapshot.chordStepCount);
    if (steps <= 0 || ((snapshot.chordDevHiddenMask >> lane) & 1u) != 0)
        return false;

    const auto& lanePass = snapshot.chordDeviation[(size_t) lane].pass;
    const bool anyStepUsesLane = marked >= 0 ? marked != 0 : ((snapshot.chordDevPresentMask >> lane) & 1u) != 0;
    if (lanePass.threshold <= 0 && lanePass.pulses <= 0 && ! anyStepUsesLane)
        return false;

    const auto& laneValues = snapshot.chordDeviation[(size_t) lane].values;
    const auto readStep = [&] (int index)
    {
        return snapshot.chordSteps[(size_t) floorMod (index, steps)].deviation[(size_t) lane] != 0 ? 1 : 0;
    };
    const auto readDeviation = [&] (int index)
    {
        return (index >= 0 && index < laneTableSize) ? laneValues[(size_t) index] : 0;
    };

    auto source = chordLaneParameters (context, lane);
    source.step = readStep;
    source.deviation = readDeviation;
    return evaluateLane (source, firingLaneKind, pass, step, steps, nullptr, firingLevels, nullptr) != 0;
}

bool chordLaneFiresNow (const PassLaneContext& context, int lane, int step) noexcept
{
    if (context.snapshot == nullptr)
        return false;
    const int steps = recordStepCount (context.snapshot->chordStepCount);
    if (steps <= 0)
        return false;
    return chordLaneFires (context, lane, step, toInt (std::max<std::int64_t> (chordStepCounter (context), 0) / steps));
}

std::int64_t partStepCounter (const PassLaneContext& context, double partFactor, std::int64_t runningStep) noexcept
{
    if (context.bondStep >= 0)
    {
        const double globalFactor = context.snapshot != nullptr ? speedFactor (speedIndex (context.snapshot->speed)) : 1.0;
        if (partFactor != globalFactor && globalFactor > 0.0)
            return floorToInt64 (partFactor / globalFactor * (double) context.bondStep);
        return context.bondStep;
    }

    return runningStep >= 0 ? runningStep : context.stepCounter;
}

std::int64_t chordStepCounter (const PassLaneContext& context) noexcept
{
    const double factor = context.snapshot != nullptr ? chordSpeedFactor (context.snapshot->chordSpeed) : 1.0;
    return partStepCounter (context, factor, context.chordRunningStep);
}

std::int64_t rhythmStepCounter (const PassLaneContext& context) noexcept
{
    const double factor = context.snapshot != nullptr ? speedFactor (context.snapshot->rhythmSpeed) : 1.0;
    return partStepCounter (context, factor, context.rhythmRunningStep);
}

int currentRhythmPass (const PassLaneContext& context) noexcept
{
    if (context.snapshot == nullptr)
        return std::max (context.currentPass, 0);

    const int played = zoomStepWindow (rhythmPatternLength (*context.snapshot), effectiveStepsZoom (context)).played;

    if (context.bondStep >= 0)
        return toInt (context.bondStep / std::max (played, 1));
    if (! context.playing)
        return std::max (context.currentPass, 0);
    return context.stepCounter < 0 ? 0 : toInt (context.stepCounter / std::max (played, 1));
}

int currentMelodicPass (const PassLaneContext& context) noexcept
{
    if (context.bondStep >= 0)
    {
        const int window = melodicStepWindow (context, true);
        if (window > 0)
            return std::max (0, toInt (context.bondStep / window));
    }
    return std::max (context.currentPass, 0);
}

int rhythmLaneFiresAtStep (const PassLaneContext& context, int voice, int lane, int step) noexcept
{
    if (context.snapshot == nullptr)
        return 0;
    const int length = recordStepCount (context.snapshot->rhythmStepCount);
    if (length < 1)
        return 0;
    return rhythmLaneFires (context, voice, lane, toInt (floorMod (step, length)), length, currentRhythmPass (context),
                            nullptr, -1, true, -1);
}

int rhythmLaneFiresInPass (const PassLaneContext& context, int voice, int lane, int step, int sourceStep) noexcept
{
    if (context.snapshot == nullptr)
        return 0;
    const int length = recordStepCount (context.snapshot->rhythmStepCount);
    if (length < 1)
        return 0;
    return rhythmLaneFires (context, voice, lane, toInt (floorMod (step, length)), length, currentRhythmPass (context),
                            nullptr, -1, false, sourceStep);
}

int rhythmStepKindInPass (const PassLaneContext& context, int voice, int step) noexcept
{
    if (context.snapshot == nullptr || ! validVoice (voice))
        return 0;
    const int length = recordStepCount (context.snapshot->rhythmStepCount);
    if (length <= 0)
        return 0;

    const int pass = currentMelodicPass (context);
    auto fires = [&] (int lane)
    {
        return rhythmLaneFires (context, voice, lane, step, length, pass, nullptr, -1, true, -1) != 0;
    };

    if (! fires (triggerLane))
        return 0;
    if (fires (rhythmRatchetLane))
        return 5;
    return fires (rhythmAccentLane) ? 2 : 1;
}

int rhythmDeviationIndex (const PassLaneContext& context, int voice, int lane, int step) noexcept
{
    if (context.snapshot == nullptr || ! validVoice (voice) || lane < 0 || lane >= rhythmLaneCount)
        return 0;
    const int length = recordStepCount (context.snapshot->rhythmStepCount);
    if (length <= 0)
        return 0;

    return deviationIndexOf (rhythmLaneParameters (context, voice, lane), currentRhythmPass (context), step, length,
                             nullptr);
}

int chordDeviationIndex (const PassLaneContext& context, int lane, int step) noexcept
{
    if (context.snapshot == nullptr || lane < 0 || lane >= chordLaneCount)
        return 0;
    const int length = recordStepCount (context.snapshot->chordStepCount);
    if (length <= 0)
        return 0;

    const auto pass = std::max<std::int64_t> (chordStepCounter (context), 0) / length;
    return deviationIndexOf (chordLaneParameters (context, lane), pass, step, length, nullptr);
}

int rhythmVoiceLength (const EngineSnapshot& snapshot, int voice) noexcept
{
    const int length = recordStepCount (snapshot.rhythmStepCount);
    if (validVoice (voice) && length > 0)
    {
        const int own = snapshot.voices[(size_t) voice].stepCount;
        return (own > 0 && own < length) ? own : length;
    }
    return std::max (length, 1);
}

int rhythmVoiceStepWindow (const PassLaneContext& context, int voice, int* skipped) noexcept
{
    const int length = context.snapshot != nullptr ? rhythmVoiceLength (*context.snapshot, voice) : 1;
    return applyStepsMacro (context, length, skipped);
}

int applyStepsMacro (const PassLaneContext& context, int count, int* skipped) noexcept
{
    const auto window = zoomStepWindow (count, effectiveStepsZoom (context));
    if (skipped != nullptr)
        *skipped = window.skipped;
    return window.played;
}

int rhythmVoiceStepIndex (const PassLaneContext& context, int voice, std::int64_t runningStep, int length) noexcept
{
    if (context.snapshot == nullptr || runningStep < 0 || ! validVoice (voice) || length < 1)
        return -1;

    const auto window = rhythmWindowsOf (context, voice, length).voice;
    return toInt (window.skipped + floorMod (runningStep, std::max (window.played, 1)));
}

void fillPlaybackTables (EngineSnapshot& record, const PassLaneContext& context) noexcept
{
    auto& tables = record.playbackTables;
    tables.present = 0;
    if (context.snapshot != &record)
        return;

    // Worked out exactly as the evaluators work them out without the tables.
    auto live = context;
    live.snapshotTables = false;

    tables.zoom = effectiveStepsZoom (live);
    const int rhythmLength = recordStepCount (record.rhythmStepCount);
    const auto patternWindow = zoomStepWindow (rhythmPatternLength (record), tables.zoom);
    tables.rhythmWindow = { patternWindow.played, patternWindow.skipped };
    for (int voice = 0; voice < rhythmVoiceCount; ++voice)
    {
        // A record without rhythm steps is never read through its voice windows.
        const auto window = rhythmLength >= 1 ? zoomStepWindow (voiceWindow (record, voice, rhythmLength), tables.zoom)
                                              : StepWindow { 1, 0 };
        tables.rhythmVoiceWindows[(size_t) voice] = { window.played, window.skipped };
    }
    for (int voice = 0; voice < rhythmVoiceCount; ++voice)
        for (int lane = 0; lane < rhythmLaneCount; ++lane)
        {
            const auto source = rhythmLaneParameters (live, voice, lane);
            auto& derived = tables.rhythmLanes[(size_t) voice][(size_t) lane];
            derived.iterations = source.iterations;
            derived.repeats = source.repeats;
            derived.impact = source.impact;
            derived.threshold = source.threshold;
            derived.pulses = source.pulses;
            derived.rotation = source.rotation;
        }
    for (int lane = 0; lane < passLaneCount; ++lane)
        tables.passLanes[(size_t) lane] = passLaneParameters (live, lane);
    for (int voice = 0; voice < rhythmVoiceCount; ++voice)
        tables.rhythmVoiceLengths[(size_t) voice] = rhythmVoiceLength (record, voice);
    const int chordLength = recordStepCount (record.chordStepCount);
    for (int step = 0; step < patternStepCapacity; ++step)
        tables.chordPlans[(size_t) step] = step < chordLength ? chordStepPlanOf (record, step) : ChordStepPlan {};
    tables.present = 1;
}

//==============================================================================
double speedFactor (int index) noexcept
{
    return (index >= 0 && index < (int) speedFactors.size()) ? speedFactors[(size_t) index] : 1.0;
}

double chordSpeedFactor (int index) noexcept
{
    return (index >= 0 && index < (int) chordSpeedFactors.size()) ? chordSpeedFactors[(size_t) index]
                                                                 : defaultChordSpeedFactor;
}

int speedIndex (float speed) noexcept
{
    if (! std::isfinite (speed))
        return -1;
    return toInt ((std::int64_t) clampTo (speed, -1.0e9f, 1.0e9f));
}

StepDuration stepDuration (double bpm, float speed) noexcept
{
    const double factor = speedFactor (speedIndex (speed));
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return { 0.0, factor };
    return { 15000.0 / (factor * bpm), factor * bpm };
}

double swingMove (double swingPercent) noexcept
{
    if (std::isnan (swingPercent))
        swingPercent = defaultSwing;
    if (swingPercent < 25.0)
        return -0.5;
    return std::min (swingPercent, 75.0) * 2.0 / 100.0 - 1.0;
}

double melodicStepTiming (const PassLaneContext& context, int step, int offset, int length, int pass,
                          std::int64_t absoluteStep) noexcept
{
    if (context.snapshot == nullptr)
        return 0.0;

    const auto& snapshot = *context.snapshot;
    const std::int64_t windowLength = std::max (length, 1);
    const std::int64_t position = floorMod ((std::int64_t) step - offset, windowLength);
    const std::int64_t index = offset + position;

    int micro = 0;
    if (index >= 0 && index < patternStepCapacity)
    {
        const int patternMicro = snapshot.pattern.steps[(size_t) index][melodicColumn::micro];
        const int antiMicro = snapshot.antiPattern.steps[(size_t) index][melodicColumn::micro];
        micro = patternMicro;
        if (patternMicro != antiMicro
            && usesAntiPattern (context, (int) index, offset, (int) windowLength, pass, absoluteStep))
            micro = antiMicro;
        micro = clampTo (micro, minMelodicMicro, maxMelodicMicro);
    }

    const double move = swingMove ((double) snapshot.swing);
    double swing = 0.0;
    if (snapshot.swingGrid == swingGridEveryOtherStep)
        swing = (position % 2 == 1) ? move : 0.0;
    else
        swing = (position % 4 == 2) ? 2.0 * move : 0.0;

    return swing + micro / microStepsPerStep;
}
} // namespace ostrel
