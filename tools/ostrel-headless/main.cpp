// ostrel-headless: one engine operation without a window.
//
//   ostrel-headless generate rhythm|melodic|chord [--style ID] [--flavour ID] [--section NAME]
//                   [--genre NAME] [--source grammar|trained] [--seed N] [--in STATE] --out STATE
//
// STATE files are the plug-in's own state blocks, as a host saves them. Without --in the engine
// starts as a new instance does. On failure the program prints one line to standard error and
// exits with 1 (2 for a malformed command line).

#include "ClipCommands.h"
#include "OstrelProcessor.h"
#include "Service/State/RhythmTree.h"
#include "Utility/Log.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace
{
constexpr const char* usage =
    "usage: ostrel-headless <operation> ...\n"
    "operations:\n"
    "  generate rhythm|melodic|chord [--style ID] [--flavour ID] [--section NAME] [--genre NAME]\n"
    "           [--source grammar|trained] [--seed N] [--in STATE] --out STATE\n"
    "      writes the part with its generator and saves the state block to STATE\n"
    "  --help   lists the operations\n";

const juce::StringArray knownOptions { "--style", "--flavour", "--section", "--genre", "--source", "--seed", "--in", "--out" };

/** A failure with its one-line reason and exit code. */
struct Failure : std::runtime_error
{
    Failure (const juce::String& reason, int codeToUse = 1) : std::runtime_error (reason.toStdString()), code (codeToUse) {}
    int code;
};

// The engine's last diagnostic line, which explains a refused operation.
std::mutex logLock;
juce::String lastLogLine;

void keepLastLine (const char* line, std::size_t length) noexcept
{
    try
    {
        const std::lock_guard<std::mutex> guard (logLock);
        lastLogLine = juce::String::fromUTF8 (line, (int) length);
    }
    catch (...)
    {
    }
    if (const auto* log = std::getenv ("OSTREL_LOG"); log != nullptr && juce::String (log) == "stderr")
        Utility::standardErrorSink (line, length);
}

/** libasound's own complaints (a machine without a sequencer) go to the log, not to standard
    error, whose one line is the program's answer. */
void alsaToLog (const char* file, int line, const char* function, int error, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start (args, format);
    std::vsnprintf (text, sizeof (text), format, args);
    va_end (args);
    Utility::log ("ALSA %s:%d (%s) %s: %s", file != nullptr ? file : "", line, function != nullptr ? function : "", text,
                  snd_strerror (error));
}

juce::String lastLine()
{
    const std::lock_guard<std::mutex> guard (logLock);
    return lastLogLine;
}

struct Command
{
    juce::String operation, part;
    std::map<juce::String, juce::String> options;

    std::optional<juce::String> option (const char* name) const
    {
        if (const auto it = options.find (name); it != options.end())
            return it->second;
        return std::nullopt;
    }
};

Command parse (int argc, char** argv)
{
    Command command;
    juce::StringArray positional;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = juce::CharPointer_UTF8 (argv[i]);
        if (arg.startsWith ("--"))
        {
            if (! knownOptions.contains (arg))
                throw Failure ("unknown option '" + arg + "' (known: " + knownOptions.joinIntoString (", ") + ")", 2);
            if (i + 1 >= argc)
                throw Failure ("option " + arg + " needs a value", 2);
            if (command.options.count (arg) != 0)
                throw Failure ("option " + arg + " given twice", 2);
            command.options[arg] = juce::CharPointer_UTF8 (argv[++i]);
        }
        else
        {
            positional.add (arg);
        }
    }

    if (positional.isEmpty())
        throw Failure ("no operation given (known: generate; see --help)", 2);
    command.operation = positional[0];
    if (command.operation != "generate")
        throw Failure ("unknown operation '" + command.operation + "' (known: generate)", 2);
    if (positional.size() != 2)
        throw Failure ("generate takes one part: rhythm, melodic or chord", 2);
    command.part = positional[1];
    if (command.part != "rhythm" && command.part != "melodic" && command.part != "chord")
        throw Failure ("unknown part '" + command.part + "' (known: rhythm, melodic, chord)", 2);
    if (! command.option ("--out").has_value())
        throw Failure ("--out STATE is required", 2);
    return command;
}

std::uint64_t parseSeed (const juce::String& text)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 19)
        throw Failure ("--seed takes a whole number from 1 to 9223372036854775807, not '" + text + "'", 2);
    const auto value = text.getLargeIntValue();
    if (value <= 0)
        throw Failure ("--seed takes a whole number from 1 to 9223372036854775807, not '" + text + "'", 2);
    return (std::uint64_t) value;
}

void loadState (OstrelProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.existsAsFile() || ! file.loadFileAsData (block) || block.getSize() == 0)
        throw Failure ("cannot read the state file '" + file.getFullPathName() + "'");
    if (! processor.loadStateChecked (block.getData(), (int) block.getSize()))
        throw Failure ("'" + file.getFullPathName() + "' does not hold an Ostrel state");
}

void saveState (OstrelProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // Written beside the target and moved over it, so a failed write leaves no half-written file.
    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithData (block.getData(), block.getSize()) || ! temporary.overwriteTargetFileWithTemporary())
        throw Failure ("cannot write the state file '" + file.getFullPathName() + "'");
}

void generateRhythm (OstrelEngine& engine, const Command& command)
{
    auto& library = *engine.styleLoader;

    if (command.option ("--genre"))
        throw Failure ("--genre applies to the chord part only", 2);

    if (const auto source = command.option ("--source"))
    {
        if (*source == "trained")
            throw Failure ("generate rhythm --source trained: not available yet (the trained rhythm generator is not part of this build)");
        if (*source != "grammar")
            throw Failure ("unknown source '" + *source + "' (known: grammar, trained)", 2);
        engine.undoManager.beginNamedTransaction ("rhythm-change-param", "RHYTHM:SOURCE");
        engine.setParameterValue ("RHYTHM:SOURCE", 0.0f);
    }
    else if (const auto index = engine.choiceIndex ("RHYTHM:SOURCE"); index < 0 || index == 1)
    {
        throw Failure ("generate rhythm: the state's rhythm source is the trained model, which is not available yet; "
                       "use --source grammar");
    }

    if (const auto style = command.option ("--style"))
    {
        const auto known = library.rhythmStyleIds();
        bool found = false;
        {
            const juce::ScopedReadLock lock (library.getLock());
            found = library.find (*style) != nullptr;
        }
        if (! found)
            throw Failure ("unknown rhythm style '" + *style + "' (known: " + known.joinIntoString (", ") + ")");
        engine.pickRhythmStyle (*style);
    }

    const auto styleId = engine.rhythmStyleId();
    if (const auto flavour = command.option ("--flavour"))
    {
        const auto flavours = Service::StyleLoader::flavourNames (library.document (styleId));
        if (! flavours.contains (*flavour) || library.setFlavour (styleId, *flavour).failed())
            throw Failure ("unknown flavour '" + *flavour + "' of rhythm style '" + styleId + "' (known: "
                           + (flavours.isEmpty() ? juce::String ("none") : flavours.joinIntoString (", ")) + ")");
        engine.undoManager.beginNamedTransaction ("rhythm-flavour", *flavour);
        engine.state.setProperty ("rhythmFlavour", *flavour, &engine.undoManager);
    }
    if (const auto section = command.option ("--section"))
    {
        engine.undoManager.beginNamedTransaction ("rhythm-section", *section);
        engine.state.setProperty ("rhythmSection", *section, &engine.undoManager);
    }

    const auto seed = command.option ("--seed") ? parseSeed (*command.option ("--seed")) : std::uint64_t (0);
    const auto rhythm = engine.state.getChildWithName (ostrel::ids::rhythm);
    const int steps = RhythmTree::numSteps (rhythm) > 0 ? RhythmTree::numSteps (rhythm) : engine.generatorSteps;

    {
        const std::lock_guard<std::mutex> guard (logLock);
        lastLogLine.clear();
    }
    if (! engine.generateRhythmGrammar (seed, steps, {}))
    {
        const auto reason = lastLine();
        throw Failure (reason.isNotEmpty() ? reason : juce::String ("generateRhythmGrammar: nothing was written"));
    }
}

int run (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]) == "--help" || juce::String (argv[i]) == "-h")
        {
            std::fputs (usage, stdout);
            std::fputs (headless::clipUsage, stdout);
            return 0;
        }

    if (argc > 1 && headless::isClipCommand (argv[1]))
    {
        Utility::setLogSink (&keepLastLine);
        snd_lib_error_set_handler (&alsaToLog);
        headless::runClipCommand (argc, argv, { &loadState, &saveState });
        Utility::setLogSink (nullptr);
        return 0;
    }

    const auto command = parse (argc, argv);

    if (command.part == "melodic")
        throw Failure ("generate melodic: not available yet (the melodic generators are not part of this build)");
    if (command.part == "chord")
        throw Failure ("generate chord: not available yet (the chord generator is not part of this build)");

    Utility::setLogSink (&keepLastLine);
    snd_lib_error_set_handler (&alsaToLog);
    const juce::ScopedJuceInitialiser_GUI juce;
    int result = 0;
    {
        OstrelProcessor processor;
        if (const auto in = command.option ("--in"))
            loadState (processor, juce::File::getCurrentWorkingDirectory().getChildFile (*in));

        generateRhythm (processor.engine, command);
        saveState (processor, juce::File::getCurrentWorkingDirectory().getChildFile (*command.option ("--out")));
    }
    Utility::setLogSink (nullptr);
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        return run (argc, argv);
    }
    catch (const Failure& failure)
    {
        std::fprintf (stderr, "ostrel-headless: %s\n", failure.what());
        return failure.code;
    }
    catch (const std::invalid_argument& error)
    {
        std::fprintf (stderr, "ostrel-headless: %s\n", error.what());
        return 2;
    }
    catch (const std::exception& error)
    {
        std::fprintf (stderr, "ostrel-headless: %s\n", error.what());
        return 1;
    }
}
