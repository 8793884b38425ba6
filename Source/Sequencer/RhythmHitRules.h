#pragma once

// The rules that place and shape one rhythm hit, shared by playback (RhythmStage, in samples) and
// the offline clip render (in steps), so that a clip holds what the audio thread plays: swing,
// a voice's own swing and nudge, the humanize draws and the notes of a step's chord.
//
// Threads: any; pure functions.

#include "Sequencer/EngineSnapshot.h"
#include "Sequencer/LaneArithmetic.h"
#include "Sequencer/LaneFiring.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ostrel::rhythmHit
{
inline constexpr int everyOtherStepGrid = 1;
inline constexpr double percent = 100.0;
using laneMath::microStepsPerStep;
inline constexpr int minMicro = -192;
inline constexpr int maxMicro = 191;
inline constexpr int maxNudge = 16;
inline constexpr int maxMidiValue = 127;

// The humanize draws: a SplitMix64 stream per voice and pattern step, one salt per draw.
inline constexpr std::uint64_t golden = 0x9e3779b97f4a7c15ull;
inline constexpr std::uint32_t velocityDrawSalt = 0x77f91ebcu;
inline constexpr std::uint32_t timingDrawSalt = 0x29915815u;
inline constexpr std::uint32_t voiceDrawStride = 0x61c8864fu;
inline constexpr double humanizeVelocityRange = 28.0;
inline constexpr double humanizeTimingRange = 0.22; // steps, at amount 1
inline constexpr double maxHumanizeAmount = 2.0;

inline constexpr int maxChordIntervals = 7;
inline constexpr int intervalBits = 7;
inline constexpr std::uint64_t intervalMask = (1u << intervalBits) - 1;
inline constexpr int maxNotesPerHit = 8;

/** A swing percent's move of the step at played index i, in steps: with grid 1 every odd step
    moves, with any other grid the steps 2, 6, 10, ... move twice as far. */
inline double gridMove (double swingPercent, int grid, std::int64_t index) noexcept
{
    const double w = swingMove (swingPercent);
    if (grid == everyOtherStepGrid)
        return laneMath::floorMod (index, std::int64_t { 2 }) == 1 ? w : 0.0;
    return laneMath::floorMod (index, std::int64_t { 4 }) == 2 ? 2.0 * w : 0.0;
}

/** The first output of a SplitMix64 generator seeded with the voice's seed moved by the key,
    as a number in [0, 1). The key mixes step, voice and salt in 32 bits, as the stored seeds
    expect. */
inline double humanizeDraw (std::uint64_t genSeed, int step, int voice, std::uint32_t salt) noexcept
{
    const std::uint32_t key = (std::uint32_t) step - salt - (std::uint32_t) voice * voiceDrawStride;
    const std::uint64_t state = genSeed + (std::uint64_t) key * golden;
    return laneMath::unitInterval (laneMath::splitMix64Finalise (state + golden));
}

/** The humanize amount that applies to a first hit, 0 when the lane does not fire. */
inline double humanizeAmountOf (const HumanizeAmount& humanize) noexcept
{
    if (! humanize.fires || ! (humanize.amount > 0.0))
        return 0.0;
    return std::min (humanize.amount, maxHumanizeAmount);
}

/** The velocity change of a humanized first hit (before clamping). */
inline std::int64_t humanizeVelocityDelta (std::uint64_t genSeed, int step, int voice, double amount) noexcept
{
    const double u1 = humanizeDraw (genSeed, step, voice, velocityDrawSalt);
    return laneMath::roundHalfEven (amount * (2.0 * u1 - 1.0) * humanizeVelocityRange);
}

/** The timing jitter of a humanized first hit, in steps (before the floor of half a step). */
inline double humanizeJitterSteps (std::uint64_t genSeed, int step, int voice, double amount) noexcept
{
    const double u2 = humanizeDraw (genSeed, step, voice, timingDrawSalt);
    return amount * (2.0 * u2 - 1.0) * humanizeTimingRange;
}

/** What a voice's own swing and nudge add to the part's swing at a played index, in steps: 0 for
    a voice with neither, so such a voice swings with the part. */
inline double voiceMoveSteps (const VoiceRecord& voice, double partSwing, int grid, std::int64_t index) noexcept
{
    if (voice.swing < 1 && voice.nudge == 0)
        return 0.0;
    const double own = voice.swing >= 1 ? (double) voice.swing : partSwing;
    return gridMove (own, grid, index) + laneMath::clampTo (voice.nudge, -maxNudge, maxNudge) / percent
         - gridMove (partSwing, grid, index);
}

/** A step's micro timing in steps. */
inline double microSteps (const RhythmStepRecord& step) noexcept
{
    return laneMath::clampTo (step.micro, minMicro, maxMicro) / microStepsPerStep;
}

/** The hit's note and the notes of the step's chord: up to seven intervals, seven bits each from
    the lowest, an interval of 0 ending the list; notes past 127 and repeats are left out. Gives
    the number of notes written. */
inline int hitNotes (int note, std::uint64_t chord, std::array<int, maxNotesPerHit>& notes) noexcept
{
    int count = 0;
    notes[(size_t) count++] = note;
    for (int i = 0; i < maxChordIntervals && count < maxNotesPerHit; ++i)
    {
        const int interval = (int) ((chord >> (i * intervalBits)) & intervalMask);
        if (interval == 0)
            break;
        const int chordNote = note + interval;
        if (chordNote > maxMidiValue || std::find (notes.begin(), notes.begin() + count, chordNote) != notes.begin() + count)
            continue;
        notes[(size_t) count++] = chordNote;
    }
    return count;
}

/** "voiceChannel" when set, else "rhythmChannel"; 0 when neither is. */
inline int voiceChannelOf (const EngineSnapshot& snapshot, const VoiceRecord& voice) noexcept
{
    const int channel = voice.channel >= 1 ? voice.channel : snapshot.rhythmChannel;
    return channel >= 1 ? std::min (channel, 16) : 0;
}
} // namespace ostrel::rhythmHit
