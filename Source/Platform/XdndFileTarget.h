#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ostrel::platform
{
/** Answers X drag-and-drop sources for one window with the window's own verdict.

    JUCE's X11 peer answers every XdndPosition with "accepted" before it has read the dragged
    file list or asked any component, so a file the window will refuse still gets a drop cursor
    and the refusal comes only at the drop. This layer takes the conversation instead: it sets
    the window's XdndProxy to a window of its own (on its own display connection, read from the
    message loop), fetches the dragged list before answering the first position, asks the peer's
    components through `ComponentPeer::handleDragMove` and answers with what they said; a drop
    the components refused is answered as refused and never reaches them.

    Threads: message thread only (its display connection is read from JUCE's message loop). */
class XdndFileTarget
{
public:
    /** Starts answering for the peer's window; does nothing where no X display can be opened. */
    explicit XdndFileTarget (juce::ComponentPeer& peer);
    ~XdndFileTarget();

    /** Whether the window's drags go through this layer. */
    bool isActive() const noexcept;
    /** The window that sources send their messages to; zero when inactive. For tests. */
    unsigned long proxyWindow() const noexcept;

    XdndFileTarget (const XdndFileTarget&) = delete;
    XdndFileTarget& operator= (const XdndFileTarget&) = delete;

private:
    struct Conversation;
    std::unique_ptr<Conversation> conversation;
};
} // namespace ostrel::platform
