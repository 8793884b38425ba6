// The text half of a project restore on the dense state: reading the saved block's XML into a
// tree, by the direct reader and by JUCE's element tree, so a change to either shows apart from
// the rebind that follows it. Each round also lets go of a tree as large (a restore frees the
// state it replaces): by the direct reader's release, and as JUCE frees it from its root.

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

void denseParseStateDirect (benchmark::State& state)
{
    if (! densebench::dense().usable (state))
        return;

    const auto text = denseStateText();
    for (auto _ : state)
    {
        auto tree = Utility::parseXmlAsTree (text);
        benchmark::DoNotOptimize (tree.getNumChildren());
        Utility::releaseTree (std::move (tree));
    }
}
BENCHMARK (denseParseStateDirect)->Unit (benchmark::kMillisecond);

void denseParseStateThroughElements (benchmark::State& state)
{
    if (! densebench::dense().usable (state))
        return;

    const auto text = denseStateText();
    for (auto _ : state)
    {
        auto tree = juce::ValueTree::fromXml (*juce::parseXML (text));
        benchmark::DoNotOptimize (tree.getNumChildren());
    }
}
BENCHMARK (denseParseStateThroughElements)->Unit (benchmark::kMillisecond);
} // namespace
