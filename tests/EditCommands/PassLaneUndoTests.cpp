// Fewer passes cut a lane's steps inside the transaction of the change itself, whoever lowers
// them: a command, or the host on its main thread or its audio thread. One undo gives back every
// cut step with the value it held, and the user's edit before stays. The rebind that follows any
// change only checks the lanes: it writes nothing to the tree.

#include "EditFixture.h"

#include "Service/State/LaneTrees.h"
#include "Service/State/MelodicEditing.h"

#include <functional>
#include <thread>

namespace passlaneundo
{

/** Counts every change of a tree and its descendants while it lives. */
struct ChangeCounter : juce::ValueTree::Listener
{
    explicit ChangeCounter (juce::ValueTree treeToWatch) : tree (std::move (treeToWatch)) { tree.addListener (this); }
    ~ChangeCounter() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++changes; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++changes; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++changes; }

    juce::ValueTree tree;
    int changes = 0;
};

std::vector<int> laneValues (const juce::ValueTree& lane)
{
    std::vector<int> values;
    for (const auto& step : lane)
        if (step.hasType ("step"))
            values.push_back ((int) step.getProperty ("value", -1));
    return values;
}

/** Gives every step of the lane a value of its own, without undo. */
void markLane (juce::ValueTree lane)
{
    int k = 0;
    for (auto step : lane)
        step.setProperty ("value", (k++ * 7) % 97 + 1, nullptr);
}
} // namespace passlaneundo

using PassLaneUndo = EditFixture;

TEST_F (PassLaneUndo, LoweredPassesCutTheLaneInsideTheChangeAndOneUndoGivesEveryStepBack)
{
    struct Lane
    {
        const char* name;
        const char* parameter;
        const char* transaction; // the name of a host's change
        std::function<juce::ValueTree (EditFixture&)> tree;
        int length; // the steps one pass walks
    };
    // A 16-step melodic part and a 16-step rhythm whose voice 4 plays only its first 5 steps.
    const Lane lanes[] {
        { "a rhythm voice's lane", "RHYTHM:L7:ACCENT:ITERATIONS", "rhythm-change-param",
          [] (EditFixture& f) { return RhythmTree::deviationLane (f.rhythm(), 6, "accent"); }, 16 },
        { "a melodic lane", "MUTE:ITERATIONS", "melodic-change-param",
          [] (EditFixture& f) { return ostrel::findMelodicDeviationLane (f.engine.state, "mute"); }, 16 },
        { "an automation lane following voice 4", "AUTOMAT2:ITERATIONS", "automation-change-param",
          [] (EditFixture& f) { return ostrel::findDeviationLane (f.engine.state, "automat2"); }, 5 },
    };

    struct Path
    {
        const char* name;
        bool byHost;
        std::function<void (EditFixture&, const char* parameter)> lower;
    };
    const Path paths[] {
        { "a command", false, [] (EditFixture& f, const char* parameter)
          {
              if (juce::String (parameter).startsWith ("RHYTHM:"))
                  ASSERT_TRUE (f.engine.setRhythmLaneParam (6, "accent", "iterations", 2));
              else
              {
                  f.engine.undoManager.beginNamedTransaction ("melodic-generate-lane", {});
                  f.engine.setParameterValue (parameter, 2.0f);
              }
          } },
        { "the host on its main thread", true, [] (EditFixture& f, const char* parameter) { f.setPlain (parameter, 2.0f); } },
        { "the host on its audio thread", true, [] (EditFixture& f, const char* parameter)
          {
              std::thread audio ([&] { f.setPlain (parameter, 2.0f); });
              audio.join();
              f.engine.applyDeferredParameterChanges_();
          } },
    };

    for (const auto& lane : lanes)
    {
        for (const auto& path : paths)
        {
            SCOPED_TRACE (juce::String (lane.name) + ", lowered by " + path.name);
            engine.setMelodicLength (16);
            freshRhythm (16);
            ASSERT_TRUE (engine.setRhythmVoiceSteps (4, 5, false));
            Service::MelodicEditing::syncLaneSteps (engine.state, "mute", 11, nullptr);
            auto automation = engine.state.getOrCreateChildWithName ("automations", nullptr)
                                  .getOrCreateChildWithName ("automation:automat2", nullptr);
            automation.setProperty ("sequencer", 16 + 4, nullptr);
            Service::MelodicEditing::syncLaneSteps (engine.state, "automat2", 12, nullptr);

            engine.undoManager.beginNamedTransaction ("test-passes", {});
            engine.setParameterValue (lane.parameter, 8.0f);
            ASSERT_EQ (lane.tree (*this).getNumChildren(), 8 * lane.length);
            passlaneundo::markLane (lane.tree (*this));
            engine.connectValues();
            engine.undoManager.clearUndoHistory();

            // The user's last edit, which the lowering must not join.
            ASSERT_TRUE (engine.toggleRhythmStep (2, 3));
            const auto before = stateText();
            const auto valuesBefore = passlaneundo::laneValues (lane.tree (*this));
            const int count = transactions();

            path.lower (*this, lane.parameter);

            const auto cut = passlaneundo::laneValues (lane.tree (*this));
            ASSERT_EQ ((int) cut.size(), 2 * lane.length);
            EXPECT_TRUE (std::equal (cut.begin(), cut.end(), valuesBefore.begin())) << "the steps kept keep their values";
            EXPECT_EQ (transactions(), count + 1) << "one step of its own";
            if (path.byHost)
                EXPECT_EQ (lastTransaction().first, juce::String (lane.transaction));
            const auto after = stateText();

            {
                passlaneundo::ChangeCounter counter (engine.state);
                engine.connectValues();
                EXPECT_EQ (counter.changes, 0) << "the rebind writes nothing";
            }
            EXPECT_EQ (engine.stateBindings->passLanesOutOfSize(), 0);
            EXPECT_EQ (engine.rhythmBindings->lanesOutOfSize(), 0);

            engine.undo();
            EXPECT_EQ (passlaneundo::laneValues (lane.tree (*this)), valuesBefore);
            EXPECT_TRUE (stateText() == before) << "one undo gives the state before back, the user's edit kept";
            EXPECT_TRUE (RhythmTree::stepTrig (rhythm(), 2, 3));

            engine.redo();
            EXPECT_TRUE (stateText() == after);
        }
    }
}

TEST_F (PassLaneUndo, TheRebindWritesNothingAndCountsTheLanesOutOfSize)
{
    engine.setMelodicLength (16);
    freshRhythm (16);
    Service::MelodicEditing::syncLaneSteps (engine.state, "mute", 11, nullptr);
    engine.connectValues();
    ASSERT_EQ (engine.rhythmBindings->lanesOutOfSize(), 0);
    ASSERT_EQ (engine.stateBindings->passLanesOutOfSize(), 0);

    // Out of size as no edit leaves them: a rhythm lane three steps short, a melodic lane two
    // steps long (4 passes of 16 steps ask for 64 each).
    auto accent = RhythmTree::deviationLane (rhythm(), 2, "accent");
    ASSERT_EQ (accent.getNumChildren(), 64);
    for (int i = 0; i < 3; ++i)
        accent.removeChild (accent.getNumChildren() - 1, nullptr);
    auto mute = ostrel::findMelodicDeviationLane (engine.state, "mute");
    ASSERT_EQ (mute.getNumChildren(), 64);
    for (int i = 0; i < 2; ++i)
        mute.appendChild (juce::ValueTree ("step").setProperty ("value", 50, nullptr), nullptr);
    const auto before = stateText();

    passlaneundo::ChangeCounter counter (engine.state);
    engine.connectValues();
    engine.connectRhythm();
    EXPECT_EQ (counter.changes, 0);
    EXPECT_TRUE (stateText() == before);
    EXPECT_EQ (engine.rhythmBindings->lanesOutOfSize(), 1);
    EXPECT_EQ (engine.stateBindings->passLanesOutOfSize(), 1);
}
