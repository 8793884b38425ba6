#include "Sequencer/ChordTones.h"
#include "Utility/ChordIntervalEdits.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace
{
ostrel::ChordIntervals intervals (std::initializer_list<int> values)
{
    ostrel::ChordIntervals chord;
    for (int v : values)
        if (chord.count < ostrel::ChordIntervals::capacity)
            chord.intervals[(size_t) chord.count++] = (std::int8_t) v;
    return chord;
}

std::vector<int> notesOf (const ostrel::ChordIntervals& chord)
{
    std::vector<int> result;
    for (int i = 0; i < chord.count; ++i)
        result.push_back (chord.intervals[(size_t) i]);
    return result;
}

std::vector<int> build (int root, std::initializer_list<int> values, int inversions, int octave = 0)
{
    int out[ostrel::maxChordNotes] {};
    const int count = ostrel::buildChordNotes (root, intervals (values), inversions, octave, out);
    return { out, out + count };
}

struct VoicingCase
{
    int root;
    std::initializer_list<int> intervals;
    int inversions;
    std::vector<int> expected;
};

TEST (ChordTones, VoicesInversionsFoldsAndDropsRepeats)
{
    const VoicingCase cases[] = {
        { 60, { 4, 7 }, 0, { 60, 64, 67 } },
        { 60, { 4, 7 }, 1, { 64, 67, 72 } },
        { 60, { 4, 7 }, -1, { 55, 60, 64 } },
        { 60, { 4, 7 }, 3, { 72, 76, 79 } },
        { 60, { 7, 4, 4, 0, -3 }, 0, { 60, 64, 67 } },
        { 60, {}, 2, { 84 } },
        { 60, { 12, 24 }, 1, { 72, 84 } },
        { 125, { 4, 7 }, 0, { 117, 120, 125 } },
        { -5, { 4, 7 }, 0, { 2, 7, 11 } },
        // 500 inversions act as 96: eight octaves up, then folded back under 128.
        { 0, {}, 500, { 120 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (build (c.root, c.intervals, c.inversions), c.expected) << "root " << c.root << " inv " << c.inversions;

    EXPECT_EQ (build (0, { 4, 7 }, 500), build (0, { 4, 7 }, 96));
    // Octave argument adds whole octaves to the root.
    EXPECT_EQ (build (48, { 3, 7 }, 0, 1), (std::vector<int> { 60, 63, 67 }));
}

TEST (ChordTones, HostileRootsFoldWithoutLooping)
{
    for (int root : { std::numeric_limits<int>::min(), -1'000'000'000, 1'000'000'000, std::numeric_limits<int>::max() })
        for (int octave : { std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::max() })
            for (int inversion : { -1000, 0, 1000 })
            {
                const auto notes = build (root, { 4, 7, 11, 14 }, inversion, octave);
                ASSERT_FALSE (notes.empty());
                for (int n : notes)
                {
                    EXPECT_GE (n, 0);
                    EXPECT_LE (n, 127);
                }
            }
}

struct RecognitionCase
{
    std::vector<int> notes;
    int root, bass;
    const char* quality; // nullptr: not recognised
    bool noFifth;
};

TEST (ChordTones, RecognisesTheTableOfHeldChords)
{
    const RecognitionCase cases[] = {
        { { 60, 64, 67 }, 0, 0, "maj", false },
        { { 64, 67, 72 }, 0, 4, "maj", false },
        { { 60, 64, 67, 69 }, 0, 0, "6", false },
        { { 64, 67, 69, 72 }, 9, 4, "min7", false },
        { { 57, 60, 64, 67 }, 9, 9, "min7", false },
        { { 60, 67 }, 0, 0, "5", false },
        { { 60, 64 }, 0, 0, "maj", true },
        { { 60, 63 }, 0, 0, "min", true },
        { { 65, 67, 72 }, 5, 5, "sus2", false },
        { { 60, 65, 70 }, 0, 0, "quartal", false },
        { { 60, 64, 67, 70, 74 }, 0, 0, "9", false },
        { { 62 }, -1, 2, nullptr, false },
        { { 60, 61, 62, 63, 64, 65, 66, 67, 68 }, -1, 0, nullptr, false },
        { { 128, 200 }, -1, -1, nullptr, false },
        { { -4, 130, 64, 67, 60 }, 0, 0, "maj", false },
    };
    for (const auto& c : cases)
    {
        const auto result = ostrel::recogniseChord (c.notes.data(), (int) c.notes.size());
        EXPECT_EQ (result.root, c.root);
        EXPECT_EQ (result.bass, c.bass);
        if (c.quality == nullptr)
            EXPECT_EQ (result.quality, -1);
        else
        {
            ASSERT_GE (result.quality, 0);
            EXPECT_STREQ (ostrel::chordQualities[(size_t) result.quality].name, c.quality);
        }
        EXPECT_EQ (result.noFifth, c.noFifth);
    }
    EXPECT_EQ (ostrel::recogniseChord (nullptr, 3).bass, -1);
}

TEST (ChordTones, NearestChordToneMap)
{
    int map[12];
    const int triad[] = { 60, 64, 67 };
    EXPECT_EQ (ostrel::collectPitchClasses (triad, 3, map), 3);
    EXPECT_EQ (std::vector<int> (map, map + 12), (std::vector<int> { 0, 0, 4, 4, 4, 4, 7, 7, 7, 7, 7, 7 }));

    const int tritone[] = { 60, 66 };
    EXPECT_EQ (ostrel::collectPitchClasses (tritone, 2, map), 2);
    EXPECT_EQ (std::vector<int> (map, map + 12), (std::vector<int> { 0, 0, 0, 6, 6, 6, 6, 6, 6, 6, 6, 6 }));

    const int single[] = { 61 };
    EXPECT_EQ (ostrel::collectPitchClasses (single, 1, map), 1);
    EXPECT_EQ (std::vector<int> (map, map + 12), std::vector<int> (12, 1));

    for (int& m : map)
        m = 42;
    EXPECT_EQ (ostrel::collectPitchClasses (nullptr, 0, map), 0);
    EXPECT_EQ (std::vector<int> (map, map + 12), std::vector<int> (12, 42));

    // Negative notes and notes above 127 still give their pitch class.
    const int odd[] = { -1, 140 };
    EXPECT_EQ (ostrel::collectPitchClasses (odd, 2, map), 2); // 11 and 8
    EXPECT_EQ (map[0], 8);
    EXPECT_EQ (map[10], 11);
}

TEST (ChordIntervalEdits, ThirdSeventhAndFifth)
{
    auto chord = intervals ({ 7, 4 });
    EXPECT_TRUE (Utility::setChordThird (chord, false));
    EXPECT_EQ (notesOf (chord), (std::vector<int> { 3, 7 }));
    EXPECT_FALSE (Utility::setChordThird (chord, false)); // no major third left
    EXPECT_TRUE (Utility::addInterval (chord, 10));
    EXPECT_FALSE (Utility::addInterval (chord, 10));
    EXPECT_FALSE (Utility::addInterval (chord, 0));
    EXPECT_FALSE (Utility::addInterval (chord, 128));
    EXPECT_TRUE (Utility::removeInterval (chord, 7));
    EXPECT_FALSE (Utility::removeInterval (chord, 7));
    EXPECT_EQ (notesOf (chord), (std::vector<int> { 3, 10 }));

    auto both = intervals ({ 3, 4, 7 });
    EXPECT_FALSE (Utility::setChordThird (both, true)); // 4 already present
    EXPECT_EQ (notesOf (both), (std::vector<int> { 3, 4, 7 }));

    auto full = intervals ({ 1, 2, 3, 4, 5, 6, 8 });
    EXPECT_FALSE (Utility::addInterval (full, 9));

    ostrel::ChordIntervals hostile;
    hostile.count = 1000;
    hostile.intervals = { 5, -2, 5, 0, 9, 1, 1 };
    Utility::canonicaliseIntervals (hostile);
    EXPECT_EQ (notesOf (hostile), (std::vector<int> { 1, 5, 9 }));
    hostile.count = -3;
    Utility::canonicaliseIntervals (hostile);
    EXPECT_EQ (hostile.count, 0);
}
} // namespace
