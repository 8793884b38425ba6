// ostrel-headless run end to end: its saved states load into an engine, and every refusal is one
// line on standard error with a non-zero exit and no file written.

#include "Engine/EngineFixture.h"
#include "HeadlessRun.h"

#include "Service/State/RhythmTree.h"

#include <gmock/gmock.h>

namespace
{
using headlessrun::runHeadless;

struct HeadlessTest : EngineFixture
{
    juce::TemporaryFile folderFile;
    juce::File folder;

    HeadlessTest()
    {
        folder = folderFile.getFile();
        folder.createDirectory();
    }
    ~HeadlessTest() override { folder.deleteRecursively(); }

    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    /** Loads a saved state block into the fixture's engine. */
    bool load (const juce::String& file)
    {
        juce::MemoryBlock block;
        return juce::File (file).loadFileAsData (block) && processor.loadStateChecked (block.getData(), (int) block.getSize());
    }

    juce::ValueTree rhythm() { return engine.state.getChildWithName ("rhythm"); }
};

juce::String hits (const juce::ValueTree& rhythm)
{
    juce::String text;
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
        for (int s = 0; s < RhythmTree::numSteps (rhythm); ++s)
            text << (RhythmTree::stepTrig (rhythm, v, s) ? "x" : ".");
    return text;
}
} // namespace

TEST_F (HeadlessTest, GeneratesARhythmPartIntoAStateThatLoads)
{
    const auto first = runHeadless ({ "generate", "rhythm", "--source", "grammar", "--seed", "5", "--out", path ("a.state") });
    ASSERT_EQ (first.exitCode, 0) << first.output;

    ASSERT_TRUE (load (path ("a.state")));
    ASSERT_TRUE (rhythm().isValid());
    EXPECT_EQ (rhythm()["source"].toString(), "grammar");
    EXPECT_EQ (rhythm()["style"].toString(), "dub-techno");
    EXPECT_EQ ((juce::int64) rhythm()["grammarSeed"], 5);
    EXPECT_EQ (engine.choiceIndex ("RHYTHM:SOURCE"), 0);
    const auto dubTechno = hits (rhythm());
    EXPECT_TRUE (dubTechno.containsChar ('x'));

    // The same seed again gives the same pattern.
    const auto again = runHeadless ({ "generate", "rhythm", "--source", "grammar", "--seed", "5", "--out", path ("b.state") });
    ASSERT_EQ (again.exitCode, 0) << again.output;
    ASSERT_TRUE (load (path ("b.state")));
    EXPECT_EQ (hits (rhythm()), dubTechno);

    // From the saved state, another style and section: the stored seed is reused.
    const auto trap = runHeadless ({ "generate", "rhythm", "--in", path ("a.state"), "--style", "trap", "--out", path ("c.state") });
    ASSERT_EQ (trap.exitCode, 0) << trap.output;
    ASSERT_TRUE (load (path ("c.state")));
    EXPECT_EQ (rhythm()["style"].toString(), "trap");
    EXPECT_EQ (engine.state["rhythmStyleId"].toString(), "trap");
    EXPECT_EQ ((juce::int64) rhythm()["grammarSeed"], 5);
    EXPECT_NE (hits (rhythm()), dubTechno);
}

TEST_F (HeadlessTest, RefusalsAreOneLineWithANonZeroExitAndNoFile)
{
    const auto out = path ("refused.state");
    const juce::File notAState (path ("not-a-state"));
    notAState.replaceWithText ("hello");

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* says;
    };
    const Case cases[] {
        { { "generate", "rhythm", "--colour", "red", "--out", out }, 2, "unknown option '--colour' (known: --style, --flavour" },
        { { "generate", "rhythm", "--source", "grammar", "--style", "polka", "--out", out }, 1,
          "unknown rhythm style 'polka' (known: boom-bap, drum-n-bass, dub-techno, house, trap, uk-garage)" },
        { { "generate", "rhythm", "--source", "grammar", "--flavour", "sour", "--out", out }, 1, "unknown flavour 'sour'" },
        { { "generate", "rhythm", "--source", "grammar" }, 2, "--out STATE is required" },
        { { "generate", "drums", "--out", out }, 2, "unknown part 'drums' (known: rhythm, melodic, chord)" },
        { { "export", "rhythm", "--out", out }, 2, "unknown operation 'export' (known: generate)" },
        { { "generate", "melodic", "--out", out }, 1, "generate melodic: not available yet" },
        { { "generate", "chord", "--out", out }, 1, "generate chord: not available yet" },
        { { "generate", "rhythm", "--source", "trained", "--out", out }, 1, "not available yet" },
        { { "generate", "rhythm", "--out", out }, 1, "use --source grammar" },
        { { "generate", "rhythm", "--source", "grammar", "--seed", "-4", "--out", out }, 2, "--seed takes a whole number" },
        { { "generate", "rhythm", "--source", "grammar", "--seed", "0", "--out", out }, 2, "--seed takes a whole number" },
        { { "generate", "rhythm", "--source", "grammar", "--in", path ("missing.state"), "--out", out }, 1, "cannot read the state file" },
        { { "generate", "rhythm", "--source", "grammar", "--in", notAState.getFullPathName(), "--out", out }, 1, "does not hold an Ostrel state" },
        { { "generate", "rhythm", "--source", "grammar", "--out", path ("no-folder/x.state") }, 1, "cannot write the state file" },
    };
    for (const auto& c : cases)
    {
        const auto run = runHeadless (c.arguments);
        const auto what = c.arguments.joinIntoString (" ");
        EXPECT_EQ (run.exitCode, c.exitCode) << what << "\n" << run.output;
        const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
        EXPECT_EQ (lines.size(), 1) << what << "\n" << run.output;
        EXPECT_TRUE (run.output.startsWith ("ostrel-headless: ")) << what << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << what << "\n" << run.output;
        EXPECT_FALSE (juce::File (out).exists()) << what;
    }
    EXPECT_FALSE (folder.getChildFile ("no-folder").exists());
}

TEST_F (HeadlessTest, HelpListsTheOperations)
{
    const auto run = runHeadless ({ "--help" });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("generate rhythm|melodic|chord")) << run.output;
    EXPECT_TRUE (run.output.contains ("--source grammar|trained")) << run.output;
}
