#include "Service/Generation/GeneratedPhrases.h"

#include "Utility/Log.h"

#include <algorithm>
#include <set>

namespace Service
{
namespace
{
/** The phrase files that every instance in this process has named but not yet finished writing.
    Instances write on their own threads, after their generation stands: each must see the names
    the others took, or two sides would name one file and one phrase would replace the other. */
struct PhraseFilesInFlight
{
    std::mutex mutex;
    std::set<juce::String> paths;

    bool contains (const juce::File& file)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return paths.count (file.getFullPathName()) > 0;
    }

    void add (const juce::File& file)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        paths.insert (file.getFullPathName());
    }

    void remove (const juce::File& file)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        paths.erase (file.getFullPathName());
    }
};

PhraseFilesInFlight& phraseFilesInFlight()
{
    static PhraseFilesInFlight files;
    return files;
}

juce::File intendedPhraseFile (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (name + "." + ostrel::phraseFileExtension);
}
} // namespace

GeneratedPhrases::GeneratedPhrases (std::function<void()> finishedWritingToUse)
    : finishedWriting (std::move (finishedWritingToUse))
{
}

GeneratedPhrases::~GeneratedPhrases()
{
    // The writer, destroyed first, writes what is queued; what is only reserved is not.
    withdraw();
}

juce::String GeneratedPhrases::reserve (const juce::ValueTree& state, int which, const juce::File& folder,
                                        const std::optional<ostrel::PhraseAuthor>& author, juce::Time now)
{
    auto prepared = ostrel::preparePhrase (state, which, folder, author, now,
                                           [this, &folder] (const juce::String& name)
                                           { return spokenFor (name) || phraseFilesInFlight().contains (intendedPhraseFile (folder, name)); });
    if (prepared.name.isEmpty())
        return {};
    // What would make every write fail is found here, while the generation can still be taken
    // back; a disk that fills up later is reported when the write fails.
    if (prepared.file == juce::File() || ! folder.isDirectory() || ! folder.hasWriteAccess())
    {
        Utility::log ("Could not create pattern file: %s", prepared.intendedFile.getFullPathName().toRawUTF8());
        return {};
    }
    phraseFilesInFlight().add (prepared.intendedFile);
    reserved.push_back (prepared);
    return prepared.name;
}

bool GeneratedPhrases::spokenFor (const juce::String& name) const
{
    for (const auto& phrase : reserved)
        if (phrase.name == name)
            return true;
    const std::lock_guard<std::mutex> lock (mutex);
    return std::find (namesOnTheirWay.begin(), namesOnTheirWay.end(), name) != namesOnTheirWay.end();
}

void GeneratedPhrases::commit()
{
    for (auto& phrase : reserved)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            namesOnTheirWay.push_back (phrase.name);
        }
        writer.post ([this, phrase = std::move (phrase)]() mutable
        {
            Finished outcome { phrase.name, phrase.file, ostrel::writePreparedPhrase (phrase) };
            phraseFilesInFlight().remove (phrase.intendedFile);
            {
                const std::lock_guard<std::mutex> lock (mutex);
                namesOnTheirWay.erase (std::find (namesOnTheirWay.begin(), namesOnTheirWay.end(), outcome.name));
                finished.push_back (std::move (outcome));
            }
            if (finishedWriting)
                finishedWriting();
        });
    }
    reserved.clear();
}

void GeneratedPhrases::withdraw()
{
    for (const auto& phrase : reserved)
        phraseFilesInFlight().remove (phrase.intendedFile);
    reserved.clear();
}

bool GeneratedPhrases::pending() const
{
    return ! reserved.empty() || ! writer.idle();
}

void GeneratedPhrases::waitUntilWritten()
{
    writer.waitUntilIdle();
}

std::vector<GeneratedPhrases::Finished> GeneratedPhrases::takeFinished()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return std::exchange (finished, {});
}
} // namespace Service
