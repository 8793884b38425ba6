#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace ostrel
{
/** The label stored as the name of an undo transaction: fields joined by "|":

        name | time in ms | detail [U+001F value U+001E value ...] | variant [| actions | units]

    An open label has the first four fields; sealing adds the action count and the undo units.
    A transaction name without "|" is unlabelled, and reads as a bare name.

    Every function here is pure apart from reading the wall clock, and may run on any thread
    that may allocate. */

/** Supplies the label of the variant current when a label is composed. */
using VariantNameProvider = std::function<juce::String()>;

inline constexpr juce::juce_wchar transactionFieldSeparator = '|';
inline constexpr juce::juce_wchar transactionValuesMark = 0x1f;     // unit separator
inline constexpr juce::juce_wchar transactionValueSeparator = 0x1e; // record separator

/** A label split into its fields. */
struct TransactionLabel
{
    juce::String name;
    juce::String detail;      // the detail up to its value list
    juce::StringArray values; // the detail's value list, empty entries kept
    bool marked = false;      // free for the history list; decoding leaves it false
    juce::String variant;
    std::int64_t timeMs = 0;
    int actionCount = -1;     // -1 while the label is open
    int unitsUsed = -1;       // -1 while the label is open
};

/** Wall-clock milliseconds since 1970 (seconds x 1000 + microseconds / 1000). */
std::int64_t wallClockMs() noexcept;

/** An open label: the name as given, the current time, the detail without "|" and the
    provider's variant without "|" (empty without a provider, or with an empty one). A detail
    that should carry a value list is built first with encodeTransactionValues. */
juce::String encodeTransactionName (const VariantNameProvider* provider,
                                    const juce::String& name,
                                    const juce::String& detail);

/** The detail and, when there are values, U+001F and the values joined by U+001E. The
    separators and "|" are removed from the detail and from each value first. */
juce::String encodeTransactionValues (const juce::String& detail, const juce::String* values, int count);
juce::String encodeTransactionValues (const juce::String& detail, const juce::StringArray& values);

/** Splits an open, sealed or unlabelled text into its fields. Missing fields keep the
    defaults of TransactionLabel. */
TransactionLabel decodeTransactionName (const juce::String& label);

/** The six-field form of a decoded label with the given counts. */
juce::String sealedTransactionName (const TransactionLabel& label, int actionCount, int unitsUsed);

/** The label rebuilt with another value list; an open label stays open and a sealed one keeps
    its counts. */
juce::String withTransactionValues (const TransactionLabel& label, const juce::StringArray& values);

/** Reads the leading decimal number of a text after an optional sign, saturating at the
    type's limits; 0 when the text does not begin with a number. */
std::int64_t leadingDecimal (const juce::String& text) noexcept;
} // namespace ostrel
