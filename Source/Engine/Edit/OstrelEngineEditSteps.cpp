// Edit commands on single rhythm steps: toggling a hit, painting hits, accents, ratchets and
// humanize values along a row, the readers the rhythm panel draws from, and the shared pieces
// every rhythm command uses (the complete rhythm tree, parameter writes).
//
// Threads: message thread only. The live cells written here are read by the audio thread; each
// is one atomic exchange, so a reader sees the old or the new word, never a torn one.

#include "Ostrel.h"

#include "Service/State/InstrumentCodes.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/VoiceMaps.h"

namespace
{
namespace ids = RhythmTree::ids;

/** The live step table holds 21 voices of 128 steps; tested unsigned so that a negative index
    never reaches it. */
bool inStepTable (int voice, int step) noexcept
{
    return (unsigned) voice <= (unsigned) RhythmTree::maxVoiceIndex && (unsigned) step < (unsigned) RhythmTree::maxSteps;
}

/** True when the tree holds 21 voices whose patterns each have exactly n steps under a "steps"
    of n: then nothing needs building. */
bool rhythmTreeComplete (const juce::ValueTree& rhythm, int n)
{
    if ((int) rhythm[ids::steps] != n)
        return false;

    int voices = 0;
    for (const auto& child : rhythm)
    {
        if (! child.hasType (ids::voice))
            continue;
        if (RhythmTree::stepCount (child) != n)
            return false;
        ++voices;
    }
    return voices == RhythmTree::voiceCount;
}
} // namespace

int OstrelEngine::rhythmSteps()
{
    const int stored = RhythmTree::numSteps (rhythmTree());
    return stored > 0 ? stored : generatorSteps;
}

/** The step count the complete rhythm tree has (or will have once it is built). */
static int completeRhythmLength (OstrelEngine& engine)
{
    return juce::jlimit (1, RhythmTree::maxSteps, engine.rhythmSteps());
}

juce::ValueTree OstrelEngine::ensureRhythmVoices()
{
    auto rhythm = state.getChildWithName (ostrel::ids::rhythm);
    if (! rhythm.isValid())
    {
        rhythm = juce::ValueTree (ostrel::ids::rhythm);
        state.appendChild (rhythm, &undoManager);
    }

    const int n = juce::jlimit (1, RhythmTree::maxSteps,
                                RhythmTree::numSteps (rhythm) > 0 ? RhythmTree::numSteps (rhythm) : generatorSteps);
    if (rhythmTreeComplete (rhythm, n))
        return rhythm;

    buildRhythmVoices (rhythm, n);

    const int noteMap = noteMapSetting();
    RhythmTree::NoteTable notes {};
    for (size_t v = 0; v < notes.size(); ++v)
        notes[v] = VoiceMaps::voiceNoteFor (noteMap, VoiceMaps::codeText (RhythmTree::defaultInstrumentCodes[v]));

    const auto lanes = RhythmTree::standardLaneNames();
    RhythmTree::normaliseVoices (rhythm, n, notes, &undoManager, &lanes, &RhythmTree::defaultInstrumentCodes,
                                 rhythmLaneLengths_ (rhythm));
    applyRhythmRouting (rhythm);
    // The lanes take their length from the lane parameters, which the tree's own fit above does
    // not know: fitted here with the rest of the build, the rebind finds nothing to cut.
    rhythmBindings->fitLanesToPattern (state, &undoManager);
    connectRhythm();
    return rhythm;
}

int OstrelEngine::rhythmVoiceCount()
{
    int count = 0;
    for (const auto& child : rhythmTree())
        count += child.hasType (ids::voice) ? 1 : 0;
    return count;
}

juce::String OstrelEngine::rhythmVoiceLabel (int voice)
{
    const auto label = RhythmTree::voiceLabel (rhythmTree(), voice);
    return label.isNotEmpty() ? label : rhythmVoiceInstrument (voice);
}

int OstrelEngine::rhythmStepKind (int voice, int step)
{
    const auto rhythm = rhythmTree();
    if (! RhythmTree::stepTrig (rhythm, voice, step))
        return 0;
    if (RhythmTree::stepRatchet (rhythm, voice, step))
        return 5;
    return RhythmTree::stepAccent (rhythm, voice, step) ? 2 : 1;
}

bool OstrelEngine::rhythmStepFlag (int voice, const juce::String& aspect, int step)
{
    const auto rhythm = rhythmTree();
    if (aspect == "trigger")
        return RhythmTree::stepTrig (rhythm, voice, step);
    if (aspect == "accent")
        return RhythmTree::stepAccent (rhythm, voice, step);
    if (aspect == "ratchet")
        return RhythmTree::stepRatchet (rhythm, voice, step);
    return false;
}

int OstrelEngine::rhythmStepLevel (int voice, const juce::String& aspect, int step)
{
    return aspect == "humanize" ? RhythmTree::stepHumanize (rhythmTree(), voice, step) : 0;
}

bool OstrelEngine::toggleRhythmStep (int voice, int step)
{
    // A step outside the pattern changes nothing and leaves no transaction behind.
    if (! inStepTable (voice, step) || step >= completeRhythmLength (*this))
        return false;

    undoManager.beginNamedTransaction ("rhythm-edit", rhythmVoiceLabel (voice) + " step " + juce::String (step + 1));
    auto rhythm = ensureRhythmVoices();
    const bool hit = ! RhythmTree::stepTrig (rhythm, voice, step);
    RhythmTree::setStepTrig (rhythm, voice, step, hit, &undoManager);
    rhythmBindings->rhythmVoices_[(size_t) voice].steps[(size_t) step].trig.exchange (hit ? 1 : 0);
    return true;
}

bool OstrelEngine::setRhythmStepTrig (int voice, int step, bool value)
{
    return setRhythmStepFlag (voice, "trigger", step, value);
}

bool OstrelEngine::setRhythmStepFlag (int voice, const juce::String& aspect, int step, bool value)
{
    using Setter = void (*) (juce::ValueTree, int, int, bool, juce::UndoManager*);
    Setter setter = aspect == "trigger" ? static_cast<Setter> (&RhythmTree::setStepTrig)
                  : aspect == "accent"  ? static_cast<Setter> (&RhythmTree::setStepAccent)
                  : aspect == "ratchet" ? static_cast<Setter> (&RhythmTree::setStepRatchet)
                                        : nullptr;
    if (setter == nullptr || ! inStepTable (voice, step) || step >= completeRhythmLength (*this))
        return false;

    if (rhythmTree().isValid() && rhythmStepFlag (voice, aspect, step) == value)
        return true;

    auto rhythm = ensureRhythmVoices();
    setter (rhythm, voice, step, value, &undoManager);

    auto& cell = rhythmBindings->rhythmVoices_[(size_t) voice].steps[(size_t) step];
    auto& field = aspect == "trigger" ? cell.trig : aspect == "accent" ? cell.accent : cell.ratchet;
    field.exchange (value ? 1 : 0);
    return true;
}

bool OstrelEngine::setRhythmStepLevel (int voice, const juce::String& aspect, int step, int value)
{
    if (aspect != "humanize" || ! inStepTable (voice, step) || step >= completeRhythmLength (*this))
        return false;

    const int amount = juce::jlimit (0, 100, value);
    if (rhythmTree().isValid() && RhythmTree::stepHumanize (rhythmTree(), voice, step) == amount)
        return true;

    auto rhythm = ensureRhythmVoices();
    RhythmTree::setStepHumanize (rhythm, voice, step, amount, &undoManager);
    rhythmBindings->rhythmVoices_[(size_t) voice].steps[(size_t) step].humanize.exchange (amount);
    return true;
}

void OstrelEngine::setParameterValue (const juce::String& parameterId, float value)
{
    if (! std::isfinite (value))
        return;

    for (auto child : state)
    {
        if (child.hasType (ostrel::ids::param) && child[ostrel::ids::id].toString() == parameterId)
        {
            // The listeners that see this write know it comes from the engine itself.
            const bool previous = settingParameter;
            settingParameter = true;
            child.setProperty (ostrel::ids::value, (double) value, &undoManager);
            settingParameter = previous;
            return;
        }
    }

    if (auto* parameter = apvts.getParameter (parameterId))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
