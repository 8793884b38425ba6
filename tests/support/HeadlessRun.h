#pragma once

// Runs the built ostrel-headless with arguments and collects what it printed (standard output
// and standard error together) and its exit code; -1 when it could not start or did not end.

#include <juce_core/juce_core.h>

namespace headlessrun
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

inline Run runHeadless (const juce::StringArray& arguments)
{
    juce::StringArray command { OSTREL_HEADLESS_PATH };
    command.addArray (arguments);
    juce::ChildProcess process;
    Run run;
    if (! process.start (command, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
        return run;
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (120000))
        run.exitCode = (int) process.getExitCode();
    return run;
}
} // namespace headlessrun
