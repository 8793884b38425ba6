// The clipboard document: what a copy writes (and leaves alone), how clipboard texts are
// recognised, refused and cached, and the questions asked about a parsed state.

#include "CopyPasteSupport.h"

using pastetest::PasteTest;
using pastetest::documentOf;
using pastetest::xmlOf;

namespace
{
struct ChangeCounter : juce::ValueTree::Listener
{
    int changes = 0;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++changes; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++changes; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++changes; }
};

juce::String nested (int depth)
{
    // Built as one std::string: appending to a juce::String piece by piece reallocates each time.
    std::string text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ostrel>");
    text.reserve (text.size() + (size_t) depth * 7 + 16);
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    text += "</Ostrel>";
    return juce::String (text);
}
} // namespace

//==============================================================================
TEST_F (PasteTest, CopyWritesTheWholeStateWithStoresAndLeavesTheLiveTreeAlone)
{
    hooks.state.appendChild (juce::ValueTree ("sounds"), nullptr);
    pastetest::findParam (hooks.state, "PATTERN").setProperty ("value", 5, nullptr); // asks for A06
    hooks.storesNow.rigs = juce::ValueTree ("rigs");
    hooks.storesNow.rigs.appendChild (juce::ValueTree ("rig").setProperty ("name", "Stage", nullptr), nullptr);
    hooks.storesNow.pluginStates = juce::ValueTree ("pluginStates");

    const auto liveBefore = xmlOf (hooks.state);
    const int liveChildren = hooks.state.getNumChildren();
    ChangeCounter counter;
    hooks.state.addListener (&counter);

    manager.copy();
    ASSERT_TRUE (pumpUntil ([this] { return clipboard.writeCount > 0; }));
    hooks.state.removeListener (&counter);

    // The live engine saw nothing: no change, no undo step, the repair ran on the copy only.
    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (xmlOf (hooks.state), liveBefore);
    EXPECT_FALSE (hooks.undo.canUndo());
    EXPECT_TRUE (hooks.transactions.empty());
    ASSERT_EQ (hooks.repairFlags.size(), 1u);
    EXPECT_FALSE (hooks.repairFlags[0].repairLanes);
    EXPECT_FALSE (hooks.repairFlags[0].forceVirtualMidi);
    EXPECT_FALSE (hooks.repairFlags[0].macrosToSettings);
    EXPECT_TRUE (hooks.repairFlags[0].allowTrainedMelodic);
    EXPECT_EQ (hooks.repairsOfLiveTree, 0);
    EXPECT_EQ (hooks.compactions, 1);

    const auto& text = clipboard.text;
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE (text.contains ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Ostrel"));
    EXPECT_FALSE (xml->hasAttribute ("virgin"));
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Live Preset");

    // The stores follow the state's own children, rigs first.
    const int n = xml->getNumChildElements();
    ASSERT_EQ (n, liveChildren + 2);
    EXPECT_TRUE (xml->getChildElement (n - 2)->hasTagName ("rigs"));
    EXPECT_EQ (xml->getChildElement (n - 2)->getChildByName ("rig")->getStringAttribute ("name"), "Stage");
    EXPECT_TRUE (xml->getChildElement (n - 1)->hasTagName ("pluginStates"));

    // The current slot holds the playing pattern, without the children that stay live.
    const auto* variants = xml->getChildByName ("variants");
    ASSERT_NE (variants, nullptr);
    EXPECT_EQ (variants->getStringAttribute ("future"), "A06");
    const auto* slot = variants->getChildByName ("variant:A01");
    ASSERT_NE (slot, nullptr);
    EXPECT_EQ (slot->getNumAttributes(), 0);
    EXPECT_EQ (slot->getNumChildElements(), liveChildren - 4); // not variants, ledger, sounds, unifiedLocal
    for (auto* type : { "variants", "ledger", "sounds", "unifiedLocal", "rigs" })
        EXPECT_EQ (slot->getChildByName (type), nullptr) << type;
    EXPECT_EQ (slot->getChildByName ("rhythm")->getStringAttribute ("name"), "live");
}

TEST_F (PasteTest, OnlyTheNewestOfTwoCopiesReachesTheClipboard)
{
    hooks.state.getChildWithName ("rhythm").setProperty ("name", "first", nullptr);
    manager.copy();
    hooks.state.getChildWithName ("rhythm").setProperty ("name", "second", nullptr);
    manager.copy();

    ASSERT_TRUE (pumpUntil ([this] { return clipboard.writeCount > 0; }));
    pumpFor (300);

    EXPECT_EQ (clipboard.writeCount, 1);
    EXPECT_TRUE (clipboard.text.contains ("name=\"second\""));
    EXPECT_FALSE (clipboard.text.contains ("name=\"first\""));
}

TEST_F (PasteTest, CopyOfAStateWhoseCurrentNamesNoSlotStaysAWellFormedDocument)
{
    hooks.state.getChildWithName ("variants").setProperty ("current", "zzz", nullptr);

    manager.copy();
    ASSERT_TRUE (pumpUntil ([this] { return clipboard.writeCount > 0; }));

    const auto parsed = manager.clipboardState();
    ASSERT_TRUE (parsed.isValid());
    const auto variants = parsed.getChildWithName ("variants");
    EXPECT_EQ (variants["current"].toString(), "zzz");
    EXPECT_EQ (variants.getNumChildren(), 0);
}

TEST_F (PasteTest, ACopyWhoseServiceIsGoneBeforeDeliveryIsDropped)
{
    {
        Service::CopyPasteManager shortLived { hooks, clipboard };
        shortLived.copy();
    }
    pumpFor (300);
    EXPECT_EQ (clipboard.writeCount, 0);
}

TEST_F (PasteTest, ACopyInProgressEndsBeforeItsServiceIsGone)
{
    // The hooks keep the tree they hand out, so the test sees when the copy's job lets go of it.
    struct KeepingHooks : pastetest::FixtureHooks
    {
        juce::ValueTree handedOut;
        juce::ValueTree copyLiveState() override
        {
            handedOut = state.createCopy();
            return handedOut;
        }
    } keeping;

    // Big enough that its text takes a while to write.
    auto rhythm = keeping.state.getChildWithName ("rhythm");
    for (int i = 0; i < 20000; ++i)
        rhythm.appendChild (juce::ValueTree ("filler").setProperty ("value", i, nullptr), nullptr);

    {
        Service::CopyPasteManager shortLived { keeping, clipboard };
        shortLived.copy();
    }

    EXPECT_EQ (keeping.handedOut.getReferenceCount(), 1);
    pumpFor (100);
    EXPECT_EQ (clipboard.writeCount, 0);
}

//==============================================================================
TEST_F (PasteTest, ClipboardTextsAreRecognisedOrRefused)
{
    const auto document = documentOf (pastetest::makeLiveState());
    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    const juce::String doesNotHold ("The clipboard doesn't hold a Ostrel phrase.");

    struct Case
    {
        const char* what;
        juce::String text;
        bool holdsState;
        juce::String problem;
        bool parses;
    };

    const Case cases[] = {
        { "empty", "", false, "The clipboard is empty.", false },
        { "only blanks", " \r\n\t  \n", false, "The clipboard is empty.", false },
        { "plain text", "hello", false, doesNotHold, false },
        { "another program's XML", header + "<Other a=\"1\"/>", false, doesNotHold, false },
        { "our root without declaration", "<Ostrel a=\"1\"/>", true, "", false },
        { "our own document", document, true, "", true },
        { "our root inside another", header + "<Wrapper><Ostrel/></Wrapper>", true, "", false },
        { "cut short", header + "<Ostrel><rhythm name=\"x\">", true, "", false },
        { "not XML at all", "<?xml <Ostrel <<<>>>", true, "", false },
        { "nested too deeply", nested (100), true, "", false },
        { "nested far too deeply", nested (100000), true, "", false },
        { "nested within the limit", nested (20), true, "", true },
        { "entity expansion",
          header + "<!DOCTYPE Ostrel [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n<Ostrel n=\"&b;\"/>",
          true, "", false },
        { "external declaration", header + "<!DOCTYPE Ostrel SYSTEM \"/etc/passwd\">\n<Ostrel n=\"&x;\"/>", true, "", false },
        { "comment", header + "<!-- made by hand -->\n<Ostrel a=\"1\"/>", true, "", true },
        { "unclosed comment", header + "<!-- made by hand <Ostrel a=\"1\"/>", true, "", false },
        { "markup inside a value", header + "<Ostrel a=\"x/>y\"><rhythm name=\"r>\"/></Ostrel>", true, "", true },
        { "markup and the other quote inside single quotes",
          header + "<Ostrel a='x\">y'><rhythm name='\"r/>'/></Ostrel>", true, "", true },
        { "a quote left open", header + "<Ostrel a=\"1/>\n", true, "", false },
        // Texts that begin as the direct reader reads them and are handed on to JUCE's parser
        // part of the way through: the shape check still refuses what it refused up front.
        { "a character data section after elements", header + "<Ostrel a=\"1\"><rhythm/><![CDATA[x]]></Ostrel>",
          true, "", false },
        { "a declaration after elements", header + "<Ostrel a=\"1\"><rhythm/><!DOCTYPE Ostrel></Ostrel>", true, "",
          false },
        { "a comment after elements", header + "<Ostrel a=\"1\"><rhythm/><!-- by hand --></Ostrel>", true, "", true },
        { "our own document with a character data section at its end",
          document.replace ("</Ostrel>", "<![CDATA[x]]></Ostrel>"), true, "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clipboard.text = c.text;

        EXPECT_EQ (manager.clipboardHoldsState(), c.holdsState);
        EXPECT_EQ (manager.clipboardProblem ("phrase"), c.problem);

        const auto state = manager.clipboardState();
        EXPECT_EQ (state.isValid(), c.parses);
        if (state.isValid())
            EXPECT_TRUE (state.hasType ("Ostrel"));
    }

    clipboard.text = header + "<Ostrel a=\"x/>y\"><rhythm name=\"r>\"/></Ostrel>";
    const auto quoted = manager.clipboardState();
    ASSERT_EQ (quoted.getNumChildren(), 1);
    EXPECT_EQ (quoted.getChild (0)["name"].toString(), "r>");
}

TEST_F (PasteTest, AParsedDocumentDropsItsStoresAndIsUpgradedOnlyWithASchemaVersion)
{
    for (const bool versioned : { true, false })
    {
        SCOPED_TRACE (versioned ? "with schemaVersion" : "without schemaVersion");

        auto source = pastetest::makeLiveState();
        if (! versioned)
            source.removeProperty ("schemaVersion", nullptr);
        source.setProperty ("showSidebar", 1, nullptr);
        source.appendChild (juce::ValueTree ("rigs"), nullptr);
        source.appendChild (juce::ValueTree ("pluginStates"), nullptr);

        const auto state = onClipboard (source);
        ASSERT_TRUE (state.isValid());
        EXPECT_FALSE (state.getChildWithName ("rigs").isValid());
        EXPECT_FALSE (state.getChildWithName ("pluginStates").isValid());

        // The upgrade's last root rename shows whether it ran.
        EXPECT_EQ (state.hasProperty ("showGutter"), versioned);
        EXPECT_EQ (state.hasProperty ("showSidebar"), ! versioned);
    }
}

TEST_F (PasteTest, TheParsedStateIsCachedPerText)
{
    auto first = pastetest::makeLiveState ("first");
    auto second = pastetest::makeLiveState ("second");

    const auto a = onClipboard (first);
    EXPECT_TRUE (a == manager.clipboardState()); // the same object: no parse

    const auto b = onClipboard (second);
    ASSERT_TRUE (b.isValid());
    EXPECT_FALSE (a == b);
    EXPECT_EQ (b.getChildWithName ("rhythm")["name"].toString(), "second");

    // A text without the markers empties the cache, so the first document is parsed again.
    clipboard.text = "hello";
    EXPECT_FALSE (manager.clipboardState().isValid());
    const auto again = onClipboard (first);
    EXPECT_FALSE (again == a);
    EXPECT_EQ (xmlOf (again), xmlOf (a));

    // A refused text stays refused when asked again.
    clipboard.text = "<?xml version=\"1.0\"?><Wrapper><Ostrel/></Wrapper>";
    EXPECT_FALSE (manager.clipboardState().isValid());
    EXPECT_FALSE (manager.clipboardState().isValid());
}

//==============================================================================
TEST_F (PasteTest, VariantLabelsAndStatesOfAClipboardState)
{
    juce::ValueTree bare ("Ostrel");
    EXPECT_EQ (Service::CopyPasteManager::currentVariantLabel (bare), "A01");
    EXPECT_EQ (Service::CopyPasteManager::variantLabels (bare), juce::StringArray ("A01"));
    EXPECT_TRUE (Service::CopyPasteManager::variantLabels ({}).isEmpty());
    EXPECT_FALSE (Service::CopyPasteManager::variantState ({}, "").isValid());

    auto state = pastetest::makeLiveState();
    auto variants = state.getChildWithName ("variants");
    variants.setProperty ("current", "B02", nullptr);
    const auto stored = [&variants] (const char* label, bool withContent)
    {
        juce::ValueTree slot { juce::Identifier (juce::String ("variant:") + label) };
        if (withContent)
            slot.appendChild (juce::ValueTree ("rhythm").setProperty ("name", label, nullptr), nullptr);
        variants.appendChild (slot, nullptr);
    };
    stored ("H16", true);
    stored ("C03", false);
    stored ("A01", true);
    stored ("B02", true);

    EXPECT_EQ (Service::CopyPasteManager::currentVariantLabel (state), "B02");
    EXPECT_EQ (Service::CopyPasteManager::variantLabels (state), juce::StringArray ({ "B02", "A01", "H16" }));

    struct Case
    {
        const char* label;
        const char* expected; // "root", a stored label, or nullptr for none
    };
    const Case cases[] = {
        { "", "root" }, { "B02", "root" }, { "b02", "root" }, { "A01", "A01" }, { "h16", "H16" },
        { "C03", nullptr }, { "D04", nullptr }, { "Z99", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto result = Service::CopyPasteManager::variantState (state, c.label);

        if (c.expected == nullptr)
            EXPECT_FALSE (result.isValid());
        else if (juce::String (c.expected) == "root")
            EXPECT_TRUE (result == state);
        else
            EXPECT_EQ (result.getChildWithName ("rhythm")["name"].toString(), c.expected);
    }
}

TEST_F (PasteTest, VoiceLaneAndMacroQuestions)
{
    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    clipboard.text = header
        + "<Ostrel><PARAM id=\"MACRO:3\" value=\"0.5\"/>"
          "<rhythm steps=\"4\">"
          "<voice index=\"0\" label=\"Kick\"><pattern><step trig=\"0\"/><step trig=\"0\"/><step trig=\"1\"/></pattern></voice>"
          "<voice index=\"1\" instrument=\"SD\"><pattern><step trig=\"0\"/><step/></pattern></voice>"
          "<voice index=\"4\"><pattern/></voice>"
          "</rhythm>"
          "<automations>"
          "<automation:automat1 sequencer=\"127\" name=\"\"/>"
          "<automation:automat2 sequencer=\"127\" name=\"Cutoff\"/>"
          "<automation:automat3 sequencer=\"0\"/>"
          "<automation:automat4/>"
          "</automations></Ostrel>";
    const auto state = manager.clipboardState();
    ASSERT_TRUE (state.isValid());

    using M = Service::CopyPasteManager;
    EXPECT_TRUE (M::voiceHasTrigs (state, 0));
    EXPECT_FALSE (M::voiceHasTrigs (state, 1));
    EXPECT_FALSE (M::voiceHasTrigs (state, 4));
    EXPECT_FALSE (M::voiceHasTrigs (state, 7));

    EXPECT_EQ (M::voiceLabel (state, 0), "Kick");
    EXPECT_EQ (M::voiceLabel (state, 1), "SD");
    EXPECT_EQ (M::voiceLabel (state, 4), "L5");
    EXPECT_EQ (M::voiceLabel (juce::ValueTree ("Ostrel"), 4), "L5");

    const std::pair<const char*, bool> lanes[] = {
        { "automat1", false }, { "automat2", true }, { "AUTOMAT2", true }, { "automat3", true },
        { "automat4", false }, { "automat6", false },
    };
    for (const auto& [lane, hasTarget] : lanes)
        EXPECT_EQ (M::automationLaneHasTarget (state, lane), hasTarget) << lane;

    EXPECT_TRUE (M::hasMacro (state, 3));
    EXPECT_FALSE (M::hasMacro (state, 4));
}

TEST (CopyPasteNames, LaneParameterIdsAndViewProperties)
{
    using M = Service::CopyPasteManager;
    EXPECT_EQ (M::rhythmLaneParameterId (20, "humanize"), "RHYTHM:L21:HUMANIZE");
    EXPECT_EQ (M::rhythmLaneParameterId (2, "accent"), "RHYTHM:L3:ACCENT");

    for (auto* name : { "order", "hidden", "iteration" })
        EXPECT_TRUE (M::isLaneViewProperty (name)) << name;
    for (auto* name : { "seed", "iterations", "Hidden", "value" })
        EXPECT_FALSE (M::isLaneViewProperty (name)) << name;
}

TEST_F (PasteTest, TheSystemClipboardGivesBackWhatThisProcessPutThere)
{
    // With a display this goes through the desktop's clipboard, without one through memory;
    // either way the text comes back and nothing crashes.
    Service::SystemTextClipboard system;
    const auto text = documentOf (pastetest::makeLiveState ("system"));
    system.setText (text);
    EXPECT_EQ (system.getText(), text);
}
