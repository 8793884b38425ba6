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
