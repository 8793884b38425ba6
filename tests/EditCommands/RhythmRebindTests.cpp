// The rhythm commands bind only the rhythm tables again, after the command and after its undo
// and redo (an undo whose shape changes all lie inside the rhythm part rebinds the rhythm part
// alone). What that leaves must be what a fresh binding of the same tree reads, and a fresh
// binding must find every lane already fitted: the commands fit inside their own undo step.

#include "EditFixture.h"

#include "Service/State/VoiceMaps.h"

#include <functional>
#include <vector>

namespace
{
using RhythmRebind = EditFixture;

/** Every value the rhythm tables give a reader, within each lane's length. */
std::vector<std::int64_t> rhythmTables (const Service::RhythmBindings& bindings)
{
    std::vector<std::int64_t> t;
    ostrel::SnapshotLiveSettings settings {};
    bindings.readRhythmSettings (settings);
    t.push_back (settings.rhythmLength);
    t.push_back (settings.rhythmChannel);

    auto lane = std::make_unique<ostrel::RhythmDeviationLane>(); // large
    for (int v = 0; v < Service::RhythmBindings::voiceCount; ++v)
    {
        ostrel::SnapshotLiveVoice voice {};
        bindings.readVoice (v, voice);
        for (const std::int64_t value : { (std::int64_t) voice.note, (std::int64_t) voice.channel, (std::int64_t) voice.voiceSteps,
                                          (std::int64_t) voice.hidden, (std::int64_t) voice.muted, (std::int64_t) voice.frozen,
                                          (std::int64_t) voice.swing, (std::int64_t) voice.nudge })
            t.push_back (value);

        for (int s = 0; s < Service::RhythmBindings::stepCapacity; ++s)
        {
            ostrel::RhythmStepRecord r {};
            bindings.readRhythmStep (v, s, r);
            for (const std::int64_t value : { (std::int64_t) r.trig, (std::int64_t) r.accent, (std::int64_t) r.ratchet,
                                              (std::int64_t) r.humanize, (std::int64_t) r.micro, (std::int64_t) r.prob,
                                              (std::int64_t) r.cnd, (std::int64_t) r.note, (std::int64_t) r.vel,
                                              (std::int64_t) r.len, (std::int64_t) r.chord })
                t.push_back (value);
        }

        for (int l = 0; l < Service::RhythmBindings::laneCount; ++l)
        {
            bindings.readRhythmLane (v, l, *lane);
            t.push_back (lane->baseline);
            t.push_back (lane->pass.iterations);
            const int length = std::min (lane->pass.iterations * std::max (1, settings.rhythmLength), (int) lane->values.size());
            for (int k = 0; k < length; ++k)
                t.push_back (lane->values[(size_t) k]);
        }
    }
    return t;
}

void expectSameAsFreshBinding (OstrelEngine& engine, const char* command, const char* when)
{
    const auto text = engine.state.toXmlString();
    auto fresh = std::make_unique<Service::RhythmBindings>();
    Service::ParameterLookup lookup; // as the engine looks its parameters up
    lookup.paramNode = [&engine] (const juce::String& id) { return engine.paramNodeFor_ (id); };
    lookup.parameterDefault = [&engine] (const juce::String& id) { return engine.stateBindings->parameterDefault_ (id); };
    fresh->connectRhythmLaneParams_ (lookup, nullptr);
    fresh->connectRhythm (engine.state, nullptr);

    EXPECT_TRUE (engine.state.toXmlString() == text) << command << ", " << when << ": a fresh binding wrote to the tree";
    EXPECT_EQ (fresh->lanesOutOfSize(), 0) << command << ", " << when << ": a fresh binding found lanes to fit";
    EXPECT_TRUE (rhythmTables (*engine.rhythmBindings) == rhythmTables (*fresh)) << command << ", " << when;
}

/** Gives voice 6's lanes of these names 8 passes and values of their own (k times `stride`). */
template <typename Names>
void lengthenLanes (OstrelEngine& engine, juce::ValueTree& tree, const Names& names, int stride)
{
    for (const auto* name : names)
        engine.setRhythmLaneParam (6, name, "iterations", 8);
    engine.connectRhythm();
    for (const auto* name : names)
    {
        int k = 0;
        for (auto step : RhythmTree::deviationLane (tree, 6, name))
            step.setProperty ("value", (k++ * stride) % 100 + 1, nullptr);
    }
}

TEST_F (RhythmRebind, CommandsUndoAndRedoBindAsAFreshBinding)
{
    struct Case
    {
        const char* command;
        std::function<void (OstrelEngine&)> run;
        std::function<void (OstrelEngine&, juce::ValueTree&)> setUp = {}; // after the values below, no undo history
    };
    const Case cases[] {
        { "shift all voices", [] (OstrelEngine& e) { e.shiftRhythm (1, false); } },
        { "shift one voice left", [] (OstrelEngine& e) { e.shiftRhythm (-1, true); } },
        { "drag to 8", [] (OstrelEngine& e) { e.beginRhythmLengthEdit(); e.setRhythmLength (8); e.endRhythmLengthEdit(); } },
        { "double", [] (OstrelEngine& e) { e.setFocusedPatternLength (true); } },
        // Each value of one drag is fitted from the lanes the value before left.
        { "drag to 8, 32, then 12", [] (OstrelEngine& e)
          {
              e.beginRhythmLengthEdit();
              for (const int steps : { 8, 32, 12 })
                  e.setRhythmLength (steps);
              e.endRhythmLengthEdit();
          } },
        { "remap", [] (OstrelEngine& e)
          {
              const auto& map = VoiceMaps::drumMaps()[2];
              e.remapRhythmVoices (map.codes.data(), "rhythm-map", nullptr, nullptr, map.voiceCount);
          } },
        { "clear a voice", [] (OstrelEngine& e) { e.clearRhythmVoice (5); } },
        { "roll a lane", [] (OstrelEngine& e) { e.rollRhythmDeviationLane (5, "accent"); } },
        { "clear a voice's conditions", [] (OstrelEngine& e) { e.clearRhythmVoiceConditions (4); } },
        { "write a frozen line", [] (OstrelEngine& e)
          {
              std::vector<OstrelEngine::FrozenStep> line (16);
              for (size_t s = 0; s < line.size(); s += 3)
              {
                  line[s].kind = 1;
                  line[s].note = 40 + (int) s;
                  line[s].prob = 60;
                  line[s].chord = "C";
              }
              e.undoManager.beginNamedTransaction ("rhythm-freeze", {});
              e.writeFrozenLine (6, line, { 1, "FRZ", 3 });
          } },
        // A frozen line starts from lanes of 4 passes: undo gives back the cut lane steps with
        // the values they held, not values drawn again from the lane's seed.
        { "write a frozen line over longer lanes", [] (OstrelEngine& e)
          {
              e.undoManager.beginNamedTransaction ("rhythm-freeze", {});
              e.writeFrozenLine (6, std::vector<OstrelEngine::FrozenStep> (16), { 1, "FRZ", 3 });
          },
          [] (OstrelEngine& e, juce::ValueTree& tree) { lengthenLanes (e, tree, RhythmTree::voiceLaneNames, 13); } },
        // The voices are shaped to the generated length with the lanes' passes the voice's
        // parameters give: undo gives back every lane step with the value it held.
        { "generate a rhythm over longer lanes", [] (OstrelEngine& e) { ASSERT_TRUE (e.generateRhythmGrammar (5, 16, {})); },
          [] (OstrelEngine& e, juce::ValueTree& tree) { lengthenLanes (e, tree, RhythmTree::voiceLaneNames, 17); } },
        { "fewer lane passes", [] (OstrelEngine& e) { e.setRhythmLaneParam (6, "accent", "iterations", 2); },
          [] (OstrelEngine& e, juce::ValueTree& tree) { lengthenLanes (e, tree, std::array<const char*, 1> { "accent" }, 19); } },
        // Voice 3 turns only its own first 11 steps.
        { "shift with a voice's own length", [] (OstrelEngine& e) { e.shiftRhythm (-1, false); },
          [] (OstrelEngine&, juce::ValueTree& tree) { RhythmTree::setVoiceSteps (tree, 3, 11, nullptr); } },
        // A pattern with a step added since its rebind is read again, not turned in place.
        { "shift after a step was added", [] (OstrelEngine& e) { e.shiftRhythm (1, false); },
          [] (OstrelEngine&, juce::ValueTree& tree)
          {
              auto pattern = RhythmTree::findVoice (tree, 2).getChildWithName (RhythmTree::ids::pattern);
              pattern.addChild (pattern.getChild (0).createCopy(), 3, nullptr);
              RhythmTree::setStepNote (tree, 2, 3, 99, nullptr);
          } },
    };

    engine.state.setProperty ("showChord", 0, nullptr);
    engine.state.setProperty ("showRhythm", 1, nullptr);

    for (const auto& c : cases)
    {
        auto tree = freshRhythm (16);
        // Every step and lane value tells itself apart, so one read from the wrong place shows.
        for (int v = 0; v < RhythmTree::voiceCount; ++v)
        {
            for (int s = 0; s < 16; ++s)
            {
                RhythmTree::setStepNote (tree, v, s, (v * 5 + s) % 120, nullptr);
                RhythmTree::setStepTrig (tree, v, s, (v + s) % 3 == 0, nullptr);
                if ((v + s) % 4 == 1)
                    RhythmTree::setStepCondition (tree, v, s, 1 + (v + s) % 5, nullptr);
                if ((v + s) % 5 == 2)
                    RhythmTree::setStepProbability (tree, v, s, 20 + s, nullptr);
            }
            for (const auto* name : RhythmTree::voiceLaneNames)
            {
                int k = 0;
                for (auto step : RhythmTree::deviationLane (tree, v, name))
                    step.setProperty ("value", (v * 7 + k++) % 100 + 1, nullptr);
            }
        }
        if (c.setUp)
        {
            c.setUp (engine, tree);
            engine.undoManager.clearUndoHistory();
        }
        const auto before = stateText();

        c.run (engine);
        const auto after = stateText();
        expectSameAsFreshBinding (engine, c.command, "after the command");

        engine.undo();
        EXPECT_TRUE (stateText() == before) << c.command;
        expectSameAsFreshBinding (engine, c.command, "after undo");

        engine.redo();
        EXPECT_TRUE (stateText() == after) << c.command;
        expectSameAsFreshBinding (engine, c.command, "after redo");
    }
}
// A move without an undo manager past the last child puts the child last but reports the index it
// was asked for: the lane's cells must not be turned up to that index.
TEST_F (RhythmRebind, ALaneStepMovedPastItsEndReadsAsAFreshBinding)
{
    auto tree = freshRhythm (16);
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        int k = 0;
        for (auto step : RhythmTree::deviationLane (tree, v, "accent"))
            step.setProperty ("value", (v * 7 + k++) % 100 + 1, nullptr);
    }
    engine.rhythmBindings->connectRhythm (engine.state, &engine.undoManager);
    expectSameAsFreshBinding (engine, "lane move", "before the move");

    auto lane = RhythmTree::deviationLane (tree, 5, "accent");
    ASSERT_GT (lane.getNumChildren(), 4);
    lane.moveChild (3, lane.getNumChildren() + 40, nullptr);
    engine.rhythmBindings->connectRhythm (engine.state, &engine.undoManager);
    expectSameAsFreshBinding (engine, "lane move", "after a move past the end");
}

/** Publishes a snapshot as the engine's timer would. */
const ostrel::EngineSnapshot& publishNow (OstrelEngine& engine)
{
    engine.snapshotDirty.store (true);
    engine.snapshotTimer.timerCallback();
    return *engine.snapshots.getPublishedSnapshot();
}

/** Where a published lane value differs from the tree: each "step" child's "value" (100 when it
    has none) at its step's place; a voice without the lane, 100 over the pattern's length. */
juce::String firstStaleLaneValue (const ostrel::EngineSnapshot& snapshot, const juce::ValueTree& rhythm)
{
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
        for (size_t l = 0; l < RhythmTree::voiceLaneNames.size(); ++l)
        {
            const auto& published = snapshot.voices[(size_t) v].deviation[l].values;
            const auto lane = RhythmTree::deviationLane (rhythm, v, RhythmTree::voiceLaneNames[l]);
            std::vector<int> expected;
            if (lane.isValid())
            {
                for (const auto& step : lane)
                    if (step.hasType (RhythmTree::ids::step))
                        expected.push_back ((int) step.getProperty ("value", 100));
            }
            else
                expected.assign ((size_t) RhythmTree::numSteps (rhythm), 100);

            for (size_t k = 0; k < std::min (expected.size(), published.size()); ++k)
                if (published[k] != expected[k])
                    return "voice " + juce::String (v) + " " + RhythmTree::voiceLaneNames[l] + " value " + juce::String ((int) k)
                         + ": published " + juce::String (published[k]) + ", tree " + juce::String (expected[k]);
        }
    return {};
}

TEST_F (RhythmRebind, TheNextPublishedSnapshotCarriesEveryLaneWriterChange)
{
    // Every record of the publisher has copied the lanes before the command: a record that comes
    // round again keeps what it holds unless the lane's table was marked changed.
    struct Case
    {
        const char* command;
        std::function<void (OstrelEngine&)> run;
    };
    const Case cases[] {
        // The bindings turn a clean lane's cells in place rather than reading the lane again.
        { "shift all voices", [] (OstrelEngine& e) { e.shiftRhythm (1, false); } },
        { "shift one voice left", [] (OstrelEngine& e) { e.shiftRhythm (-1, true); } },
        { "a lane removed", [] (OstrelEngine& e)
          {
              const auto lane = RhythmTree::deviationLane (e.state.getChildWithName ("rhythm"), 4, "accent");
              e.undoManager.beginNewTransaction();
              lane.getParent().removeChild (lane, &e.undoManager);
              e.connectRhythm();
          } },
        { "a lane value", [] (OstrelEngine& e)
          {
              e.undoManager.beginNewTransaction();
              RhythmTree::deviationLane (e.state.getChildWithName ("rhythm"), 2, "ratchet").getChild (3).setProperty ("value", 77, &e.undoManager);
          } },
        { "roll a lane", [] (OstrelEngine& e) { e.rollRhythmDeviationLane (5, "accent"); } },
        { "drag to 8", [] (OstrelEngine& e) { e.beginRhythmLengthEdit(); e.setRhythmLength (8); e.endRhythmLengthEdit(); } },
        { "clear a voice", [] (OstrelEngine& e) { e.clearRhythmVoice (5); } },
    };

    engine.state.setProperty ("showChord", 0, nullptr);
    engine.state.setProperty ("showRhythm", 1, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        auto tree = freshRhythm (16);
        for (int v = 0; v < RhythmTree::voiceCount; ++v)
            for (const auto* name : RhythmTree::voiceLaneNames)
            {
                int k = 0;
                for (auto step : RhythmTree::deviationLane (tree, v, name))
                    step.setProperty ("value", (v * 7 + k++) % 100 + 1, nullptr);
            }
        for (int round = 0; round < 8; ++round)
            publishNow (engine);
        ASSERT_EQ (firstStaleLaneValue (publishNow (engine), rhythm()), juce::String()) << "before the command";

        c.run (engine);
        EXPECT_EQ (firstStaleLaneValue (publishNow (engine), rhythm()), juce::String()) << "after the command";
        engine.undo();
        EXPECT_EQ (firstStaleLaneValue (publishNow (engine), rhythm()), juce::String()) << "after undo";
        engine.redo();
        EXPECT_EQ (firstStaleLaneValue (publishNow (engine), rhythm()), juce::String()) << "after redo";
    }
}
} // namespace
