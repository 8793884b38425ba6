#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/StateLimits.h"

#include "Sequencer/PassLanes.h"
#include "Service/State/InstrumentCodes.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Utility/ParameterLayout.h"
#include "Utility/SettingsKeys.h"
#include "Utility/SubtreeWatch.h"

#include <algorithm>
#include <limits>

namespace Service
{
namespace
{
namespace rhythmIds = RhythmTree::ids;

using StateTree::clampedIntProperty;
using StateTree::flagProperty;
using StateTree::intProperty;

constexpr int minMicro = -192;
constexpr int maxMicro = 191;
constexpr int maxRatio = 8;
constexpr int maxStepLength = 12800;
constexpr int defaultLaneValue = 100;
constexpr int maxBaseline = 100;
constexpr int maxChannel = 16;
constexpr int intervalBits = 7;

const juce::Identifier& laneTreeType (int lane)
{
    static const std::array<juce::Identifier, RhythmBindings::laneCount> types {
        juce::Identifier ("deviation:trigger"), juce::Identifier ("deviation:accent"),
        juce::Identifier ("deviation:ratchet"), juce::Identifier ("deviation:humanize"),
    };
    return types[(size_t) lane];
}

const ostrel::PartLaneParameterIds& partLaneIds()
{
    static const ostrel::PartLaneParameterIds ids;
    return ids;
}

/** The step's intervals packed 7 bits apiece, the first in the lowest bits. */
std::uint64_t packedIntervals (const juce::ValueTree& step)
{
    const auto* text = step.getPropertyPointer (rhythmIds::iv);

    if (text == nullptr)
        return 0;

    const auto intervals = parseIntervalText (text->toString());
    std::uint64_t packed = 0;

    for (int i = 0; i < intervals.count; ++i)
        packed |= (std::uint64_t) intervals.intervals[(size_t) i] << (intervalBits * i);

    return packed;
}

void storeDefaults (RhythmBindings::RhythmStepRecord& cells) noexcept
{
    cells.trig.store (0);
    cells.accent.store (0);
    cells.ratchet.store (0);
    cells.humanize.store (0);
    cells.micro.store (0);
    cells.probability.store (100);
    cells.condition.store (0);
    cells.ratioA.store (1);
    cells.ratioB.store (1);
    cells.ratioInverted.store (0);
    cells.note.store (-1);
    cells.velocity.store (0);
    cells.length.store (0);
    cells.intervals.store (0);
    cells.origin.store (0);
}

/** A step's fields read by the rules of the rhythm step accessors, straight from the step tree
    (the accessors find the voice and step again for every field). */
void storeStep (RhythmBindings::RhythmStepRecord& cells, const juce::ValueTree& step)
{
    cells.trig.store (flagProperty (step, rhythmIds::trig) ? 1 : 0);
    cells.accent.store (flagProperty (step, rhythmIds::accent) ? 1 : 0);
    cells.ratchet.store (flagProperty (step, rhythmIds::ratchet) ? 1 : 0);
    cells.humanize.store (clampedIntProperty (step, rhythmIds::humanize, 0, 0, 100));
    cells.micro.store (clampedIntProperty (step, rhythmIds::micro, 0, minMicro, maxMicro));
    cells.probability.store (clampedIntProperty (step, rhythmIds::prob, 100, 0, 100));
    cells.condition.store (std::max (0, intProperty (step, rhythmIds::cnd, 0)));
    cells.ratioA.store (clampedIntProperty (step, rhythmIds::ratA, 1, 1, maxRatio));
    cells.ratioB.store (clampedIntProperty (step, rhythmIds::ratB, 1, 1, maxRatio));
    cells.ratioInverted.store (flagProperty (step, rhythmIds::ratNot) ? 1 : 0);

    const auto note = intProperty (step, rhythmIds::note, -1);
    cells.note.store (note >= 0 && note <= 127 ? note : -1);

    cells.velocity.store (clampedIntProperty (step, rhythmIds::vel, 0, 0, 127));
    cells.length.store (clampedIntProperty (step, rhythmIds::len, 0, 0, maxStepLength));
    cells.intervals.store (packedIntervals (step));
    cells.origin.store (RhythmTree::modelKind (step.getProperty (rhythmIds::origin).toString()));
}

void copyRhythmStepRecord (RhythmBindings::RhythmStepRecord& to, const RhythmBindings::RhythmStepRecord& from) noexcept
{
    to.trig.store (from.trig.load());
    to.accent.store (from.accent.load());
    to.ratchet.store (from.ratchet.load());
    to.humanize.store (from.humanize.load());
    to.micro.store (from.micro.load());
    to.probability.store (from.probability.load());
    to.condition.store (from.condition.load());
    to.ratioA.store (from.ratioA.load());
    to.ratioB.store (from.ratioB.load());
    to.ratioInverted.store (from.ratioInverted.load());
    to.note.store (from.note.load());
    to.velocity.store (from.velocity.load());
    to.length.store (from.length.load());
    to.intervals.store (from.intervals.load());
    to.origin.store (from.origin.load());
}

/** Moves cell `from` to `to`, the cells between them moving one place towards `from`, as
    moveChild moves children. `copy (destination, source)` copies one cell. */
template <typename Cells, typename Copy>
void moveRhythmCell (Cells& cells, int from, int to, Copy&& copy)
{
    typename Cells::value_type held;
    copy (held, cells[(size_t) from]);

    if (from < to)
        for (int k = from; k < to; ++k)
            copy (cells[(size_t) k], cells[(size_t) k + 1]);
    else
        for (int k = from; k > to; --k)
            copy (cells[(size_t) k], cells[(size_t) k - 1]);

    copy (cells[(size_t) to], held);
}

/** Stores what one changed property of a step changes in its record: a flag alone, anything
    else the whole step. */
void storeStepProperty (RhythmBindings::RhythmStepRecord& cells, const juce::ValueTree& step, const juce::Identifier& property)
{
    if (property == rhythmIds::trig)
        cells.trig.store (flagProperty (step, rhythmIds::trig) ? 1 : 0);
    else if (property == rhythmIds::accent)
        cells.accent.store (flagProperty (step, rhythmIds::accent) ? 1 : 0);
    else if (property == rhythmIds::ratchet)
        cells.ratchet.store (flagProperty (step, rhythmIds::ratchet) ? 1 : 0);
    else
        storeStep (cells, step);
}

/** The voice's own step count: 0 follows the pattern, a longer one is cut to the pattern. */
int ownStepCount (const juce::ValueTree& rhythm, int voice, int stepCount)
{
    if (stepCount < 1)
        return 0;

    const auto own = RhythmTree::voiceSteps (rhythm, voice);
    return own > stepCount ? stepCount : own;
}

/** A lane step's value as a cached integer reads it: absent is the default, a number from outside
    saturates, a non-finite one reads 0; the reader clamps it to the lane range. */
int laneStepValue (const juce::ValueTree& step)
{
    const auto* value = step.getPropertyPointer (rhythmIds::value);
    if (value == nullptr)
        return defaultLaneValue;

    // A restored lane holds short texts: read before the converter asks for each other kind.
    std::int32_t direct = 0;
    if (value->isString() && ostrel::readShortDecimal (value->toString().toRawUTF8(), direct))
        return direct;
    return juce::VariantConverter<AtomicWrapper<int>>::fromVar (*value).load();
}

/** The index of `child` among the "step" children of `parent`, else -1. Edits go through a
    lane or a pattern in order, so the child after `hint` (the one last found) is tried first;
    `clean` says no child was added, removed or moved since the hint was set, and `onlySteps`
    that every child is a step then, so the child's index is its step's. */
int stepIndexIn (const juce::ValueTree& parent, const juce::ValueTree& child, int& hint, bool clean, bool onlySteps)
{
    int at = -1;

    if (clean && hint >= 0)
    {
        // Undo replays an edit's writes backwards, so the child before the hint comes next then.
        if (parent.getChild (hint + 1) == child)
            at = hint + 1;
        else if (parent.getChild (hint) == child)
            at = hint;
        else if (hint > 0 && parent.getChild (hint - 1) == child)
            at = hint - 1;
    }

    if (at < 0)
        at = parent.indexOf (child);

    if (at < 0)
        return -1;

    hint = clean ? at : -1;

    if (clean && onlySteps)
        return at;

    int index = 0;

    for (int i = 0; i < at; ++i)
        if (parent.getChild (i).hasType (rhythmIds::step))
            ++index;

    return index;
}

/** Which of the four lanes a tree's type names, else -1. */
int rhythmLaneOfType (const juce::ValueTree& tree)
{
    for (int lane = 0; lane < RhythmBindings::laneCount; ++lane)
        if (tree.hasType (laneTreeType (lane)))
            return lane;
    return -1;
}

int passField (const ostrel::CachedInt& value, int field) noexcept
{
    const auto& range = ostrel::passLaneFields[(size_t) field];
    return std::clamp (ostrel::loadCached (value), range.minimum, range.maximum);
}
} // namespace

//==============================================================================
class RhythmBindings::ParkedRhythm
{
public:
    explicit ParkedRhythm (const juce::ValueTree& rhythmTree) : watch (rhythmTree) {}

    const juce::ValueTree& tree() const noexcept { return watch.tree(); }
    /** Something below the tree changed since it left: nothing recorded may be used. */
    bool changed() const noexcept { return watch.changed(); }

    /** One voice's step records; without them, the voice's steps were not current as it left. */
    struct Voice
    {
        juce::ValueTree pattern;
        int stepCount = -1;
        bool onlySteps = false;
        std::unique_ptr<std::array<RhythmStepRecord, stepCapacity>> steps;
    };

    KeptLanes lanes;
    std::array<Voice, voiceCount> voices;

private:
    Utility::SubtreeWatch watch;

    JUCE_DECLARE_NON_COPYABLE (ParkedRhythm)
};

//==============================================================================
RhythmBindings::RhythmBindings (Hooks hooksToUse) : hooks (std::move (hooksToUse))
{
    for (auto& slot : visibleRhythmVoices_)
        slot.store (-1);

    // Values read before their first binding read their defaults; set in place, so that the
    // unbound values cost no allocation.
    for (auto& voice : rhythmVoices_)
    {
        for (auto& lane : voice.lanes)
        {
            ostrel::CachedInt* const fields[] = { &lane.iterations, &lane.repeats, &lane.impact,
                                                  &lane.threshold,  &lane.pulses,  &lane.rotation };

            for (int field = 0; field < ostrel::PartLaneParameterIds::fieldCount; ++field)
                presetUnbound (*fields[field], ostrel::passLaneFields[(size_t) field].defaultValue);

            lane.values.fill (defaultLaneValue);
        }
    }
}

RhythmBindings::~RhythmBindings()
{
    boundRhythm.removeListener (this);
}

void RhythmBindings::connectRhythm (const juce::ValueTree& state, juce::UndoManager*)
{
    // The hooks below may change the tree; that is no reason to rebuild again.
    const juce::ScopedValueSetter<bool> rebuildingNow (rebuilding, true);
    lanesOutOfSize_ = 0;

    if (hooks.refreshDeviceOwned)
        hooks.refreshDeviceOwned();

    if (hooks.reflectStyles)
        hooks.reflectStyles();

    if (hooks.markOrdersStale)
        hooks.markOrdersStale();

    const auto rhythm = state.getChildWithName (rhythmIds::rhythm);
    liveRhythmStepCount_.store (0);
    // A tree that comes back unchanged since it left gives back the tables it had.
    auto parked = rhythm.isValid() && rhythm != boundRhythm ? takeParked (rhythm) : nullptr;
    follow (rhythm);

    const int stepCount = rhythm.isValid() ? RhythmTree::numSteps (rhythm) : 0;
    const int lanePatternLength = lanePatternLengthOf (rhythm);

    liveRhythmChannel_.store (RhythmTree::rhythmChannel (rhythm, defaultRhythmChannel));

    for (int voice = 0; voice < voiceCount; ++voice)
    {
        auto& record = rhythmVoices_[(size_t) voice];
        storeVoiceSettings (rhythm, voice, stepCount);

        const auto voiceTree = RhythmTree::findVoice (rhythm, voice);
        if (parked != nullptr)
            restoreParkedSteps (*parked, voice, voiceTree, stepCount);
        storeChangedSteps (voice, voiceTree, stepCount);

        for (int lane = 0; lane < laneCount; ++lane)
        {
            auto& laneRecord = record.lanes[(size_t) lane];
            const auto laneTree = voiceTree.getChildWithName (laneTreeType (lane));
            laneRecord.baseline.store (std::clamp (intProperty (laneTree, rhythmIds::baseline, 0), 0, maxBaseline));

            auto& bound = boundLanes[(size_t) voice][(size_t) lane];

            if (! laneTree.isValid())
            {
                // A lane no longer there reads as a lane without steps, as fresh bindings read it.
                if (bound.tree.isValid())
                    laneRecord.values.fill (defaultLaneValue);
                bound = {};
                continue;
            }

            const auto length = laneLength (laneRecord, lanePatternLength);

            if (! bound.changed && bound.tree == laneTree && bound.steps == length && laneTree.getNumChildren() == length)
                continue;

            // Every edit that changes a lane's length fits the lane inside its own transaction,
            // and a state from outside is fitted by its upgrade: a fit here would have no undo,
            // so a lane out of size is counted and bound as it is. Binding counts the steps on
            // its way through them. A part without steps plays nothing and holds its lanes as
            // they are: the edit that gives it steps fits them, inside its own step.
            const ostrel::KeptLaneValues* kept = nullptr;
            const KeptLanes* parkedLanes = parked != nullptr ? &parked->lanes : nullptr;
            for (const auto* lanes : { keptLanes_, parkedLanes })
                if (lanes != nullptr && (*lanes)[(size_t) voice][(size_t) lane].lane == laneTree)
                {
                    kept = &(*lanes)[(size_t) voice][(size_t) lane];
                    break;
                }
            const int steps = kept != nullptr ? restoreLaneValues (laneRecord, *kept) : bindLaneValues (laneRecord, laneTree);
            lanesOutOfSize_ += stepCount >= 1 && steps != length ? 1 : 0;
            bound = { laneTree, steps, false, laneTree.getNumChildren() == steps, -1 };
        }
    }

    if (hooks.refreshChannelMask)
        hooks.refreshChannelMask();

    for (int voice = 0; voice < voiceCount; ++voice)
        rhythmVoices_[(size_t) voice].ownStepCount.store (ownStepCount (rhythm, voice, stepCount));

    liveRhythmStepCount_.store (stepCount);
    storeVisibleVoices (rhythm);
    releaseParked (std::move (parked));
}

void RhythmBindings::parkBoundRhythm()
{
    auto parked = std::make_unique<ParkedRhythm> (boundRhythm);
    keepLanes (parked->lanes);

    const int limit = std::clamp (RhythmTree::numSteps (boundRhythm), 0, stepCapacity);
    for (int voice = 0; voice < voiceCount; ++voice)
    {
        // Only steps read whole at the tree's own step count, none moved since, are current.
        const auto& bound = boundPatterns[(size_t) voice];
        const auto pattern = RhythmTree::findVoice (boundRhythm, voice).getChildWithName (rhythmIds::pattern);
        if (! pattern.isValid() || bound.tree != pattern || bound.stepCount != limit
            || bound.firstChangedChild < pattern.getNumChildren())
            continue;

        auto& kept = parked->voices[(size_t) voice];
        kept.pattern = pattern;
        kept.stepCount = limit;
        kept.onlySteps = bound.onlySteps;
        kept.steps = std::make_unique<std::array<RhythmStepRecord, stepCapacity>>();
        const auto& steps = rhythmVoices_[(size_t) voice].steps;
        for (size_t k = 0; k < steps.size(); ++k)
            copyRhythmStepRecord ((*kept.steps)[k], steps[k]);
    }

    // A tree that left before and came back without a rebind in between is recorded afresh.
    releaseParked (takeParked (boundRhythm));
    if (parkedRhythms.size() >= parkedCapacity)
    {
        releaseParked (std::move (parkedRhythms.front()));
        parkedRhythms.erase (parkedRhythms.begin());
    }
    parkedRhythms.push_back (std::move (parked));
}

std::unique_ptr<RhythmBindings::ParkedRhythm> RhythmBindings::takeParked (const juce::ValueTree& rhythm)
{
    for (auto it = parkedRhythms.begin(); it != parkedRhythms.end(); ++it)
        if ((*it)->tree() == rhythm)
        {
            auto parked = std::move (*it);
            parkedRhythms.erase (it);
            if (! parked->changed())
                return parked;
            releaseParked (std::move (parked));
            return nullptr;
        }
    return nullptr;
}

void RhythmBindings::releaseParked (std::unique_ptr<ParkedRhythm> parked)
{
    if (parked == nullptr)
        return;

    // The record's handles go first: the release then holds the last one, if nothing else does.
    auto tree = parked->tree();
    parked.reset();
    if (hooks.releaseTree)
        hooks.releaseTree (std::move (tree));
}

void RhythmBindings::restoreParkedSteps (const ParkedRhythm& parked, int voice, const juce::ValueTree& voiceTree, int stepCount)
{
    const auto& kept = parked.voices[(size_t) voice];
    const auto pattern = voiceTree.getChildWithName (rhythmIds::pattern);
    const int limit = std::clamp (stepCount, 0, stepCapacity);
    if (kept.steps == nullptr || kept.pattern != pattern || kept.stepCount != limit)
        return;

    auto& steps = rhythmVoices_[(size_t) voice].steps;
    for (size_t k = 0; k < steps.size(); ++k)
        copyRhythmStepRecord (steps[k], (*kept.steps)[k]);
    boundPatterns[(size_t) voice] = { pattern, limit, std::numeric_limits<int>::max(), kept.onlySteps, -1 };
}

int RhythmBindings::lanePatternLengthOf (const juce::ValueTree& rhythm) const
{
    const int stepCount = rhythm.isValid() ? RhythmTree::numSteps (rhythm) : 0;
    return stepCount >= 1 ? stepCount : std::max (1, hooks.melodicStepCount ? hooks.melodicStepCount() : 0);
}

int RhythmBindings::laneLength (const RhythmLaneRecord& record, int lanePatternLength)
{
    const auto passes = std::clamp (ostrel::loadCached (record.iterations), 1, maxIterations);
    return std::min (passes * lanePatternLength, laneStepCapacity);
}

int RhythmBindings::laneStepsFor (int voice, int lane, int patternLength) const
{
    if (voice < 0 || voice >= voiceCount || lane < 0 || lane >= laneCount)
        return -1;

    return laneLength (rhythmVoices_[(size_t) voice].lanes[(size_t) lane], std::max (patternLength, 1));
}

void RhythmBindings::fitLanesToPattern (const juce::ValueTree& state, juce::UndoManager* undo)
{
    const auto rhythm = state.getChildWithName (rhythmIds::rhythm);

    if (! rhythm.isValid())
        return;

    const int lanePatternLength = lanePatternLengthOf (rhythm);
    const juce::WeakReference<RhythmTree::LaneFitWatcher> watcher (this);

    for (int voice = 0; voice < voiceCount; ++voice)
    {
        const auto voiceTree = RhythmTree::findVoice (rhythm, voice);

        if (! voiceTree.isValid())
            continue;

        for (int lane = 0; lane < laneCount; ++lane)
        {
            const auto laneTree = voiceTree.getChildWithName (laneTreeType (lane));

            if (! laneTree.isValid())
                continue;

            auto& record = rhythmVoices_[(size_t) voice].lanes[(size_t) lane];
            auto& bound = boundLanes[(size_t) voice][(size_t) lane];
            const int length = laneLength (record, lanePatternLength);

            // A lane of steps only, none moved since its values were read, needs neither counting
            // nor reading again: the fit tells laneFitEnds which steps came or went (now, at its
            // undo and at its redo), only those are read, and the rebind that follows skips the
            // lane. Thousands of lane steps a voice are never visited that way.
            const bool clean = bound.tree == laneTree && ! bound.changed && bound.onlySteps;
            const int before = clean ? laneTree.getNumChildren() : -1;
            RhythmTree::fitDeviationSteps (laneTree, length, undo, before, watcher);

            if (clean && laneTree.getNumChildren() == length)
                bound.steps = length;
        }
    }
}

void RhythmBindings::laneFitStarts (const juce::ValueTree& lane)
{
    fittingLane = lane;
}

void RhythmBindings::laneFitEnds (const juce::ValueTree& laneTree, int firstChangedStep, const StepsPutBack& putBack)
{
    fittingLane = {};

    if (laneTree.hasType (rhythmIds::pattern))
    {
        // A pattern of steps only: its children before the first changed step are as they were.
        const auto voiceTree = laneTree.getParent();
        const int voice = voiceSlotOf (voiceTree);

        if (voice < 0 || voiceTree.getChildWithName (rhythmIds::pattern) != laneTree)
            markAllLanesChanged();
        else
            boundPatterns[(size_t) voice].firstChangedChild
                = std::min (boundPatterns[(size_t) voice].firstChangedChild, std::max (firstChangedStep, 0));
        return;
    }

    const int lane = rhythmLaneOfType (laneTree);
    const auto voiceTree = laneTree.getParent();
    const int voice = lane >= 0 ? voiceSlotOf (voiceTree) : -1;

    if (voice < 0 || voiceTree.getChildWithName (laneTreeType (lane)) != laneTree)
        return;

    // Only a lane whose values were current before the fit is current with its changed steps read.
    auto& bound = boundLanes[(size_t) voice][(size_t) lane];

    if (bound.tree != laneTree || bound.changed || ! bound.onlySteps)
        return;

    auto& values = rhythmVoices_[(size_t) voice].lanes[(size_t) lane].values;
    const int count = laneTree.getNumChildren();
    const int first = std::max (firstChangedStep, 0);

    const int last = std::min (count, laneStepCapacity);
    const int held = first == firstChangedStep ? std::min (putBack.count(), last - first) : 0;

    for (int i = 0; i < held; ++i)
        values.set ((size_t) (first + i), laneStepValue (putBack.at (i)));

    for (int k = first + std::max (held, 0); k < last; ++k)
        values.set ((size_t) k, laneStepValue (laneTree.getChild (k)));

    for (int k = std::max (first, count); k < std::min (std::max (bound.steps, count), laneStepCapacity); ++k)
        values.set ((size_t) k, defaultLaneValue);

    bound.steps = count;
    bound.lastChild = -1;
}

void RhythmBindings::storeChangedSteps (int voice, const juce::ValueTree& voiceTree, int stepCount)
{
    auto& steps = rhythmVoices_[(size_t) voice].steps;
    auto& bound = boundPatterns[(size_t) voice];
    const auto pattern = voiceTree.getChildWithName (rhythmIds::pattern);
    const int limit = std::clamp (stepCount, 0, stepCapacity);

    // A different pattern tree shares nothing with the records; a changed step count moves the
    // line between stored steps and defaults.
    int firstChild = bound.tree == pattern ? bound.firstChangedChild : 0;
    int firstStep = bound.stepCount >= 0 ? std::min (bound.stepCount, limit) : 0;

    if (bound.stepCount == limit && firstChild >= pattern.getNumChildren() && bound.tree == pattern)
        return;

    // In a pattern of steps only, the children before the first changed one are the steps they
    // were, each stored already: a length change need not visit them (every visit is a pair of
    // atomic count changes, on thousands of steps across the voices).
    const int numChildren = pattern.getNumChildren();
    int child = bound.tree == pattern && bound.onlySteps ? std::clamp (std::min (firstChild, firstStep), 0, numChildren) : 0;
    int s = child;

    for (; child < numChildren && s < limit; ++child)
    {
        const auto step = pattern.getChild (child);

        if (step.hasType (rhythmIds::step))
        {
            if (child >= firstChild || s >= firstStep)
                storeStep (steps[(size_t) s], step);
            ++s;
        }
    }

    const bool onlySteps = child == numChildren && s == child;

    for (; s < stepCapacity; ++s)
        storeDefaults (steps[(size_t) s]);

    bound = { pattern, limit, std::numeric_limits<int>::max(), onlySteps, -1 };
}

int RhythmBindings::restoreLaneValues (RhythmLaneRecord& record, const ostrel::KeptLaneValues& kept)
{
    const int steps = kept.lane.getNumChildren() - kept.otherChildren;
    const auto count = std::min (kept.values.size(), (size_t) laneStepCapacity);

    for (size_t k = 0; k < count; ++k)
        record.values.set (k, kept.values[k]);

    for (auto k = count; k < (size_t) laneStepCapacity; ++k)
        record.values.set (k, defaultLaneValue);

    return steps;
}

void RhythmBindings::keepLanes (KeptLanes& kept) const
{
    for (int voice = 0; voice < voiceCount; ++voice)
        for (int lane = 0; lane < laneCount; ++lane)
        {
            const auto& bound = boundLanes[(size_t) voice][(size_t) lane];
            auto& record = kept[(size_t) voice][(size_t) lane];
            record = {};

            // A lane a change has touched since it was read is read again when it comes back.
            if (bound.changed || ! bound.tree.isValid() || bound.steps < 0)
                continue;

            const auto& cells = rhythmVoices_[(size_t) voice].lanes[(size_t) lane].values;
            record.lane = bound.tree;
            record.otherChildren = bound.tree.getNumChildren() - bound.steps;
            record.values.resize ((size_t) std::min (bound.steps, laneStepCapacity));
            for (size_t k = 0; k < record.values.size(); ++k)
                record.values[k] = cells.load (k);
        }
}

int RhythmBindings::bindLaneValues (RhythmLaneRecord& record, const juce::ValueTree& laneTree)
{
    int steps = 0;

    for (const auto& child : laneTree)
    {
        if (! child.hasType (rhythmIds::step))
            continue;

        if (steps < laneStepCapacity)
            record.values.set ((size_t) steps, laneStepValue (child));

        ++steps;
    }

    for (int k = steps; k < laneStepCapacity; ++k)
        record.values.set ((size_t) k, defaultLaneValue);

    return steps;
}

void RhythmBindings::mirrorLaneValue (const juce::ValueTree& step, const juce::ValueTree& laneTree)
{
    const int lane = rhythmLaneOfType (laneTree);

    if (lane < 0)
        return;

    // A lane bound to its slot with nothing of the voice or the rhythm tree moved since is still
    // that slot's lane, which spares looking the voice up again for every value.
    int voice = intProperty (laneTree.getParent(), rhythmIds::index, -1);
    const bool boundHere = voice >= 0 && voice < voiceCount && boundLanes[(size_t) voice][(size_t) lane].tree == laneTree
                        && ! boundLanes[(size_t) voice][(size_t) lane].changed;

    if (! boundHere)
    {
        voice = voiceSlotOf (laneTree.getParent());

        if (voice < 0 || laneTree.getParent().getChildWithName (laneTreeType (lane)) != laneTree)
            return;
    }

    // The hint holds only while no child of the lane was added, removed or moved since its rebind.
    auto& bound = boundLanes[(size_t) voice][(size_t) lane];
    const bool clean = bound.tree == laneTree && ! bound.changed;
    const int index = stepIndexIn (laneTree, step, bound.lastChild, clean, bound.onlySteps);

    if (index >= 0 && index < laneStepCapacity)
        rhythmVoices_[(size_t) voice].lanes[(size_t) lane].values.set ((size_t) index, laneStepValue (step));
}

void RhythmBindings::connectRhythmLaneParams_ (const ParameterLookup& lookup, juce::UndoManager* undo)
{
    const auto& ids = partLaneIds().rhythm;

    for (int voice = 0; voice < voiceCount; ++voice)
    {
        for (int lane = 0; lane < laneCount; ++lane)
        {
            auto& record = rhythmVoices_[(size_t) voice].lanes[(size_t) lane];
            // In the order of the parameter ids.
            ostrel::CachedInt* const fields[] = { &record.iterations, &record.repeats, &record.impact,
                                                  &record.threshold,  &record.pulses,  &record.rotation };

            for (int field = 0; field < ostrel::PartLaneParameterIds::fieldCount; ++field)
                bindParameterInt (*fields[field], juce::String (ids[(size_t) voice][(size_t) lane][(size_t) field].data()),
                                  lookup, undo);
        }
    }
}

int RhythmBindings::rhythmPatternLength (const ostrel::EngineSnapshot* pinned, const juce::ValueTree& rhythm) const
{
    if (pinned != nullptr)
        return std::max (1, std::clamp (pinned->rhythmStepCount, 0, stepCapacity));

    const auto stored = RhythmTree::numSteps (rhythm);

    if (stored > 0)
        return stored;

    return std::max (1, std::clamp (liveRhythmStepCount_.load(), 0, stepCapacity));
}

//==============================================================================
void RhythmBindings::readRhythmSettings (ostrel::SnapshotLiveSettings& settings) const
{
    settings.rhythmLength = std::clamp (liveRhythmStepCount_.load(), 0, stepCapacity);
    settings.rhythmChannel = std::clamp (liveRhythmChannel_.load(), 0, maxChannel);
}

void RhythmBindings::readVoice (int voice, ostrel::SnapshotLiveVoice& settings) const
{
    settings = {};

    if (voice < 0 || voice >= voiceCount)
    {
        settings.velocityLow = 80;
        settings.velocityHigh = 110;
        return;
    }

    const auto& record = rhythmVoices_[(size_t) voice];
    settings.note = record.note.load();
    settings.channel = record.channel.load();
    settings.velocityLow = record.velocityLow.load();
    settings.velocityHigh = record.velocityHigh.load();
    settings.hidden = record.hidden.load() != 0;
    settings.muted = record.muted.load() != 0;
    settings.deviceOwned = record.deviceOwned.load() != 0;
    settings.frozen = record.frozen.load();
    settings.voiceSteps = record.ownStepCount.load();
    settings.swing = record.swing.load();
    settings.nudge = record.nudge.load();
    settings.genSeed = (std::uint64_t) record.generatorSeed.load();
}

void RhythmBindings::readRhythmStep (int voice, int step, ostrel::RhythmStepRecord& record) const
{
    if (voice < 0 || voice >= voiceCount || step < 0 || step >= stepCapacity)
    {
        record = {};
        return;
    }

    const auto& cells = rhythmVoices_[(size_t) voice].steps[(size_t) step];
    record.trig = cells.trig.load();
    record.accent = cells.accent.load();
    record.ratchet = cells.ratchet.load();
    record.humanize = cells.humanize.load();
    record.micro = cells.micro.load();
    record.prob = cells.probability.load();
    record.cnd = cells.condition.load();
    record.ratA = cells.ratioA.load();
    record.ratB = cells.ratioB.load();
    record.ratNot = cells.ratioInverted.load();
    record.note = cells.note.load();
    record.vel = cells.velocity.load();
    record.len = cells.length.load();
    record.chord = cells.intervals.load();
    record.origin = cells.origin.load();
}

void RhythmBindings::readRhythmLane (int voice, int lane, ostrel::RhythmDeviationLane& record) const
{
    if (voice < 0 || voice >= voiceCount || lane < 0 || lane >= laneCount)
    {
        record = {};
        record.values.fill (defaultLaneValue);
        return;
    }

    const auto& source = rhythmVoices_[(size_t) voice].lanes[(size_t) lane];
    record.pass.iterations = passField (source.iterations, 0);
    record.pass.repeats = passField (source.repeats, 1);
    record.pass.impact = passField (source.impact, 2);
    record.pass.threshold = passField (source.threshold, 3);
    record.pass.pulses = passField (source.pulses, 4);
    record.pass.rotation = passField (source.rotation, 5);
    record.baseline = source.baseline.load();

    // Records are reused: one that copied these values before and saw no change since keeps them.
    const auto stamp = source.values.stamp();
    if (record.valuesStamp == stamp)
        return;

    record.valuesStamp = stamp;
    for (size_t j = 0; j < record.values.size(); ++j)
        record.values[j] = std::clamp ((int) source.values.load (j), minLaneValue, maxLaneValue);
}

//==============================================================================
void RhythmBindings::follow (const juce::ValueTree& rhythm)
{
    if (boundRhythm == rhythm)
        return;

    boundRhythm.removeListener (this);
    boundRhythm = rhythm;
    markAllLanesChanged();

    if (boundRhythm.isValid())
        boundRhythm.addListener (this);
}

void RhythmBindings::requestRebuild()
{
    if (! rebuilding && hooks.rebuildRequested)
        hooks.rebuildRequested();
}

int RhythmBindings::voiceSlotOf (const juce::ValueTree& voiceTree) const
{
    if (! voiceTree.hasType (rhythmIds::voice) || voiceTree.getParent() != boundRhythm)
        return -1;

    const auto index = intProperty (voiceTree, rhythmIds::index, -1);

    if (index < 0 || index >= voiceCount || RhythmTree::findVoice (boundRhythm, index) != voiceTree)
        return -1;

    return index;
}

int RhythmBindings::cleanPatternSlotOf (const juce::ValueTree& pattern, const juce::ValueTree& voiceTree)
{
    // A clean record was read from the pattern of the voice whose index names its slot, and any
    // change of an index or move of a voice or pattern since has marked every record changed:
    // a clean slot holding this pattern is the slot the voice's index names.
    const auto holds = [&pattern] (const BoundPattern& b)
    { return b.tree == pattern && b.firstChangedChild == std::numeric_limits<int>::max(); };

    if (! voiceTree.hasType (rhythmIds::voice) || voiceTree.getParent() != boundRhythm)
        return -1;

    if (holds (boundPatterns[lastCleanPatternSlot]))
        return (int) lastCleanPatternSlot;

    for (size_t slot = 0; slot < boundPatterns.size(); ++slot)
    {
        if (holds (boundPatterns[slot]))
        {
            lastCleanPatternSlot = slot;
            return (int) slot;
        }
    }

    return -1;
}

void RhythmBindings::storeVoiceSettings (const juce::ValueTree& rhythm, int voice, int stepCount)
{
    auto& record = rhythmVoices_[(size_t) voice];
    const auto voiceTree = RhythmTree::findVoice (rhythm, voice);

    record.note.store (RhythmTree::voiceNote (rhythm, voice));
    record.channel.store (RhythmTree::voiceChannel (rhythm, voice));
    record.velocityLow.store (RhythmTree::voiceVelocityLow (rhythm, voice));
    record.velocityHigh.store (RhythmTree::voiceVelocityHigh (rhythm, voice));
    record.hidden.store (RhythmTree::voiceHidden (rhythm, voice) ? 1 : 0);
    record.muted.store (flagProperty (voiceTree, rhythmIds::muted) ? 1 : 0);
    record.deviceOwned.store (flagProperty (voiceTree, rhythmIds::deviceOwned) ? 1 : 0);
    record.frozen.store (RhythmTree::voiceFrozen (rhythm, voice));
    record.swing.store (RhythmTree::voiceSwing (rhythm, voice));
    record.nudge.store (RhythmTree::voiceNudge (rhythm, voice));
    record.generatorSeed.store (RhythmTree::voiceGenSeed (rhythm, voice));

    // A rebuild stores the own step count once the steps are in place.
    if (! rebuilding)
        record.ownStepCount.store (ownStepCount (rhythm, voice, stepCount));
}

void RhythmBindings::storeVisibleVoices (const juce::ValueTree& rhythm)
{
    juce::Array<int> visible;

    if (hooks.visibleVoiceOrder)
    {
        visible = hooks.visibleVoiceOrder();
    }
    else
    {
        // The stored order, then the voices it lacks; hidden ones left out.
        auto order = RhythmTree::orderedVoices (rhythm);

        for (int voice = 0; voice < voiceCount; ++voice)
            order.addIfNotAlreadyThere (voice);

        // RhythmTree::voiceHidden of each, from one search for all the voices.
        const auto voices = RhythmTree::voicesByIndex (rhythm);
        for (auto voice : order)
            if (voice >= 0 && voice < voiceCount && ! StateTree::flagProperty (voices[(size_t) voice], rhythmIds::hidden))
                visible.add (voice);
    }

    int count = 0;

    for (auto voice : visible)
        if (voice >= 0 && voice < voiceCount && count < voiceCount)
            visibleRhythmVoices_[(size_t) count++].store (voice);

    for (int slot = count; slot < voiceCount; ++slot)
        visibleRhythmVoices_[(size_t) slot].store (-1);

    visibleRhythmVoiceCount_.store (count);
}

//==============================================================================
void RhythmBindings::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A voice that changes its index changes the slot its pattern is read into: what a slot's
    // record holds no longer says which of its steps are current, so every pattern is read whole.
    if (property == rhythmIds::index && tree.hasType (rhythmIds::voice))
        markAllLanesChanged();

    if (property == rhythmIds::value && tree.hasType (rhythmIds::step))
        if (const auto parent = tree.getParent(); rhythmLaneOfType (parent) >= 0)
            mirrorLaneValue (tree, parent);

    if (rebuilding)
    {
        // The rebuild reads the whole pattern of a voice whose step changed while it ran.
        if (tree.hasType (rhythmIds::step) && tree.getParent().hasType (rhythmIds::pattern))
            if (const int voice = voiceSlotOf (tree.getParent().getParent()); voice >= 0)
                boundPatterns[(size_t) voice].firstChangedChild = 0;
        return;
    }

    const auto stepCount = liveRhythmStepCount_.load();

    if (tree == boundRhythm)
    {
        if (property == rhythmIds::rhythmChannel)
        {
            liveRhythmChannel_.store (RhythmTree::rhythmChannel (boundRhythm, defaultRhythmChannel));

            if (hooks.refreshChannelMask)
                hooks.refreshChannelMask();
        }
        else if (property == rhythmIds::steps)
        {
            requestRebuild();
        }

        return;
    }

    auto parent = tree.getParent();

    if (tree.hasType (rhythmIds::step))
    {
        // Lane steps were mirrored above; pattern steps are mirrored here.
        if (! parent.hasType (rhythmIds::pattern))
            return;

        // As for lane values: a pattern read whole into its slot with nothing moved since is
        // still that slot's pattern.
        const auto voiceTree = parent.getParent();
        int voice = cleanPatternSlotOf (parent, voiceTree);
        const bool clean = voice >= 0;

        if (! clean)
        {
            voice = voiceSlotOf (voiceTree);

            if (voice < 0 || voiceTree.getChildWithName (rhythmIds::pattern) != parent)
                return;
        }

        auto& bound = boundPatterns[(size_t) voice];
        const int s = stepIndexIn (parent, tree, bound.lastChild, clean, bound.onlySteps);

        if (s >= 0 && s < std::min (stepCount, stepCapacity))
        {
            // A step outside the part read since the last rebind is read whole.
            if (clean)
                storeStepProperty (rhythmVoices_[(size_t) voice].steps[(size_t) s], tree, property);
            else
                storeStep (rhythmVoices_[(size_t) voice].steps[(size_t) s], tree);
        }

        return;
    }

    if (tree.hasType (rhythmIds::voice))
    {
        const auto voice = voiceSlotOf (tree);

        if (property == rhythmIds::index)
        {
            requestRebuild();
            return;
        }

        if (voice < 0)
            return;

        // No field of the record reads the voice's name, code, colour, note choice or place.
        if (property != rhythmIds::label && property != rhythmIds::instrument && property != rhythmIds::hue
            && property != rhythmIds::noteSet && property != rhythmIds::order)
            storeVoiceSettings (boundRhythm, voice, stepCount);

        if (property == rhythmIds::hidden || property == rhythmIds::order)
        {
            if (hooks.markOrdersStale)
                hooks.markOrdersStale();

            storeVisibleVoices (boundRhythm);
        }
        else if (property == rhythmIds::voiceChannel && hooks.refreshChannelMask)
        {
            hooks.refreshChannelMask();
        }

        return;
    }

    if (property == rhythmIds::baseline)
    {
        const auto voice = voiceSlotOf (parent);

        if (voice < 0)
            return;

        for (int lane = 0; lane < laneCount; ++lane)
            if (tree.hasType (laneTreeType (lane)) && parent.getChildWithName (laneTreeType (lane)) == tree)
                rhythmVoices_[(size_t) voice].lanes[(size_t) lane].baseline.store (
                    std::clamp (intProperty (tree, rhythmIds::baseline, 0), 0, maxBaseline));
    }
}

void RhythmBindings::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    noteShapeChange (parent, child, parent.indexOf (child));
    requestRebuild();
}

void RhythmBindings::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex)
{
    noteShapeChange (parent, child, formerIndex);
    requestRebuild();
}

void RhythmBindings::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    if (! moveBoundChild (parent, oldIndex, newIndex))
        noteShapeChange (parent, {}, std::min (oldIndex, newIndex));
    requestRebuild();
}

bool RhythmBindings::moveBoundChild (const juce::ValueTree& parent, int oldIndex, int newIndex)
{
    // A clean lane or pattern of steps only holds child k in cell k: a child moved from one place
    // to another turns the cells between the two by one, as it turned the children. Shifting
    // every voice that way costs a pass over the cells instead of reading every step again.
    const int low = std::min (oldIndex, newIndex), high = std::max (oldIndex, newIndex);

    if (low < 0 || low == high)
        return false;

    if (const int lane = rhythmLaneOfType (parent); lane >= 0)
    {
        const int voice = voiceSlotOf (parent.getParent());

        // JUCE reports a move past the last child with the index it was asked for, not the one
        // the child took: only moves inside the lane's steps turn the cells.
        if (voice < 0 || high >= std::min (laneStepCapacity, parent.getNumChildren()))
            return false;

        const auto& bound = boundLanes[(size_t) voice][(size_t) lane];

        if (bound.tree != parent || bound.changed || ! bound.onlySteps)
            return false;

        rhythmVoices_[(size_t) voice].lanes[(size_t) lane].values.move (oldIndex, newIndex);
        return true;
    }

    if (! parent.hasType (rhythmIds::pattern))
        return false;

    const int voice = voiceSlotOf (parent.getParent());

    if (voice < 0 || parent.getParent().getChildWithName (rhythmIds::pattern) != parent)
        return false;

    const auto& bound = boundPatterns[(size_t) voice];

    if (bound.tree != parent || bound.firstChangedChild != std::numeric_limits<int>::max() || ! bound.onlySteps
        || high >= bound.stepCount)
        return false;

    moveRhythmCell (rhythmVoices_[(size_t) voice].steps, oldIndex, newIndex, copyRhythmStepRecord);
    return true;
}

void RhythmBindings::valueTreeParentChanged (juce::ValueTree& tree)
{
    if (tree == boundRhythm)
    {
        // A tree leaving the state (a switch trades it into a slot) is recorded while its
        // tables are still current, so that bringing it back need not read it again.
        if (! tree.getParent().isValid())
            parkBoundRhythm();
        markAllLanesChanged();
        requestRebuild();
    }
}

void RhythmBindings::noteShapeChange (const juce::ValueTree& parent, const juce::ValueTree& child, int childIndex)
{
    // A lane's own children changed, or the lane itself was added to or taken from its voice;
    // a pattern's steps from the first child that moved. Anything else may have moved lanes or
    // patterns, or changed them while they were out of the tree.
    const auto laneOf = rhythmLaneOfType;

    if (const int lane = laneOf (parent); lane >= 0)
    {
        if (const int voice = voiceSlotOf (parent.getParent()); voice >= 0)
        {
            boundLanes[(size_t) voice][(size_t) lane].changed = true;
            return;
        }
    }
    else if (const int voice = voiceSlotOf (parent); voice >= 0)
    {
        // A lane that a fit took out and puts back is followed by laneFitEnds.
        if (const int childLane = laneOf (child); childLane >= 0)
            boundLanes[(size_t) voice][(size_t) childLane].changed |= child != fittingLane;
        else if (child.hasType (rhythmIds::pattern))
        {
            // As for lanes: a pattern that a fit took out and puts back is followed by laneFitEnds.
            if (child != fittingLane)
                boundPatterns[(size_t) voice].firstChangedChild = 0;
        }
        else
            markAllLanesChanged();
        return;
    }
    else if (parent.hasType (rhythmIds::pattern))
    {
        if (const int patternVoice = voiceSlotOf (parent.getParent()); patternVoice >= 0)
        {
            auto& first = boundPatterns[(size_t) patternVoice].firstChangedChild;
            first = std::min (first, std::max (0, childIndex));
            return;
        }
    }

    markAllLanesChanged();
}

void RhythmBindings::markAllLanesChanged()
{
    for (auto& voice : boundLanes)
        for (auto& lane : voice)
            lane.changed = true;

    for (auto& pattern : boundPatterns)
        pattern.firstChangedChild = 0;
}

//==============================================================================
int rhythmChannelSetting (const ostrel::SettingsFile* settings) noexcept
{
    if (settings == nullptr)
        return RhythmBindings::defaultRhythmChannel;

    return std::clamp (settings->getIntValue (ostrel::settings::rhythmChannel.name, RhythmBindings::defaultRhythmChannel),
                       0, maxChannel);
}

int rhythmChannel (const juce::ValueTree& rhythm, const ostrel::SettingsFile* settings)
{
    return RhythmTree::rhythmChannel (rhythm, rhythmChannelSetting (settings));
}

bool isClockOutPort (const juce::StringArray& ports, const juce::String& portName)
{
    return ports.contains (portName);
}

bool setClockOutPort (juce::StringArray& ports, const juce::String& portName, bool on, ostrel::SettingsFile* settings)
{
    if (portName.isEmpty() || isClockOutPort (ports, portName) == on)
        return false;

    if (on)
    {
        ports.add (portName);
    }
    else
    {
        for (int i = ports.size(); --i >= 0;)
            if (ports[i] == portName)
                ports.remove (i);
    }

    if (settings != nullptr)
    {
        settings->setValue (ostrel::settings::clockOutPorts.name, ports.joinIntoString ("\n"));
        settings->saveIfNeeded();
    }

    return true;
}

juce::ValueTree extractStoreChild (juce::ValueTree& incoming, const juce::Identifier& type)
{
    auto child = incoming.getChildWithName (type);

    if (! child.isValid())
        return {};

    auto store = child.createCopy();
    incoming.removeChild (child, nullptr);
    return store;
}
} // namespace Service
