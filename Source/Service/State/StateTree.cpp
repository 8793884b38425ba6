#include "Service/State/StateTree.h"

#include <cmath>
#include <limits>

namespace StateTree
{
namespace
{
constexpr std::uint64_t int64Magnitude = static_cast<std::uint64_t> (std::numeric_limits<std::int64_t>::max());

/** Reads a text the way juce::String::getIntValue does, but saturating: leading blanks, an
    optional '-', then as many digits as follow. A restore reads every stored number through
    here, most of them short digit runs, so the digits are walked as bytes (no character of
    another script is a digit or '-', so the walk stops where a character walk would) and the
    saturation test takes no division. Only a text that starts with neither a digit nor '-'
    looks for blanks, of any script, as JUCE does. */
std::int64_t parseSaturated (const juce::String& text) noexcept
{
    auto start = text.getCharPointer();
    const auto first = *start.getAddress();

    if ((first < '0' || first > '9') && first != '-')
        start = start.findEndOfWhitespace();

    const auto* p = start.getAddress();
    const bool negative = *p == '-';

    if (negative)
        ++p;

    // One more than the largest positive value, so that the most negative value fits.
    constexpr std::uint64_t limit = int64Magnitude + 1;
    std::uint64_t magnitude = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = static_cast<std::uint64_t> (*p - '0');
        magnitude = magnitude > limit / 10 || magnitude * 10 + digit > limit ? limit : magnitude * 10 + digit;
    }

    if (negative)
        return magnitude >= limit ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t> (magnitude);

    return magnitude > int64Magnitude ? std::numeric_limits<std::int64_t>::max()
                                      : static_cast<std::int64_t> (magnitude);
}

/** Truncates a finite double towards zero, saturated into the 64-bit range. */
std::int64_t truncateSaturated (double d) noexcept
{
    constexpr double twoTo63 = 9223372036854775808.0;

    if (d >= twoTo63)
        return std::numeric_limits<std::int64_t>::max();

    if (d <= -twoTo63)
        return std::numeric_limits<std::int64_t>::min();

    return static_cast<std::int64_t> (d);
}

int toIntSaturated (std::int64_t v) noexcept
{
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();

    return static_cast<int> (v);
}
} // namespace

bool isNamedRootChildType (const juce::String& type)
{
    for (auto* known : namedRootChildTypes)
        if (type == known)
            return true;

    return false;
}

std::int64_t readInt64 (const juce::var& value, std::int64_t fallback) noexcept
{
    // A restored state holds its numbers as text: asked first, a text skips the other kinds'
    // tests (each a call), on the hundreds of thousands of values a dense restore reads.
    if (value.isString())
        return parseSaturated (value.toString());

    if (value.isVoid() || value.isUndefined())
        return fallback;

    if (value.isInt() || value.isInt64() || value.isBool())
        return static_cast<juce::int64> (value);

    if (value.isDouble())
    {
        const auto d = static_cast<double> (value);
        return std::isfinite (d) ? truncateSaturated (d) : fallback;
    }

    // Arrays, objects, binary blocks and methods carry no number; juce::var reads them as 0.
    return 0;
}

int readInt (const juce::var& value, int fallback) noexcept
{
    if (value.isString())
        return toIntSaturated (parseSaturated (value.toString()));

    if (value.isVoid() || value.isUndefined())
        return fallback;

    if (value.isDouble() && ! std::isfinite (static_cast<double> (value)))
        return fallback;

    return toIntSaturated (readInt64 (value, fallback));
}

bool readFlag (const juce::var& value, bool fallback) noexcept
{
    if (value.isString())
        return parseSaturated (value.toString()) != 0;

    if (value.isVoid() || value.isUndefined())
        return fallback;

    if (value.isDouble() && ! std::isfinite (static_cast<double> (value)))
        return fallback;

    return readInt64 (value, 0) != 0;
}

int intProperty (const juce::ValueTree& tree, const juce::Identifier& name, int fallback)
{
    if (auto* v = tree.getPropertyPointer (name))
        return readInt (*v, fallback);

    return fallback;
}

std::int64_t int64Property (const juce::ValueTree& tree, const juce::Identifier& name, std::int64_t fallback)
{
    if (auto* v = tree.getPropertyPointer (name))
        return readInt64 (*v, fallback);

    return fallback;
}

bool flagProperty (const juce::ValueTree& tree, const juce::Identifier& name, bool fallback)
{
    if (auto* v = tree.getPropertyPointer (name))
        return readFlag (*v, fallback);

    return fallback;
}

int clampedIntProperty (const juce::ValueTree& tree, const juce::Identifier& name, int fallback, int low, int high)
{
    auto* v = tree.getPropertyPointer (name);

    if (v != nullptr && v->isString())
        return static_cast<int> (juce::jlimit<std::int64_t> (low, high, parseSaturated (v->toString())));

    if (v == nullptr || v->isVoid() || v->isUndefined())
        return fallback;

    if (v->isDouble() && ! std::isfinite (static_cast<double> (*v)))
        return fallback;

    return static_cast<int> (juce::jlimit<std::int64_t> (low, high, readInt64 (*v, 0)));
}

juce::ValueTree findParam (const juce::ValueTree& root, const juce::String& parameterId)
{
    for (const auto& child : root)
        if (child.hasType (ids::param) && child.getProperty (ids::id).toString() == parameterId)
            return child;

    return {};
}

juce::ValueTree rhythmTree (const juce::ValueTree& root)
{
    return root.getChildWithName (ids::rhythm);
}

juce::ValueTree rhythmTree (const juce::ValueTree& root, juce::ValueTree* cache)
{
    if (cache == nullptr)
        return rhythmTree (root);

    if (cache->isValid() && root.isValid() && cache->getParent() == root)
        return *cache;

    *cache = rhythmTree (root);
    return *cache;
}
bool isDecimalNumberText (const juce::String& text, bool wholeOnly)
{
    const auto trimmed = text.trim(); // the pointer below walks this text, so it must outlive it
    auto p = trimmed.getCharPointer();

    if (*p == '+' || *p == '-')
        ++p;

    int digits = 0;
    while (juce::CharacterFunctions::isDigit (*p)) { ++p; ++digits; }

    if (! wholeOnly && *p == '.')
    {
        ++p;
        while (juce::CharacterFunctions::isDigit (*p)) { ++p; ++digits; }
    }

    if (digits == 0)
        return false;

    if (! wholeOnly && (*p == 'e' || *p == 'E'))
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;

        int exponentDigits = 0;
        while (juce::CharacterFunctions::isDigit (*p)) { ++p; ++exponentDigits; }

        if (exponentDigits == 0)
            return false;
    }

    return p.isEmpty();
}

} // namespace StateTree
