#include "TransactionLabels.h"

#include <limits>

namespace ostrel
{
namespace
{
const juce::String& fieldSeparatorText()
{
    static const juce::String text = juce::String::charToString (transactionFieldSeparator);
    return text;
}

// Characters that would break a field or the value list inside it.
const juce::String& valueBreakers()
{
    static const juce::String text = juce::String::charToString (transactionFieldSeparator)
                                   + juce::String::charToString (transactionValuesMark)
                                   + juce::String::charToString (transactionValueSeparator);
    return text;
}

/** Cuts at every occurrence of the separator; an empty text gives one empty piece, and a text
    ending in the separator has an empty last piece. */
juce::StringArray splitKeepingEmpty (const juce::String& text, juce::juce_wchar separator)
{
    juce::StringArray pieces;
    int start = 0;

    for (;;)
    {
        const int next = text.indexOfChar (start, separator);
        if (next < 0)
        {
            pieces.add (text.substring (start));
            return pieces;
        }

        pieces.add (text.substring (start, next));
        start = next + 1;
    }
}

int saturatedInt (std::int64_t value) noexcept
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int> (value);
}

juce::String labelHead (const TransactionLabel& label, const juce::StringArray& values)
{
    const auto& bar = fieldSeparatorText();
    return label.name + bar + juce::String (label.timeMs) + bar
         + encodeTransactionValues (label.detail, values) + bar + label.variant;
}
} // namespace

std::int64_t wallClockMs() noexcept
{
    return juce::Time::currentTimeMillis();
}

juce::String encodeTransactionName (const VariantNameProvider* provider,
                                    const juce::String& name,
                                    const juce::String& detail)
{
    const auto& bar = fieldSeparatorText();
    const auto variant = (provider != nullptr && *provider) ? (*provider)() : juce::String();

    return name + bar + juce::String (wallClockMs()) + bar + detail.removeCharacters (bar) + bar
         + variant.removeCharacters (bar);
}

juce::String encodeTransactionValues (const juce::String& detail, const juce::String* values, int count)
{
    auto text = detail.removeCharacters (valueBreakers());

    if (values == nullptr || count <= 0)
        return text;

    text << juce::String::charToString (transactionValuesMark);

    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text << juce::String::charToString (transactionValueSeparator);
        text << values[i].removeCharacters (valueBreakers());
    }

    return text;
}

juce::String encodeTransactionValues (const juce::String& detail, const juce::StringArray& values)
{
    return encodeTransactionValues (detail, values.begin(), values.size());
}

TransactionLabel decodeTransactionName (const juce::String& text)
{
    const auto fields = splitKeepingEmpty (text, transactionFieldSeparator);
    TransactionLabel label;

    label.name = fields[0];

    if (fields.size() >= 2)
        label.timeMs = leadingDecimal (fields[1]);

    if (fields.size() >= 3)
    {
        const auto& detailField = fields.getReference (2);
        const int mark = detailField.indexOfChar (transactionValuesMark);

        if (mark < 0)
        {
            label.detail = detailField;
        }
        else
        {
            label.detail = detailField.substring (0, mark);
            const auto list = detailField.substring (mark + 1);
            if (list.isNotEmpty())
                label.values = splitKeepingEmpty (list, transactionValueSeparator);
        }
    }

    if (fields.size() >= 4)
        label.variant = fields[3];
    if (fields.size() >= 5)
        label.actionCount = saturatedInt (leadingDecimal (fields[4]));
    if (fields.size() >= 6)
        label.unitsUsed = saturatedInt (leadingDecimal (fields[5]));

    return label;
}

juce::String sealedTransactionName (const TransactionLabel& label, int actionCount, int unitsUsed)
{
    const auto& bar = fieldSeparatorText();
    return labelHead (label, label.values) + bar + juce::String (actionCount) + bar + juce::String (unitsUsed);
}

juce::String withTransactionValues (const TransactionLabel& label, const juce::StringArray& values)
{
    auto text = labelHead (label, values);

    if (label.actionCount >= 0)
    {
        const auto& bar = fieldSeparatorText();
        text << bar << juce::String (label.actionCount) << bar << juce::String (label.unitsUsed);
    }

    return text;
}

std::int64_t leadingDecimal (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }

    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t magnitude = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const int digit = static_cast<int> (*p - '0');
        if (magnitude > (limit - digit) / 10)
            return negative ? std::numeric_limits<std::int64_t>::min() : limit;
        magnitude = magnitude * 10 + digit;
    }

    return negative ? -magnitude : magnitude;
}
} // namespace ostrel
