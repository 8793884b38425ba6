#pragma once

// The resource files that ship (models, the controller definitions, the manual) are built from
// readable sources by tools in tools/; a test rebuilds one into a place of its own and compares.

#include "MidoReader.h"

#include <juce_core/juce_core.h>

namespace resourcetools
{
/** True where Debian's Python, which runs the tools, is installed. */
inline bool canRunTools()
{
    return juce::File (miditest::debianPython).existsAsFile();
}

/** Runs tools/<tool> from the source tree with "--out <out>". */
inline miditest::ProgramRun rebuildInto (const char* tool, const juce::File& out)
{
    const auto script = juce::File (OSTREL_SOURCE_DIR).getChildFile ("tools").getChildFile (tool);
    return miditest::runProgram ({ miditest::debianPython, script.getFullPathName().toStdString(), "--out",
                                   out.getFullPathName().toStdString() });
}
} // namespace resourcetools
