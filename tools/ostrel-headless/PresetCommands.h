#pragma once

// The preset operations of ostrel-headless, over the user's preset folders:
//
//   ostrel-headless save-preset NAME [--in STATE]
//       saves the state (STATE, or a new instance's) as the user preset NAME and prints the
//       written file's path
//   ostrel-headless load-preset NAME [--in STATE] --out STATE
//       loads the preset NAME (as listed: "User/...", "Factory/...", or a bare user name) into
//       the state and saves the state block to STATE

#include "Utility/Log.h"

#include <juce_core/juce_core.h>


#include <optional>

namespace headless
{
/** The operations' lines for the program's usage text. */
extern const char* const presetUsage;

/** The program's own diagnostics: the sink that keeps the engine's last log line, and the kept
    line. */
struct PresetToolHooks
{
    Utility::LogSink logSink = nullptr;
    juce::String (*lastLogLine)() = nullptr;
};

/** Runs argv when it names a preset operation and returns the exit code (0 done, 1 failed,
    2 malformed command line; the reason is one line on standard error); nothing when argv names
    another operation. */
std::optional<int> runPresetOperation (int argc, char** argv, const PresetToolHooks& hooks);
} // namespace headless
