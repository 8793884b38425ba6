#pragma once

// Keeps preset, pattern and favourites files in step with the user's cloud drive, which on this
// system is a configured folder: each mirrored local folder is paired with a folder of the drive.
// Files are pushed one by one after they were written locally; a deleted preset leaves an empty
// file (a tombstone) of the same name on the drive, so that other machines learn of the deletion.
// An observer watches the drive's folders and reports changes; a burst of reports is coalesced
// into one synchronisation pass 500 ms after the last.
//
// Threads: pushes and tombstones come from the message thread; the folder pairs are read and
// written only under the lock; the pending flag, the fingerprint and the pass's due time are
// atomics that reports write from any thread; the debounce timer and the pass always run on the
// message thread.

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class OstrelEngine;

namespace Service
{
class iCloudSync : private juce::Timer
{
public:
    struct FolderPair
    {
        juce::File local;
        juce::File cloud;
    };

    /** One file of the drive's listing, as the fingerprint reads it. */
    struct ListingEntry
    {
        std::uint64_t nameHash = 0;
        std::uint64_t size = 0;
        std::uint64_t changedMs = 0; // content change time, milliseconds since 1970
    };

    static constexpr int debounceMs = 500;
    static constexpr std::uint64_t fingerprintStart = 0x14650fb0739d0383ULL;

    /** The engine gives access to the global settings; it may be null (no settings). */
    explicit iCloudSync (OstrelEngine* engine);
    ~iCloudSync() override;

    void setFolderPairs (std::vector<FolderPair> pairs);
    std::vector<FolderPair> folderPairs() const;

    /** Copies a local file that was just written to its place on the drive. A file outside
        every pair is skipped silently. */
    void pushFile (const juce::File& localFile);
    /** Leaves an empty file on the drive where a deleted local file's copy lies. */
    void pushTombstone (const juce::File& deletedFile);

    /** Replaces the file at the path with the text as a whole: a reader never sees half of it.
        False when it could not be written; callers drop such a write. */
    static bool coordinatedWrite (const juce::String& cloudPath, const juce::String& text);

    /** Starts (or restarts) the 500 ms countdown to a synchronisation pass, from any thread. */
    void scheduleSync();

    /** The drive reported a change. */
    void queryDidUpdate();
    /** The drive's listing is complete: a pass is scheduled unless its fingerprint equals the
        one stored after the last completed pass. */
    void queryDidFinishGathering (const std::vector<ListingEntry>& listing);

    static std::uint64_t fingerprint (const std::vector<ListingEntry>& listing) noexcept;
    /** The listing of the drive's folders: every ".ost" and ".xml" file below them, by path. */
    std::vector<ListingEntry> gatherCloudListing() const;
    /** The fingerprint stored after the last completed pass ("0" when none). */
    std::uint64_t storedFingerprint() const;

    /** Runs the synchronisation pass when one is scheduled and its time has come; true when it
        ran. The debounce timer calls it, and a caller on the message thread may. */
    bool runPassIfDue();

    /** Set when the drive reported a change that has not been synchronised yet. */
    std::atomic<bool> pending { false };
    /** Of the drive's listing at the last complete gathering. */
    std::atomic<std::uint64_t> cloudFingerprint { 0 };

protected:
    /** One synchronisation pass, run by the timer on the message thread. */
    virtual void synchronise();

    /** The clock the debounce counts on, in milliseconds: the millisecond counter. */
    virtual double nowMs() const;

private:
    void timerCallback() override;
    /** The file's text, or the empty text of a tombstone, to the file's place on the drive. */
    void push (const juce::File& localFile, bool tombstone);
    /** The first pair whose local folder holds the file, and the file's place on the drive;
        nothing when no pair holds it. Called under the lock. */
    juce::File cloudTargetFor (const juce::File& localFile) const;

    OstrelEngine* engine;
    /** When the pass is due: 500 ms after the latest report, on the debounce's clock; 0 while
        no pass is scheduled. */
    std::atomic<double> syncDueMs { 0.0 };
    std::vector<FolderPair> pairs;
    mutable std::mutex lock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (iCloudSync)
    JUCE_DECLARE_NON_COPYABLE (iCloudSync)
};

/** Watches the drive's folders for the synchroniser: the first complete listing after start is
    reported as the end of gathering, every later listing that differs as an update. The watch
    runs from a timer on the thread that starts it (the message thread). */
class OstreliCloudObserver : private juce::Timer
{
public:
    static constexpr int pollIntervalMs = 2000;

    /** Reports to the synchroniser, which must outlive the observer. */
    explicit OstreliCloudObserver (iCloudSync* syncRef);
    ~OstreliCloudObserver() override;

    /** Starts watching; nothing when a watch runs already. */
    void startQuery();
    /** Stops watching; nothing when none runs. */
    void stopQuery();
    bool isQueryRunning() const noexcept { return running; }

    /** One look at the drive; the timer calls it, and a caller may to look at once. */
    void checkNow();

private:
    void timerCallback() override { checkNow(); }

    iCloudSync* syncRef;
    bool running = false;
    bool gathered = false;
    std::vector<iCloudSync::ListingEntry> lastListing;

    JUCE_DECLARE_NON_COPYABLE (OstreliCloudObserver)
};
} // namespace Service
