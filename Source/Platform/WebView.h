#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <map>
#include <memory>

namespace ostrel::platform
{
class EmbeddedFrame;

/** A web page shown by our small viewer program ("ostrel-manual-viewer", on WebKitGTK) in a
    window of its own that this component embeds over XEmbed. The program is started with an
    argument list (never a shell) and spoken to in JSON lines over one socket: the component
    sends "load", "evaluate", "ground" and "picture"; the program answers "ready" (its window),
    "loaded", "result" (a value or an error), "focus", "picture", "open" (a link that leaves
    the page's files, for the desktop's browser) and "restarted" (the page's web process ended
    and the program loads the page again in a new one, which then reports "loaded").

    Addresses that begin with "file:" or "about:" load inside; every other navigation is refused
    by the program and reported through onOpenOutside.

    The program's window lies over the editor's own: it is shown only while this component shows
    with a size, at its bounds, wherever the component or its parents move, hide or fold.

    Threads: message thread only. */
class WebView : public juce::Component,
                private juce::Timer
{
public:
    struct EvaluationResult
    {
        bool failed = false;
        juce::var value;
        juce::String error;
    };

    /** The viewer when its program exists and started; null otherwise (no program, no display). */
    static std::unique_ptr<WebView> create();

    /** The program to start: OSTREL_MANUAL_VIEWER when set (a path that is not an executable
        file means none), else the one beside the running binary, else the one installed beside
        the resources folder, else the one this build made. */
    static juce::File programFile();

    ~WebView() override;

    void goToURL (const juce::String& url);
    void evaluate (const juce::String& script, std::function<void (const EvaluationResult&)> onResult = {});
    void setGround (juce::Colour colour);
    void takePicture (std::function<void (juce::Image)> onPicture);

    /** Whether the page holds the keyboard focus, as the program last reported. */
    bool hasPageFocus() const { return pageFocused; }
    /** The program is running (it may not have shown its window yet). */
    bool isRunning() const { return pid > 0; }
    /** The program's own window (an X window id) once it has announced it, else 0. */
    unsigned long pageWindow() const noexcept { return window; }

    std::function<void (const juce::String& url)> onPageLoaded;
    std::function<void (const juce::String& url)> onOpenOutside;
    /** The program ended or broke the protocol; the view shows nothing from then on. */
    std::function<void()> onFailed;

    void resized() override;

private:
    /** Follows this view and its parents: where they move, show or hide, the window follows. */
    struct Placement : juce::ComponentMovementWatcher
    {
        explicit Placement (WebView& v) : juce::ComponentMovementWatcher (&v), view (v) {}
        void componentMovedOrResized (bool, bool) override { view.placeWindow(); }
        void componentPeerChanged() override;
        void componentVisibilityChanged() override { view.placeWindow(); }
        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;
        WebView& view;
    };

    WebView (int pid, int socket);

    void placeWindow();
    void timerCallback() override;
    void send (const juce::var& message);
    void flush();
    void handleLine (const juce::String& line);
    void fail();

    int pid = -1;
    int socket = -1;
    juce::MemoryBlock incoming;
    std::string outgoing;
    int nextRequest = 1;
    unsigned long window = 0;
    bool pageFocused = false;
    std::map<int, std::function<void (const EvaluationResult&)>> pendingResults;
    std::map<int, std::function<void (juce::Image)>> pendingPictures;
    std::unique_ptr<juce::XEmbedComponent> embedded;
    std::unique_ptr<EmbeddedFrame> frame;
    Placement placement { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (WebView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebView)
};
} // namespace ostrel::platform
