// ostrel-headless: one engine operation without a window.
//
//   ostrel-headless generate rhythm|melodic|chord [--style ID] [--flavour ID] [--section NAME]
//                   [--genre NAME] [--source grammar|trained] [--seed N] [--in STATE] --out STATE
//   ostrel-headless save-preset NAME [--in STATE]
//   ostrel-headless load-preset NAME [--in STATE] --out STATE
//
// STATE files are the plug-in's own state blocks, as a host saves them. Without --in the engine
// starts as a new instance does. On failure the program prints one line to standard error and
// exits with 1 (2 for a malformed command line).

#include "ClipCommands.h"
#include "OstrelProcessor.h"
#include "Platform/AlsaErrors.h"
#include "PresetCommands.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/PhraseStore.h"
#include "Service/State/RhythmTree.h"
#include "Utility/Log.h"


#include <cstdio>
#include <limits>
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
    "      generator: the one --source names; without --source, the grammar when --style, --flavour\n"
    "      or --section is given (they name a grammar document), else the state's own choice (a new\n"
    "      state's: trained for rhythm and melodic, grammar for chord)\n"
    "      --style names a grammar style; with --source trained, a style of the rhythm model\n"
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

/** Chooses a part's generator from --source: parameter index 0 for grammar, 1 for trained, as
    one undoable parameter change. Without --source, options that name part of a grammar document
    (--style, --flavour, --section) choose the grammar when grammarOptionsChoose is set, since
    they mean nothing to a trained model; otherwise the state's own choice stands, a missing or
    non-choice parameter reading as trained. Returns whether the trained generator runs. */
bool chooseSource (OstrelEngine& engine, const Command& command, const char* parameterId, bool grammarOptionsChoose)
{
    auto source = command.option ("--source");
    if (! source && grammarOptionsChoose
        && (command.option ("--style") || command.option ("--flavour") || command.option ("--section")))
        source = juce::String ("grammar");

    if (source)
    {
        if (*source != "grammar" && *source != "trained")
            throw Failure ("unknown source '" + *source + "' (known: grammar, trained)", 2);
        const bool trained = *source == "trained";
        engine.undoManager.beginNamedTransaction ("generator-source", parameterId);
        engine.setParameterValue (parameterId, trained ? 1.0f : 0.0f);
        return trained;
    }
    const auto index = engine.choiceIndex (parameterId);
    return index < 0 || index == 1;
}

void refuseOption (const Command& command, const char* option, const juce::String& why)
{
    if (command.option (option))
        throw Failure (juce::String (option) + " " + why, 2);
}

/** Picks a grammar style of a part (--style) and stores its flavour and section. */
void chooseGrammarStyle (OstrelEngine& engine, const Command& command, bool rhythmPart)
{
    auto& library = *engine.styleLoader;
    const juce::String part = rhythmPart ? "rhythm" : "melodic";
    if (const auto style = command.option ("--style"))
    {
        const auto known = rhythmPart ? library.rhythmStyleIds() : library.melodicStyleIds();
        bool found = false;
        {
            const juce::ScopedReadLock lock (library.getLock());
            found = library.find (*style) != nullptr;
        }
        if (! found)
            throw Failure ("unknown " + part + " style '" + *style + "' (known: " + known.joinIntoString (", ") + ")");
        if (rhythmPart)
            engine.pickRhythmStyle (*style);
        else
            engine.pickMelodicStyle (*style);
    }

    const auto styleId = rhythmPart ? engine.rhythmStyleId() : engine.melodicStyleId();
    if (const auto flavour = command.option ("--flavour"))
    {
        const auto flavours = Service::StyleLoader::flavourNames (library.document (styleId));
        if (! flavours.contains (*flavour) || library.setFlavour (styleId, *flavour).failed())
            throw Failure ("unknown flavour '" + *flavour + "' of " + part + " style '" + styleId + "' (known: "
                           + (flavours.isEmpty() ? juce::String ("none") : flavours.joinIntoString (", ")) + ")");
        engine.undoManager.beginNamedTransaction (part + "-flavour", *flavour);
        engine.state.setProperty (part + "Flavour", *flavour, &engine.undoManager);
    }
    if (const auto section = command.option ("--section"))
    {
        engine.undoManager.beginNamedTransaction (part + "-section", *section);
        engine.state.setProperty (part + "Section", *section, &engine.undoManager);
    }
}

void clearLastLine()
{
    const std::lock_guard<std::mutex> guard (logLock);
    lastLogLine.clear();
}

[[noreturn]] void failWithLog (const juce::String& fallback)
{
    const auto reason = lastLine();
    throw Failure (reason.isNotEmpty() ? reason : fallback);
}

void generateRhythm (OstrelEngine& engine, const Command& command)
{
    refuseOption (command, "--genre", "applies to the chord part only");
    const bool trained = chooseSource (engine, command, "RHYTHM:SOURCE", true);
    const auto rhythm = engine.state.getChildWithName (ostrel::ids::rhythm);
    const int steps = RhythmTree::numSteps (rhythm) > 0 ? RhythmTree::numSteps (rhythm) : engine.generatorSteps;
    clearLastLine();

    if (trained)
    {
        refuseOption (command, "--seed", "applies to the grammar only: a trained part is drawn from the clock");
        refuseOption (command, "--flavour", "applies to the grammar only");
        refuseOption (command, "--section", "applies to the grammar only");
        juce::String style;
        if (const auto asked = command.option ("--style"))
        {
            const auto& known = engine.trainedRhythmStyles();
            if (! known.contains (*asked))
                throw Failure ("unknown trained rhythm style '" + *asked + "' (known: " + known.joinIntoString (", ") + ")");
            style = *asked;
        }
        if (! engine.generateRhythmTrained (engine.state, steps, style, engine.generatorTemperature))
            failWithLog ("generateRhythmTrained: no rhythm model for training set " + engine.rhythmTrainset());
        return;
    }

    chooseGrammarStyle (engine, command, true);
    const auto seed = command.option ("--seed") ? parseSeed (*command.option ("--seed")) : std::uint64_t (0);
    if (! engine.generateRhythmGrammar (seed, steps, {}))
        failWithLog ("generateRhythmGrammar: nothing was written");
}

void generateMelodic (OstrelEngine& engine, const Command& command)
{
    refuseOption (command, "--genre", "applies to the chord part only");
    const bool trained = chooseSource (engine, command, "MELODIC:SOURCE", true);
    const auto pattern = ostrel::melodicPatternTree (engine.state, false);
    const int steps = pattern.getNumChildren() > 0 ? pattern.getNumChildren() : engine.generatorSteps;
    clearLastLine();

    if (trained)
    {
        for (const char* option : { "--seed", "--style", "--flavour", "--section" })
            refuseOption (command, option, "applies to the grammar only");
        const auto before = engine.state.getChildWithName ("melodic").createCopy();
        engine.generateMelodicTrained (engine.state, engine.trainingIndex, steps, {}, engine.generatorTemperature);
        if (engine.state.getChildWithName ("melodic").isEquivalentTo (before))
            throw Failure ("generateMelodicTrained: melodic model " + juce::String (engine.trainingIndex) + " produced no line");
        return;
    }

    chooseGrammarStyle (engine, command, false);
    const auto seed = command.option ("--seed") ? parseSeed (*command.option ("--seed")) : std::uint64_t (0);
    if (! engine.generateMelodicGrammar (seed, steps, {}, {}))
        failWithLog ("generateMelodicGrammar: nothing was written");
}

void generateChord (OstrelEngine& engine, const Command& command)
{
    refuseOption (command, "--style", "applies to rhythm and melodic parts; a chord part takes --genre");
    refuseOption (command, "--flavour", "applies to rhythm and melodic parts; a chord genre brings its own");
    const bool trained = chooseSource (engine, command, "CHORD:SOURCE", false);

    if (const auto genre = command.option ("--genre"))
    {
        juce::StringArray known;
        int found = -1;
        {
            const juce::ScopedReadLock lock (engine.styleLoader->getLock());
            const auto& genres = engine.styleLoader->getChordGenres();
            for (size_t i = 0; i < genres.size(); ++i)
            {
                known.add (genres[i].name);
                if (found < 0 && (genres[i].name.equalsIgnoreCase (*genre) || genres[i].label.equalsIgnoreCase (*genre)))
                    found = (int) i;
            }
        }
        if (found < 0)
            throw Failure ("unknown chord genre '" + *genre + "' (known: " + known.joinIntoString (", ") + ")");
        engine.setChordGenre (found);
    }
    if (const auto section = command.option ("--section"))
    {
        engine.undoManager.beginNamedTransaction ("chord-section", *section);
        engine.state.setProperty ("chordSection", *section, &engine.undoManager);
    }
    if (trained && ! engine.chordTrainedAvailable())
        throw Failure ("generate chord: the chord genre has no trained model; use --source grammar");

    const auto pattern = engine.state.getChildWithName ("chord").getChildWithName ("pattern");
    const int steps = pattern.getNumChildren() > 0 ? pattern.getNumChildren() : engine.generatorSteps;
    const auto seed = command.option ("--seed") ? parseSeed (*command.option ("--seed")) : std::uint64_t (0);
    if (seed > (std::uint64_t) std::numeric_limits<std::int64_t>::max())
        throw Failure ("--seed is too large", 2);
    clearLastLine();
    if (! engine.generateChordProgression (engine.chordGenreIndex, (std::int64_t) seed, steps, -1))
        failWithLog ("generateChordProgression: nothing was written");
}

/** A melodic generation's phrase files are written behind it: the run waits for them, and a
    phrase that could not be written fails it. */
void finishPhraseFiles (OstrelEngine& engine)
{
    engine.finishPhraseWrites();
    if (const auto lost = engine.deliverStoredPhrases_(); ! lost.isEmpty())
        throw Failure ("the phrase '" + lost[0] + "' could not be written to " + ostrel::phraseFolder().getFullPathName());
}

int run (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]) == "--help" || juce::String (argv[i]) == "-h")
        {
            std::fputs (usage, stdout);
            std::fputs (headless::presetUsage, stdout);
            std::fputs (headless::clipUsage, stdout);
            return 0;
        }

    if (argc > 1 && headless::isClipCommand (argv[1]))
    {
        Utility::setLogSink (&keepLastLine);
        ostrel::platform::routeAlsaErrorsToLog();
        headless::runClipCommand (argc, argv, { &loadState, &saveState });
        Utility::setLogSink (nullptr);
        return 0;
    }

    const auto command = parse (argc, argv);

    Utility::setLogSink (&keepLastLine);
    ostrel::platform::routeAlsaErrorsToLog();
    const juce::ScopedJuceInitialiser_GUI juce;
    int result = 0;
    {
        OstrelProcessor processor;
        if (const auto in = command.option ("--in"))
            loadState (processor, juce::File::getCurrentWorkingDirectory().getChildFile (*in));

        if (command.part == "rhythm")
            generateRhythm (processor.engine, command);
        else if (command.part == "melodic")
            generateMelodic (processor.engine, command);
        else
            generateChord (processor.engine, command);
        finishPhraseFiles (processor.engine);
        saveState (processor, juce::File::getCurrentWorkingDirectory().getChildFile (*command.option ("--out")));
    }
    Utility::setLogSink (nullptr);
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    if (const auto presetResult = headless::runPresetOperation (argc, argv, { &keepLastLine, &lastLine }))
        return *presetResult;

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
