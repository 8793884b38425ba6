#include "RhythmTestSupport.h"

using namespace rhythmtest;

namespace
{
/** Applies one bias with the macro at `value` and returns the bent rules and roles as one JSON line. */
juce::String bend (const juce::String& targets, int value, const juce::String& rules, const juce::String& roles = "{}",
                   const juce::String& macro = "rhythm.m")
{
    const auto document = json ("{'entry': {'biases': ['b']}, 'rules': {'b': {'kind': 'bias', 'macro': '" + macro + "', 'targets': " + targets
                                + "}, 'r': " + rules + "}, 'roles': " + roles + "}");
    auto workingRules = Utility::findProperty (document, "rules")->clone();
    auto workingRoles = Utility::findProperty (document, "roles")->clone();
    RG::applyMacroBiases (document, workingRules, workingRoles, "rhythm", [value] (const juce::String&) { return value; });

    const auto rule = *Utility::findProperty (workingRules, "r");
    return juce::JSON::toString (rule, true) + " " + juce::JSON::toString (workingRoles, true);
}

juce::String expected (const juce::String& rule, const juce::String& roles = "{}")
{
    return juce::JSON::toString (json (rule), true) + " " + juce::JSON::toString (json (roles), true);
}
} // namespace

TEST (RhythmBiases, MapsAndModes)
{
    struct Case
    {
        juce::String targets;
        int macro;
        juce::String rule, result;
    };

    const Case cases[] = {
        // Linear 0.5..2 at 50 is 1.25; exponential is 1.
        { "[{'rule': 'r', 'field': 'p', 'map': [0.5, 2]}]", 50, "{'p': 2}", "{'p': 2.5}" },
        { "[{'rule': 'r', 'field': 'p', 'map': [0.5, 2], 'curve': 'exp'}]", 50, "{'p': 2}", "{'p': 2.0}" },
        { "[{'rule': 'r', 'field': 'p', 'map': [0, 2], 'curve': 'exp'}]", 100, "{'p': 2}", "{'p': 0.0}" },
        { "[{'rule': 'r', 'field': 'p', 'map': [1, 3], 'mode': 'add'}]", 100, "{'p': 2}", "{'p': 5.0}" },
        { "[{'rule': 'r', 'field': 'p', 'map': [1, 3], 'mode': 'set'}]", 0, "{'p': 2}", "{'p': 1.0}" },
        { "[{'rule': 'r', 'field': 'p', 'map': [1, 3], 'mode': 'set'}]", 0, "{'p': {'default': 0.5}}", "{'p': {'default': 1.0}}" },
        { "[{'rule': 'r', 'field': 'p', 'map': [1, 3], 'mode': 'set'}]", 0, "{'p': 'x'}", "{'p': 'x'}" },
        { "[{'rule': 'r', 'field': 'p', 'map': ['a', 3]}]", 0, "{'p': 2}", "{'p': 2.0}" },        // a non-number map element counts 1
        { "[{'rule': 'r', 'field': 'p', 'map': [2]}]", 0, "{'p': 2}", "{'p': 2}" },               // no two-element map
        { "[{'field': 'p', 'map': [2, 2]}]", 0, "{'p': 2}", "{'p': 2}" },                          // no rule and no stage
        { "[{'rule': 'r', 'field': 'ms.1', 'map': [2, 2]}]", 0, "{'ms': [1, 3]}", "{'ms': [1, 6.0]}" },
        { "[{'rule': 'r', 'field': 'ms.2', 'map': [2, 2]}]", 0, "{'ms': [1, 3]}", "{'ms': [1, 3]}" },
        { "[{'rule': 'r', 'field': 'ms..1', 'map': [2, 2]}]", 0, "{'ms': [1, 3]}", "{'ms': [1, 3]}" },
        // Two targets on one number act in order: multiply, then add.
        { "[{'rule': 'r', 'field': 'p', 'map': [3, 3]}, {'rule': 'r', 'field': 'p', 'map': [1, 1], 'mode': 'add'}]", 0, "{'p': 2}", "{'p': 7.0}" },
        // Tables: every numeric entry, or those named by positions and options.
        { "[{'rule': 'r', 'map': [2, 2]}]", 0, "{'weights': {'1': 1, '2': 'x', '3': 3}}", "{'weights': {'1': 2.0, '2': 'x', '3': 6.0}}" },
        { "[{'rule': 'r', 'field': 'velocityAt', 'positions': ['1'], 'options': ['3'], 'map': [2, 2]}]", 0,
          "{'velocityAt': {'1': 1, '2': 1, '3': 1}}", "{'velocityAt': {'1': 2.0, '2': 1, '3': 2.0}}" },
        // Option weights: objects get "w" first; the "count" field bends count.options.
        { "[{'rule': 'r', 'options': ['a', 'b', 'c'], 'map': [2, 2]}]", 0, "{'options': {'a': 1, 'b': {'x': 1}, 'c': 'y'}}",
          "{'options': {'a': 2.0, 'b': {'x': 1, 'w': 2.0}, 'c': 'y'}}" },
        { "[{'rule': 'r', 'field': 'count', 'options': ['2'], 'map': [3, 3]}]", 0, "{'count': {'options': {'1': 1, '2': 1}}}",
          "{'count': {'options': {'1': 1, '2': 3.0}}}" },
        { "[{'rule': 'r', 'field': 'count.options', 'options': ['2'], 'map': [3, 3]}]", 0, "{'count': {'options': {'1': 1, '2': 1}}}",
          "{'count': {'options': {'1': 1, '2': 3.0}}}" },
    };

    for (auto& c : cases)
        EXPECT_EQ (bend (c.targets, c.macro, c.rule), expected (c.result)) << c.targets << " " << c.rule;
}

TEST (RhythmBiases, WeighingByShape)
{
    // Density: 4 of 16 onsets gives a factor 1.25 at value 2, 16 onsets 2; no onsets keeps the weight.
    EXPECT_EQ (bend ("[{'rule': 'r', 'weighBy': 'density', 'map': [2, 2]}]", 0,
                     "{'options': {'a': {'w': 1, 'onsets': ['1', '2', '3', '4']}, 'b': {'onsets': ['1', '1e', '1&', '1a', '2', '2e', '2&', '2a', "
                     "'3', '3e', '3&', '3a', '4', '4e', '4&', '4a']}, 'c': 3}}"),
               expected ("{'options': {'a': {'w': 1.25, 'onsets': ['1', '2', '3', '4']}, 'b': {'onsets': ['1', '1e', '1&', '1a', '2', '2e', '2&', "
                         "'2a', '3', '3e', '3&', '3a', '4', '4e', '4&', '4a'], 'w': 2.0}, 'c': 3.0}}"));

    // Syncopation on a weights table bends only the off-beat positions.
    EXPECT_EQ (bend ("[{'rule': 'r', 'weighBy': 'syncopation', 'map': [0.5, 0.5]}]", 0, "{'weights': {'1': 1, '1&': 1, '2e': 1}}"),
               expected ("{'weights': {'1': 1, '1&': 0.5, '2e': 0.5}}"));

    // Syncopation on options: the share of off-beat onsets.
    EXPECT_EQ (bend ("[{'rule': 'r', 'weighBy': 'syncopation', 'map': [3, 3]}]", 0,
                     "{'options': {'a': {'w': 2, 'onsets': ['1', '1&']}, 'b': {'w': 1, 'onsets': []}}}"),
               expected ("{'options': {'a': {'w': 4.0, 'onsets': ['1', '1&']}, 'b': {'w': 1.0, 'onsets': []}}}"));

    // Density has no effect on a weights table.
    EXPECT_EQ (bend ("[{'rule': 'r', 'weighBy': 'density', 'map': [3, 3]}]", 0, "{'weights': {'1&': 1}}"), expected ("{'weights': {'1&': 1}}"));
}

TEST (RhythmBiases, RolePathsAndPrefixes)
{
    const auto roles = "{'kick': {'presence': 0.5, 'timing': {'mean': 2}}, 'hat': {'presence': {'default': 0.4}, 'timing': {'mean': 3}}, 'x': 1}";

    // "roles.*.timing" with no field of its own bends that path in every role.
    EXPECT_EQ (bend ("[{'rule': 'roles.*.timing.mean', 'map': [2, 2]}]", 0, "{}", roles),
               expected ("{}", "{'kick': {'presence': 0.5, 'timing': {'mean': 4.0}}, 'hat': {'presence': {'default': 0.4}, 'timing': {'mean': 6.0}}, 'x': 1}"));

    // A role path with a field of its own joins the two.
    EXPECT_EQ (bend ("[{'rule': 'roles.kick.timing', 'field': 'mean', 'map': [0, 0], 'mode': 'set'}]", 0, "{}", roles),
               expected ("{}", "{'kick': {'presence': 0.5, 'timing': {'mean': 0.0}}, 'hat': {'presence': {'default': 0.4}, 'timing': {'mean': 3}}, 'x': 1}"));

    // "roles.hat" alone bends the role object itself: only its "default" when it has one, else all its numbers.
    EXPECT_EQ (bend ("[{'rule': 'roles.kick', 'map': [2, 2]}]", 0, "{}", roles),
               expected ("{}", "{'kick': {'presence': 1.0, 'timing': {'mean': 2}}, 'hat': {'presence': {'default': 0.4}, 'timing': {'mean': 3}}, 'x': 1}"));
    EXPECT_EQ (bend ("[{'rule': 'roles.hat.presence', 'map': [2, 2]}]", 0, "{}", roles),
               expected ("{}", "{'kick': {'presence': 0.5, 'timing': {'mean': 2}}, 'hat': {'presence': {'default': 0.8}, 'timing': {'mean': 3}}, 'x': 1}"));

    // The part prefix decides which grammar applies a bias.
    EXPECT_EQ (bend ("[{'rule': 'r', 'field': 'p', 'map': [2, 2]}]", 0, "{'p': 1}", "{}", "melodic.m"), expected ("{'p': 1}"));
}

TEST (RhythmBiases, StageTargetsAndTheRhythmLookup)
{
    // A stage target bends the rule that stage draws from; the dial in the request wins over the style's default.
    const auto style = json ("{'macros': {'rhythm': {'density': 80}}, 'entry': {'rhythm': 'main', 'biases': ['b']}, 'rules': {"
                             "'main': {'stages': [{'id': 'hats', 'draw': 'h'}]},"
                             "'b': {'macro': 'rhythm.density', 'targets': [{'stage': 'hats', 'field': 'p', 'map': [0, 1]}, {'stage': 'none', 'field': 'p', 'map': [5, 5]}]},"
                             "'h': {'p': 1}}}");

    for (auto [dial, p] : { std::pair<int, double> { -1, 0.8 }, { 0, 0.0 }, { 30, 0.3 } })
    {
        RG::Params params;

        if (dial >= 0)
            params.dials["density"] = dial;

        RG::Report report;
        std::vector<RG::Track> tracks;
        RG::Context context (style, params, report, tracks);
        RG::applyBiases (context);
        EXPECT_DOUBLE_EQ ((double) *Utility::findProperty (*Utility::findProperty (context.rules, "h"), "p"), p) << dial;
        // The loaded document is never bent.
        EXPECT_EQ ((int) *Utility::findProperty (*Utility::findProperty (*Utility::findProperty (style, "rules"), "h"), "p"), 1);
    }
}

TEST (RhythmBiases, ResolvePathAndCombine)
{
    auto value = json ("{'a': {'b': [10, {'c': 3}]}}");
    ASSERT_NE (RG::resolvePath (value, "a.b.1.c"), nullptr);
    EXPECT_EQ ((int) *RG::resolvePath (value, "a.b.1.c"), 3);
    EXPECT_EQ (RG::resolvePath (value, ""), &value);
    EXPECT_EQ (RG::resolvePath (value, "a.b.2"), nullptr);
    EXPECT_EQ (RG::resolvePath (value, "a.b.x"), nullptr);
    EXPECT_EQ (RG::resolvePath (value, "a.b.0.c"), nullptr);
    EXPECT_EQ (RG::resolvePath (value, "a."), nullptr);

    juce::var n (4);
    RG::combineBiasValue (2.0, n, "multiply");
    EXPECT_EQ ((double) n, 8.0);
    RG::combineBiasValue (2.0, n, "add");
    EXPECT_EQ ((double) n, 10.0);
    RG::combineBiasValue (2.0, n, "set");
    EXPECT_EQ ((double) n, 2.0);
    juce::var text ("x");
    RG::combineBiasValue (2.0, text, "set");
    EXPECT_EQ (text.toString(), "x");
}
