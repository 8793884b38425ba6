// The engine's side of a bond: whose transport a standalone instance follows, the membership it
// keeps in its state, the local-change flag and what the quit notice and destruction release.

#include "OstrelProcessor.h"
#include "ProcessorKinds.h"
#include "Platform/TerminationNotices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{
std::unique_ptr<OstrelProcessor> makeProcessor (bool standalone)
{
    return standalone ? processorkinds::makeStandaloneProcessor() : std::make_unique<OstrelProcessor>();
}

struct EngineBond : ::testing::Test
{
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ostrel-engine-bond", "", false);
        ASSERT_TRUE (folder.createDirectory().wasOk());
        if (const char* old = std::getenv ("OSTREL_BRAIN_GROUPS_DIR"))
            previousGroups = old;
        ::setenv ("OSTREL_BRAIN_GROUPS_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (previousGroups)
            ::setenv ("OSTREL_BRAIN_GROUPS_DIR", previousGroups->c_str(), 1);
        else
            ::unsetenv ("OSTREL_BRAIN_GROUPS_DIR");
        folder.deleteRecursively();
    }

    static void writeTransport (OstrelEngine& engine, bool playing, std::int64_t step)
    {
        auto& bus = engine.brainSync().connection();
        Service::BondTransportFields fields;
        fields.playing = playing;
        fields.step = step;
        fields.tempo = 120.0;
        bus.view().writeTransport (fields, bus.token);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder;
    std::optional<std::string> previousGroups;
};
} // namespace

TEST_F (EngineBond, OnlyAStandaloneFollowerTakesItsTransportFromTheBond)
{
    bool playing = true;
    std::int64_t position = 7;

    auto plugIn = makeProcessor (false);
    auto& hosted = plugIn->engine;
    EXPECT_FALSE (hosted.followBondTransport (playing, position)) << "no bond yet";
    ASSERT_EQ (hosted.brainSync().createGroup ("Studio", 1, "Host", {}, 0), 0);
    EXPECT_FALSE (hosted.followBondTransport (playing, position)) << "a host's transport rules in a host";
    EXPECT_TRUE (playing);
    EXPECT_EQ (position, 7) << "untouched when false";

    auto app = makeProcessor (true);
    auto& engine = app->engine;
    ASSERT_EQ (engine.brainSync().joinGroup (hosted.brainSync().connection().groupId, 2, "App", 0), 0);
    engine.snapshotTimer.timerCallback();
    EXPECT_TRUE (engine.bondClocked.load()) << "the next tick hands the audio thread the bond's clock";

    // Nothing written to the page yet: followed, and shown stopped.
    ASSERT_TRUE (engine.followBondTransport (playing, position));
    EXPECT_FALSE (playing);
    EXPECT_EQ (position, -1);
    EXPECT_TRUE (engine.transportFollowsBond());

    writeTransport (hosted, true, 42);
    ASSERT_TRUE (engine.followBondTransport (playing, position));
    EXPECT_TRUE (playing);
    EXPECT_EQ (position, 42);

    // A bond's transport stands over the app's own play button.
    engine.requestPlay();
    EXPECT_FALSE (engine.internalClock.playing.load());

    // Any other role keeps its own clock.
    engine.unifiedLocalTree().setProperty ("role", 1, nullptr);
    EXPECT_FALSE (engine.followBondTransport (playing, position));
    EXPECT_FALSE (engine.transportFollowsBond());
    engine.snapshotTimer.timerCallback();
    EXPECT_FALSE (engine.bondClocked.load());
}

TEST_F (EngineBond, MembershipIsStoredWhileConnectedAndClearedAfter)
{
    auto processor = makeProcessor (false);
    auto& engine = processor->engine;
    auto local = engine.unifiedLocalTree();

    ASSERT_EQ (engine.brainSync().createGroup ("Studio", 1, "Host", {}, 0), 0);
    engine.storeBondMembership (local);
    const auto id = local["groupId"].toString();
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (local["groupName"].toString(), "Studio");
    EXPECT_TRUE (local.hasProperty ("lastSeenRevision"));

    engine.brainSync().disconnect();
    engine.storeBondMembership (local);
    EXPECT_FALSE (local.hasProperty ("groupId"));
    EXPECT_FALSE (local.hasProperty ("groupName"));
    EXPECT_FALSE (local.hasProperty ("lastSeenRevision"));

    juce::ValueTree invalid;
    engine.storeBondMembership (invalid); // nothing to write into, nothing happens
}

TEST_F (EngineBond, LocalChangesAreFlaggedExceptTheSharedKeys)
{
    auto processor = makeProcessor (false);
    auto& engine = processor->engine;
    auto& sync = engine.brainSync();
    ASSERT_EQ (sync.createGroup ("Studio", 1, "Host", {}, 0), 0);
    ASSERT_FALSE (sync.hasLocalChange());

    auto set = [&engine] (const char* id, float plain)
    {
        auto* parameter = engine.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    };

    set ("NOTE:TRANSPOSE", 5.0f);
    set ("NOTE:ROOTKEY", 3.0f);
    EXPECT_FALSE (sync.hasLocalChange()) << "the bond shares these two by itself";

    set ("SCALE:KEY", 4.0f);
    EXPECT_TRUE (sync.hasLocalChange());
}

TEST_F (EngineBond, QuitNoticeReleasesTheSlotAndDestructionLeavesTheBond)
{
    auto first = makeProcessor (false);
    auto second = makeProcessor (false);
    ASSERT_EQ (first->engine.brainSync().createGroup ("Studio", 1, "Host", {}, 0), 0);
    const auto id = first->engine.brainSync().connection().groupId;
    ASSERT_EQ (second->engine.brainSync().joinGroup (id, 1, "Other", 0), 0);
    const auto page = Service::BrainSync::pageFileFor (id);
    ASSERT_TRUE (page.existsAsFile());

    ostrel::platform::runTerminationCallbacks();
    EXPECT_FALSE (first->engine.brainSync().connection().ownsSlot()) << "its member slot is emptied";
    EXPECT_EQ (first->engine.unifiedLocalTree()["groupName"].toString(), "Studio")
        << "a host saving while it quits keeps the membership";
    EXPECT_EQ (first->engine.bondEmitMask.load(), (std::uint64_t (1) << 48) - 1);

    first.reset();
    second.reset();
    EXPECT_FALSE (page.exists()) << "the last member to leave ends the bond";
}
