#include "ModelFixtures.h"

#include <gtest/gtest.h>

// The shipped model files are built from the text sources under tools/model-builder; a rebuild
// must give the committed files back byte for byte, so the sources are the truth.
TEST (ModelBuild, RebuildingFromTheSourcesReproducesTheShippedFiles)
{
    const juce::File python ("/usr/bin/python3");
    if (! python.existsAsFile())
        GTEST_SKIP() << "no /usr/bin/python3 on this machine";

    const auto out = juce::File::createTempFile ("built-models");
    const auto tool = juce::File (OSTREL_SOURCE_DIR).getChildFile ("tools/model-builder/build_models.py");
    juce::ChildProcess build;
    ASSERT_TRUE (build.start (juce::StringArray { python.getFullPathName(), tool.getFullPathName(), "--out", out.getFullPathName() }));
    const auto output = build.readAllProcessOutput();
    ASSERT_EQ (build.getExitCode(), 0u) << output;

    const auto built = out.findChildFiles (juce::File::findFiles, false, "*.bin");
    EXPECT_EQ (built.size(), 5 + 12 + 16);
    for (const auto& file : built)
    {
        const auto shipped = modelfixtures::shippedResources().getChildFile (file.getFileName());
        SCOPED_TRACE (file.getFileName());
        ASSERT_TRUE (shipped.existsAsFile());
        juce::MemoryBlock a, b;
        file.loadFileAsData (a);
        shipped.loadFileAsData (b);
        EXPECT_TRUE (a == b) << "rebuild the models: tools/model-builder/build_models.py";
    }
    EXPECT_TRUE (modelfixtures::shippedResources().getChildFile ("A.bin").existsAsFile());
    out.deleteRecursively();
}

// The shipped rhythm files read apart from the plug-in's loader and the builder: every drum map's
// codes have a column, crash and ride included, and in each set the style whose every source
// pattern opens with a crash and a ride lets a fresh history draw nothing but a hit there.
TEST (ModelBuild, ShippedRhythmModelsHaveCrashAndRideColumnsThatOpenTheirPhrases)
{
    const juce::File python ("/usr/bin/python3");
    if (! python.existsAsFile())
        GTEST_SKIP() << "no /usr/bin/python3 on this machine";

    const auto reader = juce::File (OSTREL_SOURCE_DIR).getChildFile ("tests/Service/Generation/Models/read_rhythm_model.py");
    struct Case
    {
        const char* set;
        const char* style;
    };
    for (const auto& c : { Case { "A", "deep" }, Case { "B", "dnb" }, Case { "C", "trance" }, Case { "D", "samba" },
                           Case { "X", "rock" } })
    {
        SCOPED_TRACE (c.set);
        const auto file = modelfixtures::shippedResources().getChildFile (juce::String ("Rhythm-") + c.set + ".bin");
        const juce::String style (c.style);
        juce::ChildProcess read;
        ASSERT_TRUE (read.start (juce::StringArray { python.getFullPathName(), reader.getFullPathName(), file.getFullPathName(),
                                                     style + ":CR", style + ":RD" }));
        const auto lines = juce::StringArray::fromLines (read.readAllProcessOutput().trimEnd());
        ASSERT_EQ (read.getExitCode(), 0u) << lines.joinIntoString ("\n");
        ASSERT_EQ (lines.size(), 4) << lines.joinIntoString ("\n");

        const auto codes = juce::StringArray::fromTokens (lines[1].fromFirstOccurrenceOf ("codes ", false, false), " ", {});
        for (const auto* code : { "BD", "EK", "SD", "RS", "CP", "LC", "MC", "HC", "LT", "MT", "HT", "CH", "OH", "CY", "CL",
                                  "MA", "CB", "CR", "RD", "AC" })
            EXPECT_TRUE (codes.contains (code)) << code;

        for (const auto& line : { lines[2], lines[3] })
        {
            const auto firstSymbols = line.fromFirstOccurrenceOf (" ", false, false);
            EXPECT_TRUE (firstSymbols.isNotEmpty() && firstSymbols.containsOnly ("125")) << line;
        }
    }
}
