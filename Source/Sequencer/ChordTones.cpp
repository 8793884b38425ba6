#include "Sequencer/ChordTones.h"

#include "Utility/ChordIntervalEdits.h"

#include <algorithm>
#include <cstdlib>

namespace ostrel
{
const std::array<ChordQuality, chordQualityCount> chordQualities { {
    { "maj", 2, { 4, 7 } },
    { "min", 2, { 3, 7 } },
    { "dim", 2, { 3, 6 } },
    { "aug", 2, { 4, 8 } },
    { "sus2", 2, { 2, 7 } },
    { "sus4", 2, { 5, 7 } },
    { "5", 1, { 7 } },
    { "6", 3, { 4, 7, 9 } },
    { "min6", 3, { 3, 7, 9 } },
    { "7", 3, { 4, 7, 10 } },
    { "maj7", 3, { 4, 7, 11 } },
    { "min7", 3, { 3, 7, 10 } },
    { "minMaj7", 3, { 3, 7, 11 } },
    { "min7b5", 3, { 3, 6, 10 } },
    { "dim7", 3, { 3, 6, 9 } },
    { "7sus4", 3, { 5, 7, 10 } },
    { "add9", 3, { 4, 7, 14 } },
    { "minAdd9", 3, { 3, 7, 14 } },
    { "6/9", 4, { 4, 7, 9, 14 } },
    { "9", 4, { 4, 7, 10, 14 } },
    { "maj9", 4, { 4, 7, 11, 14 } },
    { "min9", 4, { 3, 7, 10, 14 } },
    { "9sus4", 4, { 5, 7, 10, 14 } },
    { "11", 5, { 4, 7, 10, 14, 17 } },
    { "min11", 5, { 3, 7, 10, 14, 17 } },
    { "13", 5, { 4, 7, 10, 14, 21 } },
    { "maj13", 5, { 4, 7, 11, 14, 21 } },
    { "min13", 5, { 3, 7, 10, 14, 21 } },
    { "quartal", 2, { 5, 10 } },
    { "quartal4", 3, { 5, 10, 15 } },
} };

namespace
{
constexpr int sixRow = 7;
constexpr int minorSixRow = 8;

/** Bit d (1..11): interval class d present. */
std::uint16_t signatureOf (const int* intervals, int count) noexcept
{
    std::uint16_t bits = 0;
    for (int i = 0; i < count; ++i)
    {
        const int d = pitchClassOf (intervals[i]);
        if (d != 0)
            bits = (std::uint16_t) (bits | (1u << d));
    }
    return bits;
}

const std::array<std::uint16_t, chordQualityCount>& qualitySignatures() noexcept
{
    static const auto table = []
    {
        std::array<std::uint16_t, chordQualityCount> result {};
        for (size_t row = 0; row < chordQualities.size(); ++row)
            result[row] = signatureOf (chordQualities[row].intervals.data(), chordQualities[row].count);
        return result;
    }();
    return table;
}
} // namespace

int foldIntoMidiRange (std::int64_t note) noexcept
{
    if (note < 0)
        note += 12 * ((-note + 11) / 12);
    else if (note > 127)
        note -= 12 * ((note - 127 + 11) / 12);
    return (int) note;
}

int chordNoteDistance (const int* a, int countA, const int* b, int countB) noexcept
{
    constexpr int unmatched = 6;
    countA = a != nullptr ? std::clamp (countA, 0, maxChordNotes) : 0;
    countB = b != nullptr ? std::clamp (countB, 0, maxChordNotes) : 0;
    int d[maxChordNotes + 1][maxChordNotes + 1];
    for (int i = 0; i <= countA; ++i)
        d[i][0] = unmatched * i;
    for (int j = 0; j <= countB; ++j)
        d[0][j] = unmatched * j;
    for (int i = 1; i <= countA; ++i)
        for (int j = 1; j <= countB; ++j)
            d[i][j] = std::min ({ d[i - 1][j - 1] + std::abs (a[i - 1] - b[j - 1]), d[i - 1][j] + unmatched,
                                  d[i][j - 1] + unmatched });
    return d[countA][countB];
}

int buildChordNotes (int rootNote, const ChordIntervals& chord, int inversions, int octave,
                     int notesOut[maxChordNotes]) noexcept
{
    auto set = chord;
    Utility::canonicaliseIntervals (set);
    const int n = set.count;
    const std::int64_t base = (std::int64_t) rootNote + 12 * (std::int64_t) octave;
    const int turns = std::clamp (inversions, -96, 96);

    std::array<std::int64_t, maxChordNotes> notes {};
    int count = 0;

    if (n == 0)
    {
        notes[0] = base + 12 * (std::int64_t) turns;
        count = 1;
    }
    else
    {
        notes[(size_t) count++] = base;
        for (int i = 0; i < n; ++i)
            notes[(size_t) count++] = base + set.intervals[(size_t) i];

        for (int t = 0; t < turns; ++t)
        {
            // The lowest note goes up an octave, below any equal note.
            const auto raised = notes[0] + 12;
            int at = 1;
            while (at < count && notes[(size_t) at] < raised)
                ++at;
            for (int i = 0; i + 1 < at; ++i)
                notes[(size_t) i] = notes[(size_t) i + 1];
            notes[(size_t) at - 1] = raised;
        }
        for (int t = 0; t > turns; --t)
        {
            // The highest note goes down an octave, above any equal note.
            const auto lowered = notes[(size_t) count - 1] - 12;
            int at = count - 2;
            while (at >= 0 && notes[(size_t) at] > lowered)
                --at;
            for (int i = count - 1; i > at + 1; --i)
                notes[(size_t) i] = notes[(size_t) i - 1];
            notes[(size_t) at + 1] = lowered;
        }
    }

    std::array<int, maxChordNotes> folded {};
    for (int i = 0; i < count; ++i)
        folded[(size_t) i] = foldIntoMidiRange (notes[(size_t) i]);
    std::sort (folded.begin(), folded.begin() + count);

    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (kept == 0 || folded[(size_t) kept - 1] != folded[(size_t) i])
            folded[(size_t) kept++] = folded[(size_t) i];

    for (int i = 0; i < kept; ++i)
        notesOut[i] = folded[(size_t) i];
    return kept;
}

RecognisedChord recogniseChord (const int* notes, int count) noexcept
{
    RecognisedChord result;
    if (notes == nullptr || count <= 0)
        return result;

    std::array<bool, 12> present {};
    int lowest = -1;
    for (int i = 0; i < count; ++i)
    {
        const int note = notes[i];
        if (note < 0 || note > 127)
            continue;
        present[(size_t) (note % 12)] = true;
        if (lowest < 0 || note < lowest)
            lowest = note;
    }
    if (lowest < 0)
        return result;

    result.bass = lowest % 12;
    const int distinct = (int) std::count (present.begin(), present.end(), true);
    if (distinct < 2 || distinct > 8)
        return result;

    const auto& signatures = qualitySignatures();

    for (int pass = 0; pass < 2; ++pass)
    {
        const bool noFifth = pass == 1;
        int best = -1, bestRoot = -1;

        for (int j = 0; j < 12; ++j)
        {
            const int root = (result.bass + j) % 12;
            if (! present[(size_t) root])
                continue;

            ChordIntervals candidate;
            for (int d = 1; d <= 11 && candidate.count < ChordIntervals::capacity; ++d)
                if (present[(size_t) ((root + d) % 12)])
                    candidate.intervals[(size_t) candidate.count++] = (std::int8_t) d;

            if (noFifth)
            {
                if (present[(size_t) ((root + 7) % 12)] || ! Utility::addInterval (candidate, 7))
                    continue;
            }

            std::array<int, ChordIntervals::capacity> values {};
            for (int i = 0; i < candidate.count; ++i)
                values[(size_t) i] = candidate.intervals[(size_t) i];
            const auto signature = signatureOf (values.data(), candidate.count);

            int match = -1;
            for (int row = 0; row < chordQualityCount; ++row)
            {
                if (signatures[(size_t) row] == signature)
                {
                    match = row;
                    break;
                }
            }
            if (match < 0)
                continue;

            if (j == 0)
            {
                result.root = root;
                result.quality = match;
                result.noFifth = noFifth;
                return result;
            }
            if (match == sixRow || match == minorSixRow)
                continue;
            if (best == -1 || match < best)
            {
                best = match;
                bestRoot = root;
            }
        }

        if (best != -1)
        {
            result.root = bestRoot;
            result.quality = best;
            result.noFifth = noFifth;
            return result;
        }
    }
    return result;
}

int collectPitchClasses (const int* notes, int count, int mapOut[12]) noexcept
{
    std::array<bool, 12> present {};
    if (notes != nullptr)
        for (int i = 0; i < count; ++i)
            present[(size_t) pitchClassOf (notes[i])] = true;

    std::array<int, 12> classes {};
    int m = 0;
    for (int c = 0; c < 12; ++c)
        if (present[(size_t) c])
            classes[(size_t) m++] = c;
    if (m == 0)
        return 0;

    for (int i = 0; i < 12; ++i)
        mapOut[i] = -1;

    for (int k = 0; k < m; ++k)
    {
        const int c = classes[(size_t) k];
        mapOut[c] = c;
        const int below = k == 0 ? c : (c - classes[(size_t) k - 1]) / 2;
        for (int i = 1; i <= below; ++i)
            if (c - i >= 0)
                mapOut[c - i] = c;
        const int above = k == m - 1 ? 11 - c : (classes[(size_t) k + 1] - c) / 2;
        for (int i = 1; i <= above; ++i)
            if (c + i <= 11)
                mapOut[c + i] = c;
    }
    return m;
}
} // namespace ostrel
