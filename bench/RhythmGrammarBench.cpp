#include "Service/Grammar/RhythmGrammar.h"

#include <benchmark/benchmark.h>

namespace
{
namespace RG = Service::RhythmGrammar;

/** The factory rhythm styles, read once. */
const std::vector<std::pair<juce::String, juce::var>>& factoryRhythmStyles()
{
    static const auto styles = []
    {
        std::vector<std::pair<juce::String, juce::var>> result;
        auto files = juce::File (OSTREL_SOURCE_DIR).getChildFile ("Resources/styles/rhythm").findChildFiles (juce::File::findFiles, false, "*.style.json");
        files.sort();

        for (auto& file : files)
            result.emplace_back (file.getFileName().upToFirstOccurrenceOf (".", false, false), juce::JSON::parse (file));

        return result;
    }();

    return styles;
}

/** One generation, as a click on the generate button asks for it: a new seed each time, the section drawn from the form. */
void generateOnce (benchmark::State& state)
{
    const auto& [name, style] = factoryRhythmStyles()[(size_t) state.range (0)];
    state.SetLabel (name.toStdString());

    RG::Params params;
    params.steps = (int) state.range (1);
    params.section = "auto";
    params.dials = { { "density", 70 }, { "accent", 60 }, { "looseness", 65 }, { "fill", 70 } };
    std::vector<RG::Track> tracks;
    RG::Report report;
    std::uint64_t seed = 1;

    for (auto _ : state)
    {
        params.seed = seed++;
        const auto ok = RG::generate (style, params, tracks, report);
        benchmark::DoNotOptimize (ok);
        benchmark::DoNotOptimize (tracks.data());
    }
}

void everyRhythmStyleAndLength (benchmark::internal::Benchmark* benchmark)
{
    for (int style = 0; style < (int) factoryRhythmStyles().size(); ++style)
        for (auto steps : { 16, 64, 128 })
            benchmark->Args ({ style, steps });
}
} // namespace

BENCHMARK (generateOnce)->Apply (everyRhythmStyleAndLength)->Unit (benchmark::kMicrosecond);
