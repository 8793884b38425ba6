// The melodic commands bind again only the melodic part, the pass lanes and the automation
// lanes, after the command and after its undo. Whatever that shorter pass leaves must be what
// the whole pass binds on the same tree: every value on the same node, and the same snapshot.

#include "EditFixture.h"

#include "Service/State/MelodicEditing.h"

#include <cstring>
#include <functional>

namespace
{
using MelodicRebind = EditFixture;

/** Where each melodic, lane and automation value is bound, and what it reads. */
struct BoundPlaces
{
    std::vector<juce::ValueTree> nodes;
    std::vector<double> values;
};

template <typename Cached>
void addPlace (BoundPlaces& places, Cached& cached)
{
    places.nodes.push_back (cached.getValueTree());
    places.values.push_back ((double) cached.get());
}

BoundPlaces boundPlaces (Service::StateBindings& b)
{
    BoundPlaces places;
    for (auto& side : b.melodicStepBindings_)
        for (auto& block : side)
            for (auto& slot : block)
                addPlace (places, slot);
    for (auto& lane : b.laneBindings_)
    {
        // The step values, the seed and the iteration follow their lane by position.
        places.nodes.push_back (lane.values.lane());
        places.values.push_back ((double) ostrel::loadCached (lane.values.seed()));
        places.values.push_back (ostrel::loadCached (lane.values.iteration()));
        for (size_t i = 0; i < lane.values.size(); ++i)
            places.values.push_back (ostrel::loadCached (lane.values[i]));
    }
    for (auto& lane : b.automationTargets_)
    {
        addPlace (places, lane.sequencer);
        for (auto& value : lane.stepValues)
            addPlace (places, value);
        for (auto& gate : lane.stepGates)
            addPlace (places, gate);
    }
    addPlace (places, b.patternRootKey_);
    addPlace (places, b.antiPatternRootKey_);
    places.values.push_back (b.liveMelodicStepCount_.load());
    places.values.push_back (b.liveAntiPatternStepCount_.load());
    for (auto& hidden : b.melodicLaneHidden_)
        places.values.push_back (hidden.load());
    return places;
}

/** The published tables that the melodic part, the lanes and the automation lanes fill. */
struct MelodicTables
{
    ostrel::MelodicPattern pattern, antiPattern;
    std::vector<std::uint64_t> laneSeeds;
    std::vector<std::int32_t> laneIterations;
    std::vector<ostrel::LaneValues> laneValues;
    std::vector<ostrel::AutomationLaneRecord> automation;
    std::array<std::int32_t, ostrel::sequencerLaneCount> laneHidden {};
};

MelodicTables publishedTables (OstrelEngine& engine)
{
    MelodicTables tables;
    EXPECT_TRUE (engine.publishEngineSnapshot_ (false));
    const auto* snapshot = engine.snapshots.getPublishedSnapshot();
    if (snapshot == nullptr)
        return tables;
    tables.pattern = snapshot->pattern;
    tables.antiPattern = snapshot->antiPattern;
    for (const auto& lane : snapshot->laneSteps)
    {
        tables.laneSeeds.push_back (lane.seed);
        tables.laneIterations.push_back (lane.iteration);
        tables.laneValues.push_back (lane.values);
    }
    tables.automation.assign (snapshot->automation.begin(), snapshot->automation.end());
    tables.laneHidden = snapshot->laneHidden;
    return tables;
}

bool samePattern (const ostrel::MelodicPattern& a, const ostrel::MelodicPattern& b)
{
    return a.stepCount == b.stepCount && a.rootKey == b.rootKey && a.steps == b.steps;
}

bool sameAutomation (const std::vector<ostrel::AutomationLaneRecord>& a, const std::vector<ostrel::AutomationLaneRecord>& b)
{
    // Every field is four bytes wide, so the records hold no padding.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (a[0])) == 0;
}

/** Each lane's step values, which follow their lane by position, read what the lane's children
    hold now, read straight from the tree. */
void expectLaneValuesReadTheirTrees (OstrelEngine& engine, const char* command, const char* when)
{
    for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
    {
        const auto tree = Service::StateBindings::laneTreeFor (engine.state, ostrel::passLaneNames[(size_t) lane]);
        if (! tree.isValid())
            continue;

        const auto& mirror = engine.stateBindings->laneBindings_[(size_t) lane].values;
        EXPECT_TRUE (mirror.lane() == tree) << command << ", " << when << ": lane " << lane;

        int wrong = 0;
        for (int i = 0; i < std::min (tree.getNumChildren(), ostrel::laneTableSize); ++i)
            wrong += ostrel::loadCached (mirror[(size_t) i]) == (int) tree.getChild (i)["value"] ? 0 : 1;
        EXPECT_EQ (wrong, 0) << command << ", " << when << ": lane " << lane << " of " << tree.getNumChildren();
    }
}

/** Compares what the engine has bound now with what a whole pass over the same tree binds. */
void expectSameAsWholePass (OstrelEngine& engine, const char* command, const char* when)
{
    expectLaneValuesReadTheirTrees (engine, command, when);

    const auto partial = boundPlaces (*engine.stateBindings);
    const auto partialTables = publishedTables (engine);

    engine.connectValues();
    const auto whole = boundPlaces (*engine.stateBindings);
    const auto wholeTables = publishedTables (engine);

    ASSERT_EQ (partial.nodes.size(), whole.nodes.size());
    size_t otherNodes = 0;
    for (size_t i = 0; i < partial.nodes.size(); ++i)
        otherNodes += partial.nodes[i] == whole.nodes[i] ? 0 : 1;
    EXPECT_EQ (otherNodes, 0u) << command << ", " << when << ": values bound to other nodes";
    EXPECT_EQ (partial.values, whole.values) << command << ", " << when;

    EXPECT_TRUE (samePattern (partialTables.pattern, wholeTables.pattern)) << command << ", " << when;
    EXPECT_TRUE (samePattern (partialTables.antiPattern, wholeTables.antiPattern)) << command << ", " << when;
    EXPECT_EQ (partialTables.laneSeeds, wholeTables.laneSeeds) << command << ", " << when;
    EXPECT_EQ (partialTables.laneIterations, wholeTables.laneIterations) << command << ", " << when;
    EXPECT_TRUE (partialTables.laneValues == wholeTables.laneValues) << command << ", " << when;
    EXPECT_TRUE (sameAutomation (partialTables.automation, wholeTables.automation)) << command << ", " << when;
    EXPECT_EQ (partialTables.laneHidden, wholeTables.laneHidden) << command << ", " << when;
}

TEST_F (MelodicRebind, CommandsAndTheirUndoBindAsTheWholePassDoes)
{
    struct Case
    {
        const char* command;
        const char* transaction;
        std::function<void (OstrelEngine&)> run;
    };
    const Case cases[] {
        { "shift right", "melodic-shift", [] (OstrelEngine& e) { e.shiftRhythm (1, false); } },
        { "shift left", "melodic-shift", [] (OstrelEngine& e) { e.shiftRhythm (-1, false); } },
        { "halve", "melodic-length", [] (OstrelEngine& e) { e.setFocusedPatternLength (false); } },
        { "double", "melodic-length", [] (OstrelEngine& e) { e.setFocusedPatternLength (true); } },
    };

    // Without rhythm steps the rhythm lanes take the melodic length, and the whole pass runs.
    for (const int rhythmSteps : { 16, 0 })
    for (const auto& c : cases)
    {
        if (rhythmSteps > 0)
            freshRhythm (rhythmSteps);
        else
            removeRhythm();
        engine.state.setProperty ("showRhythm", 0, nullptr);
        engine.state.setProperty ("showChord", 0, nullptr);
        engine.emptyMelodicPattern (engine.state, 12, true);

        // Steps told apart by their values, so that a value bound to the wrong step shows.
        for (int step = 0; step < 12; ++step)
            for (const bool sideB : { false, true })
            {
                Service::MelodicEditing::setPatternStepValue (engine.state, "key", step, (step * 5 + (sideB ? 3 : 0)) % 12,
                                                              nullptr, sideB);
                Service::MelodicEditing::setPatternStepValue (engine.state, "prob", step, 40 + step, nullptr, sideB);
            }
        engine.undoManager.clearUndoHistory();
        engine.connectValues();

        ASSERT_EQ (RhythmTree::numSteps (rhythm()), rhythmSteps);
        const auto before = stateText();
        const int steps = engine.stateBindings->liveMelodicStepCount_.load();
        ASSERT_EQ (steps, 12);

        c.run (engine);
        EXPECT_EQ (lastTransaction().first, c.transaction) << c.command;
        EXPECT_NE (stateText(), before) << c.command;
        expectSameAsWholePass (engine, c.command, "after the command");

        engine.undo();
        EXPECT_EQ (stateText(), before) << c.command;
        EXPECT_EQ (engine.stateBindings->liveMelodicStepCount_.load(), steps) << c.command;
        expectSameAsWholePass (engine, c.command, "after its undo");

        // Redo replays the recorded lane changes rather than the command.
        if (rhythmSteps > 0)
        {
            engine.redo();
            expectSameAsWholePass (engine, c.command, "after redo");
            engine.undo();
            EXPECT_EQ (stateText(), before) << c.command;
            expectLaneValuesReadTheirTrees (engine, c.command, "after undo again");
        }
    }
}
} // namespace
