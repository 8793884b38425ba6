#include "Service/Presets/CloudFolderSync.h"

#include "Ostrel.h"
#include "Platform/Paths.h"
#include "Service/Presets/PresetManager.h"
#include "Utility/Log.h"

#include <filesystem>

namespace Service
{
namespace cloudfoldersync
{
/** The folder with every link on its path followed, so that two names of one place compare equal. */
juce::File resolvedFolder (const juce::File& folder)
{
    std::error_code error;
    const auto path = std::filesystem::weakly_canonical (folder.getFullPathName().toStdString(), error);
    return error ? folder : juce::File (juce::String (path.string()));
}
} // namespace cloudfoldersync

CloudFolderSync::CloudFolderSync (OstrelEngine* engineToUse, std::vector<FolderPair> folderPairs) : iCloudSync (engineToUse)
{
    setFolderPairs (std::move (folderPairs));
    observer.startQuery();
}

// The observer reports to this object, so it stops before the synchroniser goes.
CloudFolderSync::~CloudFolderSync() { observer.stopQuery(); }

juce::File CloudFolderSync::configuredFolder (juce::PropertySet* settings, const juce::File& presetBase)
{
    if (settings == nullptr)
        return {};

    const auto text = settings->getValue (folderSettingKey).trim();
    if (text.isEmpty())
        return {};

    if (! juce::File::isAbsolutePath (text))
    {
        Utility::log ("iCloudSync: the cloud folder '%s' is not an absolute path; not synchronising", text.toRawUTF8());
        return {};
    }

    const juce::File folder (text);
    if (! folder.isDirectory())
    {
        Utility::log ("iCloudSync: the cloud folder '%s' does not exist; not synchronising", text.toRawUTF8());
        return {};
    }

    const auto real = cloudfoldersync::resolvedFolder (folder);
    const auto base = cloudfoldersync::resolvedFolder (presetBase);
    if (real == base || real.isAChildOf (base) || base.isAChildOf (real))
    {
        Utility::log ("iCloudSync: the cloud folder '%s' overlaps the preset folders; not synchronising", text.toRawUTF8());
        return {};
    }

    return folder;
}

std::vector<iCloudSync::FolderPair> CloudFolderSync::pairsFor (const juce::File& cloudFolder, const juce::File& userPresets,
                                                               const juce::File& patterns)
{
    return { { userPresets, cloudFolder.getChildFile ("User") }, { patterns, cloudFolder.getChildFile ("Patterns") } };
}

void CloudFolderSync::attachAtStartUp (OstrelEngine& engine)
{
    if (engine.presetManager == nullptr || engine.patternManager == nullptr)
        return;

    const auto folder = configuredFolder (engine.globalSettings.getUserSettings(), ostrel::platform::presetBaseFolder());
    if (folder == juce::File())
        return;

    engine.cloudSync = std::make_unique<CloudFolderSync> (
        &engine, pairsFor (folder, engine.presetManager->userFolder, engine.patternManager->userFolder));
    engine.presetManager->cloudSync = engine.cloudSync.get();
    engine.patternManager->cloudSync = engine.cloudSync.get();
}
} // namespace Service
