#pragma once

// The cloud-drive synchroniser as this system attaches it: when the user's global settings name
// the drive's folder ("iCloudSync:cloudFolder", an absolute path to an existing folder), the
// engine creates one at start-up over two folder pairs, the user presets (drive folder "User")
// and the patterns with their favourites (drive folder "Patterns"), attaches it to both preset
// managers and the phrase store, and starts watching the drive. Without the setting the engine
// starts without one, and nothing is pushed.
//
// Threads: created, attached and destroyed on the message thread, as the synchroniser it is.

#include "Service/Presets/iCloudSync.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class OstrelEngine;

namespace Service
{
class CloudFolderSync : public iCloudSync
{
public:
    /** The global setting naming the drive's folder. */
    static constexpr const char* folderSettingKey = "iCloudSync:cloudFolder";

    /** Watches the drive from the start; the pairs are set before the watch begins. */
    CloudFolderSync (OstrelEngine* engine, std::vector<FolderPair> folderPairs);
    ~CloudFolderSync() override;

    /** The drive folder the settings name, or an empty File (with a log line) when they name
        none or one that cannot serve: not an absolute path to an existing folder, or a folder
        that holds, or lies inside, the local preset folders (files would be mirrored onto
        themselves). */
    static juce::File configuredFolder (juce::PropertySet* settings, const juce::File& presetBase);

    /** The pairs of a drive folder: user presets and patterns. */
    static std::vector<FolderPair> pairsFor (const juce::File& cloudFolder, const juce::File& userPresets,
                                             const juce::File& patterns);

    /** Creates the engine's synchroniser when the settings name a drive folder and attaches it
        to the preset managers and the phrase store; otherwise leaves them without one. */
    static void attachAtStartUp (OstrelEngine& engine);

private:
    OstreliCloudObserver observer { this };

    JUCE_DECLARE_NON_COPYABLE (CloudFolderSync)
};
} // namespace Service
