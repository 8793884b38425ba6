#pragma once

// The "value" of a lane tree's children 0 to 2047, kept by position, and the lane's own "seed"
// and "iteration". One listener on the lane tree keeps every entry current: a property change
// writes its entry, and a child added, removed or moved shifts the entries after it, as the
// children shifted. A lane can hold thousands of steps, and a length change or a rotation moves
// most of them; with one cached value per step node, each of those would be re-bound node by
// node (a listener taken off one node and put on another), while here the entries only move
// within the table and the step nodes carry no listener of their own. Entries past the lane's
// last child keep the value they last had.
// The lane's own two properties are kept by the same listener, not by bound values of their own:
// JUCE tells every listening value of a node about each child added or removed, and with more
// than one it copies the list of them for every notice, which a resize by thousands of steps
// would pay thousands of times.
//
// Threads: following, writing and the listener run on the message thread (the thread that owns
// the tree); the entries may be loaded from any thread without a lock.

#include "Sequencer/EngineSnapshot.h"
#include "Utility/LaneValueCells.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace ostrel
{
/** What a binding had read from one lane tree: the tree, its children of another type than
    "step", and the values of its first children (as many as it has, up to a table's size). A
    state tree taken out whole and held unchanged is bound again from these, without a walk over
    its steps. */
struct KeptLaneValues
{
    juce::ValueTree lane;
    int otherChildren = 0;
    std::vector<std::int32_t> values;
};

class LaneStepMirror : private juce::ValueTree::Listener
{
public:
    static constexpr int capacity = laneTableSize;

    /** Follows nothing, every entry 0; allocates nothing. */
    LaneStepMirror() noexcept = default;
    ~LaneStepMirror() override;

    /** Follows this lane from now on and reads every entry it holds. A lane followed already
        only takes the undo manager: its entries are current. An invalid tree is not followed. */
    void follow (const juce::ValueTree& lane, juce::UndoManager* undo);

    /** Follows the kept lane, taking its entries from the record instead of reading them: the
        caller vouches that the lane has not changed since the record was made. The same as
        follow otherwise. */
    void followKept (const KeptLaneValues& kept, juce::UndoManager* undo);

    /** Records the followed lane and its entries; an empty record when none is followed. */
    void keep (KeptLaneValues& kept) const;

    /** Stops following; the entries keep their values. */
    void release();

    /** The lane followed, invalid when none. */
    const juce::ValueTree& lane() const noexcept { return lane_; }

    /** The followed lane's children of type "step" (other children hold places but are not
        counted); 0 when none is followed. */
    int stepCount() const noexcept;

    const std::atomic<std::int32_t>& operator[] (size_t index) const noexcept { return values_[index]; }
    std::int32_t load (size_t index) const noexcept { return values_.load (index); }
    static constexpr size_t size() noexcept { return (size_t) capacity; }

    /** The entries' mark (LaneValueCells::stamp): it changes whenever an entry does. Message thread. */
    std::uint64_t valuesStamp() const noexcept { return values_.stamp(); }

    /** Sets child `index`'s "value" with the undo manager it follows with; nothing outside the
        followed lane's children. */
    void write (int index, int value);

    /** The followed lane's "seed" and "iteration", 0 where absent; they keep their values when
        the lane is released. */
    const std::atomic<std::int64_t>& seed() const noexcept { return seed_; }
    const std::atomic<std::int32_t>& iteration() const noexcept { return iteration_; }

    /** Sets the followed lane's "seed" or "iteration" with the undo manager it follows with. */
    void writeSeed (std::int64_t seed);
    void writeIteration (int iteration);

    /** A child's entry as the mirror reads it: its "value" as a bound integer reads it, 0 when
        absent. A record for followKept holds these. */
    static std::int32_t entryOf (const juce::ValueTree& child);

private:
    /** Takes the undo manager, and listens to a valid lane other than the one followed, with
        its own two properties read and no entry yet; false when there is nothing more to do. */
    bool startFollowing (const juce::ValueTree& lane, juce::UndoManager* undo);
    void readRange (int first, int end);
    void readLaneProperties();
    int indexOfChild (const juce::ValueTree& child);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    juce::ValueTree lane_;
    juce::UndoManager* undo_ = nullptr;
    int otherChildren_ = 0; // children of another type than "step"
    int lastIndex_ = 0;     // where the last changed child was: edits tend to run along the lane
    LaneValueCells values_;
    std::atomic<std::int64_t> seed_ { 0 };
    std::atomic<std::int32_t> iteration_ { 0 };

    JUCE_DECLARE_NON_COPYABLE (LaneStepMirror)
};

inline std::int32_t loadCached (const std::atomic<std::int32_t>& entry) noexcept
{
    return entry.load();
}

inline std::int64_t loadCached (const std::atomic<std::int64_t>& entry) noexcept
{
    return entry.load();
}
} // namespace ostrel
