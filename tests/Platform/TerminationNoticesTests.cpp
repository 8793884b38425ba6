#include "Platform/TerminationNotices.h"

#include <gtest/gtest.h>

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
