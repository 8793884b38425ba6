// The melodic line frozen from an offline render's grid: which notes land on which steps, their
// lengths, sides, transposition and trig conditions. Grids are built by hand; 24 ticks a step.

#include "Service/Export/FrozenLine.h"

#include <gtest/gtest.h>

namespace
{
using Grid = Service::Export::OfflineRender::Grid;

struct FrozenGridNote
{
    double on, off; // off below 0: no note-off
    int note, velocity;
};

Grid frozenGridOf (const std::vector<FrozenGridNote>& notes, std::vector<bool> deviceB, int steps)
{
    Grid grid;
    for (const auto& n : notes)
    {
        grid.events.addEvent (juce::MidiMessage::noteOn (1, n.note, (juce::uint8) n.velocity), n.on);
        if (n.off >= 0.0)
            grid.events.addEvent (juce::MidiMessage::noteOff (1, n.note, (juce::uint8) 0), n.off);
    }
    grid.events.updateMatchedPairs();
    grid.deviceFlags = std::move (deviceB);
    grid.accentFlags.assign ((size_t) steps, false);
    grid.lane4Flags.assign ((size_t) steps, false);
    grid.micro.assign ((size_t) steps, 0);
    grid.stepCount = steps;
    return grid;
}

TEST (FrozenLine, SidesFillOnlyWhatIsLeftEmpty)
{
    // Steps 1 and 3 play on device B. Step 2 of the line was filled before and stays.
    auto grid = frozenGridOf ({ { 0, 12, 60, 90 }, { 24, 36, 62, 80 }, { 48, 60, 64, 70 }, { 72, 84, 65, 60 } },
                              { false, true, false, true }, 4);
    grid.accentFlags[0] = true;
    grid.lane4Flags[3] = true;
    grid.micro[1] = -40;
    std::vector<OstrelEngine::FrozenStep> line (4);
    line[2].kind = 1;
    line[2].note = 30;
    ostrel::freezeStepsFromRender (grid, 4, 0, {}, 0, line);
    ostrel::freezeStepsFromRender (grid, 4, 0, {}, 1, line);

    const int notes[] = { 60, 62, 30, 65 };
    const int origins[] = { 1, 2, 0, 2 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (line[i].kind, 1) << i;
        EXPECT_EQ (line[i].note, notes[i]) << i;
        EXPECT_EQ (line[i].origin, origins[i]) << i;
    }
    EXPECT_EQ (line[0].vel, 90);
    EXPECT_EQ (line[0].len, 50); // 12 of 24 ticks
    EXPECT_EQ (line[0].accent, 1);
    EXPECT_EQ (line[1].micro, -40);
    EXPECT_EQ (line[3].ratchet, 1);
    // No trig conditions: the defaults.
    EXPECT_EQ (line[0].prob, 100);
    EXPECT_EQ (line[0].cnd, 0);
    EXPECT_EQ (line[0].ratA, 1);
    EXPECT_EQ (line[0].ratB, 1);
    EXPECT_EQ (line[0].ratNot, 0);
}

TEST (FrozenLine, LengthsNotesAndConditions)
{
    struct LengthCase
    {
        std::vector<FrozenGridNote> notes;
        int transpose;
        int expectedNote, expectedLength;
    };
    const LengthCase cases[] = {
        // The same pitch twice in one step: the later note-off sets the length, (30 - 0) / 24.
        { { { 0, 6, 60, 90 }, { 7, 30, 60, 90 } }, 0, 60, 125 },
        // A second, different pitch in the step is dropped.
        { { { 0, 6, 60, 90 }, { 10, 40, 67, 90 } }, 0, 60, 25 },
        { { { 0, 0.3, 60, 90 } }, 0, 60, 1 },  // 1.25 % of a step
        { { { 0, -1, 60, 90 } }, 0, 60, 1 },   // no note-off
        { { { 0, 12, 120, 90 } }, 12, 127, 50 },
        { { { 0, 12, 5, 90 } }, -12, 0, 50 },
        { { { 0, 3, 60, 90 } }, 0, 60, 12 },   // 12.5 % taken to the even neighbour
    };
    for (size_t c = 0; c < std::size (cases); ++c)
    {
        const auto grid = frozenGridOf (cases[c].notes, {}, 1);
        std::vector<OstrelEngine::FrozenStep> line (1);
        ostrel::freezeStepsFromRender (grid, 1, cases[c].transpose, {}, 0, line);
        EXPECT_EQ (line[0].kind, 1) << c;
        EXPECT_EQ (line[0].note, cases[c].expectedNote) << c;
        EXPECT_EQ (line[0].len, cases[c].expectedLength) << c;
    }

    // Conditions are taken at (step + window start) modulo the table's length; notes past the
    // asked steps are left out.
    auto grid = frozenGridOf ({ { 0, 12, 60, 90 }, { 24, 36, 61, 90 }, { 48, 60, 62, 90 } }, {}, 3);
    grid.windowStart = 1;
    const std::vector<ostrel::FrozenTrigCondition> conditions { { 10, 1, 2, 3, true }, { 20, 2, 1, 4, false } };
    std::vector<OstrelEngine::FrozenStep> line (3);
    ostrel::freezeStepsFromRender (grid, 2, 0, conditions, 0, line);
    EXPECT_EQ (line[0].prob, 20);
    EXPECT_EQ (line[0].cnd, 2);
    EXPECT_EQ (line[0].ratB, 4);
    EXPECT_EQ (line[1].prob, 10);
    EXPECT_EQ (line[1].ratNot, 1);
    EXPECT_EQ (line[2].kind, 0);
}
} // namespace
