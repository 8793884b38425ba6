// The engine side of the MIDI import: the grids read from the engine's settings, the analysis of
// a plan against them, and the apply that writes a confirmed plan as one undo step.

#include "Service/Export/MidiImport.h"

#include "Ostrel.h"
#include "Sequencer/LaneFiring.h"
#include "Service/State/ChordPattern.h"
#include "Service/State/LaneTrees.h"
#include "Service/State/MelodicEditing.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Service/State/VariantManager.h"
#include "Utility/PropertyRemoval.h"

#include <algorithm>

namespace Service::MidiImport
{
namespace midiImportApplyDetail
{
int speedIndex (OstrelEngine& engine, const char* id)
{
    const auto* value = engine.apvts.getRawParameterValue (id);
    return value != nullptr ? (int) value->load() : -1;
}

juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false);
}

void landMelodic (OstrelEngine& engine, const Plan& plan, const TrackPlan& entry, const Grid& grid, ImportResult& result,
                  bool& melodicLanded)
{
    const bool sideB = entry.target == MelodicB;
    std::vector<MelodicStep> steps;
    const auto stats = analyseMelodic (plan.tracks[(size_t) entry.trackIndex], grid, steps);
    if (steps.empty())
    {
        result.lines.add (entry.name + ": nothing landed");
        return;
    }

    if (! sideB)
        engine.emptyMelodicPattern (engine.state, (int) steps.size(), false);

    auto& state = engine.state;
    auto* undo = &engine.undoManager;
    for (int i = 0; i < (int) steps.size(); ++i)
    {
        const auto& step = steps[(size_t) i];
        if (step.key >= 0)
            Service::MelodicEditing::setPatternStepValue (state, "key", i, std::clamp (step.key, 0, 11), undo, sideB);
        Service::MelodicEditing::setPatternStepValue (state, "octave", i, std::clamp (step.octave, -2, 3), undo, sideB);
        if (step.mute >= 0)
            Service::MelodicEditing::setPatternStepValue (state, "mute", i, step.mute != 0 ? 1 : 0, undo, sideB);
        if (step.accent >= 0)
            Service::MelodicEditing::setPatternStepValue (state, "accent", i, step.accent != 0 ? 1 : 0, undo, sideB);
        if (step.slide >= 0)
            Service::MelodicEditing::setPatternStepValue (state, "slide", i, step.slide != 0 ? 1 : 0, undo, sideB);
        if (step.hasMicro)
            ostrel::setMelodicStepMicro (state, i, step.micro, sideB, undo);
    }

    static const juce::Identifier init { "init" };
    ostrel::removePropertyInPlace (ostrel::melodicPatternTree (state, sideB), init, undo);
    if (! sideB)
        ostrel::removePropertyInPlace (ostrel::melodicPatternTree (state, true), init, undo);
    engine.reflectPatternSetup();

    ++result.tracksLanded;
    melodicLanded = true;
    result.lines.add (entry.name + " -> " + (sideB ? "Melodic B" : "Melodic A") + ": "
                      + countPhrase (stats.steps, "step", "steps"));
}

int rhythmLength (OstrelEngine& engine)
{
    const int steps = RhythmTree::numSteps (engine.rhythmTree());
    return steps >= 1 ? steps : (int) engine.rhythmBindings->liveRhythmStepCount_.load();
}

void setVoiceNote (OstrelEngine& engine, int voice, int note)
{
    // Inside the import's undo step, so that an undo puts the voice's note back and a redo
    // lands it again.
    auto rhythm = engine.rhythmTree();
    RhythmTree::setVoiceNote (rhythm, voice, std::min (note, 127), &engine.undoManager);
    RhythmTree::setVoiceNoteSet (rhythm, voice, true, &engine.undoManager);
    engine.rhythmBindings->rhythmVoices_[(size_t) voice].note.exchange (RhythmTree::voiceNote (rhythm, voice));
    engine.refreshRouting();
}

void landRhythm (OstrelEngine& engine, const Plan& plan, const TrackPlan& entry, const RhythmGrid& grid,
                 ImportResult& result)
{
    std::vector<RhythmLane> lanes;
    const auto stats = analyseRhythm (plan.tracks[(size_t) entry.trackIndex], grid, lanes);

    const int current = rhythmLength (engine);
    const int needed = std::max (stats.steps, current);
    for (auto& lane : lanes)
        lane.steps.resize ((size_t) std::max (needed, 0));

    std::vector<int> used;
    auto isUsed = [&used] (int v) { return std::find (used.begin(), used.end(), v) != used.end(); };
    for (const auto& lane : lanes)
        if (const int v = engine.rhythmVoiceByName (lane.name); v >= 0 && v < ostrel::rhythmVoiceCount && ! isUsed (v))
            used.push_back (v);

    const auto order = engine.rhythmLaneOrder();
    juce::StringArray spareNames;
    for (const auto& lane : lanes)
    {
        if (engine.rhythmVoiceByName (lane.name) >= 0)
            continue;
        int taken = -1, firstAux = -1;
        for (const int v : order)
        {
            if (v < 0 || v >= ostrel::rhythmVoiceCount || isUsed (v))
                continue;
            const auto code = engine.rhythmVoiceInstrument (v);
            if (code.isEmpty())
            {
                taken = v;
                break;
            }
            if (firstAux < 0 && code.startsWith ("AUX"))
                firstAux = v;
        }
        if (taken < 0)
            taken = firstAux;
        if (taken < 0)
            continue;

        if (engine.rhythmVoiceInstrument (taken).isEmpty())
            for (const char* aux : { "AUX1", "AUX2", "AUX3", "AUX4" })
                if (engine.rhythmVoiceByName (aux) < 0)
                {
                    engine.setRhythmLaneInstrument (taken, aux);
                    break;
                }
        engine.setRhythmLaneLabel (taken, lane.name);
        setVoiceNote (engine, taken, std::clamp (lane.note, 0, 127));
        engine.setRhythmLaneHidden (taken, false);
        used.push_back (taken);
        spareNames.add (lane.name);
    }

    int landed = 0;
    if (! lanes.empty())
    {
        engine.ensureRhythmVoices();
        if (rhythmLength (engine) < needed)
        {
            // The lanes, and the automation lanes that follow a voice, take the new length inside
            // the import's step: left to the rebind, an undo would leave them at the import's length.
            engine.setRhythmStepCount_ (std::clamp (needed, 1, 128), {});
            engine.connectRhythm();
            engine.reflectPatternSetup();
            engine.viewRefreshRequested.store (true);
        }
        for (const auto& lane : lanes)
        {
            const int v = engine.rhythmVoiceByName (lane.name);
            if (v < 0 || v >= ostrel::rhythmVoiceCount)
                continue;
            ++landed;
            if (lane.note >= 0)
                setVoiceNote (engine, v, lane.note);
            for (int j = 0; j < (int) lane.steps.size(); ++j)
            {
                const auto& step = lane.steps[(size_t) j];
                engine.setRhythmStepFlag (v, "trigger", j, step.trig != 0);
                engine.setRhythmStepFlag (v, "accent", j, step.accent != 0);
                engine.setRhythmStepFlag (v, "ratchet", j, step.ratchet != 0);
                if (step.hasMicro)
                {
                    const int micro = std::clamp (step.micro, -192, 191);
                    if (RhythmTree::stepMicro (engine.rhythmTree(), v, j) != micro)
                        RhythmTree::setStepMicro (engine.rhythmTree(), v, j, micro, &engine.undoManager);
                }
            }
        }
        engine.connectRhythm();
    }

    int emptied = 0;
    if (landed >= 1)
        for (const int v : order)
            if (v >= 0 && v < ostrel::rhythmVoiceCount && ! isUsed (v))
            {
                engine.clearRhythmVoice (v);
                ++emptied;
            }
    if (landed > 0)
        ++result.tracksLanded;

    juce::StringArray noLane;
    for (const auto& report : stats.voices)
        if (engine.rhythmVoiceByName (report.code.isNotEmpty() ? report.code : report.fallbackName) < 0)
            noLane.add (juce::String (report.note));

    auto line = entry.name + " -> Rhythm: " + countPhrase (landed, "voice", "voices") + " on "
              + countPhrase (stats.steps, "step", "steps");
    if (! spareNames.isEmpty())
        line << "; " << spareNames.joinIntoString (", ") << " on " << (spareNames.size() == 1 ? "a spare lane" : "spare lanes");
    if (! noLane.isEmpty())
        line << "; no lane for note " << noLane.joinIntoString (", ");
    if (emptied > 0)
        line << "; " << countPhrase (emptied, "other voice", "other voices") << " emptied";
    result.lines.add (line);
}

void landChord (OstrelEngine& engine, const Plan& plan, const TrackPlan& entry, const Grid& grid, ImportResult& result)
{
    std::vector<ChordStep> steps;
    const auto stats = analyseChords (plan.tracks[(size_t) entry.trackIndex], grid, steps);
    if (steps.empty())
    {
        result.lines.add (entry.name + ": no chords landed");
        return;
    }
    auto pattern = ostrel::getOrCreateChordPattern (engine.state, &engine.undoManager);
    if (! pattern.isValid())
    {
        result.lines.add (entry.name + ": no chord pattern available");
        return;
    }

    bool padded = false;
    if (pattern.getNumChildren() == 0)
    {
        int end = 0;
        for (const auto& step : steps)
            end = std::max (end, std::max (step.step, 0) + (step.length < 1 ? 1 : step.length));
        padded = ostrel::padChordPattern (pattern, std::min (std::max (end, 16), 128), &engine.undoManager);
    }
    const int n = pattern.getNumChildren();
    if (n > 0)
        ostrel::clearChordSteps (pattern, 0, n, &engine.undoManager);
    for (const auto& step : steps)
    {
        const int start = std::clamp (step.step, 0, std::max (n - 1, 0));
        const int length = step.length < 1 ? 1 : std::min (step.length, std::max (n - start, 1));
        ostrel::ChordStep value;
        value.key = std::clamp (step.key, 0, 11);
        value.octave = std::clamp (step.octave, -2, 7);
        value.inversion = std::max (step.inversion, 0);
        value.accent = step.accent != 0 ? 1 : 0;
        value.slide = step.slide != 0 ? 1 : 0;
        value.intervals.count = std::clamp (step.intervalCount, 0, ostrel::ChordIntervals::capacity);
        value.intervals.intervals = step.intervals;
        ostrel::writeChordStep (pattern, start, length, value, &engine.undoManager);
    }
    if (padded)
    {
        // A pattern that had no steps gets its lanes inside the import's own step.
        engine.fitChordLanes_();
        engine.snapshotDirty.store (true);
        engine.repaintRequested.store (true);
    }
    engine.connectChord();

    ++result.tracksLanded;
    auto line = entry.name + " -> Chord: " + countPhrase ((int) steps.size(), "chord", "chords") + " over "
              + countPhrase (stats.steps, "step", "steps");
    if (stats.dropped > 0)
        line << "; " << countPhrase (stats.dropped, "note", "notes") << " dropped (too many per chord)";
    result.lines.add (line);
}
} // namespace midiImportApplyDetail

//==============================================================================
Grid melodicGrid (OstrelEngine& engine, int numerator, int denominator)
{
    return gridFor (ostrel::speedFactor (midiImportApplyDetail::speedIndex (engine, "SPEED")), numerator, denominator,
                    engine.baseAccent.load());
}

Grid chordGrid (OstrelEngine& engine, int numerator, int denominator)
{
    return gridFor (ostrel::chordSpeedFactor (midiImportApplyDetail::speedIndex (engine, "CHORD:SPEED")), numerator,
                    denominator, engine.baseAccent.load());
}

RhythmGrid rhythmGrid (OstrelEngine& engine, int numerator, int denominator)
{
    const auto grid = gridFor (ostrel::speedFactor (midiImportApplyDetail::speedIndex (engine, "RHYTHM:SPEED")), numerator,
                               denominator, 127);
    RhythmGrid rhythm;
    rhythm.stepQuarters = grid.stepQuarters;
    rhythm.stepsPerBar = grid.stepsPerBar;
    const auto tree = engine.rhythmTree();
    for (const int v : engine.rhythmLaneOrder())
    {
        const auto code = engine.rhythmVoiceInstrument (v);
        if (code.isEmpty())
            continue;
        const int upper = (v >= 0 && v < ostrel::rhythmVoiceCount && tree.isValid()) ? RhythmTree::voiceVelocityHigh (tree, v)
                                                                                    : engine.rhythmVoiceVelocityHigh (v);
        rhythm.lanes.push_back ({ code, upper });
    }
    return rhythm;
}

void analyse (OstrelEngine& engine, Plan& plan)
{
    analyseWith (melodicGrid (engine, plan.numerator, plan.denominator), chordGrid (engine, plan.numerator, plan.denominator),
                 rhythmGrid (engine, plan.numerator, plan.denominator), plan);
}

ImportResult apply (OstrelEngine& engine, const Plan& plan)
{
    using namespace midiImportApplyDetail;
    ImportResult result;
    if (std::all_of (plan.entries.begin(), plan.entries.end(), [] (const TrackPlan& e) { return e.target == Skip; }))
    {
        result.lines.add ("Nothing to import: every track is skipped.");
        return result;
    }

    const auto melodic = melodicGrid (engine, plan.numerator, plan.denominator);
    const auto chord = chordGrid (engine, plan.numerator, plan.denominator);
    const auto rhythm = rhythmGrid (engine, plan.numerator, plan.denominator);

    engine.undoManager.beginNamedTransaction ("import-midi", fileNameOf (plan.file));
    const OstrelEngine::GestureUndoManager::ScopedHold hold (engine.undoManager);

    if (plan.keepTake)
    {
        const int slot = engine.firstFreeVariantSlot();
        if (slot < 0 || engine.variants == nullptr)
        {
            result.lines.add ("No free pattern slot: the previous pattern was not kept (undo is the way back)");
        }
        else
        {
            const auto variantsTree = engine.state.getChildWithName (StateTree::ids::variants);
            auto current = variantsTree.getProperty (StateTree::ids::current).toString();
            if (current.isEmpty())
                current = OstrelEngine::patternLabel (0);
            const auto target = OstrelEngine::patternLabel (slot);
            engine.variants->copyVariant (current, target);
            result.lines.add ("Previous pattern kept in " + target);
        }
    }

    bool melodicLanded = false;
    for (const auto& entry : plan.entries)
    {
        if (entry.trackIndex < 0 || entry.trackIndex >= (int) plan.tracks.size())
            continue;
        switch (entry.target)
        {
            case MelodicA:
            case MelodicB: landMelodic (engine, plan, entry, melodic, result, melodicLanded); break;
            case Rhythm: landRhythm (engine, plan, entry, rhythm, result); break;
            case Chord: landChord (engine, plan, entry, chord, result); break;
            default: break;
        }
    }

    if (plan.setRootKey && melodicLanded)
    {
        Service::MelodicEditing::deriveMelodicRootKey (engine.state, &engine.undoManager, 0);
        result.lines.add ("Root key set from the clip" + (plan.rootKey.isNotEmpty() ? " (" + plan.rootKey + ")" : juce::String()));
    }

    engine.snapshotDirty.store (true);
    result.ok = result.tracksLanded > 0;
    return result;
}
} // namespace Service::MidiImport
