#include "StyleTestSupport.h"

#include "Utility/JsonProperty.h"

#include <gtest/gtest.h>

#include <map>

using Service::StyleLoader;
using Service::StyleSchema;
using styletest::json;
using styletest::projectStyles;
using styletest::StyleFolders;

namespace
{
const char* const debianPython = "/usr/bin/python3";

bool oracleAvailable()
{
    juce::ChildProcess probe;
    return juce::File (debianPython).existsAsFile()
           && probe.start (juce::StringArray { debianPython, "-c", "import jsonschema" }, juce::ChildProcess::wantStdOut)
           && probe.waitForProcessToFinish (30000) && probe.getExitCode() == 0;
}

/** Runs the python3-jsonschema check over the files; returns file path -> valid, empty when it failed. */
std::map<juce::String, bool> oracleVerdicts (const juce::File& schema, const juce::Array<juce::File>& files, juce::String& failure)
{
    juce::StringArray arguments { debianPython, juce::File (OSTREL_SOURCE_DIR).getChildFile ("tools/style-schema-check.py").getFullPathName(),
                                  schema.getFullPathName() };

    for (auto& file : files)
        arguments.add (file.getFullPathName());

    juce::ChildProcess process;
    std::map<juce::String, bool> verdicts;

    if (! process.start (arguments, juce::ChildProcess::wantStdOut))
    {
        failure = "cannot start " + juce::String (debianPython);
        return verdicts;
    }

    const auto output = process.readAllProcessOutput();

    if (! process.waitForProcessToFinish (120000) || process.getExitCode() != 0)
    {
        failure = "the check failed (exit code " + juce::String (process.getExitCode()) + "): " + output;
        return verdicts;
    }

    for (auto& line : juce::StringArray::fromLines (output))
    {
        if (line.startsWith ("valid "))
            verdicts[line.fromFirstOccurrenceOf ("valid ", false, false)] = true;
        else if (line.startsWith ("invalid "))
            verdicts[line.fromFirstOccurrenceOf ("invalid ", false, false)] = false;
    }

    return verdicts;
}

juce::var factoryDocument (const juce::String& relativePath)
{
    return Utility::readJsonFile (projectStyles().getChildFile (relativePath), StyleLoader::maximumNestingDepth,
                                  StyleLoader::maximumFileBytes);
}

struct Broken
{
    const char* base;
    const char* patch;
};

// Each patch breaks one rule of the schema, in documents the schema otherwise accepts.
const Broken brokenDocuments[] = {
    { "rhythm/dub-techno.style.json", R"({"spec": null})" },
    { "rhythm/dub-techno.style.json", R"({"spec": "ostrel-style/2"})" },
    { "rhythm/dub-techno.style.json", R"({"id": "Dub Techno"})" },
    { "rhythm/dub-techno.style.json", R"({"id": null})" },
    { "rhythm/dub-techno.style.json", R"({"colour": "grey"})" },
    { "rhythm/dub-techno.style.json", R"({"macros.rhythm.density": 150})" },
    { "rhythm/dub-techno.style.json", R"({"macros.rhythm.density": 50.5})" },
    { "rhythm/dub-techno.style.json", R"({"macros.rhythm.richness": 50})" },
    { "rhythm/dub-techno.style.json", R"({"macros.richness": 50})" },
    { "rhythm/dub-techno.style.json", R"({"rules": {"kick": {"kind": "pattern", "onsets": ["1"]}}})" },
    { "rhythm/dub-techno.style.json", R"({"rules": {"kick.fresh": {"onsets": ["1"]}}})" },
    { "rhythm/dub-techno.style.json", R"({"rules": {"kick.fresh": {"kind": "drumroll"}}})" },
    { "rhythm/dub-techno.style.json", R"({"rules.hat.sixteenths.weights.x1": 1})" },
    { "rhythm/dub-techno.style.json", R"({"rules.hat.sixteenths.mode": "sometimes"})" },
    { "rhythm/dub-techno.style.json", R"({"rules.rim.echo.ratio": "9:2"})" },
    { "rhythm/dub-techno.style.json", R"({"rules.rhythm.main.stages.0.anchor": {"mode": "sideways", "role": "kick"}})" },
    { "rhythm/dub-techno.style.json", R"({"rules.rhythm.main.stages.0.colour": "red"})" },
    { "rhythm/dub-techno.style.json", R"({"roles.kick.instrument": ["bd"]})" },
    { "rhythm/dub-techno.style.json", R"({"roles.kick.velocity.main": [0, 200]})" },
    { "rhythm/dub-techno.style.json", R"({"roles.kick.timing.skew": 2})" },
    { "rhythm/dub-techno.style.json", R"({"roles.clap.presence": {"default": 0.5, "when": [{"if": {"flavour": "a", "hasRole": "kick"}, "value": 1}]}})" },
    { "rhythm/dub-techno.style.json", R"({"rules.bias.density.macro": "rhythm.Density"})" },
    { "rhythm/dub-techno.style.json", R"({"rules.bias.density.targets": []})" },
    { "rhythm/dub-techno.style.json", R"({"rules.bias.density.targets.0.map": [1]})" },
    { "rhythm/dub-techno.style.json", R"({"rules.rhythm.form.states.intro.dwell": "long"})" },
    { "rhythm/dub-techno.style.json", R"({"rules.gate.hatsBreathe.op": "=>"})" },
    { "rhythm/dub-techno.style.json", R"({"flavours.deep.patch": null})" },
    { "rhythm/dub-techno.style.json", R"({"meta.origin.kind": "robot"})" },
    { "rhythm/dub-techno.style.json", R"({"meta.tempoDefault": 0})" },
    { "rhythm/dub-techno.style.json", R"({"meta.meter": [0, 4]})" },
    { "rhythm/dub-techno.style.json", R"({"meta.x-aliases": ["dub", "dub"]})" },
    { "rhythm/dub-techno.style.json", R"({"entry.rhythm": 5})" },
    { "melodic/acid-303.style.json", R"({"rules.acid.articulation.states.Accent": 1})" },
    { "melodic/acid-303.style.json", R"({"rules.acid.pitch.relativeTo": "moon"})" },
    { "melodic/acid-303.style.json", R"({"roles.acid.role": "drone"})" },
    { "melodic/acid-303.style.json", R"({"roles.acid.register": [33]})" },
    { "melodic/acid-303.style.json", R"({"roles.acid.span.lo": 6})" },
    { "melodic/acid-303.style.json", R"({"rules.line.maxLeap.type": "maxJump"})" },
    { "melodic/lofi-lead.style.json", R"({"rules.lofi.markov.table.x": [0, 1]})" },
    { "melodic/lofi-lead.style.json", R"({"rules.lofi.markov.table.0": [0]})" },
    { "chord/jazz-chords.style.json", R"({"macros.chord.scale": "dorian"})" },
    { "chord/jazz-chords.style.json", R"({"macros.chord.richness": 101})" },
    { "chord/jazz-chords.style.json", R"({"macros.chord.register": 50})" },
    { "chord/jazz-chords.style.json", R"({"meta.trained.chord": "Metal"})" },
    { "chord/jazz-chords.style.json", R"({"rules.chord.voiceLeading.values.topTravel": -1})" },
};
} // namespace

TEST (StyleSchemaOracle, OurValidatorAndPythonJsonschemaAgree)
{
    if (! oracleAvailable())
        GTEST_SKIP() << debianPython << " has no jsonschema module";

    StyleFolders folders;
    const auto schemaFile = projectStyles().getChildFile ("style.schema.json");

    StyleSchema ours;
    ours.install (Utility::readJsonFile (schemaFile, StyleLoader::maximumNestingDepth, StyleLoader::maximumFileBytes));
    ASSERT_TRUE (ours.isLoaded());

    juce::Array<juce::File> files;
    std::map<juce::String, juce::String> oursByFile;
    std::map<juce::String, bool> expectedValid;

    for (auto& file : projectStyles().findChildFiles (juce::File::findFiles, true, "*.style.json"))
    {
        files.add (file);
        oursByFile[file.getFullPathName()] = ours.validate (json (file.loadFileAsString()));
        expectedValid[file.getFullPathName()] = true;
    }

    const juce::String extraDocuments[] = {
        "{}", "[]", R"({"spec": "ostrel-style/1", "id": "tiny", "name": "Tiny"})",
        R"({"spec": "ostrel-style/1", "id": "tiny", "name": ""})",
    };

    for (int i = 0; i < (int) std::size (extraDocuments); ++i)
    {
        const auto file = folders.write ("extra/extra-" + juce::String (i) + ".json", extraDocuments[i]);
        files.add (file);
        oursByFile[file.getFullPathName()] = ours.validate (json (extraDocuments[i]));
    }

    int index = 0;

    for (auto& broken : brokenDocuments)
    {
        const auto document = StyleLoader::applyPatch (factoryDocument (broken.base), json (broken.patch));
        const auto file = folders.write ("broken/broken-" + juce::String (index++) + ".json", juce::JSON::toString (document));
        files.add (file);
        oursByFile[file.getFullPathName()] = ours.validate (document);
        expectedValid[file.getFullPathName()] = false;
    }

    juce::String failure;
    const auto verdicts = oracleVerdicts (schemaFile, files, failure);
    ASSERT_TRUE (failure.isEmpty()) << failure;
    ASSERT_EQ (verdicts.size(), (size_t) files.size());

    for (auto& file : files)
    {
        const auto path = file.getFullPathName();
        const auto ourFailure = oursByFile[path];
        const auto theirs = verdicts.at (path);
        EXPECT_EQ (ourFailure.isEmpty(), theirs) << file.getFileName() << ": ours says '" << ourFailure << "'";

        if (expectedValid.count (path) > 0)
            EXPECT_EQ (ourFailure.isEmpty(), expectedValid[path]) << file.getFileName() << " " << ourFailure;
    }
}
