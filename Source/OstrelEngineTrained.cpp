// The melodic part drawn from a trained melodic model. Message thread; the pattern lock is held
// for the whole of the writing.

#include "Ostrel.h"

#include "Service/Generation/TrainedParts.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/StateTree.h"
#include "Utility/SettingsKeys.h"

void OstrelEngine::generateMelodicTrained (juce::ValueTree& tree, int slot, int steps, const juce::String& side, float temperature)
{
    const std::lock_guard<std::mutex> lock (patternLock);
    if (! wholeStateTransactionOpen)
        undoManager.beginNamedTransaction ("melodic-generate-trained", {});

    Service::AuthorStamp author;
    if (auto* settings = globalSettings.getUserSettings())
    {
        author.available = true;
        author.user = settings->get (ostrel::settings::authorName);
        author.email = settings->get (ostrel::settings::authorEmail);
    }

    const auto passes = side.isEmpty() ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass)
    {
        const bool antiPattern = side.isEmpty() ? pass == 1 : side == "antiPattern";
        const auto seed = (std::int64_t) Service::threadRandom().nextInt (0x3FFFFFFF) + 1;

        std::vector<Service::MelodicModelStep> records;
        juce::String name;
        if (! Service::sampleMelodicModel (slot, (std::uint32_t) juce::jmax (0, steps), records, name, (std::uint64_t) seed, temperature))
            continue;

        tree.setProperty (StateTree::ids::melodicWrittenByStyle, name, &undoManager);
        tree.setProperty (StateTree::ids::melodicWrittenByEngine, "trained", &undoManager);
        auto sideTree = antiPattern ? ostrel::getOrCreateMelodicAntiPattern (tree, &undoManager)
                                    : ostrel::getOrCreateMelodicPattern (tree, &undoManager);
        Service::writeTrainedMelodicSide (sideTree, records, name, temperature, seed, author, &undoManager);
        Service::MelodicEditing::deriveMelodicRootKey (tree, &undoManager, 0);
        Service::MelodicEditing::deriveMelodicRootKey (tree, &undoManager, 1);
        if (tree == state)
            connectValues();
    }
    snapshotDirty.store (true);
}
