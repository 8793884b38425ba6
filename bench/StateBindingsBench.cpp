// The cost of the binding pass on a dense state: both melodic sides at 128 stepsTree, every pass lane
// fitted to 16 iterations (2,048 stepsTree each), every automation target at 128 stepsTree and one PARAM
// node per host parameter, about 100,000 bound values in all.
//
//   FullBind/fresh       the first pass of new bindings (every value attached for the first time)
//   FullBind/switch      a pass after the state was replaced by an equal copy (every value moves)
//   Rebind/unchanged     a pass over the state it is already bound to
//   FitAndBind/empty     the first pass over a state whose lanes have no stepsTree yet (the pass
//                        creates 43 x 2,048 lane stepsTree, then binds them)
//   ReadForSnapshot      the readers one publication calls
//   Construct            building (and destroying) unbound bindings; objectBytes is their size

#include "Service/State/ParameterRepair.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateTree.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
namespace stateIds = StateTree::ids;
using Service::StateBindings;

const std::vector<ostrel::ParameterDef>& records()
{
    static const auto defs = ostrel::makeParameterDefs();
    return defs;
}

juce::ValueTree stepsTree (const juce::Identifier& type, int count, int value)
{
    juce::ValueTree tree (type);

    for (int s = 0; s < count; ++s)
    {
        juce::ValueTree step (stateIds::step);
        step.setProperty (stateIds::value, value + s % 90, nullptr);
        tree.appendChild (step, nullptr);
    }

    return tree;
}

juce::ValueTree denseState (bool fittedLanes)
{
    juce::ValueTree root (stateIds::root);

    for (const auto& def : records())
    {
        if (! Service::ParameterIdIndex::isParameterKind (def.kind))
            continue;

        juce::ValueTree node (stateIds::param);
        node.setProperty (stateIds::id, def.parameterID.getParamID(), nullptr);
        const bool iterations = def.parameterID.getParamID().endsWith (":ITERATIONS");
        node.setProperty (stateIds::value, iterations ? 16.0f : def.defaultValue, nullptr);
        root.appendChild (node, nullptr);
    }

    const int laneSteps = fittedLanes ? 2048 : 0;
    juce::ValueTree melodic (stateIds::melodic);

    for (const auto& side : { stateIds::pattern, stateIds::antiPattern })
    {
        auto sideTree = stepsTree (side, 128, 1);
        for (auto step : sideTree)
        {
            step.setProperty ("key", 3, nullptr);
            step.setProperty ("octave", 1, nullptr);
            step.setProperty ("prob", 80, nullptr);
        }
        melodic.appendChild (sideTree, nullptr);
    }

    for (int lane = 0; lane < ostrel::sequencerLaneCount; ++lane)
        melodic.appendChild (stepsTree (juce::Identifier ("deviation:" + juce::String (ostrel::passLaneNames[(size_t) lane])),
                                    laneSteps, 1),
                             nullptr);

    root.appendChild (melodic, nullptr);

    juce::ValueTree automations (stateIds::automations);

    for (int lane = 1; lane <= ostrel::automationLaneCount; ++lane)
    {
        auto target = stepsTree (juce::Identifier ("automation:automat" + juce::String (lane)), 128, 10);
        target.setProperty ("type", 1, nullptr);
        target.setProperty ("number", lane, nullptr);
        automations.appendChild (target, nullptr);
        automations.appendChild (stepsTree (juce::Identifier ("deviation:automat" + juce::String (lane)), laneSteps, 1), nullptr);
    }

    root.appendChild (automations, nullptr);
    return root;
}

struct Pass
{
    juce::UndoManager undo;
    std::unique_ptr<StateBindings> bindings = std::make_unique<StateBindings>();

    void bind (const juce::ValueTree& root)
    {
        bindings->connectValues (StateBindings::BindContext (root, &undo, records()));
    }
};

void Construct (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto bindings = std::make_unique<StateBindings>();
        benchmark::DoNotOptimize (bindings.get());
    }

    state.counters["objectBytes"] = (double) sizeof (StateBindings);
}

void FullBindFresh (benchmark::State& state)
{
    const auto root = denseState (true);
    records();

    for (auto _ : state)
    {
        state.PauseTiming();
        auto pass = std::make_unique<Pass>();
        state.ResumeTiming();

        pass->bind (root);

        state.PauseTiming();
        pass.reset(); // detaching 100,000 listeners is not part of a pass
        state.ResumeTiming();
    }
}

void FullBindSwitch (benchmark::State& state)
{
    const juce::ValueTree roots[] { denseState (true), denseState (true) };
    Pass pass;
    pass.bind (roots[1]);
    int next = 0;

    for (auto _ : state)
    {
        pass.bind (roots[next]);
        next = 1 - next;
    }
}

void RebindUnchanged (benchmark::State& state)
{
    const auto root = denseState (true);
    Pass pass;
    pass.bind (root);

    for (auto _ : state)
        pass.bind (root);
}

void FitAndBindEmpty (benchmark::State& state)
{
    const auto prototype = denseState (false);
    records();

    for (auto _ : state)
    {
        state.PauseTiming();
        auto root = prototype.createCopy();
        auto pass = std::make_unique<Pass>();
        state.ResumeTiming();

        pass->bind (root);

        state.PauseTiming();
        pass.reset();
        root = {};
        state.ResumeTiming();
    }
}

void ReadForSnapshot (benchmark::State& state)
{
    const auto root = denseState (true);
    Pass pass;
    pass.bind (root);

    auto settings = std::make_unique<ostrel::SnapshotLiveSettings>();
    auto row = std::make_unique<ostrel::MelodicStepRow>();
    auto params = std::make_unique<ostrel::LaneParams>();
    auto laneSteps = std::make_unique<ostrel::LaneSteps>();
    auto automation = std::make_unique<ostrel::AutomationLaneRecord>();
    std::array<std::int32_t, ostrel::automationStepCount> gates {};

    for (auto _ : state)
    {
        const auto& b = *pass.bindings;
        b.readSettings (*settings);

        for (int side = 0; side < 2; ++side)
            for (int step = 0; step < ostrel::patternStepCapacity; ++step)
                b.readMelodicStep (side, step, *row);

        for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
        {
            b.readLaneParams (lane, *params);
            b.readLaneSteps (lane, *laneSteps);
        }

        for (int lane = 0; lane < ostrel::automationLaneCount; ++lane)
            b.readAutomationLane (lane, *automation, gates);

        benchmark::DoNotOptimize (laneSteps->values[7]);
    }
}
} // namespace

BENCHMARK (FullBindFresh)->Name ("StateBindings/FullBind/fresh")->Unit (benchmark::kMillisecond);
BENCHMARK (FullBindSwitch)->Name ("StateBindings/FullBind/switch")->Unit (benchmark::kMillisecond);
BENCHMARK (RebindUnchanged)->Name ("StateBindings/Rebind/unchanged")->Unit (benchmark::kMillisecond);
BENCHMARK (FitAndBindEmpty)->Name ("StateBindings/FitAndBind/empty")->Unit (benchmark::kMillisecond);
BENCHMARK (Construct)->Name ("StateBindings/Construct")->Unit (benchmark::kMillisecond);
BENCHMARK (ReadForSnapshot)->Name ("StateBindings/ReadForSnapshot")->Unit (benchmark::kMicrosecond);
