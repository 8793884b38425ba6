// The phrases of generated melodic sides: each written side is named after a phrase file that is
// reserved while the generation writes, and written behind it once it stands, so that a click
// does not wait for the disk; what was written then reaches the cloud drive and the editor's
// phrase list, and a phrase that could not be written is reported.
//
// Threads: message thread only; the files themselves are written on the phrase writer's thread.

#include "Ostrel.h"

#include "Service/Generation/GeneratedPhrases.h"
#include "Service/Presets/iCloudSync.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/PhraseStore.h"
#include "Service/State/StateTree.h"
#include "Utility/Log.h"

namespace generatedphrasedelivery
{
/** Hands every written phrase to the cloud drive, when one is attached; the names of those that
    could not be written. */
juce::StringArray pushWrittenToCloud (Service::iCloudSync* cloudSync, const std::vector<Service::GeneratedPhrases::Finished>& finished)
{
    juce::StringArray lost;
    for (const auto& phrase : finished)
    {
        if (! phrase.written)
            lost.add (phrase.name);
        else if (cloudSync != nullptr)
            cloudSync->pushFile (phrase.file);
    }
    return lost;
}

void logLostPhrases (const juce::StringArray& lost)
{
    Utility::log ("storePattern: the phrase '%s' could not be written to '%s'", lost.joinIntoString ("', '").toRawUTF8(),
                  ostrel::phraseFolder().getFullPathName().toRawUTF8());
}
} // namespace generatedphrasedelivery

juce::String OstrelEngine::storeGeneratedSide (int side)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    if (generatedPhrases == nullptr)
    {
        // The writer's thread posts each delivery; the weak reference is made here, on the
        // message thread, and only copied there.
        const juce::WeakReference<OstrelEngine> weak (this);
        generatedPhrases = std::make_unique<Service::GeneratedPhrases> ([weak]
        {
            juce::MessageManager::callAsync ([weak]
            {
                if (auto* engine = weak.get())
                    engine->deliverStoredPhrases_();
            });
        });
    }

    const bool sideB = side == 2;
    const auto name = generatedPhrases->reserve (state, sideB ? 2 : 1, ostrel::phraseFolder(),
                                                 ostrel::phraseAuthorFrom (globalSettings.getUserSettings()),
                                                 juce::Time::getCurrentTime());
    // A phrase that could not be reserved names nothing; the side keeps the name it had.
    if (name.isEmpty())
        return {};
    if (auto sideTree = ostrel::melodicPatternTree (state, sideB); sideTree.isValid())
        sideTree.setProperty (StateTree::ids::name, name, &undoManager);
    return name;
}

void OstrelEngine::commitGeneratedPhrases_()
{
    if (generatedPhrases == nullptr || ! generatedPhrases->pending())
        return;
    // Part of the generation's own step, so that undo also gives the list its old name back.
    if (phraseList != nullptr && patternManager != nullptr)
        patternManager->setCurrentName (Service::MelodicEditing::melodicPatternName (state, patternTarget), &undoManager);
    generatedPhrases->commit();
}

void OstrelEngine::rollBackMelodicGeneration_ (const char* operation)
{
    undoManager.undoCurrentTransactionOnly();
    if (generatedPhrases != nullptr)
        generatedPhrases->withdraw();
    connectValues();
    Utility::log ("%s: the phrase folder '%s' cannot be written - the melodic part is unchanged", operation,
                  ostrel::phraseFolder().getFullPathName().toRawUTF8());
    postToast (3, "Melodic line not generated",
               "Its phrase could not be stored in " + ostrel::phraseFolder().getFullPathName() + ", so the melodic part is unchanged.");
}

juce::StringArray OstrelEngine::deliverStoredPhrases_()
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    if (generatedPhrases == nullptr)
        return {};
    const auto finished = generatedPhrases->takeFinished();
    const auto lost = generatedphrasedelivery::pushWrittenToCloud (cloudSync.get(), finished);
    const bool anyWritten = (int) finished.size() > lost.size();

    // The disk failed after the folder took the names (it filled up, say): the melodic line is
    // in the state all the same, only its phrase copy is missing.
    if (! lost.isEmpty())
    {
        generatedphrasedelivery::logLostPhrases (lost);
        postToast (3, "Phrase not stored",
                   "The melodic line is kept, but its phrase could not be written to "
                       + ostrel::phraseFolder().getFullPathName() + ".");
    }

    if (anyWritten && phraseList != nullptr)
    {
        phraseList->reloadList();
        reflectPatternSetup();
    }
    return lost;
}

void OstrelEngine::attachPhraseList (PhraseList* list)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    phraseList = list;
}

void OstrelEngine::finishPhraseWrites()
{
    if (generatedPhrases != nullptr)
        generatedPhrases->waitUntilWritten();
}

void OstrelEngine::finishPhrasesBeforeGoing_()
{
    if (generatedPhrases == nullptr)
        return;
    // The phrases still on their way are written now and reach the cloud drive as every written
    // phrase does; the delivery posted for them would find the engine gone. No list is left to
    // reload and no one to see a toast.
    generatedPhrases->waitUntilWritten();
    if (const auto lost = generatedphrasedelivery::pushWrittenToCloud (cloudSync.get(), generatedPhrases->takeFinished());
        ! lost.isEmpty())
        generatedphrasedelivery::logLostPhrases (lost);
    generatedPhrases.reset();
}
