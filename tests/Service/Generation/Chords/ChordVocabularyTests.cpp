#include "Service/Generation/ChordVocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ostrel::ChordShape;
using ostrel::shapeOf;

namespace
{
std::vector<int> intervalsOf (const ChordShape& shape)
{
    std::vector<int> v;
    for (int i = 0; i < shape.count; ++i)
        v.push_back (shape.intervals[(size_t) i]);
    return v;
}

std::string suffixOf (const ChordShape& shape)
{
    char text[Utility::chordSymbolCapacity];
    const auto length = Utility::chordSymbolSuffix (shape, text);
    EXPECT_EQ (length, (int) std::string (text).size());
    return text;
}

ostrel::ScaleSet scaleOf (std::vector<int> pcs)
{
    ostrel::ScaleSet s;
    for (auto pc : pcs)
        s.pitchClasses[(size_t) s.count++] = (std::int8_t) pc;
    return s;
}

std::vector<int> notesOf (int root, const ChordShape& shape, int inversions, int octave = 0)
{
    int notes[8];
    const auto n = ostrel::buildChordNotes (root, shape, inversions, octave, notes);
    return std::vector<int> (notes, notes + n);
}
} // namespace

TEST (ChordVocabulary, NormalFormTakesTheFirstSevenEntriesSortedWithoutZerosAndRepeats)
{
    ChordShape raw;
    raw.count = 9;
    raw.intervals = { 10, 4, 0, 4, -3, 7, 2 };
    EXPECT_EQ (intervalsOf (ostrel::normalisedShape (raw)), (std::vector<int> { 2, 4, 7, 10 }));

    auto shape = raw;
    EXPECT_FALSE (Utility::removeInterval (shape, 5));
    EXPECT_EQ (intervalsOf (shape), (std::vector<int> { 2, 4, 7, 10 }));
    EXPECT_EQ (shape.intervals[4], 0);
}

TEST (ChordVocabulary, AddAndRemoveRefuseWhatTheyCannotDo)
{
    auto shape = shapeOf ({ 4, 7 });
    EXPECT_FALSE (Utility::addInterval (shape, 0));
    EXPECT_FALSE (Utility::addInterval (shape, 128));
    EXPECT_FALSE (Utility::addInterval (shape, 7));
    EXPECT_TRUE (Utility::addInterval (shape, 2));
    EXPECT_EQ (intervalsOf (shape), (std::vector<int> { 2, 4, 7 }));

    auto full = shapeOf ({ 1, 2, 3, 4, 5, 6, 7 });
    EXPECT_FALSE (Utility::addInterval (full, 9));
    EXPECT_EQ (full.count, 7);

    EXPECT_TRUE (Utility::removeInterval (shape, 4));
    EXPECT_EQ (intervalsOf (shape), (std::vector<int> { 2, 7 }));
    EXPECT_EQ (shape.intervals[2], 0);
}

TEST (ChordVocabulary, SetThirdSwitchesOnlyAThirdThatCanMove)
{
    struct Case { std::vector<int> in; bool major; bool changed; std::vector<int> out; };
    const Case cases[] = {
        { { 3, 7 }, true, true, { 4, 7 } },
        { { 3, 6 }, true, true, { 4, 6 } },
        { { 4, 7 }, false, true, { 3, 7 } },
        { { 3, 4, 7 }, true, false, { 3, 4, 7 } },
        { { 5, 7 }, true, false, { 5, 7 } },
        { { 5, 7 }, false, false, { 5, 7 } },
    };
    for (const auto& c : cases)
    {
        ChordShape s;
        for (auto v : c.in)
            s.intervals[(size_t) s.count++] = (std::int8_t) v;
        EXPECT_EQ (Utility::setChordThird (s, c.major), c.changed);
        EXPECT_EQ (intervalsOf (s), c.out);
    }
}

TEST (ChordVocabulary, DiatonicTriadsStackScaleSteps)
{
    const auto major = scaleOf ({ 0, 2, 4, 5, 7, 9, 11 });
    const std::vector<std::vector<int>> expected { { 4, 7 }, { 3, 7 }, { 3, 7 }, { 4, 7 }, { 4, 7 }, { 3, 7 }, { 3, 6 } };
    for (int d = 0; d < 7; ++d)
        EXPECT_EQ (intervalsOf (Utility::diatonicTriad (major, d)), expected[(size_t) d]) << d;

    const auto pentatonic = scaleOf ({ 0, 2, 4, 7, 9 });
    EXPECT_EQ (intervalsOf (Utility::diatonicTriad (pentatonic, 0)), (std::vector<int> { 4, 9 }));
    EXPECT_EQ (intervalsOf (Utility::diatonicTriad (pentatonic, 1)), (std::vector<int> { 5, 10 }));
    EXPECT_EQ (intervalsOf (Utility::diatonicTriad (scaleOf ({ 0 }), 0)), (std::vector<int> { 24, 48 }));
    EXPECT_EQ (intervalsOf (Utility::diatonicTriad (ostrel::ScaleSet(), 0)), (std::vector<int> { 12, 24 }));
}

TEST (ChordVocabulary, SuffixNamesEveryKindOfShape)
{
    struct Case { std::vector<int> shape; const char* suffix; };
    const Case cases[] = {
        { {}, "" },
        { { 7 }, "5" },
        { { 2, 7 }, "sus2" },
        { { 4, 7, 9, 14 }, "6/9" },
        { { 3, 6, 10 }, "min7b5" },
        { { 5, 10, 15 }, "quartal4" },
        { { 4, 16, 19 }, "maj" },
        { { 4, 10, 14, 19 }, "9" },
        { { 4 }, "maj no5" },
        { { 3, 10 }, "min7 no5" },
        { { 4, 11 }, "maj7 no5" },
        { { 2, 5, 7 }, "sus4add9" },
        { { 3, 7, 14, 17 }, "minAdd9add11" },
        { { 4, 6 }, "maj#11 no5" },
        { { 3, 6, 10, 14 }, "min9b5" },
        { { 4, 8, 10 }, "7#5" },
        { { 4, 7, 10, 13 }, "7b9" },
        { { 4, 7, 10, 15 }, "7#9" },
        { { 4, 7, 10, 18 }, "7#11" },
        { { 4, 7, 10, 20 }, "7b13" },
        { { 1, 7 }, "(b9) no3" },
        { { 3, 7, 17 }, "minAdd11" },
        { { 3, 7, 11, 14, 21 }, "minMaj13" },
    };
    for (const auto& c : cases)
    {
        ChordShape s;
        for (auto v : c.shape)
            s.intervals[(size_t) s.count++] = (std::int8_t) v;
        EXPECT_EQ (suffixOf (s), c.suffix);
    }
}

TEST (ChordVocabulary, SuffixNeverOverrunsItsBuffer)
{
    for (int mask = 1; mask < (1 << 12); mask += 7)
    {
        ChordShape s;
        for (int i = 1; i <= 23 && s.count < 7; ++i)
            if (mask & (1 << (i % 12)))
                s.intervals[(size_t) s.count++] = (std::int8_t) i;
        char text[Utility::chordSymbolCapacity];
        const auto length = Utility::chordSymbolSuffix (s, text);
        ASSERT_GE (length, 0);
        ASSERT_LT (length, Utility::chordSymbolCapacity);
        ASSERT_EQ (text[length], 0);
    }
}

TEST (ChordVocabulary, ChordNotesAreVoicedSortedAndFolded)
{
    const auto major = shapeOf ({ 4, 7 });
    EXPECT_EQ (notesOf (60, major, 0), (std::vector<int> { 60, 64, 67 }));
    EXPECT_EQ (notesOf (60, major, 1), (std::vector<int> { 64, 67, 72 }));
    EXPECT_EQ (notesOf (60, major, -1), (std::vector<int> { 55, 60, 64 }));
    EXPECT_EQ (notesOf (60, major, 3), (std::vector<int> { 72, 76, 79 }));
    EXPECT_EQ (notesOf (48, major, 0, 1), (std::vector<int> { 60, 64, 67 }));

    ChordShape messy;
    messy.count = 5;
    messy.intervals = { 7, 4, 4, 0, -3 };
    EXPECT_EQ (notesOf (60, messy, 0), (std::vector<int> { 60, 64, 67 }));

    EXPECT_EQ (notesOf (60, ChordShape(), 2), (std::vector<int> { 84 }));
    EXPECT_EQ (notesOf (60, shapeOf ({ 12, 24 }), 1), (std::vector<int> { 72, 84 }));
    EXPECT_EQ (notesOf (125, major, 0), (std::vector<int> { 117, 120, 125 }));
    EXPECT_EQ (notesOf (-5, major, 0), (std::vector<int> { 2, 7, 11 }));
    EXPECT_EQ (notesOf (60, major, 500), notesOf (60, major, 96));
    EXPECT_EQ (notesOf (-100000, major, 0).size(), 3u);
}
