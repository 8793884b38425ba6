#include "Sequencer/PassLanes.h"

#include "Sequencer/LaneArithmetic.h"
#include "Utility/ParameterLayout.h"

#include <cstdio>
#include <numeric>

namespace ostrel
{
namespace
{
using namespace laneMath;

static_assert (numPassLanes == passLaneCount);

constexpr std::array<const char*, passLaneParameterCount> passLaneParameterSuffixes {
    "ITERATIONS", "REPEATS", "ROTATION", "THRESHOLD", "SPLIT", "BASELINE", "PULSES"
};

constexpr int maxPassCycle = 256;
constexpr int thresholdLimit = 100;
constexpr int rotationLimit = 100;
constexpr int maxSplit = 127;
constexpr int maxEntropyShift = 12;
constexpr std::uint32_t entropyMultiplier = 0x9e3779b1u;
constexpr std::uint32_t entropyAddend = 0x5e75892eu;
constexpr std::uint64_t entropyGolden = 0x9e3779b97f4a7c15ull;

void formatId (ParameterIdBuffer& buffer, const char* prefix, const char* suffix) noexcept
{
    std::snprintf (buffer.data(), buffer.size(), "%s:%s", prefix, suffix);
}

juce::String upperCased (const char* text)
{
    return juce::String (text).toUpperCase();
}

float effectiveValue (const PassLaneContext& context, const char* id, float stored) noexcept
{
    return id != nullptr ? context.effective (id, stored) : stored;
}

int effectiveRounded (const PassLaneContext& context, const char* id, std::int32_t stored, int low, int high) noexcept
{
    return (int) clampTo<std::int64_t> (roundHalfEven (effectiveValue (context, id, (float) stored)), low, high);
}

const char* laneParameterId (const PassLaneContext& context, int lane, PassLaneParameter parameter) noexcept
{
    return context.names != nullptr ? context.names->parameterId (lane, parameter) : nullptr;
}

// Each modulated lane parameter as the evaluator reads it; the snapshot fill keeps the same values.
int modulatedIterations (const PassLaneContext& context, int lane) noexcept
{
    return effectiveRounded (context, laneParameterId (context, lane, iterationsParameter),
                             context.snapshot->laneParams[(size_t) lane].pass.iterations, 1, maxIterations);
}

int modulatedRepeats (const PassLaneContext& context, int lane) noexcept
{
    return effectiveRounded (context, laneParameterId (context, lane, repeatsParameter),
                             context.snapshot->laneParams[(size_t) lane].pass.repeats, 1, maxRepeats);
}

int modulatedThreshold (const PassLaneContext& context, int lane) noexcept
{
    return effectiveRounded (context, laneParameterId (context, lane, thresholdParameter),
                             context.snapshot->laneParams[(size_t) lane].pass.threshold, -thresholdLimit, thresholdLimit);
}

int modulatedSplit (const PassLaneContext& context, int lane) noexcept
{
    return effectiveRounded (context, laneParameterId (context, lane, splitParameter), context.snapshot->deviceSplit, 0,
                             maxSplit);
}

float modulatedRotation (const PassLaneContext& context, int lane) noexcept
{
    const float rotation = clampTo (effectiveValue (context, laneParameterId (context, lane, rotationParameter),
                                                    (float) context.snapshot->laneParams[(size_t) lane].pass.rotation),
                                    (float) -rotationLimit, (float) rotationLimit);
    return std::isnan (rotation) ? 0.0f : rotation;
}

float modulatedPulses (const PassLaneContext& context, int lane) noexcept
{
    return effectiveValue (context, laneParameterId (context, lane, pulsesParameter),
                           (float) context.snapshot->laneParams[(size_t) lane].pass.pulses);
}

float modulatedBaseline (const PassLaneContext& context, int lane) noexcept
{
    return effectiveValue (context, laneParameterId (context, lane, baselineParameter),
                           (float) context.snapshot->laneParams[(size_t) lane].baseline);
}

/** The lane's row of the record's derived tables when the context may read them, else null. */
const PassLaneParameters* derivedLaneParameters (const PassLaneContext& context, int lane) noexcept
{
    const auto* tables = playbackTablesOf (context);
    return tables != nullptr ? &tables->passLanes[(size_t) lane] : nullptr;
}

int clampLevel (std::int64_t value, int lane, int levels) noexcept
{
    return (int) clampTo<std::int64_t> (value, lane == octaveLane ? lowestOctave : 0, std::max (levels, 1) - 1);
}

int automationSequencer (const EngineSnapshot& snapshot, int lane) noexcept
{
    return snapshot.automation[(size_t) (lane - firstAutomationLane)].sequencer;
}

int rhythmVoiceLaneLength (const EngineSnapshot& snapshot, int voice) noexcept
{
    const int rhythmLength = recordStepCount (snapshot.rhythmStepCount);
    if (rhythmLength <= 0)
        return 1;
    const int own = snapshot.voices[(size_t) voice].stepCount;
    return (own > 0 && own < rhythmLength) ? own : rhythmLength;
}

int columnValue (const MelodicPattern& side, std::int64_t step, int column) noexcept
{
    if (step < 0 || step >= patternStepCapacity)
        return 0;
    return side.steps[(size_t) step][(size_t) column];
}

/** A uniform number in [0, 1) from the deviation value and its index. */
double entropyUniform (int deviationValue, int deviationIndex) noexcept
{
    const std::uint32_t h = (std::uint32_t) deviationValue * entropyMultiplier + (std::uint32_t) deviationIndex + entropyAddend;
    return unitInterval (splitMix64Finalise ((std::uint64_t) h * entropyGolden));
}

bool isPulse (std::int64_t position, int laneLength, double pulseCount) noexcept
{
    if (pulseCount >= laneLength)
        return true;
    const float ratio = (float) pulseCount / (float) laneLength;
    const float current = std::floor ((float) position * ratio);
    const float previous = position == 0 ? -1.0f : std::floor ((float) (position - 1) * ratio);
    return current != previous;
}

/** knownSide: the step's side (lane 7 at the step and its side pass) when the caller already
    worked it out, 0 or 1; -1 works it out here. */
int passLaneAt (const PassLaneContext& context, int lane, int pass, std::int64_t step, std::int64_t offset,
                  std::int64_t length, float* deviation, int levels, bool* inActiveQuarter,
                  std::int64_t absoluteStep, int knownSide = -1) noexcept
{
    auto report = [&] (float amount, bool active)
    {
        if (deviation != nullptr)
            *deviation = amount;
        if (inActiveQuarter != nullptr)
            *inActiveQuarter = active;
    };

    if (context.snapshot == nullptr || lane < 0 || lane >= passLaneCount)
    {
        report (0.0f, true);
        return 0;
    }

    const auto& snapshot = *context.snapshot;
    const std::int64_t windowLength = std::max<std::int64_t> (length, 1);
    const int resolvedPass = resolvePass (context, pass);
    const std::int64_t position = floorMod (step - offset, windowLength);
    const std::int64_t s = position + offset;

    auto patternSideAt = [&] (std::int64_t atStep, int atPass)
    {
        return passLaneAt (context, patternLane, atPass, atStep, offset, windowLength, nullptr, firingLevels,
                             nullptr, -1) != 0;
    };

    // A hidden sequencer lane plays the steps as written.
    if (lane < sequencerLaneCount && snapshot.laneHidden[(size_t) lane] != 0)
    {
        report (0.0f, true);
        const auto clampedStep = clampTo<std::int64_t> (s, 0, patternStepCapacity - 1);
        int raw;

        if (lane == entropyLane)
            return 0;
        if (lane == patternLane)
            raw = columnValue (snapshot.pattern, clampedStep, lane);
        else
            raw = columnValue (patternSideAt (clampedStep, resolvedPass) ? snapshot.antiPattern : snapshot.pattern,
                               clampedStep, lane);

        return levels == firingLevels ? (raw != 0 ? 1 : 0) : clampLevel (raw, lane, levels);
    }

    const auto& params = snapshot.laneParams[(size_t) lane].pass;
    const auto* derived = derivedLaneParameters (context, lane);
    const int laneSteps = laneLength (snapshot, lane);
    const std::int64_t laneStep = floorMod (s, laneSteps);
    const int iterations = derived != nullptr ? derived->iterations : modulatedIterations (context, lane);
    const int repeats = derived != nullptr ? derived->repeats : modulatedRepeats (context, lane);

    const auto quarter = floorToInt64 (std::floor ((float) laneStep * (4.0f / (float) laneSteps)));
    const bool active = quarter >= 4 || (quarter >= 0 && (((std::uint32_t) params.impact >> quarter) & 1u) != 0);

    const std::int64_t lanePass = absoluteStep >= 0 ? absoluteStep / windowLength : resolvedPass;
    const int sidePass = toInt (lanePass);
    const std::int64_t pageOffset = active ? floorMod (lanePass / repeats, iterations) * laneSteps : 0;

    float rotation = derived != nullptr ? derived->rotation : modulatedRotation (context, lane);
    if (levels != firingLevels)
        rotation = (float) roundHalfEven (rotation);

    const float turn = rotation / 100.0f;
    const std::int64_t sourcePosition = floorMod (position - roundHalfEven ((float) windowLength * turn), windowLength);
    const std::int64_t rotatedStep = floorMod (laneStep - roundHalfEven (turn * (float) laneSteps), laneSteps);
    const int deviationIndex = (int) floorMod (rotatedStep + pageOffset, laneTableSize);

    const bool readsPattern = lane == patternLane || laneFollowsSequencer (snapshot, lane);
    const bool antiSide = ! readsPattern && (knownSide >= 0 ? knownSide != 0 : patternSideAt (s, sidePass));
    const int value = columnValue (antiSide ? snapshot.antiPattern : snapshot.pattern, sourcePosition + offset, lane);
    const int deviationValue = snapshot.laneSteps[(size_t) lane].values[(size_t) deviationIndex];

    if (deviationValue <= 0)
    {
        report (0.0f, active);
        if (levels == firingLevels)
            return lane == entropyLane ? 0 : (value != 0 ? 1 : 0);
        return clampLevel (value, lane, levels);
    }

    const int threshold = derived != nullptr ? derived->threshold : modulatedThreshold (context, lane);

    if (levels == firingLevels)
    {
        bool set = value != 0;

        if (lane == deviceLane)
        {
            // Notes above the split point go to the other device.
            const int split = derived != nullptr ? derived->split : modulatedSplit (context, lane);
            const int octave = passLaneAt (context, octaveLane, sidePass, s, offset, windowLength, deviation, 4,
                                             nullptr, absoluteStep);
            const int key = passLaneAt (context, keyLane, sidePass, s, offset, windowLength, deviation, 12,
                                          nullptr, absoluteStep);
            const int pitch = context.transposePitch (key, patternSideAt (s, sidePass));
            const int shift = passLaneAt (context, entropyLane, sidePass, s, offset, windowLength, nullptr,
                                            firingLevels, nullptr, absoluteStep);
            if ((std::int64_t) shift + pitch + 12 * (std::int64_t) octave + 24 > split)
                set = ! set;
        }

        bool result = deviationValue > threshold ? set : ! set;
        float amount = firingAmount (result, (float) deviationValue, (float) threshold);

        const float pulses = derived != nullptr ? derived->pulses : modulatedPulses (context, lane);
        const double pulseCount = std::isnan (pulses) ? 0.0
                                                      : std::ceil ((double) laneSteps
                                                                   * clampTo ((double) pulses, 0.0, 100.0) / 100.0);
        if (pulseCount > 0.0 && isPulse (rotatedStep, laneSteps, pulseCount))
        {
            result = ! result;
            amount = -amount;
        }

        report (amount, active);

        if (lane == entropyLane)
        {
            const float drive = result ? amount : 0.0f;
            if (drive <= 0.0f)
                return 0;
            const double shift = std::min (1.0, (double) drive) * (2.0 * entropyUniform (deviationValue, deviationIndex) - 1.0)
                               * maxEntropyShift;
            return (int) clampTo<std::int64_t> (roundHalfEven (shift), -maxEntropyShift, maxEntropyShift);
        }

        return result ? 1 : 0;
    }

    const int level = clampLevel (value, lane, levels);
    if (threshold == 0)
    {
        report (0.0f, active);
        return level;
    }

    const float reach = (float) std::abs (threshold);
    const float drawn = (float) deviationValue;
    float amount = valueAmount (reach, drawn);
    std::int64_t result;

    if (threshold < 0)
    {
        amount = -amount;
        result = level + roundHalfEven ((float) level * amount);
    }
    else
    {
        // The key lane walks the circle of fifths with its deviation value.
        const std::int64_t target = lane == keyLane ? floorMod ((std::int64_t) deviationValue * 7, std::max (levels, 1))
                                                    : std::max (levels, 1) - 1;
        result = level + roundHalfEven ((float) (target - level) * amount);
    }

    report (amount, active);
    return clampLevel (result, lane, levels);
}
} // namespace

//==============================================================================
PassLaneNames::PassLaneNames()
{
    for (int lane = 0; lane < passLaneCount; ++lane)
    {
        laneIds[(size_t) lane] = passLaneNames[(size_t) lane];
        prefixes[(size_t) lane] = passLaneIds[(size_t) lane];
        displayNames.add (passLaneTitles[(size_t) lane]);

        for (int p = 0; p < passLaneParameterCount; ++p)
            formatId (parameterIds[(size_t) lane][(size_t) p], prefixes[(size_t) lane], passLaneParameterSuffixes[(size_t) p]);
    }
}

const char* PassLaneNames::parameterId (int lane, PassLaneParameter parameter) const noexcept
{
    if (lane < 0 || lane >= passLaneCount || parameter < 0 || parameter >= passLaneParameterCount)
        return nullptr;
    return parameterIds[(size_t) lane][(size_t) parameter].data();
}

PartLaneParameterIds::PartLaneParameterIds()
{
    for (int voice = 0; voice < rhythmVoiceCount; ++voice)
        for (int lane = 0; lane < rhythmLaneCount; ++lane)
        {
            const auto prefix = "RHYTHM:" + juce::String (rhythmLaneNames[(size_t) voice]) + ":"
                              + upperCased (rhythmLaneAspects[(size_t) lane]);
            for (int field = 0; field < fieldCount; ++field)
                formatId (rhythm[(size_t) voice][(size_t) lane][(size_t) field], prefix.toRawUTF8(),
                          passLaneFields[(size_t) field].suffix);
        }

    for (int lane = 0; lane < chordLaneCount; ++lane)
    {
        const auto prefix = "CHORD:" + upperCased (chordLaneAspects[(size_t) lane]);
        for (int field = 0; field < fieldCount; ++field)
            formatId (chord[(size_t) lane][(size_t) field], prefix.toRawUTF8(), passLaneFields[(size_t) field].suffix);
    }
}

float ParameterModulation::operator() (const char* parameterId, float stored) const noexcept
{
    if (function == nullptr)
        return stored;
    const float value = function (user, parameterId, stored);
    return std::isfinite (value) ? value : stored;
}

int PitchTransposition::operator() (int key, bool antiPatternSide) const noexcept
{
    return function != nullptr ? function (user, key, antiPatternSide) : key;
}

//==============================================================================
StepWindow zoomStepWindow (int count, int zoomPercent) noexcept
{
    count = std::max (count, 0);
    zoomPercent = clampTo (zoomPercent, -100, 100);

    if (zoomPercent > 0)
    {
        const int played = (int) std::max<std::int64_t> (1, roundHalfEven ((100.0 - zoomPercent) / 100.0 * count));
        return { played, std::max (0, count - played) };
    }

    if (zoomPercent < 0)
        return { (int) std::max<std::int64_t> (1, roundHalfEven ((zoomPercent + 100.0) / 100.0 * count)), 0 };

    return { count, 0 };
}

int effectiveStepsZoom (const PassLaneContext& context) noexcept
{
    if (context.snapshot == nullptr)
        return 0;
    if (const auto* tables = playbackTablesOf (context))
        return tables->zoom;
    return effectiveRounded (context, stepsZoomParameterId, context.snapshot->stepsZoom, -100, 100);
}

PassLaneParameters passLaneParameters (const PassLaneContext& context, int lane) noexcept
{
    if (context.snapshot == nullptr || lane < 0 || lane >= passLaneCount)
        return {};
    if (const auto* derived = derivedLaneParameters (context, lane))
        return *derived;

    PassLaneParameters parameters;
    parameters.iterations = modulatedIterations (context, lane);
    parameters.repeats = modulatedRepeats (context, lane);
    parameters.threshold = modulatedThreshold (context, lane);
    parameters.split = modulatedSplit (context, lane);
    parameters.rotation = modulatedRotation (context, lane);
    parameters.pulses = modulatedPulses (context, lane);
    parameters.baseline = modulatedBaseline (context, lane);
    return parameters;
}

float passLaneBaseline (const PassLaneContext& context, int lane) noexcept
{
    if (context.snapshot == nullptr || lane < 0 || lane >= passLaneCount)
        return 0.0f;
    const auto* derived = derivedLaneParameters (context, lane);
    return derived != nullptr ? derived->baseline : modulatedBaseline (context, lane);
}

int recordStepCount (std::int32_t count) noexcept
{
    return clampTo<std::int32_t> (count, 0, patternStepCapacity);
}

int evaluatePassLane (const PassLaneContext& context, int lane, int pass, int step, int offset, int length,
                      float* deviation, int levels, bool* inActiveQuarter, std::int64_t absoluteStep) noexcept
{
    return passLaneAt (context, lane, pass, step, offset, length, deviation, levels, inActiveQuarter, absoluteStep);
}

int laneValue (const PassLaneContext& context, int lane, int pass, int step, int offset, int length,
               float* deviation, int levels, bool* inActiveQuarter, std::int64_t absoluteStep) noexcept
{
    if (context.snapshot != nullptr && pass < 0 && laneFollowsSequencer (*context.snapshot, lane))
    {
        const bool followsChord = automationSequencer (*context.snapshot, lane) >= firstChordFollower;
        const auto running = std::max<std::int64_t> (0, followsChord ? context.chordRunningStep
                                                                     : context.rhythmRunningStep);
        pass = toInt (running / laneLength (*context.snapshot, lane));
    }

    int result = evaluatePassLane (context, lane, pass, step, offset, length, deviation, levels, inActiveQuarter,
                                   absoluteStep);

    if (lane == muteLane && levels == firingLevels && result == 0
        && melodicTrigSuppressed (context, pass, step, offset, length, absoluteStep))
        result = 1;

    return result;
}

bool melodicTrigSuppressed (const PassLaneContext& context, int pass, int step, int offset, int length,
                            std::int64_t absoluteStep) noexcept
{
    if (context.renderTrigs == nullptr && ! context.onPlaybackThread)
        return false;
    return melodicTrigMutes (context, pass, step, offset, length, absoluteStep);
}

bool melodicTrigMutes (const PassLaneContext& context, int pass, int step, int offset, int length,
                       std::int64_t absoluteStep) noexcept
{
    if (length < 1)
        return false;
    const auto index = floorMod (step, std::min (length, trigStepCapacity));
    if (context.renderTrigs != nullptr)
    {
        const auto ownPass = (std::int64_t) resolvePass (context, pass) + floorDiv ((std::int64_t) step - offset, length);
        return context.renderTrigs->suppresses (ownPass, index);
    }
    if (context.trigs == nullptr)
        return false;
    const auto& melodic = context.trigs->melodic;
    if (absoluteStep >= 0)
        return melodic.playbackSuppresses (absoluteStep / length, index);
    return context.playing && melodic.preview.isSet (index);
}

int passLaneSide (const PassLaneContext& context, int pass, int step, int offset, int length,
                  std::int64_t absoluteStep) noexcept
{
    // The side exactly as the evaluator reads it for a lane that does not read the pattern lane
    // itself: lane 7 at the step wrapped into the window, in the lane's side pass.
    if (context.snapshot == nullptr)
        return 0;
    const std::int64_t windowLength = std::max<std::int64_t> (length, 1);
    const std::int64_t s = floorMod ((std::int64_t) step - offset, windowLength) + offset;
    const int sidePass = toInt (absoluteStep >= 0 ? absoluteStep / windowLength : (std::int64_t) resolvePass (context, pass));
    return passLaneAt (context, patternLane, sidePass, s, offset, windowLength, nullptr, firingLevels, nullptr, -1) != 0
               ? 1
               : 0;
}

int evaluatePassLaneOnSide (const PassLaneContext& context, int lane, int pass, int step, int offset, int length,
                            int levels, std::int64_t absoluteStep, int side) noexcept
{
    return passLaneAt (context, lane, pass, step, offset, length, nullptr, levels, nullptr, absoluteStep,
                       side != 0 ? 1 : 0);
}

bool usesAntiPattern (const PassLaneContext& context, int step, int offset, int length, int pass,
                      std::int64_t absoluteStep) noexcept
{
    const int wrapped = length >= 1 ? toInt ((std::int64_t) offset + floorMod ((std::int64_t) step - offset, length))
                                    : step;
    return evaluatePassLane (context, patternLane, pass, wrapped, offset, length, nullptr, firingLevels, nullptr,
                             absoluteStep) != 0;
}

int melodicStepWindow (const PassLaneContext& context, bool applyZoom, int* skipped) noexcept
{
    const int count = context.snapshot != nullptr ? recordStepCount (context.snapshot->pattern.stepCount) : 0;
    const auto window = applyZoom ? zoomStepWindow (count, effectiveStepsZoom (context)) : StepWindow { count, 0 };

    if (skipped != nullptr)
        *skipped = window.skipped;
    return window.played;
}

int resolvePass (const PassLaneContext& context, int pass) noexcept
{
    if (pass >= 0)
        return pass;

    std::int64_t resolved = context.currentPass;
    if (! context.snapshotPinned && context.bondStep >= 0)
    {
        const int window = melodicStepWindow (context, true);
        if (window > 0)
            resolved = context.bondStep / window;
    }

    return std::max (0, toInt (resolved));
}

int laneIndexOf (const PassLaneNames& names, const char* text) noexcept
{
    if (text == nullptr)
        return -1;

    for (int lane = 0; lane < passLaneCount; ++lane)
    {
        const char* id = names.laneIds[(size_t) lane];
        if (id != nullptr && juce::CharacterFunctions::compareIgnoreCase (juce::CharPointer_UTF8 (id),
                                                                           juce::CharPointer_UTF8 (text)) == 0)
            return lane;
    }

    return -1;
}

bool laneFollowsSequencer (const EngineSnapshot& snapshot, int lane) noexcept
{
    if (! isAutomationLane (lane))
        return false;
    const int sequencer = automationSequencer (snapshot, lane);
    return sequencer >= firstRhythmFollower && sequencer <= lastChordFollower;
}

int laneLength (const EngineSnapshot& snapshot, int lane) noexcept
{
    int length = recordStepCount (snapshot.pattern.stepCount);

    if (isAutomationLane (lane))
    {
        const int sequencer = automationSequencer (snapshot, lane);
        if (sequencer >= firstChordFollower && sequencer <= lastChordFollower)
            length = recordStepCount (snapshot.chordStepCount);
        else if (sequencer >= firstRhythmFollower && sequencer < firstChordFollower)
            length = rhythmVoiceLaneLength (snapshot, sequencer - firstRhythmFollower);
    }

    return std::max (length, 1);
}

//==============================================================================
namespace
{
/** Passes after which one lane repeats. */
int lanePassCycle (const PassLaneContext& context, const char* iterationsId, std::int32_t iterations,
                   const char* repeatsId, std::int32_t repeats) noexcept
{
    const auto pages = roundHalfEven (effectiveValue (context, iterationsId, (float) iterations));
    if (pages < 2)
        return 1;
    return effectiveRounded (context, repeatsId, repeats, 1, maxRepeats)
         * (int) clampTo<std::int64_t> (pages, 1, maxIterations);
}

/** Passes after which pass lane 0..42 repeats, from its own parameters. */
int passLaneCycleOf (const PassLaneContext& context, int lane) noexcept
{
    const auto& params = context.snapshot->laneParams[(size_t) lane].pass;
    return lanePassCycle (context, laneParameterId (context, lane, iterationsParameter), params.iterations,
                          laneParameterId (context, lane, repeatsParameter), params.repeats);
}

int combineCycles (int cycle, int laneCycle) noexcept
{
    const auto combined = std::lcm ((std::int64_t) cycle, (std::int64_t) laneCycle);
    return (int) clampTo<std::int64_t> (combined, 1, maxPassCycle);
}
} // namespace

int chordPassCycle (const PassLaneContext& context) noexcept
{
    if (context.snapshot == nullptr)
        return 1;

    int cycle = 1;
    for (int lane = 0; lane < chordLaneCount; ++lane)
    {
        const auto& params = context.snapshot->chordDeviation[(size_t) lane].pass;
        const auto* ids = context.partLaneIds != nullptr ? &context.partLaneIds->chord[(size_t) lane] : nullptr;
        cycle = combineCycles (cycle, lanePassCycle (context, ids != nullptr ? (*ids)[0].data() : nullptr, params.iterations,
                                                     ids != nullptr ? (*ids)[1].data() : nullptr, params.repeats));
    }
    return cycle;
}

int rhythmPassCycle (const PassLaneContext& context, int voice) noexcept
{
    if (context.snapshot == nullptr || voice < 0 || voice >= rhythmVoiceCount)
        return 1;

    const auto& snapshot = *context.snapshot;
    int cycle = 1;

    for (int lane = 0; lane < rhythmLaneCount; ++lane)
    {
        const auto& params = snapshot.voices[(size_t) voice].deviation[(size_t) lane].pass;
        const auto* ids = context.partLaneIds != nullptr ? &context.partLaneIds->rhythm[(size_t) voice][(size_t) lane]
                                                         : nullptr;
        cycle = combineCycles (cycle, lanePassCycle (context, ids != nullptr ? (*ids)[0].data() : nullptr, params.iterations,
                                                     ids != nullptr ? (*ids)[1].data() : nullptr, params.repeats));
    }

    // An automation lane's sequencer value carries four bits of voice: voices above 15 cannot be
    // followed, and 16 + voice would name the chord part for them.
    if (voice < firstRhythmFollower)
        for (int a = 0; a < automationLaneCount; ++a)
        {
            const auto& automation = snapshot.automation[(size_t) a];
            if (automation.type == 0 || automation.sequencer != firstRhythmFollower + voice)
                continue;

            cycle = combineCycles (cycle, passLaneCycleOf (context, firstAutomationLane + a));
        }

    return cycle;
}
int melodicFoldLaneCycle (const PassLaneContext& context, int lane) noexcept
{
    if (context.snapshot == nullptr || lane < 0 || lane >= passLaneCount)
        return 0;
    if (isAutomationLane (lane))
    {
        const auto& automation = context.snapshot->automation[(size_t) (lane - firstAutomationLane)];
        if (automation.type == 0 || automation.sequencer < 0 || automation.sequencer >= firstRhythmFollower)
            return 0;
    }
    return passLaneCycleOf (context, lane);
}

int melodicPassCycle (const PassLaneContext& context) noexcept
{
    int cycle = 1;
    for (int lane = 0; lane < passLaneCount; ++lane)
        if (const int laneCycle = melodicFoldLaneCycle (context, lane); laneCycle > 0)
            cycle = combineCycles (cycle, laneCycle);
    return cycle;
}
} // namespace ostrel
