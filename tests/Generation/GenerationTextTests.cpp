// The small pure pieces of generation: identifier words, style tempo, gate reports, instrument
// default notes and macro dials.

#include "Service/Generation/GrammarRequest.h"
#include "Utility/InstrumentIndex.h"

#include <gtest/gtest.h>

TEST (IdentifierWords, SplitsCamelCaseAndDottedNames)
{
    const std::pair<const char*, const char*> cases[] {
        { "closedHat", "closed hat" }, { "kick.main", "kick main" }, { "HHOpen", "HH open" }, { "BD", "BD" },
        { "Kick", "Kick" },            { "offBeatHat", "off beat hat" }, { "hat2Open", "hat2 open" },
        { "plain words", "plain words" }, { "", "" }, { ".a", ".a" }, { "a.", "a." }, { "a.1", "a.1" },
        { "rim -> ratioOneTwo", "rim -> ratio one two" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (ostrel::identifierWords (input), juce::String (expected)) << input;
}

TEST (StyleTempo, ReadsTheDefaultOrTheMiddleOfAPositiveBand)
{
    const std::pair<const char*, double> cases[] {
        { R"({"meta":{"tempoBand":[120,126]}})", 123.0 },
        { R"({"meta":{"tempoBand":[0,126]}})", 0.0 },
        { R"({"meta":{"tempoDefault":0,"tempoBand":[120,126]}})", 0.0 },
        { R"({"meta":{"tempoDefault":97.5}})", 97.5 },
        { R"({"meta":{"tempoDefault":"fast","tempoBand":[100,110]}})", 105.0 },
        { R"({"meta":{"tempoBand":[120]}})", 0.0 },
        { R"({"meta":{"tempoBand":["a",126]}})", 0.0 },
        { R"({"name":"no meta"})", 0.0 },
        { R"([1,2])", 0.0 },
    };
    for (const auto& [json, expected] : cases)
        EXPECT_DOUBLE_EQ (ostrel::styleTempo (juce::JSON::parse (json)), expected) << json;
}

TEST (GateReport, WritesValuesOnlyWhenKnownAndOptionalTextsOnlyWhenSet)
{
    std::vector<Service::RhythmGrammar::GateRecord> gates (2);
    gates[0].gate = "density";
    gates[0].round = 2;
    gates[0].holds = true;
    gates[1].gate = "kick";
    gates[1].metric = "onsets";
    gates[1].role = "kick";
    gates[1].op = ">=";
    gates[1].value = 3.0;
    gates[1].threshold = 4.0;
    gates[1].valueKnown = true;
    gates[1].failed = true;
    gates[1].repairStage = "kickFill";

    const auto text = juce::JSON::toString (ostrel::gateReport (gates.cbegin(), gates.cend()), true);
    EXPECT_EQ (text, juce::String (R"([{"gate": "density", "round": 2, "failed": false, "holds": true}, )"
                                   R"({"gate": "kick", "round": 0, "failed": true, "metric": "onsets", "role": "kick", )"
                                   R"("value": 3.0, "op": ">=", "threshold": 4.0, "holds": false, "repairStage": "kickFill"}])"));
    EXPECT_EQ (ostrel::gateReport (gates.cend(), gates.cend()).size(), 0);
}

TEST (InstrumentIndex, GivesEachCodeItsNote)
{
    const std::pair<const char*, int> cases[] {
        { "BD", 36 }, { "EK", 60 }, { "SD", 38 }, { "RS", 37 }, { "CP", 39 }, { "LC", 64 }, { "MC", 63 }, { "HC", 62 },
        { "MONO", 36 }, { "LT", 41 }, { "MT", 45 }, { "HT", 48 }, { "CH", 42 }, { "OH", 46 }, { "CY", 49 }, { "CL", 75 },
        { "MA", 70 }, { "POLY", 48 }, { "CB", 56 }, { "CR", 49 }, { "RD", 51 }, { "AUX1", 67 }, { "AUX2", 68 },
        { "AUX3", 69 }, { "AUX4", 71 }, { "AC", -1 }, { "", -1 }, { "XX", 38 }, { "bd", 38 }, { "BD ", 38 },
    };
    for (const auto& [code, note] : cases)
        EXPECT_EQ (Utility::instrumentIndex (code), note) << "'" << code << "'";
}

TEST (MacroDials, RoundHalvesToEvenAndClampToTheDialRange)
{
    const std::pair<double, int> rounding[] { { 100.4, 100 }, { 49.5, 50 }, { 48.5, 48 }, { -0.5, 0 }, { 2.5, 2 } };
    for (const auto& [value, expected] : rounding)
        EXPECT_EQ (ostrel::roundHalfEvenToInt (value), expected) << value;

    std::map<juce::String, int> macros { { "flow", 150 }, { "surprise", -3 }, { "richness", 40 } };
    double flow = 0.2, surprise = 0.2, richness = 0.2, natural = 0.2;
    ostrel::readMacroDial (macros, "flow", flow);
    ostrel::readMacroDial (macros, "surprise", surprise);
    ostrel::readMacroDial (macros, "richness", richness);
    ostrel::readMacroDial (macros, "natural", natural);
    EXPECT_DOUBLE_EQ (flow, 1.0);
    EXPECT_DOUBLE_EQ (surprise, 0.0);
    EXPECT_DOUBLE_EQ (richness, 0.4);
    EXPECT_DOUBLE_EQ (natural, 0.2);
}
