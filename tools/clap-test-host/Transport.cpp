#include "Transport.h"

#include <cmath>

namespace ostrel::testhost
{
clap::BeatTime toBeatTime (double beats) noexcept
{
    return static_cast<clap::BeatTime> (std::llround (beats * clap::beatTimeFactor));
}

clap::SecTime toSecTime (double seconds) noexcept
{
    return static_cast<clap::SecTime> (std::llround (seconds * clap::secTimeFactor));
}

double fromBeatTime (clap::BeatTime time) noexcept
{
    return static_cast<double> (time) / clap::beatTimeFactor;
}

clap::EventTransport makeTransport (const TransportSpec& spec) noexcept
{
    clap::EventTransport transport {};
    transport.header = { sizeof (clap::EventTransport), 0, clap::coreEventSpaceId, clap::eventTransport, 0 };
    transport.flags = clap::transportHasTempo | clap::transportHasBeatsTimeline | clap::transportHasSecondsTimeline
                      | clap::transportHasTimeSignature | (spec.playing ? clap::transportIsPlaying : 0u);
    transport.songPosBeats = toBeatTime (spec.beats);
    transport.songPosSeconds = spec.tempo > 0.0 ? toSecTime (spec.beats * 60.0 / spec.tempo) : 0;
    transport.tempo = spec.tempo;
    transport.barStart = toBeatTime (spec.barStartBeats);
    transport.barNumber = spec.barNumber;
    transport.tsigNum = spec.numerator;
    transport.tsigDenom = spec.denominator;
    return transport;
}

void advanceTransport (clap::EventTransport& transport, std::uint32_t frames, double sampleRate) noexcept
{
    if ((transport.flags & clap::transportIsPlaying) == 0 || sampleRate <= 0.0)
        return;

    const double seconds = frames / sampleRate;
    const double beats = fromBeatTime (transport.songPosBeats) + seconds * transport.tempo / 60.0;
    transport.songPosBeats = toBeatTime (beats);
    transport.songPosSeconds += toSecTime (seconds);

    if (transport.tsigNum > 0 && transport.tsigDenom > 0)
    {
        const double barLength = transport.tsigNum * 4.0 / transport.tsigDenom;
        const double barStart = fromBeatTime (transport.barStart);
        const double bars = std::floor ((beats - barStart) / barLength);
        if (bars >= 1.0 && bars < 1.0e6)
        {
            transport.barStart = toBeatTime (barStart + bars * barLength);
            transport.barNumber += static_cast<std::int32_t> (bars);
        }
    }
}
} // namespace ostrel::testhost
