// The legacy migration chain: one fixture per layout change, written in the older layout, and
// the values that the upgrade must leave in it, worked out by hand from the migration rules.

#include "Service/State/StateUpgrade.h"
#include "UpgradeTestSupport.h"

#include <gtest/gtest.h>

using namespace upgradetest;

namespace
{
struct FixtureCase
{
    const char* fixture;
    std::vector<Expect> expectations;
};

// The first values that the lane generator draws from seeds 0 and 1.
// seed 0: 1, 1, 5, 18, 37, 10, 10, 49     seed 1: 1, 74, 88, 38, 80, 37, 32, 95

const std::vector<FixtureCase>& fixtureCases()
{
    static const std::vector<FixtureCase> cases {
        { "v00-device-channels.xml",
          {
              { "@schemaVersion", "19" },
              { "$schemaVersion", "int" },
              { "@channelA", absent },
              { "@channelB", absent },
              { "@distributeA", "2" },
              { "@channelInputNotes", "1" },
              { "#", "0" }, // speed and swing are added only to a tree that has children
          } },

        { "v03-legacy-rhythm.xml",
          {
              { "#", "5" },
              { "[0]@id", "TEMPO" },
              { "[1]!", "rhythm" },
              { "[2]@id", "AFTER" },
              { "[3]@id", "RHYTHM:SPEED" },
              { "[4]@id", "RHYTHM:SWING" },
              { "#rhythmPattern", "0" },
              { "rhythm@steps", "4" },
              { "rhythm@name", "Old" },
              { "rhythm@midichan", absent },
              { "rhythm@rhythmChannel", "10" },
              { "rhythm@deviationSteps", "16" }, // no DEVIATION:STEPS and no melodic pattern
              { "rhythm/#", "1" },
              { "rhythm/voice@inst", absent },
              { "rhythm/voice@instrument", "EK" }, // renamed from "inst", then the old code "LG" replaced
              { "rhythm/voice@vlo", absent },
              { "rhythm/voice@velLow", "90" },
              { "rhythm/voice@genseed", absent },
              { "rhythm/voice@genSeed", "77" },
              { "rhythm/voice#step", "2" },
              { "rhythm/voice#sstep", "0" },
              { "rhythm/voice/step[0]@hit", "2" },
              { "rhythm/voice/step[1]@trig", "1" },
              { "rhythm/voice#rhythmDev", "0" },
              { "rhythm/voice/deviation:velocity@kind", absent },
              { "rhythm/voice/deviation:velocity@iterations", "2" },
              { "rhythm/voice/deviation:velocity@impact", "15" },
              // 2 iterations x 4 steps; the three stored steps keep their values, the rest are
              // drawn from seed 0 at positions 3 to 7
              { "rhythm/voice/deviation:velocity#step", "8" },
              { "rhythm/voice/deviation:velocity/step[0]@value", "40" },
              { "rhythm/voice/deviation:velocity/step[2]@value", "42" },
              { "rhythm/voice/deviation:velocity/step[3]@value", "18" },
              { "rhythm/voice/deviation:velocity/step[4]@value", "37" },
              { "rhythm/voice/deviation:velocity/step[5]@value", "10" },
              { "rhythm/voice/deviation:velocity/step[7]@value", "49" },
              // a "rhythmDev" without "kind" becomes "deviation:"; 1 iteration x 4 steps
              { "rhythm/voice/deviation:#step", "4" },
              { "rhythm/voice/deviation:/step[0]@value", "1" },
              { "rhythm/voice/deviation:/step[2]@value", "5" },
              { "rhythm/voice/deviation:/step[3]@value", "18" },
              { "rhythm/voice/keepMe@a", "1" },
              { "rhythm/voice/keepMe#step", "1" },
              { "{RHYTHM:SPEED}@value", "4.0" },
              { "{RHYTHM:SPEED}$value", "double" },
              { "{RHYTHM:SWING}@value", "50.0" },
          } },

        { "v04-accent-voice.xml",
          {
              // step 1: voices 0, 5, 16 and 20 trigger
              { "rhythm/(index=0)/pattern/step[1]@accent", "1" },
              { "rhythm/(index=5)/pattern/step[1]@accent", "1" },
              { "rhythm/(index=20)/pattern/step[1]@accent", "1" },
              { "rhythm/(index=20)/pattern/step[2]@accent", absent },
              { "rhythm/(index=20)/pattern/step[2]@trig", "1" },
              { "rhythm/(index=16)/pattern/step[1]@accent", "1" },
              { "rhythm/(index=16)/pattern/step[1]@trig", "0" },
              // step 3: voices 0, 7 and 16 trigger
              { "rhythm/(index=0)/pattern/step[3]@accent", "1" },
              { "rhythm/(index=7)/pattern/step[3]@accent", "1" },
              { "rhythm/(index=16)/pattern/step[3]@accent", "1" },
              { "rhythm/(index=16)/pattern/step[3]@trig", "0" },
              { "rhythm/(index=5)/pattern/step[3]@accent", absent },
              // step 2: voice 16 does not trigger, so voices 5 and 7 get no accent
              { "rhythm/(index=5)/pattern/step[2]@accent", absent },
              { "rhythm/(index=7)/pattern/step[2]@accent", absent },
              { "rhythm/(index=5)/pattern/step[2]@trig", "1" },
              { "rhythm/(index=16)/pattern/step[0]@trig", "0" },
              { "rhythm/(index=16)/pattern/step[0]@accent", absent },
              { "rhythm/(index=0)/pattern/step[0]@accent", absent },
              { "rhythm@deviationSteps", "16" }, // present, so left alone
              { "#PARAM", "2" },
          } },

        { "v05-deviation-steps.xml",
          {
              { "{DEVIATION:STEPS}@value", "12" },
              { "{DEVIATION:STEPS}$value", "int" },
              { "rhythm@deviationSteps", "12" },
              { "#", "6" },
              { "[3]!", "melodic" }, // where the top-level "pattern" stood
              { "#pattern", "0" },
              { "#antiPattern", "0" },
              { "melodic/[0]!", "pattern" },
              { "melodic/[1]!", "deviation:velocity" },
              { "melodic/[2]!", "antiPattern" },
              { "melodic@speed", "3" },
              { "rhythm@speed", "3" },
              { "{RHYTHM:SPEED}@value", "3" },
              { "{RHYTHM:SPEED}$value", "string" }, // the old value moves unchanged
              { "{RHYTHM:SWING}@value", "50.0" },
              // 12 melodic steps x 1 (no iterations parameter); new steps drawn from seed 1
              { "melodic/deviation:velocity#step", "12" },
              { "melodic/deviation:velocity/step[1]@value", "50" },
              { "melodic/deviation:velocity/step[2]@value", "88" },
              { "melodic/deviation:velocity/step[3]@value", "38" },
              { "melodic/deviation:velocity/step[7]@value", "95" },
          } },

        { "v06-automation-host.xml",
          {
              { "#", "4" },
              { "[0]!", "automations" },
              { "[1]!", "automation:automat33" },
              { "automation:automat33@host", "5" }, // not one of the 32 lanes
              { "automation:automat33@sequencer", absent },
              { "automations/#", "4" },
              { "automations/[0]!", "automation:automat1" },
              { "automations/[3]!", "automation:automat4" },
              { "automations/automation:automat1@sequencer", "17" }, // host 2 + 15
              { "automations/automation:automat1$sequencer", "int" },
              { "automations/automation:automat1@host", absent },
              { "automations/automation:automat2@sequencer", "0" },   // type 0, named, no host
              { "automations/automation:automat3@sequencer", "127" }, // type 0, no name
              { "automations/automation:automat4@sequencer", "127" }, // replaces the stored 99
              { "automations/automation:automat4@host", absent },
          } },

        { "v07-rhythm-deviation-steps.xml",
          {
              { "rhythm@deviationSteps", "128" }, // 300, capped
              { "variants/#", "1" },
              { "variants/[0]!", "variant:A01" },
              // the variant is migrated with the root's version 7: its own DEVIATION:STEPS is
              // 0, so the melodic length decides
              { "variants/variant:A01/rhythm@deviationSteps", "20" },
              { "variants/variant:A01/melodic/pattern#step", "20" },
              { "variants/variant:A01#pattern", "0" },
              { "variants/variant:A01/{RHYTHM:SPEED}@value", "4.0" },
              { "variants/variant:A01@schemaVersion", absent },
          } },

        { "v09-melodic-grouping.xml",
          {
              { "#", "6" },
              { "[2]!", "melodic" },
              { "[3]@id", "X" },
              { "melodic/[0]!", "antiPattern" },
              { "melodic/[1]!", "pattern" },
              { "melodic/[2]!", "deviation:octave" },
              { "melodic@speed", "2" },
              { "rhythm@speed", "5" },
              { "rhythm@rhythmChannel", "11" },
              { "rhythm@midichan", absent },
              { "rhythm/(index=0)@instrument", "BD" },
              { "rhythm/(index=0)@velLow", "90" },
              { "rhythm/(index=0)@vlo", absent },
              { "rhythm/(index=0)@velHigh", "120" },
              { "rhythm/(index=0)@voiceSteps", "4" },
              { "rhythm/(index=0)@voiceChannel", "3" },
              { "rhythm/(index=0)@genSeed", "123456789012" },
              { "rhythm/(index=0)@genseed", absent },
              { "rhythm/(index=1)@instrument", "EK" },
              { "rhythm/(index=1)@inst", absent },
              { "rhythm/notAVoice@inst", "X" },
              { "melodic/deviation:octave#step", "2" },
              { "melodic/deviation:octave/step[0]@value", "1" },
              { "melodic/deviation:octave/step[1]@value", "1" },
              { "{RHYTHM:SPEED}@value", "5" },
              { "{RHYTHM:SWING}@value", "50.0" },
          } },

        { "v09-melodic-present.xml",
          {
              { "[1]!", "pattern" },
              { "melodic/#", "0" },
              { "rhythm@midichan", "4" },
              { "rhythm/voice@vlo", "60" },
              { "rhythm/voice@velLow", absent },
          } },

        { "v10-automation-grouping.xml",
          {
              { "[0]@id", "A" },
              { "[1]!", "melodic" },
              { "[2]@id", "B" },
              { "[3]!", "automations" }, // where the first top-level lane stood
              { "[4]@id", "C" },
              { "[5]!", "variants" },
              { "automations/#", "3" },
              { "automations/[0]!", "automation:automat1" },
              { "automations/[1]!", "automation:automat2" },
              { "automations/[2]!", "deviation:automat3" },
              { "melodic#deviation:automat3", "0" },
              // no automation lane 3: the lane follows the 4 melodic steps, drawn from seed 1
              { "automations/deviation:automat3#step", "4" },
              { "automations/deviation:automat3/step[1]@value", "74" },
              { "automations/deviation:automat3/step[3]@value", "38" },
              { "melodic/deviation:velocity#step", "4" },
              { "melodic/deviation:velocity/step[3]@value", "18" },
              // a variant with only a melodic automation pass lane gets "automations" appended
              { "variants/variant:B01/[0]!", "melodic" },
              { "variants/variant:B01/[1]@id", "Z" },
              { "variants/variant:B01/[2]!", "automations" },
              { "variants/variant:B01/automations/[0]!", "deviation:automat3" },
              { "variants/variant:B01/melodic/#", "0" },
              { "variants/variant:B01/automations/deviation:automat3#step", "0" }, // no melodic steps
          } },

        { "v11-speed-swing.xml",
          {
              { "{RHYTHM:SPEED}@value", "2" },   // the rhythm's own speed wins over SPEED 8
              { "{RHYTHM:SWING}@value", "61" },  // present, kept
              { "#PARAM", "4" },
              { "variants/variant:A01/{RHYTHM:SPEED}@value", "6" },
              { "variants/variant:A01/{RHYTHM:SWING}@value", "50.0" },
              { "variants/variant:A02/{RHYTHM:SPEED}$value", "void" },
              { "variants/variant:A03/#", "0" },
              { "variants/variant:A04/{RHYTHM:SPEED}@value", "4.0" },
              { "variants/variant:A05/{RHYTHM:SPEED}@value", "3" },
              { "variants/variant:A05/#PARAM", "2" },
          } },

        { "v12-variant-labels.xml",
          {
              { "#", "4" },
              { "[0]@id", "X" },
              { "[1]@id", "PATTERN" }, // BANK and VARIANT gone, PATTERN where VARIANT stood
              { "[1]@value", "7" },
              { "[2]@id", "Y" },
              { "{VARIANT}", none },
              { "{BANK}", none },
              { "variants/[0]!", "variant:A01" },
              { "variants/[1]!", "variant:A02" },
              { "variants/[2]!", "variant:M" },
              { "variants/[3]!", "variant:A01" },
              { "variants/[3]@keep", "1" },
              { "variants/[4]!", "variant:A12" },
              { "variants/[5]!", "other:A" },
              { "variants@current", "A03" },
              { "variants@future", "AB" },
              { "variants/[0]/{PATTERN}@value", "0" }, // VARIANT 20 is out of range
              { "variants/[0]/{VARIANT}", none },
              { "variants/[0]/{BANK}", none },
              { "variants/[0]/[1]!", "rhythm" },
              { "variants/[0]/rhythm@steps", "4" },
              { "variants/[1]/{PATTERN}@value", "11" },
          } },

        { "v15-flat-pattern.xml",
          {
              { "#", "2" },
              { "{PATTERN}@value", "37" }, // bank 2 x 16 + 5
              { "{BANK}", none },
              { "variants/variant:A01/{PATTERN}@value", "5" }, // bank 9 is no bank
              { "variants/variant:A01/{BANK}", none },
              { "variants/variant:A02/#", "2" },
              { "variants/variant:A02/[0]@id", "Q" },
              { "variants/variant:A02/[1]@id", "PATTERN" },
              { "variants/variant:A02/[1]@value", "3" },
              { "variants/variant:A03/{PATTERN}@value", "0" },
              { "variants/variant:A03/{VARIANT}", none },
              { "variants/variant:A04/#", "0" },
              { "variants/variant:A05/{PATTERN}@value", "9" },
              { "variants/variant:A05/{PATTERN}$value", "int" },
          } },

        { "v16-chord.xml",
          {
              { "{CHORD:LENGTH}@value", "30" },
              { "{CHORD:GEN:SMOOTHNESS}@value", "30" },
              { "[1]@id", "CHORD:KEY" }, // renamed in place
              { "{CHORD:KEY}@value", "5" },
              { "{CHORD:GEN:KEY}", none },
              { "{CHORD:SCALE}@value", "7" },
              { "{CHORD:SCALE}$value", "int" },
              { "chord/pattern@genScale", "7" },
              { "variants/variant:A01/{CHORD:LENGTH}@value", "50" },
              { "variants/variant:A01/{CHORD:GEN:KEY}", none },
              { "variants/variant:A01/{CHORD:KEY}@value", "2" },
              { "variants/variant:A01/{CHORD:SCALE}", none },
              { "variants/variant:A02/{CHORD:LENGTH}@value", "70" },
              { "variants/variant:A02/#PARAM", "2" },
              { "variants/variant:A03/#PARAM", "0" },
              { "variants/variant:A04/{CHORD:SCALE}@value", "3" },
              { "variants/variant:A04/#PARAM", "1" },
          } },

        { "v17-gate-lanes.xml",
          {
              { "automations/#", "4" },
              { "automations/automation:automat2#step", "4" },
              { "automations/automation:automat2/step[0]@value", "10" },
              { "automations/automation:automat2/step[0]@gate", absent },
              { "automations/automation:automat2/step[1]@gate", "5" },
              { "automations/automation:automat2/step[1]@value", absent },
              { "automations/automation:automat2/step[2]@gate", absent },
              { "automations/automation:automat2/step[3]@gate", "-3" },
              { "melodic/pattern/step[0]@automat2", absent },
              { "melodic/pattern/step[1]@automat2", absent },
              { "melodic/pattern/step[3]@automat2", absent },
              { "melodic/antiPattern/step[0]@automat2", absent },
              { "melodic/pattern/step[0]@automat3", "7" }, // lane 3 follows the melodic part
              { "automations/automation:automat3#", "0" },
              { "automations/automation:automat4#", "0" },
              // "velocity" is no automation lane: the melodic velocity stays where it is
              { "melodic/pattern/step[0]@velocity", "64" },
              { "automations/automation:velocity#", "0" },
          } },

        { "v18-aspects.xml",
          {
              { "@schemaVersion", "19" },
              { "@showAspects", "2" },
              { "@showGutter", "0" },
              { "@showSidebar", absent },
              { "rhythm/(index=0)@instrument", "EK" },
              { "rhythm/(index=1)@instrument", "lg" },
              { "chord@instrument", "LG" },
              { "variants/variant:A01@showAspects", "0" },
              { "variants/variant:A01@showSidebar", "1" }, // the gutter rename is the root's alone
              { "variants/variant:A01/rhythm/voice@instrument", "EK" },
              { "variants/variant:A02@showAspects", "1" },
              { "variants/variant:A03@showAspects", "1" },
          } },
    };

    return cases;
}
} // namespace

TEST (LegacyMigration, EachOlderLayoutEndsInTheCurrentOne)
{
    for (const auto& c : fixtureCases())
    {
        SCOPED_TRACE (c.fixture);
        auto state = loadFixture (c.fixture);
        ASSERT_TRUE (state.isValid());

        ostrel::upgradeState (state);

        EXPECT_EQ (probe (state, "@schemaVersion"), "19");
        expectAll (state, c.expectations);
    }
}

TEST (LegacyMigration, UpgradingAgainChangesNothing)
{
    for (const auto& c : fixtureCases())
    {
        SCOPED_TRACE (c.fixture);
        auto state = loadFixture (c.fixture);
        ostrel::upgradeState (state);
        const auto once = state.createCopy();

        ostrel::upgradeState (state);

        EXPECT_TRUE (state.isEquivalentTo (once)) << state.toXmlString() << "\n--- after one upgrade:\n"
                                                 << once.toXmlString();
    }
}

TEST (LegacyMigration, EntryStepFollowsTheVersion)
{
    // One small tree that every step from 9 to 14 and step 1 would change, migrated from
    // different versions: each change is there exactly when its step runs.
    struct Case
    {
        int version;
        const char* channelA;
        const char* rhythmSpeed;
        const char* pattern;
        const char* variant;
        const char* aspects;
    };

    const Case cases[] = {
        { -5, absent, "4.0", "4", none, "2" },
        { 0, absent, "4.0", "4", none, "2" },
        { 1, "3", "4.0", "4", none, "2" },
        { 11, "3", "4.0", "4", none, "2" },
        { 12, "3", none, "4", none, "2" },
        { 14, "3", none, "4", none, "2" },
        { 15, "3", none, "4", none, "2" }, // step 11 alone makes PATTERN from VARIANT
        { 16, "3", none, none, "4", "2" },
        { 18, "3", none, none, "4", "2" },
        { 19, "3", none, none, "4", "1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        auto tree = parseState (R"(<Ostrel channelA="3" showEditor="1" showAspects="1">
                                     <PARAM id="VARIANT" value="4"/>
                                   </Ostrel>)");

        ostrel::migrateLegacyState (tree, c.version);

        EXPECT_EQ (probe (tree, "@channelA"), c.channelA);
        EXPECT_EQ (probe (tree, "{RHYTHM:SPEED}@value"), c.rhythmSpeed);
        EXPECT_EQ (probe (tree, "{PATTERN}@value"), c.pattern);
        EXPECT_EQ (probe (tree, "{VARIANT}@value"), c.variant);
        EXPECT_EQ (probe (tree, "@showAspects"), c.aspects);
    }
}

TEST (LegacyMigration, StepsThatFindNothingToDoLeaveTheTreeAlone)
{
    struct Case
    {
        const char* name;
        int version;
        const char* xml;
    };

    // Each tree is migrated from the version of one step; later steps find nothing either.
    const Case cases[] = {
        { "voice 16 absent", 4, R"(<Ostrel><rhythm steps="4" deviationSteps="4">
              <voice index="0"><pattern><step trig="1"/></pattern></voice>
              <voice index="15"><pattern><step trig="1"/></pattern></voice></rhythm>
              <PARAM id="RHYTHM:SPEED" value="1"/><PARAM id="RHYTHM:SWING" value="1"/></Ostrel>)" },
        { "no rhythm steps", 4, R"(<Ostrel><rhythm steps="0" deviationSteps="4">
              <voice index="0"><pattern><step trig="1"/></pattern></voice>
              <voice index="16"><pattern><step trig="1"/></pattern></voice></rhythm>
              <PARAM id="RHYTHM:SPEED" value="1"/><PARAM id="RHYTHM:SWING" value="1"/></Ostrel>)" },
        { "deviation steps without a melodic pattern", 5, R"(<Ostrel>
              <PARAM id="DEVIATION:STEPS" value="0"/>
              <PARAM id="RHYTHM:SPEED" value="1"/><PARAM id="RHYTHM:SWING" value="1"/></Ostrel>)" },
        { "deviation steps already set", 5, R"(<Ostrel>
              <PARAM id="DEVIATION:STEPS" value="7"/><melodic><pattern><step/></pattern></melodic>
              <PARAM id="RHYTHM:SPEED" value="1"/><PARAM id="RHYTHM:SWING" value="1"/></Ostrel>)" },
        { "gate lanes without melodic steps", 17, R"(<Ostrel>
              <automations><automation:automat1 sequencer="16"/><automation:automat2 sequencer="48"/>
              <automation:automat3 sequencer="15"/></automations></Ostrel>)" },
        { "aspects without the editor", 18, R"(<Ostrel showEditor="0" showAspects="1"/>)" },
        { "aspects already a view", 18, R"(<Ostrel showEditor="1" showAspects="0"/>)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tree = parseState (c.xml);
        const auto before = tree.createCopy();

        ostrel::migrateLegacyState (tree, c.version);

        EXPECT_TRUE (tree.isEquivalentTo (before)) << tree.toXmlString();
    }
}

TEST (LegacyMigration, CurrentLayoutTakenForVersionZeroIsDamaged)
{
    // Why the pasted states are upgraded only when they say which version they are: a current
    // tree without "schemaVersion" runs the whole chain, and voice 16's trigs become accents.
    auto state = parseState (R"(<Ostrel><rhythm steps="2">
                                  <voice index="3"><pattern><step trig="1"/><step trig="0"/></pattern></voice>
                                  <voice index="16"><pattern><step trig="1"/><step trig="0"/></pattern></voice>
                                </rhythm></Ostrel>)");

    ostrel::upgradeState (state);

    EXPECT_EQ (probe (state, "rhythm/(index=16)/pattern/step[0]@trig"), "0");
    EXPECT_EQ (probe (state, "rhythm/(index=3)/pattern/step[0]@accent"), "1");
    EXPECT_EQ (probe (state, "@schemaVersion"), "19");
}

TEST (LegacyMigration, ConvertLegacyRhythmLeavesItsSourceAlone)
{
    const auto source = parseState (R"(<rhythmPattern steps="2">
                                         <rhythmVoice index="1"><rhythmDev kind="accent" kindless="k">
                                           <sstep value="3"/></rhythmDev></rhythmVoice>
                                         <other><rhythmVoice/></other>
                                       </rhythmPattern>)");
    const auto before = source.createCopy();

    const auto converted = ostrel::convertLegacyRhythm (source);

    EXPECT_TRUE (source.isEquivalentTo (before));
    expectAll (converted, {
                              { "!", "rhythm" },
                              { "@steps", "2" },
                              { "voice@index", "1" },
                              { "voice/deviation:accent@kindless", "k" },
                              { "voice/deviation:accent@kind", absent },
                              { "voice/deviation:accent/step@value", "3" },
                              { "[1]!", "other" },
                              { "other/[0]!", "voice" },
                          });
    EXPECT_FALSE (ostrel::convertLegacyRhythm ({}).isValid());
}

TEST (RhythmLaneFitting, TheVoiceLaneParameterDecidesHowManyPassesALaneKeeps)
{
    // A 4-step rhythm whose trigger lane holds 16 passes of edited values: the lane's own stored
    // count says 4, its ITERATIONS parameter 16. Saving must not cut what playback uses.
    auto makeState = [] (bool withParameter)
    {
        juce::ValueTree state ("Ostrel"), rhythm ("rhythm"), voice ("voice"), lane ("deviation:trigger");
        state.setProperty ("schemaVersion", 19, nullptr);
        rhythm.setProperty ("steps", 4, nullptr);
        voice.setProperty ("index", 0, nullptr);
        lane.setProperty ("iterations", 4, nullptr);
        for (int i = 0; i < 64; ++i)
            lane.appendChild (juce::ValueTree ("step").setProperty ("value", 1 + i % 100, nullptr), nullptr);
        voice.appendChild (lane, nullptr);
        rhythm.appendChild (voice, nullptr);
        state.appendChild (rhythm, nullptr);
        if (withParameter)
            state.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "RHYTHM:L1:TRIGGER:ITERATIONS", nullptr)
                                                        .setProperty ("value", 16.0, nullptr),
                               nullptr);
        return state;
    };

    auto withParameter = makeState (true);
    ostrel::upgradeState (withParameter);
    const auto kept = withParameter.getChildWithName ("rhythm").getChild (0).getChildWithName ("deviation:trigger");
    EXPECT_EQ (kept.getNumChildren(), 64);
    EXPECT_EQ ((int) kept.getChild (63)["value"], 64);

    auto withoutParameter = makeState (false);
    ostrel::upgradeState (withoutParameter);
    EXPECT_EQ (withoutParameter.getChildWithName ("rhythm").getChild (0).getChildWithName ("deviation:trigger").getNumChildren(), 16);
}
