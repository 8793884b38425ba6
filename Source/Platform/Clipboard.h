#pragma once

#include <juce_core/juce_core.h>

namespace ostrel::platform
{
/** The system clipboard's plain text. Widgets reach it only through `clipboard()`, so tests can
    put an in-memory clipboard in its place.

    Threads: message thread only. */
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    virtual juce::String getText() = 0;
    virtual void setText (const juce::String& text) = 0;
};

/** The clipboard in use: the system's unless a replacement is installed. */
Clipboard& clipboard();

/** Installs a replacement (not owned); null restores the system clipboard. */
void setClipboardForTesting (Clipboard* replacement);
} // namespace ostrel::platform
