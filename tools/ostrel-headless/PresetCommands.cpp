#include "PresetCommands.h"
#include "Platform/AlsaErrors.h"

#include "OstrelProcessor.h"
#include "Service/Presets/PresetManager.h"
#include "Utility/Log.h"

#include <cstdio>

namespace headless
{
const char* const presetUsage =
    "  save-preset NAME [--in STATE]\n"
    "      saves the state as the user preset NAME and prints the written file's path\n"
    "  load-preset NAME [--in STATE] --out STATE\n"
    "      loads the preset NAME (User/..., Factory/... or a user name) and saves the state block to STATE\n";

namespace presetcommands
{
/** A failure with its one-line reason and exit code. */
struct PresetFailure
{
    juce::String reason;
    int code = 1;
};

struct PresetCommand
{
    juce::String operation, name;
    juce::String in, out;
};

PresetCommand parsePresetCommand (int argc, char** argv)
{
    PresetCommand command;
    command.operation = juce::CharPointer_UTF8 (argv[1]);
    juce::StringArray positional;

    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg = juce::CharPointer_UTF8 (argv[i]);
        if (! arg.startsWith ("--"))
        {
            positional.add (arg);
            continue;
        }

        const bool takesOut = command.operation == "load-preset";
        if (arg != "--in" && ! (takesOut && arg == "--out"))
            throw PresetFailure { "unknown option '" + arg + "' for " + command.operation + " (known: --in"
                                      + (takesOut ? juce::String (", --out") : juce::String()) + ")",
                                  2 };
        if (i + 1 >= argc)
            throw PresetFailure { "option " + arg + " needs a value", 2 };

        auto& value = arg == "--in" ? command.in : command.out;
        if (value.isNotEmpty())
            throw PresetFailure { "option " + arg + " given twice", 2 };
        value = juce::CharPointer_UTF8 (argv[++i]);
        if (value.isEmpty())
            throw PresetFailure { "option " + arg + " needs a value", 2 };
    }

    if (positional.size() != 1 || positional[0].isEmpty())
        throw PresetFailure { command.operation + " takes one preset name", 2 };
    command.name = positional[0];

    if (command.operation == "load-preset" && command.out.isEmpty())
        throw PresetFailure { "--out STATE is required", 2 };
    return command;
}

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

void loadStateFile (OstrelProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.existsAsFile() || ! file.loadFileAsData (block) || block.getSize() == 0)
        throw PresetFailure { "cannot read the state file '" + file.getFullPathName() + "'" };
    if (! processor.loadStateChecked (block.getData(), (int) block.getSize()))
        throw PresetFailure { "'" + file.getFullPathName() + "' does not hold an Ostrel state" };
}

void saveStateFile (OstrelProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // Written beside the target and moved over it, so a failed write leaves no half-written file.
    juce::TemporaryFile temporary (file);
    if (block.getSize() == 0 || ! temporary.getFile().replaceWithData (block.getData(), block.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        throw PresetFailure { "cannot write the state file '" + file.getFullPathName() + "'" };
}

/** The reason the engine gave for a refused operation: its last toast, else its last log line. */
juce::String engineReason (OstrelEngine& engine, const PresetToolHooks& hooks, const juce::String& fallback)
{
    const auto toasts = engine.takeToasts();
    if (! toasts.empty())
        return toasts.back().title + ": " + toasts.back().text;
    const auto line = hooks.lastLogLine != nullptr ? hooks.lastLogLine() : juce::String();
    return line.isNotEmpty() ? line : fallback;
}

void savePresetCommand (OstrelProcessor& processor, const PresetCommand& command, const PresetToolHooks& hooks)
{
    auto& engine = processor.engine;
    Service::PresetManager manager (engine, Service::PresetManager::presets);
    engine.takeToasts();

    const auto path = manager.savePreset (command.name);
    if (path.isEmpty())
        throw PresetFailure { engineReason (engine, hooks, "savePreset: nothing was written") };

    std::printf ("%s\n", path.toRawUTF8());
}

void loadPresetCommand (OstrelProcessor& processor, const PresetCommand& command)
{
    auto& engine = processor.engine;
    Service::PresetManager manager (engine, Service::PresetManager::presets);

    if (manager.findFile (command.name) == juce::File())
    {
        auto names = manager.names();
        const auto known = names.isEmpty() ? juce::String ("none") : names.joinIntoString (", ");
        throw PresetFailure { "no preset named '" + command.name + "' (known: " + known + ")" };
    }

    // The manager names the loaded preset only once the file became the state; a file that is no
    // preset leaves the name empty, which tells the two apart.
    manager.setCurrentName ({}, nullptr);
    engine.takeToasts();
    manager.load (command.name);

    if (manager.currentName() != command.name)
        throw PresetFailure { "'" + manager.findFile (command.name).getFullPathName() + "' does not hold an Ostrel preset" };

    saveStateFile (processor, fileFromArgument (command.out));
}

int runPresetCommand (int argc, char** argv, const PresetToolHooks& hooks)
{
    const auto command = parsePresetCommand (argc, argv);

    Utility::setLogSink (hooks.logSink);
    ostrel::platform::routeAlsaErrorsToLog();
    const juce::ScopedJuceInitialiser_GUI juce;
    {
        OstrelProcessor processor;
        if (command.in.isNotEmpty())
            loadStateFile (processor, fileFromArgument (command.in));

        if (command.operation == "save-preset")
            savePresetCommand (processor, command, hooks);
        else
            loadPresetCommand (processor, command);
    }
    Utility::setLogSink (nullptr);
    return 0;
}
} // namespace presetcommands

std::optional<int> runPresetOperation (int argc, char** argv, const PresetToolHooks& hooks)
{
    if (argc < 2 || (juce::String (argv[1]) != "save-preset" && juce::String (argv[1]) != "load-preset"))
        return std::nullopt;

    // Help is the program's own answer, whatever the operation.
    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]) == "--help" || juce::String (argv[i]) == "-h")
            return std::nullopt;

    try
    {
        return presetcommands::runPresetCommand (argc, argv, hooks);
    }
    catch (const presetcommands::PresetFailure& failure)
    {
        Utility::setLogSink (nullptr);
        std::fprintf (stderr, "ostrel-headless: %s\n", failure.reason.toRawUTF8());
        return failure.code;
    }
}
} // namespace headless
