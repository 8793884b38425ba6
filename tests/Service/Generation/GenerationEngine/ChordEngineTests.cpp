#include "Engine/EngineFixture.h"

#include <gmock/gmock.h>

#include "Service/Generation/ChordGenres.h"
#include "Service/Generation/ChordProgression.h"
#include "Utility/SettingsKeys.h"
#include "Utility/TransactionLabels.h"

namespace
{
juce::ValueTree chordPattern (OstrelEngine& engine)
{
    return engine.state.getChildWithName ("chord").getChildWithName ("pattern");
}

juce::String newestTransaction (OstrelEngine& engine)
{
    return ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name;
}

struct ChordEngine : EngineFixture
{
    void choose (int genre, bool trained)
    {
        engine.setChordGenre (genre);
        setPlain ("CHORD:SOURCE", trained ? 1.0f : 0.0f);
    }
};
} // namespace

TEST_F (ChordEngine, EveryGenreGeneratesFromTheWalkAndFromItsModel)
{
    for (int genre = 0; genre < 12; ++genre)
    {
        for (bool trained : { false, true })
        {
            SCOPED_TRACE (juce::String (genre) + (trained ? " trained" : " walked"));
            choose (genre, trained);
            EXPECT_EQ (engine.chordTrainedAvailable(), trained);
            engine.generateChordProgression (genre, 1000 + genre, 16, -1);

            const auto pattern = chordPattern (engine);
            ASSERT_TRUE (pattern.isValid());
            EXPECT_EQ (newestTransaction (engine), "chord-generate");
            EXPECT_EQ (pattern.getNumChildren(), 16);
            EXPECT_EQ ((int) pattern["steps"], 16);
            EXPECT_EQ (pattern["source"].toString(), trained ? "trained" : "algorithmic");
            EXPECT_EQ ((int) pattern["generatedBy"], trained ? 1 : 0);
            EXPECT_EQ (engine.chordPatternIsTrained(), trained ? 1 : 0);
            EXPECT_EQ ((int) pattern["genSeed"], 1000 + genre);
            EXPECT_EQ (engine.state["chordWrittenByEngine"].toString(), trained ? "trained" : "style");
            EXPECT_TRUE (pattern["story"].toString().startsWith (Service::StyleLoader::genreNames()[genre])) << pattern["story"].toString();
            EXPECT_TRUE (juce::JSON::parse (pattern["report"].toString()).isObject());
            int sounding = 0;
            for (const auto& step : pattern)
                sounding += step.hasProperty ("key") && ! (bool) step["mute"];
            EXPECT_GT (sounding, 0);
            for (const char* lane : { "bright", "add7", "drop5", "invert", "octave", "retrig" })
                EXPECT_TRUE (engine.state.getChildWithName ("chord").getChildWithName (juce::String ("deviation:") + lane).isValid());
        }
    }
}

TEST_F (ChordEngine, SeedsAreKeptOrDrawnAndUndoTakesTheWholeRun)
{
    choose (2, false);
    const auto markBefore = engine.state["chordWrittenByEngine"];
    engine.generateChordProgression (2, 12345, 8, -1);
    EXPECT_EQ (engine.state["chordWrittenByEngine"].toString(), "style");
    engine.undoManager.undo();
    EXPECT_EQ (engine.state["chordWrittenByEngine"], markBefore) << "the marks are part of the generation's one step";
    EXPECT_EQ (ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name, "chord-genre-preset");
    engine.generateChordProgression (2, 12345, 8, -1);
    const auto first = chordPattern (engine).createCopy();
    engine.generateChordProgression (2, 0, 8, -1);
    EXPECT_EQ ((int) chordPattern (engine)["genSeed"], 12345);
    EXPECT_EQ (chordPattern (engine)["story"], first["story"]) << "the same seed and dials give the same progression";

    engine.generateChordProgression (2, 777, 8, -1);
    EXPECT_NE (chordPattern (engine)["story"], first["story"]);
    engine.undoManager.undo();
    EXPECT_EQ ((int) chordPattern (engine)["genSeed"], 12345);

    chordPattern (engine).removeProperty ("genSeed", nullptr);
    engine.generateChordProgression (2, 0, 500, -1);
    const auto drawn = (juce::int64) chordPattern (engine)["genSeed"];
    EXPECT_GE (drawn, 1);
    EXPECT_LE (drawn, 0x3FFFFFFF);
    EXPECT_EQ (chordPattern (engine).getNumChildren(), 128);
}

TEST_F (ChordEngine, ChoosingAGenreSetsItsDialsAndScale)
{
    engine.state.setProperty ("chordSection", "verse", nullptr);
    engine.setChordGenre (7);
    EXPECT_EQ (newestTransaction (engine), "chord-genre-preset");
    const std::pair<const char*, float> expected[] = { { "CHORD:GEN:FLOW", 70 }, { "CHORD:GEN:SURPRISE", 45 }, { "CHORD:GEN:RICHNESS", 85 },
                                                       { "CHORD:GEN:SPARSENESS", 10 }, { "CHORD:GEN:SUSPENSION", 10 },
                                                       { "CHORD:GEN:SMOOTHNESS", 70 }, { "CHORD:GEN:NATURAL", 40 }, { "CHORD:SCALE", 1 } };
    for (const auto& [id, value] : expected)
    {
        auto& p = parameter (id);
        EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), value, 0.01f) << id;
    }
    EXPECT_FALSE (engine.state.hasProperty ("chordSection"));
    if (auto* settings = engine.globalSettings.getUserSettings())
        EXPECT_EQ (settings->getIntValue ("generator/chordGenre"), 7);

    engine.setChordGenre (40);
    if (auto* settings = engine.globalSettings.getUserSettings())
        EXPECT_EQ (settings->getIntValue ("generator/chordGenre"), (int) engine.styleLoader->getChordGenres().size() - 1);
}

TEST_F (ChordEngine, TheLastChordScaleChosenIsTheScaleWalked)
{
    // "Psy" walks its own Phrygian unless "CHORD:SCALE" picks another; 36, "Messiaen 7", is the
    // last it may pick. Every chord that stands on a degree then has that degree's pitch class of
    // Messiaen 7 above the key (E here) as its root.
    const std::vector<int> messiaen7 { 0, 1, 2, 3, 5, 6, 7, 8, 9, 11 };
    choose (0, false);
    setPlain ("CHORD:KEY", 4.0f);
    setPlain ("CHORD:SCALE", 36.0f);
    engine.generateChordProgression (0, 2, 16, -1);

    const auto pattern = chordPattern (engine);
    EXPECT_EQ ((int) pattern["genScale"], 36);
    const auto blocks = juce::JSON::parse (pattern["report"].toString())["blocks"];
    int onADegree = 0;
    for (int b = 0; b < blocks.size(); ++b)
    {
        if (! blocks[b].hasProperty ("degree"))
            continue;
        const auto degree = (int) blocks[b]["degree"];
        ASSERT_GE (degree, 0);
        ASSERT_LT (degree, (int) messiaen7.size());
        EXPECT_EQ ((int) blocks[b]["root"], (messiaen7[(size_t) degree] + 4) % 12) << "block " << b;
        onADegree += degree > 0;
    }
    EXPECT_GT (onADegree, 0) << "some chord stands off the tonic";
}

TEST_F (ChordEngine, DialsAreReadWithTheirRegister)
{
    setPlain ("CHORD:GEN:FLOW", 30.0f);
    setPlain ("CHORD:GEN:REGISTER", 2.0f);
    Service::ChordWalkParams params;
    Service::ChordRuleTables tables;
    engine.readChordGeneratorDials (params, tables);
    EXPECT_NEAR (params.flow, 0.30, 1e-6);
    EXPECT_EQ (params.registerOctaves, 2);
    EXPECT_EQ (params.roleWalk, tables.roleWalk);
    setPlain ("CHORD:GEN:REGISTER", -3.0f);
    engine.readChordGeneratorDials (params, tables);
    EXPECT_EQ (params.registerOctaves, -3);
}

TEST_F (ChordEngine, ARedrawWalksTheLiveCustomScale)
{
    // With nothing substituted (surprise 0) and no slot holding (flow 1), every chord the walk
    // draws stands on a degree of its scale. A pattern on "Custom / External Chords" (row 37)
    // walks the custom scale in force: C, E and G held on the MIDI input under that scale send
    // every pitch class to the nearest of them, so its degrees are C, E and G and, in C, so are
    // the roots of every redrawn chord.
    choose (2, false);
    setPlain ("CHORD:GEN:SURPRISE", 0.0f);
    setPlain ("CHORD:GEN:FLOW", 100.0f);
    setPlain ("CHORD:KEY", 0.0f);
    engine.generateChordProgression (2, 5, 8, -1);
    auto pattern = chordPattern (engine);
    ASSERT_EQ (pattern.getNumChildren(), 8);
    ASSERT_EQ ((int) pattern["rootKey"], 0);
    pattern.setProperty ("genScale", 37, nullptr);

    setPlain ("SCALE:MODE", 37.0f);
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int key : { 48, 52, 55 })
        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);
    ASSERT_EQ (engine.userScale.inEffect, (std::array<int, 12> { 0, 0, 4, 4, 4, 4, 7, 7, 7, 7, 7, 7 }));

    int redrawn = 0;
    for (int round = 0; round < 3; ++round)
        for (int step = 0; step < 8; ++step)
        {
            const auto before = pattern.getChild (step).createCopy();
            engine.mutateChordBlock (step);
            const auto after = pattern.getChild (step);
            if (after.isEquivalentTo (before))
                continue;
            ++redrawn;
            EXPECT_THAT ((int) after["key"], ::testing::AnyOf (0, 4, 7)) << "step " << step << ", round " << round;
        }
    EXPECT_GT (redrawn, 8);
}

TEST_F (ChordEngine, BlocksRedrawAndLanesRoll)
{
    choose (2, false);
    setPlain ("CHORD:GEN:FLOW", 0.0f); // long blocks
    engine.generateChordProgression (2, 3, 16, -1);
    auto pattern = chordPattern (engine);
    int held = -1;
    for (int i = 1; i < pattern.getNumChildren() && held < 0; ++i)
        if ((bool) pattern.getChild (i)["hold"])
            held = i;
    ASSERT_GE (held, 1);
    const auto before = pattern.createCopy();
    engine.mutateChordBlock (held);
    EXPECT_TRUE (pattern.isEquivalentTo (before)) << "a held step starts no block";

    engine.mutateChordBlock (0);
    EXPECT_EQ (newestTransaction (engine), "chord-block-mutate");
    EXPECT_FALSE (pattern.getChild (0).isEquivalentTo (before.getChild (0)));
    for (int i = 1; i < pattern.getNumChildren(); ++i)
        EXPECT_TRUE (pattern.getChild (i).isEquivalentTo (before.getChild (i))) << i;

    const auto lane = [this] { return engine.state.getChildWithName ("chord").getChildWithName ("deviation:drop5"); };
    engine.rollChordDeviationLane (2);
    EXPECT_EQ (newestTransaction (engine), "chord-deviation-roll");
    const auto firstSeed = (juce::int64) lane()["seed"];
    const auto length = lane().getNumChildren();
    engine.rollChordDeviationLane (2);
    EXPECT_NE ((juce::int64) lane()["seed"], firstSeed);
    EXPECT_EQ (lane().getNumChildren(), length);
    const auto values = Service::chordDeviationValues ((juce::int64) lane()["seed"]);
    for (int j = 0; j < length; ++j)
        EXPECT_EQ ((int) lane().getChild (j)["value"], values[(size_t) j]);

    const auto description = engine.undoManager.getUndoDescription();
    engine.rollChordDeviationLane (6);
    EXPECT_EQ (engine.undoManager.getUndoDescription(), description);
}
