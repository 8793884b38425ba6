#include "Platform/TerminationNotices.h"

#include "GuiTestRuntime.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iterator>
#include <vector>

using namespace ostrel::platform;

TEST (TerminationNotices, IdsGrowAndRemovalKeepsTheRest)
{
    std::vector<int> ran;
    const int first = registerTerminationCallback ([&] { ran.push_back (1); });
    const int second = registerTerminationCallback ([&] { ran.push_back (2); });
    EXPECT_EQ (second, first + 1);

    removeTerminationCallback (first);
    removeTerminationCallback (first); // already gone: nothing changes
    const int third = registerTerminationCallback ([&] { ran.push_back (3); });
    EXPECT_EQ (third, second + 1) << "an id is never reused";

    runTerminationCallbacks();
    EXPECT_EQ (ran, (std::vector<int> { 2, 3 }));

    removeTerminationCallback (second);
    removeTerminationCallback (third);
}

TEST (TerminationNotices, ACallbackMayRemoveItselfDuringTheRun)
{
    int runs = 0, laterRuns = 0;
    int selfId = 0;
    selfId = registerTerminationCallback ([&] { ++runs; removeTerminationCallback (selfId); });
    const int later = registerTerminationCallback ([&] { ++laterRuns; });

    runTerminationCallbacks();
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (laterRuns, 1) << "the run works on a copy";

    runTerminationCallbacks();
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (laterRuns, 2);
    removeTerminationCallback (later);
}

namespace
{
using Handler = void (*) (int);

Handler handlerOf (int signal)
{
    struct sigaction action {};
    ::sigaction (signal, nullptr, &action);
    return action.sa_handler;
}
} // namespace

TEST (TerminationSignals, EachSignalRunsTheCallbackFromTheMessageLoopAndTheOldHandlersComeBack)
{
    guitest::GuiRuntime runtime;
    const int routed[] = { SIGINT, SIGTERM, SIGHUP };
    std::vector<Handler> before;
    for (const int signal : routed)
        before.push_back (handlerOf (signal));

    {
        int calls = 0;
        TerminationSignals signals ([&] { ++calls; });
        ASSERT_TRUE (signals.isActive());

        for (const int signal : routed)
        {
            const int callsBefore = calls;
            ASSERT_EQ (::raise (signal), 0);
            EXPECT_EQ (calls, callsBefore) << "the handler itself runs nothing: signal " << signal;
            guitest::pumpUntil ([&] { return calls > callsBefore; });
            EXPECT_EQ (calls, callsBefore + 1) << "signal " << signal;
        }

        // Signals that arrive together are one request to quit.
        ::raise (SIGTERM);
        ::raise (SIGHUP);
        guitest::pumpAll();
        EXPECT_EQ (calls, 4);
    }

    for (size_t i = 0; i < std::size (routed); ++i)
        EXPECT_EQ (handlerOf (routed[i]), before[i]) << "signal " << routed[i];
}
