#include "StyleTestSupport.h"

#include "Utility/JsonProperty.h"

#include <gtest/gtest.h>

using Service::StyleLoader;
using styletest::json;
using styletest::oneLine;

TEST (StyleDocuments, FindPropertyOnlyAnswersForObjectMembers)
{
    const auto object = json (R"({"a": 1, "b": null})");

    ASSERT_NE (Utility::findProperty (object, "a"), nullptr);
    EXPECT_EQ (static_cast<int> (*Utility::findProperty (object, "a")), 1);
    ASSERT_NE (Utility::findProperty (object, "b"), nullptr) << "a null member is present";
    EXPECT_TRUE (Utility::findProperty (object, "b")->isVoid());

    EXPECT_EQ (Utility::findProperty (object, "c"), nullptr);
    EXPECT_EQ (Utility::findProperty (object, ""), nullptr);
    EXPECT_EQ (Utility::findProperty (json ("[1, 2]"), "0"), nullptr);
    EXPECT_EQ (Utility::findProperty (juce::var (3), "a"), nullptr);
    EXPECT_EQ (Utility::findProperty (juce::var(), "a"), nullptr);

    juce::var withMethod (new juce::DynamicObject());
    withMethod.getDynamicObject()->setMethod ("m", [] (const juce::var::NativeFunctionArgs&) { return juce::var(); });
    EXPECT_EQ (Utility::findProperty (withMethod, "m"), nullptr);
}

TEST (StyleDocuments, JsonFromOutsideIsRefusedWhenItNestsTooDeeply)
{
    const auto nested = [] (int depth) { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); };

    EXPECT_TRUE (Utility::parseJsonWithLimits (nested (64), 64, 1 << 20).isArray());
    EXPECT_TRUE (Utility::parseJsonWithLimits (nested (65), 64, 1 << 20).isVoid());
    EXPECT_TRUE (Utility::parseJsonWithLimits (nested (100000), 64, 1 << 20).isVoid());

    // Brackets inside strings, escaped quotes included, are not nesting.
    EXPECT_EQ (Utility::jsonNestingDepth (R"({"a": "[[[{{{", "b": "\"[[[", "c": [1]})"), 2);
    EXPECT_TRUE (Utility::parseJsonWithLimits (R"({"a": 1})", 64, 4).isVoid()) << "longer than the byte limit";
}

TEST (StyleDocuments, FlavourNamesFollowDocumentOrder)
{
    EXPECT_EQ (StyleLoader::flavourNames (json (R"({"flavours": {"zeta": {}, "alpha": {}}})")),
               juce::StringArray ({ "zeta", "alpha" }));
    EXPECT_TRUE (StyleLoader::flavourNames (json (R"({"flavours": ["a", "b"]})")).isEmpty());
    EXPECT_TRUE (StyleLoader::flavourNames (json (R"({})")).isEmpty());
}

TEST (StyleDocuments, DrawRuleOfAStage)
{
    const auto document = json (R"({
        "entry": {"rhythm": "r.main", "bass": "b.main"},
        "rules": {
            "r.main": {"kind": "pipeline", "stages": [
                {"id": "hat", "draw": "", "rules": ["x.bias", "x.pattern"]},
                {"id": "both", "rules": ["x.bias"]}]},
            "b.main": {"kind": "pipeline", "stages": [
                {"id": "both", "draw": "b.notes"},
                {"id": "hat", "draw": "b.other"}]},
            "x.bias": {"kind": "bias"},
            "x.pattern": {"kind": "pattern"}
        }})");

    // An empty draw falls through to the first drawing rule of the list.
    EXPECT_EQ (StyleLoader::drawRuleOfStage (document, "hat"), "x.pattern");
    // The rhythm pipeline answers first; when its stage has no draw rule, the bass pipeline is asked.
    EXPECT_EQ (StyleLoader::drawRuleOfStage (document, "both"), "b.notes");
    EXPECT_EQ (StyleLoader::drawRuleOfStage (document, "missing"), "");
    EXPECT_EQ (StyleLoader::drawRuleOfStage (document, ""), "");
    EXPECT_EQ (StyleLoader::drawRuleOfStage (json (R"({"rules": {}})"), "hat"), "");
}

TEST (StyleDocuments, InheritanceMergesObjectsAndReplacesEverythingElse)
{
    const auto base = json (R"({
        "meta": {"a": 1, "b": 2},
        "list": [1, 2, 3],
        "rules": {
            "x.rule": {"kind": "positions", "weights": {"1": 1}, "p": 0.5},
            "y.rule": {"kind": "choice", "options": {"a": 1, "b": 2}},
            "z.rule": {"kind": "choice", "options": {"a": 1, "b": 2}}
        }})");
    const auto derived = json (R"({
        "meta": {"b": null, "c": 3},
        "list": [9],
        "rules": {
            "x.rule": {"kind": "pattern", "onsets": ["1"]},
            "y.rule": {"options": {"c": 5}},
            "z.rule": {"options": {"b": 7}}
        },
        "extra": true})");

    const auto merged = StyleLoader::mergeInherited (base, derived);

    // A null in the derived document keeps the member with a null value.
    EXPECT_EQ (oneLine (merged["meta"]), R"({"a": 1, "b": null, "c": 3})");
    EXPECT_EQ (oneLine (merged["list"]), "[9]");
    // Rules of different kinds replace each other whole.
    EXPECT_EQ (oneLine (merged["rules"]["x.rule"]), R"({"kind": "pattern", "onsets": ["1"]})");
    // Option tables with no name in common replace; with a shared name they merge.
    EXPECT_EQ (oneLine (merged["rules"]["y.rule"]["options"]), R"({"c": 5})");
    EXPECT_EQ (oneLine (merged["rules"]["z.rule"]["options"]), R"({"a": 1, "b": 7})");
    EXPECT_TRUE (static_cast<bool> (merged["extra"]));

    // The inputs are not changed.
    EXPECT_EQ (oneLine (base["meta"]), R"({"a": 1, "b": 2})");
}

TEST (StyleDocuments, PatchKeysReachMembersThroughDottedPaths)
{
    const auto document = json (R"({
        "rules": {"chord.roleWalk": {"kind": "markov", "table": {"0": [0, 1]}}},
        "a": {"b": [10, 11, 12]},
        "macros": {"rhythm": {"density": 40}},
        "keep": 1})");

    struct Case
    {
        const char* patch;
        const char* path;
        const char* expected;
    };

    const Case cases[] = {
        { R"({"rules.chord.roleWalk.table": {"1": [1, 1]}})", "rules", R"({"chord.roleWalk": {"kind": "markov", "table": {"0": [0, 1], "1": [1, 1]}}})" },
        { R"({"rules.fills.x": {"kind": "choice", "options": {}}})", "rules", R"({"chord.roleWalk": {"kind": "markov", "table": {"0": [0, 1]}}, "fills.x": {"kind": "choice", "options": {}}})" },
        { R"({"a.b.2": null})", "a", R"({"b": [10, 11]})" },
        { R"({"a.b.3": 13})", "a", R"({"b": [10, 11, 12, 13]})" },
        { R"({"a.b.1": 99})", "a", R"({"b": [10, 99, 12]})" },
        { R"({"a.b.9": 13})", "a", R"({"b": [10, 11, 12]})" },
        { R"({"macros.rhythm.density": 70})", "macros", R"({"rhythm": {"density": 70}})" },
        { R"({"macros": {"melodic": {"range": 3}}})", "macros", R"({"rhythm": {"density": 40}, "melodic": {"range": 3}})" },
        { R"({"new.member.deep": 5})", "new", R"({"member": {"deep": 5}})" },
    };

    for (auto& c : cases)
    {
        const auto patched = StyleLoader::applyPatch (document, json (c.patch));
        EXPECT_EQ (oneLine (patched[juce::Identifier (c.path)]), c.expected) << c.patch;
    }

    const auto removed = StyleLoader::applyPatch (document, json (R"({"keep": null})"));
    EXPECT_FALSE (removed.hasProperty ("keep"));

    // The patched document is a copy.
    EXPECT_EQ (oneLine (document["a"]), R"({"b": [10, 11, 12]})");
    EXPECT_EQ (oneLine (StyleLoader::applyPatch (document, json ("[1]"))), "[1]");
}
