// Fewer passes cut a lane's steps inside the transaction of the change itself, whoever lowers
// them: a command, or the host on its main thread or its audio thread. One undo gives back every
// cut step with the value it held, and the user's edit before stays. The rebind that follows any
// change only checks the lanes: it writes nothing to the tree.

#include "EditFixture.h"

#include "Service/Bindings/ChordBindings.h"
#include "Service/State/ChordPattern.h"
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
        { "a chord lane", "CHORD:ADD7:ITERATIONS", "chord-change-param",
          [] (EditFixture& f) { return ostrel::findChordDeviationLane (f.engine.state, "add7"); }, 16 },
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
            engine.beginChordLengthEdit();
            engine.setChordLength (16);
            engine.endChordLengthEdit();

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
            EXPECT_EQ (engine.chordBindings->lanesOutOfSize(), 0);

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

TEST_F (PassLaneUndo, TheChordRebindWritesNothingEvenInsideAnEdit)
{
    engine.beginChordLengthEdit();
    engine.setChordLength (8);
    engine.endChordLengthEdit();
    auto add7 = ostrel::findChordDeviationLane (engine.state, "add7");
    ASSERT_EQ (add7.getNumChildren(), 32) << "8 steps of the default 4 passes, fitted by the drag";
    ASSERT_EQ (engine.chordBindings->lanesOutOfSize(), 0);

    // A lane out of size as no edit leaves it, and a missing one, while the user's last edit is
    // still the open transaction that a rebind's writes would join.
    for (int i = 0; i < 5; ++i)
        add7.removeChild (add7.getNumChildren() - 1, nullptr);
    auto chord = engine.state.getChildWithName ("chord");
    chord.removeChild (chord.getChildWithName ("deviation:retrig"), nullptr);
    ASSERT_TRUE (engine.toggleRhythmStep (2, 3));
    const auto before = stateText();
    const int count = transactions();

    passlaneundo::ChangeCounter counter (engine.state);
    engine.connectChord();
    engine.connectValues();
    EXPECT_EQ (counter.changes, 0);
    EXPECT_TRUE (stateText() == before);
    EXPECT_EQ (transactions(), count);
    EXPECT_EQ (engine.chordBindings->lanesOutOfSize(), 2);

    // One undo takes back the user's toggle and nothing else.
    engine.undo();
    EXPECT_FALSE (RhythmTree::stepTrig (rhythm(), 2, 3));
    EXPECT_EQ (add7.getNumChildren(), 27);
}

TEST_F (PassLaneUndo, AChordLengthDragOnAnEmptyPartIsOneStepWithItsLanes)
{
    engine.state.removeChild (engine.state.getChildWithName ("chord"), nullptr);
    freshRhythm (16);
    engine.undoManager.clearUndoHistory();

    // The user's last edit, which the drag's pattern and lanes must not join.
    ASSERT_TRUE (engine.toggleRhythmStep (2, 3));
    const auto before = stateText();
    const int count = transactions();

    engine.beginChordLengthEdit();
    engine.setChordLength (4);
    engine.endChordLengthEdit();
    EXPECT_EQ (transactions(), count + 1);
    for (const auto* lane : Service::ChordBindings::laneNames)
        EXPECT_EQ (ostrel::findChordDeviationLane (engine.state, lane).getNumChildren(), 16) << lane;

    engine.undo();
    EXPECT_TRUE (stateText() == before) << "one undo takes the pattern and its lanes, the user's edit stays";
    EXPECT_TRUE (RhythmTree::stepTrig (rhythm(), 2, 3));
}

TEST_F (PassLaneUndo, IncompleteRhythmTreesAreBuiltInsideTheCommandsOwnStep)
{
    struct Command
    {
        const char* name;
        std::function<bool (EditFixture&)> run;
    };
    const Command commands[] {
        { "hide a voice", [] (EditFixture& f) { return f.engine.setRhythmLaneHidden (5, true); } },
        { "mute a voice", [] (EditFixture& f) { return f.engine.setRhythmLaneMuted (5, true); } },
        { "hide a lane", [] (EditFixture& f) { return f.engine.setRhythmDeviationHidden (1, true); } },
        { "label a voice", [] (EditFixture& f) { return f.engine.setRhythmLaneLabel (5, "Tom"); } },
        { "a voice's instrument", [] (EditFixture& f) { return f.engine.setRhythmLaneInstrument (5, "CB"); } },
        { "a length drag", [] (EditFixture& f)
          {
              f.engine.beginRhythmLengthEdit();
              f.engine.setRhythmLength (8);
              f.engine.endRhythmLengthEdit();
              return true;
          } },
    };

    for (const auto& command : commands)
    {
        SCOPED_TRACE (command.name);
        // A rhythm part of 16 steps that lacks voice 20 and a lane of voice 3, as a state
        // from outside may hold it: the next rhythm command completes it.
        freshRhythm (16);
        auto rhythmTree = rhythm();
        rhythmTree.removeChild (RhythmTree::findVoice (rhythmTree, 20), nullptr);
        auto voice3 = RhythmTree::findVoice (rhythmTree, 3);
        voice3.removeChild (voice3.getChildWithName ("deviation:accent"), nullptr);
        engine.connectRhythm();
        engine.undoManager.clearUndoHistory();

        // The user's last edit, which builds nothing.
        engine.undoManager.beginNamedTransaction ("test-edit", {});
        engine.state.setProperty ("testMark", 1, &engine.undoManager);
        const auto before = stateText();
        const int count = transactions();

        ASSERT_TRUE (command.run (*this));
        EXPECT_EQ (transactions(), count + 1) << "one step of its own";
        EXPECT_TRUE (RhythmTree::findVoice (rhythm(), 20).isValid());
        EXPECT_EQ (RhythmTree::deviationLane (rhythm(), 3, "accent").getNumChildren(),
                   4 * RhythmTree::numSteps (rhythm()));

        // One undo takes the command and the build with it, and only those.
        engine.undo();
        EXPECT_TRUE (stateText() == before);
        EXPECT_FALSE (RhythmTree::findVoice (rhythm(), 20).isValid());
        engine.undo();
        EXPECT_FALSE (engine.state.hasProperty ("testMark")) << "the second undo takes the user's edit";
    }
}
