#include "Utility/VariantLabels.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
struct SlotCase
{
    int slot;
    const char* label;
};

struct LabelCase
{
    const char* label;
    int slot;
};
} // namespace

TEST (VariantLabels, SlotToLabel)
{
    const SlotCase cases[] = {
        { 0, "A01" },   { 1, "A02" },   { 9, "A10" }, { 15, "A16" }, { 16, "B01" }, { 31, "B16" },
        { 42, "C11" },  { 121, "H10" }, { 127, "H16" },
        { 128, "" },    { 1000, "" },   { -1, "" },   { INT_MIN, "" }, { INT_MAX, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ostrel::patternLabel (c.slot), juce::String (c.label)) << "slot " << c.slot;
}

TEST (VariantLabels, LabelToSlot)
{
    const LabelCase cases[] = {
        { "A01", 0 },     { "A16", 15 },     { "B01", 16 },  { "C11", 42 },  { "H10", 121 }, { "H16", 127 },
        { "a01", 0 },     { " h16 ", 127 },  { "\tb01\n", 16 },
        // the single letters of older states
        { "A", 0 },       { "l", 11 },       { "L", 11 },    { " c ", 2 },
        // rejected
        { "M", -1 },      { "Z", -1 },       { "1", -1 },    { "@", -1 },
        { "A00", -1 },    { "A17", -1 },     { "I01", -1 },  { "@01", -1 },  { "A1", -1 },   { "AB1", -1 },
        { "A 1", -1 },    { "A-1", -1 },     { "A001", -1 }, { "H99", -1 },  { "", -1 },     { "   ", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ostrel::patternIndexForLabel (c.label), c.slot) << "label '" << c.label << "'";
}

TEST (VariantLabels, EverySlotRoundTripsAndLegacyLettersBecomeFullLabels)
{
    for (int slot = 0; slot < ostrel::variantSlotCount; ++slot)
        EXPECT_EQ (ostrel::patternIndexForLabel (ostrel::patternLabel (slot)), slot);

    // An older state's "L" names slot 11, which is written back in the three-character form.
    EXPECT_EQ (ostrel::patternLabel (ostrel::patternIndexForLabel ("L")), juce::String ("A12"));
    EXPECT_EQ (ostrel::patternLabel (ostrel::patternIndexForLabel ("a")), juce::String ("A01"));
}
