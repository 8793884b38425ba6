// Two Ostrel.clap instances in processes of their own, each loaded by our test host as a track
// of a host would hold it, bonded through one groups folder: they become members, a pattern
// edited in one is adopted by the other, which plays it, and a transport request reaches both
// hosts. A headless bond member started the bond and watches it. These run in real time and wait
// for each condition with a generous time-out.

#include "LineProcess.h"
#include "PlaybackFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace bondinstancestests
{
using lineprocess::LineProcess;

std::vector<std::string> wordsOf (const std::string& line)
{
    std::istringstream stream (line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back (word);
    return words;
}

/** Asks until the answer satisfies done, or the time-out passes; the last answer. */
template <typename Done>
std::string askUntil (LineProcess& process, const std::string& command, const std::string& prefix, Done&& done)
{
    const auto deadline = std::chrono::steady_clock::now() + lineprocess::patience;
    std::string answer;
    do
    {
        answer = process.ask (command, prefix);
        if (done (answer))
            return answer;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    } while (std::chrono::steady_clock::now() < deadline);
    return answer;
}

int countAt (const std::string& answer, size_t index)
{
    const auto words = wordsOf (answer);
    return words.size() > index ? std::atoi (words[index].c_str()) : -1;
}

class BondInstancesTest : public ::testing::Test
{
protected:
    BondInstancesTest()
    {
        char pattern[] = "/tmp/ostrel-bond-instances-XXXXXX";
        if (const auto* made = ::mkdtemp (pattern))
            folder = made;
        // The children inherit the groups folder from this process's environment.
        ::setenv ("OSTREL_BRAIN_GROUPS_DIR", folder.c_str(), 1);
    }

    ~BondInstancesTest() override
    {
        ::unsetenv ("OSTREL_BRAIN_GROUPS_DIR");
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    std::string folder;
};

TEST_F (BondInstancesTest, TwoPluginInstancesBondShareAnEditAndFollowTransportRequests)
{
    ASSERT_FALSE (folder.empty());

    LineProcess watcher ({ OSTREL_BOND_MEMBER_PATH });
    const auto started = wordsOf (watcher.ask ("start 2 0", "started"));
    ASSERT_EQ (started.size(), 3u) << "the headless member did not start a bond";
    ASSERT_EQ (started[1], "0");
    const auto groupId = started[2];

    LineProcess first ({ OSTREL_BOND_INSTANCE_PATH, OSTREL_CLAP_PATH });
    LineProcess second ({ OSTREL_BOND_INSTANCE_PATH, OSTREL_CLAP_PATH });
    ASSERT_EQ (first.waitFor ("ready"), "ready");
    ASSERT_EQ (second.waitFor ("ready"), "ready");

    // A project saved in the bond rejoins it when restored; the second instance sends the
    // bond's rhythm part.
    ASSERT_EQ (first.ask ("join " + groupId, "joined"), "joined 1");
    ASSERT_EQ (second.ask ("join " + groupId + " 4", "joined"), "joined 1");

    const auto members = askUntil (watcher, "members", "members", [] (const std::string& a) { return countAt (a, 1) == 3; });
    ASSERT_EQ (countAt (members, 1), 3) << members;

    // A pattern put into the first instance goes to the bond with the next edit made there (a
    // restored state alone is this instance's own); the second adopts the snapshot and plays it:
    // at 48 kHz and 120 bpm a sixteenth step is 6,000 samples, and a drum step sounds at its
    // voice's low velocity on channel 10 (status 0x99 = 153).
    using ostrel::hosttests::rhythmXml;
    using ostrel::hosttests::melodicXml;
    struct Edit { std::string parts; std::string velocity; std::string played; };
    const Edit edits[] = {
        { rhythmXml (16, { { 0, 36, "velLow=\"77\" velHigh=\"77\"", { { 0, "trig=\"1\"" }, { 4, "trig=\"1\"" }, { 9, "trig=\"1\"" } } } })
              + melodicXml (16),
          "42", "notes 0:153:36:77 24000:153:36:77 54000:153:36:77" },
        { rhythmXml (16, { { 0, 38, "velLow=\"101\" velHigh=\"101\"", { { 2, "trig=\"1\"" }, { 6, "trig=\"1\"" } } } })
              + melodicXml (16),
          "43", "notes 12000:153:38:101 36000:153:38:101" },
    };
    EXPECT_EQ (second.ask ("play 60000", "notes"), "notes") << "nothing to play before the edit";
    for (const auto& edit : edits)
    {
        ASSERT_EQ (first.ask ("parts " + edit.parts, "parts"), "parts 1");
        ASSERT_EQ (first.ask ("set Note Velocity " + edit.velocity, "set"), "set 1");
        const auto played = askUntil (second, "play 60000", "notes", [&] (const std::string& a) { return a == edit.played; });
        EXPECT_EQ (played, edit.played);
    }

    // A start request on the page reaches both instances' hosts, and so does a stop.
    ASSERT_EQ (watcher.ask ("request 1", "requested"), "requested");
    for (auto* instance : { &first, &second })
    {
        const auto transport = askUntil (*instance, "transport", "transport", [] (const std::string& a) { return countAt (a, 1) >= 1; });
        EXPECT_EQ (countAt (transport, 1), 1) << transport;
        EXPECT_EQ (countAt (transport, 2), 0) << transport;
    }

    ASSERT_EQ (watcher.ask ("request 2", "requested"), "requested");
    for (auto* instance : { &first, &second })
    {
        const auto transport = askUntil (*instance, "transport", "transport", [] (const std::string& a) { return countAt (a, 2) >= 1; });
        EXPECT_EQ (countAt (transport, 2), 1) << transport;
    }

    // An instance that goes leaves the bond; the other stays in it.
    first.send ("quit");
    const auto after = askUntil (watcher, "members", "members", [] (const std::string& a) { return countAt (a, 1) == 2; });
    EXPECT_EQ (countAt (after, 1), 2) << after;
}
} // namespace bondinstancestests
