// What halving the dense rhythm's lanes costs JUCE alone, with one tree node per lane step and no
// engine around it: the floor under editAndUndo/"rhythm length drag 128 to 64". 21 voices of 4
// lanes of 2,048 steps; each iteration halves every lane and gives the steps back, as the length
// edit and its undo do.
//
//   LaneFloor/halveAndRestore  each lane taken out of its voice, cut to 1,024 steps from the end,
//                              put back; then taken out again, given its steps back, put back
//   LaneFloor/cutAndRestoreOnly the same cuts and restores on lanes kept out of their voices, so
//                              the difference to the first is what taking a lane out and putting
//                              it back costs (JUCE tells every step below it)
//   LaneFloor/walksOnly        each lane taken out and put back twice without a change, at the
//                              lengths the first variant does it (2,048 and 1,024 steps)

#include <benchmark/benchmark.h>

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace
{
constexpr int voices = 21, lanesPerVoice = 4, laneSteps = 2048, keptSteps = 1024;

struct FloorTree
{
    FloorTree()
    {
        const juce::Identifier stepType ("step"), valueId ("value");

        for (int v = 0; v < voices; ++v)
        {
            juce::ValueTree voice ("voice");
            root.appendChild (voice, nullptr);

            for (int l = 0; l < lanesPerVoice; ++l)
            {
                juce::ValueTree lane ("deviation:lane" + juce::String (l));
                for (int s = 0; s < laneSteps; ++s)
                    lane.appendChild (juce::ValueTree (stepType).setProperty (valueId, 1 + (s * 37 + l) % 100, nullptr), nullptr);
                voice.appendChild (lane, nullptr);
                lanes.push_back (lane);
            }
        }
    }

    juce::ValueTree root { "rhythm" };
    std::vector<juce::ValueTree> lanes;
    std::vector<std::vector<juce::ValueTree>> held { (size_t) (voices * lanesPerVoice) };
};

/** Runs edit (lane) with the lane out of its voice when `detach` is set. */
template <typename Edit>
void maybeDetached (juce::ValueTree& lane, bool detach, Edit&& edit)
{
    if (! detach)
    {
        edit (lane);
        return;
    }

    auto parent = lane.getParent();
    const int index = parent.indexOf (lane);
    parent.removeChild (index, nullptr);
    edit (lane);
    parent.addChild (lane, index, nullptr);
}

void halveAndRestore (benchmark::State& state, bool detach)
{
    FloorTree tree;

    if (! detach)
        for (auto& lane : tree.lanes)
            lane.getParent().removeChild (lane, nullptr);

    for (auto _ : state)
    {
        for (size_t i = 0; i < tree.lanes.size(); ++i)
            maybeDetached (tree.lanes[i], detach, [&held = tree.held[i]] (juce::ValueTree& lane)
            {
                held.reserve ((size_t) (laneSteps - keptSteps));
                for (int s = lane.getNumChildren(); --s >= keptSteps;)
                {
                    held.push_back (lane.getChild (s));
                    lane.removeChild (s, nullptr);
                }
            });

        for (size_t i = 0; i < tree.lanes.size(); ++i)
            maybeDetached (tree.lanes[i], detach, [&held = tree.held[i]] (juce::ValueTree& lane)
            {
                for (auto it = held.rbegin(); it != held.rend(); ++it)
                    lane.appendChild (*it, nullptr);
                held.clear();
            });
    }

    state.counters["steps"] = benchmark::Counter ((double) (tree.lanes.size() * (laneSteps - keptSteps) * 2),
                                                  benchmark::Counter::kIsIterationInvariantRate
                                                      | benchmark::Counter::kInvert);
}

void walksOnly (benchmark::State& state)
{
    FloorTree full, half;

    for (auto& lane : half.lanes)
        while (lane.getNumChildren() > keptSteps)
            lane.removeChild (lane.getNumChildren() - 1, nullptr);

    for (auto _ : state)
        for (auto* tree : { &full, &half, &half, &full })
            for (auto& lane : tree->lanes)
                maybeDetached (lane, true, [] (juce::ValueTree&) {});
}

BENCHMARK_CAPTURE (halveAndRestore, halveAndRestore, true)->Name ("LaneFloor/halveAndRestore")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (halveAndRestore, cutAndRestoreOnly, false)->Name ("LaneFloor/cutAndRestoreOnly")->Unit (benchmark::kMillisecond);
BENCHMARK (walksOnly)->Name ("LaneFloor/walksOnly")->Unit (benchmark::kMillisecond);
} // namespace
