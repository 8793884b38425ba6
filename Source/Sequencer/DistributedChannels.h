#pragma once

// Devices A and B each have a base MIDI channel and may spread their notes over consecutive
// channels, in turn or at random. The slot a note gets depends on every note before it in the
// window, so the walk over the window is cached per pass for the audio callback.
//
// Threads: the functions run on any thread. The cache is touched only inside the audio callback
// (inputs.inAudioCallback); every other thread walks without it.

#include "Sequencer/PassLanes.h"

#include <array>
#include <cstdint>

namespace ostrel
{
inline constexpr int deviceA = 0;
inline constexpr int deviceB = 1;

/** The largest distribution setting: 45 spreads over 16 channels at random without repeats.
    Larger stored values are read as 45. */
inline constexpr int maxDistributionSetting = 45;

/** Window positions the cache holds, and the furthest step an uncached walk reaches. */
inline constexpr int distributionCacheSteps = 256;
inline constexpr int maxDistributionWalk = 512;

struct DistributedChannel
{
    int channel = 1; // 1..16
    int slot = 0;    // 0..channel count - 1
};

/** The key of a cached walk: every input the walk depends on. */
struct DistributionCacheKey
{
    std::uint64_t snapshotGeneration = 0;
    const EngineSnapshot* snapshot = nullptr;
    int pass = 0;
    int offset = 0;
    int length = 0;
    bool absoluteStepMissing = true;
    std::int64_t absoluteStepAtZero = 0;
    int settingA = 0;
    int settingB = 0;
    std::uint32_t seedA = 0;
    std::uint32_t seedB = 0;
    bool playing = false;

    bool operator== (const DistributionCacheKey&) const noexcept = default;
};

struct DistributionCacheEntry
{
    bool valid = false;
    DistributionCacheKey key;
    std::array<std::array<std::uint8_t, distributionCacheSteps>, 2> slots {}; // by device, by step
};

/** Four walks, overwritten round-robin. Owned by the engine; audio thread only. */
struct DistributionCache
{
    std::array<DistributionCacheEntry, 4> entries {};
    int next = 0;
};

/** What the channel choice needs besides the lane context. */
struct DistributionInputs
{
    /** The routed base channel of device A and B. */
    std::array<int, 2> baseChannels { 1, 2 };
    /** "seedA" and "seedB". */
    std::array<std::uint32_t, 2> seeds {};
    /** The two devices' resolved output routes differ. */
    bool routesDiffer = false;
    /** The calling thread runs the audio callback; only then is the cache used. */
    bool inAudioCallback = false;
    DistributionCache* cache = nullptr;
};

/** Channels a setting spreads over: 1 for a setting below 1. */
int distributionChannelCount (int setting) noexcept;

/** The channel of a note of device 0 (A) or 1 (B) at a step. skipMask: bit c-1 = avoid channel
    c. settingOverride >= 0 replaces the device's "distribute" setting. */
DistributedChannel distributedChannel (const PassLaneContext& context, const DistributionInputs& inputs,
                                       int baseChannel, int device, int step, int pass, int offset, int length,
                                       std::int64_t absoluteStep, std::uint16_t skipMask,
                                       int settingOverride) noexcept;

/** The note at step and the one at step + 1 land on the same channel (true when step's device
    does not distribute). */
bool nextStepSharesChannel (const PassLaneContext& context, const DistributionInputs& inputs, int step, int pass,
                            int offset, int length, std::int64_t absoluteStep) noexcept;

/** Two steps land on the same channel; absoluteStep belongs to stepA. */
bool stepsShareChannel (const PassLaneContext& context, const DistributionInputs& inputs, int stepA, int stepB,
                        int pass, int offset, int length, std::int64_t absoluteStep) noexcept;
} // namespace ostrel
