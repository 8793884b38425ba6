#pragma once

// What the MIDI input thread learns from a received MIDI clock: the tick count since the last
// start, the smoothed tick interval and the tempo measured over windows of a quarter note.
//
// Threads: start, tick and setRunning run on the MIDI input thread (its one writer); the audio
// callback reads the words through inputs() once per block. Every word is an atomic of its own,
// no lock, no allocation.

#include "Sequencer/StepClock.h"

#include <atomic>
#include <cstdint>

namespace ostrel
{
class MidiClockReceiver
{
public:
    static constexpr int ticksPerQuarter = 24;

    /** A start message: the count and the window begin again before the first tick. */
    void start() noexcept;
    void setRunning (bool isRunning) noexcept { running.store (isRunning); }
    bool isRunning() const noexcept { return running.load(); }

    /** One clock tick received at nowMs (milliseconds of a monotonic clock). */
    void tick (double nowMs) noexcept;

    /** Beats per minute measured over the last whole window; 0 before the first one. */
    double tempo() const noexcept { return measuredTempo.load(); }
    std::int64_t ticks() const noexcept { return tickCount.load(); }
    double interval() const noexcept { return tickInterval.load(); }

    /** What the step clock reads at nowMs, in the same milliseconds. */
    MidiClockInputs inputs (double nowMs) const noexcept;

    /** The monotonic clock the ticks are timed with, in milliseconds. */
    static double nowMs() noexcept;

private:
    std::atomic<bool> running { false };
    std::atomic<std::int64_t> tickCount { -1 };
    std::atomic<double> lastTickMs { 0.0 };
    std::atomic<double> tickInterval { 0.0 };
    std::atomic<double> measuredTempo { 0.0 };
    std::atomic<std::int64_t> windowStartTick { -1 };
    std::atomic<double> windowStartMs { 0.0 };
};
} // namespace ostrel
