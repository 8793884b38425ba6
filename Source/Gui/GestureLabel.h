#pragma once

// The short readable text of one undoable change, from its transaction name and detail: what
// the history list and the undo and redo controls show, so a change reads the same everywhere.
//
// Threads: any (pure function of its arguments).

#include <juce_core/juce_core.h>

namespace Gui
{
/** The label of a transaction name ("rhythm-edit", "paste-voice", "mcp-set-notes" ...) and its
    detail (the detail field without its value list). */
juce::String gestureLabel (const juce::String& name, const juce::String& detail);
} // namespace Gui
