// The standalone app: JUCE's standalone wrapper around the same processor the plug-in uses.

#include "OstrelProcessor.h"
#include "Platform/Paths.h"
#include "Platform/TerminationNotices.h"

#include <juce_audio_utils/juce_audio_utils.h>

juce::AudioProcessor* createPluginFilter()
{
    return new OstrelProcessor();
}

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
class OstrelStandaloneApp final : public juce::JUCEApplication
{
public:
    OstrelStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Ostrel";
        options.filenameSuffix = ".standalone.settings";
        options.folderName = ostrel::platform::settingsFolder().getFullPathName();
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return "Ostrel"; }
    const juce::String getApplicationVersion() override { return ostrel::productVersion; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(),
            false);
        window->setVisible (true);
    }

    void shutdown() override
    {
        window = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        // The engines hear of the quit while they still live.
        ostrel::platform::runTerminationCallbacks();

        if (window != nullptr)
            window->pluginHolder->savePluginState();
        quit();
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};
} // namespace

START_JUCE_APPLICATION (OstrelStandaloneApp)
