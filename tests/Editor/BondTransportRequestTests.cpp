// A standalone app that follows its bond starts and stops the bond through the hosts of its other
// members: "Play there" and "Stop there", clicked in the app's editor, and the transport key
// post requests into the app's slot of the bond's page, and the Ostrel.clap instance that the
// bond-instance helper loads in our test host (a process of its own) asks its host to start or
// stop. Real time: each condition is waited for with a time-out. Which members count for the
// buttons' offer, a member gone stale among them, is told by a clock the test steps.

#include "EditorFixture.h"

#include "LineProcess.h"
#include "ProcessorKinds.h"
#include "Service/Bond/BondTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using namespace editortest;

namespace
{
/** Runs this process's messages (the bond's tick and the editor's refresh included) until done
    holds or the patience runs out. */
template <typename Done>
bool pumpUntil (Done&& done)
{
    const auto deadline = std::chrono::steady_clock::now() + lineprocess::patience;
    while (std::chrono::steady_clock::now() < deadline)
    {
        pumpAll();
        if (done())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (16));
    }
    return false;
}

/** The start and stop requests the helper's host has seen: "transport <starts> <stops>". */
std::pair<int, int> hostRequests (const std::string& answer)
{
    std::istringstream words (answer);
    std::string word;
    int starts = -1, stops = -1;
    words >> word >> starts >> stops;
    return { starts, stops };
}

struct BondTransportRequests : ::testing::Test, guitest::GuiRuntime
{
    BondTransportRequests()
    {
        engine.state.removeProperty ("virgin", nullptr);
        if (auto* file = engine.globalSettings.getUserSettings())
            file->setValue ("show/tutorial", true);
    }

    ~BondTransportRequests() override
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
        pumpAll();
    }

    /** Waits until the helper's host has seen these many start and stop requests; this process
        keeps beating meanwhile, so the other member never takes it for gone. */
    std::pair<int, int> hostSaw (lineprocess::LineProcess& member, std::pair<int, int> expected)
    {
        auto seen = hostRequests (member.ask ("transport", "transport"));
        pumpUntil ([&]
        {
            seen = hostRequests (member.ask ("transport", "transport"));
            return seen == expected;
        });
        return seen;
    }

    Service::BondControlPage page() const { return engine.brainSync().connection().view(); }

    /** Takes a place on the bar (a hidden item may stay visible at no width). */
    static bool onTheBar (const HideableToolbarButton& item)
    {
        return item.isShowing() && ! item.hidden && item.getWidth() > 0;
    }

    /** On the bar, enabled and named for the bond. */
    static bool offered (const HideableToolbarButton* item, const juce::String& title)
    {
        return item != nullptr && onTheBar (*item) && item->isEnabled() && item->getTitle() == title;
    }

    // Set before the helper starts: it takes the groups folder from this process's environment.
    bondtest::ScopedGroupsFolder groups { "ostrel-bond-requests" };
    std::unique_ptr<OstrelProcessor> app = processorkinds::makeStandaloneProcessor();
    OstrelEngine& engine = app->engine;
    std::unique_ptr<OstrelEditor> editor;
};
} // namespace

TEST_F (BondTransportRequests, PlayThereAndStopThereAskTheOtherMembersHostAndSoDoesTheTransportKey)
{
    ASSERT_EQ (engine.brainSync().start ("Band", 2, "Ostrel App", {}, 0), Service::BrainSync::joined);
    const auto groupId = Service::dashedTokenString (engine.brainSync().connection().groupId).toStdString();

    editor = std::make_unique<OstrelEditor> (engine);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpAll();
    ASSERT_TRUE (engine.transportFollowsBond());

    lineprocess::LineProcess member ({ OSTREL_BOND_INSTANCE_PATH, OSTREL_CLAP_PATH });
    ASSERT_EQ (member.waitFor ("ready"), "ready");
    ASSERT_EQ (member.ask ("join " + groupId, "joined"), "joined 1");

    auto& items = editor->topToolbarFactory;
    ASSERT_NE (items.playButton, nullptr);
    ASSERT_NE (items.stopButton, nullptr);

    // "Play there" is offered once the member's slot says its host takes requests.
    ASSERT_TRUE (pumpUntil ([&] { return offered (items.playButton, "Play there"); }))
        << "title " << items.playButton->getTitle() << ", enabled " << items.playButton->isEnabled();
    ASSERT_EQ (hostSaw (member, { 0, 0 }), std::make_pair (0, 0));

    const auto counted = page().requestCount();
    struct Press
    {
        const char* what;
        std::int32_t code;
        std::pair<int, int> hostRequests;
    };

    const auto expectRequest = [&] (const Press& press, std::uint64_t count, std::int64_t before)
    {
        SCOPED_TRACE (press.what);
        EXPECT_EQ (page().requestCount(), count);
        EXPECT_EQ (page().requestCode(), press.code);
        EXPECT_TRUE (engine.bondTransportRequested.load());
        EXPECT_EQ (engine.bondWantedPlaying.load(), press.code == 1);
        EXPECT_GE (engine.bondRequestTimeMs.load(), before);
        EXPECT_LE (engine.bondRequestTimeMs.load(), juce::Time::currentTimeMillis());
        EXPECT_EQ (hostSaw (member, press.hostRequests), press.hostRequests);
    };

    const auto click = [&] (HideableToolbarButton& item, const Press& press, std::uint64_t count)
    {
        engine.bondTransportRequested.store (false);
        const auto before = juce::Time::currentTimeMillis();
        clickThroughWindow (item);
        pumpAll();
        expectRequest (press, count, before);
    };

    const auto pressTransportKey = [&] (const Press& press, std::uint64_t count)
    {
        engine.bondTransportRequested.store (false);
        const auto before = juce::Time::currentTimeMillis();
        editor->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '));
        pumpAll();
        expectRequest (press, count, before);
    };

    click (*items.playButton, { "Play there", 1, { 1, 0 } }, counted + 1);

    // The host starts: its instance writes the bond's transport as playing, and the app's bar
    // swaps "Play there" for "Stop there".
    ASSERT_EQ (member.ask ("roll 1", "rolled"), "rolled 1");
    ASSERT_TRUE (pumpUntil ([&] { return offered (items.stopButton, "Stop there"); }));
    EXPECT_FALSE (onTheBar (*items.playButton));

    click (*items.stopButton, { "Stop there", 2, { 1, 1 } }, counted + 2);

    // The transport key goes by the bond's transport: still playing, so it asks for a stop;
    // once the host stopped, for a start.
    pressTransportKey ({ "transport key, bond playing", 2, { 1, 2 } }, counted + 3);
    ASSERT_EQ (member.ask ("roll 0", "rolled"), "rolled 0");
    ASSERT_TRUE (pumpUntil ([&] { return offered (items.playButton, "Play there"); }));
    EXPECT_FALSE (onTheBar (*items.stopButton));
    pressTransportKey ({ "transport key, bond stopped", 1, { 2, 2 } }, counted + 4);

    EXPECT_FALSE (engine.internalClock.playing.load()) << "the app's own clock never ran";
}

TEST_F (BondTransportRequests, PlayThereWaitsForAMemberWhoseHostTakesRequests)
{
    // The app's bond service tells the time by nowMs, so that the other member can stand still
    // past the stale threshold without the test waiting for it. The service is made before the
    // app joins, in place of the one the engine made; this test needs neither of its rejoin
    // and page-lost notices.
    engine.brainSync();
    // Shared with the service, which outlives this body.
    const auto nowMs = std::make_shared<std::int64_t> (juce::Time::currentTimeMillis());
    auto stepped = std::make_unique<Service::BrainSync> (engine.brainHost.get(), [nowMs] { return *nowMs; });
    engine.brainSyncForReaders.store (stepped.get());
    engine.brainSyncService = std::move (stepped);

    // A plug-in member in this process: no CLAP host, so its slot says its host cannot be driven.
    auto plugIn = std::make_unique<OstrelProcessor>();
    auto& hosted = plugIn->engine;
    ASSERT_EQ (engine.brainSync().start ("Band", 2, "Ostrel App", {}, 0), Service::BrainSync::joined);
    ASSERT_EQ (hosted.brainSync().join (engine.brainSync().connection().groupId, 1, "Host", 0), Service::BrainSync::joined);
    hosted.brainHost->reviewMembership();

    editor = std::make_unique<OstrelEditor> (engine);
    auto& items = editor->topToolbarFactory;
    ASSERT_NE (items.playButton, nullptr);
    editor->refreshTopToolbarItems();
    EXPECT_EQ (items.playButton->getTitle(), "Play there");
    EXPECT_FALSE (items.playButton->isEnabled()) << "a member whose host takes no requests would do nothing";
    EXPECT_EQ (items.playButton->getProperties()["ostrelHolds"].toString(), juce::String ("No bonded track can drive its host"));

    // Its host offers transport control, as the member's review writes into its slot.
    const auto& bus = hosted.brainSync().connection();
    ASSERT_TRUE (bus.view().setHostControl (bus.slotIndex, bus.token, true));
    editor->refreshTopToolbarItems();
    EXPECT_TRUE (items.playButton->isEnabled());
    EXPECT_EQ (items.playButton->getProperties()["ostrelHolds"].toString(), juce::String());
    EXPECT_EQ (items.stopButton->getTitle(), "Stop there");
    EXPECT_TRUE (items.stopButton->isEnabled());

    // That member stops beating. The app's tick sees its slot and its heartbeat; from then on the
    // heartbeat stands still, and a member whose heartbeat stood still for more than the stale
    // threshold (10,000 ms) no longer counts, though its slot is still held and still says its
    // host takes requests. At exactly the threshold it still counts.
    engine.brainSync().timerCallback();
    ASSERT_EQ (engine.brainSync().connection().staleThresholdMs, 10'000);
    struct Moment
    {
        const char* what;
        std::int64_t sinceLastBeatMs;
        bool offered;
    };
    const Moment moments[] = {
        { "just seen", 0, true },
        { "still for exactly the threshold", 10'000, true },
        { "still for 1 ms more than the threshold", 10'001, false },
    };
    const auto lastBeat = *nowMs;
    for (const auto& moment : moments)
    {
        SCOPED_TRACE (moment.what);
        *nowMs = lastBeat + moment.sinceLastBeatMs;
        ASSERT_TRUE (bus.view().isOccupied (bus.slotIndex));
        ASSERT_TRUE (bus.view().hostControl (bus.slotIndex));
        editor->refreshTopToolbarItems();
        const juce::String holds (moment.offered ? "" : "No bonded track can drive its host");
        for (auto* item : { items.playButton, items.stopButton })
        {
            SCOPED_TRACE (item->getTitle());
            EXPECT_EQ (item->isEnabled(), moment.offered);
            EXPECT_EQ (item->getProperties()["ostrelHolds"].toString(), holds);
        }
        EXPECT_EQ (items.playButton->getTitle(), "Play there");
        EXPECT_EQ (items.stopButton->getTitle(), "Stop there");
    }
}
