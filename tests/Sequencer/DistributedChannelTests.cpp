#include "SequencerTestSupport.h"

#include <thread>

using namespace sequencertest;

namespace
{
std::vector<int> channelsOf (const PassLaneContext& context, const DistributionInputs& inputs, int base, int device,
                             int steps, std::uint16_t skipMask = 0)
{
    std::vector<int> channels;
    for (int step = 0; step < steps; ++step)
        channels.push_back (distributedChannel (context, inputs, base, device, step, 0, 0, 16, -1, skipMask, -1).channel);
    return channels;
}

void mute (EngineSnapshot& s, int step) { s.pattern.steps[(size_t) step][muteLane] = 1; }
void onDeviceB (EngineSnapshot& s, int step) { s.pattern.steps[(size_t) step][deviceLane] = 1; }
} // namespace

//==============================================================================
TEST (DistributedChannels, InTurnSkipsMutedStepsAndTheOtherDevice)
{
    LaneFixture f;
    f.s().distributeA = 3;
    const DistributionInputs inputs;

    EXPECT_EQ (channelsOf (f.context(), inputs, 5, deviceA, 8), (std::vector<int> { 5, 6, 7, 8, 5, 6, 7, 8 }));

    mute (f.s(), 2);
    onDeviceB (f.s(), 3);
    EXPECT_EQ (channelsOf (f.context(), inputs, 5, deviceA, 8), (std::vector<int> { 5, 6, 6, 6, 7, 8, 5, 6 }));

    // Device B does not distribute: its base channel, brought into 1..16.
    EXPECT_EQ (distributedChannel (f.context(), inputs, 9, deviceB, 3, 0, 0, 16, -1, 0, -1).channel, 9);
    EXPECT_EQ (distributedChannel (f.context(), inputs, 20, deviceB, 3, 0, 0, 16, -1, 0, -1).channel, 16);
    EXPECT_EQ (distributedChannel (f.context(), inputs, 0, deviceB, 3, 0, 0, 16, -1, 0, -1).channel, 1);
}

TEST (DistributedChannels, SettingsAndBases)
{
    struct Case
    {
        int setting, base;
        std::uint32_t seed;
        std::vector<int> channels;
    };
    // The random slots come from the SplitMix64 finaliser of
    // ((seed << 32) ^ ((k + 1) << 8)) + 0x9e3779b97f4a7c16, worked out separately.
    const std::vector<Case> cases {
        { 3, 15, 0, { 15, 16, 1, 2, 15 } },                     // in turn, wrapping past 16
        { 1, 1, 0, { 1, 2, 1, 2 } },
        { 18, 5, 7, { 7, 6, 6, 8, 6, 8, 5, 7 } },               // at random over 4
        { 31, 3, 7, { 4, 3, 4, 3, 4, 3, 4, 3 } },               // 2 channels, never twice in a row
        { 32, 1, 99, { 3, 1, 2, 3, 1, 2, 3, 1 } },              // 3 channels, never twice in a row
        { 0, 7, 7, { 7, 7, 7 } },
        { 1000, 1, 0, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 } }, // read as 45
    };

    for (const auto& t : cases)
    {
        LaneFixture f;
        f.s().distributeA = t.setting;
        DistributionInputs inputs;
        inputs.seeds = { t.seed, 0 };
        const auto channels = channelsOf (f.context(), inputs, t.base, deviceA, (int) t.channels.size());
        if (t.setting == 1000)
        {
            // 16 channels at random without repeats: every channel in range, no repeats.
            for (size_t i = 0; i < channels.size(); ++i)
            {
                EXPECT_GE (channels[i], 1);
                EXPECT_LE (channels[i], 16);
                if (i > 0)
                    EXPECT_NE (channels[i], channels[i - 1]);
            }
            continue;
        }
        EXPECT_EQ (channels, t.channels) << "setting " << t.setting;
    }

    // An override replaces the device's setting.
    LaneFixture f;
    EXPECT_EQ (distributedChannel (f.context(), {}, 5, deviceA, 2, 0, 0, 16, -1, 0, 3).channel, 7);
    f.s().distributeA = 3;
    EXPECT_EQ (distributedChannel (f.context(), {}, 5, deviceA, 2, 0, 0, 16, -1, 0, 0).channel, 5);
}

TEST (DistributedChannels, SkipMask)
{
    LaneFixture f;
    f.s().distributeA = 3;

    // Slot 1 is channel 6; masked, the next free slot plays.
    auto r = distributedChannel (f.context(), {}, 5, deviceA, 1, 0, 0, 16, -1, 1u << 5, -1);
    EXPECT_EQ (r.channel, 7);
    EXPECT_EQ (r.slot, 2);

    // Slot 3 is channel 8; masked along with 5, it wraps to 6.
    r = distributedChannel (f.context(), {}, 5, deviceA, 3, 0, 0, 16, -1, (1u << 7) | (1u << 4), -1);
    EXPECT_EQ (r.channel, 6);

    // Every channel of the range masked: slot 0.
    r = distributedChannel (f.context(), {}, 5, deviceA, 2, 0, 0, 16, -1, 0xF0, -1);
    EXPECT_EQ (r.slot, 0);
    EXPECT_EQ (r.channel, 5);
}

TEST (DistributedChannels, TrigConditionsSkipStepsOnPlayback)
{
    LaneFixture f;
    f.s().distributeA = 3;
    TrigFlags flags {};
    flags[1] = 1;
    f.trigs->melodic.playback.store (flags);

    auto c = f.context();
    EXPECT_EQ (distributedChannel (c, {}, 5, deviceA, 2, 0, 0, 16, 2, 0, -1).channel, 7);
    c.onPlaybackThread = true;
    EXPECT_EQ (distributedChannel (c, {}, 5, deviceA, 2, 0, 0, 16, 2, 0, -1).channel, 6);
    // Without an absolute step the preview table counts, and only while playing.
    EXPECT_EQ (distributedChannel (c, {}, 5, deviceA, 2, 0, 0, 16, -1, 0, -1).channel, 7);
}

TEST (DistributedChannels, TheCacheGivesWhatTheWalkGives)
{
    LaneFixture f;
    f.s().distributeA = 20;
    f.s().distributeB = 34;
    mute (f.s(), 3);
    onDeviceB (f.s(), 5);
    onDeviceB (f.s(), 6);
    f.s().laneSteps[deviceLane].values.fill (40);
    f.s().laneParams[deviceLane].pass.threshold = 45; // flips in some passes' pages
    for (int i = 0; i < laneTableSize; ++i)
        f.s().laneSteps[deviceLane].values[(size_t) i] = (i * 37) % 100 + 1;

    DistributionInputs uncached;
    uncached.seeds = { 12, 34 };
    auto cache = std::make_unique<DistributionCache>();
    DistributionInputs cached = uncached;
    cached.inAudioCallback = true;
    cached.cache = cache.get();

    const auto c = f.context();
    std::vector<int> walked, fromCache, onOtherThread;
    for (int pass = 0; pass < 6; ++pass)
        for (int device : { deviceA, deviceB })
            for (int step = 2; step < 14; ++step)
            {
                walked.push_back (distributedChannel (c, uncached, 3, device, step, pass, 2, 12, -1, 0, -1).channel);
                fromCache.push_back (distributedChannel (c, cached, 3, device, step, pass, 2, 12, -1, 0, -1).channel);
            }

    std::thread other ([&]
    {
        for (int pass = 0; pass < 6; ++pass)
            for (int device : { deviceA, deviceB })
                for (int step = 2; step < 14; ++step)
                    onOtherThread.push_back (distributedChannel (c, uncached, 3, device, step, pass, 2, 12, -1, 0, -1).channel);
    });
    other.join();

    EXPECT_EQ (walked, fromCache);
    EXPECT_EQ (walked, onOtherThread);

    // Six passes through four entries: the last four are kept, round-robin.
    EXPECT_EQ (cache->next, 2);
    for (const auto& entry : cache->entries)
        EXPECT_TRUE (entry.valid);
    EXPECT_EQ (cache->entries[1].key.pass, 5);

    // A window that does not fit the cache is walked without it.
    const auto before = cache->next;
    distributedChannel (c, cached, 3, deviceA, 300, 0, 250, 20, -1, 0, -1);
    EXPECT_EQ (cache->next, before);
}

TEST (DistributedChannels, SharedChannels)
{
    LaneFixture f;
    onDeviceB (f.s(), 1);
    DistributionInputs inputs;
    inputs.baseChannels = { 1, 2 };

    // Devices that do not distribute always share, unless their routes differ.
    EXPECT_TRUE (stepsShareChannel (f.context(), inputs, 0, 1, 0, 0, 16, -1));
    EXPECT_TRUE (nextStepSharesChannel (f.context(), inputs, 0, 0, 0, 16, -1));
    inputs.routesDiffer = true;
    EXPECT_FALSE (stepsShareChannel (f.context(), inputs, 0, 1, 0, 0, 16, -1));
    EXPECT_TRUE (stepsShareChannel (f.context(), inputs, 2, 3, 0, 0, 16, -1)); // both on A

    // In turn, consecutive notes of A land on different channels; a muted next step keeps it.
    f.s().distributeA = 1;
    EXPECT_FALSE (nextStepSharesChannel (f.context(), inputs, 2, 0, 0, 16, -1));
    EXPECT_FALSE (stepsShareChannel (f.context(), inputs, 2, 3, 0, 0, 16, -1));
    EXPECT_TRUE (stepsShareChannel (f.context(), inputs, 2, 4, 0, 0, 16, -1));
    mute (f.s(), 3);
    EXPECT_TRUE (nextStepSharesChannel (f.context(), inputs, 2, 0, 0, 16, -1));

    // Step 0 (A, slot 0: channel 1) and step 1 (B, base 1, not distributing) share channel 1.
    inputs.routesDiffer = false;
    inputs.baseChannels = { 1, 1 };
    EXPECT_TRUE (stepsShareChannel (f.context(), inputs, 0, 1, 0, 0, 16, -1));
    EXPECT_TRUE (nextStepSharesChannel (f.context(), inputs, 0, 0, 0, 16, -1));
}

TEST (DistributedChannels, ChannelCounts)
{
    EXPECT_EQ (distributionChannelCount (0), 1);
    EXPECT_EQ (distributionChannelCount (-5), 1);
    EXPECT_EQ (distributionChannelCount (1), 2);
    EXPECT_EQ (distributionChannelCount (15), 16);
    EXPECT_EQ (distributionChannelCount (16), 2);
    EXPECT_EQ (distributionChannelCount (30), 16);
    EXPECT_EQ (distributionChannelCount (31), 2);
    EXPECT_EQ (distributionChannelCount (45), 16);
    EXPECT_EQ (distributionChannelCount (1000), 16);
}
