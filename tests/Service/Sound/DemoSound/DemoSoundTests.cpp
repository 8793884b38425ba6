// The built-in demo sound: where notes sit in the stereo field, how they start, glide, end and
// are stolen, what a release request silences, the effect sends, the output stage, and that the
// audio thread stays finite, bounded and allocation-free under random note storms.

#include "support/AllocationCounter.h"
#include "Service/Sound/DemoSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// Before the first comb filter of a reverb returns (about 1,214 samples at 48 kHz) and long
// before a delay repeat, the output is the dry mix alone.
constexpr int dryWindow = 1000;

using Event = DemoSound::Event;

struct Stereo
{
    std::vector<float> left, right;
};

std::unique_ptr<DemoSound> makeSound (double sampleRate = rate)
{
    auto sound = std::make_unique<DemoSound>();
    sound->prepare (sampleRate);
    return sound;
}

/** Renders numSamples in blocks, appending to out; events already queued go into the first block. */
void render (DemoSound& sound, int numSamples, Stereo& out, double tempo = 120.0, int blockSize = 512, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (blockSize, numSamples - done);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        sound.renderBlock (buffer, { tempo, true });
        for (int i = 0; i < n; ++i)
        {
            out.left.push_back (buffer.getSample (0, i));
            out.right.push_back (buffer.getSample (channels > 1 ? 1 : 0, i));
        }
        done += n;
    }
}

Stereo render (DemoSound& sound, int numSamples, double tempo = 120.0, int blockSize = 512, int channels = 2)
{
    Stereo out;
    render (sound, numSamples, out, tempo, blockSize, channels);
    return out;
}

double energy (const std::vector<float>& samples, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) samples[(size_t) i] * samples[(size_t) i];
    return sum;
}

float peak (const std::vector<float>& samples)
{
    float p = 0.0f;
    for (auto s : samples)
        p = std::max (p, std::abs (s));
    return p;
}

Event melodic (int channelIndex, int note, int length, int offset = 0, bool glide = false, bool accent = false,
               int device = 0, int velocity = 100)
{
    return Event::melodic (offset, device, channelIndex, note, velocity, accent, glide, length);
}

int releaseSamples (double seconds) { return (int) (seconds * rate); }

//==============================================================================
struct PanCase
{
    int channelIndex;
    double pan;
};

class MelodicPan : public ::testing::TestWithParam<PanCase>
{
};

TEST_P (MelodicPan, ANoteSitsWhereItsChannelIsPanned)
{
    const auto [channelIndex, pan] = GetParam();
    auto sound = makeSound();
    ASSERT_TRUE (sound->queueEvent (melodic (channelIndex, 60, releaseSamples (1.0))));
    const auto out = render (*sound, dryWindow);

    const double t = (pan + 1.0) * juce::MathConstants<double>::pi / 4.0;
    const double expectedRatio = std::pow (std::cos (t) / std::sin (t), 2.0);
    const double left = energy (out.left, 0, dryWindow), right = energy (out.right, 0, dryWindow);
    ASSERT_GT (right, 1.0e-3);
    EXPECT_NEAR (left / right, expectedRatio, expectedRatio * 1.0e-4);
    EXPECT_LT (peak (out.left), 0.5f); // the clipper was not involved
}

INSTANTIATE_TEST_SUITE_P (Channels, MelodicPan,
                          ::testing::Values (PanCase { 0, 0.0 }, PanCase { 1, -0.4 }, PanCase { 5, -0.7 },
                                             PanCase { 14, 0.7 }, PanCase { 10, 0.4 }, PanCase { 13, -0.35 }));

TEST (DemoSound, EveryDrumModelSoundsInTheMiddleAndUnknownHitsStaySilent)
{
    for (int model = 0; model < DemoSound::drumModelCount; ++model)
    {
        auto sound = makeSound();
        ASSERT_TRUE (sound->queueEvent (Event::drumHit (0, 3, model, 100)));
        const auto out = render (*sound, dryWindow);
        EXPECT_GT (energy (out.left, 0, dryWindow), 1.0e-4) << "model " << model;
        EXPECT_EQ (out.left, out.right) << "model " << model;

        // The longest model, the cymbal, falls below 1e-4 after about 3.4 s.
        render (*sound, releaseSamples (4.0));
        EXPECT_TRUE (sound->drumsIdle()) << "model " << model;
    }

    const Event silentHits[] = { Event::drumHit (0, 3, 15, 100), Event::drumHit (0, 3, -1, 100),
                                 Event::drumHit (0, 21, 0, 100), Event::drumHit (0, -1, 0, 100) };
    for (const auto& hit : silentHits)
    {
        auto sound = makeSound();
        sound->queueEvent (hit);
        const auto out = render (*sound, 2000);
        EXPECT_EQ (peak (out.left), 0.0f);
        EXPECT_TRUE (sound->drumsIdle());
    }
}

//==============================================================================
TEST (DemoSound, AMelodicGateOpensForLengthMinusOneSamples)
{
    auto sound = makeSound();
    sound->queueEvent (melodic (2, 64, 5));
    render (*sound, 4);
    EXPECT_TRUE (sound->melodicVoice (2).active);
    render (*sound, 1);
    EXPECT_FALSE (sound->melodicVoice (2).active);

    // A note of one sample never starts its attack: there is no level to release.
    auto single = makeSound();
    single->queueEvent (melodic (2, 64, 1));
    const auto out = render (*single, 100);
    EXPECT_FALSE (single->melodicVoice (2).active);
    EXPECT_EQ (single->melodicVoice (2).level, 0.0f);
    EXPECT_EQ (peak (out.left), 0.0f);
}

TEST (DemoSound, EventsTakeEffectAtTheirOffsetAndLateOnesAtTheLastSample)
{
    // A closed hi-hat is noise from its first sample on.
    auto sound = makeSound();
    sound->queueEvent (Event::drumHit (10, 4, 12, 100));
    auto out = render (*sound, 64, 120.0, 64);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (out.left[(size_t) i], 0.0f) << i;
    EXPECT_NE (out.left[10], 0.0f);

    auto late = makeSound();
    late->queueEvent (Event::drumHit (5000, 4, 12, 100));
    late->queueEvent (melodic (0, 60, 1000, 70));
    out = render (*late, 64, 120.0, 64);
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ (out.left[(size_t) i], 0.0f) << i;
    EXPECT_NE (out.left[63], 0.0f);
    EXPECT_TRUE (late->melodicVoice (0).active);
    EXPECT_EQ (late->queuedEventCount(), 0);
}

TEST (DemoSound, ANoteReleasesAfterItsGateAndEverythingFallsSilent)
{
    auto sound = makeSound();
    sound->queueEvent (melodic (0, 60, 4800));
    sound->queueEvent (Event::synth (DemoSound::synthStart, 0, 64, 100, 4800));
    sound->queueEvent (Event::drumHit (0, 0, 0, 127));
    render (*sound, 4800);

    // The gate closed on the last sample rendered, which already released once.
    const auto& voice = sound->melodicVoice (0);
    EXPECT_FALSE (voice.active);
    const float released = voice.level;
    EXPECT_GT (released, 0.3f);
    EXPECT_EQ (sound->synthVoice (0).state, 4);

    // Eight release time constants of 12 ms later the level is e^-8 of what it was.
    render (*sound, 8 * 576);
    EXPECT_NEAR (voice.level, released * std::exp (-8.0f), released * std::exp (-8.0f) * 1.0e-3f);

    // Delay repeats (feedback 0.45 every 0.375 s), reverb tails and the synth's 0.5 s release
    // are all gone after 12 s, and the sound renders nothing at all.
    render (*sound, releaseSamples (12.0));
    EXPECT_TRUE (sound->synthIdle());
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    buffer.setSample (0, 7, 0.25f);
    sound->renderBlock (buffer, {});
    EXPECT_EQ (buffer.getSample (0, 7), 0.25f);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.25f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 256), 0.0f);
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ (sound->meter (m), 0.0f) << m;
}

TEST (DemoSound, ASlideGlidesIntoTheNextNoteWithoutANewAttack)
{
    auto sound = makeSound();
    const int glideLength = (int) (0.06 * rate); // 2880 samples
    sound->queueEvent (melodic (0, 57, 48000, 0, true)); // 220 Hz, asks to glide
    render (*sound, 1000);
    const auto& voice = sound->melodicVoice (0);
    const float peakBefore = voice.peak;

    sound->queueEvent (melodic (0, 69, 4000)); // 440 Hz
    render (*sound, 1);
    EXPECT_EQ (voice.attackCounter, 0);
    EXPECT_EQ (voice.peak, peakBefore);
    EXPECT_EQ (voice.glideCounter, glideLength - 1);
    EXPECT_NEAR (voice.frequency, 220.0 + 220.0 / glideLength, 1.0e-9);

    render (*sound, glideLength / 2 - 1);
    EXPECT_NEAR (voice.frequency, 330.0, 1.0e-9);
    render (*sound, glideLength / 2);
    EXPECT_NEAR (voice.frequency, 440.0, 1.0e-9);

    // The gliding note brought its own length: the gate closes 4000 samples after it arrived.
    render (*sound, 4000 - glideLength - 1);
    EXPECT_TRUE (voice.active);
    render (*sound, 1);
    EXPECT_FALSE (voice.active);

    // Without the slide flag, or once the gate has closed, the next note attacks afresh.
    for (const bool slide : { false, true })
    {
        auto fresh = makeSound();
        fresh->queueEvent (melodic (0, 57, slide ? 100 : 48000, 0, slide));
        render (*fresh, 1000);
        fresh->queueEvent (melodic (0, 69, 4000));
        render (*fresh, 1);
        EXPECT_EQ (fresh->melodicVoice (0).frequency, 440.0) << slide;
        EXPECT_EQ (fresh->melodicVoice (0).attackCounter, (int) (0.003 * rate) - 1) << slide;
    }
}

TEST (DemoSound, AnAccentOpensTheFilterFurther)
{
    struct Case
    {
        int channelIndex;
        bool accent;
        float cutoff;
    };
    const Case cases[] = {
        { 0, true, 300.0f + 0.6f * 4200.0f * 1.5f }, // 4080 Hz
        { 0, false, 300.0f + 0.6f * 4200.0f },       // 2820 Hz
        { 5, true, 440.0f + 0.4f * 4200.0f * 1.5f },
        { 7, true, 270.0f + 0.8f * 4200.0f * 1.5f },
    };
    for (const auto& c : cases)
    {
        auto sound = makeSound();
        sound->queueEvent (melodic (c.channelIndex, 60, 1000, 0, false, c.accent));
        render (*sound, 1);
        const auto& voice = sound->melodicVoice (c.channelIndex);
        EXPECT_FLOAT_EQ (voice.cutoff, c.cutoff);
        EXPECT_FLOAT_EQ (voice.cutoffTarget, sound->strip (c.channelIndex).frequency);
        const float expectedPeak = (c.accent ? 1.0f : 0.85f) * (0.7f + 0.3f * 100.0f / 127.0f);
        EXPECT_FLOAT_EQ (voice.peak, expectedPeak);
    }
}

//==============================================================================
// The voices' per-sample rules worked with the library's tan, tanh and sin, one sample at a time,
// against which the render's own faster forms must hold within 1e-5 of full scale.

/** One melodic note from its start on a channel with the given preset, as the rules give it. */
std::vector<float> melodicReference (double sampleRate, int samples, int note, int velocity, bool accent, bool pulse,
                                     float baseCutoff, float amount, double decayTime)
{
    const double frequency = 440.0 * std::pow (2.0, (note - 69) / 12.0);
    const float peakLevel = (pulse ? 0.9f : 1.0f) * (accent ? 1.0f : 0.85f) * (0.7f + 0.3f * (float) velocity / 127.0f);
    const float sustain = 0.55f * peakLevel;
    const auto decay = (float) std::exp (-1.0 / ((accent ? 0.7 : 1.0) * decayTime * sampleRate));
    const int attack = std::max (1, (int) (0.003 * sampleRate));
    const float attackStep = peakLevel / (float) attack;
    const float cutoffTarget = baseCutoff;
    float cutoff = std::min (baseCutoff + amount * 4200.0f * (accent ? 1.5f : 1.0f), 12000.0f);
    float level = 0.0f;
    int attackLeft = attack, cutoffHold = attack;
    double phase = 0.0, s[4] {};

    const auto saw = [] (double p, double q)
    {
        double b = 0.0;
        if (p < q)
            b = 2.0 * (p / q) - (p / q) * (p / q) - 1.0;
        else if (p > 1.0 - q)
            b = ((p - 1.0) / q) * ((p - 1.0) / q) + 2.0 * ((p - 1.0) / q) + 1.0;
        return (2.0 * p - 1.0) - b;
    };
    const auto wrap = [] (double p) { return p >= 1.0 ? p - std::floor (p) : p; };

    std::vector<float> out;
    for (int i = 0; i < samples; ++i)
    {
        if (attackLeft >= 1)
        {
            level += attackStep;
            --attackLeft;
        }
        else
        {
            level = sustain + (level - sustain) * decay;
        }
        if (cutoffHold >= 1)
            --cutoffHold;
        else
            cutoff = cutoffTarget + (cutoff - cutoffTarget) * decay;

        const double q = frequency / sampleRate;
        double oscillator = saw (phase, q);
        if (pulse)
            oscillator = (oscillator - saw (wrap (phase + 0.5), q)) * 0.5;
        phase = wrap (phase + q);

        const double fc = cutoff < 12.0f ? 12.0 : std::min ((double) cutoff, 0.49 * sampleRate);
        const double g = std::tan (juce::MathConstants<double>::pi * fc / sampleRate);
        const double G = g / (1.0 + g);
        const double x = oscillator * 1.25 + 1.0e-18;
        const double S = G * G * G * (1 - G) * s[0] + G * G * (1 - G) * s[1] + G * (1 - G) * s[2] + (1 - G) * s[3];
        const double k = 2.2825;
        double u = x - k * (G * G * G * G * x + S) / (1.0 + k * G * G * G * G);
        u = 10.0 * u / (std::abs (u) + 10.0);
        double input = u, third = 0.0;
        for (int stage = 0; stage < 4; ++stage)
        {
            const double v = G * (input - s[stage]);
            const double y = s[stage] + v;
            s[stage] = y + v;
            input = y;
            if (stage == 2)
                third = y;
        }
        const double signal = third * 1.935 * level;
        const double drive = std::clamp (3.7 * signal, -1.0, 1.0);
        out.push_back ((float) (std::tanh (2.5 * drive) / std::tanh (2.5) / 1.36 * 0.18));
    }
    return out;
}

TEST (DemoSound, AMelodicNoteFollowsItsOscillatorLadderAndShaperSampleBySample)
{
    struct Case
    {
        double sampleRate;
        int channelIndex; // its preset: pan, pulse, base cutoff, amount, decay time
        double pan;
        bool pulse;
        float baseCutoff, amount;
        double decayTime;
        int note, velocity;
        bool accent;
    };
    const Case cases[] = {
        { 48000.0, 0, 0.0, false, 300.0f, 0.6f, 0.18, 45, 100, true },
        { 48000.0, 0, 0.0, false, 300.0f, 0.6f, 0.18, 69, 40, false },
        { 44100.0, 10, 0.4, true, 260.0f, 0.8f, 0.17, 33, 127, true },
        { 96000.0, 14, 0.7, false, 450.0f, 0.65f, 0.13, 81, 90, true },
        { 44100.0, 5, -0.7, false, 440.0f, 0.4f, 0.12, 96, 110, true },
    };
    for (const auto& c : cases)
    {
        auto sound = makeSound (c.sampleRate);
        // A release first closes the effect sends for 150 ms, so the output is the dry voice alone.
        sound->requestReset();
        sound->queueEvent (melodic (c.channelIndex, c.note, 100000, 0, false, c.accent, 0, c.velocity));
        const auto out = render (*sound, dryWindow);
        const auto expected = melodicReference (c.sampleRate, dryWindow, c.note, c.velocity, c.accent, c.pulse,
                                                c.baseCutoff, c.amount, c.decayTime);
        const auto leftGain = std::sqrt (2.0) * std::cos ((c.pan + 1.0) * juce::MathConstants<double>::pi / 4.0);
        ASSERT_GT (peak (out.left), 0.01f) << c.note;
        for (int i = 0; i < dryWindow; ++i)
            ASSERT_NEAR (out.left[(size_t) i], expected[(size_t) i] * leftGain, 1.0e-5) << "note " << c.note << ", sample " << i;
    }
}

TEST (DemoSound, MelodicNotesStartedApartAddUpToTheirRulesSampleBySample)
{
    // Five voices (one more than a vector of four) joining one by one at offsets that split the
    // block, each sounding by its own rule and panned by its channel.
    struct Voice
    {
        int channelIndex;
        double pan;
        bool pulse;
        float baseCutoff, amount;
        double decayTime;
        int note, velocity, offset;
        bool accent;
    };
    const Voice voices[] = {
        { 0, 0.0, false, 300.0f, 0.6f, 0.18, 45, 100, 0, true },
        { 1, -0.4, false, 230.0f, 0.7f, 0.22, 52, 80, 37, false },
        { 5, -0.7, false, 440.0f, 0.4f, 0.12, 64, 110, 100, true },
        { 10, 0.4, true, 260.0f, 0.8f, 0.17, 40, 127, 301, false },
        { 14, 0.7, false, 450.0f, 0.65f, 0.13, 71, 90, 480, true },
    };
    for (const double sampleRate : { 44100.0, 48000.0 })
    {
        auto sound = makeSound (sampleRate);
        sound->requestReset();
        std::vector<double> left ((size_t) dryWindow, 0.0), right ((size_t) dryWindow, 0.0);
        for (const auto& v : voices)
        {
            sound->queueEvent (melodic (v.channelIndex, v.note, 100000, v.offset, false, v.accent, 0, v.velocity));
            const auto expected = melodicReference (sampleRate, dryWindow - v.offset, v.note, v.velocity, v.accent, v.pulse,
                                                    v.baseCutoff, v.amount, v.decayTime);
            const auto angle = (v.pan + 1.0) * juce::MathConstants<double>::pi / 4.0;
            for (int i = v.offset; i < dryWindow; ++i)
            {
                left[(size_t) i] += expected[(size_t) (i - v.offset)] * std::sqrt (2.0) * std::cos (angle);
                right[(size_t) i] += expected[(size_t) (i - v.offset)] * std::sqrt (2.0) * std::sin (angle);
            }
        }
        const auto out = render (*sound, dryWindow);
        for (int i = 0; i < dryWindow; ++i)
        {
            ASSERT_NEAR (out.left[(size_t) i], DemoSound::clip ((float) left[(size_t) i]), 1.0e-5) << sampleRate << ", sample " << i;
            ASSERT_NEAR (out.right[(size_t) i], DemoSound::clip ((float) right[(size_t) i]), 1.0e-5) << sampleRate << ", sample " << i;
        }
    }
}

/** The clap's noise and band-pass as the rules give them: white noise from the sound's own
    xorshift generator (shared by every voice, drawn in voice order) through a band-pass at
    1.4 kHz with a damping of 2.4. */
struct ClapReference
{
    explicit ClapReference (double sampleRate)
    {
        const double w = juce::MathConstants<double>::twoPi * 1400.0 / sampleRate;
        const double alpha = std::sin (w) / 2.4;
        b0 = (float) (alpha / (1.0 + alpha));
        a1 = (float) (-2.0 * std::cos (w) / (1.0 + alpha));
        a2 = (float) ((1.0 - alpha) / (1.0 + alpha));
    }

    float nextNoise()
    {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return (float) ((double) noise / 2147483648.0 - 1.0);
    }

    float filter (float x, float& z1, float& z2) const
    {
        const auto y = b0 * x + z1;
        z1 = 0.0f * x - a1 * y + z2;
        z2 = -b0 * x - a2 * y;
        return y;
    }

    float b0, a1, a2;
    std::uint32_t noise = 0x9e3779b9u;
};

TEST (DemoSound, AClapFollowsItsBurstsTailAndFilteredNoiseSampleBySample)
{
    // Three bursts of 0.5 exp (-(t mod 11 ms) / 10 ms) + 0.05 up to 33 ms, then 0.05 exp (-(t -
    // 33 ms) / 60 ms), on white noise through a band-pass at 1.4 kHz with a damping of 2.4. The
    // noise is the sound's own xorshift generator from its starting state.
    constexpr int velocity = 100;
    for (const double sampleRate : { 44100.0, 48000.0 })
    {
        auto sound = makeSound (sampleRate);
        sound->queueEvent (Event::drumHit (0, 4, 3, velocity));
        const int samples = (int) (0.2 * sampleRate);
        const auto out = render (*sound, samples);

        ClapReference clap (sampleRate);
        const float gain = 0.55f + 0.45f * (float) velocity / 127.0f;
        float z1 = 0.0f, z2 = 0.0f;
        for (int i = 0; i < samples; ++i)
        {
            const auto y = clap.filter (clap.nextNoise(), z1, z2);
            const double t = i / sampleRate;
            const double e = t < 0.033 ? 0.5 * std::exp (-std::fmod (t, 0.011) / 0.01) + 0.05
                                       : 0.05 * std::exp (-(t - 0.033) / 0.06);
            const auto expected = DemoSound::clip (0.5f * ((float) e * y * 4.0f * gain));
            ASSERT_NEAR (out.left[(size_t) i], expected, 1.0e-6) << sampleRate << ", sample " << i;
        }
    }
}

TEST (DemoSound, DrumsDrawTheSharedNoiseInVoiceOrder)
{
    // Two claps struck together on rhythm voices 4 and 9: each sample, voice 4 takes the
    // generator's next value, then voice 9; each filters its own values. The drum bus is the two
    // added in voice order, halved.
    constexpr double sampleRate = 48000.0;
    constexpr int velocities[2] = { 100, 60 };
    auto sound = makeSound (sampleRate);
    sound->queueEvent (Event::drumHit (0, 4, 3, velocities[0]));
    sound->queueEvent (Event::drumHit (0, 9, 3, velocities[1]));
    const int samples = (int) (0.05 * sampleRate);
    const auto out = render (*sound, samples);

    ClapReference clap (sampleRate);
    float z1[2] {}, z2[2] {};
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / sampleRate;
        const double e = t < 0.033 ? 0.5 * std::exp (-std::fmod (t, 0.011) / 0.01) + 0.05 : 0.05 * std::exp (-(t - 0.033) / 0.06);
        float sum = 0.0f;
        for (int k = 0; k < 2; ++k)
        {
            const auto y = clap.filter (clap.nextNoise(), z1[k], z2[k]);
            sum += (float) e * y * 4.0f * (0.55f + 0.45f * (float) velocities[k] / 127.0f);
        }
        ASSERT_NEAR (out.left[(size_t) i], DemoSound::clip (0.5f * sum), 1.0e-6) << "sample " << i;
    }
}

/** One drum hit of a tonal model (no noise) from its start, as the rules give it. */
std::vector<float> tonalDrumReference (double sampleRate, int samples, int model, int velocity)
{
    struct Tone
    {
        double start, end, sweepBase, sweepSeconds;
        float level, tau;
    };
    const Tone tones[] = { { 160.0, 48.0, 0.3, 0.09, 1.0f, 0.09f },  { 0, 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0, 0 },
                           { 0, 0, 0, 0, 0, 0 },                     { 110.0, 82.5, 0.75, 0.08, 0.8f, 0.16f },
                           { 160.0, 120.0, 0.75, 0.08, 0.8f, 0.16f }, { 220.0, 165.0, 0.75, 0.08, 0.8f, 0.16f },
                           { 250.0, 250.0, 0, 0, 0.6f, 0.09f },      { 330.0, 330.0, 0, 0, 0.6f, 0.09f },
                           { 420.0, 420.0, 0, 0, 0.6f, 0.09f },      { 0, 0, 0, 0, 0, 0 },
                           { 540.0, 540.0, 0, 0, 0.25f, 0.08f } };
    const auto& t = tones[model];
    const float gain = 0.55f + 0.45f * (float) velocity / 127.0f;
    const auto decay = (float) std::exp (-1.0 / (t.tau * sampleRate));
    const double sweep = t.sweepBase > 0.0 ? std::pow (t.sweepBase, 1.0 / (t.sweepSeconds * sampleRate)) : 0.0;
    const double twoPi = juce::MathConstants<double>::twoPi;
    double frequency = t.start, phase1 = 0.0, phase2 = 0.0;
    float level = t.level;
    const auto sign = [] (double v) { return v >= 0.0 ? 1.0 : -1.0; };

    std::vector<float> out;
    for (int i = 0; i < samples; ++i)
    {
        double oscillator = std::sin (phase1);
        if (model == 11)
        {
            oscillator = (sign (std::sin (phase1)) + sign (std::sin (phase2))) / 2.0;
            phase2 += twoPi * 800.0 / sampleRate;
            if (phase2 > twoPi)
                phase2 -= twoPi * std::floor (phase2 / twoPi);
        }
        phase1 += twoPi * frequency / sampleRate;
        if (phase1 > twoPi)
            phase1 -= twoPi * std::floor (phase1 / twoPi);
        if (sweep > 0.0 && frequency > t.end)
            frequency = std::max (t.end, frequency * sweep);
        const auto tone = (float) oscillator * level;
        if (model != 0 || i / sampleRate >= 0.02)
            level *= decay;
        out.push_back (0.5f * tone * gain);
    }
    return out;
}

TEST (DemoSound, TonalDrumsFollowTheirOscillatorSampleBySample)
{
    for (const int model : { 0, 4, 6, 7, 9, 11 })
    {
        for (const double sampleRate : { 44100.0, 48000.0 })
        {
            auto sound = makeSound (sampleRate);
            sound->queueEvent (Event::drumHit (0, 2, model, 90));
            const auto out = render (*sound, dryWindow);
            const auto expected = tonalDrumReference (sampleRate, dryWindow, model, 90);
            for (int i = 0; i < dryWindow; ++i)
                ASSERT_NEAR (out.left[(size_t) i], DemoSound::clip (expected[(size_t) i]), 1.0e-5)
                    << "model " << model << " at " << sampleRate << ", sample " << i;
        }
    }
}

//==============================================================================
TEST (DemoSound, SynthVoicesAreTakenInOrderAndTheOldestIsStolen)
{
    auto sound = makeSound();
    // Queued out of order: the block plays them by offset, note 67 first.
    for (int k = 0; k < 8; ++k)
        sound->queueEvent (Event::synth (DemoSound::synthStart, 7 - k, 60 + k, 100, 48000));
    sound->queueEvent (Event::synth (DemoSound::synthStart, 8, 70, 100, 48000));
    render (*sound, 16);

    const int expected[] = { 70, 66, 65, 64, 63, 62, 61, 60 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (sound->synthVoice (i).note, expected[i]) << i;

    // A continue gives the held voice a new length; a stop releases it but keeps it sounding.
    sound->queueEvent (Event::synth (DemoSound::synthContinue, 0, 66, 100, 1000));
    sound->queueEvent (Event::synth (DemoSound::synthStop, 0, 65, 0, 0));
    render (*sound, 1);
    EXPECT_EQ (sound->synthVoice (1).hold, 999);
    EXPECT_EQ (sound->synthVoice (2).state, 4);
    EXPECT_FALSE (sound->synthVoice (2).gate);

    // Stealing goes by age alone: voice 1 (note 66) is older than the releasing voice 2.
    sound->queueEvent (Event::synth (DemoSound::synthStart, 0, 80, 100, 1000));
    render (*sound, 1);
    EXPECT_EQ (sound->synthVoice (1).note, 80);
    EXPECT_EQ (sound->synthVoice (2).note, 65);

    // A continue for a note that no voice holds starts it, here on the now oldest voice 2.
    sound->queueEvent (Event::synth (DemoSound::synthContinue, 0, 90, 100, 1000));
    render (*sound, 1);
    EXPECT_EQ (sound->synthVoice (2).note, 90);
    EXPECT_EQ (sound->synthVoice (2).state, 1);
}

TEST (DemoSound, RetriggeringKeepsPhasesAndANewNoteDrawsThem)
{
    auto sound = makeSound();
    for (int k = 0; k < 8; ++k)
        sound->noteOn (60 + k, 100, 1000);
    sound->noteOn (70, 100, 1000);
    EXPECT_EQ (sound->synthVoice (0).note, 70);

    const auto before = sound->synthVoice (1);
    sound->noteOn (61, 0, 10);
    const auto& retriggered = sound->synthVoice (1);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ (retriggered.phases[p], before.phases[p]);
    EXPECT_FLOAT_EQ (retriggered.velocity, 1.0f / 127.0f);
    EXPECT_EQ (retriggered.hold, 10);
    EXPECT_GT (retriggered.stamp, sound->synthVoice (0).stamp);

    // Voice 2 is now the oldest; its new note draws new phases.
    const auto old = sound->synthVoice (2);
    sound->noteOn (72, 127, 0);
    const auto& stolen = sound->synthVoice (2);
    EXPECT_EQ (stolen.note, 72);
    EXPECT_EQ (stolen.hold, 1);
    EXPECT_NE (stolen.phases[0], old.phases[0]);
    EXPECT_NEAR (stolen.increments[2], 440.0 * std::pow (2.0, 3.0 / 12.0) / rate, 1.0e-12);

    // Notes outside 0..127 start nothing.
    sound->noteOn (128, 100, 100);
    sound->noteOn (-1, 100, 100);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE (sound->synthVoice (i).note, -1);
    EXPECT_EQ (sound->synthVoice (3).note, 63);
}

//==============================================================================
TEST (DemoSound, AReleaseRequestSilencesAndClearsTheEffects)
{
    auto sound = makeSound();
    for (int c = 0; c < 16; ++c)
        sound->queueEvent (melodic (c, 48 + c, releaseSamples (10.0), 0, false, false, c % 2));
    for (int k = 0; k < 8; ++k)
        sound->queueEvent (Event::synth (DemoSound::synthStart, 0, 60 + k, 100, releaseSamples (10.0)));
    for (int v = 0; v < 15; ++v)
        sound->queueEvent (Event::drumHit (0, v, v, 100));
    render (*sound, releaseSamples (0.5));
    ASSERT_FALSE (sound->drumsIdle());

    sound->requestReset();
    render (*sound, 1);
    EXPECT_TRUE (sound->drumsIdle());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (sound->synthVoice (i).state, 5) << i;
    for (int c = 0; c < 16; ++c)
        EXPECT_FALSE (sound->melodicVoice (c).active) << c;
    EXPECT_EQ (sound->reverbTail (0), 0);
    EXPECT_EQ (sound->holdOffSamples(), (int) (0.15 * rate) - 1);
    EXPECT_GT (sound->delay (0).silenceCounter, (int) sound->delay (0).left.size());

    // The fast release (12 ms) frees every synth voice well within 150 ms, and with the effects
    // cleared nothing is heard after the melodic release either.
    render (*sound, releaseSamples (0.15));
    EXPECT_TRUE (sound->synthIdle());
    const auto after = render (*sound, releaseSamples (0.5));
    EXPECT_EQ (peak (after.left), 0.0f);
    EXPECT_EQ (peak (after.right), 0.0f);
}

TEST (DemoSound, NotesQueuedAfterTheReleaseInTheSameBlockStillPlay)
{
    auto sound = makeSound();
    sound->noteOn (50, 100, 48000);
    render (*sound, 256);

    sound->requestReset();
    sound->queueEvent (Event::synth (DemoSound::synthStart, 10, 60, 100, 48000));
    render (*sound, 64);
    EXPECT_EQ (sound->synthVoice (0).state, 5);
    EXPECT_EQ (sound->synthVoice (1).note, 60);
    EXPECT_EQ (sound->synthVoice (1).state, 1);
}

TEST (DemoSound, EffectInputsStayClosedFor150msAfterARelease)
{
    auto sound = makeSound();
    sound->queueEvent (melodic (0, 60, releaseSamples (1.0)));
    sound->requestReset();
    const int delayLength = (int) sound->delay (0).left.size();

    render (*sound, releaseSamples (0.14));
    EXPECT_EQ (sound->reverbTail (0), 0);
    EXPECT_GT (sound->delay (0).silenceCounter, delayLength);

    render (*sound, releaseSamples (0.02));
    EXPECT_GT (sound->reverbTail (0), releaseSamples (1.9));
    EXPECT_LT (sound->delay (0).silenceCounter, 100);

    // The hold-off is time: spent in silence, it no longer holds back a later note.
    auto idle = makeSound();
    idle->requestReset();
    render (*idle, releaseSamples (0.2));
    EXPECT_EQ (idle->holdOffSamples(), 0);
    idle->queueEvent (melodic (0, 60, releaseSamples (1.0)));
    render (*idle, 512);
    EXPECT_GT (idle->reverbTail (0), releaseSamples (1.9));
}

//==============================================================================
TEST (DemoSound, DelaysFollowTheTempo)
{
    struct Case
    {
        double tempo;
        double seconds;
    };
    const Case cases[] = {
        { 120.0, 0.375 }, { 10.0, 2.25 }, { 19.9, 2.25 }, { 20.0, 2.25 }, { 300.0, 0.15 }, { 400.0, 0.1125 }, { 600.0, 0.1125 },
        { 0.0, 0.375 },   { -30.0, 0.375 }, { std::numeric_limits<double>::quiet_NaN(), 0.375 },
        { std::numeric_limits<double>::infinity(), 0.375 },
    };
    for (const auto& c : cases)
    {
        auto sound = makeSound();
        sound->queueEvent (melodic (0, 60, releaseSamples (3.5)));
        render (*sound, releaseSamples (3.0), c.tempo);
        for (int unit = 0; unit < 2; ++unit)
            EXPECT_NEAR (sound->delay (unit).targetSamples, c.seconds * rate, 1.0e-6) << c.tempo;
        // Device A feeds the first unit, whose time glides there with a 150 ms time constant.
        EXPECT_NEAR (sound->delay (0).delaySamples, c.seconds * rate, 0.5) << c.tempo;
    }
}

TEST (DemoSound, DelayLinesAreSizedForTwoAndAQuarterSeconds)
{
    struct Case
    {
        double rate;
        size_t length;
    };
    const Case cases[] = { { 44100.0, 99225 + 4 }, { 48000.0, 108000 + 4 }, { 5.0, 16 }, { 5.8, 14 + 4 } };
    for (const auto& c : cases)
    {
        auto sound = makeSound (c.rate);
        for (int unit = 0; unit < 2; ++unit)
        {
            EXPECT_EQ (sound->delay (unit).left.size(), c.length) << c.rate;
            EXPECT_EQ (sound->delay (unit).right.size(), c.length) << c.rate;
        }
    }

    // A rate that is no number plays at 48 kHz; an absurd one is held at 768 kHz.
    EXPECT_EQ (makeSound (std::numeric_limits<double>::quiet_NaN())->getRate(), 48000.0);
    EXPECT_EQ (makeSound (std::numeric_limits<double>::infinity())->getRate(), 48000.0);
    EXPECT_EQ (makeSound (-44100.0)->getRate(), 48000.0);
    EXPECT_EQ (makeSound (1.0e12)->getRate(), 768000.0);
}

TEST (DemoSound, ABassDrumDucksTheTonalPartsButNotItself)
{
    // A: a melodic note; B: the same with a bass drum at velocity 127; C: the drum alone. In the
    // dry window, wherever the clipper stays out of it, (B - C) / A is the ducking gain.
    auto onlyNote = makeSound(), both = makeSound(), onlyDrum = makeSound();
    onlyNote->queueEvent (melodic (0, 48, releaseSamples (1.0)));
    both->queueEvent (melodic (0, 48, releaseSamples (1.0)));
    both->queueEvent (Event::drumHit (0, 0, 0, 127));
    onlyDrum->queueEvent (Event::drumHit (0, 0, 0, 127));
    const auto a = render (*onlyNote, dryWindow), b = render (*both, dryWindow), c = render (*onlyDrum, dryWindow);

    // The ducking level follows a target of 1 with 4 ms while the target falls with 33.3 ms:
    // level(t) = 33.3 / 29.3 (e^(-t/33.3) - e^(-t/4)), at most 0.749 near 9.6 ms, which is a
    // gain of 10^(-4.5 x 0.749 / 20) = 0.678. Never below -4.5 dB.
    double lowest = 1.0;
    int lowestAt = -1;
    for (int i = 0; i < dryWindow; ++i)
    {
        if (std::abs (a.left[(size_t) i]) < 1.0e-3f || std::abs (b.left[(size_t) i]) >= 0.5f
            || std::abs (c.left[(size_t) i]) >= 0.5f)
            continue;
        const double gain = (b.left[(size_t) i] - c.left[(size_t) i]) / a.left[(size_t) i];
        EXPECT_GE (gain, std::pow (10.0, -4.5 / 20.0) - 1.0e-3) << i;
        EXPECT_LE (gain, 1.0 + 1.0e-3) << i;
        if (gain < lowest)
        {
            lowest = gain;
            lowestAt = i;
        }
    }
    EXPECT_NEAR (lowest, 0.678, 0.01);
    EXPECT_NEAR (lowestAt, 0.0096 * rate, 60);
}

TEST (DemoSound, TheOutputStageClipsSoftly)
{
    struct Case
    {
        float in, out;
    };
    const Case cases[] = {
        { 0.0f, 0.0f },
        { 0.3f, 0.3f },
        { -0.5f, -0.5f },
        { 0.75f, 0.5f + 0.25f * std::tanh (1.0f) },
        { 2.0f, 0.5f + 0.25f * std::tanh (6.0f) },
        { -2.0f, -(0.5f + 0.25f * std::tanh (6.0f)) },
        { 1.0e30f, 0.75f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (DemoSound::clip (c.in), c.out) << c.in;
    EXPECT_LT (DemoSound::clip (2.0f), 0.75f);
}

TEST (DemoSound, TheClipperFollowsItsTanhKneeAcrossTheWholeRange)
{
    // The knee is worked out without the library's tanh; every input from -6 to 6 in steps of
    // 1/4096, and a few far beyond, must land within 1e-7 of 0.5 + 0.25 tanh (4 (|x| - 0.5)) (the
    // library's float tanh lands within 5e-8).
    const auto rule = [] (double x) {
        const double magnitude = std::abs (x);
        if (magnitude <= 0.5)
            return x;
        return std::copysign (0.5 + 0.25 * std::tanh (4.0 * (magnitude - 0.5)), x);
    };
    for (int i = -6 * 4096; i <= 6 * 4096; ++i)
    {
        const auto x = (float) i / 4096.0f;
        ASSERT_NEAR (DemoSound::clip (x), rule (x), 1.0e-7) << x;
    }
    for (const float x : { 0.5000001f, -0.5000001f, 25.0f, -1.0e6f, 3.0e38f })
        EXPECT_NEAR (DemoSound::clip (x), rule (x), 1.0e-7) << x;
}

TEST (DemoSound, TheRoomSoundsAsTheLibraryReverbSampleBySample)
{
    // The room takes its pieces up to its shortest line at a time; the library's reverb goes
    // sample by sample. Blocks longer and shorter than a piece, a rate whose lines are short,
    // and a parameter change mid-way (its smoothing) must all give the same samples.
    for (const double sampleRate : { 22050.0, 48000.0, 96000.0 })
    {
        juce::Reverb::Parameters p;
        p.roomSize = 0.72f;
        p.damping = 0.45f;
        p.wetLevel = 1.0f / 3.0f;
        p.dryLevel = 0.0f;
        p.width = 1.0f;
        DemoReverb room;
        juce::Reverb library;
        room.setSampleRate (sampleRate);
        room.setParameters (p);
        library.setSampleRate (sampleRate);
        library.setParameters (p);

        std::mt19937 random (7);
        std::uniform_real_distribution<float> signal (-0.5f, 0.5f);
        const int blockLengths[] = { 512, 1, 37, 4096, 300, 64 };
        int done = 0;
        for (int round = 0; round < 24; ++round)
        {
            const int n = blockLengths[round % 6];
            if (round == 12)
            {
                p.roomSize = 0.38f;
                p.damping = 0.65f;
                room.setParameters (p);
                library.setParameters (p);
            }
            std::vector<float> roomL ((size_t) n), roomR ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                roomL[(size_t) i] = signal (random);
                roomR[(size_t) i] = round % 3 == 2 ? 0.0f : signal (random);
            }
            auto libraryL = roomL, libraryR = roomR;
            room.processStereo (roomL.data(), roomR.data(), n);
            library.processStereo (libraryL.data(), libraryR.data(), n);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (roomL[(size_t) i], libraryL[(size_t) i]) << sampleRate << ", sample " << done + i;
                ASSERT_EQ (roomR[(size_t) i], libraryR[(size_t) i]) << sampleRate << ", sample " << done + i;
            }
            done += n;
        }
        EXPECT_GT (done, 3 * (int) (1617 * sampleRate / 44100)); // past the longest comb several times
    }
}

TEST (DemoSound, AOneChannelBufferGetsHalfTheSumOfBothSides)
{
    const auto fill = [] (DemoSound& sound) {
        sound.queueEvent (melodic (5, 60, 20000));
        sound.queueEvent (Event::synth (DemoSound::synthStart, 100, 67, 90, 20000));
        sound.queueEvent (Event::drumHit (300, 2, 13, 110));
    };
    auto stereo = makeSound(), mono = makeSound();
    fill (*stereo);
    fill (*mono);
    const auto both = render (*stereo, 24000);
    const auto single = render (*mono, 24000, 120.0, 512, 1);
    ASSERT_LT (std::max (peak (both.left), peak (both.right)), 0.5f);
    ASSERT_GT (peak (single.left), 0.01f);
    for (size_t i = 0; i < single.left.size(); ++i)
        ASSERT_NEAR (single.left[i], 0.5f * (both.left[i] + both.right[i]), 1.0e-6f) << i;
}

TEST (DemoSound, LongBlocksSoundTheSameAsShortOnes)
{
    // Blocks longer than the 4,096-sample work buffers are rendered in chunks.
    struct Timed
    {
        int at;
        Event event;
    };
    const Timed timeline[] = {
        { 0, melodic (0, 60, 6000, 0, false, false, 0) },
        { 0, Event::drumHit (0, 0, 0, 120) },
        { 3000, Event::synth (DemoSound::synthStart, 0, 64, 100, 5000) },
        { 4095, melodic (3, 67, 3000, 0, false, true, 1) },
        { 4096, Event::drumHit (0, 5, 12, 90) },
        { 9000, Event::synth (DemoSound::synthStop, 0, 64, 0, 0) },
    };
    constexpr int total = 10000;

    auto whole = makeSound();
    for (const auto& t : timeline)
    {
        auto e = t.event;
        e.offset = t.at;
        whole->queueEvent (e);
    }
    const auto one = render (*whole, total, 120.0, total);

    auto pieces = makeSound();
    Stereo many;
    for (int start = 0; start < total; start += 100)
    {
        for (const auto& t : timeline)
        {
            if (t.at >= start && t.at < start + 100)
            {
                auto e = t.event;
                e.offset = t.at - start;
                pieces->queueEvent (e);
            }
        }
        render (*pieces, 100, many, 120.0, 100);
    }

    ASSERT_EQ (one.left.size(), many.left.size());
    for (size_t i = 0; i < one.left.size(); ++i)
    {
        ASSERT_NEAR (one.left[i], many.left[i], 1.0e-6f) << i;
        ASSERT_NEAR (one.right[i], many.right[i], 1.0e-6f) << i;
    }
}

TEST (DemoSound, BothLadderBuildsGiveTheSameSamples)
{
    // The widest build the processor runs is the one a new sound uses; where that is the
    // 256-bit one, it must give exactly the samples of the portable one, whatever the number of
    // voices (full vectors and padded ones), accents, glides, both devices and a shrill note;
    // the synthesiser's voices, which the same choice builds, in a full group and a part one,
    // through attack, decay, sustain, a stop and a retrigger.
    if (DemoSound::widestLadderBuild() != DemoSound::LadderBuild::wide)
        GTEST_SKIP() << "this processor runs only the portable ladders";

    struct Result
    {
        Stereo out;
        std::vector<double> states; // every voice's ladder stages part-way through, where a rounding apart shows before it reaches a sample
    };
    const auto renderWith = [] (DemoSound::LadderBuild build)
    {
        auto sound = makeSound();
        EXPECT_EQ (sound->ladderBuild(), DemoSound::LadderBuild::wide);
        sound->useLadderBuild (build);
        EXPECT_EQ (sound->ladderBuild(), build);
        for (int c = 0; c < 5; ++c)
            sound->queueEvent (melodic (c, 36 + 7 * c, 3000, 13 * c, false, c % 2 == 1, c % 2));
        sound->queueEvent (melodic (15, 120, 8000, 40, false, true, 1, 127));
        for (int k = 0; k < 6; ++k)
            sound->queueEvent (Event::synth (DemoSound::synthStart, 11 * k, 43 + 5 * k, 50 + 12 * k, 20000 + 3000 * k));
        sound->queueEvent (Event::synth (DemoSound::synthStop, 300, 48, 0, 0));
        Result result;
        render (*sound, 2500, result.out);
        sound->queueEvent (Event::synth (DemoSound::synthStart, 17, 53, 127, 4000));
        for (int c = 0; c < 16; ++c)
            sound->queueEvent (melodic (c, 40 + 3 * c, 2000 + 100 * c, 7 * c, c % 3 == 0, c % 4 == 0, c % 2, 30 + 6 * c));
        render (*sound, 1500, result.out, 120.0, 333);
        for (int c = 0; c < DemoSound::channelStripCount; ++c)
            for (auto state : sound->melodicVoice (c).filterStates)
                result.states.push_back (state);
        for (int k = 0; k < DemoSound::voiceCount; ++k)
        {
            for (auto state : sound->synthVoice (k).filterStates)
                result.states.push_back (state);
            for (auto phase : sound->synthVoice (k).phases)
                result.states.push_back (phase);
        }
        render (*sound, 7500, result.out, 120.0, 333);
        return result;
    };

    const auto portable = renderWith (DemoSound::LadderBuild::portable);
    const auto wide = renderWith (DemoSound::LadderBuild::wide);
    ASSERT_EQ (portable.out.left.size(), wide.out.left.size());
    EXPECT_GT (peak (portable.out.left), 0.01f);
    for (size_t i = 0; i < portable.out.left.size(); ++i)
    {
        ASSERT_EQ (portable.out.left[i], wide.out.left[i]) << i;
        ASSERT_EQ (portable.out.right[i], wide.out.right[i]) << i;
    }
    EXPECT_NE (std::count (portable.states.begin(), portable.states.end(), 0.0), (std::ptrdiff_t) portable.states.size());
    for (size_t i = 0; i < portable.states.size(); ++i)
        ASSERT_EQ (portable.states[i], wide.states[i]) << "state " << i;
}

//==============================================================================
TEST (DemoSound, TheQueueHoldsOneHundredAndTwentyEightEvents)
{
    auto sound = makeSound();
    for (int i = 0; i < DemoSound::eventCapacity; ++i)
        EXPECT_TRUE (sound->queueEvent (Event::drumHit (i, i % 21, 7, 100)));
    EXPECT_FALSE (sound->queueEvent (Event::drumHit (0, 0, 0, 100)));
    EXPECT_EQ (sound->queuedEventCount(), DemoSound::eventCapacity);
    render (*sound, 64);
    EXPECT_EQ (sound->queuedEventCount(), 0);
}

TEST (DemoSound, SwitchedOffOrUnpreparedItPlaysNothingAndDropsTheQueue)
{
    auto off = makeSound();
    off->queueEvent (melodic (0, 60, 1000));
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    off->renderBlock (buffer, { 120.0, false });
    EXPECT_EQ (buffer.getMagnitude (0, 128), 0.0f);
    EXPECT_EQ (off->queuedEventCount(), 0);
    EXPECT_FALSE (off->melodicVoice (0).active);

    DemoSound unprepared;
    unprepared.queueEvent (melodic (0, 60, 1000));
    unprepared.renderBlock (buffer, {});
    EXPECT_EQ (buffer.getMagnitude (0, 128), 0.0f);
    EXPECT_EQ (unprepared.queuedEventCount(), 0);

    juce::AudioBuffer<float> empty (2, 0);
    auto sound = makeSound();
    sound->queueEvent (melodic (0, 60, 1000));
    sound->renderBlock (empty, {});
    EXPECT_EQ (sound->queuedEventCount(), 0);
}

TEST (DemoSound, MetersRiseWithTheSoundAndFallSixtyDecibelsPerSecond)
{
    auto sound = makeSound (44100.0);
    sound->decayMeters ({ 0.5f, 0.25f, 0.0f }, 0);
    EXPECT_EQ (sound->meter (DemoSound::melodicMeter), 0.5f);
    sound->decayMeters ({ 0.0f, 0.0f, 0.0f }, 44100);
    EXPECT_NEAR (sound->meter (DemoSound::melodicMeter), 0.5f * std::exp (-6.9f), 1.0e-7f);
    EXPECT_NEAR (sound->meter (DemoSound::drumMeter), 0.25f * std::exp (-6.9f), 1.0e-7f);
    sound->decayMeters ({ 0.0f, 0.0f, 0.0f }, 44100);
    EXPECT_EQ (sound->meter (DemoSound::drumMeter), 0.0f); // below 1e-6

    // The fall follows the block length and the rate, whichever changes (a second of 44.1 kHz
    // blocks after a change to 88.2 kHz is half as far down).
    sound->decayMeters ({ 0.5f, 0.0f, 0.0f }, 0);
    sound->decayMeters ({ 0.0f, 0.0f, 0.0f }, 22050);
    EXPECT_NEAR (sound->meter (DemoSound::melodicMeter), 0.5f * std::exp (-3.45f), 1.0e-7f);
    sound->prepare (88200.0);
    sound->decayMeters ({ 0.5f, 0.0f, 0.0f }, 0);
    sound->decayMeters ({ 0.0f, 0.0f, 0.0f }, 22050);
    EXPECT_NEAR (sound->meter (DemoSound::melodicMeter), 0.5f * std::exp (-1.725f), 1.0e-7f);

    auto drums = makeSound();
    drums->queueEvent (Event::drumHit (0, 0, 0, 127));
    render (*drums, 512);
    EXPECT_GT (drums->meter (DemoSound::drumMeter), 0.1f);
    EXPECT_EQ (drums->meter (DemoSound::melodicMeter), 0.0f);
    EXPECT_EQ (drums->meter (DemoSound::synthMeter), 0.0f);
}

//==============================================================================
Event randomEvent (std::mt19937& random, int blockLength, int sampleRate)
{
    const auto pick = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };
    const int offset = pick (-10, blockLength + 10);
    switch (pick (0, 4))
    {
        case 0:
            return Event::drumHit (offset, pick (-2, 22), pick (-1, 16), pick (-5, 135));
        case 1:
            return Event::synth ((DemoSound::EventKind) pick (1, 3), offset, pick (-5, 135), pick (-5, 135),
                                 pick (-10, 2 * sampleRate));
        case 2:
        {
            auto e = Event::synth (DemoSound::synthStart, offset, pick (0, 127), 100, 100);
            e.kind = pick (-3, 7); // kinds nobody writes
            return e;
        }
        default:
            return Event::melodic (offset, pick (-1, 2), pick (-2, 17), pick (-5, 135), pick (-5, 135), pick (0, 1) == 1,
                                   pick (0, 1) == 1, pick (-10, sampleRate));
    }
}

TEST (DemoSound, RandomStormsStayFiniteBoundedAndAllocationFree)
{
    const double rates[] = { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const double tempos[] = { 120.0, 0.0, -5.0, 1.0, 19.0, 1000.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity() };
    std::mt19937 random (20240611);

    for (const double sampleRate : rates)
    {
        auto sound = makeSound (sampleRate);
        juce::AudioBuffer<float> stereo (2, 8192), mono (1, 8192);
        long allocations = 0;
        int rendered = 0;
        int blocks = 0;

        while (rendered < (int) (1.5 * sampleRate) || blocks < 40)
        {
            const int shape = std::uniform_int_distribution<int> (0, 9) (random);
            const int length = shape == 0   ? 1
                               : shape == 1 ? 8192
                               : shape == 2 ? 4097
                                            : std::uniform_int_distribution<int> (1, 2048) (random);
            auto& buffer = shape % 4 == 3 ? mono : stereo;
            buffer.setSize (buffer.getNumChannels(), length, false, false, true);
            buffer.clear();

            std::vector<Event> queued;
            const int count = std::uniform_int_distribution<int> (0, 140) (random);
            for (int e = 0; e < count; ++e)
                queued.push_back (randomEvent (random, length, (int) sampleRate));
            const double tempo = std::uniform_int_distribution<int> (0, 3) (random) == 0
                                     ? tempos[(size_t) std::uniform_int_distribution<int> (0, 7) (random)]
                                     : std::uniform_real_distribution<double> (20.0, 300.0) (random);
            const bool reset = std::uniform_int_distribution<int> (0, 99) (random) == 0;
            const bool soundOn = std::uniform_int_distribution<int> (0, 49) (random) != 0;

            allocationCounter::arm();
            for (const auto& e : queued)
                sound->queueEvent (e);
            if (reset)
                sound->requestReset();
            sound->renderBlock (buffer, { tempo, soundOn });
            allocations += allocationCounter::disarm();

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                const float* samples = buffer.getReadPointer (ch);
                for (int i = 0; i < length; ++i)
                {
                    ASSERT_TRUE (std::isfinite (samples[i])) << sampleRate << " Hz, block " << blocks << ", sample " << i;
                    ASSERT_LE (std::abs (samples[i]), 0.75f) << sampleRate << " Hz, block " << blocks << ", sample " << i;
                }
            }
            // The meters see the parts before the clipper: sixteen shaped melodic voices stay
            // below 16 x 0.18 / 1.36, and nothing else may grow without bound either.
            ASSERT_LE (sound->meter (DemoSound::melodicMeter), 16.0f * 0.18f / 1.36f + 1.0e-4f);
            for (int m = 0; m < 3; ++m)
                ASSERT_TRUE (std::isfinite (sound->meter (m)) && sound->meter (m) < 25.0f) << m;
            rendered += length;
            ++blocks;
        }
        EXPECT_EQ (allocations, 0) << sampleRate << " Hz";
    }
}

TEST (DemoSound, AFullyLoadedBlockAllocatesNothing)
{
    auto sound = makeSound (44100.0);
    juce::AudioBuffer<float> buffer (2, 10000);
    long allocations = 0;
    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        allocationCounter::arm();
        for (int c = 0; c < 16; ++c)
            sound->queueEvent (melodic (c, 40 + c * 3, 20000, c * 10, c % 3 == 0, c % 2 == 0, c % 2));
        for (int k = 0; k < 8; ++k)
            sound->queueEvent (Event::synth ((DemoSound::EventKind) (1 + (block + k) % 3), k, 50 + k * 2, 100, 20000));
        for (int v = 0; v < 21; ++v)
            sound->queueEvent (Event::drumHit (v * 100, v, v % 15, 120));
        if (block == 10)
            sound->requestReset();
        sound->renderBlock (buffer, { 128.0, true });
        allocations += allocationCounter::disarm();
    }
    EXPECT_EQ (allocations, 0);

    // The counter itself works.
    allocationCounter::arm();
    ::operator delete (::operator new (16));
    EXPECT_EQ (allocationCounter::disarm(), 2);
}
} // namespace
