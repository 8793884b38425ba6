// The melodic grammar driver and the melodic generate entry on a whole engine with the factory
// styles: what a run writes on each side, seeds and sides, carried step properties, the phrase
// each side is stored as, undo, refusals, regeneration and the side statistics of the report.

#include "Engine/EngineFixture.h"
#include "LogCapture.h"

#include "Service/State/PhraseStore.h"
#include "Utility/TransactionLabels.h"

#include <gmock/gmock.h>

namespace
{
using logcapture::LogCapture;
using logcapture::logLines;
using Step = Service::MelodicGrammar::Step;

struct MelodicDriver : EngineFixture
{
    MelodicDriver() { setPlain ("MELODIC:SOURCE", 0.0f); }

    juce::ValueTree side (const char* name) { return engine.state.getChildWithName ("melodic").getChildWithName (name); }

    /** Each step's key, octave, mute, accent, slide and micro, as text. */
    static std::string notesOf (const juce::ValueTree& sideTree)
    {
        juce::String text;
        for (const auto& step : sideTree)
            text << (int) step["key"] << "/" << (int) step["octave"] << "/" << (int) step["mute"] << "/" << (int) step["accent"]
                 << "/" << (int) step["slide"] << "/" << (int) step["micro"] << " ";
        return text.toStdString();
    }

    std::string lastTransaction() { return ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name.toStdString(); }
};
} // namespace

TEST_F (MelodicDriver, ARunWritesBothSidesWithTheirRecordsAsOneUndoStep)
{
    const auto before = engine.state.getChildWithName ("melodic").createCopy();
    ASSERT_TRUE (engine.generateMelodicGrammar (77, 16, "acid-303", {}));
    EXPECT_EQ (lastTransaction(), "melodic-generate-algorithmic");
    engine.finishPhraseWrites();

    for (const char* name : { "pattern", "antiPattern" })
    {
        SCOPED_TRACE (name);
        const auto written = side (name);
        EXPECT_EQ (written.getNumChildren(), 16);
        EXPECT_EQ (written["source"].toString(), "grammar");
        EXPECT_EQ (written["style"].toString(), "acid-303");
        EXPECT_EQ (written["training"].toString(), "");
        EXPECT_EQ ((juce::int64) written["grammarSeed"], 77);
        EXPECT_TRUE (written["generated"].toString().containsChar ('T'));
        const auto story = written["grammarStory"].toString();
        EXPECT_TRUE (story.startsWith ("Bass, ") || story.startsWith ("Lead, ")) << story;
        EXPECT_TRUE (story.contains (", seed 77, register ")) << story;

        const auto report = juce::JSON::parse (written["grammarReport"].toString());
        ASSERT_TRUE (report.isObject());
        const auto& keys = report.getDynamicObject()->getProperties();
        EXPECT_EQ (keys.getName (0).toString(), "sequencer");
        EXPECT_EQ (report["sequencer"].toString(), "melodic");
        EXPECT_EQ ((int) report["steps"], 16);
        EXPECT_EQ ((juce::int64) report["seed"], 77);
        EXPECT_EQ ((int) report["a"]["steps"], 16);
        EXPECT_TRUE (report["b"].isObject());
        EXPECT_FALSE (written["name"].toString().isEmpty()) << "the side is named after its stored phrase";
        EXPECT_TRUE (ostrel::phraseFolder().getChildFile (written["name"].toString() + ".ost").existsAsFile());
    }
    EXPECT_EQ (engine.state["melodicWrittenByStyle"].toString(), "acid-303");
    EXPECT_EQ (engine.state["melodicWrittenByEngine"].toString(), "style");

    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_TRUE (engine.state.getChildWithName ("melodic").isEquivalentTo (before));
}

TEST_F (MelodicDriver, ALineOverAChordProgressionHearsItsChords)
{
    // Without a chord part the key's root is the only root, and the story says so; once a
    // progression is written, the next line is drawn over its chords.
    const juce::String noChords ("No chords: the key's root is the only root.");
    ASSERT_TRUE (engine.generateMelodicGrammar (11, 16, "deep-house-bass", {}));
    EXPECT_TRUE (side ("pattern")["grammarStory"].toString().contains (noChords)) << side ("pattern")["grammarStory"].toString();

    ASSERT_TRUE (engine.generateChordProgression (engine.chordGenreIndex, 7, 16, -1));
    ASSERT_TRUE (engine.generateMelodicGrammar (11, 16, "deep-house-bass", {}));
    engine.finishPhraseWrites();
    EXPECT_FALSE (side ("pattern")["grammarStory"].toString().contains (noChords)) << side ("pattern")["grammarStory"].toString();
}

TEST_F (MelodicDriver, SeedsAndSidesChooseWhatIsWritten)
{
    // The same seed gives the same line; a side written alone takes the line of side a.
    ASSERT_TRUE (engine.generateMelodicGrammar (501, 16, "acid-303", "pattern"));
    const auto patternLine = notesOf (side ("pattern"));
    ASSERT_TRUE (engine.generateMelodicGrammar (501, 16, "acid-303", "antiPattern"));
    EXPECT_EQ (notesOf (side ("antiPattern")), patternLine);
    EXPECT_EQ (notesOf (side ("pattern")), patternLine);

    // Seed 0 reuses the stored seed of the side it writes.
    ASSERT_TRUE (engine.generateMelodicGrammar (9, 16, "acid-303", "antiPattern"));
    ASSERT_TRUE (engine.generateMelodicGrammar (0, 16, "acid-303", "antiPattern"));
    EXPECT_EQ ((juce::int64) side ("antiPattern")["grammarSeed"], 9);
    ASSERT_TRUE (engine.generateMelodicGrammar (0, 16, "acid-303", "pattern"));
    EXPECT_EQ ((juce::int64) side ("pattern")["grammarSeed"], 501);
    EXPECT_EQ (notesOf (side ("pattern")), patternLine);

    // Step counts are limited to 1..128.
    const std::pair<int, int> counts[] { { 0, 1 }, { -5, 1 }, { 200, 128 }, { 32, 32 } };
    for (const auto& [asked, written] : counts)
    {
        ASSERT_TRUE (engine.generateMelodicGrammar (3, asked, "acid-303", "pattern")) << asked;
        EXPECT_EQ (side ("pattern").getNumChildren(), written) << asked;
    }
}

TEST_F (MelodicDriver, StepPropertiesOutsideTheGeneratedOnesAreCarriedOver)
{
    ASSERT_TRUE (engine.generateMelodicGrammar (11, 16, "acid-303", {}));
    auto pattern = side ("pattern");
    pattern.setProperty ("aiNotes", "keep me", nullptr);
    pattern.setProperty ("grammarExtra", "goes", nullptr);
    pattern.getChild (2).setProperty ("custom", 5, nullptr);
    pattern.getChild (2).setProperty ("micro", 40, nullptr);
    pattern.getChild (2).setProperty ("key", 99, nullptr);

    ASSERT_TRUE (engine.generateMelodicGrammar (11, 16, "acid-303", "pattern"));
    pattern = side ("pattern");
    EXPECT_EQ (pattern["aiNotes"].toString(), "keep me");
    EXPECT_FALSE (pattern.hasProperty ("grammarExtra"));
    EXPECT_EQ ((int) pattern.getChild (2)["custom"], 5);
    EXPECT_NE ((int) pattern.getChild (2)["key"], 99);
    EXPECT_LE ((int) pattern.getChild (2)["key"], 11);
    // The old micro never survives: the new one is the line's own (or absent).
    EXPECT_NE ((int) pattern.getChild (2).getProperty ("micro", 0), 40);

    // Every step is a note of the MIDI range, rests included.
    for (const auto& step : pattern)
    {
        const int note = ((int) step["octave"] + 2) * 12 + (int) step["key"];
        EXPECT_GE (note, 0);
        EXPECT_LE (note, 127);
    }
}

TEST_F (MelodicDriver, RefusalsWriteNothingAndSayWhy)
{
    LogCapture log;
    const auto before = engine.state.createCopy();
    const int undoSteps = engine.undoManager.getNumActionsInCurrentTransaction();
    EXPECT_FALSE (engine.generateMelodicGrammar (5, 16, "no-such-style", {}));
    EXPECT_THAT (logLines(), testing::Contains ("generateMelodicGrammar: no melodic style 'no-such-style'"));

    // A rhythm style has no bass or lead pipeline.
    EXPECT_FALSE (engine.generateMelodicGrammar (5, 16, "trap", {}));
    EXPECT_THAT (logLines(), testing::Contains ("generateMelodicGrammar: style 'trap' has no bass or lead pipeline"));

    EXPECT_TRUE (engine.state.isEquivalentTo (before)) << "not even the written-by marks";
    EXPECT_EQ (engine.undoManager.getNumActionsInCurrentTransaction(), undoSteps);
}

TEST_F (MelodicDriver, RegenerationRewritesTheGrammarSidesWithTheNewStyle)
{
    ASSERT_TRUE (engine.generateMelodicGrammar (123, 32, "acid-303", {}));
    const auto before = notesOf (side ("pattern"));

    engine.pickMelodicStyle ("trance-lead");
    const int count = engine.regenerationCount.load();
    engine.regenerateGrammarParts();
    EXPECT_EQ (engine.regenerationCount.load(), count + 1);
    EXPECT_EQ (side ("pattern")["style"].toString(), "trance-lead");
    EXPECT_EQ (side ("antiPattern")["style"].toString(), "trance-lead");
    EXPECT_EQ ((juce::int64) side ("pattern")["grammarSeed"], 123);
    EXPECT_EQ (side ("pattern").getNumChildren(), 32);
    EXPECT_NE (notesOf (side ("pattern")), before);

    // A trained source is left alone.
    setPlain ("MELODIC:SOURCE", 1.0f);
    const auto trained = engine.state.createCopy();
    engine.pickMelodicStyle ("acid-303");
    const auto picked = engine.state.createCopy();
    engine.regenerateGrammarParts();
    EXPECT_TRUE (engine.state.isEquivalentTo (picked));
    (void) trained;
}

TEST_F (MelodicDriver, TheGenerateEntryFollowsTheMelodicSource)
{
    engine.generateMelodic (1, 16, {}, 1.0f);
    EXPECT_EQ (engine.state["melodicWrittenByEngine"].toString(), "style");
    EXPECT_GE ((juce::int64) side ("pattern")["grammarSeed"], 1) << "never seed 0";
    EXPECT_LE ((juce::int64) side ("pattern")["grammarSeed"], 1073741823);

    setPlain ("MELODIC:SOURCE", 1.0f);
    engine.generateMelodic (1, 16, {}, 1.0f);
    EXPECT_EQ (engine.state["melodicWrittenByEngine"].toString(), "trained");
    EXPECT_EQ (side ("pattern")["training"].toString(), "A");
    EXPECT_EQ (lastTransaction(), "melodic-generate-trained");
    EXPECT_FALSE (side ("pattern")["name"].toString().isEmpty()) << "a trained side is stored as a phrase too";
}

TEST (MelodicSideStatistics, CountsAttacksRestsAndTiesAndTheRangeOfTheAttacks)
{
    const auto note = [] (int pitch, bool tie = false, bool accent = false, bool slide = false)
    {
        Step step;
        step.on = true;
        step.pitch = pitch;
        step.tie = tie;
        step.accent = accent;
        step.slide = slide;
        return step;
    };
    // attack 40 accented, tie (pitch 90 ignored), rest, attack 52 slid, attack 45 anchored.
    auto anchored = note (45);
    anchored.anchored = true;
    const std::vector<Step> line { note (40, false, true), note (90, true), Step {}, note (52, false, false, true), anchored };

    const auto stats = OstrelEngine::melodicSideStatistics (line);
    EXPECT_EQ ((int) stats["steps"], 5);
    EXPECT_EQ ((int) stats["attacks"], 3);
    EXPECT_EQ ((int) stats["rests"], 1);
    EXPECT_EQ ((int) stats["ties"], 1);
    EXPECT_EQ ((int) stats["slides"], 1);
    EXPECT_EQ ((int) stats["accents"], 1);
    EXPECT_EQ ((int) stats["anchored"], 1);
    EXPECT_DOUBLE_EQ ((double) stats["density"], 0.6);
    EXPECT_EQ ((int) stats["lowest"], 40);
    EXPECT_EQ ((int) stats["highest"], 52);

    const auto empty = OstrelEngine::melodicSideStatistics ({});
    EXPECT_DOUBLE_EQ ((double) empty["density"], 0.0);
    EXPECT_FALSE (empty.getDynamicObject()->hasProperty ("lowest"));
    const auto rests = OstrelEngine::melodicSideStatistics ({ Step {}, Step {} });
    EXPECT_FALSE (rests.getDynamicObject()->hasProperty ("highest"));
}

TEST_F (MelodicDriver, APhraseFolderThatCannotBeWrittenTakesTheWholeGenerationBack)
{
    ASSERT_TRUE (engine.generateMelodicGrammar (5, 16, "acid-303", {}));
    const auto before = engine.state.createCopy();
    const auto lastStep = engine.undoManager.getUndoDescription();

    // A file where the phrase folder should be: no phrase can be stored.
    auto folder = ostrel::phraseFolder();
    const juce::TemporaryFile keep (folder);
    ASSERT_TRUE (folder.moveFileTo (keep.getFile()));
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    engine.takeToasts();

    LogCapture log;
    EXPECT_FALSE (engine.generateMelodicGrammar (6, 16, "acid-303", {}));
    EXPECT_TRUE (engine.state.isEquivalentTo (before)) << "nothing half-written";
    EXPECT_EQ (ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name,
               ostrel::decodeTransactionName (lastStep).name);
    const auto toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts[0].kind, 3);
    EXPECT_THAT (logLines(), testing::Contains (testing::HasSubstr ("generateMelodicGrammar: the phrase folder")));

    const auto beforeTrained = engine.state.createCopy();
    engine.generateMelodicTrained (engine.state, 1, 16, {}, 1.0f);
    EXPECT_TRUE (engine.state.isEquivalentTo (beforeTrained)) << "the trained generator takes its sides back too";

    folder.deleteFile();
    ASSERT_TRUE (keep.getFile().moveFileTo (folder));
}
