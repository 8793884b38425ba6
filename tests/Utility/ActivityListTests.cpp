// The engine's list of running activities: ids, progress, finishing and the change counter.

#include "Utility/ActivityList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
TEST (ActivityList, BeginSetProgressAndFinish)
{
    ostrel::ActivityList list;
    EXPECT_EQ (list.changeCount(), 0);
    EXPECT_EQ (list.view().lastFinished.id, -1);

    const int first = list.begin ("Preparing clips");
    const int second = list.begin ("Other", 2, 3);
    const int third = list.begin ("Third");
    EXPECT_EQ (first, 0);
    EXPECT_EQ (second, 1);
    EXPECT_EQ (third, 2);
    EXPECT_EQ (list.changeCount(), 3);

    struct Case
    {
        float asked, stored;
    };
    const Case cases[] = { { 0.25f, 0.25f }, { 1.5f, 1.0f }, { -0.5f, 0.0f },
                           { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { 0.75f, 0.75f } };
    for (const auto& c : cases)
    {
        list.setProgress (second, c.asked);
        EXPECT_FLOAT_EQ (list.view().entries[1].progress, c.stored) << c.asked;
    }
    EXPECT_EQ (list.changeCount(), 3 + (int) std::size (cases));

    // An id that has no entry changes nothing but the counter.
    list.setProgress (42, 0.5f);
    list.finish (42);
    EXPECT_EQ (list.changeCount(), 5 + (int) std::size (cases));
    EXPECT_EQ (list.view().entries.size(), 3u);
    EXPECT_EQ (list.view().lastFinished.id, -1);

    const auto before = juce::Time::getMillisecondCounter();
    list.finish (second);
    const auto view = list.view();
    ASSERT_EQ (view.entries.size(), 2u);
    EXPECT_EQ (view.entries[0].id, first);
    EXPECT_EQ (view.entries[1].id, third); // the later entry moved up
    EXPECT_EQ (view.entries[0].label, "Preparing clips");
    EXPECT_EQ (view.entries[0].firstTag, 1);
    EXPECT_EQ (view.entries[0].secondTag, 1);
    EXPECT_EQ (view.lastFinished.id, second);
    EXPECT_EQ (view.lastFinished.label, "Other");
    EXPECT_EQ (view.lastFinished.firstTag, 2);
    EXPECT_EQ (view.lastFinished.secondTag, 3);
    EXPECT_FLOAT_EQ (view.lastFinished.progress, 0.75f);
    EXPECT_GE (view.lastFinished.finishedAt, before);

    // Finishing it again keeps the record of its first finish.
    list.finish (second);
    EXPECT_EQ (list.view().lastFinished.id, second);
    EXPECT_EQ (list.view().entries.size(), 2u);

    // Ids are never reused.
    EXPECT_EQ (list.begin ("Fourth"), 3);
}
} // namespace
