// The engine's change word and count, which the editor reads when a change message arrives: made
// on another thread, they are written on the message thread only.

#include "EditorFixture.h"

#include <thread>

using namespace editortest;

namespace
{
struct ChangeAnnouncement : EditorTest
{
};

TEST_F (ChangeAnnouncement, AnAnnouncementFromAnotherThreadIsWrittenOnTheMessageThread)
{
    engine.changeReason = {};
    engine.changeCount = 0;

    std::thread other ([this] { engine.copyPasteHooks.announceChange ("lanes-changed"); });
    other.join();
    EXPECT_EQ (engine.changeReason, juce::String()) << "nothing written off the message thread";
    EXPECT_EQ (engine.changeCount, 0);

    pumpAll();
    EXPECT_EQ (engine.changeReason, "lanes-changed");
    EXPECT_EQ (engine.changeCount, 1);

    // On the message thread at once; an empty word leaves the last one and the count alone.
    engine.copyPasteHooks.announceChange ({});
    EXPECT_EQ (engine.changeReason, "lanes-changed");
    EXPECT_EQ (engine.changeCount, 1);

    // Emptying the melodic pattern of the live state announces a new preset through the same writer.
    engine.emptyMelodicPattern (engine.state, 16, true);
    EXPECT_EQ (engine.changeReason, "new-preset");
    EXPECT_EQ (engine.changeCount, 2);
}
} // namespace
