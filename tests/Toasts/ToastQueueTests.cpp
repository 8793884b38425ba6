#include "Utility/Log.h"
#include "Utility/ToastQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::mutex logMutex;
std::vector<std::string> logLines;

void captureLine (const char* line, std::size_t length) noexcept
{
    const std::lock_guard<std::mutex> lock (logMutex);
    logLines.emplace_back (line, length);
}

struct ToastQueueTest : ::testing::Test
{
    void SetUp() override
    {
        logLines.clear();
        previousSink = Utility::setLogSink (&captureLine);
    }

    void TearDown() override { Utility::setLogSink (previousSink); }

    Utility::LogSink previousSink = nullptr;
    ostrel::ToastQueue queue;
};

std::vector<std::string> titlesOf (const std::deque<ostrel::Toast>& toasts)
{
    std::vector<std::string> titles;

    for (const auto& toast : toasts)
        titles.push_back (toast.title.toStdString());

    return titles;
}
} // namespace

TEST_F (ToastQueueTest, KeepsTheNewestSixteenOldestFirst)
{
    for (int i = 0; i < 20; ++i)
        queue.post (i % 4, "toast " + juce::String (i), "body " + juce::String (i));

    const auto taken = queue.take();
    ASSERT_EQ (taken.size(), 16u);

    // Toasts 0 to 3 were pushed out; 4 to 19 remain in the order they were posted.
    for (int i = 0; i < 16; ++i)
    {
        const auto& toast = taken[(std::size_t) i];
        EXPECT_EQ (toast.title, "toast " + juce::String (i + 4));
        EXPECT_EQ (toast.text, "body " + juce::String (i + 4));
        EXPECT_EQ (toast.kind, (i + 4) % 4);
    }

    EXPECT_EQ (logLines.size(), 20u) << "a dropped toast was still announced in the log";
}

TEST_F (ToastQueueTest, SixteenFitWithoutLoss)
{
    for (int i = 0; i < 16; ++i)
        queue.post (0, juce::String (i));

    const auto titles = titlesOf (queue.take());
    ASSERT_EQ (titles.size(), 16u);
    EXPECT_EQ (titles.front(), "0");
    EXPECT_EQ (titles.back(), "15");
}

TEST_F (ToastQueueTest, KindsStayInsideZeroToThree)
{
    const struct { int posted; int kept; } cases[] = {
        { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { -1, 0 }, { 4, 3 }, { 1000, 3 },
    };

    for (const auto& c : cases)
        queue.post (c.posted, juce::String (c.posted));

    const auto taken = queue.take();
    ASSERT_EQ (taken.size(), std::size (cases));

    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ (taken[i].kind, cases[i].kept) << "posted kind " << cases[i].posted;
}

TEST_F (ToastQueueTest, TakingTwiceYieldsTheToastsOnce)
{
    queue.post (3, "Project state not read");
    queue.post (2, "Colour not changed");

    EXPECT_EQ (titlesOf (queue.take()), (std::vector<std::string> { "Project state not read", "Colour not changed" }));
    EXPECT_TRUE (queue.take().empty());

    queue.post (1, "Exported");
    EXPECT_EQ (titlesOf (queue.take()), (std::vector<std::string> { "Exported" }));
    EXPECT_TRUE (queue.take().empty());
}

TEST_F (ToastQueueTest, EmptyQueueYieldsNothing)
{
    EXPECT_TRUE (queue.take().empty());
}

TEST_F (ToastQueueTest, LogLineCarriesKindTitleAndText)
{
    const struct { int kind; const char* title; const char* text; const char* line; } cases[] = {
        { 3, "Project state not read", "The saved state could not be read.",
          "Toast [3] Project state not read: The saved state could not be read." },
        { 2, "Colour not changed", "", "Toast [2] Colour not changed" },
        { 0, "100% done %s %d", "50% of %n", "Toast [0] 100% done %s %d: 50% of %n" },
        { 1, "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC", "Toast [1] Gr\xC3\xBC\xC3\x9F" "e: \xE2\x82\xAC" },
    };

    for (const auto& c : cases)
    {
        logLines.clear();
        queue.post (c.kind, juce::String::fromUTF8 (c.title), juce::String::fromUTF8 (c.text));
        ASSERT_EQ (logLines.size(), 1u);
        EXPECT_EQ (logLines.front(), c.line);
    }
}

TEST_F (ToastQueueTest, ActionAndLabelTravelWithTheToast)
{
    int runs = 0;
    queue.post (2, "Saved by a newer Ostrel", "", "Show", [&runs] { ++runs; });
    queue.post (0, "No action");

    auto taken = queue.take();
    ASSERT_EQ (taken.size(), 2u);
    EXPECT_EQ (taken[0].actionLabel, "Show");
    ASSERT_TRUE (taken[0].action);
    taken[0].action();
    EXPECT_EQ (runs, 1);
    EXPECT_TRUE (taken[1].actionLabel.isEmpty());
    EXPECT_FALSE (taken[1].action);
}

TEST_F (ToastQueueTest, DroppedActionIsReleasedOutsideTheLock)
{
    // The oldest toast's action owns an object whose destructor posts a toast of its own,
    // as an object might that reports its own teardown.
    struct PostsWhenDestroyed
    {
        ostrel::ToastQueue& target;
        ~PostsWhenDestroyed() { target.post (1, "released"); }
    };

    std::shared_ptr<PostsWhenDestroyed> owned (new PostsWhenDestroyed { queue });
    std::weak_ptr<PostsWhenDestroyed> watch = owned;
    queue.post (0, "first", "", "Undo", [owned] {});
    owned.reset();

    for (int i = 0; i < 16; ++i)
        queue.post (0, juce::String (i));

    EXPECT_TRUE (watch.expired()) << "the dropped toast's action is still held";

    const auto titles = titlesOf (queue.take());
    ASSERT_EQ (titles.size(), 16u);
    EXPECT_EQ (titles.front(), "1") << "\"0\" made way for the toast posted during the drop";
    EXPECT_EQ (titles.back(), "released");
}

TEST_F (ToastQueueTest, PostersOnManyThreadsKeepTheirOrder)
{
    constexpr int posters = 4;
    constexpr int perPoster = 500;

    std::atomic<int> running { posters };
    std::vector<std::thread> threads;

    for (int p = 0; p < posters; ++p)
    {
        threads.emplace_back ([this, p, &running]
        {
            for (int i = 0; i < perPoster; ++i)
                queue.post (p % 4, juce::String (p), juce::String (i));

            --running;
        });
    }

    // The taker plays the editor's refresh: each poster's toasts must arrive in posting order,
    // never twice, and never more than sixteen at a time.
    std::vector<int> lastSeen (posters, -1);
    bool orderKept = true, batchesSmall = true;

    const auto check = [&] (const std::deque<ostrel::Toast>& batch)
    {
        batchesSmall = batchesSmall && batch.size() <= ostrel::ToastQueue::capacity;

        for (const auto& toast : batch)
        {
            const int poster = toast.title.getIntValue();
            const int index = toast.text.getIntValue();
            orderKept = orderKept && index > lastSeen[(std::size_t) poster];
            lastSeen[(std::size_t) poster] = index;
        }
    };

    while (running.load() > 0)
        check (queue.take());

    for (auto& t : threads)
        t.join();

    check (queue.take());

    EXPECT_TRUE (orderKept);
    EXPECT_TRUE (batchesSmall);
    EXPECT_TRUE (queue.take().empty());
    EXPECT_EQ (logLines.size(), (std::size_t) (posters * perPoster));

    // The newest toast of the last poster to finish is always among those kept.
    int finished = 0;
    for (int p = 0; p < posters; ++p)
        finished += lastSeen[(std::size_t) p] == perPoster - 1 ? 1 : 0;
    EXPECT_GE (finished, 1);
}
