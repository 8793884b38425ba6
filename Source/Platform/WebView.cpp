#include "Platform/WebView.h"

#include "Platform/EmbeddedFrame.h"
#include "Platform/Paths.h"
#include "Utility/Log.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ostrel::platform
{
namespace
{
// A picture of a large page arrives as one base64 line; anything far beyond that is a fault.
constexpr size_t webViewLineLimit = 64u * 1024u * 1024u;
constexpr int webViewPollMs = 15;

juce::String webViewProgramName()
{
    return "ostrel-manual-viewer";
}

/** Embeddings whose view has gone, kept until the messages already posted about them have run.
    JUCE's embedding answers a configure event of the embedded window with a message that calls
    back into it; a view let go before that message runs would leave it calling freed memory.
    Made and dropped on the message thread; deleted at shutdown before the windowing system. */
struct RetiredEmbeddings : juce::DeletedAtShutdown
{
    ~RetiredEmbeddings() override { clearSingletonInstance(); }

    /** Keeps an embedding whose window no longer reaches it until the message queue has passed
        every message posted so far. */
    static void retire (std::unique_ptr<juce::XEmbedComponent> embedding)
    {
        if (embedding == nullptr)
            return;
        // No event of the page's window reaches the embedding from here on, so nothing further
        // is posted about it; what already was comes before the message below.
        embedding->removeClient();
        if (auto* parent = embedding->getParentComponent())
            parent->removeChildComponent (embedding.get());
        auto* kept = getInstance()->held.add (embedding.release());
        juce::MessageManager::callAsync ([kept]
        {
            if (auto* retired = getInstanceWithoutCreating())
                retired->held.removeObject (kept);
        });
    }

    juce::OwnedArray<juce::XEmbedComponent> held;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (RetiredEmbeddings)
};

JUCE_IMPLEMENT_SINGLETON (RetiredEmbeddings)
} // namespace

juce::File WebView::programFile()
{
    if (const char* chosen = std::getenv ("OSTREL_MANUAL_VIEWER"))
    {
        const juce::File file (juce::File::isAbsolutePath (chosen) ? juce::File (chosen) : juce::File());
        return file.existsAsFile() && access (file.getFullPathName().toRawUTF8(), X_OK) == 0 ? file : juce::File();
    }

    const auto beside = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getSiblingFile (webViewProgramName());
    if (beside.existsAsFile())
        return beside;

    // An installed plug-in runs inside a host's folder: the program is installed next to the
    // resources instead.
    const auto installed = resourcesFolder().getSiblingFile (webViewProgramName());
    if (installed.existsAsFile() && access (installed.getFullPathName().toRawUTF8(), X_OK) == 0)
        return installed;

#ifdef OSTREL_MANUAL_VIEWER_BUILT
    const juce::File built (OSTREL_MANUAL_VIEWER_BUILT);
    if (built.existsAsFile())
        return built;
#endif
    return {};
}

std::unique_ptr<WebView> WebView::create()
{
    const auto program = programFile();
    if (program == juce::File() || std::getenv ("DISPLAY") == nullptr)
        return nullptr;

    int ends[2] = { -1, -1 };
    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // dup2 clears close-on-exec on the copies, so the program keeps exactly its two ends.
    posix_spawn_file_actions_adddup2 (&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2 (&actions, ends[1], 1);

    const auto path = program.getFullPathName().toStdString();
    std::string name = webViewProgramName().toStdString();
    char* arguments[] = { name.data(), nullptr };
    pid_t child = -1;
    const int started = posix_spawn (&child, path.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy (&actions);
    close (ends[1]);

    if (started != 0)
    {
        close (ends[0]);
        return nullptr;
    }

    fcntl (ends[0], F_SETFL, fcntl (ends[0], F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<WebView> (new WebView ((int) child, ends[0]));
}

WebView::WebView (int childPid, int childSocket) : pid (childPid), socket (childSocket)
{
    setOpaque (false);
    startTimer (webViewPollMs);
}

WebView::~WebView()
{
    stopTimer();
    frame.reset();
    RetiredEmbeddings::retire (std::move (embedded));
    if (socket >= 0)
        close (socket); // the program quits when its input ends
    if (pid > 0)
    {
        // A short grace period, then the program is ended for certain: nothing is left to reap.
        for (int i = 0; i < 20; ++i)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
                return;
            juce::Thread::sleep (5);
        }
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}

void WebView::goToURL (const juce::String& url)
{
    auto* message = new juce::DynamicObject();
    message->setProperty ("op", "load");
    message->setProperty ("url", url);
    send (juce::var (message));
}

void WebView::evaluate (const juce::String& script, std::function<void (const EvaluationResult&)> onResult)
{
    const int id = nextRequest++;
    auto* message = new juce::DynamicObject();
    message->setProperty ("op", "evaluate");
    message->setProperty ("id", id);
    message->setProperty ("script", script);
    if (onResult)
        pendingResults[id] = std::move (onResult);
    send (juce::var (message));
}

void WebView::setGround (juce::Colour colour)
{
    auto* message = new juce::DynamicObject();
    message->setProperty ("op", "ground");
    message->setProperty ("argb", colour.toDisplayString (true));
    send (juce::var (message));
}

void WebView::takePicture (std::function<void (juce::Image)> onPicture)
{
    const int id = nextRequest++;
    auto* message = new juce::DynamicObject();
    message->setProperty ("op", "picture");
    message->setProperty ("id", id);
    pendingPictures[id] = std::move (onPicture);
    send (juce::var (message));
}

void WebView::resized()
{
    if (embedded != nullptr)
        embedded->setBounds (getLocalBounds());
}

void WebView::placeWindow()
{
    if (embedded == nullptr || frame == nullptr)
        return;
    // A panel folded to its header keeps showing with no height; X has no window of no size.
    const bool shown = isShowing() && getPeer() != nullptr && ! getLocalBounds().isEmpty();
    if (shown)
        embedded->updateEmbeddedBounds();
    frame->setShown (shown);
}

void WebView::Placement::componentPeerChanged()
{
    view.placeWindow();
    // JUCE maps the frame once it has moved to the new window, after this notice: look again.
    juce::MessageManager::callAsync ([self = juce::WeakReference<WebView> (&view)]
    {
        if (self != nullptr)
            self->placeWindow();
    });
}

void WebView::send (const juce::var& message)
{
    if (socket < 0)
        return;
    outgoing += juce::JSON::toString (message, true).toStdString();
    outgoing += '\n';
    flush();
}

void WebView::flush()
{
    while (! outgoing.empty() && socket >= 0)
    {
        const auto written = ::send (socket, outgoing.data(), outgoing.size(), MSG_NOSIGNAL);
        if (written > 0)
        {
            outgoing.erase (0, (size_t) written);
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return; // the rest goes out at the next tick
        fail();
        return;
    }
}

void WebView::timerCallback()
{
    flush();
    char buffer[65536];
    for (;;)
    {
        if (socket < 0)
            return;
        const auto got = ::recv (socket, buffer, sizeof (buffer), 0);
        if (got > 0)
        {
            incoming.append (buffer, (size_t) got);
            if (incoming.getSize() > webViewLineLimit)
                return fail();
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        return fail(); // the program ended
    }

    juce::WeakReference<WebView> self (this);
    for (;;)
    {
        const auto size = incoming.getSize();
        if (size == 0)
            break; // an empty block has no data pointer to search
        const auto* bytes = static_cast<const char*> (incoming.getData());
        const auto* end = static_cast<const char*> (std::memchr (bytes, '\n', size));
        if (end == nullptr)
            break;
        const auto length = (size_t) (end - bytes);
        const auto line = juce::String::fromUTF8 (bytes, (int) length);
        incoming.removeSection (0, length + 1);
        handleLine (line);
        if (self == nullptr)
            return;
    }
}

void WebView::handleLine (const juce::String& line)
{
    const auto message = juce::JSON::parse (line);
    const auto event = message["event"].toString();
    juce::WeakReference<WebView> self (this);

    if (event == "ready")
    {
        window = (unsigned long) (juce::int64) message["window"];
        if (window == 0)
            return fail();
        embedded = std::make_unique<juce::XEmbedComponent> (window, true, false);
        addAndMakeVisible (*embedded);
        frame = std::make_unique<EmbeddedFrame> (window);
        resized();
        placeWindow();
    }
    else if (event == "loaded")
    {
        if (onPageLoaded)
            onPageLoaded (message["url"].toString());
    }
    else if (event == "open")
    {
        if (onOpenOutside)
            onOpenOutside (message["url"].toString());
    }
    else if (event == "restarted")
    {
        // The page is on its way again; its "loaded" follows as the first one's did.
        Utility::log ("%s", ("manual: the page's web process ended (" + message["reason"].toString()
                             + "); the page is loaded again").toRawUTF8());
    }
    else if (event == "focus")
    {
        pageFocused = (bool) message["has"];
    }
    else if (event == "result")
    {
        const auto found = pendingResults.find ((int) message["id"]);
        if (found == pendingResults.end())
            return;
        auto callback = std::move (found->second);
        pendingResults.erase (found);
        EvaluationResult result;
        if (message.hasProperty ("error"))
        {
            result.failed = true;
            result.error = message["error"].toString();
        }
        else
        {
            result.value = message["value"];
        }
        callback (result);
    }
    else if (event == "picture")
    {
        const auto found = pendingPictures.find ((int) message["id"]);
        if (found == pendingPictures.end())
            return;
        auto callback = std::move (found->second);
        pendingPictures.erase (found);
        juce::MemoryOutputStream png;
        juce::Image picture;
        if (juce::Base64::convertFromBase64 (png, message["png"].toString()))
            picture = juce::ImageFileFormat::loadFrom (png.getData(), png.getDataSize());
        callback (picture);
    }
    juce::ignoreUnused (self);
}

void WebView::fail()
{
    if (socket >= 0)
        close (socket);
    socket = -1;
    stopTimer();
    frame.reset();
    RetiredEmbeddings::retire (std::move (embedded));
    window = 0;
    Utility::log ("%s", "manual: the page viewer stopped");
    if (onFailed)
        onFailed();
}
} // namespace ostrel::platform
