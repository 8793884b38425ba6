// Saves written straight from the live state: the project block and the preset file must be byte
// for byte what the save made from a changed copy of the whole state (kept as the reference, and
// still taken by a state the upgrade would change), for states that exercise every change a save
// makes: the root's attributes, the ledger and local settings, the playing variant's stored slot,
// and the steps of unassigned automation lanes in the root and in stored variants.

#include "UniqueTempFolder.h"
#include "DenseState.h"
#include "SavedStates.h"
#include "OstrelProcessor.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/StateTree.h"
#include "Service/State/StateUpgrade.h"
#include "Utility/SavedStateView.h"
#include "Utility/TreeXmlWriter.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
juce::ValueTree laneWithSteps (const juce::String& type, int sequencer, int steps)
{
    juce::ValueTree lane (type);
    if (sequencer >= 0)
        lane.setProperty ("sequencer", sequencer, nullptr);
    lane.setProperty ("seed", 77, nullptr);
    for (int s = 0; s < steps; ++s)
        lane.appendChild (juce::ValueTree ("step").setProperty ("value", 10 + s, nullptr), nullptr);
    // A child that is not a step stays in a compacted lane.
    lane.appendChild (juce::ValueTree ("note").setProperty ("text", "kept", nullptr), nullptr);
    return lane;
}

/** Unassigned lanes (no "sequencer", and 127) with steps, an assigned one, in the root's
    automations and in a stored variant; the variants name a current slot. */
void addAutomationLanesAndVariants (juce::ValueTree& root, bool storeCurrentSlot)
{
    auto automations = root.getOrCreateChildWithName ("automations", nullptr);
    automations.appendChild (laneWithSteps ("automation:automat1", -1, 4), nullptr);
    automations.appendChild (laneWithSteps ("automation:automat2", 127, 3), nullptr);
    automations.appendChild (laneWithSteps ("automation:automat3", 0, 5), nullptr);

    auto variants = root.getOrCreateChildWithName ("variants", nullptr);
    variants.setProperty ("current", "A01", nullptr);

    juce::ValueTree stored ("variant:A02");
    juce::ValueTree storedAutomations ("automations");
    storedAutomations.appendChild (laneWithSteps ("automation:automat1", 127, 2), nullptr);
    storedAutomations.appendChild (laneWithSteps ("automation:automat4", 5, 2), nullptr);
    stored.appendChild (storedAutomations, nullptr);
    stored.appendChild (juce::ValueTree ("melodic"), nullptr);
    variants.appendChild (stored, nullptr);

    if (storeCurrentSlot)
    {
        // A stale copy, which the save replaces with the playing parts.
        juce::ValueTree slot ("variant:A01");
        slot.setProperty ("stale", 1, nullptr);
        slot.appendChild (juce::ValueTree ("rhythm"), nullptr);
        variants.appendChild (slot, nullptr);
    }
}

struct LiveStateCase
{
    const char* name;
    std::function<void (juce::ValueTree&)> change; // applied to the saved tree before the restore
    std::function<void (juce::ValueTree&)> liveChange; // applied to the live state after it
};

const LiveStateCase liveStateCases[] = {
    { "a fresh instance", nullptr, nullptr },
    { "a dense state", [] (juce::ValueTree& t) { densestate::makeDense (t, 16, 2); }, nullptr },
    { "lanes and variants without the playing slot", nullptr,
      [] (juce::ValueTree& t) { addAutomationLanesAndVariants (t, false); } },
    { "lanes and variants with a stale playing slot",
      [] (juce::ValueTree& t) { densestate::makeDense (t, 8, 1); },
      [] (juce::ValueTree& t) { addAutomationLanesAndVariants (t, true); } },
    { "local settings, stamps and an unsorted root", nullptr,
      [] (juce::ValueTree& t)
      {
          t.getOrCreateChildWithName ("unifiedLocal", nullptr).setProperty ("demoSound", true, nullptr);
          t.setProperty ("zzz", "last", nullptr);
          t.setProperty ("date", "1700000000000", nullptr);
          t.setProperty ("user", "Ada", nullptr);
          t.setProperty ("Abc", "\"quoted\" & <tagged>\r\n", nullptr);
      } },
    { "a lane the upgrade resizes (written from the copy)", nullptr,
      [] (juce::ValueTree& t)
      {
          auto melodic = t.getOrCreateChildWithName ("melodic", nullptr);
          melodic.getOrCreateChildWithName ("pattern", nullptr)
              .appendChild (juce::ValueTree ("step").setProperty ("key", 1, nullptr), nullptr);
          melodic.appendChild (laneWithSteps ("deviation:velocity", -1, 3), nullptr);
      } },
    // A project save writes the playing slot afresh and leaves its stale lanes out of the check;
    // the preset file writes the slot as it is, from the copy. The other slot's stale lane is
    // checked by both.
    { "a playing slot whose stale lane the upgrade would resize", nullptr,
      [] (juce::ValueTree& t)
      {
          addAutomationLanesAndVariants (t, true);
          auto slot = t.getChildWithName ("variants").getChildWithName ("variant:A01");
          slot.getOrCreateChildWithName ("melodic", nullptr).appendChild (laneWithSteps ("deviation:velocity", -1, 3), nullptr);
          slot.appendChild (juce::ValueTree ("rhythmAnti"), nullptr);
      } },
    { "another slot whose stale lane the upgrade would resize (written from the copy)", nullptr,
      [] (juce::ValueTree& t)
      {
          addAutomationLanesAndVariants (t, false);
          t.getChildWithName ("variants").getChildWithName ("variant:A02").getChildWithName ("melodic")
              .appendChild (laneWithSteps ("deviation:velocity", -1, 3), nullptr);
      } },
    // A legacy instrument name is found while the text is written; the save then takes the copy,
    // which renames it. Where the name sits decides which saves write it: the local settings are
    // in the project block and left out of presets.
    { "a legacy instrument in the parts (written from the copy)", nullptr,
      [] (juce::ValueTree& t)
      {
          t.getOrCreateChildWithName ("sounds", nullptr).getOrCreateChildWithName ("deeper", nullptr)
              .appendChild (juce::ValueTree ("voice").setProperty ("instrument", "LG", nullptr), nullptr);
      } },
    { "a legacy instrument in a stored variant (written from the copy)", nullptr,
      [] (juce::ValueTree& t)
      {
          addAutomationLanesAndVariants (t, true);
          t.getChildWithName ("variants").getChildWithName ("variant:A02")
              .appendChild (juce::ValueTree ("voice").setProperty ("instrument", "LG", nullptr), nullptr);
      } },
    { "a legacy instrument in the local settings", nullptr,
      [] (juce::ValueTree& t)
      {
          t.getOrCreateChildWithName ("unifiedLocal", nullptr)
              .appendChild (juce::ValueTree ("voice").setProperty ("instrument", "LG", nullptr), nullptr);
      } },
    { "an instrument that only looks legacy", nullptr,
      [] (juce::ValueTree& t)
      {
          auto sounds = t.getOrCreateChildWithName ("sounds", nullptr);
          sounds.appendChild (juce::ValueTree ("voice").setProperty ("instrument", "lg", nullptr), nullptr);
          sounds.appendChild (juce::ValueTree ("voice").setProperty ("instrument", "LG ", nullptr), nullptr);
          sounds.appendChild (juce::ValueTree ("instrument").setProperty ("instrument", "LG", nullptr), nullptr);
      } },
};

struct SaveFromLiveStateTest : ::testing::TestWithParam<LiveStateCase>
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = testfolders::uniqueTempFolder ("ostrel-live-save-");
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;

    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto& c = GetParam();

        if (c.change != nullptr)
        {
            auto tree = savedstates::savedTree (processor);
            ASSERT_TRUE (tree.isValid());
            c.change (tree);
            const auto block = savedstates::blockOf (tree);
            processor.setStateInformation (block.getData(), (int) block.getSize());
            savedstates::pumpMessages();
        }

        if (c.liveChange != nullptr)
        {
            c.liveChange (engine.state);
            savedstates::pumpMessages();
        }
    }

    void TearDown() override { folder.deleteRecursively(); }

    static juce::String withoutDate (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        auto text = bytes.toString();
        const auto at = text.indexOf (" date=\"");
        EXPECT_GE (at, 0);
        const auto end = text.indexOfChar (at + 7, '"');
        return text.substring (0, at) + text.substring (end + 1);
    }
};

TEST_P (SaveFromLiveStateTest, TheProjectBlockIsTheOneTheCopiedStateGives)
{
    const auto liveBefore = engine.state.toXmlString();

    juce::MemoryBlock direct, copied;
    engine.writeState (direct);
    engine.writeStateFromCopy (copied);

    ASSERT_GT (direct.getSize(), 0u);
    EXPECT_TRUE (direct == copied) << "direct:\n" << direct.toString().substring (8, 3000)
                                   << "\ncopied:\n" << copied.toString().substring (8, 3000);

    // Saving leaves the live state as it was.
    EXPECT_EQ (engine.state.toXmlString(), liveBefore);

    // And a second save gives the same block.
    juce::MemoryBlock again;
    engine.writeState (again);
    EXPECT_TRUE (again == direct);
}

TEST_P (SaveFromLiveStateTest, ThePresetFileIsTheOneTheCopiedStateGives)
{
    Service::PresetManager manager (engine, Service::PresetManager::presets);
    const auto liveBefore = engine.state.toXmlString();

    const auto direct = folder.getChildFile ("direct.ost"), copied = folder.getChildFile ("copied.ost");
    ASSERT_TRUE (manager.writePresetFile (direct, "User/Same", false));
    ASSERT_TRUE (manager.writePresetFile (copied, "User/Same", true));

    EXPECT_EQ (withoutDate (direct), withoutDate (copied));
    EXPECT_EQ (engine.state.toXmlString(), liveBefore);

    // A text dropped for the copy's (a legacy instrument found while writing) goes with its
    // temporary file.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
}

INSTANTIATE_TEST_SUITE_P (States, SaveFromLiveStateTest, ::testing::ValuesIn (liveStateCases),
                          [] (const ::testing::TestParamInfo<LiveStateCase>& info)
                          {
                              auto name = juce::String (info.param.name).retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
                              return name.toStdString();
                          });

//==============================================================================
// Whether the upgrade would change a tree: the test that decides between the two ways of saving.

juce::ValueTree currentTree()
{
    juce::ValueTree root ("Ostrel");
    root.setProperty ("schemaVersion", StateTree::currentSchemaVersion, nullptr);
    auto melodic = root.getOrCreateChildWithName ("melodic", nullptr);
    auto pattern = melodic.getOrCreateChildWithName ("pattern", nullptr);
    for (int s = 0; s < 4; ++s)
        pattern.appendChild (juce::ValueTree ("step"), nullptr);
    melodic.appendChild (laneWithSteps ("deviation:velocity", -1, 4), nullptr);
    return root;
}

/** What a save that writes straight from the tree finds: the check before the write, then the
    lanes counted and the names looked for while the view writes the tree. */
bool writeFindsTheUpgradeWouldChange (const juce::ValueTree& tree)
{
    auto check = ostrel::checkUpgradeBesidesNames (tree);
    if (check.wouldChange)
        return true;

    ostrel::SavedStateView view (tree);
    view.countLaneSteps (std::move (check.lanesToCount));
    Utility::TreeXmlAdditions additions;
    additions.rewrite = &view;
    juce::MemoryOutputStream out;
    EXPECT_TRUE (Utility::writeTreeAsXml (out, view.root, {}, additions));
    return view.upgradeWouldChangeWritten();
}

/** A rhythm part of four steps, first among the root's children (the check lists the melodic
    lanes first), whose two voices each hold two lanes of four steps and a note. */
juce::ValueTree rhythmFirst (juce::ValueTree root)
{
    juce::ValueTree rhythm ("rhythm");
    rhythm.setProperty ("steps", 4, nullptr);
    for (int v = 0; v < 2; ++v)
    {
        juce::ValueTree voice ("voice");
        voice.setProperty ("index", v, nullptr);
        voice.appendChild (laneWithSteps ("deviation:velocity", -1, 4), nullptr);
        voice.appendChild (laneWithSteps ("deviation:gate", -1, 4), nullptr);
        rhythm.appendChild (voice, nullptr);
    }
    root.addChild (rhythm, 0, nullptr);
    return root;
}

TEST (UpgradeWouldChange, AnswersWhetherTheUpgradeChangesTheTreeWithoutChangingIt)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&)> change;
        bool expected;
        bool onlyByInstrumentName = false;
    };

    const Case cases[] = {
        { "current and fitted", [] (juce::ValueTree&) {}, false },
        { "no schema version", [] (juce::ValueTree& t) { t.removeProperty ("schemaVersion", nullptr); }, true },
        { "a legacy schema", [] (juce::ValueTree& t) { t.setProperty ("schemaVersion", 18, nullptr); }, true },
        { "the legacy sidebar name", [] (juce::ValueTree& t) { t.setProperty ("showSidebar", 1, nullptr); }, true },
        { "an obsolete anti rhythm", [] (juce::ValueTree& t) { t.appendChild (juce::ValueTree ("rhythmAnti"), nullptr); },
          true },
        { "a lane one step short",
          [] (juce::ValueTree& t) { auto lane = t.getChildWithName ("melodic").getChildWithName ("deviation:velocity");
                                    lane.removeChild (lane.getChildWithName ("step"), nullptr); },
          true },
        { "a lane sized for two passes",
          [] (juce::ValueTree& t)
          {
              t.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "VELOCITY:ITERATIONS", nullptr)
                                 .setProperty ("value", 2, nullptr), nullptr);
          },
          true },
        { "a stored variant's lane out of size",
          [] (juce::ValueTree& t)
          {
              auto variant = currentTree();
              variant.removeProperty ("schemaVersion", nullptr);
              variant.getChildWithName ("melodic").getChildWithName ("deviation:velocity").appendChild (juce::ValueTree ("step"), nullptr);
              juce::ValueTree stored ("variant:A02");
              for (auto child : variant)
                  stored.appendChild (child.createCopy(), nullptr);
              t.getOrCreateChildWithName ("variants", nullptr).appendChild (stored, nullptr);
          },
          true },
        { "a legacy instrument deep down",
          [] (juce::ValueTree& t)
          {
              juce::ValueTree voice ("voice");
              voice.setProperty ("instrument", "LG", nullptr);
              t.getOrCreateChildWithName ("sounds", nullptr).getOrCreateChildWithName ("deeper", nullptr).appendChild (voice, nullptr);
          },
          true, true },
        { "a current instrument", [] (juce::ValueTree& t)
          { t.appendChild (juce::ValueTree ("voice").setProperty ("instrument", "EK", nullptr), nullptr); }, false },
        // Lanes whose children number as many as their steps should, one of them not a step.
        { "a lane whose note stands in for a step",
          [] (juce::ValueTree& t)
          {
              auto lane = t.getChildWithName ("melodic").getChildWithName ("deviation:velocity");
              lane.removeChild (lane.getChildWithName ("step"), nullptr);
              lane.appendChild (juce::ValueTree ("note"), nullptr);
          },
          true },
        { "rhythm lanes written before the melodic ones, fitted", [] (juce::ValueTree& t) { t = rhythmFirst (t); }, false },
        { "rhythm lanes written before the melodic ones, the last voice's last lane a step short",
          [] (juce::ValueTree& t)
          {
              t = rhythmFirst (t);
              auto lane = t.getChildWithName ("rhythm").getChild (1).getChildWithName ("deviation:gate");
              lane.removeChild (lane.getChildWithName ("step"), nullptr);
          },
          true },
        { "a stored variant's lane whose note stands in for a step",
          [] (juce::ValueTree& t)
          {
              auto variant = currentTree();
              auto lane = variant.getChildWithName ("melodic").getChildWithName ("deviation:velocity");
              lane.removeChild (lane.getChildWithName ("step"), nullptr);
              lane.appendChild (juce::ValueTree ("note"), nullptr);
              juce::ValueTree stored ("variant:A02");
              for (auto child : variant)
                  stored.appendChild (child.createCopy(), nullptr);
              t.getOrCreateChildWithName ("variants", nullptr).appendChild (stored, nullptr);
          },
          true },
    };

    for (const auto& c : cases)
    {
        auto tree = currentTree();
        c.change (tree);
        const auto before = tree.toXmlString();

        EXPECT_EQ (ostrel::upgradeWouldChange (tree), c.expected) << c.name;
        // The part of the check a save makes before writing; the names are found while writing.
        EXPECT_EQ (ostrel::upgradeWouldChangeBesidesNames (tree), c.expected && ! c.onlyByInstrumentName) << c.name;
        // A slot the save writes afresh is left out of the check, and only that one.
        EXPECT_EQ (ostrel::upgradeWouldChangeBesidesNames (tree, "variant:A03"), c.expected && ! c.onlyByInstrumentName) << c.name;
        if (juce::String (c.name) == "a stored variant's lane out of size")
            EXPECT_FALSE (ostrel::upgradeWouldChangeBesidesNames (tree, "variant:A02"));
        EXPECT_EQ (tree.toXmlString(), before) << c.name << ": the check changed the tree";

        // A save that writes straight from the tree comes to the same answer.
        EXPECT_EQ (writeFindsTheUpgradeWouldChange (tree), c.expected) << c.name;

        // The upgrade itself agrees.
        auto upgraded = tree.createCopy();
        ostrel::upgradeState (upgraded);
        EXPECT_EQ (upgraded.toXmlString() != before, c.expected) << c.name;
    }

    // A legacy instrument in a tree written beside the state counts as well.
    juce::ValueTree local ("unifiedLocal");
    local.appendChild (juce::ValueTree ("voice").setProperty ("instrument", "LG", nullptr), nullptr);
    EXPECT_TRUE (ostrel::upgradeWouldChange (currentTree(), { local }));
}

TEST (UpgradeWouldChange, ALoadedDenseStateIsSavedWithoutTheCopy)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    auto tree = savedstates::savedTree (processor);
    densestate::makeDense (tree, 16, 2);
    const auto block = savedstates::blockOf (tree);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    savedstates::pumpMessages();

    EXPECT_FALSE (ostrel::upgradeWouldChange (processor.engine.state));
}
} // namespace
