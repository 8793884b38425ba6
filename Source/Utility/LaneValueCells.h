#pragma once

// One table of lane step values (a pass lane's, a rhythm voice's deviation lane's) and the mark
// that tells the snapshot writer whether the table changed since a snapshot record copied it.
// The cells can only be written through the members below, and each of them renews the mark when
// it changes a cell: no writer can leave a published record holding values the table no longer
// has while the record still carries the table's mark.
//
// Threads: the writers and stamp() run on the message thread (the snapshot writer's thread); the
// cells may be loaded from any thread without a lock.

#include "Sequencer/EngineSnapshot.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ostrel
{
/** A mark no table was given before, never 0; any thread. */
std::uint64_t nextValuesStamp() noexcept;

class LaneValueCells
{
public:
    static constexpr int capacity = laneTableSize;

    /** Every cell 0; allocates nothing. */
    LaneValueCells() noexcept = default;

    std::int32_t load (size_t index) const noexcept { return cells_[index].load (std::memory_order_acquire); }
    const std::atomic<std::int32_t>& operator[] (size_t index) const noexcept { return cells_[index]; }
    static constexpr size_t size() noexcept { return (size_t) capacity; }

    /** Stores the value in cell `index` (within the table) when it differs; returns whether it did. */
    bool set (size_t index, std::int32_t value) noexcept
    {
        auto& cell = cells_[index];

        // Each cell is loaded on its own, so a release store is all it needs: the default order
        // would fence the store buffer once per cell, and a resized lane writes thousands.
        if (cell.load (std::memory_order_relaxed) == value)
            return false;

        cell.store (value, std::memory_order_release);
        changed_ = true;
        return true;
    }

    /** Every cell to the value. */
    void fill (std::int32_t value) noexcept
    {
        for (size_t index = 0; index < size(); ++index)
            set (index, value);
    }

    /** Moves cell `from` to `to`, the cells between them moving one place towards `from`, as
        juce::ValueTree::moveChild moves children. Nothing happens for an index outside the table. */
    void move (int from, int to) noexcept
    {
        if (from < 0 || to < 0 || from >= capacity || to >= capacity || from == to)
            return;

        const auto held = cells_[(size_t) from].load (std::memory_order_relaxed);
        const int direction = from < to ? 1 : -1;

        for (int k = from; k != to; k += direction)
            set ((size_t) k, cells_[(size_t) (k + direction)].load (std::memory_order_relaxed));

        set ((size_t) to, held);
    }

    /** The cells' mark: a new one, from nextValuesStamp, whenever a cell changed since the last
        look. A snapshot record that copied the cells under the mark they still have holds them. */
    std::uint64_t stamp() const noexcept
    {
        if (changed_)
        {
            stamp_ = nextValuesStamp();
            changed_ = false;
        }
        return stamp_;
    }

private:
    std::array<std::atomic<std::int32_t>, capacity> cells_ {};
    mutable std::uint64_t stamp_ = 0; // drawn at the first look, as changed_ starts set
    mutable bool changed_ = true;
};
} // namespace ostrel
