#include "Service/Grammar/MelodicGrammar.h"

#include <benchmark/benchmark.h>

namespace
{
namespace MG = Service::MelodicGrammar;

/** The factory melodic styles, read once. */
const std::vector<std::pair<juce::String, juce::var>>& factoryMelodicStyles()
{
    static const auto styles = []
    {
        std::vector<std::pair<juce::String, juce::var>> result;
        auto files = juce::File (OSTREL_SOURCE_DIR).getChildFile ("Resources/styles/melodic").findChildFiles (juce::File::findFiles, true, "*.style.json");
        files.sort();

        for (auto& file : files)
            result.emplace_back (file.getFileName().upToFirstOccurrenceOf (".", false, false), juce::JSON::parse (file));

        return result;
    }();

    return styles;
}

/** A minor with a chord per bar, as the chord part would give it. */
MG::Harmony progression()
{
    MG::Harmony harmony;
    harmony.key = 9;
    harmony.scaleSize = 7;
    const int minor[] = { 0, 2, 3, 5, 7, 8, 10 };
    const int roots[] = { 9, 5, 0, 7 };

    for (int i = 0; i < 7; ++i)
        harmony.scale[(size_t) i] = (std::uint8_t) minor[i];

    harmony.hasChords = true;

    for (int s = 0; s < MG::maximumSteps; ++s)
    {
        harmony.chordRoot[(size_t) s] = roots[(s / 16) % 4];
        harmony.chordTones[(size_t) s].count = 3;
        harmony.chordTones[(size_t) s].intervals = { 0, (std::uint8_t) (s / 16 % 4 == 0 ? 3 : 4), 7 };
    }

    return harmony;
}

/** Kicks on the beats, snares on two and four, hats between, for every rhythm role name the styles use. */
MG::Drums drumPart (int steps)
{
    MG::Drums drums;
    drums.present = true;
    drums.energy.assign ((size_t) steps, 0.0);

    for (auto* name : { "kick", "snare", "clap", "hat", "openHat" })
    {
        std::vector<bool> hits ((size_t) steps);
        const juce::String role (name);

        for (int s = 0; s < steps; ++s)
        {
            hits[(size_t) s] = role == "kick" ? s % 4 == 0 : (role == "snare" || role == "clap") ? s % 16 == 4 || s % 16 == 12 : s % 4 == 2;
            drums.energy[(size_t) s] += hits[(size_t) s] ? 0.8 : 0.0;
        }

        drums.hits[role] = hits;
    }

    return drums;
}

/** One generation as the generate button asks for it: a new seed each time. */
void generateMelodicLine (benchmark::State& state)
{
    const auto& [name, style] = factoryMelodicStyles()[(size_t) state.range (0)];
    state.SetLabel (name.toStdString());

    MG::Params params;
    params.steps = (int) state.range (1);
    params.role = MG::pipelineRole (style);
    params.section = "auto";
    params.macros = { { "density", 70 }, { "glide", 60 }, { "surprise", 60 } };
    const auto harmony = progression();
    const auto drums = drumPart (params.steps);
    MG::Out out;
    MG::Report report;
    std::uint64_t seed = 1;

    for (auto _ : state)
    {
        params.seed = seed++;
        const auto ok = MG::generate (style, params, harmony, drums, out, report);
        benchmark::DoNotOptimize (ok);
        benchmark::DoNotOptimize (out.a.data());
    }
}

void everyStyleAndLength (benchmark::internal::Benchmark* benchmark)
{
    for (int style = 0; style < (int) factoryMelodicStyles().size(); ++style)
        for (auto steps : { 16, 64, 128 })
            benchmark->Args ({ style, steps });
}
} // namespace

BENCHMARK (generateMelodicLine)->Apply (everyStyleAndLength)->Unit (benchmark::kMicrosecond);
