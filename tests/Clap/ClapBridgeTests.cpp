#include "Clap/ClapBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ostrel::clapbridge::positionFromTransport;

namespace
{
clap::EventTransport transport (std::uint32_t flags)
{
    clap::EventTransport t {};
    t.header = { sizeof (t), 0, clap::coreEventSpaceId, clap::eventTransport, 0 };
    t.flags = flags;
    return t;
}

constexpr clap::BeatTime beats (double b) { return (clap::BeatTime) (b * (double) (1LL << 31)); }
} // namespace

TEST (TransportToPosition, NullTransportIsAStoppedFreeRunningHost)
{
    const auto info = positionFromTransport (nullptr, 48000.0);
    EXPECT_FALSE (info.getIsPlaying());
    EXPECT_FALSE (info.getBpm().hasValue());
    EXPECT_FALSE (info.getPpqPosition().hasValue());
    EXPECT_FALSE (info.getTimeSignature().hasValue());
}

TEST (TransportToPosition, FirstCallWithoutFlagsCarriesNothing)
{
    auto t = transport (0);
    t.tempo = 120.0;
    t.tsigNum = 3;
    t.tsigDenom = 4;
    const auto info = positionFromTransport (&t, 48000.0);
    EXPECT_FALSE (info.getIsPlaying());
    EXPECT_FALSE (info.getBpm().hasValue());
    EXPECT_FALSE (info.getTimeSignature().hasValue());
}

TEST (TransportToPosition, PlayingHostWithEveryField)
{
    auto t = transport (clap::transportHasTempo | clap::transportHasBeatsTimeline | clap::transportHasSecondsTimeline
                        | clap::transportHasTimeSignature | clap::transportIsPlaying | clap::transportIsLoopActive);
    t.tempo = 128.0;
    t.songPosBeats = beats (9.5);
    t.barStart = beats (8.0);
    t.barNumber = 3; // some hosts count bars from 1: the beat fields are what positions use
    t.songPosSeconds = (clap::SecTime) (2.0 * (double) (1LL << 31));
    t.tsigNum = 7;
    t.tsigDenom = 8;
    t.loopStartBeats = beats (4.0);
    t.loopEndBeats = beats (12.0);

    const auto info = positionFromTransport (&t, 48000.0);
    EXPECT_TRUE (info.getIsPlaying());
    EXPECT_TRUE (info.getIsLooping());
    EXPECT_DOUBLE_EQ (*info.getBpm(), 128.0);
    EXPECT_DOUBLE_EQ (*info.getPpqPosition(), 9.5);
    EXPECT_DOUBLE_EQ (*info.getPpqPositionOfLastBarStart(), 8.0);
    EXPECT_EQ (info.getTimeSignature()->numerator, 7);
    EXPECT_EQ (info.getTimeSignature()->denominator, 8);
    EXPECT_DOUBLE_EQ (*info.getTimeInSeconds(), 2.0);
    EXPECT_EQ (*info.getTimeInSamples(), 96000);
    EXPECT_DOUBLE_EQ (info.getLoopPoints()->ppqStart, 4.0);
    EXPECT_DOUBLE_EQ (info.getLoopPoints()->ppqEnd, 12.0);
}

TEST (TransportToPosition, NonsenseFieldsAreLeftOut)
{
    struct Case
    {
        const char* name;
        double tempo;
        std::uint16_t num, denom;
    };
    const Case cases[] = {
        { "NaN tempo", std::numeric_limits<double>::quiet_NaN(), 4, 4 },
        { "infinite tempo", std::numeric_limits<double>::infinity(), 4, 4 },
        { "zero tempo", 0.0, 0, 4 },
        { "negative tempo", -90.0, 4, 0 },
    };

    for (const auto& c : cases)
    {
        auto t = transport (clap::transportHasTempo | clap::transportHasTimeSignature);
        t.tempo = c.tempo;
        t.tsigNum = c.num;
        t.tsigDenom = c.denom;
        const auto info = positionFromTransport (&t, 44100.0);
        EXPECT_FALSE (info.getBpm().hasValue()) << c.name;
        EXPECT_EQ (info.getTimeSignature().hasValue(), c.num > 0 && c.denom > 0) << c.name;
    }
}

TEST (ParameterValues, PlainAndNormalisedRoundTrip)
{
    juce::AudioParameterInt steps ({ "STEPS", 1 }, "Steps", 1, 128, 16);
    juce::AudioParameterChoice scale ({ "SCALE", 1 }, "Scale", { "Major", "Minor", "Dorian" }, 1);
    juce::AudioParameterFloat swing ({ "SWING", 1 }, "Swing", 25.0f, 75.0f, 50.0f);
    juce::AudioParameterBool mute ({ "MUTE", 1 }, "Mute", false);

    using ostrel::clapbridge::normalisedValueOf;
    using ostrel::clapbridge::plainValueOf;

    EXPECT_DOUBLE_EQ (plainValueOf (steps, 0.0f), 1.0);
    EXPECT_DOUBLE_EQ (plainValueOf (steps, 1.0f), 128.0);
    EXPECT_DOUBLE_EQ (plainValueOf (steps, normalisedValueOf (steps, 64.0)), 64.0);
    EXPECT_DOUBLE_EQ (plainValueOf (scale, normalisedValueOf (scale, 2.0)), 2.0);
    EXPECT_NEAR (plainValueOf (swing, normalisedValueOf (swing, 62.5)), 62.5, 1e-4);
    EXPECT_DOUBLE_EQ (plainValueOf (mute, normalisedValueOf (mute, 1.0)), 1.0);

    // Out-of-range plain values from a host are clamped to the parameter's range.
    EXPECT_DOUBLE_EQ (plainValueOf (steps, normalisedValueOf (steps, 1000.0)), 128.0);
    EXPECT_DOUBLE_EQ (plainValueOf (swing, normalisedValueOf (swing, -5.0)), 25.0);
}
