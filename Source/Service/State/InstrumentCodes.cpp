#include "Service/State/InstrumentCodes.h"

#include "Service/State/StateTree.h"
#include "Utility/PropertyRemoval.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace RhythmTree
{
namespace
{
constexpr int maxFreezeLevel = 3;

/** The freeze level as stored, limited to 0 .. 3, so that every reader of the level agrees. */
int freezeLevel (const juce::ValueTree& voiceTree)
{
    return StateTree::clampedIntProperty (voiceTree, ids::frozen, 0, 0, maxFreezeLevel);
}

int hueOfOrigin (const juce::ValueTree& step, const FamilyHueFunction& familyHue)
{
    return familyHue != nullptr ? familyHue (modelKind (step.getProperty (ids::origin).toString())) : -1;
}

int wrapHue (int hue)
{
    return ((hue % 360) + 360) % 360;
}
} // namespace

int instrumentHue (const juce::String& code)
{
    const auto key = code.trim().toUpperCase();

    for (const auto& row : instrumentHues)
        if (key == row.code)
            return row.hue;

    return otherInstrumentHue;
}

bool isSpareInstrumentCode (const juce::String& code)
{
    return code.isEmpty() || code.startsWith ("AUX");
}

int modelKind (const juce::String& origin)
{
    // A rebind reads the origin of every step: an origin stored as written, or none, is found
    // without making a trimmed, lower-cased copy of it.
    for (size_t i = 0; i < modelOrigins.size(); ++i)
        if (origin == modelOrigins[i])
            return static_cast<int> (i) + 1;

    if (origin.isEmpty())
        return 0;

    const auto key = origin.trim().toLowerCase();

    for (size_t i = 0; i < modelOrigins.size(); ++i)
        if (key == modelOrigins[i])
            return static_cast<int> (i) + 1;

    return 0;
}

int chordFamilyHue()
{
    const auto hue = juce::Colour (chordFamilyColour).getHue() * 360.0f;
    return static_cast<int> (std::lround (hue)) % 360;
}

//==============================================================================
int voiceFrozen (const juce::ValueTree& rhythm, int voice)
{
    return freezeLevel (findVoice (rhythm, voice));
}

void setVoiceFrozen (juce::ValueTree rhythm, int voice, int level, juce::UndoManager* undo)
{
    auto voiceTree = findVoice (rhythm, voice);

    if (! voiceTree.isValid())
        return;

    if (level > 0)
    {
        voiceTree.setProperty (ids::frozen, std::min (level, maxFreezeLevel), undo);
        return;
    }

    if (freezeLevel (voiceTree) > 0)
    {
        ostrel::removePropertyInPlace (voiceTree, ids::hue, undo);
        clearFreezeHues (voiceTree, undo);
    }

    ostrel::removePropertyInPlace (voiceTree, ids::frozen, undo);
}

bool voiceHasFreezeHue (const juce::ValueTree& rhythm, int voice)
{
    return StateTree::flagProperty (findVoice (rhythm, voice), ids::freezeHue);
}

void clearFreezeHues (juce::ValueTree voiceTree, juce::UndoManager* undo)
{
    if (! voiceTree.isValid())
        return;

    ostrel::removePropertyInPlace (voiceTree, ids::freezeHue, undo);

    for (auto step : voiceTree.getChildWithName (ids::pattern))
        if (step.hasType (ids::step))
            ostrel::removePropertyInPlace (step, ids::hue, undo);
}

void refreshFreezeHue (juce::ValueTree rhythm, int voice, juce::UndoManager* undo, const FamilyHueFunction& familyHue)
{
    auto voiceTree = findVoice (rhythm, voice);
    const auto level = freezeLevel (voiceTree);

    if (! voiceTree.isValid() || level < 1)
        return;

    auto pattern = voiceTree.getChildWithName (ids::pattern);
    int voiceHueValue = -1;

    if (level < maxFreezeLevel)
    {
        voiceHueValue = familyHue != nullptr ? familyHue (level) : -1;
    }
    else
    {
        for (const auto& step : pattern)
        {
            if (! step.hasType (ids::step) || ! StateTree::flagProperty (step, ids::trig))
                continue;

            voiceHueValue = hueOfOrigin (step, familyHue);

            if (voiceHueValue >= 0)
                break;
        }

        if (voiceHueValue < 0)
            voiceHueValue = chordFamilyHue();
    }

    if (voiceHueValue >= 0)
    {
        voiceHueValue = wrapHue (voiceHueValue);
        voiceTree.setProperty (ids::hue, voiceHueValue, undo);
    }

    for (auto step : pattern)
    {
        if (! step.hasType (ids::step))
            continue;

        const auto hitHue = StateTree::flagProperty (step, ids::trig) ? hueOfOrigin (step, familyHue) : -1;

        if (hitHue >= 0 && wrapHue (hitHue) != voiceHueValue)
            step.setProperty (ids::hue, wrapHue (hitHue), undo);
        else
            ostrel::removePropertyInPlace (step, ids::hue, undo);
    }

    voiceTree.setProperty (ids::freezeHue, 1, undo);
}

//==============================================================================
Intervals unpackIntervals (std::uint64_t packed) noexcept
{
    Intervals result;

    for (int i = 0; i < static_cast<int> (result.values.size()); ++i)
    {
        const auto group = static_cast<int> ((packed >> (7 * i)) & 127u);

        if (group == 0)
            break;

        result.values[static_cast<size_t> (i)] = static_cast<std::int8_t> (group);
        result.count = i + 1;
    }

    return result;
}

juce::Array<int> chordNotes (unsigned int root, const Intervals& intervals)
{
    const auto bass = static_cast<int> (root % 12u) + 24;
    juce::Array<int> notes { bass };

    const auto count = juce::jlimit (0, static_cast<int> (intervals.values.size()), static_cast<int> (intervals.count));

    for (int i = 0; i < count; ++i)
    {
        const int d = intervals.values[static_cast<size_t> (i)];

        if (d > 0 && bass + d < 128)
            notes.add (bass + d);
    }

    return notes;
}

juce::String chordLabel (unsigned int root, const Intervals& intervals, const ChordNamer& namer)
{
    if (namer == nullptr)
        return {};

    const auto notes = chordNotes (root, intervals);
    return namer (notes.getRawDataPointer(), notes.size());
}
} // namespace RhythmTree
