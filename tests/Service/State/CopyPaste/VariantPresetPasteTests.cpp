// Pasting a whole pattern into a variant slot and the whole state over the live one: one undo
// step each, the playing slot applied at once, the stores travelling with the document, and
// hostile documents refused before anything changes.

#include "CopyPasteSupport.h"
#include "WorkerGate.h"

using pastetest::PasteTest;
using pastetest::documentOf;
using pastetest::sameTree;
using pastetest::xmlOf;

namespace
{
juce::String tagOf (const juce::ValueTree& root)
{
    return root.getChildWithName ("rhythm")["name"].toString();
}

juce::ValueTree storedSlot (const juce::ValueTree& live, const juce::String& label)
{
    return live.getChildWithName ("variants").getChildWithName ("variant:" + label);
}
} // namespace

//==============================================================================
TEST_F (PasteTest, AVariantIsStoredInItsSlotAndThePlayingSlotIsAppliedAtOnce)
{
    struct Case
    {
        const char* current;
        int patternParameter;
        const char* target;
        const char* slot;
        bool appliesNow;
    };
    const Case cases[] = {
        { "A01", 0, "B03", "B03", false },
        { "A01", 0, "a01", "A01", true },
        { "zzz", 3, "A04", "A04", true },  // no slot named: the PATTERN parameter says which plays
        { "zzz", 3, "A01", "A01", false },
    };

    auto source = pastetest::makeLiveState ("clip");
    source.appendChild (juce::ValueTree ("sounds"), nullptr);
    source.appendChild (juce::ValueTree ("rigs"), nullptr);
    const auto state = onClipboard (source);
    const int storable = source.getNumChildren() - 5; // not variants, ledger, sounds, unifiedLocal, rigs

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.current) + " playing, pasted into " + c.target);
        hooks.state = pastetest::makeLiveState();
        hooks.state.getChildWithName ("variants").setProperty ("current", c.current, nullptr);
        pastetest::findParam (hooks.state, "PATTERN").setProperty ("value", c.patternParameter, nullptr);

        // Whatever the slot held goes.
        auto old = hooks.state.getChildWithName ("variants").getOrCreateChildWithName ("variant:" + juce::String (c.slot), nullptr);
        old.setProperty ("old", 1, nullptr);
        old.appendChild (juce::ValueTree ("rhythm").setProperty ("name", "old", nullptr), nullptr);

        hooks.undo.clearUndoHistory();
        hooks.transactions.clear();
        hooks.playingApplied.clear();
        hooks.presetEdits.clear();
        hooks.changeKinds.clear();
        hooks.slotRefreshes = 0;
        const auto before = hooks.state.createCopy();

        ASSERT_TRUE (manager.pasteVariant (state, "", c.target));

        const auto slot = storedSlot (hooks.state, c.slot);
        EXPECT_EQ (slot.getNumProperties(), 0);
        EXPECT_EQ (slot.getNumChildren(), storable);
        EXPECT_EQ (tagOf (slot), "clip");
        for (auto* type : { "variants", "ledger", "sounds", "unifiedLocal", "rigs", "pluginStates" })
            EXPECT_FALSE (slot.getChildWithName (type).isValid()) << type;

        EXPECT_EQ (tagOf (hooks.state), c.appliesNow ? "clip" : "live");
        EXPECT_EQ (hooks.playingApplied, c.appliesNow ? juce::StringArray (c.slot) : juce::StringArray());
        EXPECT_EQ (hooks.slotRefreshes, 1);
        EXPECT_EQ (hooks.changeKinds, juce::StringArray (juce::String()));
        EXPECT_EQ (hooks.presetEdits, juce::StringArray ("paste-variant"));
        ASSERT_EQ (hooks.transactions.size(), 1u);
        EXPECT_EQ (hooks.transactions[0].first, "paste-variant");
        EXPECT_TRUE (hooks.stateLockHeldAtTransaction);

        // One step takes back the slot and, for the playing slot, the live pattern too.
        EXPECT_EQ (hooks.undo.getUndoDescriptions(), juce::StringArray ("paste-variant"));
        ASSERT_TRUE (hooks.undo.undo());
        EXPECT_TRUE (sameTree (hooks.state, before));
    }
}

TEST_F (PasteTest, TheOldPatternOfAPastedSlotIsFreedOnTheWorkerWhenTheHistoryLetsGoOfIt)
{
    const auto state = onClipboard (pastetest::makeLiveState ("clip"));
    auto old = hooks.state.getChildWithName ("variants").getOrCreateChildWithName ("variant:B03", nullptr);
    juce::DynamicObject::Ptr marker (new juce::DynamicObject());
    old.appendChild (juce::ValueTree ("rhythm").setProperty ("name", "old", nullptr), nullptr);
    old.getChild (0).appendChild (juce::ValueTree ("voice").setProperty ("marker", marker.get(), nullptr), nullptr);
    old = {};
    hooks.undo.clearUndoHistory();

    ASSERT_TRUE (manager.pasteVariant (state, "", "B03"));
    EXPECT_TRUE (workergate::freedOnTheWorker (marker, hooks.worker, [&] { hooks.undo.clearUndoHistory(); }));
    EXPECT_EQ (tagOf (storedSlot (hooks.state, "B03")), "clip");
}

TEST_F (PasteTest, AVariantPasteTakesAStoredPatternOrNothing)
{
    auto source = pastetest::makeLiveState ("clip");
    auto variants = source.getChildWithName ("variants");
    auto h16 = juce::ValueTree ("variant:H16");
    h16.appendChild (juce::ValueTree ("rhythm").setProperty ("name", "h16", nullptr), nullptr);
    variants.removeAllChildren (nullptr);
    variants.appendChild (h16, nullptr);
    variants.appendChild (juce::ValueTree ("variant:C03"), nullptr);
    const auto state = onClipboard (source);

    ASSERT_TRUE (manager.pasteVariant (state, "h16", "B01"));
    EXPECT_EQ (tagOf (storedSlot (hooks.state, "B01")), "h16");
    EXPECT_EQ (storedSlot (hooks.state, "B01").getNumChildren(), 1);

    hooks.state = pastetest::makeLiveState();
    hooks.undo.clearUndoHistory();
    hooks.transactions.clear();
    const auto before = xmlOf (hooks.state);

    juce::ValueTree onlyLiveParts ("Ostrel");
    onlyLiveParts.appendChild (juce::ValueTree ("variants"), nullptr);
    onlyLiveParts.appendChild (juce::ValueTree ("sounds"), nullptr);

    const std::pair<const char*, std::function<bool()>> refused[] = {
        { "empty stored slot", [&] { return manager.pasteVariant (state, "C03", "B01"); } },
        { "slot the clipboard lacks", [&] { return manager.pasteVariant (state, "D04", "B01"); } },
        { "source naming no slot", [&] { return manager.pasteVariant (state, "Z99", "B01"); } },
        { "target naming no slot", [&] { return manager.pasteVariant (state, "", "Z1"); } },
        { "empty target", [&] { return manager.pasteVariant (state, "", ""); } },
        { "invalid state", [&] { return manager.pasteVariant ({}, "", "B01"); } },
        { "nothing to store", [&] { return manager.pasteVariant (onlyLiveParts, "", "B01"); } },
    };

    for (const auto& [what, paste] : refused)
    {
        SCOPED_TRACE (what);
        EXPECT_FALSE (paste());
        EXPECT_TRUE (nothingHappened (before));
    }
}

//==============================================================================
TEST_F (PasteTest, AWholeStatePasteIsOneStepThatUndoAndRedoCarryWhole)
{
    auto document = pastetest::makeLiveState ("pasted");
    document.setProperty ("presetName", "Groove", nullptr);
    document.setProperty ("showSidebar", 1, nullptr);
    document.getChildWithName ("unifiedLocal").setProperty ("demoSound", 0, nullptr);
    juce::ValueTree rigs ("rigs");
    rigs.appendChild (juce::ValueTree ("rig").setProperty ("name", "Doc", nullptr), nullptr);
    document.appendChild (rigs, nullptr);
    clipboard.text = documentOf (document);

    Service::CopyPasteManager::EngineHooks::Stores own;
    own.rigs = juce::ValueTree ("rigs");
    own.rigs.appendChild (juce::ValueTree ("rig").setProperty ("name", "Own", nullptr), nullptr);
    own.pluginStates = juce::ValueTree ("pluginStates");
    hooks.storesNow = own;
    const auto before = hooks.state.createCopy();

    ASSERT_TRUE (manager.pastePreset());

    ASSERT_EQ (hooks.transactions.size(), 1u);
    EXPECT_EQ (hooks.transactions[0].first, "paste-preset");
    EXPECT_EQ (hooks.transactions[0].second, "Groove");
    EXPECT_EQ (hooks.appliedLabels, juce::StringArray ("Groove"));
    ASSERT_EQ (hooks.sourcesDuringApply.size(), 1u);
    EXPECT_EQ (hooks.sourcesDuringApply[0].first, "paste");
    EXPECT_EQ (hooks.sourcesDuringApply[0].second, "preset");
    EXPECT_EQ (hooks.editSource, "");
    EXPECT_EQ (hooks.calls.back(), "refreshRouting");

    ASSERT_EQ (hooks.repairFlags.size(), 1u);
    EXPECT_TRUE (hooks.repairFlags[0].repairLanes);
    EXPECT_FALSE (hooks.repairFlags[0].forceVirtualMidi);
    EXPECT_FALSE (hooks.repairFlags[0].macrosToSettings);
    EXPECT_TRUE (hooks.repairFlags[0].allowTrainedMelodic);
    EXPECT_EQ (hooks.repairsOfLiveTree, 0);

    EXPECT_EQ (tagOf (hooks.state), "pasted");
    EXPECT_TRUE (hooks.state.hasProperty ("showGutter")); // upgraded: the document has a schema version
    EXPECT_FALSE (hooks.state.getChildWithName ("rigs").isValid());
    EXPECT_EQ ((int) hooks.state.getChildWithName ("unifiedLocal")["demoSound"], 1);
    EXPECT_EQ (hooks.storesNow.rigs.getChild (0)["name"].toString(), "Doc");
    EXPECT_FALSE (hooks.storesNow.pluginStates.isValid());
    const auto after = hooks.state.createCopy();

    EXPECT_EQ (hooks.undo.getUndoDescriptions(), juce::StringArray ("paste-preset"));
    ASSERT_TRUE (hooks.undo.undo());
    EXPECT_TRUE (sameTree (hooks.state, before));
    EXPECT_EQ (hooks.storesNow.rigs.getChild (0)["name"].toString(), "Own");
    EXPECT_TRUE (hooks.storesNow.pluginStates == own.pluginStates);
    EXPECT_EQ (hooks.wholeTreeReloads, 1);

    ASSERT_TRUE (hooks.undo.redo());
    EXPECT_TRUE (sameTree (hooks.state, after));
    EXPECT_EQ (hooks.storesNow.rigs.getChild (0)["name"].toString(), "Doc");
    EXPECT_EQ (hooks.wholeTreeReloads, 2);
}

TEST_F (PasteTest, AWholeStateWithoutNameOrSchemaVersionIsLabelledClipboardAndNotUpgraded)
{
    auto document = pastetest::makeLiveState ("pasted");
    document.removeProperty ("presetName", nullptr);
    document.removeProperty ("schemaVersion", nullptr);
    document.setProperty ("showSidebar", 1, nullptr);
    clipboard.text = documentOf (document);

    ASSERT_TRUE (manager.pastePreset());

    ASSERT_EQ (hooks.transactions.size(), 1u);
    EXPECT_EQ (hooks.transactions[0].second, "");
    EXPECT_EQ (hooks.appliedLabels, juce::StringArray ("clipboard"));
    EXPECT_TRUE (hooks.state.hasProperty ("showSidebar"));
    EXPECT_FALSE (hooks.storesNow.rigs.isValid());
}

TEST_F (PasteTest, AWholeStateArrivesWithinTheStepLimits)
{
    auto document = pastetest::makeLiveState ("pasted", 16);
    auto melodic = document.getChildWithName ("melodic");
    melodic.removeChild (melodic.getChildWithName ("pattern"), nullptr);
    melodic.appendChild (pastetest::withSteps ("pattern", 10000), nullptr);
    melodic.removeChild (melodic.getChildWithName ("deviation:accent"), nullptr);
    melodic.appendChild (pastetest::withSteps ("deviation:accent", 100000), nullptr);
    auto automations = document.getChildWithName ("automations");
    automations.removeAllChildren (nullptr);
    automations.appendChild (pastetest::withSteps ("automation:automat5", 1000), nullptr);
    auto voice = RhythmTree::findVoice (document.getChildWithName ("rhythm"), 0);
    voice.removeChild (voice.getChildWithName ("pattern"), nullptr);
    voice.appendChild (pastetest::withSteps ("pattern", 5000), nullptr);
    auto storedVariant = juce::ValueTree ("variant:B01");
    juce::ValueTree storedMelodic ("melodic");
    storedMelodic.appendChild (pastetest::withSteps ("antiPattern", 3000), nullptr);
    storedVariant.appendChild (storedMelodic, nullptr);
    document.getChildWithName ("variants").appendChild (storedVariant, nullptr);
    document.removeProperty ("schemaVersion", nullptr); // so the upgrade's own sizing stays out of it
    clipboard.text = documentOf (document);

    ASSERT_TRUE (manager.pastePreset());

    const auto& live = hooks.state;
    EXPECT_EQ (pastetest::countSteps (live.getChildWithName ("melodic").getChildWithName ("pattern")), 128);
    EXPECT_EQ (pastetest::countSteps (live.getChildWithName ("melodic").getChildWithName ("deviation:accent")), 2048);
    EXPECT_EQ (pastetest::countSteps (live.getChildWithName ("automations").getChildWithName ("automation:automat5")), 128);
    EXPECT_EQ (pastetest::countSteps (RhythmTree::findVoice (live.getChildWithName ("rhythm"), 0).getChildWithName ("pattern")), 128);
    EXPECT_EQ (pastetest::countSteps (storedSlot (live, "B01").getChildWithName ("melodic").getChildWithName ("antiPattern")), 128);
}

TEST_F (PasteTest, AWholeStatePasteRefusesWhatIsNotOurDocument)
{
    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    // Built in one piece: appending to a juce::String 100,000 times copies it each time.
    const juce::String deep = header + "<Ostrel>" + juce::String::repeatedString ("<a>", 100000);

    const std::pair<const char*, juce::String> texts[] = {
        { "empty", "" },
        { "plain text", "hello" },
        { "no declaration", documentOf (pastetest::makeLiveState ("pasted")).fromFirstOccurrenceOf ("<Ostrel", true, false) },
        { "another root", header + "<Preset><rhythm name=\"x\"/></Preset>" },
        { "our root inside another", header + "<Wrapper><Ostrel/></Wrapper>" },
        { "cut short", header + "<Ostrel><rhythm name=\"x\">" },
        { "nested far too deeply", deep },
        { "entity expansion",
          header + "<!DOCTYPE Ostrel [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n<Ostrel presetName=\"&b;\"/>" },
    };

    hooks.storesNow.rigs = juce::ValueTree ("rigs");
    const auto before = xmlOf (hooks.state);

    for (const auto& [what, text] : texts)
    {
        SCOPED_TRACE (what);
        clipboard.text = text;
        EXPECT_FALSE (manager.pastePreset());
        EXPECT_TRUE (nothingHappened (before));
        EXPECT_TRUE (hooks.storesNow.rigs.isValid());
        EXPECT_TRUE (hooks.repairFlags.empty());
        EXPECT_TRUE (hooks.appliedLabels.isEmpty());
    }
}
