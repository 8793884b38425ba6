#include "ClipCommands.h"

#include "OstrelProcessor.h"
#include "Service/Export/ClipFile.h"
#include "Service/Export/ClipPreparation.h"
#include "Service/Export/ClipRenderJob.h"
#include "Service/Export/MidiImport.h"

#include <map>
#include <stdexcept>

namespace headless
{
const char* const clipUsage =
    "  export-clip rhythm|melodic|chord|all [--voice N] [--in STATE] --clip FILE.mid\n"
    "      writes the clip a drag from the clips panel gives: the whole part, or with --voice one\n"
    "      rhythm voice (0..20); all writes every clip of the render into one file\n"
    "  import-midi FILE.mid [--in STATE] --out STATE\n"
    "      imports a MIDI file with the analysis's suggested targets and saves the state\n";

namespace clipCommandDetail
{
struct Arguments
{
    juce::StringArray positional;
    std::map<juce::String, juce::String> options;

    const juce::String* option (const char* name) const
    {
        const auto found = options.find (name);
        return found != options.end() ? &found->second : nullptr;
    }
};

Arguments parseArguments (int argc, char** argv, const juce::StringArray& known)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = juce::CharPointer_UTF8 (argv[i]);
        if (! arg.startsWith ("--"))
        {
            arguments.positional.add (arg);
            continue;
        }
        if (! known.contains (arg))
            throw std::invalid_argument (("unknown option '" + arg + "' (known: " + known.joinIntoString (", ") + ")").toStdString());
        if (i + 1 >= argc)
            throw std::invalid_argument (("option " + arg + " needs a value").toStdString());
        if (arguments.options.count (arg) != 0)
            throw std::invalid_argument (("option " + arg + " given twice").toStdString());
        arguments.options[arg] = juce::CharPointer_UTF8 (argv[++i]);
    }
    return arguments;
}

juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** Every clip of the render merged into one, for "all". */
Service::MidiClip mergedClip (const std::vector<Service::MidiClip>& clips, const juce::String& name)
{
    Service::MidiClip merged;
    merged.name = name;
    for (const auto& clip : clips)
    {
        merged.length = std::max (merged.length, clip.length);
        merged.notes.insert (merged.notes.end(), clip.notes.begin(), clip.notes.end());
        merged.events.insert (merged.events.end(), clip.events.begin(), clip.events.end());
    }
    std::stable_sort (merged.notes.begin(), merged.notes.end(),
                      [] (const auto& a, const auto& b) { return a.start < b.start; });
    std::stable_sort (merged.events.begin(), merged.events.end(),
                      [] (const auto& a, const auto& b) { return a.time < b.time; });
    return merged;
}

void exportClip (OstrelEngine& engine, const Arguments& arguments)
{
    const auto part = arguments.positional[1];
    Service::Export::ClipRequest request;
    request.includeMelodic = part == "melodic" || part == "all";
    request.includeRhythm = part == "rhythm" || part == "all";
    request.includeChord = part == "chord" || part == "all";

    int voice = -1;
    if (const auto* text = arguments.option ("--voice"))
    {
        if (part != "rhythm")
            throw std::invalid_argument ("--voice applies to the rhythm part only");
        if (text->isEmpty() || ! text->containsOnly ("0123456789") || text->length() > 2 || text->getIntValue() > 20)
            throw std::invalid_argument (("--voice takes a rhythm voice from 0 to 20, not '" + *text + "'").toStdString());
        voice = text->getIntValue();
    }
    // Without a voice the rhythm part leaves as one clip, the melodic part as one for both devices.
    request.combineRhythm = voice < 0;
    request.combineMelodic = true;

    // Prepared as the clips panel prepares, so the file is the one a drag of that row hands out.
    Service::Export::ClipPreparation preparation (engine, Service::Export::ClipPreparation::newTempFolder());
    preparation.start (request);
    preparation.advance (0.0);
    const auto& result = preparation.result();

    std::vector<const Service::Export::ClipRow*> chosen;
    for (const auto& row : preparation.rows())
        if (voice < 0 || row.clip.id == "rhythm:" + juce::String (voice))
            chosen.push_back (&row);

    if (chosen.empty())
    {
        auto reason = result.messages.joinIntoString (" ");
        if (voice >= 0 && reason.isEmpty())
            reason = "Rhythm voice " + juce::String (voice) + " has no hit.";
        throw std::runtime_error (("export-clip: no clip to write. " + reason).trim().toStdString());
    }

    const auto target = fileArgument (*arguments.option ("--clip"));
    const auto& file = chosen.front()->file;
    if (part != "all" && file.existsAsFile())
    {
        juce::TemporaryFile temporary (target);
        if (! file.copyFileTo (temporary.getFile()) || ! temporary.overwriteTargetFileWithTemporary())
            throw std::runtime_error (("export-clip: Cannot write " + target.getFullPathName()).toStdString());
    }
    else
    {
        // "all" merges every clip into one; a clip whose name made no file name is written here.
        std::vector<Service::MidiClip> clips;
        for (const auto* row : chosen)
            clips.push_back (row->clip);
        const auto clip = part == "all" ? mergedClip (clips, result.presetName.fromLastOccurrenceOf ("/", false, false).trim())
                                        : clips.front();
        if (const auto written = Service::Export::writeClipFileTo (target, clip, result.tempo, result.numerator, result.denominator);
            written.failed())
            throw std::runtime_error (("export-clip: " + written.getErrorMessage()).toStdString());
    }
    for (const auto& message : result.messages)
        std::fprintf (stderr, "ostrel-headless: %s\n", message.toRawUTF8());
}
/** The analysis's suggested plan, applied as the import dialog's defaults apply it. */
void importMidi (OstrelEngine& engine, const Arguments& arguments)
{
    const auto file = fileArgument (arguments.positional[1]);
    auto plan = Service::MidiImport::readFile (file);
    if (plan.error.isNotEmpty())
        throw std::runtime_error (("Cannot import " + file.getFileName() + ": " + plan.error).toStdString());
    Service::MidiImport::classifyTracks (plan);
    Service::MidiImport::analyse (engine, plan);
    if (engine.firstFreeVariantSlot() < 0)
        plan.keepTake = false;

    const auto result = Service::MidiImport::apply (engine, plan);
    if (! result.ok)
        throw std::runtime_error (("Nothing imported: " + result.lines[0]).toStdString());
    for (const auto& line : result.lines)
        std::printf ("%s\n", line.toRawUTF8());
}
} // namespace clipCommandDetail

bool isClipCommand (const char* operation)
{
    const juce::String text (operation);
    return text == "export-clip" || text == "import-midi";
}

void runClipCommand (int argc, char** argv, const StateFiles& files)
{
    using namespace clipCommandDetail;
    const juce::String operation (argv[1]);
    const auto arguments = parseArguments (argc, argv, operation == "export-clip" ? juce::StringArray { "--voice", "--in", "--clip" }
                                                                                 : juce::StringArray { "--in", "--out" });
    if (operation == "export-clip")
    {
        if (arguments.positional.size() != 2
            || ! juce::StringArray { "rhythm", "melodic", "chord", "all" }.contains (arguments.positional[1]))
            throw std::invalid_argument ("export-clip takes one part: rhythm, melodic, chord or all");
        if (arguments.option ("--clip") == nullptr)
            throw std::invalid_argument ("--clip FILE.mid is required");
    }
    else
    {
        if (arguments.positional.size() != 2)
            throw std::invalid_argument ("import-midi takes one MIDI file");
        if (arguments.option ("--out") == nullptr)
            throw std::invalid_argument ("--out STATE is required");
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    if (const auto* in = arguments.option ("--in"))
        files.load (processor, fileArgument (*in));

    if (operation == "export-clip")
    {
        exportClip (processor.engine, arguments);
        return;
    }
    importMidi (processor.engine, arguments);
    files.save (processor, fileArgument (*arguments.option ("--out")));
}
} // namespace headless
