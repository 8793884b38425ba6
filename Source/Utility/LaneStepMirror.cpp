#include "Utility/LaneStepMirror.h"

#include "Utility/AtomicWrapper.h"

#include <algorithm>

namespace ostrel
{
namespace
{
const juce::Identifier laneMirrorValueId { "value" };
const juce::Identifier laneMirrorStepType { "step" };
const juce::Identifier laneMirrorSeedId { "seed" };
const juce::Identifier laneMirrorIterationId { "iteration" };

/** A child's "value" as a bound integer reads it: 0 when absent, saturated when out of range. */
std::int32_t laneMirrorRead (const juce::ValueTree& child)
{
    if (const auto* stored = child.getPropertyPointer (laneMirrorValueId))
    {
        // Steps drawn or edited hold ints, which read as they are: a resize reads thousands. A
        // restored lane holds short texts, read here before the converter asks for each other
        // kind first (tens of thousands of steps on a dense restore).
        if (stored->isInt())
            return (int) *stored;
        std::int32_t direct = 0;
        if (stored->isString() && readShortDecimal (stored->toString().toRawUTF8(), direct))
            return direct;
        return juce::VariantConverter<AtomicWrapper<int>>::fromVar (*stored).load();
    }
    return 0;
}
} // namespace

std::int32_t LaneStepMirror::entryOf (const juce::ValueTree& child)
{
    return laneMirrorRead (child);
}

LaneStepMirror::~LaneStepMirror()
{
    lane_.removeListener (this);
}

void LaneStepMirror::follow (const juce::ValueTree& lane, juce::UndoManager* undo)
{
    if (! startFollowing (lane, undo))
        return;

    // One walk counts the other children and reads the values: a lane of thousands of steps
    // costs a cache miss per step, and a second walk would pay it again.
    int index = 0;
    for (const auto& child : lane_)
    {
        otherChildren_ += child.hasType (laneMirrorStepType) ? 0 : 1;
        if (index < capacity)
            values_.set ((size_t) index, laneMirrorRead (child));
        ++index;
    }
}

void LaneStepMirror::followKept (const KeptLaneValues& kept, juce::UndoManager* undo)
{
    if (! startFollowing (kept.lane, undo))
        return;

    otherChildren_ = kept.otherChildren;
    const auto count = std::min (kept.values.size(), (size_t) capacity);
    for (size_t index = 0; index < count; ++index)
        values_.set (index, kept.values[index]);
}

bool LaneStepMirror::startFollowing (const juce::ValueTree& lane, juce::UndoManager* undo)
{
    if (! lane.isValid())
        return false;

    undo_ = undo;
    if (lane == lane_)
        return false;

    // Off the old tree before the assignment, which would otherwise carry the listener along.
    lane_.removeListener (this);
    lane_ = lane;
    lastIndex_ = 0;
    otherChildren_ = 0;
    lane_.addListener (this);
    readLaneProperties();
    return true;
}

void LaneStepMirror::keep (KeptLaneValues& kept) const
{
    kept.lane = lane_;
    kept.otherChildren = otherChildren_;
    const auto count = (size_t) std::min (lane_.isValid() ? lane_.getNumChildren() : 0, capacity);
    kept.values.resize (count);
    for (size_t index = 0; index < count; ++index)
        kept.values[index] = values_.load (index);
}

void LaneStepMirror::readLaneProperties()
{
    const auto* seed = lane_.getPropertyPointer (laneMirrorSeedId);
    seed_.store (seed != nullptr ? juce::VariantConverter<AtomicWrapper<long long>>::fromVar (*seed).load() : 0);
    const auto* iteration = lane_.getPropertyPointer (laneMirrorIterationId);
    iteration_.store (iteration != nullptr ? juce::VariantConverter<AtomicWrapper<int>>::fromVar (*iteration).load() : 0);
}

void LaneStepMirror::writeSeed (std::int64_t seed)
{
    if (lane_.isValid())
        lane_.setProperty (laneMirrorSeedId, (juce::int64) seed, undo_);
}

void LaneStepMirror::writeIteration (int iteration)
{
    if (lane_.isValid())
        lane_.setProperty (laneMirrorIterationId, iteration, undo_);
}

void LaneStepMirror::release()
{
    lane_.removeListener (this);
    lane_ = {};
    undo_ = nullptr;
    otherChildren_ = 0;
}

int LaneStepMirror::stepCount() const noexcept
{
    return lane_.isValid() ? lane_.getNumChildren() - otherChildren_ : 0;
}

void LaneStepMirror::write (int index, int value)
{
    if (index >= 0 && index < lane_.getNumChildren())
        lane_.getChild (index).setProperty (laneMirrorValueId, value, undo_);
}

void LaneStepMirror::readRange (int first, int end)
{
    end = std::min ({ end, lane_.getNumChildren(), capacity });
    for (int i = std::max (first, 0); i < end; ++i)
        values_.set ((size_t) i, laneMirrorRead (lane_.getChild (i)));
}

int LaneStepMirror::indexOfChild (const juce::ValueTree& child)
{
    for (const int guess : { lastIndex_ + 1, lastIndex_, lane_.getNumChildren() - 1 })
        if (guess >= 0 && guess < lane_.getNumChildren() && lane_.getChild (guess) == child)
            return lastIndex_ = guess;

    const int found = lane_.indexOf (child);
    if (found >= 0)
        lastIndex_ = found;
    return found;
}

void LaneStepMirror::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The lane hears of its own properties and of those of everything below it.
    if (property != laneMirrorValueId)
    {
        if ((property == laneMirrorSeedId || property == laneMirrorIterationId) && tree == lane_)
            readLaneProperties();
        return;
    }
    if (tree.getParent() != lane_)
        return;

    if (const int index = indexOfChild (tree); index >= 0 && index < capacity)
        values_.set ((size_t) index, laneMirrorRead (tree));
}

void LaneStepMirror::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != lane_)
        return;

    otherChildren_ += child.hasType (laneMirrorStepType) ? 0 : 1;

    // A lane mostly grows at its end (a fit, a cut undone, thousands of steps at a time): the
    // last place is looked at first, and nothing after it moves.
    const int count = lane_.getNumChildren();
    if (count <= capacity && lane_.getChild (count - 1) == child)
    {
        lastIndex_ = count - 1;
        values_.set ((size_t) lastIndex_, laneMirrorRead (child));
        return;
    }

    const int index = indexOfChild (child);
    if (index < 0 || index >= capacity)
        return;

    // The children after it moved up by one place.
    const int end = std::min (count, capacity);
    for (int i = end - 1; i > index; --i)
        values_.set ((size_t) i, values_.load ((size_t) i - 1));
    values_.set ((size_t) index, laneMirrorRead (child));
}

void LaneStepMirror::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    if (parent != lane_)
        return;

    otherChildren_ -= child.hasType (laneMirrorStepType) ? 0 : 1;
    lastIndex_ = std::max (index - 1, 0);

    // The children after it moved down by one place; the one that was past the table is read.
    const int end = std::min (lane_.getNumChildren(), capacity);
    for (int i = std::max (index, 0); i < end; ++i)
        values_.set ((size_t) i, i + 1 < capacity ? values_.load ((size_t) i + 1) : laneMirrorRead (lane_.getChild (i)));
}

void LaneStepMirror::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    if (parent != lane_)
        return;

    const int low = std::min (oldIndex, newIndex);
    const int high = std::max (oldIndex, newIndex);
    if (low < 0 || high >= capacity)
    {
        readRange (low, lane_.getNumChildren());
        return;
    }

    // One child went from oldIndex to newIndex; those between moved one place towards oldIndex.
    values_.move (oldIndex, newIndex);
}
} // namespace ostrel
