// How the step grid follows the playhead panel by panel: which chord block covers a column, and
// what each lane panel repaints when its playing step moves. Expected values are worked by hand.

#include "OstrelEditor.h"
#include "Gui/Panels/Chord/ChordPanel.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Repaint = OstrelEditor::PanelPlayheadRepaint;

TEST (GridPlayhead, ABlockCoversItsOwnColumnsAndAMutedStepNone)
{
    // Steps 0-1 hold from the pattern's start (the held run), 2 starts a chord held to 4, 5 is
    // muted, 6 stands alone, 7 starts a chord held to the end at 9.
    using Flags = Gui::ChordPanel::StepFlags;
    const std::vector<Flags> steps { { true, false },  { true, false }, { false, false }, { true, false },
                                     { true, false },  { false, true }, { false, false }, { false, false },
                                     { true, false },  { true, false } };
    const auto blocks = Gui::ChordPanel::blocksOf (steps);
    ASSERT_EQ (blocks.size(), 4u);

    const struct
    {
        int column, block;
    } cases[] = {
        { 0, 0 }, { 1, 0 },   // the held run, anchor -1
        { 2, 1 }, { 4, 1 },   // a block's first and last column
        { 5, -1 },            // muted: no block
        { 6, 2 }, { 7, 3 }, { 9, 3 },
        { 10, -1 }, { -1, -1 }, // past the end, and no column at all
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::ChordPanel::blockOfColumn (blocks, c.column), c.block) << "column " << c.column;
    EXPECT_EQ (Gui::ChordPanel::blockOfColumn ({}, 0), -1);
}

TEST (GridPlayhead, EachLanePanelFollowsItsPlayingStepByItsOwnRule)
{
    // Forward repaints the columns between the two steps. Back repaints the whole grid, but only
    // the panel for the rhythm view's deviation editor and automation panel. A negative step
    // always repaints the grid.
    const struct
    {
        int before, now;
        bool panelWhenBack;
        Repaint expected;
    } cases[] = {
        { 4, 4, false, Repaint::none },   { -1, -1, true, Repaint::none },
        { 4, 5, false, Repaint::range },  { 4, 9, false, Repaint::range },  { 0, 1, true, Repaint::range },
        { 5, 4, false, Repaint::grid },   { 15, 0, false, Repaint::grid },
        { 5, 4, true, Repaint::panel },   { 15, 0, true, Repaint::panel },
        { -1, 0, false, Repaint::grid },  { 3, -1, false, Repaint::grid },
        { -1, 2, true, Repaint::grid },   { 6, -1, true, Repaint::grid },
    };
    for (const auto& c : cases)
        EXPECT_EQ (OstrelEditor::panelPlayheadRepaint (c.before, c.now, c.panelWhenBack), c.expected)
            << c.before << " -> " << c.now << " back to the panel " << c.panelWhenBack;
}
} // namespace
