// Objects compiled against another version of the engine's header are reported at load time.
#if defined(__GNUC__)
 #pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif

#include "Ostrel.h"

#include <gtest/gtest.h>

TEST (LayoutCheck, OnlyALayoutThatDiffersIsReported)
{
    // Every file of this test including the header has recorded the same layout already.
    ::testing::internal::CaptureStderr();
    ostrel::detail::checkEngineLayout ("same", { sizeof (OstrelEngine), offsetof (OstrelEngine, apvts),
                                                 offsetof (OstrelEngine, variants) });
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");

    ::testing::internal::CaptureStderr();
    ostrel::detail::checkEngineLayout ("Source/Stale/../Ostrel.h", { 8, 16, 24 });
    const auto report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE (report.find ("OSTREL LAYOUT MISMATCH"), std::string::npos);
    EXPECT_NE (report.find ("  Source/Stale/../Ostrel.h: size 8, apvts +16, variants +24\n"), std::string::npos);
}
