#include "Service/Presets/iCloudSync.h"

#include "Ostrel.h"
#include "Utility/Log.h"
#include "Utility/SafeFileWrite.h"
#include "Utility/SettingsFile.h"
#include "Utility/SettingsKeys.h"

#include <algorithm>
#include <cmath>

namespace Service
{
namespace
{
constexpr std::uint64_t fingerprintPrime = 0x100000001b3ULL;
constexpr const char* watchedFiles = "*.ost;*.xml";

/** Every watched regular file below the folder, by path. The drive is shared: a named pipe or a
    link to a device there would hold the message thread when read, and its zero size would read
    as a tombstone and delete the local copy. */
juce::Array<juce::File> watchedFilesBelow (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, true, watchedFiles);
    files.removeIf ([] (const juce::File& file) { return ! Utility::isRegularFile (file); });
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName() < b.getFullPathName(); });
    return files;
}

/** The same place below another folder, when the file lies inside the first. */
juce::File counterpart (const juce::File& file, const juce::File& from, const juce::File& to)
{
    // A separator-aware test: a plain text prefix would take "/a/User2/x" for a file of "/a/User"
    // and lead the copy out of the other folder.
    if (from == juce::File() || to == juce::File() || ! file.isAChildOf (from))
        return {};

    const auto target = to.getChildFile (file.getRelativePathFrom (from));
    return target.isAChildOf (to) ? target : juce::File();
}
} // namespace

//==============================================================================
iCloudSync::iCloudSync (OstrelEngine* engineToUse) : engine (engineToUse) {}

iCloudSync::~iCloudSync() { stopTimer(); }

void iCloudSync::setFolderPairs (std::vector<FolderPair> newPairs)
{
    const std::lock_guard<std::mutex> guard (lock);
    pairs = std::move (newPairs);
}

std::vector<iCloudSync::FolderPair> iCloudSync::folderPairs() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return pairs;
}

juce::File iCloudSync::cloudTargetFor (const juce::File& localFile) const
{
    for (const auto& pair : pairs)
        if (localFile.isAChildOf (pair.local))
            return counterpart (localFile, pair.local, pair.cloud);

    return {};
}

void iCloudSync::pushFile (const juce::File& localFile)
{
    push (localFile, false);
}

void iCloudSync::pushTombstone (const juce::File& deletedFile)
{
    push (deletedFile, true);
}

void iCloudSync::push (const juce::File& localFile, bool tombstone)
{
    const std::lock_guard<std::mutex> guard (lock);

    const auto target = cloudTargetFor (localFile);
    if (target == juce::File())
        return;

    (void) target.getParentDirectory().createDirectory();

    // A push that did not reach the drive is dropped, but never logged as pushed.
    if (! coordinatedWrite (target.getFullPathName(), tombstone ? juce::String() : localFile.loadFileAsString()))
    {
        Utility::log (tombstone ? "iCloudSync: could not push tombstone: %s" : "iCloudSync: could not push file: %s",
                      localFile.getFileName().toRawUTF8());
        return;
    }

    Utility::log (tombstone ? "iCloudSync: pushed tombstone: %s" : "iCloudSync: pushed file: %s",
                  localFile.getFileName().toRawUTF8());
}

bool iCloudSync::coordinatedWrite (const juce::String& cloudPath, const juce::String& text)
{
    if (! juce::File::isAbsolutePath (cloudPath))
        return false;

    return Utility::replaceFileWithText (juce::File (cloudPath), text);
}

//==============================================================================
void iCloudSync::scheduleSync()
{
    syncDueMs.store (nowMs() + debounceMs);

    juce::WeakReference<iCloudSync> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* sync = weak.get())
            sync->startTimer (debounceMs);
    });
}

void iCloudSync::queryDidUpdate()
{
    pending.store (true);
    scheduleSync();
}

void iCloudSync::queryDidFinishGathering (const std::vector<ListingEntry>& listing)
{
    const auto print = fingerprint (listing);
    cloudFingerprint.store (print);

    if (print != 0 && storedFingerprint() == print)
        return; // the drive did not change since the last pass

    pending.store (true);
    scheduleSync();
}

std::uint64_t iCloudSync::fingerprint (const std::vector<ListingEntry>& listing) noexcept
{
    auto h = fingerprintStart;

    for (const auto& entry : listing)
    {
        h ^= entry.nameHash;
        h *= fingerprintPrime;
        h ^= entry.size;
        h *= fingerprintPrime;
        h ^= entry.changedMs;
        h *= fingerprintPrime;
    }

    return h;
}

std::vector<iCloudSync::ListingEntry> iCloudSync::gatherCloudListing() const
{
    std::vector<ListingEntry> listing;

    for (const auto& pair : folderPairs())
        for (const auto& file : watchedFilesBelow (pair.cloud))
        {
            const auto changed = file.getLastModificationTime().toMilliseconds();
            listing.push_back ({ (std::uint64_t) file.getFileName().hashCode64(), (std::uint64_t) file.getSize(),
                                 changed > 0 ? (std::uint64_t) changed : 0 });
        }

    return listing;
}

std::uint64_t iCloudSync::storedFingerprint() const
{
    auto* settings = engine != nullptr ? engine->globalSettings.getUserSettings() : nullptr;
    if (settings == nullptr)
        return 0;

    const auto text = settings->getValue (ostrel::settings::cloudFingerprint.name, "0").trim();
    return text.containsOnly ("0123456789") ? std::strtoull (text.toRawUTF8(), nullptr, 10) : 0;
}

//==============================================================================
double iCloudSync::nowMs() const
{
    return juce::Time::getMillisecondCounterHiRes();
}

bool iCloudSync::runPassIfDue()
{
    auto due = syncDueMs.load();
    if (due <= 0.0 || nowMs() < due)
        return false;

    // A report that came in since the due time was read leaves its own, later pass scheduled.
    if (! syncDueMs.compare_exchange_strong (due, 0.0))
        return false;

    synchronise();
    return true;
}

void iCloudSync::timerCallback()
{
    (void) runPassIfDue();

    const auto due = syncDueMs.load();
    if (due <= 0.0)
    {
        stopTimer();
        return;
    }

    // JUCE's timers may fire a few milliseconds early; the countdown goes on to the due time.
    startTimer (juce::jmax (1, (int) std::ceil (due - nowMs())));
}

void iCloudSync::synchronise()
{
    // Newer files of the drive come in; a tombstone removes a local file that was not changed
    // after the deletion. A local file newer than its drive copy is kept: it is pushed when it
    // is written.
    for (const auto& pair : folderPairs())
        for (const auto& cloudFile : watchedFilesBelow (pair.cloud))
        {
            const auto local = counterpart (cloudFile, pair.cloud, pair.local);
            if (local == juce::File() || local.isDirectory())
                continue;

            const auto cloudTime = cloudFile.getLastModificationTime();
            const bool localNewer = local.existsAsFile() && local.getLastModificationTime() > cloudTime;

            if (cloudFile.getSize() == 0)
            {
                if (local.existsAsFile() && ! localNewer)
                    (void) local.deleteFile();
            }
            else if (! localNewer && (! local.existsAsFile() || local.getLastModificationTime() < cloudTime))
            {
                (void) local.getParentDirectory().createDirectory();
                if (Utility::replaceFileWithText (local, cloudFile.loadFileAsString()))
                    (void) local.setLastModificationTime (cloudTime);
            }
        }

    const auto print = fingerprint (gatherCloudListing());
    cloudFingerprint.store (print);

    if (auto* settings = engine != nullptr ? engine->globalSettings.getUserSettings() : nullptr)
        settings->setValue (ostrel::settings::cloudFingerprint.name, juce::String (print));

    pending.store (false);
}

//==============================================================================
OstreliCloudObserver::OstreliCloudObserver (iCloudSync* sync) : syncRef (sync) {}

OstreliCloudObserver::~OstreliCloudObserver() { stopQuery(); }

void OstreliCloudObserver::startQuery()
{
    if (running)
        return;

    running = true;
    gathered = false;
    lastListing.clear();
    checkNow();
    startTimer (pollIntervalMs);
}

void OstreliCloudObserver::stopQuery()
{
    if (! running)
        return;

    stopTimer();
    running = false;
}

void OstreliCloudObserver::checkNow()
{
    if (! running || syncRef == nullptr)
        return;

    auto listing = syncRef->gatherCloudListing();

    const auto same = [] (const iCloudSync::ListingEntry& a, const iCloudSync::ListingEntry& b)
    { return a.nameHash == b.nameHash && a.size == b.size && a.changedMs == b.changedMs; };

    if (! gathered)
    {
        gathered = true;
        syncRef->queryDidFinishGathering (listing);
    }
    else if (! std::equal (listing.begin(), listing.end(), lastListing.begin(), lastListing.end(), same))
    {
        syncRef->queryDidUpdate();
    }

    lastListing = std::move (listing);
}
} // namespace Service
