// Edit commands that rewrite a whole rhythm voice: writing a frozen line into it (the freeze
// commands and regeneration use it), regenerating it from the trained models by its instrument
// code, clearing it, and setting its code or label.
//
// Threads: message thread only. Regeneration of a drum voice, clearing and the code and label
// setters hold the state lock for their whole length; live cells are atomic exchanges.

#include "Ostrel.h"

#include "Service/Grammar/MelodicGrammar.h"
#include "Service/State/FrozenLines.h"
#include "Service/State/InstrumentCodes.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/VoiceMaps.h"
#include "Utility/PropertyRemoval.h"

namespace
{
namespace ids = RhythmTree::ids;

constexpr int maxGenerations = 20;
const juce::Identifier laneDefaults[] { ids::iterations, ids::repeats, ids::impact, ids::threshold, ids::pulses, ids::rotation };
constexpr int laneDefaultValues[] { 4, 1, 15, 0, 0, 0 };

using RhythmTree::isVoiceIndex;

/** The steps of a voice that play: its own length when that lies within the pattern, else the
    pattern's; 0 without a pattern length. */
int activeLength (const juce::ValueTree& rhythm, int voice)
{
    const int stored = RhythmTree::numSteps (rhythm);
    if (stored < 1)
        return 0;
    const int length = juce::jlimit (0, RhythmTree::maxSteps, stored);
    const int own = RhythmTree::voiceSteps (rhythm, voice);
    return own != 0 && own <= length ? own : length;
}

/** A voice written by a freeze command: frozen, or labelled as the freeze commands label. */
bool isFrozenLine (const juce::ValueTree& voiceTree)
{
    return (int) voiceTree.getProperty (ids::frozen, 0) != 0 || voiceTree[ids::label].toString().startsWith ("FRZ");
}

void setOrRemove (juce::ValueTree tree, const juce::Identifier& name, const juce::String& text, juce::UndoManager* undo)
{
    if (text.isEmpty())
        ostrel::removePropertyInPlace (tree, name, undo);
    else
        tree.setProperty (name, text, undo);
}

void storeLiveStep (Service::RhythmBindings::RhythmStepRecord& cell, const juce::ValueTree& rhythm, int voice, int step)
{
    cell.trig.exchange (RhythmTree::stepTrig (rhythm, voice, step) ? 1 : 0);
    cell.accent.exchange (RhythmTree::stepAccent (rhythm, voice, step) ? 1 : 0);
    cell.ratchet.exchange (RhythmTree::stepRatchet (rhythm, voice, step) ? 1 : 0);
    cell.humanize.exchange (RhythmTree::stepHumanize (rhythm, voice, step));
    cell.micro.exchange (RhythmTree::stepMicro (rhythm, voice, step));
    cell.probability.exchange (RhythmTree::stepProbability (rhythm, voice, step));
    cell.condition.exchange (RhythmTree::stepCondition (rhythm, voice, step));
    cell.ratioA.exchange (RhythmTree::stepRatioA (rhythm, voice, step));
    cell.ratioB.exchange (RhythmTree::stepRatioB (rhythm, voice, step));
    cell.ratioInverted.exchange (RhythmTree::stepRatioNot (rhythm, voice, step) ? 1 : 0);
    cell.note.exchange (RhythmTree::stepNote (rhythm, voice, step));
    cell.velocity.exchange (RhythmTree::stepVelocity (rhythm, voice, step));
    cell.length.exchange (RhythmTree::stepLength (rhythm, voice, step));
}

void clearLiveStep (Service::RhythmBindings::RhythmStepRecord& cell, bool conditionsToo)
{
    for (auto* field : { &cell.trig, &cell.accent, &cell.ratchet, &cell.humanize, &cell.micro, &cell.velocity, &cell.length })
        field->exchange (0);
    cell.note.exchange (-1);
    if (conditionsToo)
    {
        cell.probability.exchange (100);
        cell.condition.exchange (0);
        cell.ratioA.exchange (1);
        cell.ratioB.exchange (1);
        cell.ratioInverted.exchange (0);
    }
}
} // namespace

bool OstrelEngine::writeFrozenLine (int voice, const std::vector<FrozenStep>& line, const FrozenLineSettings& settings)
{
    const int n = (int) line.size();
    const int written = std::min (n, RhythmTree::maxSteps);
    if (! isVoiceIndex (voice) || n == 0)
        return false;
    auto rhythm = ensureRhythmVoices();
    if (! rhythm.isValid())
        return false;

    const auto patternLength = [&] { return RhythmTree::numSteps (rhythm) >= 1 ? RhythmTree::numSteps (rhythm) : generatorSteps; };
    if (written > patternLength())
    {
        const auto stash = rhythm.createCopy();
        RhythmTree::setNumSteps (rhythm, written, stash, &undoManager);
    }
    RhythmTree::setVoiceSteps (rhythm, voice, written == patternLength() ? 0 : written, &undoManager);
    fitLanesFollowingParts_();

    auto voiceTree = RhythmTree::findVoice (rhythm, voice);
    const int width = std::min (std::max (written, patternLength()), RhythmTree::maxSteps);
    bool noteTaken = false;
    // The steps are written as one batch: a field at a time, each write (and each removal's
    // undo) told every listener up to the root, thousands of times for one line.
    auto steps = RhythmTree::stepBatch (voiceTree.getChildWithName (ids::pattern));
    for (int s = 0; s < width; ++s)
    {
        const FrozenStep r = s < n ? line[(size_t) s] : FrozenStep {};
        const bool hit = s < n && r.kind == 1;
        auto step = steps.edit (s);
        RhythmTree::setStepTrig (step, hit, nullptr);
        RhythmTree::setStepAccent (step, hit && r.accent != 0, nullptr);
        RhythmTree::setStepRatchet (step, hit && r.ratchet != 0, nullptr);
        RhythmTree::setStepHumanize (step, 0, nullptr);
        RhythmTree::setStepMicro (step, hit ? r.micro : 0, nullptr);
        RhythmTree::setStepNote (step, hit ? r.note : -1, nullptr);
        RhythmTree::setStepVelocity (step, hit ? r.vel : 0, nullptr);
        RhythmTree::setStepLength (step, hit ? r.len : 0, nullptr);

        setOrRemove (step, ids::iv, hit ? FrozenLines::intervalText (r.intervals, r.intervalCount) : juce::String(), nullptr);
        setOrRemove (step, ids::chord, hit ? r.chord.trim() : juce::String(), nullptr);
        setOrRemove (step, ids::origin, hit ? FrozenLines::originName (r.origin) : juce::String(), nullptr);

        RhythmTree::setStepProbability (step, hit ? r.prob : 100, nullptr);
        RhythmTree::setStepCondition (step, hit ? r.cnd : 0, nullptr);
        RhythmTree::setStepRatio (step, hit ? r.ratA : 1, hit ? r.ratB : 1, nullptr);
        RhythmTree::setStepRatioNot (step, hit && r.ratNot != 0, nullptr);

        if (hit && ! noteTaken && r.note >= 0)
        {
            RhythmTree::setVoiceNote (rhythm, voice, r.note, &undoManager);
            noteTaken = true;
        }
    }
    steps.commit (&undoManager);

    if (settings.label.isNotEmpty())
        RhythmTree::setVoiceLabel (rhythm, voice, settings.label, &undoManager);
    RhythmTree::setVoiceFrozen (rhythm, voice, settings.frozen, &undoManager);
    if (settings.frozen >= 1 && settings.frozen <= 3)
        RhythmTree::refreshFreezeHue (rhythm, voice, &undoManager, [] (int family) { return familyHue (family); });
    else
        RhythmTree::clearFreezeHues (voiceTree, &undoManager);
    if (settings.channel >= 1 && settings.channel <= 16)
        RhythmTree::setVoiceChannel (rhythm, voice, settings.channel, &undoManager);
    RhythmTree::setVoiceHidden (rhythm, voice, false, &undoManager);
    RhythmTree::setVoiceMuted (rhythm, voice, false, &undoManager);

    // A written line starts from plain lanes.
    for (const auto* lane : RhythmTree::voiceLaneNames)
    {
        for (size_t k = 0; k < std::size (laneDefaults); ++k)
        {
            const auto id = rhythmLaneParamId (voice, lane, laneDefaults[k].toString());
            if (apvts.getParameter (id) != nullptr)
                setParameterValue (id, (float) laneDefaultValues[k]);
            RhythmTree::setDeviationParam (rhythm, voice, lane, laneDefaults[k], laneDefaultValues[k], &undoManager);
        }
        RhythmTree::setDeviationParam (rhythm, voice, lane, ids::baseline, 0, &undoManager);
    }

    // The plain lanes' passes give them another length: fitted inside this step, so undo gives
    // back the steps they lose with their own values (a rebind would cut them with no undo).
    rhythmBindings->fitLanesToPattern (state, &undoManager);
    connectRhythm();
    reflectPatternSetup();
    viewRefreshRequested.store (true);
    return true;
}

bool OstrelEngine::regenerateRhythmVoice (int voice, bool continueHits)
{
    if (! isVoiceIndex (voice))
        return false;

    const auto code = rhythmVoiceInstrument (voice);
    if (code == "POLY")
    {
        postToast (0, "A POLY lane has no generator yet",
                   "A POLY lane holds a whole chord on each step. Nothing generates one yet, so its content comes from Freeze chord here.");
        return false;
    }
    if (code == "MONO")
        return regenerateMonoVoice_ (voice, continueHits);
    return regenerateDrumVoice_ (voice, continueHits);
}

bool OstrelEngine::regenerateMonoVoice_ (int voice, bool continueHits)
{
    // Nothing is written before the model has answered: a failed regeneration leaves the
    // state, and the undo history, as they were.
    const auto rhythm = rhythmTree();
    const int length = juce::jlimit (1, RhythmTree::maxSteps, RhythmTree::numSteps (rhythm) >= 1 ? RhythmTree::numSteps (rhythm) : generatorSteps);
    const int own = RhythmTree::voiceSteps (rhythm, voice);
    const int steps = own != 0 && own <= length ? own : length;

    auto* settings = globalSettings.getUserSettings();
    const int training = settings != nullptr ? settings->getIntValue (ostrel::settings::generatorTraining.name, 0) : 0;
    std::vector<TrainedModelCalls::ModelNote> notes;
    if (! trainedModels.melodicLine || ! trainedModels.melodicLine (training, steps, notes, generatorTemperature) || notes.empty())
    {
        postToast (2, "No line for this lane",
                   "The melodic model produced nothing for the current training, so the lane is unchanged.");
        return false;
    }

    // The model's pitches are placed in the key and scale the melodic part plays in.
    const auto* snapshot = snapshots.getPublishedSnapshot();
    const int scaleMode = snapshot != nullptr ? snapshot->scaleMode : 0;
    const auto* scaleRow = scaleMode >= 0 && scaleMode < (int) Service::MelodicGrammar::scaleTable.size()
                               ? &Service::MelodicGrammar::scaleTable[(size_t) scaleMode].entries
                               : nullptr;

    std::vector<FrozenStep> line ((size_t) steps);
    for (int i = 0; i < steps && i < (int) notes.size(); ++i)
    {
        const auto& note = notes[(size_t) i];
        if (note.mute)
            continue;
        auto& step = line[(size_t) i];
        step.kind = 1;
        step.accent = note.accent ? 1 : 0;
        step.vel = note.accent ? 110 : 80;
        step.len = note.slide ? 110 : 50;
        step.note = FrozenLines::monoLineNote (note.pitch, snapshot != nullptr ? snapshot->noteRootKey : 12,
                                               snapshot != nullptr ? snapshot->pattern.rootKey : 0, scaleMode,
                                               snapshot != nullptr ? snapshot->scaleKey : 0,
                                               snapshot != nullptr ? snapshot->noteTranspose : 0, scaleRow);
    }

    // A regeneration is an undo step of its own, never a part of the user's previous edit.
    undoManager.beginNamedTransaction (continueHits ? "rhythm-voice-continue" : "rhythm-voice-regen", rhythmVoiceLabel (voice));
    return writeFrozenLine (voice, line, {});
}

bool OstrelEngine::regenerateDrumVoice_ (int voice, bool continueHits)
{
    const juce::ScopedLock lock (stateApplyLock);

    // Without a model nothing changes, and no empty undo step is opened.
    auto* settings = globalSettings.getUserSettings();
    juce::StringArray instruments, styles;
    if (! trainedModels.readRhythmModel || ! trainedModels.generateRhythmVoice
        || ! trainedModels.readRhythmModel (rhythmTrainset(), instruments, styles))
        return false;

    undoManager.beginNamedTransaction (continueHits ? "rhythm-voice-continue" : "rhythm-voice-regen", rhythmVoiceLabel (voice));
    auto rhythm = ensureRhythmVoices();
    const int steps = juce::jlimit (0, RhythmTree::maxSteps, RhythmTree::numSteps (rhythm));
    const int active = activeLength (rhythm, voice);

    // The steps past the voice's own length keep their hits whatever the model writes.
    struct Kept
    {
        bool trig, accent, ratchet;
    };
    std::vector<Kept> kept;
    for (int s = active; s < steps; ++s)
        kept.push_back ({ RhythmTree::stepTrig (rhythm, voice, s), RhythmTree::stepAccent (rhythm, voice, s),
                          RhythmTree::stepRatchet (rhythm, voice, s) });

    const auto style = settings != nullptr ? settings->getValue (ostrel::settings::rhythmStyle.name, "all") : juce::String ("all");
    int styleIndex = styles.indexOf (style);
    if (styleIndex < 0)
        styleIndex = std::max (0, styles.indexOf ("all"));

    std::vector<int> before;
    for (int s = 0; s < steps; ++s)
        before.push_back (rhythmStepKind (voice, s));
    const auto kindsEqual = [&]
    {
        for (int s = 0; s < steps; ++s)
            if (rhythmStepKind (voice, s) != before[(size_t) s])
                return false;
        return true;
    };

    std::int64_t seed = ostrel::wallClockMs();
    for (int attempt = 0; attempt < maxGenerations; ++attempt)
    {
        if (! trainedModels.generateRhythmVoice (rhythm, styleIndex, voice, seed, continueHits, generatorTemperature, &undoManager))
            return false;
        if (steps < 1 || ! kindsEqual())
            break;
    }

    for (int s = active; s < steps; ++s)
    {
        const auto& k = kept[(size_t) (s - active)];
        RhythmTree::setStepTrig (rhythm, voice, s, k.trig, &undoManager);
        RhythmTree::setStepAccent (rhythm, voice, s, k.accent, &undoManager);
        RhythmTree::setStepRatchet (rhythm, voice, s, k.ratchet, &undoManager);
    }

    auto voiceTree = RhythmTree::findVoice (rhythm, voice);
    auto pattern = voiceTree.getChildWithName (ids::pattern);
    for (auto step : pattern)
        for (const auto& name : { ids::note, ids::vel, ids::len, ids::iv, ids::chord, ids::origin })
            ostrel::removePropertyInPlace (step, name, &undoManager);

    const bool wasFrozen = voiceTree.hasProperty (ids::frozen);
    const bool frozenLine = wasFrozen || voiceTree[ids::label].toString().startsWith ("FRZ");
    const int level = RhythmTree::voiceFrozen (rhythm, voice);
    if (level >= 1 && level <= 3)
    {
        ostrel::removePropertyInPlace (voiceTree, ids::hue, &undoManager);
        RhythmTree::clearFreezeHues (voiceTree, &undoManager);
    }
    ostrel::removePropertyInPlace (voiceTree, ids::frozen, &undoManager);
    if (frozenLine)
    {
        ostrel::removePropertyInPlace (voiceTree, ids::label, &undoManager);
        ostrel::removePropertyInPlace (voiceTree, ids::voiceChannel, &undoManager);
    }
    for (auto step : pattern)
        ostrel::removePropertyInPlace (step, ids::micro, &undoManager);

    auto& live = rhythmBindings->rhythmVoices_[(size_t) voice];
    for (int s = 0; s < RhythmTree::maxSteps; ++s)
    {
        if (s < steps)
            storeLiveStep (live.steps[(size_t) s], rhythm, voice, s);
        else
            clearLiveStep (live.steps[(size_t) s], true);
    }
    live.generatorSeed.exchange (RhythmTree::voiceGenSeed (rhythm, voice));
    live.frozen.exchange (0);
    live.channel.exchange (RhythmTree::voiceChannel (rhythm, voice));
    refreshChannelMask (-1);
    return true;
}

bool OstrelEngine::clearRhythmVoice (int voice)
{
    const juce::ScopedLock lock (stateApplyLock);
    auto rhythm = rhythmTree();
    auto voiceTree = RhythmTree::findVoice (rhythm, voice);
    if (! isVoiceIndex (voice) || ! voiceTree.isValid())
        return false;

    const int active = activeLength (rhythm, voice);
    undoManager.beginNamedTransaction ("rhythm-voice-clear", rhythmVoiceLabel (voice));
    auto batch = RhythmTree::stepBatch (voiceTree.getChildWithName (ids::pattern));
    for (int s = 0; s < active; ++s)
    {
        auto step = batch.edit (s);
        RhythmTree::setStepTrig (step, false, nullptr);
        RhythmTree::setStepAccent (step, false, nullptr);
        RhythmTree::setStepRatchet (step, false, nullptr);
        RhythmTree::setStepHumanize (step, 0, nullptr);
        RhythmTree::setStepMicro (step, 0, nullptr);
        RhythmTree::setStepNote (step, -1, nullptr);
        RhythmTree::setStepVelocity (step, 0, nullptr);
        RhythmTree::setStepLength (step, 0, nullptr);
    }
    batch.commit (&undoManager);

    auto& live = rhythmBindings->rhythmVoices_[(size_t) voice];
    const bool frozenLine = isFrozenLine (voiceTree);
    RhythmTree::setVoiceFrozen (rhythm, voice, 0, &undoManager);
    live.frozen.exchange (0);
    if (frozenLine)
    {
        RhythmTree::setVoiceLabel (rhythm, voice, {}, &undoManager);
        RhythmTree::setVoiceChannel (rhythm, voice, 0, &undoManager);
        live.channel.exchange (0);
        refreshChannelMask (-1);
    }

    const int steps = RhythmTree::numSteps (rhythm);
    for (int s = 0; s < RhythmTree::maxSteps; ++s)
        if (s < active || s >= steps)
            clearLiveStep (live.steps[(size_t) s], false);
    return true;
}

bool OstrelEngine::setRhythmLaneInstrument (int voice, const juce::String& code)
{
    if (! isVoiceIndex (voice))
        return false;

    const juce::ScopedLock lock (stateApplyLock);
    undoManager.beginNamedTransaction ("rhythm-lane-instrument", rhythmVoiceLabel (voice) + " " + code);
    auto rhythm = ensureRhythmVoices();
    RhythmTree::setVoiceInstrument (rhythm, voice, code, &undoManager);
    const int note = VoiceMaps::voiceNoteFor (noteMapSetting(), code);
    RhythmTree::setVoiceNote (rhythm, voice, note, &undoManager);
    RhythmTree::setVoiceNoteSet (rhythm, voice, false, &undoManager);
    rhythmBindings->rhythmVoices_[(size_t) voice].note.exchange (RhythmTree::voiceNote (rhythm, voice));
    refreshRouting();
    return true;
}

bool OstrelEngine::setRhythmLaneLabel (int voice, const juce::String& label)
{
    if (! isVoiceIndex (voice))
        return false;

    const juce::ScopedLock lock (stateApplyLock);
    undoManager.beginNamedTransaction ("rhythm-lane-label", label);
    auto rhythm = ensureRhythmVoices();
    RhythmTree::setVoiceLabel (rhythm, voice, label.trim(), &undoManager);
    return true;
}
