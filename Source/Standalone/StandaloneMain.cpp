// The standalone app: JUCE's standalone wrapper around the same processor the plug-in uses.

#include "DisplayServer.h"
#include "OstrelProcessor.h"
#include "Platform/Paths.h"
#include "Platform/TerminationNotices.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdio>

juce::AudioProcessor* createPluginFilter()
{
    return new OstrelProcessor();
}

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
// A display server that starts beside the app takes connections within a second or so.
constexpr auto displayServerPatience = std::chrono::seconds (5);

/** Keeps the app's window on its display: the window is placed at its first size, and the editor
    may grow afterwards (a panel shown, the tour opening sections), which would otherwise carry
    the window's edge past the screen's. */
class KeepOnScreen final : public juce::ComponentListener
{
public:
    explicit KeepOnScreen (juce::Component& windowToWatch) : window (windowToWatch) { window.addComponentListener (this); }
    ~KeepOnScreen() override { window.removeComponentListener (this); }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (! wasResized || ! window.isOnDesktop())
            return;
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
        if (display == nullptr)
            return;
        const auto area = display->userArea;
        const auto now = window.getBounds();
        const auto onScreen = now.withPosition (std::max (area.getX(), std::min (now.getX(), area.getRight() - now.getWidth())),
                                                std::max (area.getY(), std::min (now.getY(), area.getBottom() - now.getHeight())));
        if (onScreen != now)
            window.setTopLeftPosition (onScreen.getPosition());
    }

private:
    juce::Component& window;
};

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
        // Ctrl+C, a plain kill and the end of a session quit as the window's close button does.
        terminationSignals = std::make_unique<ostrel::platform::TerminationSignals> ([this] { systemRequestedQuit(); });

        // Reached before JUCE's desktop first connects, and held until the window is up.
        const ostrel::standalone::DisplayServerConnection displayServer (displayServerPatience);

        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            // No display to put a window on (and JUCE's window reads the primary display to place
            // itself): the app plays on without one until a signal quits it.
            std::fprintf (stderr, "Ostrel: no display at \"%s\"; running without a window (Ctrl+C quits).\n",
                          displayServer.name().c_str());
            windowlessHolder = std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);
            return;
        }

        // A session may end by ending its display server, and Xlib then ends the process. JUCE's
        // own handlers are in place once its desktop has connected.
        ostrel::standalone::onDisplayServerLoss ([this]
        {
            ostrel::platform::markDisplayServerLost();
            saveState();
        });

        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(),
            false);
        window->setVisible (true);
        keepOnScreen = std::make_unique<KeepOnScreen> (*window);

        queuedEventReader = std::make_unique<ostrel::standalone::QueuedEventReader> (displayServer.toolkitConnection());
    }

    void shutdown() override
    {
        // Every way out ends here; the state is saved while the window and its engine still live.
        saveState();
        queuedEventReader = nullptr;
        keepOnScreen = nullptr;
        window = nullptr;
        windowlessHolder = nullptr;
        appProperties.saveIfNeeded();
        terminationSignals = nullptr;
    }

    void systemRequestedQuit() override
    {
        quit();
    }

private:
    juce::StandalonePluginHolder* pluginHolder() const
    {
        return window != nullptr ? window->pluginHolder.get() : windowlessHolder.get();
    }

    void saveState()
    {
        // The engines hear of the quit while they still live, and may add to the state.
        ostrel::platform::runTerminationCallbacks();

        if (auto* holder = pluginHolder())
            holder->savePluginState();
        appProperties.saveIfNeeded();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<ostrel::platform::TerminationSignals> terminationSignals;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<KeepOnScreen> keepOnScreen;
    std::unique_ptr<ostrel::standalone::QueuedEventReader> queuedEventReader;
    std::unique_ptr<juce::StandalonePluginHolder> windowlessHolder;
};
} // namespace

START_JUCE_APPLICATION (OstrelStandaloneApp)
