#pragma once

// The frame window that JUCE's XEmbedComponent puts around an embedded window of another
// program. JUCE maps that frame whenever the component is on a window and never unmaps it when
// the component or one of its parents is hidden or folded to no size: the other program's window
// then stays drawn over whatever takes the component's place.
//
// Threads: message thread only.

namespace ostrel::platform
{
class EmbeddedFrame
{
public:
    /** The frame around `client` (an X window id), spoken to on a connection of its own. */
    explicit EmbeddedFrame (unsigned long client);
    ~EmbeddedFrame();

    /** Maps or unmaps the frame, and with it the embedded window. */
    void setShown (bool shown);

private:
    void* display = nullptr;
    unsigned long client = 0;
    unsigned long frame = 0;

    EmbeddedFrame (const EmbeddedFrame&) = delete;
    EmbeddedFrame& operator= (const EmbeddedFrame&) = delete;
};
} // namespace ostrel::platform
