#pragma once

// The phrase files of generated melodic sides. A generation names each side after its phrase
// while it writes the side, so the name is settled at once, after a look at the folder: it must
// be a folder this process may write in, and the name must be free on the disk and among the
// phrases not yet written. Writing the phrase itself (the XML, the flush to the disk) is left to a
// background worker of this object's own once the generation stands, so a click does not wait for
// the disk. What was written, or could not be, is collected for the message thread to announce.
//
// Threads: every member function on the message thread; the writes on the worker's thread,
// started at the first write. The destructor writes what is still queued before it returns.

#include "Service/State/PhraseStore.h"
#include "Utility/BackgroundWorker.h"

#include <functional>
#include <mutex>
#include <vector>

namespace Service
{
class GeneratedPhrases
{
public:
    struct Finished
    {
        juce::String name;
        juce::File file;
        bool written = false;
    };

    /** finishedWriting runs on the worker's thread after each file it finished; it should post
        the delivery to the message thread. */
    explicit GeneratedPhrases (std::function<void()> finishedWriting);
    ~GeneratedPhrases();

    /** Names side which (1 pattern, 2 antiPattern) of the state after a phrase of the folder.
        The name, or the empty text when nothing could be reserved (no steps, a folder that
        cannot be written). Kept until commit or withdraw. */
    juce::String reserve (const juce::ValueTree& state, int which, const juce::File& folder,
                          const std::optional<ostrel::PhraseAuthor>& author, juce::Time now);

    /** Hands the reserved phrases to the writer. */
    void commit();

    /** Forgets the reserved phrases: nothing of them reaches the disk. */
    void withdraw();

    /** True while a phrase is reserved, queued or being written. */
    bool pending() const;

    /** Blocks until the queue is written. */
    void waitUntilWritten();

    /** The phrases written or failed since the last call, in the order they were queued. */
    std::vector<Finished> takeFinished();

private:
    /** Reserved, queued or being written under this name. */
    bool spokenFor (const juce::String& name) const;

    std::function<void()> finishedWriting;
    std::vector<ostrel::PreparedPhrase> reserved;

    mutable std::mutex mutex;
    /** The names queued or being written, until each file is finished. */
    std::vector<juce::String> namesOnTheirWay;
    std::vector<Finished> finished;

    // Last, so that it goes first: its jobs use the members above until the queue is written.
    ostrel::BackgroundWorker writer { ostrel::BackgroundWorker::AtDestruction::finishWaitingJobs };
};
} // namespace Service
