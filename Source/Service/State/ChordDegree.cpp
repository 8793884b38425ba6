#include "Service/State/ChordDegree.h"

#include "Sequencer/ChordTones.h"
#include "Service/State/ChordPattern.h"
#include "Utility/ChordIntervalEdits.h"
#include "Utility/PropertyRemoval.h"

#include <algorithm>
#include <cstdlib>

namespace ostrel
{
namespace chorddegree
{
const juce::Identifier stepHoldId { "hold" }, stepMuteId { "mute" }, stepKeyId { "key" }, stepOctaveId { "octave" },
    stepInversionId { "inversion" };

/** Octaves a stored step may name; anything outside is read as the nearest, so the arithmetic
    below stays small whatever the state holds. */
constexpr int lowestOctave = -2, highestOctave = 8;

bool isSilentStep (const juce::ValueTree& step)
{
    return (bool) step.getProperty (stepHoldId, false) || (bool) step.getProperty (stepMuteId, false);
}

int storedOctave (const juce::ValueTree& step)
{
    return juce::jlimit (lowestOctave, highestOctave, (int) step.getProperty (stepOctaveId, 2));
}

} // namespace chorddegree

VoiceLeading voiceLeadChord (const int* previousNotes, int previousCount, int rootNote,
                             const ChordIntervals& intervals) noexcept
{
    previousCount = std::clamp (previousCount, 0, maxChordNotes);
    if (previousNotes == nullptr || previousCount == 0)
        return {};

    auto chord = intervals;
    Utility::canonicaliseIntervals (chord);

    VoiceLeading best;
    int bestCost = -1;
    for (int shift = -1; shift <= 1; ++shift)
    {
        for (int inversion = 0; inversion <= chord.count; ++inversion)
        {
            int candidate[maxChordNotes];
            const int count = buildChordNotes (rootNote, chord, inversion, shift, candidate);
            const int cost = chordNoteDistance (previousNotes, previousCount, candidate, count);

            const bool better = bestCost < 0 || cost < bestCost
                                || (cost == bestCost && std::abs (shift) < std::abs (best.shift))
                                || (cost == bestCost && std::abs (shift) == std::abs (best.shift)
                                    && inversion < best.inversion);
            if (better)
            {
                best = { inversion, shift };
                bestCost = cost;
            }
        }
    }
    return best;
}

bool setChordFromDegree (juce::ValueTree pattern, int index, const ScaleSet& scale, int key, int degree,
                         DegreeChordMode mode, juce::UndoManager* undo)
{
    const int length = std::clamp ((int) scale.count, 0, 12);
    const int stepCount = pattern.isValid() ? pattern.getNumChildren() : 0;
    if (! pattern.isValid() || index < 0 || index >= stepCount || length == 0 || degree < 0 || degree >= length)
        return false;

    auto step = pattern.getChild (index);
    if (chorddegree::isSilentStep (step))
        return false;

    const auto pitch = [&] (int i) { return (int) scale.pitchClasses[(size_t) (i % length)]; };
    const int root = pitchClassOf ((std::int64_t) key + pitch (degree));

    ChordIntervals intervals;
    switch (mode)
    {
        case DegreeChordMode::triad:
        case DegreeChordMode::seventh:
            intervals = Utility::diatonicTriad (scale, degree);
            if (mode == DegreeChordMode::seventh)
            {
                int seventh = ((degree + 6) / length) * 12 + pitch (degree + 6) - pitch (degree);
                if (seventh < 1)
                    seventh += 12;
                Utility::addInterval (intervals, seventh);
            }
            break;
        case DegreeChordMode::keepIntervals:
            intervals = readChordStep (step).intervals;
            break;
    }

    // The chord sounding before this step: the nearest earlier step, around the pattern's end,
    // that is neither a hold nor muted.
    int previous[maxChordNotes];
    int previousCount = 0;
    for (int back = 1; back < stepCount; ++back)
    {
        const auto earlier = pattern.getChild (((index - back) % stepCount + stepCount) % stepCount);
        if (chorddegree::isSilentStep (earlier))
            continue;
        const auto value = readChordStep (earlier);
        const int rootNote = pitchClassOf (value.key) + 12 * chorddegree::storedOctave (earlier) + 24;
        previousCount = buildChordNotes (rootNote, value.intervals, std::clamp ((int) value.inversion, -96, 96), 0,
                                         previous);
        break;
    }

    const int baseRoot = root + 12 * chorddegree::storedOctave (step) + 24;
    const auto leading = voiceLeadChord (previous, previousCount, baseRoot, intervals);
    const int note = foldIntoMidiRange ((std::int64_t) baseRoot + 12 * leading.shift);

    step.setProperty (chorddegree::stepKeyId, note % 12, undo);
    step.setProperty (chorddegree::stepOctaveId, note / 12 - 2, undo);
    writeStepIntervals (step, intervals, undo);
    if (leading.inversion != 0)
        step.setProperty (chorddegree::stepInversionId, leading.inversion, undo);
    else
        ostrel::removePropertyInPlace (step, chorddegree::stepInversionId, undo);
    return true;
}
} // namespace ostrel
