// What the plug-in asks of the host: a main loop to run on, and the track it sits on.

#include "HostFixture.h"

namespace ostrel::hosttests
{
TEST_F (HostTest, MessageLoopRunsFromTheHostsTimersAndFds)
{
    ASSERT_TRUE (createAndInit());
    EXPECT_GT (host.timerCount() + host.fdCount(), 0u);
    EXPECT_TRUE (host.runMainLoopUntil ([this] { return host.counters().timersFired + host.counters().fdsDispatched > 0; }));
}

TEST_F (HostTest, HostExtensionsAreAskedForFromInitOn)
{
    ASSERT_TRUE (host.create (pluginId));
    EXPECT_EQ (host.extensionQueries(), 0);
    ASSERT_TRUE (host.init());
    // Its message loop needs one of them.
    EXPECT_GT (host.extensionQueries (clap::extTimerSupport) + host.extensionQueries (clap::extPosixFdSupport), 0);
}

TEST (HostWithoutTimersOrFds, MessageLoopRunsFromMainThreadCallbacks)
{
    testhost::TestHost host ({ .withheldExtensions = { clap::extTimerSupport, clap::extPosixFdSupport } });
    AllocationProbe probe;
    host.setProcessObserver (&probe);
    ASSERT_TRUE (host.load (pluginPath) && host.create (pluginId) && host.init()) << host.lastError();
    EXPECT_TRUE (host.runMainLoopUntil ([&host] { return host.counters().mainThreadCallbacks > 0; }));
    EXPECT_GT (host.counters().callbackRequests, 0);
    EXPECT_EQ (host.timerCount() + host.fdCount(), 0u);

    ASSERT_TRUE (host.activate (48000.0, 1, 512) && host.startProcessing()) << host.lastError();
    auto transport = testhost::makeTransport ({});
    for (int block = 0; block < 32; ++block)
    {
        ASSERT_TRUE (processChecked (host, probe, 512, &transport));
        host.pumpMainThread();
    }
    host.unload();
    EXPECT_EQ (host.counters().misuses.load(), 0) << host.counters().firstMisuse.load();
}

TEST_F (HostTest, TrackInfoIsReadWhenTheTrackChanges)
{
    ASSERT_TRUE (createAndInit());
    host.runMainLoop (std::chrono::milliseconds (20));
    const int before = host.counters().trackInfoQueries;
    host.setTrackInfo ("Bass Line", { 0xFF, 0x10, 0xA0, 0x30 });
    ASSERT_TRUE (host.notifyTrackInfoChanged()) << host.lastError();
    EXPECT_TRUE (host.runMainLoopUntil ([&] { return host.counters().trackInfoQueries.load() > before; }));
}
} // namespace ostrel::hosttests
