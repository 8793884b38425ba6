// ostrel-headless run end to end: its saved states load into an engine, and every refusal is one
// line on standard error with a non-zero exit and no file written.

#include "Engine/EngineFixture.h"
#include "HeadlessRun.h"

#include "Service/State/PhraseStore.h"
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

TEST_F (HeadlessTest, GeneratesTheMelodicAndChordPartsAndTheTrainedParts)
{
    const auto melodic = runHeadless ({ "generate", "melodic", "--source", "grammar", "--style", "trance-lead", "--seed", "44",
                                        "--out", path ("m.state") });
    ASSERT_EQ (melodic.exitCode, 0) << melodic.output;
    ASSERT_TRUE (load (path ("m.state")));
    const auto pattern = engine.state.getChildWithName ("melodic").getChildWithName ("pattern");
    EXPECT_EQ (pattern["style"].toString(), "trance-lead");
    EXPECT_EQ ((juce::int64) pattern["grammarSeed"], 44);
    EXPECT_EQ (engine.choiceIndex ("MELODIC:SOURCE"), 0);
    EXPECT_TRUE (ostrel::phraseFileFor (ostrel::phraseFolder(), pattern["name"].toString()).existsAsFile())
        << "the tool ends once the side's phrase is on the disk";

    {
        // A phrase folder that cannot be written: the run fails and writes no state.
        const auto folder = ostrel::phraseFolder();
        const juce::TemporaryFile aside (folder);
        ASSERT_TRUE (folder.moveFileTo (aside.getFile()));
        ASSERT_TRUE (folder.replaceWithText ("not a folder"));
        const auto refused = runHeadless ({ "generate", "melodic", "--source", "grammar", "--out", path ("refused.state") });
        folder.deleteFile();
        ASSERT_TRUE (aside.getFile().moveFileTo (folder));
        EXPECT_EQ (refused.exitCode, 1) << refused.output;
        EXPECT_EQ (juce::StringArray::fromLines (refused.output.trimEnd()).size(), 1) << refused.output;
        EXPECT_TRUE (refused.output.contains ("phrase could not be stored in " + folder.getFullPathName())) << refused.output;
        EXPECT_FALSE (juce::File (path ("refused.state")).exists());
    }

    const auto trainedMelodic = runHeadless ({ "generate", "melodic", "--source", "trained", "--out", path ("t.state") });
    ASSERT_EQ (trainedMelodic.exitCode, 0) << trainedMelodic.output;
    ASSERT_TRUE (load (path ("t.state")));
    EXPECT_EQ (engine.state["melodicWrittenByEngine"].toString(), "trained");
    EXPECT_EQ (engine.choiceIndex ("MELODIC:SOURCE"), 1);

    const auto trainedRhythm = runHeadless ({ "generate", "rhythm", "--source", "trained", "--style", "all", "--out", path ("r.state") });
    ASSERT_EQ (trainedRhythm.exitCode, 0) << trainedRhythm.output;
    ASSERT_TRUE (load (path ("r.state")));
    EXPECT_EQ (engine.state["rhythmWrittenByEngine"].toString(), "trained");
    EXPECT_EQ (rhythm()["training"].toString(), "all");
    EXPECT_TRUE (hits (rhythm()).containsChar ('x'));

    for (const char* source : { "grammar", "trained" })
    {
        SCOPED_TRACE (source);
        const auto chord = runHeadless ({ "generate", "chord", "--genre", "Jazz", "--source", source, "--seed", "12",
                                          "--out", path ("c.state") });
        ASSERT_EQ (chord.exitCode, 0) << chord.output;
        ASSERT_TRUE (load (path ("c.state")));
        const auto chordPattern = engine.state.getChildWithName ("chord").getChildWithName ("pattern");
        EXPECT_GT (chordPattern.getNumChildren(), 0);
        EXPECT_EQ (engine.state["chordWrittenByEngine"].toString(), juce::String (source) == "trained" ? "trained" : "style");
    }
}

TEST_F (HeadlessTest, AGrammarOptionWithoutASourceChoosesTheGrammar)
{
    // A new state's rhythm and melodic parts are trained; a style names a grammar document, so it
    // chooses the grammar, and the run equals the one that says --source grammar.
    const auto implied = runHeadless ({ "generate", "rhythm", "--style", "house", "--seed", "7", "--out", path ("s.bin") });
    ASSERT_EQ (implied.exitCode, 0) << implied.output;
    ASSERT_TRUE (load (path ("s.bin")));
    EXPECT_EQ (rhythm()["source"].toString(), "grammar");
    EXPECT_EQ (rhythm()["style"].toString(), "house");
    EXPECT_EQ ((juce::int64) rhythm()["grammarSeed"], 7);
    EXPECT_EQ (engine.choiceIndex ("RHYTHM:SOURCE"), 0);
    const auto house = hits (rhythm());

    const auto stated = runHeadless ({ "generate", "rhythm", "--source", "grammar", "--style", "house", "--seed", "7",
                                       "--out", path ("t.bin") });
    ASSERT_EQ (stated.exitCode, 0) << stated.output;
    ASSERT_TRUE (load (path ("t.bin")));
    EXPECT_EQ (hits (rhythm()), house);

    // A state whose part is trained: the style still chooses the grammar.
    const auto trained = runHeadless ({ "generate", "rhythm", "--source", "trained", "--out", path ("r.bin") });
    ASSERT_EQ (trained.exitCode, 0) << trained.output;
    const auto fromTrained = runHeadless ({ "generate", "rhythm", "--in", path ("r.bin"), "--style", "trap", "--seed", "7",
                                            "--out", path ("u.bin") });
    ASSERT_EQ (fromTrained.exitCode, 0) << fromTrained.output;
    ASSERT_TRUE (load (path ("u.bin")));
    EXPECT_EQ (rhythm()["source"].toString(), "grammar");
    EXPECT_EQ (rhythm()["style"].toString(), "trap");

    // The melodic part likewise; a section alone names part of the state's grammar style.
    const auto melodic = runHeadless ({ "generate", "melodic", "--style", "trance-lead", "--seed", "44", "--out", path ("m.bin") });
    ASSERT_EQ (melodic.exitCode, 0) << melodic.output;
    ASSERT_TRUE (load (path ("m.bin")));
    EXPECT_EQ (engine.choiceIndex ("MELODIC:SOURCE"), 0);
    EXPECT_EQ (engine.state.getChildWithName ("melodic").getChildWithName ("pattern")["style"].toString(), "trance-lead");

    const auto section = runHeadless ({ "generate", "rhythm", "--section", "intro", "--out", path ("v.bin") });
    ASSERT_EQ (section.exitCode, 0) << section.output;
    ASSERT_TRUE (load (path ("v.bin")));
    EXPECT_EQ (engine.choiceIndex ("RHYTHM:SOURCE"), 0);

    // Without a grammar option the state's own choice stands: a new state's rhythm is trained.
    const auto plain = runHeadless ({ "generate", "rhythm", "--out", path ("w.bin") });
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    ASSERT_TRUE (load (path ("w.bin")));
    EXPECT_EQ (engine.state["rhythmWrittenByEngine"].toString(), "trained");
    EXPECT_EQ (engine.choiceIndex ("RHYTHM:SOURCE"), 1);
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
        { { "generate", "melodic", "--source", "grammar", "--style", "polka", "--out", out }, 1, "unknown melodic style 'polka'" },
        { { "generate", "melodic", "--source", "grammar", "--style", "trap", "--out", out }, 1,
          "generateMelodicGrammar: style 'trap' has no bass or lead pipeline" },
        { { "generate", "melodic", "--source", "trained", "--seed", "3", "--out", out }, 2, "--seed applies to the grammar only" },
        { { "generate", "melodic", "--source", "sideways", "--out", out }, 2, "unknown source 'sideways' (known: grammar, trained)" },
        { { "generate", "chord", "--genre", "polka", "--out", out }, 1, "unknown chord genre 'polka' (known: " },
        { { "generate", "chord", "--style", "house", "--out", out }, 2, "a chord part takes --genre" },
        { { "generate", "rhythm", "--source", "trained", "--style", "polka", "--out", out }, 1, "unknown trained rhythm style 'polka'" },
        { { "generate", "rhythm", "--source", "trained", "--seed", "4", "--out", out }, 2, "--seed applies to the grammar only" },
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
    EXPECT_TRUE (run.output.contains ("without --source, the grammar when --style, --flavour\n"
                                      "      or --section is given")) << run.output;
    EXPECT_TRUE (run.output.contains ("else the state's own choice")) << run.output;
}
