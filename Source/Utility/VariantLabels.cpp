#include "VariantLabels.h"

namespace ostrel
{
namespace
{
constexpr int legacySlotCount = 12; // older states named twelve slots "A" to "L"
constexpr int bankCount = variantSlotCount / variantSlotsPerBank;

bool isAsciiDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }
} // namespace

juce::String patternLabel (int slot)
{
    // Compared unsigned so that a negative slot falls out with the too-large ones.
    if (static_cast<unsigned> (slot) >= static_cast<unsigned> (variantSlotCount))
        return {};

    const auto bank = static_cast<juce::juce_wchar> ('A' + slot / variantSlotsPerBank);
    return juce::String::charToString (bank)
         + juce::String (slot % variantSlotsPerBank + 1).paddedLeft ('0', 2);
}

int patternIndexForLabel (const juce::String& label)
{
    const auto text = label.trim().toUpperCase();

    switch (text.length())
    {
        case 1:
        {
            const int slot = static_cast<int> (text[0]) - 'A';
            return slot >= 0 && slot < legacySlotCount ? slot : -1;
        }

        case 3:
        {
            const int bank = static_cast<int> (text[0]) - 'A';
            if (bank < 0 || bank >= bankCount || ! isAsciiDigit (text[1]) || ! isAsciiDigit (text[2]))
                return -1;

            const int number = (text[1] - '0') * 10 + (text[2] - '0');
            if (number < 1 || number > variantSlotsPerBank)
                return -1;

            return bank * variantSlotsPerBank + number - 1;
        }

        default:
            return -1;
    }
}
} // namespace ostrel
