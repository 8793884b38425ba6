#include "StyleTestSupport.h"

#include <gtest/gtest.h>

using Service::StyleLoader;
using styletest::json;

namespace
{
const char* const chordStyle = R"({
    "spec": "ostrel-style/1",
    "meta": {"trained": {"chord": "Jazz"}},
    "macros": {"chord": {"richness": 50, "sparseness": 10, "suspension": 20, "flow": 30, "smoothness": 40,
                         "surprise": 60, "natural": 70, "scale": "Dorian"}},
    "rules": {
        "chord.roleWalk": {"kind": "markov", "table": {"0": [0, 0.5, 0, 0.25, 2, 0.25], "1": [1, 1], "2": [2, 0.4, 0, 0.6]}},
        "chord.substitution": {"kind": "choice", "p": 0.3333,
                               "options": {"secondaryDominant": 0.25, "tritoneSub": {"w": 0.25}, "modalInterchange": 0.5}},
        "chord.density": {"kind": "voicing", "options": {
            "addSeventh": 1.7, "addNinth": {"w": 0.4}, "addUpper": {"w": 0.1},
            "suspend": {"w": 0.2, "value": {"sus2Preference": 0.6666}},
            "dropFifth": {"w": -0.5}, "thinTop": {"w": 0.3}, "openThird": {"w": 0.2}, "dropThird": {"w": 0.9}}},
        "chord.voiceLeading": {"kind": "values", "values": {"topTravel": 2, "inversionPull": 1.23456, "octavePull": 8, "naturalFloor": 0}},
        "chord.degreeWeights": {"kind": "values", "values": {"fifth": 2}},
        "chord.richnessVoicing": {"kind": "bias", "macro": "chord.richness", "targets": [
            {"rule": "chord.density", "field": "options.addNinth.w", "mode": "multiply", "map": [0, 9]},
            {"rule": "chord.density", "field": "options.addNinth.w", "mode": "set", "map": [-0.3, 1]}]}
    }})";

juce::String compileWith (const char* patch)
{
    StyleLoader::ChordBlock block;
    juce::String genre;
    return StyleLoader::compileChordStyle (StyleLoader::applyPatch (json (chordStyle), json (patch)), block, genre);
}
} // namespace

TEST (StyleChords, CompileTurnsAChordStyleIntoItsNumbers)
{
    StyleLoader::ChordBlock block;
    juce::String genre;
    ASSERT_EQ (StyleLoader::compileChordStyle (json (chordStyle), block, genre), "");

    EXPECT_EQ (genre, "Jazz");
    EXPECT_STREQ (block.genreName, "Jazz");
    EXPECT_EQ (block.scaleIndex, 7);
    EXPECT_DOUBLE_EQ (block.richness, 0.5);
    EXPECT_DOUBLE_EQ (block.natural, 0.7);

    // Weights of one role add up; row 1 is all role 1.
    const double walk[3][3] = { { 0.75, 0, 0.25 }, { 0, 1, 0 }, { 0.6, 0, 0.4 } };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_DOUBLE_EQ (block.roleWalk[r][c], walk[r][c]) << r << "," << c;

    EXPECT_DOUBLE_EQ (block.substitutionGate, 0.333);
    EXPECT_DOUBLE_EQ (block.substitutionThresholds[0], 0.25);
    EXPECT_DOUBLE_EQ (block.substitutionThresholds[1], 0.5);
    EXPECT_DOUBLE_EQ (block.substitutionThresholds[2], 1.0);

    // A bare number is its weight, clamped; only a "set" bias with a two-point map counts.
    EXPECT_DOUBLE_EQ (block.addSeventh.base, 1.0);
    EXPECT_DOUBLE_EQ (block.addSeventh.span, 0.0);
    EXPECT_DOUBLE_EQ (block.addNinth.base, -0.3);
    EXPECT_DOUBLE_EQ (block.addNinth.span, 1.3);
    EXPECT_DOUBLE_EQ (block.addUpper.base, 0.1);
    EXPECT_DOUBLE_EQ (block.dropFifth.base, 0.0);
    EXPECT_DOUBLE_EQ (block.sus2Preference, 0.667);
    // dropThird's own weight is never read.
    EXPECT_DOUBLE_EQ (block.dropThird.base, 0.0);
    EXPECT_DOUBLE_EQ (block.dropThird.span, 0.0);

    EXPECT_DOUBLE_EQ (block.inversionPull, 1.235);
    EXPECT_DOUBLE_EQ (block.naturalFloor, 0.0);

    for (int i = 0; i < 12; ++i)
        EXPECT_DOUBLE_EQ (block.degreeWeights[i], i == 7 ? 2.0 : 1.0) << i;
}

TEST (StyleChords, CompileReportsTheFirstProblem)
{
    struct Case
    {
        const char* patch;
        const char* problem;
    };

    const Case cases[] = {
        { R"({"spec": "ostrel-style/2"})", "spec is not ostrel-style/1" },
        { R"({"macros.chord": null})", "macros.chord is missing" },
        { R"({"macros.chord.richness": 50.5})", "macros.chord.richness must be an integer 0..100" },
        { R"({"macros.chord.richness": -1})", "macros.chord.richness must be an integer 0..100" },
        { R"({"macros.chord.natural": "50"})", "macros.chord.natural must be an integer 0..100" },
        { R"({"macros.chord.scale": null})", "macros.chord.scale is missing" },
        { R"({"macros.chord.scale": "dorian"})", "macros.chord.scale 'dorian' is not a Ostrel scale name" },
        { R"({"rules": null})", "rules is missing" },
        { R"({"rules.chord.roleWalk.table": null})", "rules.chord.roleWalk.table is missing" },
        { R"({"rules.chord.roleWalk.table.1": [0, 0.5, 1]})", "rules.chord.roleWalk.table row 1 is malformed" },
        { R"({"rules.chord.roleWalk.table.0": [3, 1]})", "rules.chord.roleWalk.table row 0 has a bad entry" },
        { R"({"rules.chord.roleWalk.table.0": [0, -0.5, 1, 1.5]})", "rules.chord.roleWalk.table row 0 has a bad entry" },
        { R"({"rules.chord.roleWalk.table.2": [0, 0.5, 1, 0.4]})", "rules.chord.roleWalk.table row 2 does not sum to 1" },
        { R"({"rules.chord.substitution": null})", "rules.chord.substitution is missing" },
        { R"({"rules.chord.substitution.options": null})", "rules.chord.substitution.options is missing" },
        { R"({"rules.chord.substitution.p": null})", "rules.chord.substitution.p is missing" },
        { R"({"rules.chord.substitution.p": "x"})", "rules.chord.substitution.p must be a number (the substitution gate, 0..1)" },
        { R"({"rules.chord.substitution.options.tritoneSub": null})",
          "rules.chord.substitution.options needs secondaryDominant, tritoneSub and modalInterchange" },
        { R"({"rules.chord.substitution.options.borrowParallel": "x"})",
          "rules.chord.substitution.options.borrowParallel needs a weight" },
        { R"({"rules.chord.substitution.options.secondaryDominant": 0.255})", "rules.chord.substitution weights must be whole percents" },
        { R"({"rules.chord.substitution.options": {"secondaryDominant": 0, "tritoneSub": 0, "modalInterchange": 0}})",
          "rules.chord.substitution weights are all zero" },
        { R"({"rules.chord.density": null})", "rules.chord.density.options is missing" },
        { R"({"rules.chord.density.options.suspend.value": null})",
          "rules.chord.density.options.suspend.value.sus2Preference is missing" },
        { R"({"rules.chord.density.options.thinTop": null})", "rules.chord.density.options.thinTop is missing" },
        { R"({"rules.chord.density.options.openThird.w": null})", "chord.density.options.openThird has no w and no bias sets it" },
        { R"({"rules.chord.voiceLeading": null})", "rules.chord.voiceLeading.values is missing" },
        { R"({"rules.chord.voiceLeading.values.octavePull": -1})", "rules.chord.voiceLeading.values.octavePull is missing or negative" },
        { R"({"rules.chord.degreeWeights.values": null})", "rules.chord.degreeWeights.values is missing" },
        { R"({"rules.chord.degreeWeights.values.octave": 1})", "rules.chord.degreeWeights.values.octave is not an interval name" },
        { R"({"rules.chord.degreeWeights.values.fifth": -2})", "rules.chord.degreeWeights.values.fifth must be a number >= 0" },
    };

    for (auto& c : cases)
        EXPECT_EQ (compileWith (c.patch), c.problem) << c.patch;

    StyleLoader::ChordBlock block;
    juce::String genre;
    EXPECT_EQ (StyleLoader::compileChordStyle (json ("[1]"), block, genre), "not a JSON object");
}

TEST (StyleChords, CompileDefaultsAndRoundsWithoutTouchingTheBlockOnFailure)
{
    StyleLoader::ChordBlock block;
    juce::String genre;

    auto noGenre = StyleLoader::applyPatch (json (chordStyle), json (R"({"meta": null, "rules.chord.degreeWeights.values.fifth": null})"));
    ASSERT_EQ (StyleLoader::compileChordStyle (noGenre, block, genre), "");
    EXPECT_EQ (genre, "Pop");

    for (auto weight : block.degreeWeights)
        EXPECT_DOUBLE_EQ (weight, 1.0);

    block.richness = 0.123;
    EXPECT_NE (StyleLoader::compileChordStyle (StyleLoader::applyPatch (json (chordStyle), json (R"({"rules": null})")), block, genre), "");
    EXPECT_DOUBLE_EQ (block.richness, 0.123);
}

TEST (StyleChords, DensityBiasNeedsASetTargetWithATwoPointMap)
{
    const auto rules = json (R"({
        "a.bias": {"kind": "bias", "targets": [
            {"rule": "chord.density", "field": "options.thinTop.w", "mode": "add", "map": [0, 1]},
            {"rule": "chord.density", "field": "options.thinTop.w", "mode": "set", "map": [0, 1, 2]},
            {"rule": "chord.density", "field": "options.thinTop.w", "mode": "set", "map": [0.25, 0.5]}]},
        "b.bias": {"kind": "bias", "targets": [
            {"rule": "chord.density", "field": "options.thinTop.w", "mode": "set", "map": [0.9, 1]}]},
        "c.notBias": {"kind": "choice", "targets": [
            {"rule": "chord.density", "field": "options.dropFifth.w", "mode": "set", "map": [0.9, 1]}]}})");

    const auto thinTop = StyleLoader::findDensityBias (rules, "thinTop");
    ASSERT_TRUE (thinTop.has_value());
    EXPECT_DOUBLE_EQ (thinTop->base, 0.25);
    EXPECT_DOUBLE_EQ (thinTop->span, 0.25);

    EXPECT_FALSE (StyleLoader::findDensityBias (rules, "dropFifth").has_value());
    EXPECT_FALSE (StyleLoader::findDensityBias (json ("[]"), "thinTop").has_value());
}

TEST (StyleChords, ValidatorMessagesGetHintsForMisplacedContent)
{
    const auto document = json (R"({"macros": {"rhythm": {"density": 1}, "chord": {"richness": 50}}})");

    EXPECT_EQ (StyleLoader::describeProblems (document, ""), "");
    EXPECT_EQ (StyleLoader::describeProblems (document, "/macros/richness: unknown property 'richness'"),
               "/macros/richness: unknown property 'richness' (the knob lives at macros.chord.richness)");
    EXPECT_EQ (StyleLoader::describeProblems (document, "/macros/zap: unknown property 'zap'"),
               "/macros/zap: unknown property 'zap'");
    EXPECT_EQ (StyleLoader::describeProblems (document, "/rules/chord: missing required property 'kind'"),
               "/rules/chord: missing required property 'kind' (a rule is written whole, {kind, ...}, at its dotted id: rules.family.name)");
    EXPECT_EQ (StyleLoader::describeProblems (document, "/rules/a.b: expected object, got array"), "/rules/a.b: expected object, got array");
}

TEST (StyleChords, BakedTableHoldsTwelveGenres)
{
    StyleLoader loader ({}, {});
    loader.resetToBakedTable();

    EXPECT_EQ (loader.getStatus(), "baked style table (12 chord genres)");

    {
        const juce::ScopedReadLock sl (loader.getLock());
        const auto& rows = loader.getChordGenres();
        ASSERT_EQ (rows.size(), 12u);
        EXPECT_EQ (rows[4].name, "House");
        EXPECT_STREQ (rows[4].block.genreName, "House");
        EXPECT_EQ (rows[4].block.scaleIndex, 7);
        EXPECT_DOUBLE_EQ (rows[4].block.roleWalk[1][0], 0.7);
        EXPECT_DOUBLE_EQ (rows[9].block.degreeWeights[10], 2.0);

        for (auto& row : rows)
        {
            EXPECT_TRUE (row.id.isEmpty());
            EXPECT_FALSE (row.fromStyle);
            EXPECT_TRUE (row.matchesBaked);
        }
    }

    EXPECT_EQ (loader.chordGenre (-5).label, "Psy");
    EXPECT_EQ (loader.chordGenre (1000).label, "Cinematic");
    EXPECT_EQ (loader.chordGenre (1000).genreIndex, 11);
}
