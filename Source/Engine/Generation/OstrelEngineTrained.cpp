// The parts drawn from the trained models: the whole rhythm part from a rhythm model, the melodic
// sides from a melodic model and the phrases they are stored as, and the calls through which the
// edit commands regenerate one voice from the same models.
//
// Threads: message thread only; the pattern lock is held for the whole of each writing.

#include "Ostrel.h"

#include "Service/Generation/RhythmModel.h"
#include "Service/Generation/TrainedParts.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/PhraseStore.h"
#include "Service/State/InstrumentCodes.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Utility/InstrumentIndex.h"
#include "Utility/Log.h"
#include "Utility/SettingsKeys.h"
#include "Utility/TransactionLabels.h"

void OstrelEngine::generateMelodicTrained (juce::ValueTree& tree, int slot, int steps, const juce::String& side, float temperature)
{
    const std::lock_guard<std::mutex> lock (patternLock);
    if (! wholeStateTransactionOpen)
        undoManager.beginNamedTransaction ("melodic-generate-trained", {});

    const auto author = Service::authorStampFrom (globalSettings.getUserSettings());

    const auto passes = side.isEmpty() ? 2 : 1;
    bool wroteAny = false;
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
        // Phrases are kept of the live state only; a detached tree is not what the user hears.
        if (tree == state)
        {
            const auto phrase = storeGeneratedSide (antiPattern ? 2 : 1);
            // Inside a whole-state apply the step is not this generation's to take back.
            if (phrase.isEmpty() && ! wholeStateTransactionOpen)
            {
                rollBackMelodicGeneration_ ("generateMelodicTrained");
                return;
            }
        }
        wroteAny = true;
    }
    // One rebind for both sides: the phrase store reads the tree, not the bound values.
    if (wroteAny && tree == state)
    {
        // A new length of side A sizes the pass lanes inside the generation's own step.
        fitPassLanes_();
        connectValues();
        commitGeneratedPhrases_();
    }
    snapshotDirty.store (true);
    viewRefreshRequested.store (true);
}

bool OstrelEngine::generateRhythmTrained (juce::ValueTree& tree, int steps, const juce::String& styleArgument, float temperature)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    auto style = styleArgument;
    if (style.isEmpty())
    {
        auto* settings = globalSettings.getUserSettings();
        style = settings != nullptr ? settings->getValue (ostrel::settings::rhythmStyle.name, "all") : juce::String ("all");
    }

    const std::lock_guard<std::mutex> lock (patternLock);
    auto* undo = &undoManager;
    // Named first: a rhythm part made for the roll belongs to the roll's own step.
    undoManager.beginNamedTransaction ("rhythm-generate-trained", style);
    auto rhythm = tree.getChildWithName (ostrel::ids::rhythm);
    if (! rhythm.isValid())
    {
        rhythm = juce::ValueTree (ostrel::ids::rhythm);
        tree.appendChild (rhythm, undo);
    }
    buildRhythmVoices (rhythm, steps);

    Service::RhythmModel model;
    if (steps < 1 || ! model.load (Service::rhythmModelFile (rhythmTrainset())))
        return false;
    steps = std::min (steps, RhythmTree::maxSteps);
    const int styleIndex = model.styleIndex (style);

    juce::Random random (ostrel::wallClockMs());
    const auto laneNames = RhythmTree::standardLaneNames();
    RhythmTree::normaliseVoices (rhythm, steps, Utility::defaultVoiceNotes(), undo, &laneNames, &RhythmTree::defaultInstrumentCodes,
                                 rhythmLaneLengths_ (rhythm));
    Service::writeTrainedRhythm (rhythm, model, styleIndex, steps, random, temperature, undo);
    applyRhythmRouting (rhythm);

    tree.setProperty (StateTree::ids::rhythmWrittenByStyle, style, undo);
    tree.setProperty (StateTree::ids::rhythmWrittenByEngine, "trained", undo);
    Service::markTrainedRhythm (rhythm, style, temperature, undo);

    if (tree == state)
    {
        // Lanes that follow a voice take its new length inside this step, not in the rebind.
        fitLanesFollowingParts_();
        connectValues();
        refreshRouting();
    }
    snapshotDirty.store (true);
    viewRefreshRequested.store (true);
    return true;
}

void OstrelEngine::connectTrainedModels_()
{
    // The model the last rhythm query read: the drum regeneration asks for the model of the
    // current training set and then draws its voice from that same model.
    auto lastRhythmModel = std::make_shared<Service::RhythmModel>();

    trainedModels.readRhythmModel = [lastRhythmModel] (const juce::String& trainset, juce::StringArray& instruments,
                                                       juce::StringArray& styles)
    {
        Service::RhythmModel fresh;
        if (! fresh.load (Service::rhythmModelFile (trainset)))
            return false;
        *lastRhythmModel = std::move (fresh);
        instruments = lastRhythmModel->instrumentCodes;
        styles = lastRhythmModel->styleNames;
        return true;
    };

    trainedModels.generateRhythmVoice = [lastRhythmModel] (juce::ValueTree rhythm, int style, int voice, std::int64_t& seed,
                                                           bool continueHits, float temperature, juce::UndoManager* undo)
    {
        if (! lastRhythmModel->loaded)
            return false;
        juce::Random random (seed);
        const bool wrote = lastRhythmModel->regenerateVoice (rhythm, style, voice, random, continueHits, temperature, undo);
        // Every attempt draws from a seed of its own.
        seed = random.nextInt64();
        return wrote;
    };

    trainedModels.melodicLine = [] (int training, int steps, std::vector<TrainedModelCalls::ModelNote>& notes, float temperature)
    {
        std::vector<Service::MelodicModelStep> records;
        juce::String name;
        if (steps < 1 || ! Service::sampleMelodicModel (training, (std::uint32_t) steps, records, name, 0, temperature))
            return false;
        for (const auto& record : records)
            notes.push_back ({ record.note, record.accent != 0, record.slide != 0, record.mute != 0 });
        return ! notes.empty();
    };
}
