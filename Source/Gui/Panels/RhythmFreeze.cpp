#include "Gui/Panels/RhythmFreeze.h"

#include "Ostrel.h"
#include "Service/Export/FrozenLine.h"
#include "Service/Export/OfflineRender.h"

#include <algorithm>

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
        engine.undoManager.replaceNewestTransactionValues (notes);
    const auto outcome = describeFreeze (source, name, notes.size());
    engine.postToast (outcome.kind, outcome.title, outcome.text);
    return outcome;
}
} // namespace Gui
