// The text half of a project restore on the dense state: reading the saved block's XML into a
// tree, by the direct reader and by JUCE's element tree, so a change to either shows apart from
// the rebind that follows it. The tree each round builds is let go of outside the timing (a
// restore frees the state it replaces on a background thread), so what is timed is the read.

#include "Service/State/VariantManager.h"
#include "Utility/TreeRelease.h"
#include "Utility/TreeXmlReader.h"
#include "DenseEngine.h"

namespace
{
juce::String denseStateText()
{
    auto& fixture = densebench::dense();
    const auto* bytes = static_cast<const char*> (fixture.block.getData());
    return juce::String::fromUTF8 (bytes + 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
}

/** Arg 0: 0 reads the text in one piece on the calling thread, 1 spread over threads (where the
    process may use enough cores). Arg 1: 0 builds the whole tree; 1 leaves the children of the
    playing variant's stored slot out, as a restore does. */
void denseParseStateDirect (benchmark::State& state)
{
    if (! densebench::dense().usable (state))
        return;

    const auto text = denseStateText();
    const auto spreadFrom = state.range (0) == 0 ? Utility::neverSpread : Utility::spreadReadFromBytes;
    const auto filter = state.range (1) == 0 ? nullptr : &Service::VariantManager::isRefreshedFromLiveParts;

    for (auto _ : state)
    {
        auto tree = Utility::parseXmlAsTree (text, filter, spreadFrom);
        benchmark::DoNotOptimize (tree.getNumChildren());

        state.PauseTiming();
        if (! tree.isValid())
            state.SkipWithError ("the dense state's text was not read");
        Utility::releaseTree (std::move (tree));
        state.ResumeTiming();
    }
}
BENCHMARK (denseParseStateDirect)
    ->ArgNames ({ "spread", "restore" })
    ->Args ({ 0, 0 })
    ->Args ({ 1, 0 })
    ->Args ({ 0, 1 })
    ->Args ({ 1, 1 })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

void denseParseStateThroughElements (benchmark::State& state)
{
    if (! densebench::dense().usable (state))
        return;

    const auto text = denseStateText();
    for (auto _ : state)
    {
        auto tree = juce::ValueTree::fromXml (*juce::parseXML (text));
        benchmark::DoNotOptimize (tree.getNumChildren());

        state.PauseTiming();
        Utility::releaseTree (std::move (tree));
        state.ResumeTiming();
    }
}
BENCHMARK (denseParseStateThroughElements)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
