#pragma once

// The fixture every host-level test starts from: the built Ostrel.clap loaded into our own CLAP
// host, and the one check that every process call goes through.

#include "AllocationProbe.h"
#include "EventList.h"
#include "Streams.h"
#include "TestHost.h"
#include "Transport.h"
#include "Validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::hosttests
{
inline constexpr char pluginPath[] = OSTREL_CLAP_PATH;
inline constexpr char pluginId[] = "com.lumtak.ostrel";

/** The process call's status and output pass the shared check, and the plug-in made no heap
    call on the audio thread during it. */
inline ::testing::AssertionResult processChecked (testhost::TestHost& host, const AllocationProbe& probe,
                                                  std::uint32_t frames, clap::EventTransport* transport = nullptr)
{
    const auto status = host.process (frames, transport);
    auto problem = testhost::checkProcessResult (status, host.output(), frames);
    if (problem.empty() && status == clap::processError)
        problem = host.lastError();
    const auto heap = probe.lastProcess();
    if (problem.empty() && (heap.allocations != 0 || heap.releases != 0))
        problem = "the plug-in made " + std::to_string (heap.allocations) + " allocation(s) and "
                  + std::to_string (heap.releases) + " release(s) on the audio thread";
    if (transport != nullptr)
        testhost::advanceTransport (*transport, frames, host.sampleRate());
    if (! problem.empty())
        return ::testing::AssertionFailure() << frames << " frames at " << host.sampleRate() << " Hz: " << problem;
    return ::testing::AssertionSuccess();
}

class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (host.load (pluginPath)) << host.lastError();
        host.setProcessObserver (&probe);
    }

    void TearDown() override
    {
        host.teardown();
        EXPECT_EQ (host.counters().misuses.load(), 0)
            << "first: " << (host.counters().firstMisuse.load() != nullptr ? host.counters().firstMisuse.load() : "");
    }

    ::testing::AssertionResult createAndInit()
    {
        if (host.create (pluginId) && host.init())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << host.lastError();
    }

    ::testing::AssertionResult startInstance (double sampleRate = 48000.0, std::uint32_t minFrames = 1,
                                              std::uint32_t maxFrames = 4096)
    {
        if (host.create (pluginId) && host.init() && host.activate (sampleRate, minFrames, maxFrames)
            && host.startProcessing())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << host.lastError();
    }

    ::testing::AssertionResult process (std::uint32_t frames, clap::EventTransport* transport = nullptr)
    {
        return processChecked (host, probe, frames, transport);
    }

    const clap::PluginParams& params()
    {
        static const clap::PluginParams none {};
        const auto* extension = host.extension<clap::PluginParams> (clap::extParams);
        EXPECT_NE (extension, nullptr);
        return extension != nullptr ? *extension : none;
    }

    std::vector<clap::ParamInfo> paramInfos()
    {
        std::vector<clap::ParamInfo> infos (params().count != nullptr ? params().count (host.plugin()) : 0);
        for (std::uint32_t i = 0; i < infos.size(); ++i)
            EXPECT_TRUE (params().getInfo (host.plugin(), i, &infos[i]));
        return infos;
    }

    testhost::TestHost host;
    AllocationProbe probe;
};
} // namespace ostrel::hosttests
