#include "Sequencer/DistributedChannels.h"

#include "Sequencer/LaneArithmetic.h"

namespace ostrel
{
namespace
{
using namespace laneMath;

constexpr int midiChannels = 16;
constexpr int lastInTurnSetting = 15;
constexpr int lastRandomSetting = 30;
constexpr std::uint64_t slotHashConstant = 0x9e3779b97f4a7c16ull;

int storedSetting (const EngineSnapshot& snapshot, int device) noexcept
{
    return std::min (device == deviceA ? snapshot.distributeA : snapshot.distributeB, maxDistributionSetting);
}

int channelOfSlot (int slot, int base) noexcept
{
    return (int) floorMod ((std::int64_t) slot + base - 1, midiChannels) + 1;
}

int nextSlot (int setting, std::uint32_t seed, int notesSoFar, int previous) noexcept
{
    if (setting <= lastInTurnSetting)
        return notesSoFar == 0 ? 0 : (previous + 1) % (setting + 1);

    const auto z = splitMix64Finalise ((((std::uint64_t) seed << 32) ^ ((std::uint64_t) (notesSoFar + 1) << 8))
                                       + slotHashConstant);
    const int count = distributionChannelCount (setting);
    const int slot = (int) (z % (std::uint64_t) count);

    if (setting > lastRandomSetting && slot == previous)
        return (previous + 1) % count;
    return slot;
}

/** Walks the window's steps from 0, counting the notes of each device and the slot each one
    leaves in effect. */
struct SlotWalk
{
    const PassLaneContext& context;
    std::array<int, 2> settings;
    std::array<std::uint32_t, 2> seeds;
    int pass;
    int offset;
    int length;
    bool absoluteStepMissing;
    std::int64_t absoluteStepAtZero;

    std::array<int, 2> slots {};
    std::array<int, 2> notes {};

    bool isSkipped (int step, std::int64_t absoluteStep) const noexcept
    {
        return evaluatePassLane (context, muteLane, pass, step, offset, length, nullptr, firingLevels, nullptr,
                                 absoluteStep) != 0
               || melodicTrigSuppressed (context, pass, step, offset, length, absoluteStep);
    }

    void advance (int step) noexcept
    {
        std::int64_t absoluteStep = absoluteStepMissing ? -1 : addSaturating (absoluteStepAtZero, step);
        if (absoluteStep < 0)
            absoluteStep = -1;

        if (isSkipped (step, absoluteStep))
            return;

        const int device = evaluatePassLane (context, deviceLane, pass, step, offset, length, nullptr, firingLevels,
                                             nullptr, absoluteStep) != 0 ? deviceB : deviceA;
        const int setting = settings[(size_t) device];
        if (setting < 1)
            return;

        auto& slot = slots[(size_t) device];
        auto& count = notes[(size_t) device];
        slot = nextSlot (setting, seeds[(size_t) device], count, slot);
        ++count;
    }
};

int cachedSlot (const DistributionInputs& inputs, const DistributionCacheKey& key, SlotWalk& walk, int device,
                int target) noexcept
{
    auto& cache = *inputs.cache;
    for (const auto& entry : cache.entries)
        if (entry.valid && entry.key == key)
            return entry.slots[(size_t) device][(size_t) target];

    cache.next = (int) floorMod (cache.next, (std::int64_t) cache.entries.size());
    auto& entry = cache.entries[(size_t) cache.next];
    cache.next = (cache.next + 1) % (int) cache.entries.size();

    entry.valid = false;
    entry.key = key;
    const int end = key.offset + key.length;
    for (int step = 0; step < end; ++step)
    {
        walk.advance (step);
        entry.slots[0][(size_t) step] = (std::uint8_t) walk.slots[0];
        entry.slots[1][(size_t) step] = (std::uint8_t) walk.slots[1];
    }
    entry.valid = true;

    return entry.slots[(size_t) device][(size_t) target];
}

int deviceAt (const PassLaneContext& context, int step, int pass, int offset, int length,
              std::int64_t absoluteStep) noexcept
{
    return evaluatePassLane (context, deviceLane, pass, step, offset, length, nullptr, firingLevels, nullptr,
                             absoluteStep) != 0 ? deviceB : deviceA;
}

int deviceSetting (const PassLaneContext& context, int device) noexcept
{
    return context.snapshot != nullptr ? storedSetting (*context.snapshot, device) : 0;
}

int baseChannelOf (const DistributionInputs& inputs, int device) noexcept
{
    return inputs.baseChannels[(size_t) (device == deviceB ? 1 : 0)];
}
} // namespace

int distributionChannelCount (int setting) noexcept
{
    setting = std::min (setting, maxDistributionSetting);
    if (setting < 1)
        return 1;
    if (setting <= lastInTurnSetting)
        return setting + 1;
    if (setting <= lastRandomSetting)
        return setting - 14;
    return setting - 29;
}

DistributedChannel distributedChannel (const PassLaneContext& context, const DistributionInputs& inputs,
                                       int baseChannel, int device, int step, int pass, int offset, int length,
                                       std::int64_t absoluteStep, std::uint16_t skipMask, int settingOverride) noexcept
{
    const int base = clampTo (baseChannel, 1, midiChannels);
    device = device == deviceA ? deviceA : deviceB;

    if (context.snapshot == nullptr)
        return { base, 0 };

    std::array<int, 2> settings { storedSetting (*context.snapshot, deviceA), storedSetting (*context.snapshot, deviceB) };
    if (settingOverride >= 0)
        settings[(size_t) device] = std::min (settingOverride, maxDistributionSetting);

    const int setting = settings[(size_t) device];
    if (setting < 1)
        return { base, 0 };

    const std::int64_t target = length >= 1 ? (std::int64_t) offset + floorMod ((std::int64_t) step - offset, length)
                                            : (std::int64_t) step;
    const int resolvedPass = resolvePass (context, pass);
    const bool absoluteStepMissing = absoluteStep < 0;
    const std::int64_t absoluteStepAtZero = absoluteStepMissing ? 0 : addSaturating (absoluteStep, -target);

    SlotWalk walk { context, settings, inputs.seeds, resolvedPass, offset, length, absoluteStepMissing,
                    absoluteStepAtZero };
    int slot = 0;

    if (target >= 0)
    {
        const bool cacheable = inputs.inAudioCallback && inputs.cache != nullptr && offset >= 0 && length >= 1
                            && (std::int64_t) offset + length <= distributionCacheSteps;
        if (cacheable)
        {
            const DistributionCacheKey key { context.snapshot->generation, context.snapshot, resolvedPass, offset, length,
                                             absoluteStepMissing, absoluteStepAtZero, settings[0], settings[1],
                                             inputs.seeds[0], inputs.seeds[1], context.playing };
            slot = cachedSlot (inputs, key, walk, device, (int) target);
        }
        else
        {
            // Steps past the furthest walk keep the slot the walk ends on: no window is that long.
            const auto last = std::min<std::int64_t> (target, maxDistributionWalk - 1);
            for (int i = 0; i <= last; ++i)
                walk.advance (i);
            slot = walk.slots[(size_t) device];
        }
    }

    const int count = distributionChannelCount (setting);
    slot = (int) floorMod (slot, count);

    for (int tries = 0; (skipMask >> (channelOfSlot (slot, base) - 1)) & 1u; ++tries)
    {
        if (tries >= count - 1)
        {
            slot = 0;
            break;
        }
        slot = (slot + 1) % count;
    }

    return { channelOfSlot (slot, base), slot };
}

bool nextStepSharesChannel (const PassLaneContext& context, const DistributionInputs& inputs, int step, int pass,
                            int offset, int length, std::int64_t absoluteStep) noexcept
{
    const int device = deviceAt (context, step, pass, offset, length, absoluteStep);
    if (deviceSetting (context, device) < 1)
        return true;

    const int nextStep = toInt ((std::int64_t) step + 1);
    const std::int64_t nextAbsoluteStep = absoluteStep >= 0 ? addSaturating (absoluteStep, 1) : -1;
    const int nextDevice = deviceAt (context, nextStep, pass, offset, length, nextAbsoluteStep);

    const auto here = distributedChannel (context, inputs, baseChannelOf (inputs, device), device, step, pass, offset,
                                          length, absoluteStep, 0, -1);
    const auto next = distributedChannel (context, inputs, baseChannelOf (inputs, nextDevice), nextDevice, nextStep,
                                          pass, offset, length, nextAbsoluteStep, 0, -1);
    return here.channel == next.channel;
}

bool stepsShareChannel (const PassLaneContext& context, const DistributionInputs& inputs, int stepA, int stepB,
                        int pass, int offset, int length, std::int64_t absoluteStep) noexcept
{
    std::int64_t absoluteStepB = absoluteStep >= 0 ? addSaturating (absoluteStep, (std::int64_t) stepB - stepA) : -1;
    if (absoluteStepB < 0)
        absoluteStepB = -1;

    const int deviceOfA = deviceAt (context, stepA, pass, offset, length, absoluteStep);
    const int deviceOfB = deviceAt (context, stepB, pass, offset, length, absoluteStepB);

    if (deviceOfA != deviceOfB && inputs.routesDiffer)
        return false;
    if (deviceSetting (context, deviceOfA) < 1 && deviceSetting (context, deviceOfB) < 1)
        return true;

    const auto channelA = distributedChannel (context, inputs, baseChannelOf (inputs, deviceOfA), deviceOfA, stepA, pass,
                                              offset, length, absoluteStep, 0, -1);
    const auto channelB = distributedChannel (context, inputs, baseChannelOf (inputs, deviceOfB), deviceOfB, stepB, pass,
                                              offset, length, absoluteStepB, 0, -1);
    return channelA.channel == channelB.channel;
}
} // namespace ostrel
