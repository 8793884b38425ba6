// The Abstract Impression of the chord and melodic parts in the real editor: their cook keys,
// their cooks on the view's worker, their menus and settings, and what the melodic request
// copies of the drums.

#include "DenseState.h"
#include "Editor/EditorFixture.h"
#include "SavedStates.h"
#include "Gui/Fingerprint/StyleFingerprintView.h"
#include "Gui/Panels/Side/GeneratorPanel.h"
#include "Service/Generation/CharacterModel.h"
#include "Service/State/RhythmTree.h"

namespace
{
struct ImpressionViewTest : editortest::EditorTest
{
    void SetUp() override
    {
        for (auto* source : { "CHORD:SOURCE", "RHYTHM:SOURCE", "MELODIC:SOURCE" })
            engine.setParameterValue (source, 0.0f);
    }

    void open()
    {
        editortest::EditorTest::open();
        for (auto* source : { "CHORD:SOURCE", "RHYTHM:SOURCE", "MELODIC:SOURCE" })
            engine.setParameterValue (source, 0.0f);
    }

    /** The densest state: every rhythm voice and step filled. */
    void openDense()
    {
        auto tree = savedstates::savedTree (*processor);
        densestate::makeDense (tree, 128, 16);
        densestate::addAllParts (tree, 128);
        tree.removeProperty ("virgin", nullptr);
        ASSERT_TRUE (savedstates::restore (*processor, tree));
        open();
    }

    void show (int part)
    {
        engine.chordViewShown = part == 1;
        engine.rhythmViewShown = part == 0;
        // The editor keeps the engine's view flags in step with the state, so the state says it too.
        engine.state.setProperty ("showChord", part == 1 ? 1 : 0, nullptr);
        engine.state.setProperty ("showRhythm", part == 0 ? 1 : 0, nullptr);
    }

    /** One panel tick of the view, then the worker's result handed back. */
    static void tickAndWait (Gui::StyleFingerprintView& view)
    {
        view.refreshFromEngine();
        for (int wait = 0; wait < 1000 && view.pool.getNumJobs() > 0; ++wait)
            juce::Thread::sleep (5);
        editortest::pumpAll();
    }
};
} // namespace

TEST_F (ImpressionViewTest, ChordAndMelodicPartsAreCookedAndDrawn)
{
    open();
    Gui::StyleFingerprintView view (engine);
    view.setSize (260, 150);
    view.seedCount = 96;
    for (const int part : { 1, 2 })
    {
        show (part);
        view.refreshFromEngine();
        EXPECT_EQ (view.part, part);
        ASSERT_TRUE (view.cooking) << part;
        // The chord walk is cheap: its first cook is never cut to 32 seeds.
        EXPECT_EQ (view.cookingCapped, part == 2) << part;
        for (int tick = 0; tick < 9; ++tick)
            tickAndWait (view);
        EXPECT_FALSE (view.figures.empty()) << part;
        EXPECT_EQ (view.cookedKey, view.cookKey()) << part;
        EXPECT_TRUE (view.statusText.isEmpty()) << view.statusText;
        EXPECT_TRUE (view.cookKey().startsWith (part == 1 ? "chord|" : "melodic|")) << view.cookKey();
        if (part == 1)
        {
            EXPECT_EQ (view.chord.seeds, 96);
            EXPECT_FALSE (view.chord.blocks.empty());
        }
        else
        {
            EXPECT_EQ (view.melodic.seeds, 96);
            EXPECT_FALSE (view.melodic.notes.empty());
        }
    }
}

TEST_F (ImpressionViewTest, AChangeOfPartClearsThePictureAndARhythmEditReachesOnlyTheMelodicKey)
{
    openDense();
    Gui::StyleFingerprintView view (engine);
    view.setSize (260, 150);
    show (0);
    for (int tick = 0; tick < 9; ++tick)
        tickAndWait (view);
    ASSERT_FALSE (view.figures.empty());
    show (1);
    view.refreshFromEngine();
    EXPECT_TRUE (view.figures.empty()) << "cleared at once";
    EXPECT_EQ (view.part, 1);

    show (0);
    view.refreshFromEngine();
    const auto rhythmKey = view.cookKey();
    show (2);
    view.refreshFromEngine();
    const auto melodicKey = view.cookKey();
    auto rhythm = engine.rhythmTree();
    const auto step = RhythmTree::patternSteps (RhythmTree::findVoice (rhythm, 0));
    ASSERT_FALSE (step.empty());
    auto first = step[0];
    first.setProperty ("velocity", (int) first.getProperty ("velocity", 100) == 90 ? 91 : 90, nullptr);
    EXPECT_NE (view.cookKey(), melodicKey);
    show (0);
    view.refreshFromEngine();
    EXPECT_EQ (view.cookKey(), rhythmKey);
}

TEST_F (ImpressionViewTest, EachPartsMenuChangesItsOwnOptionsAndOnlyRhythmAndChordAreKept)
{
    open();
    auto* settings = engine.globalSettings.getUserSettings();
    ASSERT_NE (settings, nullptr);
    Gui::StyleFingerprintView view (engine);
    show (1);
    view.refreshFromEngine();
    view.menuChosen (203); // "vamp"
    EXPECT_EQ (view.chordOptions.ribbonHue, 2);
    view.menuChosen (101); // "Root moves" off
    EXPECT_EQ (view.chordOptions.figureMask, 255 - 2);
    EXPECT_EQ (settings->getIntValue ("fingerprint/chord-ribbon-hue"), 2);
    EXPECT_EQ (settings->getIntValue ("fingerprint/chord-figures"), 253);
    EXPECT_EQ (view.rhythmOptions.figureMask, 511);

    show (2);
    view.refreshFromEngine();
    view.menuChosen (206); // "indecision"
    view.menuChosen (199);
    EXPECT_EQ (view.melodicOptions.railHue, 9);
    EXPECT_EQ (view.melodicOptions.figureMask, 127);
    view.menuChosen (104);
    view.menuChosen (100);
    EXPECT_EQ (view.melodicOptions.figureMask, 127 - 16 - 1);
    // The last family shown is never switched off.
    view.melodicOptions.figureMask = 8;
    view.menuChosen (103);
    EXPECT_EQ (view.melodicOptions.figureMask, 127);
    Gui::StyleFingerprintView rebuilt (engine);
    EXPECT_EQ (rebuilt.chordOptions.ribbonHue, 2);
    EXPECT_EQ (rebuilt.chordOptions.figureMask, 253);
    EXPECT_EQ (rebuilt.melodicOptions.railHue, 0);
    for (auto* key : { "fingerprint/chord-figures", "fingerprint/chord-ribbon-hue", "fingerprint/figures", "fingerprint/triangle-hue",
                       "fingerprint/seeds" })
        settings->removeValue (key);
}

TEST_F (ImpressionViewTest, TheChordPicturesSvgNamesTheChordStyle)
{
    open();
    Gui::StyleFingerprintView view (engine);
    view.setSize (260, 150);
    show (1);
    for (int tick = 0; tick < 3; ++tick)
        tickAndWait (view);
    ASSERT_FALSE (view.figures.empty());
    const auto genre = engine.styleLoader->chordGenre (engine.chordGenreIndex);
    const auto svg = view.buildSvgText (1);
    EXPECT_TRUE (svg.contains (genre.flavour.isEmpty() ? "chord style" : " - chord style")) << svg.substring (0, 400);
    EXPECT_TRUE (svg.contains (Service::chordModelNames()[engine.chordGenreIndex])) << svg.substring (0, 400);

    // Both new pictures are documents that JUCE's own SVG reader draws.
    for (const int part : { 1, 2 })
    {
        show (part);
        for (int tick = 0; tick < 3; ++tick)
            tickAndWait (view);
        ASSERT_FALSE (view.figures.empty()) << part;
        auto xml = juce::parseXML (view.buildSvgText (3));
        ASSERT_NE (xml, nullptr) << part;
        EXPECT_EQ (xml->getIntAttribute ("width"), 780);
        auto drawable = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (drawable, nullptr) << part;
        EXPECT_GT (drawable->getNumChildComponents(), 0) << part;
    }
}

TEST_F (ImpressionViewTest, MelodicDrumsCarryEnergyAndTheHitsOfTheRolesTheyName)
{
    openDense();
    Gui::StyleFingerprintView view (engine);
    auto rhythm = engine.rhythmTree();
    ASSERT_TRUE (rhythm.isValid());
    const auto steps = RhythmTree::numSteps (rhythm);
    ASSERT_GT (steps, 0);
    const auto instrument = RhythmTree::voiceInstrument (rhythm, 0);
    ASSERT_FALSE (RhythmTree::voiceHidden (rhythm, 0));

    const auto none = juce::JSON::parse (R"({"roles": {"low": {"sequencer": "rhythm", "instrument": ["no-such-code"]}}})");
    const auto drumsWithoutRoles = view.melodicDrums (none, 16);
    EXPECT_TRUE (drumsWithoutRoles.present);
    EXPECT_EQ (drumsWithoutRoles.energy.size(), 16u);
    EXPECT_TRUE (drumsWithoutRoles.hits.empty());

    auto named = juce::JSON::parse (R"({"roles": {"low": {"sequencer": "rhythm", "instrument": ["no-such-code", "x"]},
                                                  "lead": {"sequencer": "melodic", "instrument": ["x"]}}})");
    named.getProperty ("roles", {}).getProperty ("low", {}).getProperty ("instrument", {}).getArray()->set (1, instrument);
    named.getProperty ("roles", {}).getProperty ("lead", {}).getProperty ("instrument", {}).getArray()->set (0, instrument);
    const auto drums = view.melodicDrums (named, 16);
    ASSERT_EQ (drums.hits.count ("low"), 1u);
    EXPECT_EQ (drums.hits.count ("lead"), 0u) << "only roles of the rhythm sequencer";
    const auto& hits = drums.hits.at ("low");
    double energy = 0;
    for (int i = 0; i < 16; ++i)
    {
        // The first visible voice with the code: voice 0, read round its own length.
        const int length = RhythmTree::voiceSteps (rhythm, 0) > 0 && RhythmTree::voiceSteps (rhythm, 0) <= steps
                               ? RhythmTree::voiceSteps (rhythm, 0) : steps;
        EXPECT_EQ (hits[(size_t) i], RhythmTree::stepTrig (rhythm, 0, i % length)) << i;
        energy += drums.energy[(size_t) i];
    }
    EXPECT_GE (energy, 0.0);
}
