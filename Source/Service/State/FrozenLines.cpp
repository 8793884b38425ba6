#include "Service/State/FrozenLines.h"

#include "Service/State/InstrumentCodes.h"

namespace FrozenLines
{
namespace
{
int positiveModulo (int value, int modulus) noexcept
{
    const int r = value % modulus;
    return r < 0 ? r + modulus : r;
}
} // namespace

juce::String originName (int origin)
{
    return origin >= 1 && origin <= (int) RhythmTree::modelOrigins.size() ? juce::String (RhythmTree::modelOrigins[(size_t) origin - 1])
                                                                          : juce::String();
}

juce::String intervalText (const std::array<std::int8_t, 7>& intervals, int count)
{
    juce::StringArray kept;
    for (int i = 0; i < juce::jlimit (0, (int) intervals.size(), count); ++i)
    {
        const int interval = intervals[(size_t) i];
        if (interval > 0 && ! kept.contains (juce::String (interval)))
            kept.add (juce::String (interval));
    }
    return kept.joinIntoString (",");
}

int monoLineNote (int pitch, int noteRootKey, int patternRootKey, int scaleMode, int scaleKey, int noteTranspose,
                  const std::array<int, 12>* scaleRow)
{
    const int v = juce::jlimit (0, 127, pitch);
    int o = v % 12;
    if (noteRootKey <= 11)
        o = positiveModulo (o - noteRootKey - patternRootKey + 11, 12);

    const int key = 11 - scaleKey;
    if (scaleRow != nullptr && scaleMode < 38 && key >= 0 && key <= 11)
        o = positiveModulo (key + (*scaleRow)[(size_t) positiveModulo (o - key, 12)], 12);

    // Whole octaves only, so that the pitch class survives; counted, not looped, so that a wild
    // transposition costs nothing.
    const auto note = (std::int64_t) 12 * (v / 12) + o + 36 - (std::int64_t) noteTranspose;
    if (note > 127)
        return (int) (note - 12 * ((note - 127 + 11) / 12));
    if (note < 0)
        return (int) (note + 12 * ((-note + 11) / 12));
    return (int) note;
}
} // namespace FrozenLines
