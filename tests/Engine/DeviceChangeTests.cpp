// Bursts of MIDI device-list changes become one report.

#include "Ostrel.h"
#include "Utility/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> reports;
void capture (const char* line, std::size_t length) noexcept { reports.emplace_back (line, length); }

struct DeviceChanges : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelEngine::DeviceChangeCoalescer coalescer;
    Utility::LogSink previous = nullptr;

    void SetUp() override
    {
        reports.clear();
        previous = Utility::setLogSink (&capture);
    }
    void TearDown() override { Utility::setLogSink (previous); }
};
} // namespace

TEST_F (DeviceChanges, FiveQuickChangesAreReportedOnce400msAfterTheLast)
{
    const juce::StringArray lists[] = { { "Pad" }, { "Pad", "Synth" }, { "Synth" }, { "Synth", "Pad" }, { "Synth", "Pad", "Drum" } };
    std::int64_t t = 1000;
    for (const auto& list : lists)
    {
        coalescer.noteChange (list, t);
        coalescer.flush (t + 10);
        t += 50;
    }

    const auto last = t - 50;
    coalescer.flush (last + 399);
    EXPECT_TRUE (reports.empty()) << "still inside the quiet gap";

    coalescer.flush (last + 400);
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0], "MIDI devices changed (5 events coalesced): Pad, Synth, Drum");
    EXPECT_FALSE (coalescer.pending);
}

TEST_F (DeviceChanges, OneChangeIsOneEvent)
{
    coalescer.noteChange ({ "Keys" }, 0);
    coalescer.flush (400);
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0], "MIDI devices changed (1 event): Keys");
}

TEST_F (DeviceChanges, AnEndlessBurstIsFlushedEveryTwoSeconds)
{
    std::int64_t reportsAt[8] {};
    int count = 0;
    for (std::int64_t t = 0; t <= 5000; t += 100)
    {
        if (t % 300 == 0)
            coalescer.noteChange ({ "Dev " + juce::String (t) }, t);
        const auto before = reports.size();
        coalescer.flush (t);
        if (reports.size() > before && count < 8)
            reportsAt[count++] = t;
    }

    ASSERT_EQ (count, 2);
    EXPECT_EQ (reportsAt[0], 2000);
    EXPECT_EQ (reportsAt[1], 4100) << "the second burst began with the change at 2100";
}

TEST_F (DeviceChanges, AReorderedListCountsButNamesNothing)
{
    coalescer.noteChange ({ "A", "B" }, 0);
    coalescer.flush (500);
    reports.clear();

    coalescer.noteChange ({ "B", "A" }, 1000);
    EXPECT_EQ (coalescer.eventCount, 1);
    coalescer.flush (1400);
    EXPECT_TRUE (reports.empty()) << "no line for a burst without names";
}
