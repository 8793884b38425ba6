// How long each host call of a pattern switch holds the main thread on the densest state: the
// switch itself (the playing pattern stored, the target staged, the apply posted) and the posted
// apply, each timed alone in the main thread's own processor time, between two patterns that
// differ in one part: in the rhythm part's name, or (DeepDifference) in its very last node, which
// a comparison of the two parts reaches last. The iteration's time is the longer of the two.

#include "DenseEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace
{
std::chrono::nanoseconds threadCpuTime() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds (now.tv_sec) + std::chrono::nanoseconds (now.tv_nsec);
}

/** The last node of a tree, depth first. */
juce::ValueTree lastNodeOf (juce::ValueTree tree)
{
    while (tree.getNumChildren() > 0)
        tree = tree.getChild (tree.getNumChildren() - 1);
    return tree;
}

void patternSwitch (benchmark::State& state, densebench::DenseEngine& instance, bool deepDifference)
{
    if (! instance.usable (state))
        return;
    auto& engine = instance.engine;
    auto& variants = *engine.variants;

    // B02 holds the playing pattern with its rhythm part changed; A01 the playing one.
    auto label = juce::String ("B02");
    variants.switchTo (label, true);
    densebench::pumpMessages();
    if (deepDifference)
        lastNodeOf (engine.state.getChildWithName ("rhythm")).setProperty ("differs", true, nullptr);
    else
        engine.state.getChildWithName ("rhythm").setProperty ("name", "other", nullptr);
    label = "A01";
    variants.switchTo (label, false);
    densebench::pumpMessages();

    using std::chrono::duration;
    std::chrono::nanoseconds switchTotal {}, applyTotal {}, switchWorst {}, applyWorst {};
    bool toOther = true;
    for (auto _ : state)
    {
        label = toOther ? "B02" : "A01";
        toOther = ! toOther;

        const auto begin = threadCpuTime();
        variants.switchTo (label, false);
        const auto switched = threadCpuTime();
        densebench::pumpMessages();
        const auto applied = threadCpuTime();

        const auto switchCall = switched - begin, applyCall = applied - switched;
        switchTotal += switchCall;
        applyTotal += applyCall;
        switchWorst = std::max (switchWorst, switchCall);
        applyWorst = std::max (applyWorst, applyCall);
        state.SetIterationTime (duration<double> (std::max (switchCall, applyCall)).count());
    }

    const auto runs = (double) std::max<benchmark::IterationCount> (state.iterations(), 1);
    state.counters["switchCallMs"] = duration<double, std::milli> (switchTotal).count() / runs;
    state.counters["applyCallMs"] = duration<double, std::milli> (applyTotal).count() / runs;
    state.counters["worstSwitchCallMs"] = duration<double, std::milli> (switchWorst).count();
    state.counters["worstApplyCallMs"] = duration<double, std::milli> (applyWorst).count();
}
void patternSwitchOnDenseState (benchmark::State& state)
{
    // An instance of its own: the switches change its stored patterns.
    static densebench::DenseEngine instance;
    patternSwitch (state, instance, false);
}

void patternSwitchOnDenseStateDeepDifference (benchmark::State& state)
{
    static densebench::DenseEngine instance;
    patternSwitch (state, instance, true);
}

BENCHMARK (patternSwitchOnDenseState)->Name ("PatternSwitchOnDenseState")->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (patternSwitchOnDenseStateDeepDifference)->Name ("PatternSwitchOnDenseStateDeepDifference")->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace
