#pragma once

// Building CLAP transports the way a host fills them in, with beat and second positions in
// CLAP's fixed point (2^31 units per beat or second).

#include "Clap/ClapAbi.h"

#include <cstdint>

namespace ostrel::testhost
{
struct TransportSpec
{
    double tempo = 120.0;          // quarter notes per minute
    double beats = 0.0;            // song position in quarter notes
    double barStartBeats = 0.0;    // position of the current bar's start, in quarter notes
    std::int32_t barNumber = 0;
    bool playing = true;
    std::uint16_t numerator = 4;
    std::uint16_t denominator = 4;
};

clap::BeatTime toBeatTime (double beats) noexcept;
clap::SecTime toSecTime (double seconds) noexcept;
double fromBeatTime (clap::BeatTime time) noexcept;

/** A transport event with tempo, beats and seconds timelines and time signature; the seconds
    position follows from the beats at the constant tempo. */
clap::EventTransport makeTransport (const TransportSpec& spec) noexcept;

/** Moves a playing transport on by frames at its tempo, starting new bars as the time signature
    says; a stopped transport stays where it is. */
void advanceTransport (clap::EventTransport& transport, std::uint32_t frames, double sampleRate) noexcept;
} // namespace ostrel::testhost
