#include "Gui/Panels/Rhythm/RhythmFreeze.h"

#include "Ostrel.h"
#include "Service/Export/ClipRenderJob.h"
#include "Service/Export/FrozenLine.h"
#include "Service/Export/OfflineRender.h"
#include "Service/Generation/ChordVocabulary.h"
#include "Service/State/ChordPattern.h"
#include "Utility/ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace Gui
{
namespace rhythmFreezeDetail
{
constexpr int freezeLineSteps = 128;
constexpr float freezeMuteThreshold = 0.5f;

FreezeOutcome failedMelodicFreeze (OstrelEngine& engine, const juce::String& message)
{
    FreezeOutcome outcome { 3, "Freeze melodic failed", message };
    engine.postToast (outcome.kind, outcome.title, outcome.text);
    return outcome;
}

FreezeOutcome failedChordFreeze (OstrelEngine& engine, const juce::String& message)
{
    FreezeOutcome outcome { 3, "Freeze chord failed", message };
    engine.postToast (outcome.kind, outcome.title, outcome.text);
    return outcome;
}

/** The chord symbol of the block that sounds at rhythm step i: its root's name (moved by the
    transposition) and its shape's suffix; empty where no block sounds. */
juce::String chordLabelAt (const juce::ValueTree& root, int chordSteps, int chordStep, int transpose)
{
    const auto pattern = ostrel::chordPattern (root);
    const int start = ostrel::chordBlockBounds (pattern, chordStep % chordSteps).first;
    if (start < 0)
        return {};
    const auto step = ostrel::chordPatternStep (root, start);
    if (! step.isValid())
        return {};
    const auto chord = ostrel::readChordStep (step);
    const int pitchClass = ((chord.key - transpose + 36) % 12 + 12) % 12;
    juce::String label = ostrel::noteNames()[pitchClass];
    char suffix[Utility::chordSymbolCapacity] {};
    if (Utility::chordSymbolSuffix (ostrel::normalisedShape (chord.intervals), suffix) > 0)
        label += suffix;
    return label;
}

/** The trig conditions of the first count steps of side A, which the frozen steps take over. */
std::vector<ostrel::FrozenTrigCondition> melodicConditions (const ostrel::EngineSnapshot& record, int count)
{
    namespace column = ostrel::melodicColumn;
    std::vector<ostrel::FrozenTrigCondition> table ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        const auto& row = record.pattern.steps[(size_t) i];
        table[(size_t) i] = { row[(size_t) column::prob], row[(size_t) column::cnd], row[(size_t) column::ratA],
                              row[(size_t) column::ratB], row[(size_t) column::ratNot] != 0 };
    }
    return table;
}
} // namespace rhythmFreezeDetail

FreezeOutcome describeFreeze (const juce::String& source, const juce::String& voiceName, int notes)
{
    if (notes <= 0)
        return { 1, "Frozen", source + " frozen into " + voiceName + "." };
    return { 2, source + " frozen into " + voiceName,
             notes == 1 ? juce::String ("1 adjustment, see History") : juce::String (notes) + " adjustments, see History" };
}

juce::String rhythmVoiceDisplayName (OstrelEngine& engine, int voice)
{
    const auto label = voice >= 0 && voice < ostrel::rhythmVoiceCount ? engine.rhythmVoiceLabel (voice) : juce::String();
    return label.isNotEmpty() ? label : "L" + juce::String (voice + 1);
}

FreezeOutcome freezeMelodicIntoVoice (OstrelEngine& engine, int voice, int side)
{
    using namespace rhythmFreezeDetail;
    const auto name = rhythmVoiceDisplayName (engine, voice);
    if (voice < 0 || voice >= ostrel::rhythmVoiceCount)
        return failedMelodicFreeze (engine, "Invalid rhythm voice.");
    side = std::clamp (side, 0, 2);
    if (engine.melodicMuteValue != nullptr && engine.melodicMuteValue->load() >= freezeMuteThreshold)
        return failedMelodicFreeze (engine, "The melodic sequencer is muted - nothing sounding to freeze.");

    // A device that spreads its notes over several channels is frozen from its first channel.
    std::unique_ptr<Service::Export::OfflineRender> render;
    {
        Service::Export::OfflineRender::Settings settings;
        settings.stepCap = freezeLineSteps;
        settings.quietLiveMutes = true;
        Service::Export::OfflineRender::build (render, engine, settings);
        settings.deviceAPick = render->record().distributeA > 0 ? 0 : -1;
        settings.deviceBPick = render->record().distributeB > 0 ? 0 : -1;
        if (settings.deviceAPick != -1 || settings.deviceBPick != -1)
            Service::Export::OfflineRender::build (render, engine, settings);
    }
    Service::Export::OfflineRender::renderSteps (render.get(), 0);
    const auto& record = render->record();
    const int channelA = std::clamp ((int) record.channelA, 1, 16);
    const int channelB = std::clamp ((int) record.channelB, 1, 16);
    const auto grid = render->takeGrid();
    const auto conditions = melodicConditions (record, std::clamp (grid.patternLength, 1, freezeLineSteps));
    render.reset();

    const int total = grid.stepCount;
    if (total <= 0)
        return failedMelodicFreeze (engine, "The melodic pattern is empty - nothing to freeze.");
    const int n = std::min (total, freezeLineSteps);
    juce::StringArray notes;
    if (total < freezeLineSteps)
        notes.add ("The line repeats after " + juce::String (total) + " steps.");

    std::vector<OstrelEngine::FrozenStep> line ((size_t) n);
    if (side != 1)
        ostrel::freezeStepsFromRender (grid, n, 0, conditions, 0, line);
    if (side != 0)
        ostrel::freezeStepsFromRender (grid, n, 0, conditions, 1, line);

    const juce::String label = side == 0 ? "FRZA" : side == 1 ? "FRZB" : "FRZ";
    const int channel = side == 1 ? channelB : channelA;
    const int kind = side == 1 ? 2 : 1;

    engine.undoManager.beginNamedTransaction ("melodic-freeze-to-voice", {});
    if (! engine.writeFrozenLine (voice, line, { kind, label, channel }))
        return failedMelodicFreeze (engine, "Could not write the frozen line into rhythm voice " + juce::String (voice + 1) + ".");

    const juce::String source = side == 0 ? "Melodic A" : side == 1 ? "Melodic B" : "Melodic A+B";
    if (! notes.isEmpty())
        attachHistoryNotes (engine.undoManager, notes);
    const auto outcome = describeFreeze (source, name, notes.size());
    engine.postToast (outcome.kind, outcome.title, outcome.text);
    return outcome;
}

double rhythmStepQuarters (int speedIndex) noexcept
{
    constexpr double factors[] { 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
    const double fr = speedIndex >= 0 && speedIndex < (int) std::size (factors) ? factors[speedIndex] : 1.0;
    return 0.25 / fr;
}

double chordStepQuarters (int speedIndex) noexcept
{
    constexpr double factors[] { 1.0 / 128, 1.0 / 64, 1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1.0, 2.0, 4.0 };
    const double fc = speedIndex >= 0 && speedIndex < (int) std::size (factors) ? factors[speedIndex] : 0.0625;
    return 0.25 / fc;
}

std::vector<OstrelEngine::FrozenStep> chordLineFromClip (const Service::MidiClip& clip, double rq,
                                                         juce::StringArray& notes)
{
    using rhythmFreezeDetail::freezeLineSteps;
    if (! (rq > 0.0))
        rq = 0.25;
    const double stepsLong = std::floor (clip.length / rq + 0.5);
    const int loop = std::isfinite (stepsLong) ? (int) std::clamp (stepsLong, -1.0, 1.0e6) : freezeLineSteps;
    const int n = std::clamp (loop, 1, freezeLineSteps);
    if (loop <= freezeLineSteps - 1)
        notes.add ("The chord loops after " + juce::String (std::max (1, loop)) + " steps - froze " + juce::String (n) + ".");

    std::map<int, std::vector<const Service::MidiClip::Note*>> groups;
    for (const auto& note : clip.notes)
    {
        if (! (note.length > 0.0) || note.note > 127 || note.note < 0 || ! std::isfinite (note.start))
            continue;
        const double at = std::floor (note.start / rq + 0.5);
        if (at < 0.0 || at >= n)
            continue;
        groups[(int) at].push_back (&note);
    }

    std::vector<OstrelEngine::FrozenStep> line ((size_t) n);
    for (auto& [index, group] : groups)
    {
        double t0 = group.front()->start;
        for (const auto* note : group)
            t0 = std::min (t0, note->start);
        std::vector<const Service::MidiClip::Note*> kept;
        for (const auto* note : group)
            if (std::abs (note->start - t0) < 1.0e-9)
                kept.push_back (note);
        std::stable_sort (kept.begin(), kept.end(), [] (auto* a, auto* b) { return a->note < b->note; });

        auto& step = line[(size_t) index];
        step.kind = 1;
        step.note = kept.front()->note;
        step.vel = std::clamp (kept.front()->velocity, 1, 127);
        double longest = 0.0;
        for (const auto* note : kept)
            longest = std::max (longest, note->length);
        const double percent = std::nearbyint (longest / rq * 100.0);
        step.len = percent < 2.0 ? 1 : (int) std::min (percent, 1.0e6);
        for (size_t k = 1; k < kept.size() && step.intervalCount < (int) step.intervals.size(); ++k)
        {
            const int interval = kept[k]->note - step.note;
            const auto end = step.intervals.begin() + step.intervalCount;
            if (interval >= 1 && interval <= 127 && std::find (step.intervals.begin(), end, (std::int8_t) interval) == end)
                step.intervals[(size_t) step.intervalCount++] = (std::int8_t) interval;
        }
    }
    return line;
}

FreezeOutcome freezeChordIntoVoice (OstrelEngine& engine, int voice)
{
    using namespace rhythmFreezeDetail;
    const auto name = rhythmVoiceDisplayName (engine, voice);
    if (voice < 0 || voice >= ostrel::rhythmVoiceCount)
        return failedChordFreeze (engine, "No rhythm voice to freeze into.");
    if (engine.chordMuteValue != nullptr && engine.chordMuteValue->load() >= freezeMuteThreshold)
        return failedChordFreeze (engine, "The chord sequencer is muted - nothing sounding to freeze.");
    const int chordSteps = ostrel::chordStepCount (engine.state);
    if (chordSteps <= 0)
        return failedChordFreeze (engine, "The chord pattern is empty - nothing to freeze.");

    const auto* snapshot = engine.readersSnapshot_();
    const double rq = rhythmStepQuarters (snapshot != nullptr ? snapshot->rhythmSpeed : -1);
    const double cq = chordStepQuarters (snapshot != nullptr ? snapshot->chordSpeed : -1);
    const int chordChannel = snapshot != nullptr ? snapshot->chordChannel : 0;

    Service::Export::ClipRenderResult result;
    {
        Service::Export::ClipRequest request;
        request.includeMelodic = false;
        request.includeRhythm = false;
        request.includeChord = true;
        request.stepCap = (int) std::clamp (std::ceil (freezeLineSteps * rq / cq), 1.0, (double) Service::Export::ClipRenderJob::maxStepCap);
        std::unique_ptr<Service::Export::ClipRenderJob> job;
        Service::Export::makeClipRenderJob (job, engine, request);
        if (job != nullptr)
        {
            while (! job->render (0.0))
            {
            }
            result = job->takeResult();
        }
    }
    if (result.clips.empty())
        return failedChordFreeze (engine, result.messages.isEmpty() ? juce::String ("The chord sequencer has nothing to freeze.")
                                                                     : result.messages.joinIntoString (" "));

    juce::StringArray notes;
    auto line = chordLineFromClip (result.clips.front(), rq, notes);

    const int origin = engine.chordTrainedAvailable() ? 3 : 4;
    auto* transposeValue = engine.apvts.getRawParameterValue ("NOTE:TRANSPOSE");
    const int transpose = transposeValue != nullptr ? (int) std::lround (transposeValue->load()) : 0;
    bool anyOn = false;
    for (size_t i = 0; i < line.size(); ++i)
    {
        auto& step = line[i];
        if (step.kind == 0)
            continue;
        anyOn = true;
        step.origin = origin;
        const int chordStep = (int) std::floor ((double) i * rq / cq + 1.0e-9);
        if (chordStep >= 0)
            step.chord = chordLabelAt (engine.state, chordSteps, chordStep, transpose);
    }
    if (! anyOn)
        return failedChordFreeze (engine, "The chord sequencer has no sounding step to freeze.");

    // The step is named only now that a write follows, so no refusal leaves an empty step open
    // for a later edit to join under this name.
    engine.undoManager.beginNamedTransaction ("chord-freeze-to-voice", {});
    if (! engine.writeFrozenLine (voice, line, { 3, "FRZC", std::clamp (chordChannel, 0, 16) }))
        return failedChordFreeze (engine, "Could not write the frozen chord into the rhythm voice.");
    if (! notes.isEmpty())
        attachHistoryNotes (engine.undoManager, notes);
    const auto outcome = describeFreeze ("Chord", name, notes.size());
    engine.postToast (outcome.kind, outcome.title, outcome.text);
    return outcome;
}

void attachHistoryNotes (OstrelEngine::GestureUndoManager& undo, const juce::StringArray& lines)
{
    // The manager refuses a pending or empty newest step and a name that is no encoded label.
    undo.replaceNewestTransactionValues (lines);
}
} // namespace Gui
