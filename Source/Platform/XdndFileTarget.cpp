#include "Platform/XdndFileTarget.h"

#include <juce_events/juce_events.h>

// Xlib's macros (None, Bool, Status...) stay out of every header: included last, here only.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "Platform/XlibLibrary.h"

namespace ostrel::platform
{
namespace
{
/** The protocol version this layer speaks; sources older than 3 are ignored, as the protocol asks. */
constexpr long xdndVersion = 5;
constexpr long oldestSourceVersion = 3;
/** A dragged list longer than this is not read on: no drop of ours needs more. */
constexpr long largestListBytes = 1 << 20;

juce::StringArray filesFromUriList (const juce::String& text)
{
    juce::StringArray files;
    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;
        if (! line.startsWithIgnoreCase ("file://"))
            continue; // not a local file: nothing this window can take
        auto path = line.substring (7);
        if (! path.startsWithChar ('/'))
            path = path.fromFirstOccurrenceOf ("/", true, false); // "file://host/path"
        files.add (juce::URL::removeEscapeChars (path.replace ("+", "%2B")));
    }
    return files;
}
} // namespace

struct XdndFileTarget::Conversation
{
    explicit Conversation (juce::ComponentPeer& p)
        : peer (&p), target ((::Window) (juce::pointer_sized_uint) p.getNativeHandle())
    {
        if (target == 0 || x == nullptr)
            return;
        display = x->XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        aware = atom ("XdndAware");
        proxy = atom ("XdndProxy");
        enter = atom ("XdndEnter");
        position = atom ("XdndPosition");
        status = atom ("XdndStatus");
        leave = atom ("XdndLeave");
        drop = atom ("XdndDrop");
        finished = atom ("XdndFinished");
        selection = atom ("XdndSelection");
        typeList = atom ("XdndTypeList");
        actionCopy = atom ("XdndActionCopy");
        uriList = atom ("text/uri-list");
        dataProperty = atom ("OSTREL_XDND_DATA");

        const auto root = DefaultRootWindow (display);
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        ownWindow = x->XCreateWindow (display, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                      CopyFromParent, CWOverrideRedirect, &attributes);
        const long version = xdndVersion;
        x->XChangeProperty (display, ownWindow, aware, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*> (&version), 1);
        // A proxy names itself, so that a source can tell a live proxy from a stale property.
        x->XChangeProperty (display, ownWindow, proxy, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*> (&ownWindow), 1);
        x->XChangeProperty (display, target, proxy, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*> (&ownWindow), 1);
        x->XFlush (display);

        fd = ConnectionNumber (display);
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { readEvents(); });
    }

    ~Conversation()
    {
        if (display == nullptr)
            return;
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        // The window goes with its peer; while the peer lives, its drags go back to JUCE.
        if (juce::ComponentPeer::isValidPeer (peer))
            x->XDeleteProperty (display, target, proxy);
        x->XDestroyWindow (display, ownWindow);
        x->XCloseDisplay (display);
    }

    Atom atom (const char* name) { return x->XInternAtom (display, name, False); }

    void readEvents()
    {
        while (display != nullptr && x->XPending (display) > 0)
        {
            XEvent event;
            x->XNextEvent (display, &event);
            if (event.type == ClientMessage && event.xclient.format == 32)
                handleMessage (event.xclient);
            else if (event.type == SelectionNotify && event.xselection.requestor == ownWindow)
                handleList (event.xselection);
        }
    }

    void handleMessage (const XClientMessageEvent& message)
    {
        const auto type = (Atom) message.message_type;
        const auto sender = (::Window) message.data.l[0];
        if (type == enter)
            begin (message);
        else if (sender == 0 || sender != source)
            return;
        else if (type == position)
            move (message);
        else if (type == leave)
            end (false);
        else if (type == drop)
            end (true);
    }

    void begin (const XClientMessageEvent& message)
    {
        forget();
        const auto version = (message.data.l[1] >> 24) & 0xff;
        if (version < oldestSourceVersion)
            return;
        source = (::Window) message.data.l[0];

        std::vector<Atom> offered;
        if ((message.data.l[1] & 1) != 0)
            offered = typesListedBy (source);
        if (offered.empty())
            for (int i = 2; i < 5; ++i)
                if (message.data.l[i] != 0)
                    offered.push_back ((Atom) message.data.l[i]);
        offersFiles = std::find (offered.begin(), offered.end(), uriList) != offered.end();
    }

    std::vector<Atom> typesListedBy (::Window window)
    {
        std::vector<Atom> types;
        Atom actualType = 0;
        int actualFormat = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (x->XGetWindowProperty (display, window, typeList, 0, 1024, False, XA_ATOM, &actualType, &actualFormat,
                                   &count, &remaining, &data) == Success
            && data != nullptr)
        {
            if (actualType == XA_ATOM && actualFormat == 32)
                for (unsigned long i = 0; i < count; ++i)
                    types.push_back ((Atom) reinterpret_cast<const unsigned long*> (data)[i]);
            x->XFree (data);
        }
        return types;
    }

    void move (const XClientMessageEvent& message)
    {
        const auto physical = juce::Point<int> ((int) ((message.data.l[2] >> 16) & 0xffff), (int) (message.data.l[2] & 0xffff));
        pointer = juce::Desktop::getInstance().getDisplays().physicalToLogical (physical);

        if (! offersFiles)
            return answer (false);
        if (listRead)
            return answer (judge());

        // The first position: the answer waits for the list, which the source sends on request.
        answerOwed = true;
        if (! listAsked)
        {
            listAsked = true;
            x->XConvertSelection (display, selection, uriList, dataProperty, ownWindow, (Time) message.data.l[3]);
            x->XFlush (display);
        }
    }

    void handleList (const XSelectionEvent& event)
    {
        if (source == 0 || listRead)
            return;
        listRead = true;
        if (event.property != 0)
            dragged.files = filesFromUriList (readProperty (event.property));
        if (answerOwed)
            answer (judge());
    }

    juce::String readProperty (Atom property)
    {
        juce::MemoryBlock bytes;
        for (long offset = 0; bytes.getSize() < (size_t) largestListBytes;)
        {
            Atom actualType = 0;
            int actualFormat = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            if (x->XGetWindowProperty (display, ownWindow, property, offset, 65536, False, AnyPropertyType,
                                       &actualType, &actualFormat, &count, &remaining, &data) != Success
                || data == nullptr)
                break;
            const auto size = (size_t) (actualFormat / 8) * count;
            bytes.append (data, size);
            x->XFree (data);
            offset += (long) (size / 4);
            if (remaining == 0 || size == 0)
                break;
        }
        x->XDeleteProperty (display, ownWindow, property);
        return bytes.toString();
    }

    bool judge()
    {
        if (dragged.files.isEmpty() || ! juce::ComponentPeer::isValidPeer (peer))
            return false;
        dragged.position = peer->globalToLocal (pointer.toFloat()).roundToInt();
        return peer->handleDragMove (dragged);
    }

    void answer (bool accepted)
    {
        answerOwed = false;
        lastAnswer = accepted;
        // Bit 1: send every position, as what lies under the pointer decides the answer.
        tell (source, status, (accepted ? 1 : 0) | 2, accepted ? (long) actionCopy : 0);
    }

    /** A message to the source, from the window it talks to; the action goes where each message keeps it. */
    void tell (::Window to, Atom type, long flags, long action)
    {
        XClientMessageEvent message {};
        message.type = ClientMessage;
        message.display = display;
        message.window = to;
        message.message_type = type;
        message.format = 32;
        message.data.l[0] = (long) ownWindow;
        message.data.l[1] = flags;
        message.data.l[type == status ? 4 : 2] = action;
        x->XSendEvent (display, to, False, NoEventMask, reinterpret_cast<XEvent*> (&message));
        x->XFlush (display);
    }

    void end (bool dropped)
    {
        const bool take = dropped && lastAnswer && listRead;
        const auto kept = dragged;
        const auto from = source;
        forget();

        if (dropped)
            tell (from, finished, take ? 1 : 0, take ? (long) actionCopy : 0);

        if (! juce::ComponentPeer::isValidPeer (peer))
            return;
        if (take)
            peer->handleDragDrop (kept);
        else
            peer->handleDragExit (kept);
    }

    void forget()
    {
        source = 0;
        offersFiles = listAsked = listRead = answerOwed = lastAnswer = false;
        dragged = {};
    }

    juce::ComponentPeer* peer;
    const ::Window target;
    /** Used only while `display` is open. */
    const Xlib* const x = xlib();
    Display* display = nullptr;
    int fd = -1;
    ::Window ownWindow = 0;
    Atom aware = 0, proxy = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0,
         selection = 0, typeList = 0, actionCopy = 0, uriList = 0, dataProperty = 0;

    ::Window source = 0;
    bool offersFiles = false, listAsked = false, listRead = false, answerOwed = false, lastAnswer = false;
    juce::ComponentPeer::DragInfo dragged;
    juce::Point<int> pointer;
};

XdndFileTarget::XdndFileTarget (juce::ComponentPeer& peer)
    : conversation (std::make_unique<Conversation> (peer))
{
}

XdndFileTarget::~XdndFileTarget() = default;

bool XdndFileTarget::isActive() const noexcept
{
    return conversation->display != nullptr;
}

unsigned long XdndFileTarget::proxyWindow() const noexcept
{
    return conversation->ownWindow;
}
} // namespace ostrel::platform
