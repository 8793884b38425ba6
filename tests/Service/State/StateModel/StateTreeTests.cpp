#include "Service/State/StateTree.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace
{
constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();

struct IntCase
{
    const char* what;
    juce::var stored;
    int expected;
};

struct Int64Case
{
    const char* what;
    juce::var stored;
    std::int64_t expected;
};
} // namespace

TEST (StateTreeValues, ReadIntSaturatesAndTreatsNonFiniteAsAbsent)
{
    const int fallback = 7;
    const IntCase cases[] = {
        { "void", juce::var(), fallback },
        { "int", juce::var (5), 5 },
        { "negative int", juce::var (-12), -12 },
        { "int64 above int", juce::var ((juce::int64) 1 << 40), INT_MAX },
        { "int64 below int", juce::var (-((juce::int64) 1 << 40)), INT_MIN },
        { "double truncates", juce::var (3.9), 3 },
        { "negative double truncates towards zero", juce::var (-3.9), -3 },
        { "huge double", juce::var (1.0e300), INT_MAX },
        { "huge negative double", juce::var (-1.0e300), INT_MIN },
        { "NaN", juce::var (std::nan ("")), fallback },
        { "infinity", juce::var (std::numeric_limits<double>::infinity()), fallback },
        { "-infinity", juce::var (-std::numeric_limits<double>::infinity()), fallback },
        { "text", juce::var ("42"), 42 },
        { "text with blanks and tail", juce::var ("  -17abc"), -17 },
        { "decimal text", juce::var ("12.7"), 12 },
        { "overflowing text", juce::var ("99999999999"), INT_MAX },
        { "overflowing negative text", juce::var ("-99999999999"), INT_MIN },
        { "very long digits", juce::var ("123456789012345678901234567890"), INT_MAX },
        { "leading zeros", juce::var ("007"), 7 },
        { "blanks of several kinds before the digits", juce::var ("\t\n 42"), 42 },
        { "digits ended by a character of another script", juce::var (juce::String::fromUTF8 ("12\xc3\xa9")), 12 },
        { "a digit of another script is no digit", juce::var (juce::String::fromUTF8 ("\xd9\xa3")), 0 },
        { "plus sign", juce::var ("+5"), 0 },
        { "blank after the minus", juce::var ("- 5"), 0 },
        { "minus alone", juce::var ("-"), 0 },
        { "minus zero", juce::var ("-0"), 0 },
        { "largest int as text", juce::var ("2147483647"), INT_MAX },
        { "not a number", juce::var ("abc"), 0 },
        { "empty text", juce::var (""), 0 },
        { "true", juce::var (true), 1 },
        { "false", juce::var (false), 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StateTree::readInt (c.stored, fallback), c.expected) << c.what;
}

TEST (StateTreeValues, ReadInt64CoversTheWholeRange)
{
    const std::int64_t fallback = -5;
    const Int64Case cases[] = {
        { "void", juce::var(), fallback },
        { "int64", juce::var ((juce::int64) 1 << 40), (std::int64_t) 1 << 40 },
        { "max text", juce::var ("9223372036854775807"), int64Max },
        { "min text", juce::var ("-9223372036854775808"), int64Min },
        { "above max text", juce::var ("9223372036854775808"), int64Max },
        { "below min text", juce::var ("-9223372036854775809"), int64Min },
        { "one below the saturation step", juce::var ("922337203685477580"), (std::int64_t) 922337203685477580 },
        { "max text with a tail", juce::var ("9223372036854775807x"), int64Max },
        { "far above max text", juce::var ("92233720368547758070"), int64Max },
        { "blanks before the min text", juce::var ("  -9223372036854775808"), int64Min },
        { "huge double", juce::var (1.0e30), int64Max },
        { "huge negative double", juce::var (-1.0e30), int64Min },
        { "NaN", juce::var (std::nan ("")), fallback },
        { "double", juce::var (1.0e12 + 0.5), (std::int64_t) 1000000000000 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StateTree::readInt64 (c.stored, fallback), c.expected) << c.what;
}

TEST (StateTreeValues, FlagsAndClampedProperties)
{
    EXPECT_TRUE (StateTree::readFlag (juce::var(), true));
    EXPECT_FALSE (StateTree::readFlag (juce::var (0), true));
    EXPECT_TRUE (StateTree::readFlag (juce::var (2), false));
    EXPECT_TRUE (StateTree::readFlag (juce::var ("1"), false));
    EXPECT_TRUE (StateTree::readFlag (juce::var ("2"), false)); // any number but 0, as text too
    EXPECT_TRUE (StateTree::readFlag (juce::var (" -3"), false));
    EXPECT_FALSE (StateTree::readFlag (juce::var ("0"), true));
    EXPECT_FALSE (StateTree::readFlag (juce::var ("yes"), true)); // a text without a number reads 0
    EXPECT_FALSE (StateTree::readFlag (juce::var (0.5), true)); // reads as the integer 0
    EXPECT_TRUE (StateTree::readFlag (juce::var (std::nan ("")), true));

    juce::ValueTree tree ("t");
    tree.setProperty ("big", juce::var ("1000"), nullptr);
    tree.setProperty ("low", -50, nullptr);
    tree.setProperty ("nan", std::nan (""), nullptr);

    EXPECT_EQ (StateTree::clampedIntProperty (tree, "big", 3, 0, 100), 100);
    EXPECT_EQ (StateTree::clampedIntProperty (tree, "low", 3, 0, 100), 0);
    EXPECT_EQ (StateTree::clampedIntProperty (tree, "nan", 3, 0, 100), 3);
    EXPECT_EQ (StateTree::clampedIntProperty (tree, "missing", 300, 0, 100), 300) << "the missing-value is answered as given";
    EXPECT_EQ (StateTree::clampedIntProperty (juce::ValueTree(), "big", 3, 0, 100), 3);
}

TEST (StateTreeValues, NumbersReadBackFromXmlAsText)
{
    juce::ValueTree tree ("Ostrel");
    tree.setProperty ("steps", 16, nullptr);
    tree.setProperty ("seed", juce::var ((juce::int64) 5000000000), nullptr);
    tree.setProperty ("flag", 1, nullptr);

    const auto back = juce::ValueTree::fromXml (tree.toXmlString());
    ASSERT_TRUE (back.isValid());
    EXPECT_TRUE (back.getProperty ("steps").isString());
    EXPECT_EQ (StateTree::intProperty (back, "steps", 0), 16);
    EXPECT_EQ (StateTree::int64Property (back, "seed", 0), 5000000000);
    EXPECT_TRUE (StateTree::flagProperty (back, "flag"));
}

TEST (StateTreeLayout, FindParamConsidersOnlyParameterNodes)
{
    juce::ValueTree root (StateTree::ids::root);
    juce::ValueTree impostor ("melodic");
    impostor.setProperty (StateTree::ids::id, "BPM", nullptr);
    juce::ValueTree param (StateTree::ids::param);
    param.setProperty (StateTree::ids::id, "BPM", nullptr);
    juce::ValueTree second (StateTree::ids::param);
    second.setProperty (StateTree::ids::id, "BPM", nullptr);
    root.appendChild (impostor, nullptr);
    root.appendChild (param, nullptr);
    root.appendChild (second, nullptr);

    EXPECT_EQ (StateTree::findParam (root, "BPM"), param) << "the first parameter node wins";
    EXPECT_FALSE (StateTree::findParam (root, "bpm").isValid());
    EXPECT_FALSE (StateTree::findParam (juce::ValueTree(), "BPM").isValid());
}

TEST (StateTreeLayout, NamedRootChildren)
{
    for (auto* type : { "antiPattern", "pattern", "variants", "rhythm", "melodic", "automations", "melodicRouting",
                        "chord", "ledger", "styleOrigin", "sounds", "sheets", "unifiedLocal" })
        EXPECT_TRUE (StateTree::isNamedRootChildType (type)) << type;

    for (auto* type : { "rigs", "pluginStates", "PARAM", "Rhythm", "", "deviation:mute" })
        EXPECT_FALSE (StateTree::isNamedRootChildType (type)) << type;
}

TEST (StateTreeLayout, CachedRhythmTreeFollowsReplacement)
{
    juce::ValueTree root (StateTree::ids::root);
    juce::ValueTree cache;

    EXPECT_FALSE (StateTree::rhythmTree (root, &cache).isValid());

    juce::ValueTree first ("rhythm");
    root.appendChild (first, nullptr);
    EXPECT_EQ (StateTree::rhythmTree (root, &cache), first);
    EXPECT_EQ (cache, first);

    // Replaced: the cached tree no longer hangs under the root.
    root.removeChild (first, nullptr);
    juce::ValueTree second ("rhythm");
    root.appendChild (second, nullptr);
    EXPECT_EQ (StateTree::rhythmTree (root, &cache), second);

    // Another root (a swapped state) does not answer the old cache.
    juce::ValueTree otherRoot (StateTree::ids::root);
    EXPECT_FALSE (StateTree::rhythmTree (otherRoot, &cache).isValid());
    EXPECT_FALSE (cache.isValid());

    // Without a cache the lookup is fresh and writes nothing.
    EXPECT_EQ (StateTree::rhythmTree (root, nullptr), second);
    EXPECT_FALSE (cache.isValid());
}
