#include "Service/Generation/ChordVocabulary.h"

#include <algorithm>
#include <cstring>

namespace ostrel
{
namespace
{
struct NamedShape
{
    const char* name;
    int count;
    int intervals[5];
};

// Searched in this order; the first match wins.
constexpr NamedShape namedShapes[] = {
    { "maj", 2, { 4, 7 } },         { "min", 2, { 3, 7 } },         { "dim", 2, { 3, 6 } },
    { "aug", 2, { 4, 8 } },         { "sus2", 2, { 2, 7 } },        { "sus4", 2, { 5, 7 } },
    { "5", 1, { 7 } },              { "6", 3, { 4, 7, 9 } },        { "min6", 3, { 3, 7, 9 } },
    { "7", 3, { 4, 7, 10 } },       { "maj7", 3, { 4, 7, 11 } },    { "min7", 3, { 3, 7, 10 } },
    { "minMaj7", 3, { 3, 7, 11 } }, { "min7b5", 3, { 3, 6, 10 } },  { "dim7", 3, { 3, 6, 9 } },
    { "7sus4", 3, { 5, 7, 10 } },   { "add9", 3, { 4, 7, 14 } },    { "minAdd9", 3, { 3, 7, 14 } },
    { "6/9", 4, { 4, 7, 9, 14 } },  { "9", 4, { 4, 7, 10, 14 } },   { "maj9", 4, { 4, 7, 11, 14 } },
    { "min9", 4, { 3, 7, 10, 14 } }, { "9sus4", 4, { 5, 7, 10, 14 } }, { "11", 5, { 4, 7, 10, 14, 17 } },
    { "min11", 5, { 3, 7, 10, 14, 17 } }, { "13", 5, { 4, 7, 10, 14, 21 } }, { "maj13", 5, { 4, 7, 11, 14, 21 } },
    { "min13", 5, { 3, 7, 10, 14, 21 } }, { "quartal", 2, { 5, 10 } }, { "quartal4", 3, { 5, 10, 15 } },
};

/** Bit k set when pitch class k (k = 1..11) is among the intervals taken modulo 12. */
int pitchClassMask (const int* intervals, int count) noexcept
{
    int mask = 0;
    for (int i = 0; i < count; ++i)
        if (const auto pc = intervals[i] % 12; pc != 0)
            mask |= 1 << pc;
    return mask;
}

int pitchClassMask (const ChordShape& shape) noexcept
{
    int values[ChordShape::capacity] {};
    for (int i = 0; i < shape.count; ++i)
        values[i] = shape.intervals[(size_t) i];
    return pitchClassMask (values, shape.count);
}

const char* exactName (const ChordShape& shape) noexcept
{
    for (const auto& row : namedShapes)
    {
        if (row.count != shape.count)
            continue;

        bool same = true;
        for (int i = 0; i < row.count && same; ++i)
            same = row.intervals[i] == shape.intervals[(size_t) i];

        if (same)
            return row.name;
    }
    return nullptr;
}

const char* pitchClassName (const ChordShape& shape) noexcept
{
    const auto mask = pitchClassMask (shape);
    for (const auto& row : namedShapes)
        if (pitchClassMask (row.intervals, row.count) == mask)
            return row.name;
    return nullptr;
}

/** Appends to a zero-terminated buffer of 48 bytes, cutting what would not fit. */
struct SuffixText
{
    char (&out)[Utility::chordSymbolCapacity];
    int length = 0;

    void append (const char* text) noexcept
    {
        while (*text != 0 && length < Utility::chordSymbolCapacity - 1)
            out[length++] = *text++;
        out[length] = 0;
    }

    bool endsWith (const char* text) const noexcept
    {
        const auto n = (int) std::strlen (text);
        return length >= n && std::memcmp (out + length - n, text, (size_t) n) == 0;
    }
};
} // namespace

ChordShape normalisedShape (ChordShape shape) noexcept
{
    const auto count = std::clamp (shape.count, 0, ChordShape::capacity);
    std::array<std::int8_t, ChordShape::capacity> values {};
    std::copy_n (shape.intervals.begin(), count, values.begin());
    std::sort (values.begin(), values.begin() + count);

    ChordShape result;
    for (int i = 0; i < count; ++i)
    {
        const auto v = values[(size_t) i];
        if (v > 0 && (result.count == 0 || result.intervals[(size_t) result.count - 1] != v))
            result.intervals[(size_t) result.count++] = v;
    }
    return result;
}

ChordShape shapeOf (std::initializer_list<int> intervals) noexcept
{
    ChordShape shape;
    for (auto v : intervals)
        if (shape.count < ChordShape::capacity)
            shape.intervals[(size_t) shape.count++] = (std::int8_t) std::clamp (v, -128, 127);
    return normalisedShape (shape);
}

bool sameShape (const ChordShape& a, const ChordShape& b) noexcept
{
    const auto x = normalisedShape (a), y = normalisedShape (b);
    return x.count == y.count && x.intervals == y.intervals;
}

ScaleSet scaleSetOfRow (const int* row12) noexcept
{
    bool present[12] {};
    for (int i = 0; i < 12; ++i)
        present[((row12[i] % 12) + 12) % 12] = true;

    ScaleSet set;
    for (int pc = 0; pc < 12; ++pc)
        if (present[pc])
            set.pitchClasses[(size_t) set.count++] = (std::int8_t) pc;
    return set;
}

} // namespace ostrel

namespace Utility
{
using ostrel::ChordShape;

ChordShape diatonicTriad (const ostrel::ScaleSet& scale, int degree) noexcept
{
    const auto n = scale.count;
    if (n <= 0)
        return ostrel::shapeOf ({ 12, 24 });

    const auto pc = [&] (int i) { return (int) scale.pitchClasses[(size_t) (i % n)]; };
    const auto r = pc (degree);
    const auto above = [&] (int steps)
    {
        auto v = pc (degree + steps) + 12 * ((degree + steps) / n) - r;
        return v <= 0 ? v + 12 : v;
    };
    return ostrel::shapeOf ({ above (2), above (4) });
}

int chordSymbolSuffix (const ChordShape& chord, char (&out)[chordSymbolCapacity]) noexcept
{
    using namespace ostrel;
    SuffixText text { out };
    out[0] = 0;
    const auto shape = ostrel::normalisedShape (chord);

    if (shape.count == 0)
        return 0;

    if (auto* name = exactName (shape))
    {
        text.append (name);
        return text.length;
    }
    if (auto* name = pitchClassName (shape))
    {
        text.append (name);
        return text.length;
    }

    const auto mask = pitchClassMask (shape);
    const auto P = [mask] (int k) { return (mask & (1 << k)) != 0; };

    if (! P (6) && ! P (7) && ! P (8) && shape.count < ChordShape::capacity)
    {
        auto withFifth = shape;
        if (addInterval (withFifth, 7))
        {
            auto* name = exactName (withFifth);
            if (name == nullptr)
                name = pitchClassName (withFifth);
            if (name != nullptr)
            {
                text.append (name);
                text.append (" no5");
                return text.length;
            }
        }
    }

    const bool third = P (3) || P (4);
    const bool minor = P (3) && ! P (4);
    const bool seventh = P (10) || P (11);
    const bool dim = P (6) && minor && ! P (7);
    const bool aug = P (4) && P (8) && ! P (7);
    const bool six = P (9) && ! seventh && ! dim;
    const bool eleven = third && P (5);
    const bool nine = P (2) && (third || P (5));
    const bool sus4 = P (5) && ! third;

    if (dim && P (9) && ! seventh)
        text.append ("dim7");
    else if (dim && ! seventh)
        text.append ("dim");
    else if (aug && ! seventh)
        text.append ("aug");
    else
    {
        if (minor)
            text.append ("min");

        if (seventh)
        {
            if (P (11))
                text.append (minor ? "Maj" : "maj");
            text.append (P (9) ? "13" : eleven ? "11" : nine ? "9" : "7");
        }
        else if (six)
            text.append (nine ? "6/9" : "6");
        else if (P (4) && ! nine && ! eleven)
            text.append ("maj");
    }

    if (sus4)
        text.append ("sus4");
    else if (P (2) && ! third && ! P (5))
        text.append ("sus2");

    if (dim && seventh)
        text.append ("b5");

    if (aug && seventh)
        text.append ("#5");
    else if (! seventh && ! (six && nine))
    {
        const bool endedInMin = text.endsWith ("min");
        if (nine)
            text.append (endedInMin ? "Add9" : "add9");
        if (eleven)
            text.append (endedInMin && ! nine ? "Add11" : "add11");
    }

    const char* alterations[4] {};
    int alterationCount = 0;
    if (P (1)) alterations[alterationCount++] = "b9";
    if (P (3) && P (4)) alterations[alterationCount++] = "#9";
    if (P (6) && ! dim) alterations[alterationCount++] = "#11";
    if (P (8) && ! aug) alterations[alterationCount++] = "b13";

    if (alterationCount > 0)
    {
        const bool bracketed = text.length == 0;
        if (bracketed)
            text.append ("(");
        for (int i = 0; i < alterationCount; ++i)
            text.append (alterations[i]);
        if (bracketed)
            text.append (")");
    }

    if (! dim && ! P (7) && ! (P (4) && P (8)))
        text.append (" no5");
    if (! third && ! P (5) && ! P (2))
        text.append (" no3");

    return text.length;
}
} // namespace Utility
