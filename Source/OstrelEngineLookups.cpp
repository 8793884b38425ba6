// Lookups that the MIDI import uses to place what it reads: the rhythm voice a text names and a
// free variant slot to keep the previous pattern in.
//
// Threads: message thread; they read the state tree and change nothing.

#include "Ostrel.h"

#include "Service/InstrumentCodes.h"
#include "Service/RhythmBindings.h"
#include "Service/RhythmTree.h"

juce::Array<int> OstrelEngine::rhythmVoiceOrder()
{
    // The stored order first, then every voice it leaves out, so that all 21 are listed.
    auto order = RhythmTree::orderedVoices (rhythmTree());
    juce::Array<int> result;
    for (auto voice : order)
        if (voice >= 0 && voice < RhythmTree::voiceCount && ! result.contains (voice))
            result.add (voice);
    for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
        if (! result.contains (voice))
            result.add (voice);
    return result;
}

juce::String OstrelEngine::rhythmVoiceInstrument (int voice)
{
    const auto stored = RhythmTree::voiceInstrument (rhythmTree(), voice);
    if (stored.isNotEmpty() || voice < 0 || voice >= RhythmTree::voiceCount)
        return stored;
    const char* code = RhythmTree::defaultInstrumentCodes[(size_t) voice];
    return code != nullptr ? juce::String (code) : juce::String();
}

int OstrelEngine::rhythmVoiceByName (const juce::String& text)
{
    if (text.isEmpty())
        return -1;

    const auto rhythm = rhythmTree();
    const auto order = rhythmVoiceOrder();

    for (auto voice : order)
    {
        const auto label = rhythm.isValid() ? RhythmTree::voiceLabel (rhythm, voice) : juce::String();
        const auto name = label.isNotEmpty() ? label : rhythmVoiceInstrument (voice);
        if (name.equalsIgnoreCase (text))
            return voice;
    }

    for (auto voice : order)
        if (rhythmVoiceInstrument (voice).equalsIgnoreCase (text))
            return voice;

    if (! rhythm.isValid() || ! text.containsOnly ("0123456789"))
        return -1;

    const int value = text.getIntValue();
    int voices = 0;
    for (const auto& child : rhythm)
        voices += child.hasType (RhythmTree::ids::voice) ? 1 : 0;
    return value >= 0 && value < voices ? value : -1;
}

int OstrelEngine::firstFreeVariantSlot()
{
    const auto variantsTree = state.getChildWithName (ostrel::ids::variants);
    const auto current = variantsTree.isValid() ? variantsTree.getProperty (ostrel::ids::current, patternLabel (0)).toString()
                                            : patternLabel (0);

    for (int slot = 0; slot < 128; ++slot)
    {
        const auto label = patternLabel (slot);
        if (label == current)
            continue;
        if (! variantsTree.isValid())
            return slot;
        const auto stored = variantsTree.getChildWithName ("variant:" + label);
        if (! stored.isValid() || stored.getNumChildren() == 0)
            return slot;
    }
    return -1;
}

bool OstrelEngine::isClockOutPort (const juce::String& portName) const
{
    return Service::isClockOutPort (clockOutPorts, portName);
}

void OstrelEngine::setClockOutPort (const juce::String& portName, bool on)
{
    // No clock-output devices are open in this build, so a changed list has no device table to
    // empty; the list itself is kept and stored.
    Service::setClockOutPort (clockOutPorts, portName, on, globalSettings.getUserSettings());
}
