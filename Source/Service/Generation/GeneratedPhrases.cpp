#include "Service/Generation/GeneratedPhrases.h"

#include "Utility/Log.h"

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
    withdraw();
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    wake.notify_all();
    if (writer.joinable())
        writer.join();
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
    if (name == nameBeingWritten)
        return true;
    for (const auto& phrase : queue)
        if (phrase.name == name)
            return true;
    return false;
}

void GeneratedPhrases::commit()
{
    if (reserved.empty())
        return;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (auto& phrase : reserved)
            queue.push_back (std::move (phrase));
        if (! writer.joinable())
            writer = std::thread ([this] { runWriter(); });
    }
    reserved.clear();
    wake.notify_one();
}

void GeneratedPhrases::withdraw()
{
    for (const auto& phrase : reserved)
        phraseFilesInFlight().remove (phrase.intendedFile);
    reserved.clear();
}

bool GeneratedPhrases::pending() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return ! reserved.empty() || ! queue.empty() || writing;
}

void GeneratedPhrases::waitUntilWritten()
{
    std::unique_lock<std::mutex> lock (mutex);
    drained.wait (lock, [this] { return queue.empty() && ! writing; });
}

std::vector<GeneratedPhrases::Finished> GeneratedPhrases::takeFinished()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return std::exchange (finished, {});
}

void GeneratedPhrases::runWriter()
{
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        wake.wait (lock, [this] { return stopping || ! queue.empty(); });
        if (queue.empty())
            return; // stopping, with everything written

        auto phrase = std::move (queue.front());
        queue.pop_front();
        writing = true;
        nameBeingWritten = phrase.name;
        lock.unlock();

        Finished outcome { phrase.name, phrase.file, ostrel::writePreparedPhrase (phrase) };
        phraseFilesInFlight().remove (phrase.intendedFile);
        phrase = {};

        lock.lock();
        writing = false;
        nameBeingWritten = {};
        finished.push_back (std::move (outcome));
        const bool drainedNow = queue.empty();
        lock.unlock();
        if (drainedNow)
            drained.notify_all();
        if (finishedWriting)
            finishedWriting();
        lock.lock();
    }
}
} // namespace Service
