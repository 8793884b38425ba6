#include "Service/Generation/ChordGenres.h"
#include "Service/State/ChordPattern.h"
#include "Service/Generation/ChordProgression.h"

#include <gtest/gtest.h>

#include <set>

using namespace Service;

namespace
{
ChordProgressionRequest popRequest (std::int64_t seed, int steps)
{
    ChordProgressionRequest r;
    r.steps = steps;
    r.seed = seed;
    r.key = 0;
    r.genre = 2;
    r.genreInTable = true;
    r.genreName = "Pop";
    r.genreScale = 1;
    return r;
}

juce::ValueTree rootWithPattern()
{
    juce::ValueTree root ("Ostrel");
    ostrel::getOrCreateChordPattern (root, nullptr);
    return root;
}

juce::ValueTree chordPattern (juce::ValueTree root)
{
    return root.getChildWithName ("chord").getChildWithName ("pattern");
}

ChordProgression compose (const ChordProgressionRequest& r)
{
    juce::Random random (99);
    return composeChordProgression (r, random);
}

std::vector<juce::String> keysOf (const juce::var& object)
{
    std::vector<juce::String> keys;
    if (auto* o = object.getDynamicObject())
        for (auto& p : o->getProperties())
            keys.push_back (p.name.toString());
    return keys;
}

bool validShape (const ostrel::ChordShape& s)
{
    if (s.count < 0 || s.count > 7)
        return false;
    for (int i = 0; i < s.count; ++i)
        if (s.intervals[(size_t) i] < 1 || (i > 0 && s.intervals[(size_t) i] <= s.intervals[(size_t) i - 1]))
            return false;
    return true;
}
} // namespace

TEST (ChordProgression, WalkedRunTellsItsStoryAndReport)
{
    // The walk's reference progression of seed 1 with the default dials (the slots that
    // ChordWalk.GoldenProgressionWithTheDefaultDials pins), told block by block by hand: the
    // numeral of the degree, lower case when the shape's first interval is below 4, with "o"
    // when its second is 6; the note name of root + 12 x octave; the shape's suffix; the
    // inversion; the block's length when it holds.
    const char* const chordTexts[] = {
        "I Cmaj7",            // 48, degree 0, {4, 7, 11}
        "ii Dmin7",           // 50, degree 1, {3, 7, 10}
        "viio Bdim 1st inv",  // 59 one octave down, degree 6, {3, 6}, inversion 1
        "I Cmaj7",            //
        "iii Emin7 3rd inv",  // 52 one octave down, degree 2, {3, 7, 10}, inversion 3
        "iv Fsus2 x3",        // 53, degree 3, {2, 7} reads as minor; held by the next two slots
        "viio Bdim 1st inv",  //
        "i Csus2 1st inv",    // 48, degree 0, {2, 7}, inversion 1
        "ii Dmin",            // 50, degree 1, {3, 7}
        "I Cmaj no5 1st inv", // 48, degree 0, {4}: no name of its own, named as {4, 7} without its fifth
        "ii Dmin 1st inv",    //
        "IV Fmaj",            // 53, degree 3, {4, 7}
        "v G7sus2 x2",        // 55, degree 4, {2, 7, 10}: a seventh over a second and no third; held once
    };
    // Five blocks carry more than two intervals (Cmaj7 twice, Dmin7, Emin7, G7sus2), one fewer than
    // two (Cmaj no5), six are inverted, and each block's root differs from the one before it.
    constexpr int blocks = 13, changes = 12, colourTones = 5;
    const auto progression = juce::StringArray (chordTexts, blocks).joinIntoString (" - ");

    const auto request = popRequest (1, 16);
    const auto p = compose (request);
    ASSERT_EQ (p.records.size(), 16u);
    EXPECT_EQ (p.source, "algorithmic");
    EXPECT_EQ (p.story, "Pop, C Major, 16 steps, seed 1, algorithmic. Progression: " + progression
                            + ". 5 chords carry colour tones (7ths and up), 1 bare fifth, 6 inverted for voice leading.");

    EXPECT_FALSE (p.report.containsChar ('\n'));
    const auto report = juce::JSON::parse (p.report);
    EXPECT_EQ (keysOf (report), (std::vector<juce::String> { "sequencer", "style", "genre", "flavour", "source", "seed", "rootKey",
                                                              "scaleMode", "steps", "blocks", "chords", "changes", "outsideKey",
                                                              "colourTones", "bareFifths", "inverted", "locked", "rests" }));
    EXPECT_EQ ((int) report["chords"], blocks);
    EXPECT_EQ ((int) report["changes"], changes);
    EXPECT_EQ ((int) report["colourTones"], colourTones);
    const auto first = report["blocks"][0];
    EXPECT_EQ (keysOf (first), (std::vector<juce::String> { "step", "length", "root", "octave", "name", "degree", "numeral",
                                                             "intervals", "tones", "inversion" }));
    EXPECT_EQ (first["name"].toString(), "Cmaj7");
    EXPECT_EQ (first["intervals"].toString(), "4,7,11");
    EXPECT_EQ ((int) first["tones"], 4);
    const auto third = report["blocks"][2];
    EXPECT_EQ ((int) third["root"], 11);
    EXPECT_EQ ((int) third["octave"], 1);
    EXPECT_EQ (third["numeral"].toString(), "viio");

    auto root = rootWithPattern();
    writeChordProgression (chordPattern (root), p, request, nullptr);
    const auto pattern = chordPattern (root);
    EXPECT_EQ ((int) pattern["steps"], 16);
    EXPECT_EQ (pattern["source"].toString(), "algorithmic");
    EXPECT_EQ ((int) pattern["genSeed"], 1);
    EXPECT_EQ ((int) pattern["genScale"], 1);
    EXPECT_EQ (pattern["name"].toString(), "Pop");
    EXPECT_EQ ((int) pattern["generatedBy"], 0);
    ASSERT_EQ (pattern.getNumChildren(), 16);
    const auto step2 = pattern.getChild (2);
    EXPECT_EQ ((int) step2["key"], 11);
    EXPECT_EQ ((int) step2["octave"], 1);
    EXPECT_EQ ((int) step2["inversion"], 1);
    EXPECT_EQ (step2["intervals"].toString(), "3,6");
    EXPECT_EQ ((int) pattern.getChild (6)["hold"], 1);
    EXPECT_FALSE (pattern.getChild (0).hasProperty ("inversion"));
}

TEST (ChordProgression, StepCountsAreClampedAndSeedsVary)
{
    EXPECT_EQ (compose (popRequest (5, 0)).records.size(), 1u);
    EXPECT_EQ (compose (popRequest (5, -3)).records.size(), 1u);
    EXPECT_EQ (compose (popRequest (5, 500)).records.size(), 128u);
    EXPECT_NE (compose (popRequest (5, 32)).story, compose (popRequest (6, 32)).story);
    EXPECT_EQ (compose (popRequest (5, 32)).story, compose (popRequest (5, 32)).story);
}

TEST (ChordProgression, LockedBlocksComeBackUnchanged)
{
    auto root = rootWithPattern();
    auto request = popRequest (3, 16);
    writeChordProgression (chordPattern (root), compose (request), request, nullptr);
    auto pattern = chordPattern (root);

    // Steps 4..6 become one locked block; a muted step with a lock is no block to keep.
    auto head = pattern.getChild (4);
    head.removeProperty ("hold", nullptr);
    head.removeProperty ("mute", nullptr);
    head.setProperty ("key", 1, nullptr);
    head.setProperty ("octave", 2, nullptr);
    head.setProperty ("intervals", "3,7", nullptr);
    head.setProperty ("lock", true, nullptr);
    head.setProperty ("custom", "kept", nullptr);
    for (int i : { 5, 6 })
    {
        auto held = pattern.getChild (i);
        held.removeAllProperties (nullptr);
        held.setProperty ("hold", 1, nullptr);
    }
    auto rest = pattern.getChild (10);
    rest.removeAllProperties (nullptr);
    rest.setProperty ("mute", 1, nullptr);
    rest.setProperty ("lock", true, nullptr);
    pattern.getChild (7).removeProperty ("hold", nullptr);
    pattern.getChild (7).setProperty ("key", 7, nullptr);

    std::vector<juce::ValueTree> before;
    for (int i = 4; i <= 6; ++i)
        before.push_back (pattern.getChild (i).createCopy());

    request.seed = 4;
    request.pattern = pattern;
    const auto p = compose (request);
    EXPECT_TRUE (p.anchored);
    EXPECT_EQ (p.locks[4], 1);
    EXPECT_EQ (p.locks[6], 1);
    EXPECT_EQ (p.locks[10], 0);
    EXPECT_NE (p.story.indexOf ("i C#min x3 [locked]"), -1) << p.story;
    EXPECT_NE (p.story.indexOf ("1 locked block kept, the walk re-anchored around it"), -1) << p.story;

    writeChordProgression (pattern, p, request, nullptr);
    for (int i = 4; i <= 6; ++i)
        EXPECT_TRUE (pattern.getChild (i).isEquivalentTo (before[(size_t) i - 4])) << i;
    EXPECT_FALSE (pattern.getChild (10).hasProperty ("lock"));
}

TEST (ChordProgression, TrainedRunsAndTheirFallbacks)
{
    auto request = popRequest (8, 16);
    request.trained = true;
    request.modelFile = juce::File (OSTREL_SOURCE_DIR).getChildFile ("Resources/Chord-Pop.bin");
    request.modelGenreName = "Pop";
    const auto p = compose (request);
    ASSERT_EQ (p.records.size(), 16u);
    EXPECT_EQ (p.source, "trained");
    const auto report = juce::JSON::parse (p.report);
    for (int b = 0; b < report["blocks"].size(); ++b)
    {
        EXPECT_FALSE (report["blocks"][b].hasProperty ("degree"));
        EXPECT_FALSE (report["blocks"][b].hasProperty ("numeral"));
        EXPECT_FALSE (report["blocks"][b].hasProperty ("outsideKey"));
    }
    EXPECT_TRUE (p.story.contains ("Progression: C") || p.story.contains ("Progression: D") || p.story.contains ("Progression: E")
                 || p.story.contains ("Progression: F") || p.story.contains ("Progression: G") || p.story.contains ("Progression: A")
                 || p.story.contains ("Progression: B")) << p.story;

    // A model file that yields no usable line: the walk runs, and the part still counts as trained.
    const auto broken = juce::File::createTempFile ("broken-model");
    broken.replaceWithText ("OCLM is not enough");
    request.modelFile = broken;
    const auto fallback = compose (request);
    EXPECT_EQ (fallback.source, "algorithmic");
    EXPECT_TRUE (fallback.trainedRun);
    auto root = rootWithPattern();
    writeChordProgression (chordPattern (root), fallback, request, nullptr);
    EXPECT_EQ ((int) chordPattern (root)["generatedBy"], 1);
    broken.deleteFile();
}

TEST (ChordProgression, ScaleParameterDrivesTheWalkWhileTheStoryNamesTheGenre)
{
    auto request = popRequest (2, 8);
    request.genreName = "Psy";
    request.genreScale = 9;
    request.scaleParameter = 5;
    const auto p = compose (request);
    EXPECT_EQ (p.genScale, 5);
    EXPECT_TRUE (p.story.startsWith ("Psy, C Phrygian, 8 steps")) << p.story;
    EXPECT_EQ ((int) juce::JSON::parse (p.report)["scaleMode"], 9);

    request.scaleParameter = 0;
    EXPECT_EQ (compose (request).genScale, 9) << "0 and 37 are not scales a run picks from the parameter";
}

TEST (ChordProgression, TheChordScaleParameterPicksTheWalksScaleUpToTheLastOne)
{
    // With flow 1 nothing holds and with no surprise every chord stands on a degree of the walked
    // scale, so each root is that degree's pitch class above the key (D here). The degrees are
    // worked with tools/chord-walk-reference.py; the pitch classes are the rows' own.
    struct Case
    {
        int parameter, walked;
        std::vector<int> pitchClasses, degrees;
    };
    const std::vector<int> phrygian { 0, 1, 3, 5, 7, 8, 10 }; // the genre's own scale, 9
    const std::vector<int> phrygianDegrees { 0, 5, 5, 0, 5, 6, 0, 0, 3, 6, 4, 6, 4, 0, 3, 6 };
    const Case cases[] = {
        { 36, 36, { 0, 1, 2, 3, 5, 6, 7, 8, 9, 11 }, { 0, 7, 7, 3, 4, 9, 0, 0, 4, 6, 6, 9, 5, 0, 4, 6 } }, // "Messiaen 7"
        { 35, 35, { 0, 2, 4, 5, 6, 8, 10, 11 }, { 0, 5, 5, 0, 5, 7, 0, 0, 3, 6, 6, 7, 4, 0, 3, 6 } },      // "Messiaen 6"
        { 1, 1, { 0, 2, 4, 5, 7, 9, 11 }, { 0, 3, 3, 2, 3, 6, 0, 0, 3, 6, 4, 6, 4, 0, 3, 6 } },            // "Major"
        { 37, 9, phrygian, phrygianDegrees }, // the live custom row is no scale a run picks
        { 0, 9, phrygian, phrygianDegrees },  // nor is "Chromatic"
        { -1, 9, phrygian, phrygianDegrees }, // no parameter
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        auto request = popRequest (2, 16);
        request.key = 2;
        request.genreName = "Psy";
        request.genreScale = 9;
        request.scaleParameter = c.parameter;
        request.walk.flow = 1.0;
        request.walk.surprise = 0.0;
        const auto p = compose (request);
        EXPECT_EQ (p.genScale, c.walked);
        EXPECT_EQ ((int) juce::JSON::parse (p.report)["scaleMode"], 9) << "the story names the genre's scale";
        ASSERT_EQ (p.records.size(), c.degrees.size());
        for (size_t i = 0; i < p.records.size(); ++i)
        {
            const auto& r = p.records[i];
            EXPECT_EQ (r.degree, c.degrees[i]) << "step " << i;
            ASSERT_GE (r.degree, 0);
            ASSERT_LT (r.degree, (int) c.pitchClasses.size());
            EXPECT_EQ (r.note % 12, (c.pitchClasses[(size_t) r.degree] + request.key) % 12) << "step " << i;
        }
    }
}

TEST (ChordProgression, ChordsBesideALockedChordLeadToItFromItsOwnOctave)
{
    // Every dial that colours or chooses is set so that the chords are worked by hand: no hold
    // (flow 1), no colour, suspension or thinning, and a voicing chosen by closeness alone
    // (smoothness 1: the edit distance of the notes plus twice the top note's travel).
    auto request = popRequest (5, 2);
    request.walk.flow = 1.0;
    request.walk.richness = request.walk.sparseness = request.walk.suspension = 0.0;
    request.walk.smoothness = 1.0;
    request.walk.natural = 0.0;

    const auto patternOf = [] (std::initializer_list<juce::ValueTree> steps)
    {
        juce::ValueTree pattern ("pattern");
        for (const auto& step : steps)
            pattern.appendChild (step, nullptr);
        return pattern;
    };
    const auto step = [] (int key, int octave, const char* intervals, int inversion, bool lock)
    {
        juce::ValueTree s ("step");
        s.setProperty ("key", key, nullptr).setProperty ("octave", octave, nullptr).setProperty ("intervals", intervals, nullptr);
        if (inversion != 0)
            s.setProperty ("inversion", inversion, nullptr);
        if (lock)
            s.setProperty ("lock", true, nullptr);
        return s;
    };

    // After it: a locked C chord on step 0 sounds at note 12 x (octave + 2). The last slot is a
    // dominant (flow 1), and a weight of 0 on the major seventh leaves G, a plain {4, 7} on root
    // 55, voiced nearest to the locked chord's own notes.
    {
        static constexpr double noMajorSeventh[12] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0 };
        request.walk.surprise = 0.0;
        request.walk.degreeWeights = noMajorSeventh;
        struct Case
        {
            const char* name;
            int octave, inversion;
            const char* intervals;
            int note, noteInversion;
        };
        const Case cases[] = {
            { "above the walk's register", 4, 0, "4,7", 67, 1 }, // locked 72 76 79: G as 71 74 79
            { "below it", 1, 0, "4,7", 43, 0 },                 // locked 36 40 43: G as 43 47 50
            { "in its own inversion", 3, 2, "4,7", 67, 0 },     // locked 67 72 76: G as 67 71 74
            { "minor, two octaves up", 5, 0, "3,7", 67, 2 },    // locked 84 87 91: G as 74 79 83
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            request.pattern = patternOf ({ step (0, c.octave, c.intervals, c.inversion, true), step (0, 2, "4,7", 0, false) });
            const auto p = compose (request);
            ASSERT_EQ (p.records.size(), 2u);
            EXPECT_EQ (p.records[0].note, 12 * (c.octave + 2)) << "the locked chord stays where it was";
            EXPECT_EQ (p.records[0].inversion, c.inversion);
            EXPECT_EQ (p.records[1].note, c.note);
            EXPECT_EQ (p.records[1].inversion, c.noteInversion);
            EXPECT_EQ (ostrel::formatIntervals (p.records[1].shape), "4,7");
        }
        request.walk.degreeWeights = nullptr;
    }

    // Before it: with every chord after the first a substitute and every substitute a secondary
    // dominant, the chord before a locked D flat is its dominant, A flat seven (root 56), whatever
    // degree the walk stood on. From the C major of step 0 (48 52 55) it is voiced an octave down
    // in root position, 44 48 51 54: as near as its first inversion (48 51 54 56), and lower in
    // the order of the inversions.
    {
        static constexpr double alwaysSecondaryDominant[4] = { 1.0, 1.0, 1.0, 1.0 };
        request.steps = 3;
        request.walk.surprise = 1.0;
        request.walk.substitution = alwaysSecondaryDominant;
        request.pattern = patternOf ({ step (0, 2, "4,7", 0, false), step (0, 2, "4,7", 0, false), step (1, 3, "4,7", 0, true) });
        const auto p = compose (request);
        ASSERT_EQ (p.records.size(), 3u);
        EXPECT_EQ (p.records[0].note, 48);
        EXPECT_EQ (p.records[1].note, 44);
        EXPECT_EQ (p.records[1].degree, -1);
        EXPECT_EQ (p.records[1].inversion, 0);
        EXPECT_EQ (ostrel::formatIntervals (p.records[1].shape), "4,7,10");
        EXPECT_EQ (p.records[2].note, 61);
    }
}

TEST (ChordProgression, FormLayersMuteAndAccentBlocks)
{
    auto request = popRequest (11, 8);
    request.walk.flow = 1.0; // every slot a block of its own
    request.section = "verse";
    request.formState = juce::JSON::parse (R"({ "layers": { "chord": "half" } })");
    auto p = compose (request);
    for (size_t i = 0; i < p.records.size(); ++i)
        EXPECT_EQ (p.records[i].mute, i % 2 == 1 ? 1 : 0) << i;
    EXPECT_TRUE (p.story.endsWith ("4 rest steps.")) << p.story;
    EXPECT_EQ (juce::JSON::parse (p.report)["section"].toString(), "verse");

    request.formState = juce::JSON::parse (R"({ "layers": { "chord": false } })");
    p = compose (request);
    EXPECT_EQ (juce::JSON::parse (p.report)["blocks"].size(), 0);
    EXPECT_FALSE (p.story.contains ("Progression:"));
    EXPECT_TRUE (p.story.endsWith (" 8 rest steps.")) << p.story;

    request.steps = 5;
    request.formState = juce::JSON::parse (R"({ "layers": { "intensity": [0, 1] } })");
    int accents[5] {};
    const int runs = 2000;
    for (int seed = 1; seed <= runs; ++seed)
    {
        request.seed = seed;
        const auto q = compose (request);
        for (int b = 0; b < 5; ++b)
            accents[b] += q.records[(size_t) b].accent;
    }
    EXPECT_EQ (accents[0] + accents[1] + accents[2], 0);
    EXPECT_NEAR (accents[3] / (double) runs, 1.0 / 12.0, 0.02);
    EXPECT_NEAR (accents[4] / (double) runs, 0.5, 0.04);
}

TEST (ChordProgression, DeviationLanesKeepTheirSeedsAndFollowTheLength)
{
    // Worked with Python's integers from the 48-bit generator: state = (state x 0x5DEECE66D + 11)
    // mod 2^48, v = the low 32 bits of state >> 16, a value is (v x 100 >> 32) + 1; a lane's new
    // seed is (v x 0x3FFFFFFF >> 32) + 1 for the one draw started at (lane + 1) x 7919 + seed.
    EXPECT_EQ (chordDeviationValues (777)[0], 7);
    EXPECT_EQ (chordDeviationValues (777)[1], 97);
    EXPECT_EQ (chordDeviationValues (777)[2], 31);

    auto root = rootWithPattern();
    redrawChordDeviationLanes (root, 12345, 16, { 1, 2, 1, 1, 1, 16 }, nullptr);
    const std::int64_t expectedSeeds[6] = { 875396103, 563360915, 251325726, 1013032360, 700997172, 388961983 };
    const int expectedFourthValues[6] = { 59, 87, 95, 92, 20, 27 };
    const int expectedLengths[6] = { 16, 32, 16, 16, 16, 256 }; // iterations x 16 steps
    const auto chord = root.getChildWithName ("chord");
    for (int lane = 0; lane < 6; ++lane)
    {
        const auto tree = chord.getChildWithName (juce::String ("deviation:") + chordDeviationLaneIds()[(size_t) lane]);
        ASSERT_TRUE (tree.isValid());
        EXPECT_EQ ((juce::int64) tree["seed"], expectedSeeds[lane]);
        EXPECT_EQ (tree.getNumChildren(), expectedLengths[lane]);
        EXPECT_EQ ((int) tree.getChild (3)["value"], expectedFourthValues[lane]);
    }

    redrawChordDeviationLanes (root, 999, 4, { 1, 1, 1, 1, 1, 600 }, nullptr);
    const auto bright = chord.getChildWithName ("deviation:bright");
    EXPECT_EQ ((juce::int64) bright["seed"], expectedSeeds[0]);
    EXPECT_EQ (bright.getNumChildren(), 4);
    EXPECT_EQ (chord.getChildWithName ("deviation:retrig").getNumChildren(), 64) << "iterations are clamped to 16";
}

TEST (ChordProgression, BlockRedrawsChangeOneChordOnly)
{
    auto root = rootWithPattern();
    auto request = popRequest (1, 16);
    writeChordProgression (chordPattern (root), compose (request), request, nullptr);
    auto pattern = chordPattern (root);
    const auto before = pattern.createCopy();

    juce::Random random (5);
    EXPECT_FALSE (redrawChordBlock (pattern, 6, {}, 1, ChordBindings::scaleMaps_, random)) << "a held step starts no block";
    EXPECT_FALSE (redrawChordBlock (pattern, 99, {}, 1, ChordBindings::scaleMaps_, random));

    const auto redraw = redrawChordBlock (pattern, 5, {}, 1, ChordBindings::scaleMaps_, random);
    ASSERT_TRUE (redraw.has_value());
    const auto old = pattern.getChild (5);
    EXPECT_TRUE (redraw->rootClass != (int) old["key"]
                 || ostrel::formatIntervals (redraw->shape) != old["intervals"].toString());
    writeChordBlockRedraw (pattern, *redraw, nullptr);
    for (int i = 0; i < 16; ++i)
        if (i != 5)
            EXPECT_TRUE (pattern.getChild (i).isEquivalentTo (before.getChild (i))) << i;
    EXPECT_EQ ((int) pattern.getChild (5)["key"], redraw->rootClass);

    auto muted = pattern.getChild (8);
    muted.setProperty ("mute", 1, nullptr);
    EXPECT_FALSE (redrawChordBlock (pattern, 8, {}, 1, ChordBindings::scaleMaps_, random)) << "a muted block start";
}

TEST (ChordGenres, EveryGenreGeneratesValidProgressionsFromBothSources)
{
    for (int genre = 0; genre < StyleLoader::bakedGenreCount; ++genre)
    {
        const auto& block = StyleLoader::bakedBlock (genre);
        const ChordRuleTables tables (block);
        SCOPED_TRACE (StyleLoader::genreNames()[genre]);
        std::set<juce::String> stories;
        for (bool trained : { false, true })
        {
            for (int steps : { 16, 64, 128 })
            {
                for (std::int64_t seed : { 1, 2, 3 })
                {
                    ChordProgressionRequest request;
                    request.steps = steps;
                    request.seed = seed;
                    request.key = genre % 12;
                    request.genre = genre;
                    request.genreName = StyleLoader::genreNames()[genre];
                    request.genreScale = block.scaleIndex;
                    setGenreDials (request.walk, block);
                    tables.applyTo (request.walk);
                    request.trained = trained;
                    request.modelFile = juce::File (OSTREL_SOURCE_DIR).getChildFile ("Resources/Chord-" + request.genreName + ".bin");
                    request.modelGenreName = request.genreName;
                    juce::Random random (seed);
                    const auto p = composeChordProgression (request, random);
                    ASSERT_EQ ((int) p.records.size(), steps);
                    EXPECT_EQ (p.source, trained ? "trained" : "algorithmic");
                    for (size_t i = 0; i < p.records.size(); ++i)
                    {
                        const auto& r = p.records[i];
                        ASSERT_GE (r.note, 0);
                        ASSERT_LE (r.note, 127);
                        ASSERT_TRUE (validShape (r.shape));
                        if (i == 0)
                            ASSERT_EQ (r.held, 0);
                    }
                    stories.insert (p.story);
                }
            }
        }
        EXPECT_EQ (stories.size(), 18u) << "every run of a genre differs from the others";
    }
}

TEST (ChordGenres, BuiltInRowsAreDistinctAndInsideTheWalksLayouts)
{
    for (int a = 0; a < StyleLoader::bakedGenreCount; ++a)
    {
        const auto& block = StyleLoader::bakedBlock (a);
        const ChordRuleTables t (block);
        SCOPED_TRACE (StyleLoader::genreNames()[a]);
        for (int b = a + 1; b < StyleLoader::bakedGenreCount; ++b)
        {
            const ChordRuleTables u (StyleLoader::bakedBlock (b));
            EXPECT_FALSE (std::equal (std::begin (t.density), std::end (t.density), std::begin (u.density))
                          && std::equal (std::begin (t.roleWalk), std::end (t.roleWalk), std::begin (u.roleWalk)));
        }
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR (t.roleWalk[3 * r] + t.roleWalk[3 * r + 1] + t.roleWalk[3 * r + 2], 1.0, 1e-9);
        EXPECT_GE (t.substitution[0], 0.0);
        EXPECT_LE (t.substitution[0], 1.0);
        EXPECT_LE (t.substitution[1], t.substitution[2]);
        EXPECT_LE (t.substitution[2], t.substitution[3]);
        EXPECT_LE (t.substitution[3], 1.0);
        for (double w : t.degreeWeights)
            EXPECT_GE (w, 0.0);
        for (double v : t.voiceLeading)
            EXPECT_GE (v, 0.0);
        EXPECT_GE (block.scaleIndex, 0);
        EXPECT_LE (block.scaleIndex, 36);
    }

    // Choosing "Jazz" sets its dials and its scale.
    const auto jazz = genreParameterValues (StyleLoader::bakedBlock (7));
    const std::pair<const char*, int> expected[8] = { { "CHORD:GEN:FLOW", 70 }, { "CHORD:GEN:SURPRISE", 45 }, { "CHORD:GEN:RICHNESS", 85 },
                                                      { "CHORD:GEN:SPARSENESS", 10 }, { "CHORD:GEN:SUSPENSION", 10 },
                                                      { "CHORD:GEN:SMOOTHNESS", 70 }, { "CHORD:GEN:NATURAL", 40 }, { "CHORD:SCALE", 1 } };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_STREQ (jazz[(size_t) i].first, expected[i].first);
        EXPECT_EQ (jazz[(size_t) i].second, expected[i].second);
    }
}

TEST (ChordPatternTree, HoldsAreTidiedAsALoop)
{
    juce::ValueTree pattern ("pattern");
    // hold, chord, hold, rest, hold, hold(muted)
    const char* kinds[] = { "hold", "chord", "hold", "rest", "hold", "mutedhold" };
    for (auto* k : kinds)
    {
        juce::ValueTree s ("step");
        const juce::String kind (k);
        if (kind.contains ("hold"))
            s.setProperty ("hold", 1, nullptr);
        if (kind == "rest" || kind == "mutedhold")
            s.setProperty ("mute", 1, nullptr);
        s.setProperty ("intervals", "4,7", nullptr);
        pattern.appendChild (s, nullptr);
    }
    ostrel::normaliseChordHolds (pattern, nullptr);
    EXPECT_TRUE (pattern.getChild (2).hasProperty ("hold"));
    EXPECT_FALSE (pattern.getChild (4).hasProperty ("hold"));
    EXPECT_TRUE ((bool) pattern.getChild (4)["mute"]);
    EXPECT_FALSE (pattern.getChild (5).hasProperty ("hold"));
    EXPECT_FALSE (pattern.getChild (0).hasProperty ("hold")) << "the last step is a rest, so the first hold continues nothing";

    EXPECT_EQ (ostrel::chordBlockBounds (pattern, 2), (std::pair<int, int> { 1, 2 }));
    EXPECT_EQ (ostrel::chordBlockBounds (pattern, 3), (std::pair<int, int> { -1, 0 }));
    EXPECT_EQ (ostrel::chordBlockBounds (pattern, 9), (std::pair<int, int> { -1, 0 }));
}
