#include "Service/Bindings/ChordBindings.h"
#include "Service/State/StateLimits.h"

#include "Sequencer/PassLanes.h"
#include "Service/State/ChordPattern.h"
#include "Utility/ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Service
{
namespace
{
const juce::Identifier chordId { "chord" };
const juce::Identifier patternId { "pattern" };
const juce::Identifier valueId { "value" };
const juce::Identifier hiddenId { "hidden" };
const juce::Identifier rootKeyId { "rootKey" };
const juce::Identifier genScaleId { "genScale" };

const juce::Identifier keyId { "key" };
const juce::Identifier octaveId { "octave" };
const juce::Identifier inversionId { "inversion" };
const juce::Identifier holdId { "hold" };
const juce::Identifier muteId { "mute" };
const juce::Identifier accentId { "accent" };
const juce::Identifier slideId { "slide" };
const juce::Identifier lockId { "lock" };
const juce::Identifier intervalsId { "intervals" };
const juce::Identifier coupleId { "couple" };

constexpr int noGenScale = -1;
constexpr int maxChordKey = 11;
// The ranges the chord commands write; anything else came from outside.
constexpr int minChordOctave = -2;
constexpr int maxChordOctave = 7;
constexpr int maxChordInversion = 8;
constexpr int maxCoupleMode = 6;
constexpr int intervalLow = -128;
constexpr int intervalHigh = 127;

const std::array<juce::Identifier, ChordBindings::laneCount>& stepDeviationIds()
{
    static const std::array<juce::Identifier, ChordBindings::laneCount> ids {
        juce::Identifier ("dev:bright"), juce::Identifier ("dev:add7"), juce::Identifier ("dev:drop5"),
        juce::Identifier ("dev:invert"), juce::Identifier ("dev:octave"), juce::Identifier ("dev:retrig"),
    };
    return ids;
}

const std::array<juce::Identifier, ChordBindings::laneCount>& laneTreeTypes()
{
    static const std::array<juce::Identifier, ChordBindings::laneCount> types {
        juce::Identifier ("deviation:bright"), juce::Identifier ("deviation:add7"),
        juce::Identifier ("deviation:drop5"),  juce::Identifier ("deviation:invert"),
        juce::Identifier ("deviation:octave"), juce::Identifier ("deviation:retrig"),
    };
    return types;
}

const ostrel::PartLaneParameterIds& chordPartLaneIds()
{
    static const ostrel::PartLaneParameterIds ids;
    return ids;
}

int flag (int value) noexcept { return value != 0 ? 1 : 0; }

int load (const ostrel::CachedInt& value) noexcept { return ostrel::loadCached (value); }

/** A pass parameter as its parameter's declared range allows. */
int chordPassField (const ostrel::CachedInt& value, int field) noexcept
{
    const auto& range = ostrel::passLaneFields[(size_t) field];
    return std::clamp (load (value), range.minimum, range.maximum);
}

/** The lane tree of a chord lane, appended to "chord" when missing, recorded with `undo`: the lane
    belongs to the edit that made the pattern need it. */
juce::ValueTree getOrCreateLane (juce::ValueTree chord, const juce::Identifier& type, juce::UndoManager* undo)
{
    auto lane = chord.getChildWithName (type);

    if (! lane.isValid())
    {
        lane = juce::ValueTree (type);
        chord.appendChild (lane, undo);
    }

    return lane;
}

bool isBlank (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

/** One interval item: leading white space, an optional sign, then the digits that follow. */
int readIntervalItem (const char* begin, const char* end) noexcept
{
    while (begin < end && isBlank (*begin))
        ++begin;

    bool negative = false;

    if (begin < end && (*begin == '-' || *begin == '+'))
        negative = *begin++ == '-';

    std::int64_t magnitude = 0;

    // Anything beyond the interval range clamps alike, so stop counting there.
    while (begin < end && *begin >= '0' && *begin <= '9' && magnitude <= intervalHigh + 1)
        magnitude = magnitude * 10 + (*begin++ - '0');

    return (int) std::clamp<std::int64_t> (negative ? -magnitude : magnitude, intervalLow, intervalHigh);
}
} // namespace

//==============================================================================
void bindCached (ostrel::CachedInt& value, const juce::ValueTree& tree, const juce::Identifier& property,
                 juce::UndoManager* undo, int defaultValue)
{
    if (value.getValueTree() == tree && value.getPropertyID() == property && value.getUndoManager() == undo
        && value.getDefault().load() == defaultValue)
        return;

    auto target = tree;
    value.referTo (target, property, undo, AtomicWrapper<int> (defaultValue));
}

void bindCached (ostrel::CachedText& value, const juce::ValueTree& tree, const juce::Identifier& property,
                 juce::UndoManager* undo, const juce::String& defaultValue)
{
    if (value.getValueTree() == tree && value.getPropertyID() == property && value.getUndoManager() == undo
        && value.getDefault() == defaultValue)
        return;

    auto target = tree;
    value.referTo (target, property, undo, defaultValue);
}

void presetUnbound (ostrel::CachedInt& value, int defaultValue) noexcept
{
    value.setDefault (defaultValue);
    *value = AtomicWrapper<int> (defaultValue);
}

void bindParameterInt (ostrel::CachedInt& value, const juce::String& parameterId, const ParameterLookup& lookup,
                       juce::UndoManager* undo)
{
    const auto node = lookup.paramNode ? lookup.paramNode (parameterId) : juce::ValueTree();
    const auto stored = lookup.parameterDefault ? lookup.parameterDefault (parameterId) : 0.0f;

    // Truncated toward zero, as an integer parameter's value reads.
    int defaultValue = 0;
    if (std::isfinite (stored))
        defaultValue = (int) std::clamp<double> (std::trunc ((double) stored), std::numeric_limits<int>::min(),
                                                 std::numeric_limits<int>::max());

    bindCached (value, node, valueId, undo, defaultValue);
}

ostrel::ChordIntervals parseIntervalText (const juce::String& text)
{
    std::array<int, ostrel::ChordIntervals::capacity> read {};
    int readCount = 0;

    const char* p = text.toRawUTF8();

    while (readCount < ostrel::ChordIntervals::capacity)
    {
        const char* itemEnd = p;
        while (*itemEnd != 0 && *itemEnd != ',')
            ++itemEnd;

        const char* first = p;
        while (first < itemEnd && isBlank (*first))
            ++first;

        if (first < itemEnd)
            read[(size_t) readCount++] = readIntervalItem (first, itemEnd);

        if (*itemEnd == 0)
            break;

        p = itemEnd + 1;
    }

    std::sort (read.begin(), read.begin() + readCount);

    ostrel::ChordIntervals intervals;

    for (int i = 0; i < readCount; ++i)
    {
        const auto v = read[(size_t) i];

        if (v < 1 || (intervals.count > 0 && intervals.intervals[(size_t) intervals.count - 1] == v))
            continue;

        intervals.intervals[(size_t) intervals.count++] = (std::int8_t) v;
    }

    return intervals;
}

ScaleNotes scalePitchClasses (int scale) noexcept
{
    const auto& row = ChordBindings::scaleMaps_[(size_t) std::clamp (scale, 0, scaleCount - 1)];
    ScaleNotes notes;

    for (auto entry : row)
    {
        const auto pitchClass = ((entry % scaleDegreeCount) + scaleDegreeCount) % scaleDegreeCount;
        const auto end = notes.pitchClasses.begin() + notes.count;

        if (std::find (notes.pitchClasses.begin(), end, pitchClass) == end)
            notes.pitchClasses[(size_t) notes.count++] = pitchClass;
    }

    std::sort (notes.pitchClasses.begin(), notes.pitchClasses.begin() + notes.count);
    return notes;
}

//==============================================================================
ChordBindings::ChordBindings (Hooks hooksToUse) : hooks (std::move (hooksToUse))
{
    // Until a pattern is bound there is no scale of its own.
    presetUnbound (chordGenScale_, noGenScale);

    for (auto& lane : chordLanes_)
    {
        ostrel::CachedInt* const fields[] = { &lane.iterations, &lane.repeats, &lane.impact,
                                              &lane.threshold,  &lane.pulses,  &lane.rotation };

        for (int field = 0; field < ostrel::PartLaneParameterIds::fieldCount; ++field)
            presetUnbound (*fields[field], ostrel::passLaneFields[(size_t) field].defaultValue);
    }
}

ChordBindings::~ChordBindings() = default;

void ChordBindings::connectChord (const juce::ValueTree& state, juce::UndoManager* undo)
{
    lanesOutOfSize_ = 0;

    if (hooks.reflectChordStyle)
        hooks.reflectChordStyle();

    auto chord = state.getChildWithName (chordId);
    auto pattern = chord.getChildWithName (patternId);

    if (! pattern.isValid())
    {
        liveChordStepCount_.store (0);
    }
    else
    {
        const int count = pattern.getNumChildren();
        liveChordStepCount_.store (count);

        bindCached (chordRootKey_, pattern, rootKeyId, undo, 0);
        bindCached (chordGenScale_, pattern, genScaleId, undo, noGenScale);

        for (int k = 0; k < std::min (count, stepCapacity); ++k)
        {
            auto step = pattern.getChild (k);

            if (! step.isValid())
                continue;

            auto& binding = chordSteps_[(size_t) k];
            bindCached (binding.key, step, keyId, undo, 0);
            bindCached (binding.octave, step, octaveId, undo, 0);
            bindCached (binding.inversion, step, inversionId, undo, 0);
            bindCached (binding.hold, step, holdId, undo, 0);
            bindCached (binding.mute, step, muteId, undo, 0);
            bindCached (binding.accent, step, accentId, undo, 0);
            bindCached (binding.slide, step, slideId, undo, 0);
            bindCached (binding.lock, step, lockId, undo, 0);
            bindCached (binding.intervals, step, intervalsId, undo, {});
            bindCached (binding.couple, step, coupleId, undo, 0);

            for (int lane = 0; lane < laneCount; ++lane)
                bindCached (binding.deviation[(size_t) lane], step, stepDeviationIds()[(size_t) lane], undo, 0);
        }

        if (count > 0)
        {
            for (int i = 0; i < laneCount; ++i)
            {
                // Every edit that changes the step count or a lane's passes fits the lanes inside
                // its own transaction, and a state from outside is fitted by its upgrade: a fit
                // here would have no undo, so a lane out of size is counted and bound as it is.
                auto& record = chordLanes_[(size_t) i];
                const auto lane = chord.getChildWithName (laneTreeTypes()[(size_t) i]);
                bindCached (record.hidden, lane, hiddenId, undo, 0);

                const int steps = lane.getNumChildren();
                lanesOutOfSize_ += steps != laneStepsFor (record, count) ? 1 : 0;

                for (int l = 0; l < std::min (steps, laneStepCapacity); ++l)
                    bindCached (record.values[(size_t) l], lane.getChild (l), valueId, undo, 0);
            }
        }
    }

    if (hooks.markLaneOrderStale)
        hooks.markLaneOrderStale();

    if (hooks.resetInputChord)
        hooks.resetInputChord();

    if (hooks.refreshChannelMask)
        hooks.refreshChannelMask();
}

int ChordBindings::laneStepsFor (const ChordLaneRecord& record, int patternSteps) noexcept
{
    const auto iterations = std::clamp (load (record.iterations), 1, maxIterations);
    return (int) std::min<std::int64_t> ((std::int64_t) patternSteps * iterations, laneStepCapacity);
}

void ChordBindings::fitLanesToPattern (const juce::ValueTree& state, juce::UndoManager* undo)
{
    auto chord = state.getChildWithName (chordId);
    const int count = chord.getChildWithName (patternId).getNumChildren();

    if (count < 1)
        return;

    for (int i = 0; i < laneCount; ++i)
    {
        auto lane = getOrCreateLane (chord, laneTreeTypes()[(size_t) i], undo);
        ostrel::resizeLaneSteps (lane, laneStepsFor (chordLanes_[(size_t) i], count), undo);
    }
}

void ChordBindings::connectChordLaneParams (const ParameterLookup& lookup, juce::UndoManager* undo)
{
    const auto& ids = chordPartLaneIds().chord;

    for (int lane = 0; lane < laneCount; ++lane)
    {
        auto& record = chordLanes_[(size_t) lane];
        // In the order of the parameter ids.
        ostrel::CachedInt* const fields[] = { &record.iterations, &record.repeats, &record.impact,
                                              &record.threshold,  &record.pulses,  &record.rotation };

        for (int field = 0; field < ostrel::PartLaneParameterIds::fieldCount; ++field)
            bindParameterInt (*fields[field], juce::String (ids[(size_t) lane][(size_t) field].data()), lookup, undo);
    }
}

//==============================================================================
void ChordBindings::readChordSettings (ostrel::SnapshotLiveSettings& settings) const
{
    settings.chordStepCount = std::clamp (liveChordStepCount_.load(), 0, stepCapacity);

    for (int lane = 0; lane < laneCount; ++lane)
        settings.chordLaneHidden[(size_t) lane] = load (chordLanes_[(size_t) lane].hidden) != 0;

    settings.chordRootKey = std::clamp (load (chordRootKey_), 0, maxChordKey);

    const auto genScale = load (chordGenScale_);
    settings.chordGenScale = genScale >= 0 && genScale < scaleCount ? genScale : noGenScale;
}

void ChordBindings::readChordLane (int lane, ostrel::ChordDeviationLane& record) const
{
    if (lane < 0 || lane >= laneCount)
    {
        record = {};
        return;
    }

    const auto& source = chordLanes_[(size_t) lane];
    record.pass.iterations = chordPassField (source.iterations, 0);
    record.pass.repeats = chordPassField (source.repeats, 1);
    record.pass.impact = chordPassField (source.impact, 2);
    record.pass.threshold = chordPassField (source.threshold, 3);
    record.pass.pulses = chordPassField (source.pulses, 4);
    record.pass.rotation = chordPassField (source.rotation, 5);

    for (size_t i = 0; i < record.values.size(); ++i)
        record.values[i] = std::clamp (load (source.values[i]), 0, maxLaneValue);
}

void ChordBindings::readChordStep (int step, ostrel::ChordStepRecord& record) const
{
    const auto count = std::clamp (liveChordStepCount_.load(), 0, stepCapacity);

    if (step < 0 || step >= count)
    {
        record = {};
        return;
    }

    const auto& source = chordSteps_[(size_t) step];
    record.key = std::clamp (load (source.key), 0, maxChordKey);
    record.octave = std::clamp (load (source.octave), minChordOctave, maxChordOctave);
    record.inversion = std::clamp (load (source.inversion), -maxChordInversion, maxChordInversion);
    record.hold = flag (load (source.hold));
    record.mute = flag (load (source.mute));
    record.accent = flag (load (source.accent));
    record.slide = flag (load (source.slide));
    record.intervals = parseIntervalText (source.intervals.get());

    for (int lane = 0; lane < laneCount; ++lane)
        record.deviation[(size_t) lane] = flag (load (source.deviation[(size_t) lane]));

    record.couple = std::clamp (load (source.couple), 0, maxCoupleMode);
}

ScaleNotes ChordBindings::currentScaleNotes (int scaleModeValue, int& key, int& scale) const noexcept
{
    key = std::clamp (load (chordRootKey_), 0, maxChordKey);

    scale = load (chordGenScale_);
    if (scale < 0 || scale >= scaleCount)
        scale = std::clamp (scaleModeValue, 0, scaleCount - 1);

    return scalePitchClasses (scale);
}
} // namespace Service
