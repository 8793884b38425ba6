// Objects compiled against another version of the engine's header are reported when the first
// engine is made.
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

TEST (LayoutCheck, EveryFileThatSeesTheEngineLeavesItsLayoutAsConstantData)
{
    // This file and the engine's own file both include the header; their records hold the layout
    // this file sees and the header's name, and cost the loader nothing but their bytes.
    const auto records = ostrel::detail::recordedEngineLayouts();
    ASSERT_GE (records.size(), 2u);
    for (const auto& record : records)
    {
        EXPECT_EQ (record.layout.size, sizeof (OstrelEngine));
        EXPECT_EQ (record.layout.apvtsOffset, offsetof (OstrelEngine, apvts));
        EXPECT_EQ (record.layout.variantsOffset, offsetof (OstrelEngine, variants));
        EXPECT_NE (std::string (record.file).find ("Ostrel.h"), std::string::npos) << record.file;
    }
}
