// The whole-part trained rhythm generation on a whole engine, with small model files whose every
// table holds one fixed answer, so each voice's steps follow from the model by hand; and the edit
// commands' one-voice regeneration through the same model readers.

#include "Engine/EngineFixture.h"
#include "Service/Generation/Models/ModelFixtures.h"

#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/VoiceMaps.h"
#include "Utility/SettingsKeys.h"
#include "Utility/TransactionLabels.h"

#include <cstdlib>

namespace
{
/** Points the resources folder at a temporary folder for the test's lifetime. */
struct ScopedModelFolder
{
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    juce::String previous = juce::SystemStats::getEnvironmentVariable ("OSTREL_RESOURCES_DIR", {});

    ScopedModelFolder()
    {
        folder.createDirectory();
        setenv ("OSTREL_RESOURCES_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedModelFolder()
    {
        setenv ("OSTREL_RESOURCES_DIR", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    void write (const char* name, const modelfixtures::Bytes& bytes)
    {
        ASSERT_TRUE (folder.getChildFile (name).replaceWithData (bytes.data(), bytes.size()));
    }
};

/** A table that answers every history with one symbol. */
modelfixtures::Table always (char symbol)
{
    return { { "", { { symbol, 1.0f } } } };
}

/** Styles "all" and "house" over the codes BD, SD and AC (the accent column). "all": BD hits,
    SD rests, no accents; "house": BD accented hits, SD hits, every step accented. */
modelfixtures::Bytes twoStyleModel()
{
    return modelfixtures::rhythmModelV12 (2, { "all", "house" }, { "BD", "SD", "AC" }, 3,
                                          { always ('1'), always ('0'), always ('0'),
                                            always ('2'), always ('1'), always ('1') });
}

struct TrainedRhythmEngine : EngineFixture
{
    ScopedModelFolder models;

    juce::ValueTree rhythm() { return engine.state.getChildWithName ("rhythm"); }

    std::string voiceText (int voice, int steps)
    {
        std::string text;
        for (int s = 0; s < steps; ++s)
            text += ! RhythmTree::stepTrig (rhythm(), voice, s) ? '0' : RhythmTree::stepAccent (rhythm(), voice, s) ? '2' : '1';
        return text;
    }
};
} // namespace

TEST_F (TrainedRhythmEngine, EachVoiceFollowsItsColumnAndTheStateCarriesTheMarks)
{
    models.write ("Rhythm-X.bin", twoStyleModel());

    struct Case
    {
        const char* style;
        const char* usedStyle;
        std::string bd, sd;
    };
    // An unknown style falls back to "all"; the accent column of "house" accents every hit.
    const Case cases[] { { "all", "all", "11111111", "00000000" },
                         { "house", "house", "22222222", "22222222" },
                         { "no-such-style", "no-such-style", "11111111", "00000000" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.style);
        ASSERT_TRUE (engine.generateRhythmTrained (engine.state, 8, c.style, 2.5f));
        EXPECT_EQ (RhythmTree::numSteps (rhythm()), 8);
        EXPECT_EQ (voiceText (0, 8), c.bd);
        EXPECT_EQ (voiceText (1, 8), c.sd);
        EXPECT_EQ (voiceText (2, 8), "00000000") << "CH has no column: cleared";
        EXPECT_NE ((juce::int64) RhythmTree::findVoice (rhythm(), 0)["genSeed"], 0);

        EXPECT_EQ (engine.state["rhythmWrittenByStyle"].toString(), c.usedStyle);
        EXPECT_EQ (engine.state["rhythmWrittenByEngine"].toString(), "trained");
        EXPECT_EQ (rhythm()["training"].toString(), c.usedStyle);
        EXPECT_EQ (rhythm()["temperature"].toString(), "2.50");
        EXPECT_EQ (rhythm()["source"].toString(), "local");
        EXPECT_TRUE (rhythm()["generated"].toString().containsChar ('T'));
        EXPECT_EQ (ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name, "rhythm-generate-trained");
    }
}

TEST_F (TrainedRhythmEngine, OneUndoTakesTheWholeGenerationAndTheLiveValuesFollow)
{
    models.write ("Rhythm-X.bin", twoStyleModel());
    ASSERT_TRUE (engine.generateRhythmTrained (engine.state, 8, "all", 1.0f));
    ASSERT_TRUE (engine.generateRhythmTrained (engine.state, 8, "house", 1.0f));
    EXPECT_EQ (voiceText (1, 8), "22222222");
    EXPECT_TRUE (engine.rhythmBindings->rhythmVoices_[1].steps[3].trig.load() != 0) << "the live cells are bound again";

    engine.undoManager.undo();
    EXPECT_EQ (voiceText (1, 8), "00000000");
    EXPECT_EQ (engine.state["rhythmWrittenByStyle"].toString(), "all");
}

TEST_F (TrainedRhythmEngine, AnEmptyStyleReadsTheSettingAndAMissingModelWritesNoMarks)
{
    models.write ("Rhythm-X.bin", twoStyleModel());
    engine.globalSettings.getUserSettings()->setValue (ostrel::settings::rhythmStyle.name, "house");
    ASSERT_TRUE (engine.generateRhythmTrained (engine.state, 4, {}, 1.0f));
    EXPECT_EQ (engine.state["rhythmWrittenByStyle"].toString(), "house");
    engine.globalSettings.getUserSettings()->removeValue (ostrel::settings::rhythmStyle.name);

    const auto before = engine.state.createCopy();
    models.folder.getChildFile ("Rhythm-X.bin").deleteFile();
    EXPECT_FALSE (engine.generateRhythmTrained (engine.state, 4, "all", 1.0f));
    EXPECT_TRUE (engine.state.isEquivalentTo (before)) << "no model: nothing but the voice rebuild, which had nothing to do";

    models.write ("Rhythm-X.bin", twoStyleModel());
    EXPECT_FALSE (engine.generateRhythmTrained (engine.state, 0, "all", 1.0f));
    EXPECT_TRUE (engine.state.isEquivalentTo (before));
}

TEST_F (TrainedRhythmEngine, TheEditCommandsRegenerateADrumVoiceFromTheModel)
{
    models.write ("Rhythm-X.bin", twoStyleModel());
    ASSERT_TRUE (engine.generateRhythmTrained (engine.state, 8, "all", 1.0f));
    engine.globalSettings.getUserSettings()->setValue (ostrel::settings::rhythmStyle.name, "house");

    // The SD voice was empty under "all"; "house" answers hits. One voice gets no accent column.
    ASSERT_TRUE (engine.regenerateRhythmVoice (1, false));
    EXPECT_EQ (voiceText (1, 8), "11111111");
    EXPECT_EQ (ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name, "rhythm-voice-regen");
    EXPECT_TRUE (engine.trainedModelCovers ("SD"));
    EXPECT_FALSE (engine.trainedModelCovers ("CH"));

    // A code the model lacks is refused and nothing changes.
    const auto before = engine.state.createCopy();
    EXPECT_FALSE (engine.regenerateRhythmVoice (2, false));
    EXPECT_TRUE (engine.state.isEquivalentTo (before));
    engine.globalSettings.getUserSettings()->removeValue (ostrel::settings::rhythmStyle.name);
}

TEST_F (EngineFixture, AMonoLaneIsRegeneratedFromTheShippedMelodicModel)
{
    engine.globalSettings.getUserSettings()->setValue (ostrel::settings::generatorTraining.name, 1);
    ASSERT_TRUE (engine.generateRhythmTrained (engine.state, 16, "all", 1.0f)) << "the shipped rhythm model";
    auto rhythm = engine.state.getChildWithName ("rhythm");
    RhythmTree::setVoiceInstrument (rhythm, 5, "MONO", nullptr);

    ASSERT_TRUE (engine.regenerateRhythmVoice (5, false));
    int notes = 0;
    for (int s = 0; s < 16; ++s)
        notes += RhythmTree::stepTrig (rhythm, 5, s) && RhythmTree::stepNote (rhythm, 5, s) >= 0 ? 1 : 0;
    EXPECT_GT (notes, 0) << "the model's line lands in the lane as notes";
    EXPECT_EQ (ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name, "rhythm-voice-regen");
    engine.globalSettings.getUserSettings()->removeValue (ostrel::settings::generatorTraining.name);
}

TEST_F (EngineFixture, UnderTheMapWithCrashAndRideTheShippedModelsFillBoth)
{
    // The map whose voices 9 and 10 are the crash and the ride, applied as the settings panel does.
    auto* settings = engine.globalSettings.getUserSettings();
    const auto& map = VoiceMaps::drumMaps()[3];
    settings->setValue ("rhythm/notemap", map.noteMap);
    settings->setValue ("rhythm/map", map.name);
    engine.ensureRhythmVoices();
    engine.undoManager.beginNamedTransaction ("rhythm-map", map.name);
    ASSERT_TRUE (engine.remapRhythmVoices (map.codes.data(), "rhythm-map", nullptr, nullptr, map.voiceCount));

    // In each training set one style opens every pattern of its source with a crash and a ride
    // hit, so the first step a fresh history draws in those two columns is a hit whatever the seed.
    struct Case
    {
        const char* set;
        const char* style;
    };
    for (const auto& c : { Case { "A", "deep" }, Case { "B", "dnb" }, Case { "C", "trance" }, Case { "D", "samba" },
                           Case { "X", "rock" } })
    {
        SCOPED_TRACE (juce::String (c.set) + " " + c.style);
        settings->setValue (ostrel::settings::rhythmTrainset.name, c.set);
        ASSERT_TRUE (engine.generateRhythmTrained (engine.state, 16, c.style, 1.0f));
        const auto rhythm = engine.state.getChildWithName ("rhythm");
        EXPECT_EQ (RhythmTree::voiceInstrument (rhythm, 9), "CR");
        EXPECT_EQ (RhythmTree::voiceInstrument (rhythm, 10), "RD");
        EXPECT_TRUE (RhythmTree::stepTrig (rhythm, 9, 0)) << "the crash opens the phrase";
        EXPECT_TRUE (RhythmTree::stepTrig (rhythm, 10, 0)) << "the ride plays";
    }

    for (const auto& key : { "rhythm/notemap", "rhythm/map", ostrel::settings::rhythmTrainset.name })
        settings->removeValue (key);
}
