// A rebind after an edit re-reads only what the edit may have moved. Whatever it skipped must
// still read as a fresh binding of the same tree would: after the edit, after a later property
// edit of a moved step, and after undo.

#include "BindingsSupport.h"

#include "Service/State/DetachedEdit.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace bindingtests;

namespace
{
namespace rebindIds = RhythmTree::ids;

/** Every table a reader sees, each value beside where it came from ("step 3/17 note"). */
struct Tables
{
    std::vector<std::int64_t> values;
    std::vector<juce::String> places; // filled only when asked, to keep the comparison quick

    void add (std::int64_t value, const std::function<juce::String()>& place, bool named)
    {
        values.push_back (value);
        if (named)
            places.push_back (place());
    }
};

Tables readTables (const Service::RhythmBindings& bindings, bool named = false)
{
    Tables t;
    const auto settings = readSettings (bindings);
    t.add (settings.rhythmLength, [] { return juce::String ("length"); }, named);
    t.add (settings.rhythmChannel, [] { return juce::String ("channel"); }, named);

    for (int v = 0; v < Service::RhythmBindings::voiceCount; ++v)
    {
        const auto voice = readVoice (bindings, v);
        for (const auto value : { voice.note, voice.channel, voice.voiceSteps, (int) voice.hidden })
            t.add (value, [v] { return "voice " + juce::String (v); }, named);

        for (int s = 0; s < Service::RhythmBindings::stepCapacity; ++s)
        {
            const auto r = readStep (bindings, v, s);
            for (const std::int64_t value : { (std::int64_t) r.trig, (std::int64_t) r.accent, (std::int64_t) r.ratchet,
                                              (std::int64_t) r.humanize, (std::int64_t) r.micro, (std::int64_t) r.prob,
                                              (std::int64_t) r.cnd, (std::int64_t) r.ratA, (std::int64_t) r.ratB,
                                              (std::int64_t) r.ratNot, (std::int64_t) r.note, (std::int64_t) r.vel,
                                              (std::int64_t) r.len, (std::int64_t) r.chord, (std::int64_t) r.origin })
                t.add (value, [v, s] { return "step " + juce::String (v) + "/" + juce::String (s); }, named);
        }

        for (int lane = 0; lane < Service::RhythmBindings::laneCount; ++lane)
        {
            // Values past the lane's length are never read, and may still hold a removed step's.
            const auto record = readLane (bindings, v, lane);
            const auto length = std::min (record->pass.iterations * std::max (1, settings.rhythmLength), (int) record->values.size());
            t.add (record->baseline, [v, lane] { return "lane " + juce::String (v) + "/" + juce::String (lane) + " baseline"; }, named);
            for (int k = 0; k < length; ++k)
                t.add (record->values[(size_t) k],
                       [v, lane, k] { return "lane " + juce::String (v) + "/" + juce::String (lane) + " value " + juce::String (k); }, named);
        }
    }

    return t;
}

class IncrementalRebind : public ::testing::Test
{
public:
    juce::ValueTree pattern (int voice) const { return RhythmTree::findVoice (rhythm(), voice).getChildWithName (rebindIds::pattern); }
    juce::WeakReference<RhythmTree::LaneFitWatcher> bindingsWatcher() { return live->laneFitWatcher(); }

protected:
    IncrementalRebind()
    {
        // Every step of every voice tells itself apart, so a step read from the wrong place shows.
        for (int v = 0; v < RhythmTree::voiceCount; ++v)
        {
            int s = 0;
            for (auto step : RhythmTree::patternSteps (RhythmTree::findVoice (rhythm(), v)))
            {
                step.setProperty (rebindIds::note, (v * 5 + s) % 120, nullptr);
                step.setProperty (rebindIds::trig, (v + s) % 3 == 0 ? 1 : 0, nullptr);
                step.setProperty (rebindIds::humanize, s % 90, nullptr);
                ++s;
            }
        }

        setParam (state, "RHYTHM:L3:ACCENT:ITERATIONS", 2);
        live->connectRhythmLaneParams_ (lookupIn (state), &undo);
        live->connectRhythm (state, &undo);
    }

    juce::ValueTree rhythm() const { return rhythmOf (state); }

    void expectLiveMatchesFresh (const char* when)
    {
        SCOPED_TRACE (when);
        auto fresh = std::make_unique<Service::RhythmBindings>(); // too large for the stack
        fresh->connectRhythmLaneParams_ (lookupIn (state), nullptr);
        fresh->connectRhythm (state, nullptr);

        const auto expected = readTables (*fresh);
        const auto actual = readTables (*live);
        if (actual.values == expected.values)
            return;

        const auto places = readTables (*fresh, true).places;
        for (size_t i = 0; i < std::min (actual.values.size(), expected.values.size()); ++i)
            if (actual.values[i] != expected.values[i])
            {
                ADD_FAILURE() << places[i] << ": live " << actual.values[i] << ", fresh " << expected.values[i];
                return;
            }
        ADD_FAILURE() << "the tables differ in length";
    }

    juce::ValueTree state = stateWithRhythm (32);
    juce::UndoManager undo;
    std::unique_ptr<Service::RhythmBindings> live = std::make_unique<Service::RhythmBindings>();
};

struct ShapeEdit
{
    const char* name;
    std::function<void (IncrementalRebind&, juce::ValueTree rhythm, juce::UndoManager& undo)> apply;
};

juce::ValueTree stepWithNote (int note)
{
    return juce::ValueTree (rebindIds::step).setProperty (rebindIds::note, note, nullptr).setProperty (rebindIds::trig, 1, nullptr);
}

TEST_F (IncrementalRebind, EveryShapeEditReadsAsAFreshBinding)
{
    const ShapeEdit edits[] = {
        { "shorten", [] (IncrementalRebind&, juce::ValueTree r, juce::UndoManager& u)
          { RhythmTree::setNumSteps (r, 12, r.createCopy(), &u); } },
        { "lengthen", [] (IncrementalRebind&, juce::ValueTree r, juce::UndoManager& u)
          { RhythmTree::setNumSteps (r, 48, r.createCopy(), &u); } },
        // A length gesture tells the bindings which steps of each pattern came or went.
        { "shorten, told to the bindings", [] (IncrementalRebind& t, juce::ValueTree r, juce::UndoManager& u)
          { RhythmTree::setNumStepsFrom (r, 12, RhythmTree::keptSteps (r), &u, t.bindingsWatcher()); } },
        { "lengthen, told to the bindings", [] (IncrementalRebind& t, juce::ValueTree r, juce::UndoManager& u)
          { RhythmTree::setNumStepsFrom (r, 48, RhythmTree::keptSteps (r), &u, t.bindingsWatcher()); } },
        { "shorten with a pattern that holds another child", [] (IncrementalRebind& t, juce::ValueTree r, juce::UndoManager& u)
          {
              t.pattern (3).addChild (juce::ValueTree ("note"), 4, &u);
              RhythmTree::setNumStepsFrom (r, 12, RhythmTree::keptSteps (r), &u, t.bindingsWatcher());
          } },
        { "rotate one voice", [] (IncrementalRebind& t, juce::ValueTree, juce::UndoManager& u)
          { t.pattern (4).moveChild (31, 0, &u); } },
        { "remove and insert in the middle", [] (IncrementalRebind& t, juce::ValueTree, juce::UndoManager& u)
          {
              t.pattern (7).removeChild (20, &u);
              t.pattern (7).addChild (stepWithNote (3), 9, &u);
          } },
        { "pattern edited while out of the tree", [] (IncrementalRebind& t, juce::ValueTree, juce::UndoManager& u)
          {
              ostrel::editDetached (t.pattern (2), &u, [&u] (juce::ValueTree& p)
              {
                  p.getChild (5).setProperty (rebindIds::note, 99, &u);
                  p.getChild (30).setProperty (rebindIds::trig, 1, &u);
              });
          } },
        { "voice edited while out of the tree", [] (IncrementalRebind&, juce::ValueTree r, juce::UndoManager& u)
          {
              ostrel::editDetached (RhythmTree::findVoice (r, 9), &u, [&u] (juce::ValueTree& voice)
              {
                  auto p = voice.getChildWithName (rebindIds::pattern);
                  p.getChild (0).setProperty (rebindIds::note, 1, &u);
                  p.moveChild (0, 31, &u);
              });
          } },
        { "pattern replaced", [] (IncrementalRebind&, juce::ValueTree r, juce::UndoManager& u)
          {
              auto voice = RhythmTree::findVoice (r, 11);
              juce::ValueTree replacement (rebindIds::pattern);
              for (int s = 0; s < 32; ++s)
                  replacement.appendChild (stepWithNote (100 - s), nullptr);
              voice.removeChild (voice.getChildWithName (rebindIds::pattern), &u);
              voice.appendChild (replacement, &u);
          } },
        { "voices reordered", [] (IncrementalRebind&, juce::ValueTree r, juce::UndoManager& u)
          { r.moveChild (0, r.getNumChildren() - 1, &u); } },
        { "voices swap slots and back around a step edit", [] (IncrementalRebind&, juce::ValueTree r, juce::UndoManager& u)
          {
              auto first = RhythmTree::findVoice (r, 0), second = RhythmTree::findVoice (r, 1);
              const auto swap = [&] (int a, int b)
              {
                  first.setProperty (rebindIds::index, a, &u);
                  second.setProperty (rebindIds::index, b, &u);
              };
              swap (1, 0);
              first.getChildWithName (rebindIds::pattern).getChild (3).setProperty (rebindIds::note, 66, &u);
              swap (0, 1);
          } },
    };

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.name);
        undo.beginNewTransaction();
        edit.apply (*this, rhythm(), undo);
        live->connectRhythm (state, &undo);
        expectLiveMatchesFresh ("after the edit");

        // The steps the edit moved are followed where they now stand.
        pattern (7).getChild (9).setProperty (rebindIds::note, 77, nullptr);
        pattern (4).getChild (0).setProperty (rebindIds::vel, 90, nullptr);
        expectLiveMatchesFresh ("after a later property edit");

        undo.undo();
        live->connectRhythm (state, &undo);
        expectLiveMatchesFresh ("after undo");

        undo.redo();
        live->connectRhythm (state, &undo);
        expectLiveMatchesFresh ("after redo");
        undo.undo();
    }
}

TEST_F (IncrementalRebind, ARhythmTreeTradedAwayAndBackReadsAsAFreshBinding)
{
    // A pattern switch trades the rhythm node itself into a slot and a later one trades it back:
    // what the tables held as it left may be taken back only if nothing below it changed while
    // it was away. Every step and lane value of the other tree differs, so a value taken from
    // the wrong tree shows.
    const auto otherTree = [this]
    {
        auto other = rhythm().createCopy();
        for (int v = 0; v < RhythmTree::voiceCount; ++v)
        {
            for (auto step : RhythmTree::patternSteps (RhythmTree::findVoice (other, v)))
                step.setProperty (rebindIds::note, ((int) step[rebindIds::note] + 7) % 120, nullptr);
            for (const char* lane : { "trigger", "accent", "ratchet", "humanize" })
                for (auto laneStep : RhythmTree::deviationLane (other, v, lane))
                    laneStep.setProperty (rebindIds::value, 3 + v, nullptr);
        }
        return other;
    };
    const auto trade = [this] (const juce::ValueTree& incoming)
    {
        const int index = state.indexOf (rhythm());
        state.removeChild (index, nullptr);
        state.addChild (incoming, index, nullptr);
        live->connectRhythm (state, &undo);
    };
    const auto laneStep = [] (juce::ValueTree r, int voice, const char* lane, int step)
    { return RhythmTree::deviationLane (r, voice, lane).getChild (step); };
    const auto voicePattern = [] (juce::ValueTree r, int voice)
    { return RhythmTree::findVoice (r, voice).getChildWithName (rebindIds::pattern); };

    const ShapeEdit whileAway[] = {
        { "nothing", [] (IncrementalRebind&, juce::ValueTree, juce::UndoManager&) {} },
        { "a step's note", [&] (IncrementalRebind&, juce::ValueTree r, juce::UndoManager& u)
          { voicePattern (r, 5).getChild (6).setProperty (rebindIds::note, 101, &u); } },
        { "a lane value", [&] (IncrementalRebind&, juce::ValueTree r, juce::UndoManager& u)
          { laneStep (r, 3, "accent", 20).setProperty (rebindIds::value, 61, &u); } },
        { "a lane step removed", [&] (IncrementalRebind&, juce::ValueTree r, juce::UndoManager& u)
          { RhythmTree::deviationLane (r, 6, "ratchet").removeChild (3, &u); } },
        { "a voice's steps rotated", [&] (IncrementalRebind&, juce::ValueTree r, juce::UndoManager& u)
          { voicePattern (r, 4).moveChild (31, 0, &u); } },
        { "the pattern shortened", [] (IncrementalRebind&, juce::ValueTree r, juce::UndoManager& u)
          { RhythmTree::setNumSteps (r, 12, r.createCopy(), &u); } },
        { "a voice's pattern edited out of the tree", [&] (IncrementalRebind&, juce::ValueTree r, juce::UndoManager& u)
          {
              ostrel::editDetached (voicePattern (r, 2), &u, [&u] (juce::ValueTree& p)
                                    { p.getChild (5).setProperty (rebindIds::note, 99, &u); });
          } },
    };

    for (const auto& edit : whileAway)
    {
        SCOPED_TRACE (edit.name);
        const auto away = rhythm();
        const auto other = otherTree();

        trade (other);
        expectLiveMatchesFresh ("the other tree plays");

        edit.apply (*this, away, undo);
        trade (away);
        expectLiveMatchesFresh ("traded back");

        // Edits through the tree reach the tables at once, in the tree that came back.
        voicePattern (rhythm(), 8).getChild (2).setProperty (rebindIds::vel, 91, nullptr);
        laneStep (rhythm(), 1, "humanize", 7).setProperty (rebindIds::value, 13, nullptr);
        expectLiveMatchesFresh ("after an edit of the tree that came back");

        // Twice round: the tree that left in between comes back too, edited while away.
        voicePattern (other, 0).getChild (0).setProperty (rebindIds::note, 5, nullptr);
        trade (other);
        expectLiveMatchesFresh ("the other tree back, edited while away");
        trade (away);
        expectLiveMatchesFresh ("back once more");
    }
}

TEST_F (IncrementalRebind, LaneRecordsReadAgainMatchFreshOnesAfterEveryLaneChange)
{
    // Snapshot records are reused round and round: one that read a lane before must come out as a
    // fresh read of the lane, whatever changed it in between, and only the lane's values change.
    using LaneRecords = std::array<std::array<ostrel::RhythmDeviationLane, Service::RhythmBindings::laneCount>,
                                   Service::RhythmBindings::voiceCount>;
    auto kept = std::make_unique<LaneRecords>(); // too large for the stack
    const auto expectKeptMatchFresh = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        for (int v = 0; v < Service::RhythmBindings::voiceCount; ++v)
            for (int l = 0; l < Service::RhythmBindings::laneCount; ++l)
            {
                auto& record = (*kept)[(size_t) v][(size_t) l];
                live->readRhythmLane (v, l, record);
                if (record.values != readLane (*live, v, l)->values)
                {
                    ADD_FAILURE() << "voice " << v << ", lane " << l;
                    return;
                }
            }
    };
    const auto laneStep = [this] (int voice, const char* lane, int step)
    { return RhythmTree::deviationLane (rhythm(), voice, lane).getChild (step); };

    expectKeptMatchFresh ("bound");

    const ShapeEdit edits[] = {
        { "a lane value", [&] (IncrementalRebind&, juce::ValueTree, juce::UndoManager& u)
          { laneStep (2, "accent", 5).setProperty (rebindIds::value, 37, &u); } },
        { "a lane value set to what it was", [&] (IncrementalRebind&, juce::ValueTree, juce::UndoManager& u)
          { laneStep (2, "accent", 5).setProperty (rebindIds::value, laneStep (2, "accent", 5)[rebindIds::value], &u); } },
        { "a lane step removed", [&] (IncrementalRebind&, juce::ValueTree r, juce::UndoManager& u)
          { RhythmTree::deviationLane (r, 6, "ratchet").removeChild (3, &u); } },
        { "shorten", [] (IncrementalRebind&, juce::ValueTree r, juce::UndoManager& u)
          { RhythmTree::setNumSteps (r, 12, r.createCopy(), &u); } },
        { "shorten, told to the bindings", [] (IncrementalRebind& t, juce::ValueTree r, juce::UndoManager& u)
          { RhythmTree::setNumStepsFrom (r, 12, RhythmTree::keptSteps (r), &u, t.bindingsWatcher()); } },
        { "lengthen, told to the bindings", [] (IncrementalRebind& t, juce::ValueTree r, juce::UndoManager& u)
          { RhythmTree::setNumStepsFrom (r, 48, RhythmTree::keptSteps (r), &u, t.bindingsWatcher()); } },
    };

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.name);
        undo.beginNewTransaction();
        edit.apply (*this, rhythm(), undo);
        live->connectRhythm (state, &undo);
        expectKeptMatchFresh ("after the edit");

        undo.undo();
        live->connectRhythm (state, &undo);
        expectKeptMatchFresh ("after undo");

        undo.redo();
        live->connectRhythm (state, &undo);
        expectKeptMatchFresh ("after redo");
        undo.undo();
        live->connectRhythm (state, &undo);
    }

    // Other bindings of the same tree: the records were read from the first ones.
    laneStep (0, "trigger", 0).setProperty (rebindIds::value, 11, nullptr);
    live = std::make_unique<Service::RhythmBindings>();
    live->connectRhythmLaneParams_ (lookupIn (state), &undo);
    live->connectRhythm (state, &undo);
    expectKeptMatchFresh ("with new bindings");
    EXPECT_EQ ((*kept)[0][0].values[0], 11);
}
} // namespace
