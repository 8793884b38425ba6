#include "Service/Generation/ChordHarmony.h"

#include "Service/State/ChordPattern.h"

namespace ostrel
{
void readChordHarmony (const juce::ValueTree& root, Service::MelodicGrammar::Harmony& harmony, int steps)
{
    harmony.chordRoot.fill (harmony.key);
    harmony.chordTones.fill ({});
    harmony.hasChords = false;

    const auto pattern = chordPattern (root);
    const int chordSteps = chordStepCount (root);
    if (! pattern.isValid() || chordSteps <= 0)
        return;

    const int count = juce::jlimit (0, Service::MelodicGrammar::maximumSteps, steps);
    for (int step = 0; step < count; ++step)
    {
        const auto start = chordBlockBounds (pattern, step % chordSteps).first;
        if (start < 0)
            continue; // a rest, or the holds the pattern opens with
        const auto chord = readChordStep (pattern.getChild (start));
        harmony.chordRoot[(size_t) step] = ((chord.key % 12) + 12) % 12;
        auto& tones = harmony.chordTones[(size_t) step];
        tones.count = juce::jlimit (0, ChordIntervals::capacity, (int) chord.intervals.count);
        for (int i = 0; i < tones.count; ++i)
            tones.intervals[(size_t) i] = (std::uint8_t) chord.intervals.intervals[(size_t) i];
        harmony.hasChords = true;
    }
}
} // namespace ostrel
