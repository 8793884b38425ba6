// The engine's side of a bond: whose transport a standalone instance follows, what its play and
// stop ask of the bond, the membership it keeps in its state, the local-change flag and what the
// quit notice and destruction release.

#include "OstrelProcessor.h"
#include "ProcessorKinds.h"
#include "BondTestSupport.h"
#include "Platform/TerminationNotices.h"
#include "LogCapture.h"
#include "Service/State/RhythmTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
std::unique_ptr<OstrelProcessor> makeProcessor (bool standalone)
{
    return standalone ? processorkinds::makeStandaloneProcessor() : std::make_unique<OstrelProcessor>();
}

struct EngineBond : ::testing::Test
{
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
    bondtest::ScopedGroupsFolder groups { "ostrel-engine-bond" };
};
} // namespace

TEST_F (EngineBond, OnlyAStandaloneFollowerTakesItsTransportFromTheBond)
{
    bool playing = true;
    std::int64_t position = 7;

    auto plugIn = makeProcessor (false);
    auto& hosted = plugIn->engine;
    EXPECT_FALSE (hosted.followBondTransport (playing, position)) << "no bond yet";
    ASSERT_EQ (hosted.brainSync().start ("Studio", 1, "Host", {}, 0), 0);
    EXPECT_FALSE (hosted.followBondTransport (playing, position)) << "a host's transport rules in a host";
    EXPECT_TRUE (playing);
    EXPECT_EQ (position, 7) << "untouched when false";

    auto app = makeProcessor (true);
    auto& engine = app->engine;
    ASSERT_EQ (engine.brainSync().join (hosted.brainSync().connection().groupId, 2, "App", 0), 0);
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

namespace
{
/** A plug-in member whose host's transport the bond can read, and a standalone app that joined
    its bond and follows it: the page's request counter and code as the app leaves them. */
struct FollowerPair
{
    FollowerPair()
    {
        EXPECT_EQ (hosted->engine.brainSync().start ("Studio", 1, "Host", {}, 0), 0);
        EXPECT_EQ (app->engine.brainSync().join (hosted->engine.brainSync().connection().groupId, 2, "App", 0), 0);
        app->engine.snapshotTimer.timerCallback();
    }

    Service::BondControlPage page() const { return app->engine.brainSync().connection().view(); }

    std::unique_ptr<OstrelProcessor> hosted = makeProcessor (false);
    std::unique_ptr<OstrelProcessor> app = makeProcessor (true);
    OstrelEngine& follower = app->engine;
};
} // namespace

TEST_F (EngineBond, AFollowersPlayAndStopBecomeRequestsToTheBond)
{
    FollowerPair pair;
    auto& engine = pair.follower;
    ASSERT_TRUE (engine.transportFollowsBond());
    const auto counted = pair.page().requestCount();

    struct Step
    {
        bool play;
        std::int32_t code;
    };
    for (const auto step : { Step { true, 1 }, Step { false, 2 }, Step { true, 1 } })
    {
        SCOPED_TRACE (step.play ? "play" : "stop");
        engine.bondTransportRequested.store (false);
        engine.bondWantedPlaying.store (! step.play);
        const auto before = juce::Time::currentTimeMillis();
        step.play ? engine.requestPlay() : engine.requestStop();
        const auto after = juce::Time::currentTimeMillis();

        EXPECT_EQ (pair.page().requestCode(), step.code);
        EXPECT_TRUE (engine.bondTransportRequested.load());
        EXPECT_EQ (engine.bondWantedPlaying.load(), step.play);
        EXPECT_GE (engine.bondRequestTimeMs.load(), before);
        EXPECT_LE (engine.bondRequestTimeMs.load(), after);
        // The app's own clock waits for the bond's transport.
        EXPECT_FALSE (engine.internalClock.playing.load());
        EXPECT_FALSE (engine.running.load());
    }
    EXPECT_EQ (pair.page().requestCount(), counted + 3) << "each press is a request of its own";

    // A member that sends a part keeps its own clock and asks nothing of the bond.
    engine.unifiedLocalTree().setProperty ("role", 2, nullptr);
    engine.bondTransportRequested.store (false);
    engine.requestPlay();
    EXPECT_EQ (pair.page().requestCount(), counted + 3);
    EXPECT_FALSE (engine.bondTransportRequested.load());
    EXPECT_TRUE (engine.internalClock.playing.load());
    engine.requestStop();
    EXPECT_EQ (pair.page().requestCount(), counted + 3);
    EXPECT_FALSE (engine.internalClock.playing.load());
}

TEST_F (EngineBond, TheFollowersToggleGoesByTheBondsTransportWhenItHasOne)
{
    // Where the bond's record is valid, the engine's own running flag is set against it, so only
    // the bond's flag gives the expected request. A record at step 0 (the bond at its start) is
    // as valid as any other: only a record that did not read leaves the choice to the engine.
    struct Case
    {
        const char* name;
        bool bondPlaying;
        std::int64_t step; // -1: no record written
        bool engineRunning;
        std::int32_t expectedCode;
    };
    const Case cases[] = {
        { "bond playing, engine stopped", true, 12, false, 2 },
        { "bond stopped, engine running", false, 12, true, 1 },
        { "bond playing at its start, engine stopped", true, 0, false, 2 },
        { "bond stopped at its start, engine running", false, 0, true, 1 },
        { "no record, engine running", false, -1, true, 2 },
        { "no record, engine stopped", false, -1, false, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FollowerPair pair;
        auto& engine = pair.follower;
        if (c.step >= 0)
            writeTransport (pair.hosted->engine, c.bondPlaying, c.step);
        bool playing = false;
        std::int64_t position = -2;
        ASSERT_TRUE (engine.followBondTransport (playing, position));
        ASSERT_EQ (position, c.step) << "the record reads back at its step, or as none";
        if (c.engineRunning)
            engine.preparePlay();
        ASSERT_EQ (engine.running.load(), c.engineRunning);
        const auto counted = pair.page().requestCount();

        engine.togglePlay();
        EXPECT_EQ (pair.page().requestCount(), counted + 1);
        EXPECT_EQ (pair.page().requestCode(), c.expectedCode);
        EXPECT_EQ (engine.bondWantedPlaying.load(), c.expectedCode == 1);
        EXPECT_TRUE (engine.bondTransportRequested.load());
    }
}

TEST_F (EngineBond, MembershipIsStoredWhileConnectedAndClearedAfter)
{
    auto processor = makeProcessor (false);
    auto& engine = processor->engine;
    auto local = engine.unifiedLocalTree();

    ASSERT_EQ (engine.brainSync().start ("Studio", 1, "Host", {}, 0), 0);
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
    ASSERT_EQ (sync.start ("Studio", 1, "Host", {}, 0), 0);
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
    ASSERT_EQ (first->engine.brainSync().start ("Studio", 1, "Host", {}, 0), 0);
    const auto id = first->engine.brainSync().connection().groupId;
    ASSERT_EQ (second->engine.brainSync().join (id, 1, "Other", 0), 0);
    const auto page = Service::BrainSync::pageFileFor (id);
    ASSERT_TRUE (page.existsAsFile());

    ostrel::platform::runTerminationCallbacks();
    EXPECT_FALSE (first->engine.brainSync().connection().ownsSlot()) << "its member slot is emptied";
    EXPECT_EQ (first->engine.unifiedLocalTree()["groupName"].toString(), "Studio")
        << "a host saving while it quits keeps the membership";
    EXPECT_EQ (first->engine.bondEmitCache_.load(), first->engine.bondEmitMask());

    first.reset();
    second.reset();
    EXPECT_FALSE (page.exists()) << "the last member to leave ends the bond";
}

namespace
{
/** A bare member of the engine's bond, beating by hand, its slot fields written directly. */
struct PlainMember
{
    explicit PlainMember (const Service::BrainSync::GroupId& id, int kind = 1)
    {
        EXPECT_EQ (sync.join (id, kind, "plain", 0), 0);
    }

    void beat() { sync.timerCallback(); }
    void direct (std::int64_t claim)
    {
        auto& bus = sync.connection();
        bus.view().setDirector (bus.slotIndex, bus.token, true);
        bus.view().setClaim (bus.slotIndex, bus.token, claim);
    }

    Service::BrainSync sync { nullptr };
};

/** Ticks the engine's sync until every other member proved alive (each beats in between). */
void proveAlive (OstrelEngine& engine, std::initializer_list<PlainMember*> others)
{
    for (int round = 0; round < 3; ++round)
    {
        engine.brainSync().timerCallback();
        for (auto* m : others)
            m->beat();
    }
    engine.brainSync().timerCallback();
}

/** first starts a bond of hosted members, second joins it. */
void bondTwo (OstrelEngine& first, OstrelEngine& second)
{
    ASSERT_EQ (first.brainSync().start ("Studio", 1, "Host", {}, 0), 0);
    ASSERT_EQ (second.brainSync().join (first.brainSync().connection().groupId, 1, "Host", 0), 0);
}

/** lead starts a bond, follower joins it, and lead takes the director flag; both tick until
    each sees the other. */
void bondLedBy (OstrelEngine& lead, OstrelEngine& follower)
{
    ASSERT_NO_FATAL_FAILURE (bondTwo (lead, follower));
    lead.setBondPrimary (true, 1);
    for (int i = 0; i < 3; ++i)
    {
        lead.brainSync().timerCallback();
        follower.brainSync().timerCallback();
    }
    ASSERT_TRUE (lead.leadsBond());
    ASSERT_FALSE (follower.leadsBond());
}

float plainValue (OstrelEngine& engine, const char* id)
{
    auto* parameter = engine.apvts.getParameter (id);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : -1.0f;
}

void setPlain (OstrelEngine& engine, const char* id, float plain)
{
    auto* parameter = engine.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}
} // namespace

TEST_F (EngineBond, EmitMaskAndRoleFollowEachOther)
{
    auto processor = makeProcessor (false);
    auto& engine = processor->engine;
    ASSERT_EQ (engine.brainSync().start ("Studio", 1, "Host", {}, 0), 0);
    auto local = engine.unifiedLocalTree();

    struct Case { std::uint64_t mask; int role; };
    for (const auto& c : { Case { 0xFFFF0000u, 2 }, Case { 0x1u, 1 }, Case { 0x1000000000000ull, 0 }, Case { 0x800000000000ull, 4 },
                           Case { 0xFFFFFFFFFFFFull, 7 }, Case { 0, 0 } })
    {
        engine.setBondEmit (c.mask);
        const auto kept = c.mask & 0xFFFFFFFFFFFFull;
        EXPECT_EQ ((int) local["role"], c.role) << std::hex << c.mask;
        EXPECT_EQ (engine.bondEmitMask(), kept);
        const auto& bus = engine.brainSync().connection();
        EXPECT_EQ (bus.view().emitMask (bus.slotIndex), kept);
        EXPECT_EQ (bus.view().slotRole (bus.slotIndex), c.role);
        EXPECT_EQ (engine.bondEmitCache_.load(), kept) << "the audio thread's mask follows";
    }
    EXPECT_TRUE (local.hasProperty ("emit")) << "an emit of 0 is kept, not taken as missing";

    // Without "emit", the role's parts.
    local.removeProperty ("emit", nullptr);
    local.setProperty ("role", 5, nullptr);
    EXPECT_EQ (engine.bondEmitMask(), 0xFFFF0000FFFFull);
}

TEST_F (EngineBond, ClaimingTheDirectorFlagOutbidsLiveMembers)
{
    auto processor = makeProcessor (false);
    auto& engine = processor->engine;
    ASSERT_EQ (engine.brainSync().start ("Studio", 1, "Host", {}, 0), 0);

    engine.claimBondPrimary();
    EXPECT_TRUE (engine.bondPrimary());
    EXPECT_EQ (engine.bondPrimaryClaim(), 1) << "alone";

    const auto id = engine.brainSync().connection().groupId;
    PlainMember three (id), seven (id);
    three.direct (3);
    seven.direct (7);
    proveAlive (engine, { &three, &seven });
    engine.claimBondPrimary();
    EXPECT_EQ (engine.bondPrimaryClaim(), 8);
    const auto& bus = engine.brainSync().connection();
    EXPECT_EQ (bus.view().slotClaim (bus.slotIndex), 8);
    EXPECT_TRUE (bus.view().slotDirector (bus.slotIndex));

    // Once the member with claim 7 stood still past the stale time, it no longer counts.
    engine.brainSync().connection().staleThresholdMs = 40;
    const auto deadline = juce::Time::getMillisecondCounter() + 20'000;
    while (juce::Time::getMillisecondCounter() < deadline && ! engine.brainSync().members()[2].stale)
    {
        three.beat();
        engine.brainSync().timerCallback();
        juce::Thread::sleep (5);
        if (! engine.brainSync().connection().view().isOccupied (2))
            break;
    }
    engine.brainSync().connection().staleThresholdMs = 10'000;
    three.beat();
    engine.brainSync().timerCallback();
    engine.claimBondPrimary();
    EXPECT_EQ (engine.bondPrimaryClaim(), 9) << "its own claim of 8 still counts";
}

TEST_F (EngineBond, TheLeadIsChosenByTier)
{
    auto processor = makeProcessor (false);
    auto& engine = processor->engine;
    ASSERT_EQ (engine.brainSync().start ("Studio", 1, "Host", {}, 0), 0);
    const auto id = engine.brainSync().connection().groupId;

    PlainMember other (id);
    // A member whose liveness is still open blocks the choice by age.
    engine.brainSync().timerCallback();
    EXPECT_FALSE (engine.findBondLead().found);

    proveAlive (engine, { &other });
    auto lead = engine.findBondLead();
    ASSERT_TRUE (lead.found);
    EXPECT_TRUE (lead.self) << "the oldest member leads by age";
    EXPECT_EQ (lead.claim, 0);
    EXPECT_TRUE (engine.leadsBond());

    // Right after re-asserting its membership without the flag, this instance never wins by age.
    engine.reassertBondMembership_();
    lead = engine.findBondLead();
    ASSERT_TRUE (lead.found);
    EXPECT_FALSE (lead.self);

    // Two directors with equal claims: the lower slot.
    engine.setBondPrimary (true, 5);
    other.direct (5);
    lead = engine.findBondLead();
    EXPECT_TRUE (lead.self);
    EXPECT_EQ (lead.claim, 5);

    // A stronger claim elsewhere leads, and the review makes this instance yield.
    other.direct (6);
    other.beat();
    engine.brainSync().timerCallback();
    EXPECT_FALSE (engine.findBondLead().self);
    EXPECT_FALSE (engine.leadsBond());
    engine.brainHost->reviewMembership();
    EXPECT_FALSE (engine.bondPrimary());
    EXPECT_TRUE (engine.bondReceiving_.load());
}

TEST_F (EngineBond, ReviewSucceedsToTheFlagByAgeAndYieldsToAStrongerClaim)
{
    const logcapture::LogCapture capture;
    const auto& lines = logcapture::logLines();

    auto older = makeProcessor (false);
    auto younger = makeProcessor (false);
    ASSERT_EQ (older->engine.brainSync().start ("Studio", 1, "Host", {}, 0), 0);
    const auto id = older->engine.brainSync().connection().groupId;
    ASSERT_EQ (younger->engine.brainSync().join (id, 1, "Host", 0), 0);
    for (int i = 0; i < 3; ++i)
    {
        older->engine.brainSync().timerCallback();
        younger->engine.brainSync().timerCallback();
    }

    // Nobody holds the flag: the oldest succeeds to it, the other does not.
    younger->engine.brainHost->reviewMembership();
    older->engine.brainHost->reviewMembership();
    EXPECT_TRUE (older->engine.bondPrimary());
    EXPECT_FALSE (younger->engine.bondPrimary());
    EXPECT_EQ (older->engine.bondPrimaryClaim(), 0);
    EXPECT_NE (std::find (lines.begin(), lines.end(), "bond: no Director held the flag; succeeded to it by age (tier 3)"), lines.end());

    // Two directors, claims 4 and 6: the one with 4 yields at its next review.
    older->engine.setBondPrimary (true, 4);
    younger->engine.setBondPrimary (true, 6);
    younger->engine.brainHost->reviewMembership();
    older->engine.brainHost->reviewMembership();
    EXPECT_FALSE (older->engine.bondPrimary());
    EXPECT_TRUE (younger->engine.bondPrimary());
    EXPECT_NE (std::find (lines.begin(), lines.end(), "bond: yielding the Lead - another member holds a stronger claim"), lines.end());

    // Equal claims: the one that joined earlier yields.
    older->engine.setBondPrimary (true, 6);
    younger->engine.brainHost->reviewMembership();
    older->engine.brainHost->reviewMembership();
    EXPECT_FALSE (older->engine.bondPrimary());
    EXPECT_TRUE (younger->engine.bondPrimary());
}

TEST_F (EngineBond, AStalledMemberTakesANewSlotAndWritesItsSettingsIntoIt)
{
    const logcapture::LogCapture capture;
    const auto& lines = logcapture::logLines();

    auto processor = makeProcessor (false);
    auto& engine = processor->engine;
    ASSERT_EQ (engine.brainSync().start ("Studio", 1, "Host", {}, 0), 0);
    engine.setBondEmit (0xFFFF0000);
    engine.setBondPrimary (true, 3);
    engine.trackName.store (std::make_shared<const juce::String> ("Bass"));
    engine.publishTrackName_();

    // Another member freed the slot of this one, which stood still past the stale time.
    auto& bus = engine.brainSync().connection();
    const auto oldToken = bus.token;
    {
        const Service::BrainSync::BondLock lock (bus.groupId);
        bus.view().releaseSlot (bus.slotIndex);
    }
    ASSERT_FALSE (bus.ownsSlot());

    engine.brainHost->reviewMembership();
    ASSERT_TRUE (bus.ownsSlot());
    EXPECT_NE (bus.token, oldToken) << "a new token with the new slot";
    const auto page = bus.view();
    EXPECT_EQ (page.emitMask (bus.slotIndex), 0xFFFF0000u);
    EXPECT_EQ (page.slotRole (bus.slotIndex), 2);
    EXPECT_TRUE (page.slotDirector (bus.slotIndex));
    EXPECT_EQ (page.slotClaim (bus.slotIndex), 3);
    EXPECT_EQ (page.slotTrackName (bus.slotIndex), "Bass");
    EXPECT_EQ (page.slotHeartbeat (bus.slotIndex), 1u);
    EXPECT_NE (std::find (lines.begin(), lines.end(),
                          "bond: lost our slot and took a new one - the message thread must have stalled past the stale threshold"),
               lines.end());
}

TEST_F (EngineBond, TheLeadSharesItsKeysAndFollowersDoNotPublishTheEcho)
{
    auto leadProcessor = makeProcessor (false);
    auto followerProcessor = makeProcessor (false);
    auto& lead = leadProcessor->engine;
    auto& follower = followerProcessor->engine;
    ASSERT_NO_FATAL_FAILURE (bondLedBy (lead, follower));
    const auto revisionBefore = lead.brainSync().connection().view().latestRevision();

    setPlain (lead, "NOTE:TRANSPOSE", 5.0f);
    lead.brainSync().timerCallback();
    follower.brainSync().timerCallback();
    EXPECT_EQ (plainValue (follower, "NOTE:TRANSPOSE"), 5.0f) << "within a tick";

    // The follower took the key for the bond: nothing of its own to publish.
    const auto juceDeadline = juce::Time::currentTimeMillis() + 400;
    while (juce::Time::currentTimeMillis() < juceDeadline)
    {
        follower.brainSync().timerCallback();
        juce::Thread::sleep (20);
    }
    EXPECT_EQ (follower.brainSync().connection().view().latestRevision(), revisionBefore);
}

TEST_F (EngineBond, OnlyTheLeadTakesNotesFromItsOwnTrack)
{
    auto leadProcessor = makeProcessor (false);
    auto followerProcessor = makeProcessor (false);
    auto& lead = leadProcessor->engine;
    auto& follower = followerProcessor->engine;
    for (auto* processor : { leadProcessor.get(), followerProcessor.get() })
    {
        processor->setRateAndBufferSizeDetails (48000.0, 256);
        processor->prepareToPlay (48000.0, 256);
    }

    // One block of the host's input on channel 1 (nothing, a key pressed, or a key let go).
    auto block = [] (OstrelProcessor& processor, std::optional<juce::MidiMessage> message)
    {
        juce::AudioBuffer<float> audio (2, 256);
        audio.clear();
        juce::MidiBuffer midi;
        if (message.has_value())
            midi.addEvent (*message, 0);
        processor.processBlock (audio, midi);
    };
    const auto press = [] (int key) { return juce::MidiMessage::noteOn (1, key, (juce::uint8) 100); };

    // Alone, the instance plays its own track's keys.
    block (*followerProcessor, press (62));
    ASSERT_TRUE (follower.inputKeyboard.isNoteOn (1, 62));
    ASSERT_EQ (follower.acceptedInputNotes.load(), 1);

    ASSERT_NO_FATAL_FAILURE (bondLedBy (lead, follower));

    // Following the bond, the key it held is let go at the next block.
    block (*followerProcessor, std::nullopt);
    EXPECT_FALSE (follower.inputKeyboard.isNoteOn (1, 62)) << "a follower holds no key of its own track";

    // The same key on both tracks: the lead plays it, the follower counts it as stray.
    block (*leadProcessor, press (60));
    block (*followerProcessor, press (60));
    EXPECT_TRUE (lead.inputKeyboard.isNoteOn (1, 60));
    EXPECT_EQ (lead.acceptedInputNotes.load(), 1);
    EXPECT_FALSE (follower.inputKeyboard.isNoteOn (1, 60));
    EXPECT_EQ (follower.acceptedInputNotes.load(), 1) << "nothing more taken while following";
    EXPECT_EQ (follower.ignoredInputNotes.load(), 1);

    // Out of the bond, its track's keys are its own again.
    follower.brainSync().disconnect();
    follower.refreshBondOutput_();
    block (*followerProcessor, press (64));
    EXPECT_TRUE (follower.inputKeyboard.isNoteOn (1, 64));
    EXPECT_EQ (follower.acceptedInputNotes.load(), 2);
}

TEST_F (EngineBond, AnAdoptedSnapshotKeepsTheMembersOwnSettings)
{
    auto leadProcessor = makeProcessor (false);
    auto followerProcessor = makeProcessor (false);
    auto& lead = leadProcessor->engine;
    auto& follower = followerProcessor->engine;
    bondTwo (lead, follower);
    follower.setBondEmit (0xFFFF);
    setPlain (follower, "NOTE:ROOTKEY", 3.0f);
    setPlain (lead, "NOTE:ROOTKEY", 7.0f);
    setPlain (lead, "SCALE:KEY", 4.0f);
    follower.state.setProperty ("showMacros", true, nullptr);

    // The snapshot leaves out the lead's own settings.
    lead.state.setProperty ("showMacros", false, nullptr);
    lead.state.setProperty ("trigSeed", 4242, nullptr);
    const auto snapshot = lead.brainHost->captureSnapshot();
    EXPECT_FALSE (snapshot.getChildWithName ("unifiedLocal").isValid());
    EXPECT_FALSE (snapshot.hasProperty ("showMacros"));
    EXPECT_FALSE (snapshot.hasProperty ("channelA"));
    EXPECT_FALSE (snapshot.hasProperty ("bpm"));

    ASSERT_TRUE (follower.brainHost->adoptBrainSnapshot (snapshot));
    EXPECT_EQ ((int) follower.state["trigSeed"], 4242);
    EXPECT_EQ (plainValue (follower, "NOTE:ROOTKEY"), 3.0f) << "the member keeps its own key";
    EXPECT_EQ (plainValue (follower, "SCALE:KEY"), 4.0f) << "and takes the rest";
    EXPECT_EQ (follower.bondEmitMask(), 0xFFFFu) << "its own bond settings stay";
    EXPECT_EQ ((int) follower.unifiedLocalTree()["role"], 1);
    EXPECT_TRUE ((bool) follower.state["showMacros"]);

    EXPECT_FALSE (follower.brainHost->adoptBrainSnapshot (juce::ValueTree ("NotOstrel")));
}

TEST_F (EngineBond, OnlyTheLowestHostedMemberWritesTheTransport)
{
    auto first = makeProcessor (false);
    auto second = makeProcessor (false);
    ASSERT_EQ (first->engine.brainSync().start ("Studio", 1, "Host", {}, 0), 0);
    ASSERT_EQ (second->engine.brainSync().join (first->engine.brainSync().connection().groupId, 1, "Host", 0), 0);
    auto page = first->engine.brainSync().connection().view();

    second->engine.brainSync().timerCallback();
    EXPECT_FALSE (page.readTransport().valid) << "slot 1 does not write while slot 0 is there";
    first->engine.brainSync().timerCallback();
    ASSERT_TRUE (page.readTransport().valid);
    EXPECT_EQ (page.readTransport().writer, first->engine.brainSync().connection().token);

    const auto secondToken = second->engine.brainSync().connection().token;
    first.reset();
    second->engine.brainSync().timerCallback();
    EXPECT_EQ (second->engine.brainSync().connection().view().readTransport().writer, secondToken) << "slot 1 takes over";
}

TEST_F (EngineBond, AFollowerStartsAndStopsWithTheBondAndIgnoresANonFiniteTempo)
{
    auto app = makeProcessor (true);
    auto& engine = app->engine;
    ASSERT_EQ (engine.brainSync().start ("Studio", 2, "App", {}, 0), 0);
    engine.refreshBondOutput_();

    Service::BrainSync::Transport record;
    record.valid = true;
    record.playing = true;
    record.tempo = std::numeric_limits<double>::quiet_NaN();
    record.step = 8;
    engine.applyBondTransport_ (record);
    EXPECT_FALSE (engine.bondTransportActive_.load()) << "no tempo, nothing followed";
    EXPECT_FALSE (engine.bondStarted_.load());

    record.tempo = 120.0;
    engine.applyBondTransport_ (record);
    EXPECT_TRUE (engine.bondTransportActive_.load());
    EXPECT_TRUE (engine.bondStarted_.load());
    // Started one tick ahead (120 bpm x 16 ms = 0.032 beats) of step 8 at four steps a beat.
    EXPECT_NEAR (engine.bondTransportCells.startPosition.load(), 0.032 + 8.0 / 4.0, 1.0e-9);

    record.playing = false;
    engine.applyBondTransport_ (record);
    EXPECT_FALSE (engine.bondStarted_.load());

    engine.applyBondTransport_ ({});
    EXPECT_FALSE (engine.bondTransportActive_.load());
}

TEST_F (EngineBond, ARestoredStateRejoinsItsBond)
{
    auto first = makeProcessor (false);
    ASSERT_EQ (first->engine.brainSync().start ("Studio", 1, "Host", {}, 0), 0);
    first->engine.setBondEmit (0xFFFF00000000ull);
    const auto id = first->engine.brainSync().connection().groupId;
    auto keeper = makeProcessor (false); // keeps the bond alive while the first goes
    ASSERT_EQ (keeper->engine.brainSync().join (id, 1, "Host", 0), 0);

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    first.reset();

    auto restored = makeProcessor (false);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    auto& sync = restored->engine.brainSync();
    ASSERT_TRUE (sync.isConnected());
    EXPECT_EQ (sync.connection().groupId, id);
    EXPECT_EQ (sync.connection().view().emitMask (sync.connection().slotIndex), 0xFFFF00000000ull)
        << "its emit mask is re-asserted in the new slot";
}

TEST_F (EngineBond, EachPartReportsTheChannelsItSendsOn)
{
    auto processor = makeProcessor (false);
    auto& engine = processor->engine;

    // Rhythm: every voice's own channel, or the part's channel when it has none.
    juce::ValueTree rhythm ("rhythm");
    rhythm.setProperty ("rhythmChannel", 10, nullptr);
    for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
        rhythm.appendChild (juce::ValueTree ("voice", { { "index", voice } }), nullptr);
    for (const auto& [voice, channel] : { std::pair { 3, 2 }, std::pair { 5, 2 }, std::pair { 7, 12 } })
        RhythmTree::setVoiceChannel (rhythm, voice, channel, nullptr);
    engine.state.removeChild (engine.state.getChildWithName ("rhythm"), nullptr);
    engine.state.appendChild (rhythm, nullptr);
    engine.refreshRouting();
    EXPECT_EQ (engine.partOutputChannels (2), juce::Array<int> ({ 2, 10, 12 }));

    // Chord: the part's one channel.
    auto chordChannel = engine.state.getChildWithProperty ("id", "CHORD:CHANNEL");
    ASSERT_TRUE (chordChannel.isValid());
    chordChannel.setProperty ("value", 7, nullptr);
    engine.refreshRouting();
    EXPECT_EQ (engine.partOutputChannels (0), juce::Array<int> ({ 7 }));

    // Melodic: each sending device from its channel over as many channels as its distribute
    // setting spreads to, wrapping past 16.
    struct Case { int channelA, distributeA, channelB, distributeB; std::vector<int> expected; };
    const std::vector<int> all { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    const Case cases[] = {
        { 1, 0, 2, 0, { 1, 2 } },
        { 0, 5, 3, 0, { 3 } },              // device A does not send
        { 15, 3, 0, 0, { 1, 2, 15, 16 } },  // 4 channels from 15
        { 5, 16, 0, 0, { 5, 6 } },          // the second range starts again at 2
        { 9, 30, 0, 0, all },
        { 4, 31, 0, 0, { 4, 5 } },          // the third range starts again at 2
        { 4, 45, 0, 0, all },
        { 4, -3, 0, 0, { 4 } },
        { 2, 1, 3, 1, { 2, 3, 4 } },        // overlapping devices give each channel once
    };
    for (const auto& c : cases)
    {
        engine.channelA.store (c.channelA);
        engine.distributeA.store (c.distributeA);
        engine.channelB.store (c.channelB);
        engine.distributeB.store (c.distributeB);
        const auto channels = engine.partOutputChannels (1);
        EXPECT_EQ (std::vector<int> (channels.begin(), channels.end()), c.expected)
            << c.channelA << "/" << c.distributeA << " " << c.channelB << "/" << c.distributeB;
    }

    EXPECT_TRUE (engine.partOutputChannels (3).isEmpty());
    EXPECT_TRUE (engine.partOutputChannels (-1).isEmpty());
}
