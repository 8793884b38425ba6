#include "Service/Export/ClipPreparation.h"

#include "Ostrel.h"
#include "Service/Export/ClipFile.h"
#include "Utility/Log.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Service::Export
{
namespace clipPreparationDetail
{
constexpr const char* includeKeyPrefix = "clips/include/";
constexpr int tempNameLength = 8;

ostrel::SettingsFile* clipSettings (OstrelEngine& engine)
{
    return engine.globalSettings.getUserSettings();
}

/** The clip's file in the render folder. Two clips whose names give the same file name would
    otherwise write one file and leave one row dragging the other's notes: the later ones get
    " 2", " 3" ... before the extension. */
std::optional<juce::File> distinctClipFile (const juce::File& folder, const juce::String& presetName, const juce::String& clipName,
                                            std::set<juce::String>& taken, int maxTries)
{
    const auto file = clipFileIn (folder, presetName, clipName);
    if (! file)
        return std::nullopt;
    if (taken.insert (file->getFileName()).second)
        return file;
    const auto stem = file->getFileNameWithoutExtension();
    for (int n = 2; n <= maxTries + 1; ++n)
    {
        const auto candidate = folder.getChildFile (stem + " " + juce::String (n) + ".mid");
        if (taken.insert (candidate.getFileName()).second)
            return candidate;
    }
    return std::nullopt;
}
} // namespace clipPreparationDetail

ClipPreparation::ClipPreparation (OstrelEngine& engineToUse, juce::File tempFolderToUse)
    : engine (engineToUse), tempFolder (std::move (tempFolderToUse))
{
}

ClipPreparation::~ClipPreparation()
{
    endActivity();
    job.reset();
    dropWriting();
    for (const auto& folder : folders)
        if (folder.isDirectory() && folder.isAChildOf (tempFolder))
            folder.deleteRecursively();
    if (tempFolder.isDirectory())
        tempFolder.deleteRecursively();
}

juce::File ClipPreparation::newTempFolder()
{
    const auto id = juce::Uuid().toString().toLowerCase().substring (0, clipPreparationDetail::tempNameLength);
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("Ostrel Clips-" + juce::String ((juce::uint64) ::getuid()))
        .getChildFile (id);
}

bool ClipPreparation::makePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (path.isEmpty())
        return false;
    const auto* raw = path.toRawUTF8();
    if (::mkdir (raw, S_IRWXU) != 0 && errno != EEXIST)
        return false;
    // Opened without following a link, so that the checks and the change of rights concern the
    // folder itself, not whatever a link put in its place points at.
    const int fd = ::open (raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat (fd, &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::getuid();
    if (ok && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ok = ::fchmod (fd, S_IRWXU) == 0;
    ::close (fd);
    return ok;
}

juce::Result ClipPreparation::start (const ClipRequest& request)
{
    // The shared parent must be this user's own: inside it nobody else can put a file or a link.
    // The panel's own folder is made private too; when something else stands in its place, each
    // clip's write fails and says so.
    if (! makePrivateFolder (tempFolder.getParentDirectory()))
        return juce::Result::fail ("Cannot use the clips folder " + tempFolder.getParentDirectory().getFullPathName());
    makePrivateFolder (tempFolder);
    job.reset();
    dropWriting();
    makeClipRenderJob (job, engine, request);
    const int previous = activity;
    activity = engine.activities.begin (activityLabel);
    if (previous >= 0)
        engine.activities.finish (previous);
    engine.activities.setProgress (activity, 0.0f);
    return juce::Result::ok();
}

bool ClipPreparation::advance (double budgetMs)
{
    if (! isRunning())
        return false;
    if (job != nullptr)
    {
        const bool rendered = job->render (budgetMs);
        if (activity >= 0)
            engine.activities.setProgress (activity, job->progress());
        if (! rendered)
            return false;
        startWriting();
        // The job kept to the budget by its own units, which tell nothing of a file's: the files
        // begin with the next call.
        if (budgetMs > 0.0)
            return false;
    }

    // The files, a bounded unit at a time, by the same rule as the job's units.
    writeSlices.begin();
    while (writing->next < writing->rows.size())
    {
        writeUnit();
        if (writeSlices.unitDone (budgetMs) && writing->next < writing->rows.size())
            return false;
    }
    finishWriting();
    return true;
}

void ClipPreparation::cancel()
{
    if (! isRunning())
        return;
    job.reset();
    dropWriting();
    endActivity();
}

void ClipPreparation::endActivity()
{
    if (activity < 0)
        return;
    engine.activities.finish (activity);
    activity = -1;
}

void ClipPreparation::startWriting()
{
    using namespace clipPreparationDetail;
    auto* settings = clipSettings (engine);
    writing = std::make_unique<Writing>();
    writing->result = job->takeResult();
    job.reset();

    ++renders;
    writing->folder = tempFolder.getChildFile ("render-" + juce::String (renders));
    auto& clips = writing->result.clips;
    writing->rows.reserve (clips.size());
    std::set<juce::String> taken;
    for (auto& clip : clips)
    {
        ClipRow row;
        row.included = settings == nullptr || settings->getBoolValue (includeKeyPrefix + clip.id, true);
        row.clip = std::move (clip);
        // A name with nothing usable for a file (only removed characters, dots) is named by its
        // key, so that the clip still gets a file.
        const auto& fileStem = clipFileName ({}, row.clip.name).isNotEmpty() ? row.clip.name : row.clip.id;
        writing->targets.push_back (
            distinctClipFile (writing->folder, writing->result.presetName, fileStem, taken, (int) clips.size()));
        writing->rows.push_back (std::move (row));
    }
    clips.clear();
}

void ClipPreparation::writeUnit()
{
    auto& w = *writing;
    if (w.next >= w.rows.size())
        return;
    auto& row = w.rows[w.next];
    const auto& target = w.targets[w.next];
    juce::Result written = juce::Result::fail ("No file name.");
    if (target)
    {
        if (w.writer == nullptr)
        {
            // The render folders are temporary: their files need not wait for the disk.
            ClipFileWriter::Sizes sizes;
            sizes.waitForDisk = false;
            w.writer = std::make_unique<ClipFileWriter> (*target, row.clip, w.result.tempo, w.result.numerator,
                                                         w.result.denominator, sizes);
        }
        if (! w.writer->writeSome())
            return;
        written = w.writer->result();
        w.writer.reset();
    }
    if (written.wasOk())
        row.file = *target;
    else
        Utility::log ("%s", ("ClipsPanel: " + written.getErrorMessage()).toRawUTF8());
    ++w.next;
}

void ClipPreparation::finishWriting()
{
    finished = std::move (writing->result);
    clipRows = std::move (writing->rows);
    if (writing->folder.isDirectory())
        folders.push_back (writing->folder);
    writing.reset();
    endActivity();
}

void ClipPreparation::dropWriting()
{
    if (writing == nullptr)
        return;
    // The writer first: it deletes its temporary file. The files of a preparation that never
    // finished are of no use.
    writing->writer.reset();
    if (writing->folder.isDirectory() && writing->folder.isAChildOf (tempFolder))
        writing->folder.deleteRecursively();
    writing.reset();
}

void ClipPreparation::setIncluded (size_t row, bool included)
{
    if (row >= clipRows.size())
        return;
    clipRows[row].included = included;
    if (auto* settings = clipPreparationDetail::clipSettings (engine))
        settings->setValue (clipPreparationDetail::includeKeyPrefix + clipRows[row].clip.id, included);
}

juce::Array<juce::File> ClipPreparation::includedFiles() const
{
    juce::Array<juce::File> files;
    for (const auto& row : clipRows)
        if (row.included && row.file.existsAsFile())
            files.add (row.file);
    return files;
}

juce::File ClipPreparation::dragFile (size_t row) const
{
    if (row >= clipRows.size() || ! clipRows[row].included || ! clipRows[row].file.existsAsFile())
        return {};
    return clipRows[row].file;
}

ClipPreparation::SaveReport ClipPreparation::saveInto (const juce::File& folder, const juce::Array<juce::File>& files)
{
    SaveReport report;
    report.total = files.size();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
    {
        report.error = "Cannot create " + folder.getFullPathName();
        return report;
    }
    for (const auto& file : files)
        if (file.copyFileTo (folder.getChildFile (file.getFileName())))
            ++report.copied;
    return report;
}
} // namespace Service::Export
