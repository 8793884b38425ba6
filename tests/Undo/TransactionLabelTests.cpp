#include "Utility/TransactionLabels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace
{
// U+001F opens a detail's value list, U+001E separates its values.
const juce::String us = juce::String::charToString (0x1f);
const juce::String rs = juce::String::charToString (0x1e);

struct DecodeCase
{
    juce::String text;
    const char* name;
    std::int64_t timeMs;
    const char* detail;
    const char* variant;
    int actionCount;
    int unitsUsed;
};

void expectValues (const juce::StringArray& actual, std::initializer_list<const char*> expected)
{
    ASSERT_EQ (actual.size(), static_cast<int> (expected.size()));
    int i = 0;
    for (const auto* value : expected)
        EXPECT_EQ (actual[i++], juce::String (value)) << "value " << i - 1;
}
} // namespace

TEST (TransactionLabels, DecodesOpenSealedUnlabelledAndMalformedTexts)
{
    constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr auto intMax = std::numeric_limits<int>::max();

    const DecodeCase cases[] = {
        { "", "", 0, "", "", -1, -1 },
        { "rhythm-edit", "rhythm-edit", 0, "", "", -1, -1 },
        { "a|123", "a", 123, "", "", -1, -1 },
        { "a|123|step 4", "a", 123, "step 4", "", -1, -1 },
        { "rhythm-edit|1700000000123|step 4|A01", "rhythm-edit", 1700000000123, "step 4", "A01", -1, -1 },
        { "rhythm-edit|1700000000123|step 4|A01|3|48", "rhythm-edit", 1700000000123, "step 4", "A01", 3, 48 },
        { "a|-5|d|B02|3", "a", -5, "d", "B02", 3, -1 },
        { "a|+7|d|v|+2|-3", "a", 7, "d", "v", 2, -3 },
        // numbers are the leading digits; text that does not start with one reads as 0
        { "a|12x|d|v|7y|z", "a", 12, "d", "v", 7, 0 },
        { "a| 5|d|v| 1|", "a", 0, "d", "v", 0, 0 },
        { "a|abc|||", "a", 0, "", "", 0, -1 },
        { "|||", "", 0, "", "", -1, -1 },
        { "a|1|d|v|1|2|extra", "a", 1, "d", "v", 1, 2 },
        // out-of-range numbers saturate
        { "a|99999999999999999999|d|v|99999999999|1", "a", int64Max, "d", "v", intMax, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto label = ostrel::decodeTransactionName (c.text);
        EXPECT_EQ (label.name, juce::String (c.name));
        EXPECT_EQ (label.timeMs, c.timeMs);
        EXPECT_EQ (label.detail, juce::String (c.detail));
        EXPECT_TRUE (label.values.isEmpty());
        EXPECT_EQ (label.variant, juce::String (c.variant));
        EXPECT_EQ (label.actionCount, c.actionCount);
        EXPECT_EQ (label.unitsUsed, c.unitsUsed);
        EXPECT_FALSE (label.marked);
    }
}

TEST (TransactionLabels, DecodesValueLists)
{
    auto values = [] (const juce::String& detailField) { return ostrel::decodeTransactionName ("n|1|" + detailField + "|A01"); };

    {
        const auto label = values ("steps" + us + "1" + rs + rs + "3");
        EXPECT_EQ (label.detail, "steps");
        expectValues (label.values, { "1", "", "3" });
        EXPECT_EQ (label.variant, "A01");
    }
    {
        const auto label = values ("steps" + us);
        EXPECT_EQ (label.detail, "steps");
        EXPECT_TRUE (label.values.isEmpty());
    }
    {
        const auto label = values ("steps" + us + rs);
        expectValues (label.values, { "", "" });
    }
    {
        // cut once at the first mark; a later mark belongs to the value
        const auto label = values ("a" + us + "b" + us + "c");
        EXPECT_EQ (label.detail, "a");
        expectValues (label.values, { ("b" + us + "c").toRawUTF8() });
    }
}

TEST (TransactionLabels, EncodesValueListsWithoutSeparatorsInside)
{
    const juce::String three[] = { "1", "", "3" };
    EXPECT_EQ (ostrel::encodeTransactionValues ("steps", three, 3), "steps" + us + "1" + rs + rs + "3");
    EXPECT_EQ (ostrel::encodeTransactionValues ("steps", three, 0), "steps");
    EXPECT_EQ (ostrel::encodeTransactionValues ("steps", nullptr, 2), "steps");
    EXPECT_EQ (ostrel::encodeTransactionValues ("steps", juce::StringArray()), "steps");

    const juce::String dirty[] = { "x|y", "p" + rs + "q", us };
    EXPECT_EQ (ostrel::encodeTransactionValues ("a|b" + us + "c" + rs + "d", dirty, 3),
               "abcd" + us + "xy" + rs + "pq" + rs);

    // a lone empty value leaves nothing after the mark, which reads back as no values
    const juce::String empty[] = { "" };
    const auto text = ostrel::encodeTransactionValues ("", empty, 1);
    EXPECT_EQ (text, us);
    EXPECT_TRUE (ostrel::decodeTransactionName ("n|1|" + text + "|").values.isEmpty());
}

TEST (TransactionLabels, EncodedNameCarriesTimeDetailAndVariant)
{
    const ostrel::VariantNameProvider provider = [] { return juce::String ("B03"); };

    const auto before = ostrel::wallClockMs();
    const auto text = ostrel::encodeTransactionName (&provider, "rhythm-edit",
                                                     ostrel::encodeTransactionValues ("steps", juce::StringArray ("1", "", "3")));
    const auto after = ostrel::wallClockMs();

    const auto label = ostrel::decodeTransactionName (text);
    EXPECT_EQ (label.name, "rhythm-edit");
    EXPECT_GE (label.timeMs, before);
    EXPECT_LE (label.timeMs, after);
    EXPECT_EQ (label.detail, "steps");
    expectValues (label.values, { "1", "", "3" });
    EXPECT_EQ (label.variant, "B03");
    EXPECT_EQ (label.actionCount, -1);
    EXPECT_EQ (label.unitsUsed, -1);
    EXPECT_EQ (text, "rhythm-edit|" + juce::String (label.timeMs) + "|steps" + us + "1" + rs + rs + "3|B03");
}

TEST (TransactionLabels, VerticalBarsLeaveDetailAndVariantButStayInTheName)
{
    const ostrel::VariantNameProvider barred = [] { return juce::String ("A|01"); };
    const auto clean = ostrel::decodeTransactionName (ostrel::encodeTransactionName (&barred, "lane-edit", "x|y"));
    EXPECT_EQ (clean.name, "lane-edit");
    EXPECT_EQ (clean.detail, "xy");
    EXPECT_EQ (clean.variant, "A01");

    // A bar in the name is kept and splits the name when the label is read back.
    const ostrel::VariantNameProvider plain = [] { return juce::String ("A01"); };
    const auto text = ostrel::encodeTransactionName (&plain, "a|b", "d");
    EXPECT_TRUE (text.startsWith ("a|b|"));
    const auto split = ostrel::decodeTransactionName (text);
    EXPECT_EQ (split.name, "a");
    EXPECT_EQ (split.timeMs, 0);
    EXPECT_EQ (split.variant, "d");
    EXPECT_EQ (split.actionCount, 0); // "A01" does not begin with a number
}

TEST (TransactionLabels, MissingProviderGivesEmptyVariant)
{
    const ostrel::VariantNameProvider unset;
    for (const auto* provider : { static_cast<const ostrel::VariantNameProvider*> (nullptr), &unset })
    {
        const auto text = ostrel::encodeTransactionName (provider, "view-toggle-history-panel", "on");
        EXPECT_TRUE (text.endsWith ("|on|"));
        const auto label = ostrel::decodeTransactionName (text);
        EXPECT_EQ (label.variant, "");
        EXPECT_EQ (label.detail, "on");
        EXPECT_EQ (label.actionCount, -1);
    }
}

TEST (TransactionLabels, DetailWithUnitSeparatorPassedToNameEncoderSplitsOnReading)
{
    // Only "|" is removed by the name encoder, so a mark in the detail starts a value list.
    const auto label = ostrel::decodeTransactionName (ostrel::encodeTransactionName (nullptr, "n", "steps" + us + "4"));
    EXPECT_EQ (label.detail, "steps");
    expectValues (label.values, { "4" });
}

TEST (TransactionLabels, SealedAndRevaluedForms)
{
    const auto open = ostrel::decodeTransactionName ("n|5|d" + us + "v1|A01");
    EXPECT_EQ (ostrel::sealedTransactionName (open, 3, 48), "n|5|d" + us + "v1|A01|3|48");

    EXPECT_EQ (ostrel::withTransactionValues (open, juce::StringArray ("x", "y")), "n|5|d" + us + "x" + rs + "y|A01");
    EXPECT_EQ (ostrel::withTransactionValues (open, juce::StringArray()), "n|5|d|A01");

    const auto sealed = ostrel::decodeTransactionName ("n|5|d|A01|3|48");
    EXPECT_EQ (ostrel::withTransactionValues (sealed, juce::StringArray ("x")), "n|5|d" + us + "x|A01|3|48");

    const auto negativeUnits = ostrel::decodeTransactionName ("n|-2|d|A01|2|-1");
    EXPECT_EQ (ostrel::withTransactionValues (negativeUnits, juce::StringArray ("x")), "n|-2|d" + us + "x|A01|2|-1");
}
