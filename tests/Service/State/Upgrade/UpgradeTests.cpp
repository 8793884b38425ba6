// The upgrade as a whole: its root rules, the tree operations the stages share, current states
// passing through unchanged, and states from outside that are odd or hostile.

#include "Service/State/StateUpgrade.h"
#include "UpgradeTestSupport.h"
#include "Utility/TreeXmlReader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <limits>

using namespace upgradetest;

TEST (StateUpgrade, VersionDecidesTheMigration)
{
    struct Case
    {
        const char* name;
        juce::var version; // void: no "schemaVersion" at all
        const char* expectedVersion;
        bool migrated; // "channelA" is dropped only by the chain's first step
    };

    const Case cases[] = {
        { "missing", juce::var(), "19", true },
        { "text abc reads as 0", "abc", "19", true },
        { "text 19 as read back from XML", "19", "19", false },
        { "integer 18", 18, "19", false }, // enters at the last step, which keeps channelA
        { "negative", -5, "19", true },
        { "newer schema keeps its number", 25, "25", false },
        { "absurdly large text saturates, no wrap into the legacy range", "99999999999999999999", "99999999999999999999", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree state ("Ostrel");
        state.setProperty ("channelA", 3, nullptr);

        if (! c.version.isVoid())
            state.setProperty ("schemaVersion", c.version, nullptr);

        ostrel::upgradeState (state);

        EXPECT_EQ (probe (state, "@schemaVersion"), c.expectedVersion);
        EXPECT_EQ (probe (state, "@channelA"), c.migrated ? absent : "3");
    }
}

TEST (StateUpgrade, NewerSchemaStillGetsNormalisationAndRootRules)
{
    auto state = parseState (R"(<Ostrel schemaVersion="25" showSidebar="1" channelA="2">
                                  <PARAM id="VARIANT" value="3"/>
                                  <rhythmAnti/>
                                  <melodic><pattern><step/><step/></pattern><deviation:key/></melodic>
                                  <rhythm><voice index="0" instrument="LG"/></rhythm>
                                </Ostrel>)");

    ostrel::upgradeState (state);

    expectAll (state, {
                          { "@schemaVersion", "25" },
                          { "@channelA", "2" },
                          { "{VARIANT}@value", "3" },
                          { "{PATTERN}", none },
                          { "#rhythmAnti", "0" },
                          { "melodic/deviation:key#step", "2" },
                          { "@showGutter", "1" },
                          { "@showSidebar", absent },
                          { "rhythm/voice@instrument", "EK" },
                      });
}

TEST (StateUpgrade, SidebarBecomesGutter)
{
    struct Case
    {
        const char* attributes;
        const char* gutter;
    };

    const Case cases[] = {
        { R"(showSidebar="1" showGutter="0")", "0" },
        { R"(showSidebar="1")", "1" },
        { R"(showSidebar="0")", "0" },
        { R"(showGutter="1")", "1" },
        { "", absent },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        auto state = parseState ((juce::String ("<Ostrel schemaVersion=\"19\" ") + c.attributes + "/>").toRawUTF8());

        ostrel::upgradeState (state);

        EXPECT_EQ (probe (state, "@showGutter"), c.gutter);
        EXPECT_EQ (probe (state, "@showSidebar"), absent);
    }
}

TEST (StateUpgrade, OldInstrumentCodeOnVoicesOnly)
{
    auto state = parseState (R"(<Ostrel schemaVersion="19">
                                  <rhythm>
                                    <voice index="0" instrument="LG"/>
                                    <voice index="1" instrument="lg"/>
                                    <voice index="2" instrument="LG "/>
                                    <voice index="3" instrument="BD"/>
                                    <deep><deeper><voice instrument="LG"><voice instrument="LG"/></voice></deeper></deep>
                                  </rhythm>
                                  <chord instrument="LG"/>
                                  <variants><variant:A01><rhythm><voice index="5" instrument="LG"/></rhythm></variant:A01></variants>
                                </Ostrel>)");

    ostrel::upgradeState (state);

    expectAll (state, {
                          { "rhythm/(index=0)@instrument", "EK" },
                          { "rhythm/(index=1)@instrument", "lg" },
                          { "rhythm/(index=2)@instrument", "LG " },
                          { "rhythm/(index=3)@instrument", "BD" },
                          { "rhythm/deep/deeper/voice@instrument", "EK" },
                          { "rhythm/deep/deeper/voice/voice@instrument", "EK" },
                          { "chord@instrument", "LG" },
                          { "variants/variant:A01/rhythm/voice@instrument", "EK" },
                      });
}

// A loader may skip the rename's walk over the whole tree when the text it read cannot name the
// old code; the check must say "may" for every spelling of it that a reader decodes.
TEST (StateUpgrade, TextMarkerForTheOldInstrumentCode)
{
    struct Case
    {
        const char* text;
        bool mayHold;
    };

    const Case cases[] = {
        { R"(<Ostrel><rhythm><voice instrument="LG"/></rhythm></Ostrel>)", true },
        { R"(<Ostrel><rhythm><voice instrument='LG'/></rhythm></Ostrel>)", true },
        { R"(<Ostrel><rhythm><voice instrument="&#76;G"/></rhythm></Ostrel>)", true },
        { R"(<Ostrel><rhythm><voice instrument="L&#x47;"/></rhythm></Ostrel>)", true },
        { R"(<Ostrel name="a &amp; b"><rhythm><voice instrument="SD"/></rhythm></Ostrel>)", true }, // any reference
        { R"(<Ostrel><LG/></Ostrel>)", true }, // anywhere, even a tag
        { R"(<Ostrel><rhythm><voice instrument="lg"/><voice instrument="L G"/></rhythm></Ostrel>)", false },
        { R"(<Ostrel><rhythm><voice instrument="SD"/></rhythm></Ostrel>)", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (ostrel::textMayHoldLegacyInstrument (c.text, std::strlen (c.text)), c.mayHold);

        // Where the text rules the name out, the skipped walk gives the tree the full upgrade gives.
        if (! c.mayHold && std::strlen (c.text) > 0)
        {
            auto full = parseState (c.text);
            auto hinted = full.createCopy();
            ostrel::upgradeState (full);
            ostrel::upgradeState (hinted, ostrel::UpgradeHints { false });
            EXPECT_TRUE (hinted.isEquivalentTo (full));
        }
    }

    // The hint is trusted: a tree that does hold the name keeps it when told otherwise, which is
    // why only a scan of the whole text may set it.
    auto state = parseState (R"(<Ostrel schemaVersion="19"><rhythm><voice index="0" instrument="LG"/></rhythm></Ostrel>)");
    ostrel::upgradeState (state, ostrel::UpgradeHints { false });
    expectAll (state, { { "rhythm/(index=0)@instrument", "LG" } });
    ostrel::upgradeState (state, ostrel::UpgradeHints { true });
    expectAll (state, { { "rhythm/(index=0)@instrument", "EK" } });
}

// A loader hands the upgrade the steps its reader counted while it built the lanes: lanes that
// lag, overrun or hold their size, with another child beside the steps, in the root and in a
// stored pattern, come out as the upgrade that counts them makes them.
TEST (StateUpgrade, StepsCountedByTheReaderSizeLanesAsCountingThemDoes)
{
    // Two rhythm steps, each lane's passes from its "iterations": 2, 1 and 1.
    const juce::String lanes = R"(<rhythm steps="2"><voice index="0"><pattern/>
        <deviation:trigger seed="1" iterations="2"><step value="7"/><step value="8"/><step value="9"/></deviation:trigger>
        <deviation:velocity seed="2"><step/><step/><step/><step/><step/><step/></deviation:velocity>
        <deviation:timing seed="3"><step value="4"/><note/></deviation:timing>
      </voice></rhythm>)";
    struct Case
    {
        const char* name;
        const char* schema;
    };
    const Case cases[] { { "this schema", "19" }, { "a legacy schema, migrated first", "18" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = "<Ostrel schemaVersion=\"" + juce::String (c.schema) + "\">" + lanes + "<variants current=\"A01\">"
                          + "<variant:B01>" + lanes + "</variant:B01></variants></Ostrel>";

        Utility::ChildCounts counts { "step", {} };
        auto read = Utility::parseXmlAsTree (text, nullptr, Utility::neverSpread, nullptr, &counts);
        ASSERT_FALSE (counts.elements.empty());
        auto counted = parseState (text.toRawUTF8());

        ostrel::UpgradeHints hints;
        hints.readStepCounts = &counts;
        ostrel::upgradeState (read, hints);
        ostrel::upgradeState (counted);

        EXPECT_TRUE (read.isEquivalentTo (counted)) << read.toXmlString() << "\nvs\n" << counted.toXmlString();
        // 2 x 2, 2 x 1 and 2 x 1 steps; the timing lane keeps its other child.
        for (const auto* root : { "", "variants/variant:B01/" })
        {
            const juce::String at (root);
            EXPECT_EQ (probe (read, at + "rhythm/voice/deviation:trigger#step"), "4");
            EXPECT_EQ (probe (read, at + "rhythm/voice/deviation:velocity#step"), "2");
            EXPECT_EQ (probe (read, at + "rhythm/voice/deviation:timing#step"), "2");
            EXPECT_EQ (probe (read, at + "rhythm/voice/deviation:timing#note"), "1");
        }
        // The upgrade lets the nodes go.
        EXPECT_TRUE (counts.elements.empty());
    }
}

TEST (StateUpgrade, CurrentStatePassesUnchanged)
{
    auto state = loadFixture ("v19-current-state.xml");
    ASSERT_TRUE (state.isValid());
    const auto before = state.createCopy();

    ostrel::upgradeState (state);

    EXPECT_TRUE (state.isEquivalentTo (before)) << state.toXmlString();
}

TEST (StateUpgrade, CurrentStateWithOneWrongLaneChangesOnlyThatLane)
{
    auto state = loadFixture ("v19-current-state.xml");
    auto lane = state.getChildWithName ("melodic").getChildWithName ("deviation:velocity");
    ASSERT_EQ (lane.getNumChildren(), 6);
    lane.removeChild (5, nullptr); // one step short of 3 steps x 2 passes
    lane.removeChild (4, nullptr);
    const auto before = state.createCopy();

    ostrel::upgradeState (state);

    EXPECT_EQ (lane.getNumChildren(), 6);

    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (lane.getChild (k)["value"].toString(), before.getChildWithName ("melodic")
                                                              .getChildWithName ("deviation:velocity")
                                                              .getChild (k)["value"].toString());

    // Everything else is as it was.
    auto withoutLane = [] (juce::ValueTree tree)
    {
        auto melodic = tree.getChildWithName ("melodic");
        melodic.removeChild (melodic.getChildWithName ("deviation:velocity"), nullptr);
        return tree;
    };
    EXPECT_TRUE (withoutLane (state.createCopy()).isEquivalentTo (withoutLane (before.createCopy())));
}

TEST (StateUpgrade, InvalidTreeIsLeftAlone)
{
    juce::ValueTree nothing;
    ostrel::upgradeState (nothing);
    ostrel::normaliseState (nothing);
    ostrel::migrateLegacyState (nothing, 0);
    ostrel::renameLegacyInstruments (nothing);
    EXPECT_FALSE (nothing.isValid());
    EXPECT_EQ (ostrel::countMelodicSteps (nothing), 0);
}

//==============================================================================
TEST (StateUpgradeHelpers, CountMelodicSteps)
{
    struct Case
    {
        const char* name;
        const char* xml;
        int expected;
    };

    const Case cases[] = {
        { "melodic pattern, other children not counted",
          "<Ostrel><melodic><pattern><step/><step/><note/><step/></pattern></melodic></Ostrel>", 3 },
        { "melodic without pattern: the root pattern",
          "<Ostrel><melodic/><pattern><step/><step/></pattern></Ostrel>", 2 },
        { "the melodic pattern wins over the root one",
          "<Ostrel><pattern><step/></pattern><melodic><pattern><step/><step/></pattern></melodic></Ostrel>", 2 },
        { "only the first pattern counts",
          "<Ostrel><melodic><pattern><step/></pattern><pattern><step/><step/></pattern></melodic></Ostrel>", 1 },
        { "no pattern", "<Ostrel><melodic/></Ostrel>", 0 },
        { "empty pattern", "<Ostrel><melodic><pattern/></melodic></Ostrel>", 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ostrel::countMelodicSteps (parseState (c.xml)), c.expected) << c.name;

    juce::ValueTree state ("Ostrel");
    juce::ValueTree melodic ("melodic"), pattern ("pattern");

    for (int i = 0; i < 16; ++i)
        pattern.appendChild (juce::ValueTree ("step"), nullptr);

    pattern.appendChild (juce::ValueTree ("tie"), nullptr);
    pattern.appendChild (juce::ValueTree ("tie"), nullptr);
    melodic.appendChild (pattern, nullptr);
    state.appendChild (melodic, nullptr);
    EXPECT_EQ (ostrel::countMelodicSteps (state), 16);
}

TEST (StateUpgradeHelpers, RenameLegacyProperty)
{
    juce::ValueTree tree ("voice");
    tree.setProperty ("vlo", 60, nullptr);
    ostrel::renameLegacyProperty (tree, "vlo", "velLow");
    EXPECT_FALSE (tree.hasProperty ("vlo"));
    EXPECT_TRUE (tree["velLow"].isInt()); // moved with its type
    EXPECT_EQ (static_cast<int> (tree["velLow"]), 60);

    tree.setProperty ("vlo", "70", nullptr);
    ostrel::renameLegacyProperty (tree, "vlo", "velLow");
    EXPECT_FALSE (tree.hasProperty ("vlo"));
    EXPECT_EQ (static_cast<int> (tree["velLow"]), 60); // the current name's value is kept

    const auto before = tree.createCopy();
    ostrel::renameLegacyProperty (tree, "vhi", "velHigh");
    EXPECT_TRUE (tree.isEquivalentTo (before));
}

TEST (StateUpgradeHelpers, AddParamIfMissing)
{
    juce::ValueTree tree ("Ostrel");
    tree.appendChild (juce::ValueTree ("other"), nullptr);

    ostrel::addParamIfMissing (tree, "RHYTHM:SWING", 50.0);
    ostrel::addParamIfMissing (tree, "EMPTY", juce::var());
    ostrel::addParamIfMissing (tree, "RHYTHM:SWING", 70.0);

    expectAll (tree, {
                         { "#", "3" },
                         { "[1]!", "PARAM" },
                         { "[1]@id", "RHYTHM:SWING" },
                         { "[1]@value", "50.0" },
                         { "[1]$value", "double" },
                         { "[2]@id", "EMPTY" },
                         { "[2]$value", "void" },
                     });

    // any child with that id counts, whatever its type
    juce::ValueTree odd ("Ostrel");
    juce::ValueTree holder ("notAParam");
    holder.setProperty ("id", "X", nullptr);
    odd.appendChild (holder, nullptr);
    ostrel::addParamIfMissing (odd, "X", 1);
    EXPECT_EQ (odd.getNumChildren(), 1);
}

TEST (StateUpgradeHelpers, InsertParamAfter)
{
    auto tree = parseState (R"(<Ostrel><a/><PARAM id="W" value="1"/><b/></Ostrel>)");
    const auto anchor = tree.getChild (1);

    ostrel::insertParamAfter (tree, anchor, "P", 5);
    ostrel::insertParamAfter (tree, anchor, "Q", 6);
    ostrel::insertParamAfter (tree, anchor, "P", 9); // present: nothing

    expectAll (tree, {
                         { "#", "5" },
                         { "[1]@id", "W" },
                         { "[2]@id", "Q" },
                         { "[3]@id", "P" },
                         { "[3]@value", "5" },
                         { "[3]$value", "int" },
                         { "[4]!", "b" },
                     });

    ostrel::insertParamAfter (tree, juce::ValueTree ("stranger"), "R", 1);
    EXPECT_EQ (probe (tree, "[0]@id"), "R");
}

//==============================================================================
namespace
{
/** Builds trees from the state's own vocabulary with values that no writer of ours produces. */
class HostileStateMaker
{
public:
    explicit HostileStateMaker (juce::int64 seed) : random (seed) {}

    juce::ValueTree makeRoot()
    {
        juce::ValueTree root ("Ostrel");
        addProperties (root, 6);

        if (random.nextBool())
            root.setProperty ("schemaVersion", pickValue(), nullptr);

        addChildren (root, 0);
        return root;
    }

private:
    juce::var pickValue()
    {
        const auto nan = std::numeric_limits<double>::quiet_NaN();
        const auto inf = std::numeric_limits<double>::infinity();

        switch (random.nextInt (27))
        {
            case 0: return "";
            case 1: return "0";
            case 2: return "-1";
            case 3: return "16";
            case 4: return "19";
            case 5: return "abc";
            case 6: return "1e999";
            case 7: return "nan";
            case 8: return "99999999999999999999";
            case 9: return "-99999999999";
            case 10: return "2.5";
            case 11: return "LG";
            case 12: return "A";
            case 13: return INT_MAX;
            case 14: return INT_MIN;
            case 15: return nan;
            case 16: return inf;
            case 17: return -inf;
            case 18: return 1.0e300;
            case 19: return std::numeric_limits<juce::int64>::max();
            case 20: return random.nextBool();
            case 21: { juce::Array<juce::var> a; a.add (1); a.add ("x"); return a; }
            case 22: return juce::var (new juce::DynamicObject());
            case 23: return juce::var (juce::MemoryBlock (3, true));
            case 24: return random.nextInt (50) - 5;
            case 25: return "DEVIATION:STEPS";
            default: return juce::String (random.nextInt (300));
        }
    }

    juce::Identifier pickType()
    {
        static const char* types[] = {
            "PARAM", "rhythm", "melodic", "chord", "automations", "variants", "pattern", "antiPattern",
            "step", "voice", "rhythmPattern", "rhythmVoice", "sstep", "rhythmDev", "rhythmAnti",
            "rhythmAntiPattern", "variant:A", "variant:b", "variant:A01", "variant:", "automation:automat1",
            "automation:automat3", "automation:automat40", "automation:", "automation:velocity",
            "deviation:velocity", "deviation:automat1", "deviation:automat3", "deviation:", "deviation:trigger",
            "keepMe",
        };
        return types[random.nextInt (static_cast<int> (std::size (types)))];
    }

    juce::Identifier pickProperty()
    {
        static const char* names[] = {
            "id", "value", "steps", "index", "trig", "accent", "kind", "host", "type", "name", "sequencer",
            "deviationSteps", "speed", "midichan", "inst", "vlo", "velLow", "current", "future", "genScale",
            "showEditor", "showAspects", "showSidebar", "showGutter", "seed", "iterations", "voiceSteps",
            "instrument", "automat1", "automat3", "velocity", "channelA", "schemaVersion", "gate",
        };
        return names[random.nextInt (static_cast<int> (std::size (names)))];
    }

    void addProperties (juce::ValueTree& tree, int most)
    {
        for (int i = random.nextInt (most + 1); --i >= 0;)
            tree.setProperty (pickProperty(), pickValue(), nullptr);

        if (tree.hasType ("PARAM") && random.nextBool())
        {
            static const char* ids[] = { "DEVIATION:STEPS", "SPEED", "SWING", "VARIANT", "BANK", "PATTERN",
                                         "CHORD:GEN:SMOOTHNESS", "CHORD:GEN:KEY", "CHORD:KEY", "CHORD:SCALE",
                                         "VELOCITY:ITERATIONS", "AUTOMAT1:ITERATIONS", ":ITERATIONS" };
            tree.setProperty ("id", ids[random.nextInt (static_cast<int> (std::size (ids)))], nullptr);
        }
    }

    void addChildren (juce::ValueTree& tree, int depth)
    {
        if (depth >= 6)
            return;

        for (int i = random.nextInt (depth == 0 ? 14 : 6); --i >= 0;)
        {
            juce::ValueTree child (pickType());
            addProperties (child, 4);
            addChildren (child, depth + 1);
            tree.appendChild (child, nullptr);
        }
    }

    juce::Random random;
};
} // namespace

TEST (StateUpgradeHostile, RandomStatesUpgradeAndSettle)
{
    for (int seed = 1; seed <= 400; ++seed)
    {
        SCOPED_TRACE (seed);
        auto state = HostileStateMaker (seed).makeRoot();

        ostrel::upgradeState (state);
        const auto once = state.createCopy();
        ostrel::upgradeState (state);

        ASSERT_EQ (firstDifference (state, once), juce::String()) << "a second upgrade changed seed " << seed;

        // Whatever the normalisation sized stays within the lane limit.
        for (const auto& child : state.getChildWithName ("melodic"))
        {
            if (child.getType().toString().startsWith ("deviation:"))
                EXPECT_LE (child.getNumChildren(), 2048 + 64);
        }
    }
}

TEST (StateUpgradeHostile, AbsurdCountsAreBounded)
{
    auto state = parseState (R"(<Ostrel schemaVersion="4">
          <PARAM id="DEVIATION:STEPS" value="99999999999999999999"/>
          <PARAM id="VELOCITY:ITERATIONS" value="1e308"/>
          <rhythm steps="2147483647">
            <voice index="16" voiceSteps="-99999999999">
              <pattern><step trig="1"/><step trig="99999999999"/></pattern>
              <deviation:trigger seed="-9223372036854775808" iterations="2147483647"/>
            </voice>
            <voice index="3"><pattern><step trig="abc"/><step trig="-1"/></pattern></voice>
          </rhythm>
          <automations>
            <automation:automat1 sequencer="99999999999"/>
            <automation:automat2 host="2147483647" type="1"/>
            <deviation:automat1 seed="nan"/>
          </automations>
          <automation:automat5 host="2147483647" type="1"/>
          <melodic><pattern><step automat1="99999999999"/></pattern><deviation:velocity seed="1e999"/></melodic>
        </Ostrel>)");

    ostrel::upgradeState (state);

    expectAll (state, {
                          { "@schemaVersion", "19" },
                          // voice 16 triggers on both steps (any non-zero number is on)
                          { "rhythm/(index=16)/pattern/step[0]@trig", "0" },
                          { "rhythm/(index=16)/pattern/step[1]@accent", "1" },
                          { "rhythm/(index=3)/pattern/step[1]@accent", "1" },  // "-1" is on
                          { "rhythm/(index=3)/pattern/step[0]@accent", absent }, // "abc" reads 0
                          { "rhythm@deviationSteps", "128" },
                          // 128 steps at most, 16 passes at most
                          { "rhythm/(index=16)/deviation:trigger#step", "2048" },
                          // 1e308 is no iteration count: 4 passes of the single melodic step
                          { "melodic/deviation:velocity#step", "4" },
                          { "automations/deviation:automat1#step", "1" },
                      });
    // With "automations" present the top-level lane stays where it is; its host 2147483647 + 15
    // saturates instead of wrapping into the rhythm or chord range.
    EXPECT_EQ (probe (state, "automation:automat5@sequencer"), juce::String (INT_MAX));
}

TEST (StateUpgradeHostile, DeepNestingIsWalkedWithoutRecursion)
{
    // Legacy rhythm conversion and the instrument walk keep their own work lists.
    constexpr int depth = 4000;
    juce::ValueTree state ("Ostrel");
    state.setProperty ("schemaVersion", 3, nullptr);
    juce::ValueTree legacy ("rhythmPattern");
    state.appendChild (legacy, nullptr);

    auto node = legacy;

    for (int i = 0; i < depth; ++i)
    {
        juce::ValueTree child ("rhythmVoice");
        child.setProperty ("instrument", "LG", nullptr);
        node.appendChild (child, nullptr);
        node = child;
    }

    ostrel::upgradeState (state);

    int levels = 0;
    auto walk = state.getChildWithName ("rhythm");

    for (auto next = walk.getChildWithName ("voice"); next.isValid(); next = next.getChildWithName ("voice"))
    {
        ++levels;
        ASSERT_EQ (next["instrument"].toString(), "EK");
    }

    EXPECT_EQ (levels, depth);
}

TEST (StateUpgradeHostile, ManyVariantsOfOneLetter)
{
    juce::ValueTree state ("Ostrel");
    state.setProperty ("schemaVersion", 12, nullptr);
    juce::ValueTree variants ("variants");
    state.appendChild (variants, nullptr);

    for (int i = 0; i < 500; ++i)
        variants.appendChild (juce::ValueTree (i % 2 == 0 ? "variant:C" : "variant:Z"), nullptr);

    ostrel::upgradeState (state);

    EXPECT_EQ (probe (state, "variants/[0]!"), "variant:A03");
    EXPECT_EQ (probe (state, "variants/[1]!"), "variant:Z");
    EXPECT_EQ (probe (state, "variants/[498]!"), "variant:A03");
    EXPECT_EQ (probe (state, "variants/#"), "500");
}
