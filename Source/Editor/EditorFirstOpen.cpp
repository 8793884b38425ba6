// The first time a window opens for a brand-new state, the state is filled with playable
// material: lanes, seeds, a chord progression, a rhythm and a melodic line.

#include "OstrelEditor.h"

#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateTree.h"
#include "Utility/ParameterLayout.h"

namespace
{
/** A seed from this thread's generator: 1 to 1073741823, never 0. */
std::int64_t freshDraw()
{
    return OstrelEngine::randomDraw (0x3FFFFFFF) + 1;
}
} // namespace

void OstrelEditor::initialiseFirstOpen()
{
    auto& state = engine.state;
    if (StateTree::intProperty (state, ostrel::ids::virgin, 0) != 1)
        return;

    // What follows is the starting point, not the user's edits.
    const juce::ScopedValueSetter<bool> quiet (engine.quietChanges, true);

    // Removed first: the marker never outlives this, so no later window fills the state again.
    state.removeProperty (ostrel::ids::virgin, nullptr);

    for (const auto* laneId : ostrel::passLaneNames)
    {
        const auto lane = Service::StateBindings::laneTreeFor (state, laneId);
        auto seed = (std::uint64_t) StateTree::int64Property (lane, "seed", 0);
        if (seed == 0)
            seed = engine.repairHost.seedFromText (laneId);
        engine.repairHost.syncLaneSteps (state, laneId, seed);
    }

    for (int n = 1; n <= 32; ++n)
        engine.reseedLaneSteps ("automat" + juce::String (n), 0);

    state.setProperty ("seedA", (juce::int64) freshDraw(), nullptr);
    state.setProperty ("seedB", (juce::int64) freshDraw(), nullptr);
    engine.connectValues();

    int steps = engine.generatorSteps;
    if (steps < 1)
        steps = 16;
    steps = juce::jmin (steps, 128);

    engine.generateChordProgression (engine.chordGenreIndex, freshDraw(), steps, 0);
    engine.generateRhythmGrammar ((std::uint64_t) freshDraw(), steps, {});
    engine.generateMelodicGrammar ((std::uint64_t) freshDraw(), steps, {}, {});

    // The melodic part plays alone at first, in the scale the input gives.
    for (const auto* id : { "RHYTHM:MUTE", "CHORD:MUTE", "SCALE:SOURCE" })
    {
        if (auto node = StateTree::findParam (state, id); node.isValid())
            node.setProperty (ostrel::ids::value, 1.0, nullptr);
        else if (auto* parameter = engine.apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (1.0f));
    }

    engine.refreshStyleOrigins();
    engine.undoManager.clearHistory();

    engine.savedContentSignature = (std::uint64_t) engine.contentSignature();
    engine.savedContentSignatureSet = true;
}
