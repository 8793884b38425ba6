// A lane value table's mark changes with every write that changes a cell, whichever member made
// it, and stays when a write leaves the cells as they were: the snapshot writer skips a table
// whose mark a record already carries, so a missed change would leave stale values published.

#include "Utility/LaneValueCells.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
std::vector<int> firstCells (const ostrel::LaneValueCells& cells, int count)
{
    std::vector<int> values;
    for (int k = 0; k < count; ++k)
        values.push_back (cells.load ((size_t) k));
    return values;
}

TEST (LaneValueCells, EveryWriteThatChangesACellRenewsTheMarkAndNoOtherDoes)
{
    struct Case
    {
        const char* write;
        std::function<void (ostrel::LaneValueCells&)> apply;
        std::vector<int> expected; // the first six cells afterwards, from 10, 11, 12, 13, 14, 15
        bool changes;
    };
    const Case cases[] {
        { "a cell set", [] (ostrel::LaneValueCells& c) { c.set (2, 40); }, { 10, 11, 40, 13, 14, 15 }, true },
        { "a cell set to what it holds", [] (ostrel::LaneValueCells& c) { c.set (2, 12); }, { 10, 11, 12, 13, 14, 15 }, false },
        { "the last cell set", [] (ostrel::LaneValueCells& c) { c.set (ostrel::LaneValueCells::size() - 1, 7); },
          { 10, 11, 12, 13, 14, 15 }, true },
        { "every cell filled", [] (ostrel::LaneValueCells& c) { c.fill (100); }, { 100, 100, 100, 100, 100, 100 }, true },
        // As moveChild (1, 4): the child at 1 goes to 4, those at 2 to 4 move one place down.
        { "a cell moved forwards", [] (ostrel::LaneValueCells& c) { c.move (1, 4); }, { 10, 12, 13, 14, 11, 15 }, true },
        { "a cell moved backwards", [] (ostrel::LaneValueCells& c) { c.move (4, 0); }, { 14, 10, 11, 12, 13, 15 }, true },
        { "a cell moved onto itself", [] (ostrel::LaneValueCells& c) { c.move (3, 3); }, { 10, 11, 12, 13, 14, 15 }, false },
        { "a cell moved between equal neighbours", [] (ostrel::LaneValueCells& c) { c.move (6, 9); },
          { 10, 11, 12, 13, 14, 15 }, false },
        { "a move out of the table", [] (ostrel::LaneValueCells& c) { c.move (1, ostrel::LaneValueCells::capacity); },
          { 10, 11, 12, 13, 14, 15 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.write);
        auto cells = std::make_unique<ostrel::LaneValueCells>(); // 8 kB
        for (int k = 0; k < 6; ++k)
            cells->set ((size_t) k, 10 + k);
        const auto before = cells->stamp();
        EXPECT_NE (before, 0u);
        EXPECT_EQ (cells->stamp(), before) << "a second look without a write";

        c.apply (*cells);
        EXPECT_EQ (firstCells (*cells, 6), c.expected);
        EXPECT_EQ (cells->stamp() != before, c.changes);
    }
}

TEST (LaneValueCells, TablesNeverShareAMark)
{
    // A record may be filled from one table and later from another (new bindings of a new
    // state): equal marks would have it keep the first table's values.
    auto a = std::make_unique<ostrel::LaneValueCells>();
    auto b = std::make_unique<ostrel::LaneValueCells>();
    const auto first = a->stamp();
    EXPECT_NE (first, b->stamp());
    a->set (0, 1);
    EXPECT_NE (a->stamp(), first);
    EXPECT_NE (a->stamp(), b->stamp());
}
} // namespace
