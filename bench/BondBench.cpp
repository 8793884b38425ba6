// The bond's costs: one sync tick of a member in a full bond, a publication of the densest state
// as a state file, reading it back into a tree, and the audio thread's read of the transport.

#include "DenseState.h"
#include "OstrelProcessor.h"
#include "Service/Bond/BondStateFile.h"
#include "Service/Bond/BrainSync.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
/** A groups folder of the benchmark's own for as long as it lives. */
struct BenchGroups
{
    BenchGroups()
    {
        folder.createDirectory();
        ::setenv ("OSTREL_BRAIN_GROUPS_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~BenchGroups() { folder.deleteRecursively(); }
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ostrel-bond-bench", "", false);
};

/** The engine's part of a tick costs what the engine makes of it; here it is left out. */
class QuietHost : public Service::BrainSync::Host
{
public:
    explicit QuietHost (juce::ValueTree stateToShare = {}) : tree (std::move (stateToShare)) {}
    std::uint64_t contentRevision() override { return revision; }
    juce::ValueTree captureSnapshot() override { return tree.createCopy(); }
    bool adoptBrainSnapshot (const juce::ValueTree&) override { return true; }
    void exchangeTransport (Service::BrainSync::Bus&) override {}
    void exchangeKeys (Service::BrainSync::Bus&) override {}
    bool driveHostTransport (int) override { return false; }
    void reviewMembership() override {}

    juce::ValueTree tree;
    std::uint64_t revision = 1;
};

juce::ValueTree denseTree()
{
    OstrelProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    auto tree = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree ("Ostrel");
    densestate::makeDense (tree, 128, 16);
    return tree;
}

void BondSyncTickSixteenMembers (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const BenchGroups groups;
    QuietHost host;
    std::vector<std::unique_ptr<Service::BrainSync>> members;
    Service::BrainSync::GroupId id {};
    id[0] = 0xB0;

    for (int i = 0; i < 16; ++i)
    {
        members.push_back (std::make_unique<Service::BrainSync> (&host));
        const int status = i == 0 ? members.back()->start ("Bench", 1, "m", id, 0) : members.back()->join (id, 1, "m", 0);
        if (status != 0)
        {
            state.SkipWithError ("the bond could not be filled");
            return;
        }
    }

    // Every member beats, so the measured one observes fifteen live slots each tick.
    for (auto _ : state)
    {
        for (int i = 1; i < 16; ++i)
            members[(std::size_t) i]->connection().view().setHeartbeat (members[(std::size_t) i]->connection().slotIndex,
                                                                        members[(std::size_t) i]->connection().token,
                                                                        (std::uint64_t) state.iterations() + 2);
        members[0]->timerCallback();
    }
    members.clear();
}
BENCHMARK (BondSyncTickSixteenMembers)->Unit (benchmark::kMicrosecond);

void BondPublishDenseState (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const BenchGroups groups;
    QuietHost host (denseTree());
    std::int64_t now = 1'700'000'000'000;
    Service::BrainSync sync (&host, [&now] { return now; });
    if (sync.start ("Bench", 1, "m", {}, 0) != 0)
    {
        state.SkipWithError ("no bond");
        return;
    }

    for (auto _ : state)
    {
        ++host.revision;
        now += Service::BrainSync::publishIntervalMs;
        sync.timerCallback();
    }

    const auto file = Service::BrainSync::stateFileFor (sync.connection().groupId, sync.lastPublishedRevision());
    state.counters["fileBytes"] = (double) file.getSize();
    sync.disconnect();
}
BENCHMARK (BondPublishDenseState)->Unit (benchmark::kMillisecond);

void BondReadDenseStateFile (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const BenchGroups groups;
    juce::MemoryOutputStream payload;
    denseTree().writeToStream (payload);
    const auto file = groups.folder.getChildFile ("dense.state");
    const auto bytes = Service::BondStateFile::encode (payload.getMemoryBlock(), 19);
    file.replaceWithData (bytes.getData(), bytes.getSize());

    for (auto _ : state)
    {
        const auto read = Service::BondStateFile::read (file);
        auto tree = Service::BondStateFile::decodeTree (read.payload);
        benchmark::DoNotOptimize (tree);
    }
}
BENCHMARK (BondReadDenseStateFile)->Unit (benchmark::kMillisecond);

void BondTransportRead (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const BenchGroups groups;
    Service::BrainSync sync (nullptr);
    if (sync.start ("Bench", 1, "m", {}, 0) != 0)
    {
        state.SkipWithError ("no bond");
        return;
    }
    Service::BondTransportFields fields;
    fields.playing = true;
    fields.tempo = 120.0;
    sync.connection().view().writeTransport (fields, sync.connection().token);

    for (auto _ : state)
        benchmark::DoNotOptimize (sync.readTransport());
    sync.disconnect();
}
BENCHMARK (BondTransportRead);
} // namespace
