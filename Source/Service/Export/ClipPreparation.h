#pragma once

// The clips panel's preparation without the panel: a clip render job advanced in slices with
// its progress in the engine's activity list, then every clip of the result written as a MIDI
// file into a fresh "render-" folder of the panel's own temporary folder, the writing spread
// over further slices; the files a drag or Save all hands out, and the include flag of each clip
// kept in the global settings.
//
// Threads: message thread only (the job, the files and the activity list are all changed there).

#include "Service/Export/ClipFile.h"
#include "Service/Export/ClipRenderJob.h"
#include "Service/Export/ClipSliceTimer.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

class OstrelEngine;

namespace Service::Export
{
/** One prepared clip: the clip, its written file (empty when the write failed) and whether it
    goes with Drag all and Save all. */
struct ClipRow
{
    MidiClip clip;
    juce::File file;
    bool included = true;
};

class ClipPreparation
{
public:
    /** The budget of one timer tick of the clips panel. */
    static constexpr double sliceBudgetMs = 8.0;
    static constexpr const char* activityLabel = "Preparing clips";

    /** The files go into render folders inside tempFolder, which this object removes again. */
    ClipPreparation (OstrelEngine& engine, juce::File tempFolder);
    /** Ends a running preparation's activity and deletes every render folder and the temporary
        folder (never anything outside it). */
    ~ClipPreparation();

    /** A new temporary folder name: the user's own "Ostrel Clips-" + user id folder in the
        system's temporary folder, then eight lower-case hexadecimal characters of a new random
        id. Nothing is created: start() makes both folders owner-only. */
    static juce::File newTempFolder();

    /** Makes the folder (its parent must exist) readable and writable by this user alone, or
        checks that it already is a real folder of this user's (never a link) and takes the
        others' rights away. False when the folder cannot be trusted: another user could then
        read the clips or swap the files a drag hands out. */
    static bool makePrivateFolder (const juce::File& folder);

    /** Starts a job over the piece as it is now, replacing a running preparation, and begins its
        activity (ending the previous one) at progress 0. Fails, starting nothing, with
        "Cannot use the clips folder " + path when the temporary folder's parent cannot be made
        private. */
    juce::Result start (const ClipRequest& request);

    /** One slice of the running preparation within the budget (0 or less: to the end): the job,
        then, from the call after the job's last, the clip files, one bounded unit of writing at
        a time, each call kept to the budget as the job's are (see ClipSliceTimer); the activity
        stays at the job's final progress while the files are written. True when the
        preparation finished in this call: every clip's file is then complete at its name (or the
        write failed and was logged) and the clips are listed in rows(). */
    bool advance (double budgetMs = sliceBudgetMs);

    /** Drops a running preparation and ends its activity: a job, or files still being written
        (their render folder is removed); the rows of an earlier preparation stay. */
    void cancel();

    bool isRunning() const noexcept { return job != nullptr || writing != nullptr; }
    /** The job while it renders; none once its clips are being written. */
    const ClipRenderJob* runningJob() const noexcept { return job.get(); }
    int activityId() const noexcept { return activity; }

    /** The last finished render: tempo, time signature, preset name, messages and shortened
        names. Its clips live in rows(). */
    const ClipRenderResult& result() const noexcept { return finished; }
    const std::vector<ClipRow>& rows() const noexcept { return clipRows; }
    int renderCount() const noexcept { return renders; }
    const std::vector<juce::File>& renderFolders() const noexcept { return folders; }
    const juce::File& temporaryFolder() const noexcept { return tempFolder; }

    /** Ticks or unticks a row and keeps the choice under "clips/include/" + the clip's key. */
    void setIncluded (size_t row, bool included);

    /** What a drag of every ticked row, and Save all, hand out: the file of every included row,
        in row order, that exists and is not a folder. */
    juce::Array<juce::File> includedFiles() const;

    /** The file a drag of one row hands out, or none when the row is not ticked or its file is
        missing. */
    juce::File dragFile (size_t row) const;

    struct SaveReport
    {
        int copied = 0;
        int total = 0;
        /** "Cannot create " + folder when the target folder could not be made; empty otherwise. */
        juce::String error;
    };
    /** Copies the files into the folder (made first when missing) under their own names,
        replacing files of the same name there. */
    static SaveReport saveInto (const juce::File& folder, const juce::Array<juce::File>& files);

private:
    /** The finished job's clips on their way to files. */
    struct Writing
    {
        ClipRenderResult result;
        std::vector<ClipRow> rows;
        std::vector<std::optional<juce::File>> targets;
        juce::File folder;
        size_t next = 0;
        std::unique_ptr<ClipFileWriter> writer;
    };

    void startWriting();
    /** One bounded unit of writing the next file. */
    void writeUnit();
    void finishWriting();
    void dropWriting();
    void endActivity();

    OstrelEngine& engine;
    juce::File tempFolder;
    std::unique_ptr<ClipRenderJob> job;
    std::unique_ptr<Writing> writing;
    ClipSliceTimer writeSlices;
    int activity = -1;
    ClipRenderResult finished;
    std::vector<ClipRow> clipRows;
    std::vector<juce::File> folders;
    int renders = 0;
};
} // namespace Service::Export
