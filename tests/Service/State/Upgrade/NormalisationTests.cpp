// Normalisation: obsolete subtrees and the sizing of every deviation lane to its pattern length
// times its iteration count.

#include "Service/State/StateUpgrade.h"
#include "UpgradeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace upgradetest;

namespace
{
juce::ValueTree melodicStateWithSteps (int steps)
{
    juce::ValueTree state ("Ostrel");
    juce::ValueTree melodic ("melodic");
    juce::ValueTree pattern ("pattern");

    for (int i = 0; i < steps; ++i)
        pattern.appendChild (juce::ValueTree ("step"), nullptr);

    melodic.appendChild (pattern, nullptr);
    melodic.appendChild (juce::ValueTree ("deviation:velocity"), nullptr);
    state.appendChild (melodic, nullptr);
    return state;
}

juce::ValueTree param (const juce::String& id, const juce::var& value)
{
    juce::ValueTree node ("PARAM");
    node.setProperty ("id", id, nullptr);
    node.setProperty ("value", value, nullptr);
    return node;
}

int velocityLaneSteps (const juce::ValueTree& state)
{
    return probe (state, "melodic/deviation:velocity#step").getIntValue();
}
} // namespace

TEST (Normalisation, IterationCountFromParameterValue)
{
    struct Case
    {
        const char* name;
        juce::var value;
        int expectedSteps; // 16 melodic steps x the count
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    juce::Array<juce::var> array;
    array.add (3);

    const Case cases[] = {
        { "text 2", "2", 32 },
        { "text 2.5 rounds to even", "2.5", 32 },
        { "text 3.5 rounds to even", "3.5", 64 },
        { "text 1.5", "1.5", 32 },
        { "text 16.5 rounds to 16", "16.5", 256 },
        { "text 15.5 rounds to 16", "15.5", 256 },
        { "text 0.5 rounds to 0, outside", "0.5", 64 },
        { "text with blanks", " 3 ", 48 },
        { "text with plus", "+2", 32 },
        { "text exponent", "1e1", 160 },
        { "text leading point", ".5", 64 },
        { "text trailing point", "5.", 80 },
        { "text point only", ".", 64 },
        { "text exponent without digits", "1e", 64 },
        { "text with trailing words", "2 x", 64 },
        { "text abc", "abc", 64 },
        { "text 17", "17", 64 },
        { "text 0", "0", 64 },
        { "text negative", "-2", 64 },
        { "text overflowing exponent", "1e999", 64 },
        { "text hex", "0x2", 64 },
        { "void", juce::var(), 64 },
        { "int 3", 3, 48 },
        { "int64 5", juce::var (static_cast<juce::int64> (5)), 80 },
        { "double 2.5", 2.5, 32 },
        { "double NaN", nan, 64 },
        { "double infinity", std::numeric_limits<double>::infinity(), 64 },
        { "bool true", true, 16 },
        { "array", array, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto state = melodicStateWithSteps (16);
        state.appendChild (param ("VELOCITY:ITERATIONS", c.value), nullptr);

        ostrel::normaliseState (state);

        EXPECT_EQ (velocityLaneSteps (state), c.expectedSteps);
    }
}

TEST (Normalisation, IterationTableKeys)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> params; // type:id, value
        int expectedSteps;
    };

    const Case cases[] = {
        { "no parameter: one pass", {}, 16 },
        { "lower-case prefix", { { "PARAM:velocity:ITERATIONS", "2" } }, 32 },
        { "suffix must be upper case", { { "PARAM:VELOCITY:iterations", "2" } }, 16 },
        { "another lane's count", { { "PARAM:OCTAVE:ITERATIONS", "3" } }, 16 },
        { "the later node wins", { { "PARAM:VELOCITY:ITERATIONS", "2" }, { "PARAM:VELOCITY:ITERATIONS", "3" } }, 48 },
        { "only PARAM nodes count", { { "OTHER:VELOCITY:ITERATIONS", "2" } }, 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto state = melodicStateWithSteps (16);

        for (const auto& [typeAndId, value] : c.params)
        {
            const juce::String text (typeAndId);
            juce::ValueTree node (juce::Identifier (text.upToFirstOccurrenceOf (":", false, false)));
            node.setProperty ("id", text.fromFirstOccurrenceOf (":", false, false), nullptr);
            node.setProperty ("value", value, nullptr);
            state.appendChild (node, nullptr);
        }

        ostrel::normaliseState (state);

        EXPECT_EQ (velocityLaneSteps (state), c.expectedSteps);
    }
}

TEST (Normalisation, MelodicLaneLengths)
{
    {
        SCOPED_TRACE ("128 steps x 16 passes is the cap");
        auto state = melodicStateWithSteps (128);
        state.appendChild (param ("VELOCITY:ITERATIONS", 16), nullptr);
        ostrel::normaliseState (state);
        EXPECT_EQ (velocityLaneSteps (state), 2048);
    }
    {
        SCOPED_TRACE ("a longer pattern is capped as well");
        auto state = melodicStateWithSteps (200);
        state.appendChild (param ("VELOCITY:ITERATIONS", 16), nullptr);
        ostrel::normaliseState (state);
        EXPECT_EQ (velocityLaneSteps (state), 2048);
    }
    {
        SCOPED_TRACE ("without a melodic pattern the lanes keep their steps");
        auto state = parseState (R"(<Ostrel><melodic><deviation:velocity><step value="5"/><step value="6"/>
                                     </deviation:velocity></melodic></Ostrel>)");
        const auto before = state.createCopy();
        ostrel::normaliseState (state);
        EXPECT_TRUE (state.isEquivalentTo (before));
    }
    {
        SCOPED_TRACE ("shrinking drops the last steps and leaves other children alone");
        auto state = parseState (R"(<Ostrel><melodic><pattern><step/><step/></pattern>
                                     <deviation:velocity seed="1"><step value="5"/><note/><step value="6"/>
                                     <step value="7"/><step value="8"/></deviation:velocity></melodic></Ostrel>)");
        ostrel::normaliseState (state);
        expectAll (state, {
                              { "melodic/deviation:velocity#step", "2" },
                              { "melodic/deviation:velocity#note", "1" },
                              { "melodic/deviation:velocity/step[0]@value", "5" },
                              { "melodic/deviation:velocity/step[1]@value", "6" },
                          });
    }
    {
        SCOPED_TRACE ("older layout: lanes at the root follow a root pattern");
        auto state = parseState (R"(<Ostrel><pattern><step/><step/><step/></pattern>
                                     <deviation:octave seed="0"/></Ostrel>)");
        ostrel::normaliseState (state);
        expectAll (state, {
                              { "deviation:octave#step", "3" },
                              { "deviation:octave/step[2]@value", "5" },
                          });
    }
}

TEST (Normalisation, AutomationLaneFollowsItsPart)
{
    struct Case
    {
        const char* name;
        const char* automationLane; // the "automation:automat1" element, or empty for none
        const char* rhythm;
        const char* chord;
        int expectedSteps; // AUTOMAT1:ITERATIONS is 2; the melodic pattern has 5 steps
    };

    const Case cases[] = {
        { "no automation lane: melodic", "", "", "", 10 },
        { "sequencer missing: melodic", "<automation:automat1/>", "", "", 10 },
        { "sequencer 0: melodic", R"(<automation:automat1 sequencer="0"/>)", "", "", 10 },
        { "sequencer 48: melodic", R"(<automation:automat1 sequencer="48"/>)", R"(<rhythm steps="16"/>)", "", 10 },
        { "rhythm voice 3 with its own 12 steps", R"(<automation:automat1 sequencer="19"/>)",
          R"(<rhythm steps="16"><voice index="3" voiceSteps="12"/></rhythm>)", "", 24 },
        { "voice steps 0 follow the rhythm", R"(<automation:automat1 sequencer="19"/>)",
          R"(<rhythm steps="16"><voice index="3" voiceSteps="0"/></rhythm>)", "", 32 },
        { "voice steps beyond the rhythm follow the rhythm", R"(<automation:automat1 sequencer="19"/>)",
          R"(<rhythm steps="16"><voice index="3" voiceSteps="20"/></rhythm>)", "", 32 },
        { "voice missing: the rhythm length", R"(<automation:automat1 sequencer="19"/>)",
          R"(<rhythm steps="16"><voice index="2" voiceSteps="4"/></rhythm>)", "", 32 },
        { "voice found by position when it has no index", R"(<automation:automat1 sequencer="17"/>)",
          R"(<rhythm steps="16"><other/><voice voiceSteps="6"/></rhythm>)", "", 12 },
        { "rhythm without steps: melodic", R"(<automation:automat1 sequencer="19"/>)",
          R"(<rhythm><voice index="3" voiceSteps="12"/></rhythm>)", "", 10 },
        { "chord with 3 steps", R"(<automation:automat1 sequencer="40"/>)", "",
          "<chord><pattern><step/><step/><step/><other/></pattern></chord>", 6 },
        { "chord without steps: melodic", R"(<automation:automat1 sequencer="32"/>)", "",
          "<chord><pattern/></chord>", 10 },
        { "huge rhythm length is capped", R"(<automation:automat1 sequencer="16"/>)",
          R"(<rhythm steps="2147483647"/>)", "", 2048 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto xml = juce::String ("<Ostrel><PARAM id=\"AUTOMAT1:ITERATIONS\" value=\"2\"/>")
                       + "<melodic><pattern><step/><step/><step/><step/><step/></pattern></melodic>"
                       + c.rhythm + c.chord + "<automations>" + c.automationLane
                       + "<deviation:automat1 seed=\"0\"/></automations></Ostrel>";
        auto state = parseState (xml.toRawUTF8());

        ostrel::normaliseState (state);

        EXPECT_EQ (probe (state, "automations/deviation:automat1#step"), juce::String (c.expectedSteps));
    }
}

TEST (Normalisation, ChordLanesAreMadeAndSizedByTheLoad)
{
    // Three chord steps. A lane holds 3 x its passes: ADD7 2 from its parameter, DROP5 20
    // clamped to 16, the rest the parameter's default 4. A state that loads with them fitted
    // leaves the rebind nothing to fit outside an edit.
    auto state = parseState (R"(<Ostrel schemaVersion="19"><PARAM id="CHORD:ADD7:ITERATIONS" value="2"/>
                                <PARAM id="CHORD:DROP5:ITERATIONS" value="20"/>
                                <chord><pattern><step/><step/><step/></pattern>
                                <deviation:bright><step value="7"/><step value="8"/><step value="9"/><step value="10"/>
                                <step value="11"/><step value="12"/><step value="13"/><step value="14"/><step value="15"/>
                                <step value="16"/><step value="17"/><step value="18"/><step value="19"/><step value="20"/>
                                </deviation:bright></chord></Ostrel>)");
    EXPECT_TRUE (ostrel::upgradeWouldChangeBesidesNames (state));

    ostrel::normaliseState (state);

    expectAll (state, { { "chord/deviation:bright#step", "12" },
                        { "chord/deviation:bright/step[11]@value", "18" },
                        { "chord/deviation:add7#step", "6" },
                        { "chord/deviation:drop5#step", "48" },
                        { "chord/deviation:invert#step", "12" },
                        { "chord/deviation:octave#step", "12" },
                        { "chord/deviation:retrig#step", "12" },
                        { "chord/deviation:retrig/step[0]@value", "0" } });
    EXPECT_FALSE (ostrel::upgradeWouldChangeBesidesNames (state));

    // A chord part without steps gets no lanes.
    auto empty = parseState ("<Ostrel><chord><pattern/></chord></Ostrel>");
    ostrel::normaliseState (empty);
    EXPECT_EQ (empty.getChildWithName ("chord").getNumChildren(), 1);
}

TEST (Normalisation, AutomationLaneWithoutLengthKeepsItsSteps)
{
    // Nothing to follow (no melodic steps): the lane is left as it is.
    auto state = parseState (R"(<Ostrel><automations><deviation:automat4><step value="9"/></deviation:automat4>
                                 </automations></Ostrel>)");
    const auto before = state.createCopy();

    ostrel::normaliseState (state);

    EXPECT_TRUE (state.isEquivalentTo (before));
}

TEST (Normalisation, RhythmVoiceLanes)
{
    struct Case
    {
        const char* name;
        const char* steps;      // rhythm "steps", or nullptr for none
        const char* iterations; // lane "iterations", or nullptr for none
        const char* expected;
    };

    const Case cases[] = {
        { "iterations 2 x 16 steps", "16", "2", "32" },
        { "iterations missing: one pass", "16", nullptr, "16" },
        // The count is clamped to 1..16 as everywhere else; a raw 0 would empty the lane.
        { "iterations 0 counts as 1", "16", "0", "16" },
        { "negative iterations count as 1", "16", "-3", "16" },
        { "iterations 20 count as 16", "16", "20", "256" },
        { "huge iterations", "16", "99999999999", "256" },
        { "200 steps count as 128", "200", "4", "512" },
        { "2 x 128 steps", "128", "16", "2048" },
        { "no steps: unchanged", nullptr, "2", "3" },
        { "steps 0: unchanged", "0", "2", "3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto state = parseState (R"(<Ostrel><rhythm><voice index="0"><pattern/>
                                     <deviation:trigger seed="1"><step value="7"/><step value="8"/><step value="9"/>
                                     </deviation:trigger></voice></rhythm></Ostrel>)");
        auto rhythm = state.getChildWithName ("rhythm");
        auto lane = rhythm.getChild (0).getChildWithName ("deviation:trigger");

        if (c.steps != nullptr)
            rhythm.setProperty ("steps", c.steps, nullptr);
        if (c.iterations != nullptr)
            lane.setProperty ("iterations", c.iterations, nullptr);

        ostrel::normaliseState (state);

        EXPECT_EQ (probe (state, "rhythm/voice/deviation:trigger#step"), c.expected);
        EXPECT_EQ (probe (state, "rhythm/voice/deviation:trigger/step[2]@value"), "9");
    }
}

TEST (Normalisation, NewLaneStepsComeFromTheLaneSeed)
{
    // The first eight draws of seeds 0 and 1, whether the lane grows at once or in stages.
    struct Case
    {
        const char* seed;
        int values[8];
    };

    const Case cases[] = {
        { "0", { 1, 1, 5, 18, 37, 10, 10, 49 } },
        { "1", { 1, 74, 88, 38, 80, 37, 32, 95 } },
    };

    for (const auto& c : cases)
    {
        for (const auto stages : { 1, 2 })
        {
            SCOPED_TRACE (juce::String ("seed ") + c.seed + ", stages " + juce::String (stages));
            auto state = melodicStateWithSteps (stages == 1 ? 8 : 3);
            auto lane = state.getChildWithName ("melodic").getChildWithName ("deviation:velocity");
            lane.setProperty ("seed", c.seed, nullptr);
            ostrel::normaliseState (state);

            if (stages == 2)
            {
                auto pattern = state.getChildWithName ("melodic").getChildWithName ("pattern");

                for (int i = 0; i < 5; ++i)
                    pattern.appendChild (juce::ValueTree ("step"), nullptr);

                ostrel::normaliseState (state);
            }

            ASSERT_EQ (lane.getNumChildren(), 8);

            for (int k = 0; k < 8; ++k)
                EXPECT_EQ (static_cast<int> (lane.getChild (k)["value"]), c.values[k]) << "step " << k;
        }
    }
}

TEST (Normalisation, ObsoleteRhythmAntiTreesGo)
{
    auto state = parseState (R"(<Ostrel><rhythmAnti/><keep/><rhythmAntiPattern/><rhythmAnti/>
                                 <rhythmAntiPattern/></Ostrel>)");

    ostrel::normaliseState (state);

    expectAll (state, { { "#", "1" }, { "[0]!", "keep" } });
}
