#include "Sequencer/MidiUiState.h"

namespace ostrel
{
std::array<int, 12> customScaleTable (std::uint16_t pitchClassMask) noexcept
{
    std::array<int, 12> table {};
    for (int i = 0; i < 12; ++i)
        table[(size_t) i] = i;

    std::array<int, 12> held {};
    int count = 0;
    for (int pc = 0; pc < 12; ++pc)
        if ((pitchClassMask >> pc) & 1u)
            held[(size_t) count++] = pc;
    if (count == 0)
        return table;

    table.fill (-1);
    for (int j = 0; j < count; ++j)
    {
        const int p = held[(size_t) j];
        table[(size_t) p] = p;
        const int down = j == 0 ? p : (p - held[(size_t) (j - 1)]) / 2;
        const int up = j + 1 < count ? (held[(size_t) (j + 1)] - p) / 2 : 11 - p;
        for (int b = 1; b <= down; ++b)
            table[(size_t) (p - b)] = p;
        for (int f = 1; f <= up; ++f)
            table[(size_t) (p + f)] = p;
    }
    return table;
}

int nextStepEntryCursor (int cursor, int stepCount, bool forward) noexcept
{
    if (stepCount <= 0)
        return 0;

    // Worked in 64 bits: the cursor is a shared word another thread may have left anywhere.
    const std::int64_t c = cursor;
    std::int64_t next = 0;
    if (forward)
        next = (c + 1) % stepCount;
    else if (c > 0 && c <= stepCount)
        next = c - 1;
    else
        next = (c - 1) % stepCount;
    return (int) juce::jlimit<std::int64_t> (0, stepCount - 1, next);
}

bool MidiActionMailbox::postStepEntry (const StepEntryAction& action) noexcept
{
    const auto scope = stepEntryFifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 < 1)
    {
        droppedStepEntries.fetch_add (1);
        return false;
    }
    stepEntries[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = action;
    pending.store (true);
    return true;
}

std::uint64_t packCustomScale (const std::array<int, 12>& table) noexcept
{
    std::uint64_t word = std::uint64_t (1) << 63;
    for (int i = 0; i < 12; ++i)
        word |= (std::uint64_t) (juce::jlimit (0, 11, table[(size_t) i]) & 0xf) << (4 * i);
    return word;
}

std::array<int, 12> unpackCustomScale (std::uint64_t word) noexcept
{
    std::array<int, 12> table {};
    for (int i = 0; i < 12; ++i)
        table[(size_t) i] = juce::jlimit (0, 11, (int) ((word >> (4 * i)) & 0xf));
    return table;
}
} // namespace ostrel
