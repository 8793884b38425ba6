#pragma once

// A folder name of its own in the temporary folder. Test processes run side by side and share
// that folder: a name that is only "nonexistent" when looked at can be taken by another process a
// moment later, so each name carries a unique id. The folder is not created.

#include <juce_core/juce_core.h>

namespace testfolders
{
inline juce::File uniqueTempFolder (const juce::String& prefix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + juce::Uuid().toString());
}
} // namespace testfolders
