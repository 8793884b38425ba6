// An edit made by the engine's commands plays through the built plug-in. The plug-in offers a
// host no command interface, so an engine in this process makes the edit and saves its state, as
// a project holding the edit would; our CLAP host gives that state to a playing Ostrel.clap and,
// once the instance's next 60 Hz tick has run on the host's main thread, the edit is heard.
//
// At 48 kHz and 120 bpm a sixteenth-note step is 48000 x 60 / 120 / 4 = 6000 samples, so steps 0
// and 4 of a voice strike at samples 0 and 24000 of a pass that starts on beat 0.

#include "EditFixture.h"

#include "Streams.h"
#include "TestHost.h"
#include "Transport.h"

#include <cstring>
#include <set>

namespace
{
namespace hostedit
{
constexpr double rate = 48000.0;
constexpr std::uint32_t blockFrames = 512;
constexpr char pluginId[] = "com.lumtak.ostrel";

using Strikes = std::vector<std::pair<std::int64_t, int>>;

std::vector<std::uint8_t> savedBytes (OstrelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

struct HostedInstance
{
    HostedInstance()
    {
        loaded = host.load (OSTREL_CLAP_PATH) && host.create (pluginId) && host.init();
    }

    ~HostedInstance() { host.teardown(); }

    const clap::PluginState* stateExtension() const
    {
        return host.extension<clap::PluginState> (clap::extState);
    }

    bool loadState (std::vector<std::uint8_t> bytes)
    {
        const auto* state = stateExtension();
        ostrel::testhost::MemoryInputStream stream (std::move (bytes));
        if (state == nullptr || ! state->load (host.plugin(), stream.stream()))
            return false;
        // The instance publishes what playback reads from its 60 Hz timer on the main thread.
        host.runMainLoop (std::chrono::milliseconds (100));
        return true;
    }

    bool start() { return host.activate (rate, 1, 4096) && host.startProcessing(); }

    /** Note-ons of the given keys, as (sample, key), over a stretch played from beat 0. */
    Strikes play (std::int64_t samples, const std::set<int>& keys)
    {
        ostrel::testhost::TransportSpec spec;
        spec.tempo = 120.0;
        spec.beats = 0.0;
        spec.barStartBeats = 0.0;
        auto transport = ostrel::testhost::makeTransport (spec);

        Strikes strikes;
        for (std::int64_t done = 0; done < samples; done += blockFrames)
        {
            if (host.process (blockFrames, &transport) == clap::processError)
                ADD_FAILURE() << host.lastError();
            const auto& output = host.output();
            for (std::uint32_t i = 0; i < output.size(); ++i)
                if (const auto* midi = output.getAs<clap::EventMidi> (i, clap::eventMidi))
                    if ((midi->data[0] & 0xf0) == 0x90 && midi->data[2] > 0 && keys.count (midi->data[1]) > 0)
                        strikes.emplace_back (done + midi->header.time, midi->data[1]);
            ostrel::testhost::advanceTransport (transport, blockFrames, rate);
        }

        // A stopped block ends what still sounds before the next stretch.
        spec.playing = false;
        auto stopped = ostrel::testhost::makeTransport (spec);
        host.process (blockFrames, &stopped);
        return strikes;
    }

    ostrel::testhost::TestHost host;
    bool loaded = false;
};
} // namespace hostedit

using HostPlaybackAfterEdit = EditFixture;

TEST_F (HostPlaybackAfterEdit, ToggledStepsPlayThroughThePluginAfterItsNextTick)
{
    auto tree = freshRhythm (16);
    const int kick = RhythmTree::voiceNote (tree, 0);
    std::set<int> voiceKeys;
    for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
        voiceKeys.insert (RhythmTree::voiceNote (tree, voice));
    const auto silent = hostedit::savedBytes (processor);

    ASSERT_TRUE (engine.toggleRhythmStep (0, 0));
    ASSERT_TRUE (engine.toggleRhythmStep (0, 4));
    const auto twoKicks = hostedit::savedBytes (processor);

    engine.undo();
    const auto oneKick = hostedit::savedBytes (processor);

    hostedit::HostedInstance instance;
    ASSERT_TRUE (instance.loaded) << instance.host.lastError();
    ASSERT_TRUE (instance.loadState (silent));
    ASSERT_TRUE (instance.start()) << instance.host.lastError();
    EXPECT_TRUE (instance.play (30000, voiceKeys).empty());

    // Each edited state reaches the playing instance; its next tick makes it sound.
    ASSERT_TRUE (instance.loadState (twoKicks));
    EXPECT_EQ (instance.play (30000, voiceKeys), (hostedit::Strikes { { 0, kick }, { 24000, kick } }));

    ASSERT_TRUE (instance.loadState (oneKick));
    EXPECT_EQ (instance.play (30000, voiceKeys), (hostedit::Strikes { { 0, kick } }));
}
} // namespace
