#include "Service/Export/ClipPreparation.h"

#include "Ostrel.h"
#include "Service/Export/ClipFile.h"
#include "Utility/Log.h"

#include <set>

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
    for (const auto& folder : folders)
        if (folder.isDirectory() && folder.isAChildOf (tempFolder))
            folder.deleteRecursively();
    if (tempFolder.isDirectory())
        tempFolder.deleteRecursively();
}

juce::File ClipPreparation::newTempFolder()
{
    const auto id = juce::Uuid().toString().toLowerCase().substring (0, clipPreparationDetail::tempNameLength);
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Ostrel Clips").getChildFile (id);
}

void ClipPreparation::start (const ClipRequest& request)
{
    job.reset();
    makeClipRenderJob (job, engine, request);
    const int previous = activity;
    activity = engine.activities.begin (activityLabel);
    if (previous >= 0)
        engine.activities.finish (previous);
    engine.activities.setProgress (activity, 0.0f);
}

bool ClipPreparation::advance (double budgetMs)
{
    if (job == nullptr)
        return false;
    if (! job->render (budgetMs))
    {
        if (activity >= 0)
            engine.activities.setProgress (activity, job->progress());
        return false;
    }
    finishPreparation();
    return true;
}

void ClipPreparation::cancel()
{
    if (job == nullptr)
        return;
    job.reset();
    endActivity();
}

void ClipPreparation::endActivity()
{
    if (activity < 0)
        return;
    engine.activities.finish (activity);
    activity = -1;
}

void ClipPreparation::finishPreparation()
{
    using namespace clipPreparationDetail;
    auto* settings = clipSettings (engine);
    finished = job->takeResult();
    job.reset();
    endActivity();

    ++renders;
    const auto folder = tempFolder.getChildFile ("render-" + juce::String (renders));
    std::vector<ClipRow> made;
    made.reserve (finished.clips.size());
    std::set<juce::String> taken;
    for (auto& clip : finished.clips)
    {
        ClipRow row;
        row.included = settings == nullptr || settings->getBoolValue (includeKeyPrefix + clip.id, true);
        row.clip = std::move (clip);

        const auto target = distinctClipFile (folder, finished.presetName, row.clip.name, taken, (int) finished.clips.size());
        const auto written = target ? writeClipFileTo (*target, row.clip, finished.tempo, finished.numerator, finished.denominator)
                                    : juce::Result::fail ("No file name.");
        if (written.wasOk())
            row.file = *target;
        else
            Utility::log ("%s", ("ClipsPanel: " + written.getErrorMessage()).toRawUTF8());
        made.push_back (std::move (row));
    }
    finished.clips.clear();
    if (folder.isDirectory())
        folders.push_back (folder);
    clipRows = std::move (made);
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
