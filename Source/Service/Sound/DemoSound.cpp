#include "Service/Sound/DemoSound.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined (__x86_64__) && __has_include (<sys/platform/x86.h>)
    #include <sys/platform/x86.h>
    #define OSTREL_WIDE_LADDERS 1
#else
    #define OSTREL_WIDE_LADDERS 0
#endif

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

struct StripRow
{
    float pan;
    bool flag;
    float frequency, amount;
    double time;
};

// Per MIDI channel: where it sits in the stereo field and how its filter and envelope move.
constexpr StripRow stripRows[DemoSound::channelStripCount] = {
    { 0.0f, false, 300.0f, 0.6f, 0.18 },  { -0.4f, false, 230.0f, 0.7f, 0.22 },
    { 0.45f, false, 380.0f, 0.5f, 0.15 }, { -0.55f, false, 340.0f, 0.55f, 0.26 },
    { 0.6f, false, 240.0f, 0.7f, 0.24 },  { -0.7f, false, 440.0f, 0.4f, 0.12 },
    { 0.35f, false, 340.0f, 0.6f, 0.28 }, { -0.3f, false, 270.0f, 0.8f, 0.15 },
    { 0.65f, false, 420.0f, 0.55f, 0.2 }, { -0.5f, false, 360.0f, 0.45f, 0.3 },
    { 0.4f, true, 260.0f, 0.8f, 0.17 },   { -0.65f, false, 250.0f, 0.65f, 0.2 },
    { 0.55f, false, 320.0f, 0.4f, 0.3 },  { -0.35f, true, 240.0f, 0.7f, 0.21 },
    { 0.7f, false, 450.0f, 0.65f, 0.13 }, { -0.45f, false, 380.0f, 0.7f, 0.25 },
};

enum class NoiseFilter
{
    none,
    bandPass,
    highPass
};

struct DrumModel
{
    double toneHz;       // 0: no tone
    double endHz;        // where a sweeping tone settles
    double sweepBase;    // the frequency falls to this share over sweepSeconds; 0: no sweep
    double sweepSeconds;
    float toneLevel, toneTau;
    float noiseLevel, noiseTau;
    NoiseFilter filter;
    double filterHz, filterD;
};

constexpr DrumModel drumModels[DemoSound::drumModelCount] = {
    { 160.0, 48.0, 0.3, 0.09, 1.0f, 0.09f, 0.0f, 0.0f, NoiseFilter::none, 0.0, 1.0 },           // BD, EK
    { 190.0, 190.0, 0.0, 0.0, 0.5f, 0.05f, 0.6f, 0.08f, NoiseFilter::bandPass, 1800.0, 1.6 },   // SD
    { 1700.0, 1700.0, 0.0, 0.0, 0.6f, 0.006f, 0.3f, 0.004f, NoiseFilter::highPass, 3000.0, 1.4 }, // RS
    { 0.0, 0.0, 0.0, 0.0, 0.0f, 0.0f, 0.0f, 0.0f, NoiseFilter::bandPass, 1400.0, 2.4 },         // CP, CL
    { 110.0, 82.5, 0.75, 0.08, 0.8f, 0.16f, 0.0f, 0.0f, NoiseFilter::none, 0.0, 1.0 },          // LT
    { 160.0, 120.0, 0.75, 0.08, 0.8f, 0.16f, 0.0f, 0.0f, NoiseFilter::none, 0.0, 1.0 },         // MT
    { 220.0, 165.0, 0.75, 0.08, 0.8f, 0.16f, 0.0f, 0.0f, NoiseFilter::none, 0.0, 1.0 },         // HT
    { 250.0, 250.0, 0.0, 0.0, 0.6f, 0.09f, 0.0f, 0.0f, NoiseFilter::none, 0.0, 1.0 },           // LC
    { 330.0, 330.0, 0.0, 0.0, 0.6f, 0.09f, 0.0f, 0.0f, NoiseFilter::none, 0.0, 1.0 },           // MC
    { 420.0, 420.0, 0.0, 0.0, 0.6f, 0.09f, 0.0f, 0.0f, NoiseFilter::none, 0.0, 1.0 },           // HC
    { 0.0, 0.0, 0.0, 0.0, 0.0f, 0.0f, 0.25f, 0.03f, NoiseFilter::highPass, 5000.0, 1.4 },       // MA
    { 540.0, 540.0, 0.0, 0.0, 0.25f, 0.08f, 0.0f, 0.0f, NoiseFilter::none, 0.0, 1.0 },          // CB
    { 0.0, 0.0, 0.0, 0.0, 0.0f, 0.0f, 0.3f, 0.02f, NoiseFilter::highPass, 7000.0, 1.4 },        // CH
    { 0.0, 0.0, 0.0, 0.0, 0.0f, 0.0f, 0.25f, 0.12f, NoiseFilter::highPass, 7000.0, 1.4 },       // OH
    { 0.0, 0.0, 0.0, 0.0, 0.0f, 0.0f, 0.2f, 0.45f, NoiseFilter::highPass, 6000.0, 1.4 },        // CY
};

constexpr int bassDrumModel = 0;
constexpr int clapModel = 3;
constexpr int cowbellModel = 11;
constexpr double cowbellSecondHz = 800.0;
constexpr double bassDrumHoldSeconds = 0.02;

constexpr float melodicSilence = 1.0e-5f;
constexpr float drumSilence = 1.0e-4f;
constexpr float synthSilence = 1.0e-4f;
constexpr float duckFloor = 1.0e-4f;
constexpr float duckNegligible = 1.0e-9f; // far below audibility; keeps the decays out of denormals
constexpr float delaySilence = 1.0e-6f;
constexpr float ladderResonance = 2.2825f;
constexpr int synthFilterInterval = 16;

// The melodic shaper's output scale, so that a full drive lands at 0.18 / 1.36.
const float shaperScale = (float) (1.0 / std::tanh (2.5) / 1.36 * 0.18);

// The voices run these per sample, up to 45 voices at once: the library's tan, tanh and sin (a
// call each, and once most of the render's time) give way to inline forms whose errors lie far
// below what a 32-bit sample holds.

/** tanh x for |x| <= 2.5, the [9/8] Pade form: absolute error below 3e-7. For a float or a
    vector of floats, lane by lane the same arithmetic. */
template <typename Float>
inline Float tanhShaper (Float x) noexcept
{
    const Float z = x * x;
    return x * (2027025.0f + z * (270270.0f + z * (6930.0f + z * 36.0f)))
           / (2027025.0f + z * (945945.0f + z * (51975.0f + z * (630.0f + z))));
}

/** sin x for 0 <= x <= 2 pi, absolute error below 6e-8 (under the step of a 32-bit sample
    near full scale): the series to y^11, its terms grouped in pairs so that they are worked out
    side by side rather than one after another. */
inline double sinFullTurn (double x) noexcept
{
    constexpr double pi = juce::MathConstants<double>::pi;
    // sin x = -sin (x - pi), and sin y = sin (pi - y): fold onto [-pi/2, pi/2].
    double y = pi - x;
    if (y > pi / 2.0)
        y = pi - y;
    else if (y < -pi / 2.0)
        y = -pi - y;
    const double z = y * y, z2 = z * z;
    const double low = 1.0 - z * (1.0 / 6.0);
    const double middle = 1.0 / 120.0 - z * (1.0 / 5040.0);
    const double high = 1.0 / 362880.0 - z * (1.0 / 39916800.0);
    return y * (low + z2 * (middle + z2 * high));
}

inline double wrapUnit (double phase) noexcept
{
    return phase >= 1.0 ? phase - std::floor (phase) : phase;
}

/** Sawtooth with a polynomial correction at the jump, for a phase step q. */
inline double bandLimitedSaw (double p, double q) noexcept
{
    double correction = 0.0;
    if (p < q)
    {
        const double r = p / q;
        correction = 2.0 * r - r * r - 1.0;
    }
    else if (p > 1.0 - q)
    {
        const double r = (p - 1.0) / q;
        correction = r * r + 2.0 * r + 1.0;
    }
    return (2.0 * p - 1.0) - correction;
}

/** The synthesiser's filter factor per sample for a voice's level and the modulation's sine. */
inline float synthFilterFactor (double level, double sine, double rate) noexcept
{
    const double f = std::min ((level * level * 1600.0 + 900.0) * (1.0 + 0.2 * sine), 0.45 * rate);
    return (float) (1.0 - std::exp (-twoPi * f / rate));
}

inline double midiFrequency (int note) noexcept
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

inline int clampVelocity (int velocity) noexcept
{
    return juce::jlimit (1, 127, velocity);
}
/** The output stage's soft clipper (see DemoSound::clip). */
inline float softClip (float x) noexcept
{
    const auto magnitude = std::abs (x);
    // tanh a = (1 - e) / (1 + e) with e = exp (-2a), the exponential as 2^k e^r with |r| <=
    // ln 2 / 2 and e^r by its series to r^7 (relative error below 1e-8): no library call and no
    // branch, so that the output loop runs several samples at a time.
    const auto a = 4.0f * (magnitude - 0.5f);
    const auto y = std::max (-2.0f * a, -87.0f);
    const auto k = (y * 1.44269504f + 12582912.0f) - 12582912.0f; // nearest integer
    const auto r = (y - k * 0.693145752f) - k * 1.42860677e-6f;
    const auto series = 1.0f + r * (1.0f + r * (0.5f + r * (1.0f / 6.0f + r * (1.0f / 24.0f + r * (1.0f / 120.0f
                        + r * (1.0f / 720.0f + r * (1.0f / 5040.0f)))))));
    const auto e = series * std::bit_cast<float> (((std::int32_t) k + 127) << 23);
    const auto shaped = 0.5f + 0.25f * ((1.0f - e) / (1.0f + e));
    return magnitude <= 0.5f ? x : std::copysign (shaped, x);
}

} // namespace

//==============================================================================
DemoSound::Event DemoSound::Event::melodic (int offset, int device, int channelIndex, int note, int velocity,
                                            bool accent, bool glide, int length) noexcept
{
    Event e;
    e.offset = offset;
    e.kind = melodicNote;
    e.device = device;
    e.voice = channelIndex;
    e.note = note;
    e.velocity = velocity;
    e.accent = accent ? 1 : 0;
    e.glide = glide ? 1 : 0;
    e.length = length;
    return e;
}

DemoSound::Event DemoSound::Event::synth (EventKind kind, int offset, int note, int velocity, int length) noexcept
{
    Event e;
    e.offset = offset;
    e.kind = kind;
    e.note = note;
    e.velocity = velocity;
    e.length = length;
    return e;
}

DemoSound::Event DemoSound::Event::drumHit (int offset, int rhythmVoice, int drumModel, int velocity) noexcept
{
    Event e;
    e.offset = offset;
    e.drum = 1;
    e.voice = rhythmVoice;
    e.note = drumModel;
    e.velocity = velocity;
    return e;
}

//==============================================================================
void DemoSound::prepareDelayLine (DelayElement& element, double requestedRate)
{
    const double sampleRate = (requestedRate > 0.0 && std::isfinite (requestedRate)) ? std::min (requestedRate, maximumRate)
                                                                                     : fallbackRate;
    const auto a = (size_t) std::ceil (2.25 * sampleRate);
    const auto length = a < 13 ? (size_t) 16 : a + 4;
    element.left.assign (length, 0.0f);
    element.right.assign (length, 0.0f);
    element.smoothing = 1.0 - std::exp (-1.0 / (0.15 * sampleRate));
    element.damping = (float) (1.0 - std::exp (-twoPi * element.dampingFrequency / sampleRate));
    element.dampState[0] = element.dampState[1] = 0.0f;
    element.writeIndex = 0;
    element.delaySamples = element.targetSamples;
    element.silenceCounter = (int) length + 1;
}

void DemoSound::prepare (double sampleRate)
{
    ready.store (false, std::memory_order_release);
    rate = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? std::min (sampleRate, maximumRate) : fallbackRate;
    piOverRate = juce::MathConstants<double>::pi / rate;

    for (int i = 0; i < channelStripCount; ++i)
    {
        const auto& row = stripRows[i];
        auto& s = strips[(size_t) i];
        s.rate = rate;
        s.smoothing = (float) std::exp (-1.0 / (0.012 * rate));
        s.flag = row.flag;
        s.frequency = juce::jlimit (40.0f, 4000.0f, row.frequency);
        s.amount = juce::jlimit (0.0f, 1.0f, row.amount);
        s.time = juce::jlimit (0.02, 2.0, row.time);
        const auto t = (row.pan + 1.0) * juce::MathConstants<double>::pi / 4.0;
        s.leftGain = (float) (std::cos (t) * std::sqrt (2.0));
        s.rightGain = (float) (std::sin (t) * std::sqrt (2.0));
        s.device = 0;
        s.glideArmed = 0;
        melodicVoices[(size_t) i] = MelodicVoice {};
    }

    const struct
    {
        float wet, feedback, cutoff;
        bool inputLeft;
    } delayRows[2] = { { 0.15f, 0.3f, 3500.0f, true }, { 0.3f, 0.45f, 1800.0f, false } };
    for (size_t i = 0; i < delays.size(); ++i)
    {
        auto& d = delays[i];
        d.levelA = delayRows[i].wet;
        d.levelB = delayRows[i].feedback;
        d.dampingFrequency = delayRows[i].cutoff;
        d.flag = delayRows[i].inputLeft;
        d.targetSamples = 0.375 * rate;
        prepareDelayLine (d, rate);
    }

    for (auto& drum : drumVoices)
        drum = DrumVoice {};

    const float roomSizes[2] = { 0.38f, 0.72f };
    const float dampings[2] = { 0.65f, 0.45f };
    for (size_t i = 0; i < reverbs.size(); ++i)
    {
        juce::Reverb::Parameters p;
        p.roomSize = roomSizes[i];
        p.damping = dampings[i];
        p.wetLevel = 1.0f / 3.0f;
        p.dryLevel = 0.0f;
        p.width = 1.0f;
        p.freezeMode = 0.0f;
        reverbs[i].setSampleRate (rate);
        reverbs[i].setParameters (p);
        reverbs[i].reset();
        reverbTails[i] = 0;
    }

    for (auto& buffer : workBuffers)
        buffer.assign ((size_t) workBufferSize, 0.0f);
    workSize = workBufferSize;

    duckSmoothing = (float) (1.0 - std::exp (-1.0 / (0.004 * rate)));
    duckTargetDecay = (float) std::exp (-1.0 / (0.1 * rate / 3.0));
    duckLevel = duckTarget = 0.0f;

    synthAttackStep = (float) (1.0 / (0.3 * rate));
    synthDecayFactor = (float) std::exp (-1.0 / (0.2 * rate));
    synthReleaseFactor = (float) std::exp (-1.0 / (0.5 * rate));
    synthFastReleaseFactor = (float) std::exp (-1.0 / (0.012 * rate));
    lfoStep = 0.15 / rate;
    lfoPhase = 0.0;
    synthCountdown = 0;
    for (auto& v : synthVoices)
        v = SynthVoice {};
    synthFilterFactors.fill (0.0f);

    holdOff = 0;
    eventCount = 0;
    resetRequested.store (false);

    ready.store (true, std::memory_order_release);
}

//==============================================================================
bool DemoSound::queueEvent (const Event& event) noexcept
{
    if (eventCount >= eventCapacity)
        return false;
    events[(size_t) eventCount++] = event;
    return true;
}

bool DemoSound::drumsIdle() const noexcept
{
    return std::none_of (drumVoices.begin(), drumVoices.end(), [] (const DrumVoice& d) { return d.active != 0; });
}

bool DemoSound::synthIdle() const noexcept
{
    return std::all_of (synthVoices.begin(), synthVoices.end(), [] (const SynthVoice& v) { return v.state == 0; });
}

void DemoSound::decayMeters (const std::array<float, 3>& levels, int numSamples) noexcept
{
    if (numSamples != meterFallSamples || rate != meterFallRate)
    {
        meterFall = rate > 0.0 ? (float) std::exp (-6.9 * std::max (0, numSamples) / rate) : 0.0f;
        meterFallSamples = numSamples;
        meterFallRate = rate;
    }
    const auto fall = meterFall;
    for (size_t i = 0; i < meters.size(); ++i)
    {
        const auto level = std::isfinite (levels[i]) ? levels[i] : 0.0f;
        auto value = std::max (meters[i].load (std::memory_order_relaxed) * fall, level);
        if (value < 1.0e-6f)
            value = 0.0f;
        meters[i].store (value, std::memory_order_relaxed);
    }
}

float DemoSound::clip (float x) noexcept
{
    return softClip (x);
}

//==============================================================================
void DemoSound::noteOn (int note, int velocity, int hold) noexcept
{
    if (note < 0 || note > 127 || rate <= 0.0)
        return;

    int chosen = -1;
    for (int i = 0; i < voiceCount && chosen < 0; ++i)
        if (synthVoices[(size_t) i].note == note && synthVoices[(size_t) i].state != 0)
            chosen = i;
    for (int i = 0; i < voiceCount && chosen < 0; ++i)
        if (synthVoices[(size_t) i].state == 0)
            chosen = i;
    if (chosen < 0)
    {
        chosen = 0;
        for (int i = 1; i < voiceCount; ++i)
            if (synthVoices[(size_t) i].stamp < synthVoices[(size_t) chosen].stamp)
                chosen = i;
    }

    auto& v = synthVoices[(size_t) chosen];
    const bool restart = v.state == 0 || v.note != note;

    v.note = note;
    v.gate = 1;
    v.hold = std::max (hold, 1);
    v.state = 1;
    v.velocity = (float) clampVelocity (velocity) / 127.0f;

    const double f = midiFrequency (note);
    const double detune = std::pow (2.0, 7.0 / 1200.0);
    v.increments[0] = f * detune / rate;
    v.increments[1] = f / detune / rate;
    v.increments[2] = f / rate;
    v.increments[3] = 2.0 * f * std::pow (2.0, 3.0 / 1200.0) / rate;

    if (restart)
    {
        for (auto& phase : v.phases)
        {
            auto x = phaseRandomState;
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            phaseRandomState = x;
            phase = (double) x / 4294967296.0;
        }
    }

    v.stamp = ++allocationCounter;
}

//==============================================================================
void DemoSound::applyReset() noexcept
{
    for (auto& v : melodicVoices)
    {
        v.active = 0;
        v.hold = 0;
        v.attackCounter = 0;
        v.glideCounter = 0;
    }
    for (auto& s : strips)
        s.glideArmed = 0;

    for (auto& d : delays)
    {
        std::fill (d.left.begin(), d.left.end(), 0.0f);
        std::fill (d.right.begin(), d.right.end(), 0.0f);
        d.writeIndex = 0;
        d.dampState[0] = d.dampState[1] = 0.0f;
        d.delaySamples = d.targetSamples;
        d.silenceCounter = (int) d.left.size() + 1;
    }

    for (auto& drum : drumVoices)
        drum.active = 0;

    for (auto& v : synthVoices)
    {
        v.gate = 0;
        v.hold = 0;
        if (v.state != 0)
            v.state = 5;
    }

    for (auto& reverb : reverbs)
        reverb.reset();
    reverbTails = { 0, 0 };
    holdOff = (int) (0.15 * rate);
    duckLevel = duckTarget = 0.0f;
}

bool DemoSound::isIdle() const noexcept
{
    if (eventCount > 0 || ! drumsIdle() || ! synthIdle() || reverbTails[0] >= 1 || reverbTails[1] >= 1)
        return false;
    for (const auto& v : melodicVoices)
        if (v.active != 0 || v.level >= melodicSilence)
            return false;
    for (const auto& d : delays)
        if (d.silenceCounter <= (int) d.left.size())
            return false;
    return true;
}

void DemoSound::sortEvents() noexcept
{
    for (int i = 1; i < eventCount; ++i)
    {
        const auto moving = events[(size_t) i];
        int j = i - 1;
        while (j >= 0 && events[(size_t) j].offset > moving.offset)
        {
            events[(size_t) j + 1] = events[(size_t) j];
            --j;
        }
        events[(size_t) j + 1] = moving;
    }
}

//==============================================================================
void DemoSound::dispatch (const Event& event) noexcept
{
    if (event.drum != 0)
    {
        startDrum (event.voice, event.note, event.velocity);
        return;
    }

    switch (event.kind)
    {
        case melodicNote:
            startMelodicNote (event);
            break;

        case synthStart:
            noteOn (event.note, event.velocity, event.length);
            break;

        case synthContinue:
        {
            bool held = false;
            for (auto& v : synthVoices)
            {
                if (v.note == event.note && v.gate != 0)
                {
                    v.hold = std::max (1, event.length);
                    held = true;
                }
            }
            if (! held)
                noteOn (event.note, event.velocity, event.length);
            break;
        }

        case synthStop:
            for (auto& v : synthVoices)
            {
                if (v.note == event.note && v.gate != 0)
                {
                    v.gate = 0;
                    v.state = 4;
                }
            }
            break;

        default:
            break;
    }
}

void DemoSound::startMelodicNote (const Event& event) noexcept
{
    if (! juce::isPositiveAndBelow (event.voice, channelStripCount))
        return;

    auto& strip = strips[(size_t) event.voice];
    auto& v = melodicVoices[(size_t) event.voice];
    const double frequency = midiFrequency (juce::jlimit (0, 127, event.note));
    v.hold = std::max (1, event.length);

    if (strip.glideArmed != 0 && v.active != 0)
    {
        v.glideStart = v.frequency;
        v.glideTarget = frequency;
        v.glideLength = v.glideCounter = std::max (1, (int) (0.06 * rate));
    }
    else
    {
        const bool accent = event.accent != 0;
        v.frequency = v.glideStart = v.glideTarget = frequency;
        v.glideCounter = 0;
        v.active = 1;
        const auto u = (float) clampVelocity (event.velocity);
        v.peak = (strip.flag ? 0.9f : 1.0f) * (accent ? 1.0f : 0.85f) * (0.7f + 0.3f * u / 127.0f);
        v.sustain = 0.55f * v.peak;
        v.decayFactor = v.cutoffFactor = (float) std::exp (-1.0 / ((accent ? 0.7 : 1.0) * strip.time * rate));
        const int attack = std::max (1, (int) (0.003 * rate));
        v.attackCounter = v.cutoffHold = attack;
        v.attackStep = (v.peak - v.level) / (float) attack;
        v.cutoffTarget = strip.frequency;
        v.cutoff = std::min (strip.frequency + strip.amount * 4200.0f * (accent ? 1.5f : 1.0f), 12000.0f);
    }

    strip.glideArmed = event.glide != 0 ? 1 : 0;
    strip.device = event.device == 1 ? 1 : 0;
}

void DemoSound::startDrum (int voiceIndex, int model, int velocity) noexcept
{
    if (! juce::isPositiveAndBelow (voiceIndex, rhythmVoiceCount))
        return;

    auto& d = drumVoices[(size_t) voiceIndex];
    d = DrumVoice {};
    d.model = model;
    if (! juce::isPositiveAndBelow (model, drumModelCount))
        return;

    const auto& m = drumModels[model];
    const auto u = (float) clampVelocity (velocity);
    d.active = 1;
    d.gain = 0.55f + 0.45f * u / 127.0f;

    const auto decayFor = [this] (float tau) { return tau > 0.0f ? (float) std::exp (-1.0 / (tau * rate)) : 0.0f; };
    d.startFrequency = d.frequency = m.toneHz;
    d.endFrequency = m.endHz;
    d.sweepFactor = m.sweepBase > 0.0 ? std::pow (m.sweepBase, 1.0 / (m.sweepSeconds * rate)) : 0.0;
    d.toneLevel = m.toneLevel;
    d.toneDecay = decayFor (m.toneTau);
    d.noiseLevel = m.noiseLevel;
    d.noiseDecay = decayFor (m.noiseTau);

    if (m.filter != NoiseFilter::none)
    {
        const double w = twoPi * std::min (0.45 * rate, m.filterHz) / rate;
        const double c = std::cos (w);
        const double alpha = std::sin (w) / m.filterD;
        const double norm = 1.0 + alpha;
        if (m.filter == NoiseFilter::bandPass)
        {
            d.b0 = (float) (alpha / norm);
            d.b1 = 0.0f;
            d.b2 = -d.b0;
        }
        else
        {
            d.b0 = d.b2 = (float) ((1.0 + c) / 2.0 / norm);
            d.b1 = (float) (-(1.0 + c) / norm);
        }
        d.a1 = (float) (-2.0 * c / norm);
        d.a2 = (float) ((1.0 - alpha) / norm);
    }

    d.clapBurstStep = std::exp (-1.0 / (0.01 * rate));
    d.clapTailStep = std::exp (-1.0 / (0.06 * rate));

    if (model == bassDrumModel)
        duckTarget = std::max (duckTarget, d.gain);
}

//==============================================================================
void DemoSound::advanceDrumEnvelopes (DrumVoice& d, int index, int length) noexcept
{
    auto& run = drumRun;
    auto* tone = run.tone[index];
    auto* noiseScale = run.noiseScale[index];
    int life = 0, noiseLife = 0;
    // The phase steps by a product rather than a division per sample; they differ in the last
    // bit at most.
    const double twoPiOverRate = 2.0 * piOverRate;

    if (d.model == clapModel)
    {
        // Bursts of 0.5 exp (-(t mod 0.011) / 0.01) + 0.05 up to 33 ms, then a tail of
        // 0.05 exp (-(t - 0.033) / 0.06); each exponential is carried by its factor per sample
        // and worked out afresh where it starts. The clap's noise is scaled by 4 e, which is
        // e x noise x 4 to the bit, as 4 is a power of two.
        while (life < length)
        {
            const double t = d.samplesSinceHit / rate;
            double e;
            if (t < 0.033)
            {
                const double phase = std::fmod (t, 0.011);
                d.clapEnvelope = d.clapPhase >= 0.0 && phase > d.clapPhase ? d.clapEnvelope * d.clapBurstStep : std::exp (-phase / 0.01);
                d.clapPhase = phase;
                e = 0.5 * d.clapEnvelope + 0.05;
            }
            else
            {
                d.clapEnvelope = d.clapPhase > 1.0 ? d.clapEnvelope * d.clapTailStep : std::exp (-(t - 0.033) / 0.06);
                d.clapPhase = 2.0;
                e = 0.05 * d.clapEnvelope;
            }
            tone[life] = 0.0f;
            noiseScale[life] = (float) e * 4.0f;
            noiseLife = ++life;
            if (d.samplesSinceHit < std::numeric_limits<std::int32_t>::max())
                ++d.samplesSinceHit;
            if (t >= 0.033 && e < drumSilence)
            {
                d.active = 0;
                break;
            }
        }
    }
    else
    {
        // The voice's state in locals for the run: kept in the voice, the compiler would load
        // and store it around every sample, as the run's arrays might overlap it.
        const bool cowbell = d.model == cowbellModel;
        double phase1 = d.phase1, phase2 = d.phase2, frequency = d.frequency;
        const double endFrequency = d.endFrequency, sweepFactor = d.sweepFactor;
        float toneLevel = d.toneLevel, noiseLevel = d.noiseLevel;
        const float toneDecay = d.toneDecay, noiseDecay = d.noiseDecay;
        std::int32_t since = d.samplesSinceHit;
        // The bass drum's tone holds while samplesSinceHit / rate < the hold time: the first
        // count past it, found by the same division (which only grows with the count).
        std::int32_t holdEnd = 0;
        if (d.model == bassDrumModel)
        {
            holdEnd = (std::int32_t) std::ceil (bassDrumHoldSeconds * rate);
            while (holdEnd > 0 && (holdEnd - 1) / rate >= bassDrumHoldSeconds)
                --holdEnd;
            while (holdEnd / rate < bassDrumHoldSeconds)
                ++holdEnd;
        }

        while (life < length)
        {
            float out = 0.0f;
            if (toneLevel > 0.0f)
            {
                double oscillator;
                if (cowbell)
                {
                    // The sign of sin over a phase in [0, 2 pi]: non-negative up to pi (the double
                    // nearest pi lies just below it).
                    const auto sign = [] (double phase) { return phase <= juce::MathConstants<double>::pi ? 1.0 : -1.0; };
                    oscillator = (sign (phase1) + sign (phase2)) / 2.0;
                    phase2 += cowbellSecondHz * twoPiOverRate;
                    if (phase2 > twoPi)
                        phase2 -= twoPi * std::floor (phase2 / twoPi);
                }
                else
                {
                    oscillator = sinFullTurn (phase1);
                }
                phase1 += frequency * twoPiOverRate;
                if (phase1 > twoPi)
                    phase1 -= twoPi * std::floor (phase1 / twoPi);
                if (sweepFactor > 0.0 && frequency > endFrequency)
                    frequency = std::max (endFrequency, frequency * sweepFactor);

                out = (float) oscillator * toneLevel;
                if (since >= holdEnd)
                    toneLevel *= toneDecay;
            }
            tone[life] = out;
            // The noise level only falls, so the samples that draw noise come first.
            if (noiseLevel > 0.0f)
            {
                noiseScale[life] = noiseLevel;
                noiseLevel *= noiseDecay;
                noiseLife = life + 1;
            }
            ++life;
            if (since < std::numeric_limits<std::int32_t>::max())
                ++since;
            if (toneLevel < drumSilence && noiseLevel < drumSilence)
            {
                d.active = 0;
                break;
            }
        }

        d.phase1 = phase1;
        d.phase2 = phase2;
        d.frequency = frequency;
        d.toneLevel = toneLevel;
        d.noiseLevel = noiseLevel;
        d.samplesSinceHit = since;
    }

    run.life[index] = life;
    run.noiseLife[index] = noiseLife;
}

void DemoSound::filterDrumNoise (int length) noexcept
{
    // Four voices' filters per vector; the same float arithmetic per lane as one voice alone.
    using Floats = float __attribute__ ((vector_size (16)));
    using Integers = std::int32_t __attribute__ ((vector_size (16)));
    constexpr int width = 4;
    constexpr int groupCount = DrumRun::laneCount / width;
    auto& run = drumRun;

    alignas (16) float b0[DrumRun::laneCount] {}, b1[DrumRun::laneCount] {}, b2[DrumRun::laneCount] {};
    alignas (16) float a1[DrumRun::laneCount] {}, a2[DrumRun::laneCount] {};
    alignas (16) float z1[DrumRun::laneCount] {}, z2[DrumRun::laneCount] {};
    alignas (16) std::int32_t drawing[DrumRun::laneCount] {}; // samples the lane draws noise
    int laneVoice[DrumRun::laneCount];
    int lanes = 0;
    for (int v = 0; v < rhythmVoiceCount; ++v)
    {
        run.lane[v] = -1;
        if (run.noiseLife[v] <= 0)
            continue;
        const auto& d = drumVoices[(size_t) v];
        const int l = lanes++;
        run.lane[v] = l;
        laneVoice[l] = v;
        b0[l] = d.b0, b1[l] = d.b1, b2[l] = d.b2, a1[l] = d.a1, a2[l] = d.a2;
        z1[l] = d.z1, z2[l] = d.z2;
        drawing[l] = run.noiseLife[v];
    }
    if (lanes == 0)
        return;

    const int groups = (lanes + width - 1) / width;
    const auto load = [] (const float* p) { Floats v; std::memcpy (&v, p, sizeof (v)); return v; };
    const auto loadIntegers = [] (const std::int32_t* p) { Integers v; std::memcpy (&v, p, sizeof (v)); return v; };
    Floats B0[groupCount], B1[groupCount], B2[groupCount], A1[groupCount], A2[groupCount], Z1[groupCount], Z2[groupCount];
    Integers drawn[groupCount];
    for (int g = 0; g < groups; ++g)
    {
        B0[g] = load (b0 + g * width), B1[g] = load (b1 + g * width), B2[g] = load (b2 + g * width);
        A1[g] = load (a1 + g * width), A2[g] = load (a2 + g * width);
        Z1[g] = load (z1 + g * width), Z2[g] = load (z2 + g * width);
        drawn[g] = loadIntegers (drawing + g * width);
    }

    auto state = noiseState;
    alignas (16) float noise[DrumRun::laneCount] {};
    for (int t = 0; t < length; ++t)
    {
        // Voice by voice, as each would draw its sample's noise in turn.
        for (int l = 0; l < lanes; ++l)
        {
            if (t < drawing[l])
            {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                noise[l] = (float) ((double) state / 2147483648.0 - 1.0);
            }
        }
        for (int g = 0; g < groups; ++g)
        {
            const Floats x = load (noise + g * width);
            const Floats y = B0[g] * x + Z1[g];
            const Floats nextZ1 = B1[g] * x - A1[g] * y + Z2[g];
            const Floats nextZ2 = B2[g] * x - A2[g] * y;
            const Integers live = t < drawn[g];
            Z1[g] = live ? nextZ1 : Z1[g];
            Z2[g] = live ? nextZ2 : Z2[g];
            std::memcpy (run.filtered[t] + g * width, &y, sizeof (y));
        }
    }
    noiseState = state;

    for (int g = 0; g < groups; ++g)
    {
        std::memcpy (z1 + g * width, &Z1[g], sizeof (Floats));
        std::memcpy (z2 + g * width, &Z2[g], sizeof (Floats));
    }
    for (int l = 0; l < lanes; ++l)
    {
        auto& d = drumVoices[(size_t) laneVoice[l]];
        d.z1 = z1[l];
        d.z2 = z2[l];
    }
}

void DemoSound::renderDrumRun (int length, float* sum) noexcept
{
    auto& run = drumRun;
    std::fill_n (sum, length, 0.0f);
    bool any = false;
    for (int v = 0; v < rhythmVoiceCount; ++v)
    {
        auto& d = drumVoices[(size_t) v];
        run.life[v] = run.noiseLife[v] = 0;
        if (d.active != 0)
        {
            advanceDrumEnvelopes (d, v, length);
            any = true;
        }
    }
    if (! any)
        return;

    filterDrumNoise (length);

    // Voice by voice, so each sample's sum adds the voices in order.
    for (int v = 0; v < rhythmVoiceCount; ++v)
    {
        const int life = run.life[v], noiseLife = run.noiseLife[v];
        if (life == 0)
            continue;
        const auto gain = drumVoices[(size_t) v].gain;
        const auto* tone = run.tone[v];
        const auto* noiseScale = run.noiseScale[v];
        const int lane = run.lane[v];
        float out[maxRun];
        for (int t = 0; t < noiseLife; ++t)
            out[t] = tone[t] + run.filtered[t][lane] * noiseScale[t];
        for (int t = noiseLife; t < life; ++t)
            out[t] = tone[t];
        for (int t = 0; t < life; ++t)
            sum[t] += out[t] * gain;
    }
}

void DemoSound::renderMelodicRun (int length, MelodicMix& mix) noexcept
{
    auto& run = melodicRun;
    run.count = 0;
    run.rate = rate;
    run.piOverRate = piOverRate;
    for (int c = 0; c < channelStripCount; ++c)
    {
        const auto& v = melodicVoices[(size_t) c];
        if (v.active == 0 && v.level < melodicSilence)
            continue;

        // A silent voice can only start again at an event, so it sounds from the run's start.
        const auto k = (size_t) run.count++;
        run.channel[k] = c;
        for (size_t stage = 0; stage < 4; ++stage)
            run.states[stage][k] = v.filterStates[stage];
        const auto& strip = strips[(size_t) c];
        auto& lane = run.voice;
        lane[MelodicRun::laneActive][k] = v.active;
        lane[MelodicRun::laneHold][k] = v.hold;
        lane[MelodicRun::laneLevel][k] = v.level;
        lane[MelodicRun::laneAttackCounter][k] = v.attackCounter;
        lane[MelodicRun::laneAttackStep][k] = v.attackStep;
        lane[MelodicRun::laneSustain][k] = v.sustain;
        lane[MelodicRun::laneDecayFactor][k] = v.decayFactor;
        lane[MelodicRun::laneSmoothing][k] = strip.smoothing;
        lane[MelodicRun::laneCutoffHold][k] = v.cutoffHold;
        lane[MelodicRun::laneCutoff][k] = v.cutoff;
        lane[MelodicRun::laneCutoffTarget][k] = v.cutoffTarget;
        lane[MelodicRun::laneCutoffFactor][k] = v.cutoffFactor;
        lane[MelodicRun::laneGlideCounter][k] = v.glideCounter;
        lane[MelodicRun::laneGlideLength][k] = v.glideLength;
        lane[MelodicRun::laneGlideStart][k] = v.glideStart;
        lane[MelodicRun::laneGlideTarget][k] = v.glideTarget;
        lane[MelodicRun::laneFrequency][k] = v.frequency;
        lane[MelodicRun::laneStepFrequency][k] = v.stepFrequency;
        lane[MelodicRun::laneStep][k] = v.step;
        lane[MelodicRun::lanePhase][k] = v.phase;
        lane[MelodicRun::lanePulse][k] = strip.flag ? 1.0 : 0.0;
    }

    // The shaper and the mix four samples at a time, up to a whole number of vectors: the
    // samples past the run's end are worked out and never read.
    using Floats = float __attribute__ ((vector_size (16)));
    constexpr int width = 4;
    const int padded = (length + width - 1) / width * width;
    std::fill_n (mix.left, padded, 0.0f);
    std::fill_n (mix.right, padded, 0.0f);
    std::fill_n (mix.sum, padded, 0.0f);
    std::fill_n (mix.busA, padded, 0.0f);
    std::fill_n (mix.busB, padded, 0.0f);
    if (run.count == 0)
        return;

    runLadders (run, length);

    // Voice by voice, so each sample's sums add the voices in channel order.
    for (int k = 0; k < run.count; ++k)
    {
        const int c = run.channel[k];
        auto& v = melodicVoices[(size_t) c];
        for (size_t stage = 0; stage < 4; ++stage)
            v.filterStates[stage] = run.states[stage][k];
        const auto& lane = run.voice;
        v.active = lane[MelodicRun::laneActive][k] != 0.0 ? 1 : 0;
        v.hold = (std::int32_t) lane[MelodicRun::laneHold][k];
        v.level = (float) lane[MelodicRun::laneLevel][k];
        v.attackCounter = (std::int32_t) lane[MelodicRun::laneAttackCounter][k];
        v.cutoffHold = (std::int32_t) lane[MelodicRun::laneCutoffHold][k];
        v.cutoff = (float) lane[MelodicRun::laneCutoff][k];
        v.glideCounter = (std::int32_t) lane[MelodicRun::laneGlideCounter][k];
        v.frequency = lane[MelodicRun::laneFrequency][k];
        v.stepFrequency = lane[MelodicRun::laneStepFrequency][k];
        v.step = lane[MelodicRun::laneStep][k];
        v.phase = lane[MelodicRun::lanePhase][k];

        const auto& strip = strips[(size_t) c];
        const auto leftGain = strip.leftGain, rightGain = strip.rightGain;
        auto* bus = strip.device == 1 ? mix.busB : mix.busA;
        const auto* signal = run.signal[k];
        const auto load = [] (const float* p) { Floats vector; std::memcpy (&vector, p, sizeof (vector)); return vector; };
        const auto store = [] (float* p, const Floats& vector) { std::memcpy (p, &vector, sizeof (vector)); };
        for (int i = 0; i < padded; i += width)
        {
            const Floats x = { (float) signal[i], (float) signal[i + 1], (float) signal[i + 2], (float) signal[i + 3] };
            Floats drive = 3.7f * x;
            drive = drive < -1.0f ? -1.0f + Floats {} : drive;
            drive = drive > 1.0f ? 1.0f + Floats {} : drive;
            const Floats shaped = tanhShaper (2.5f * drive) * shaperScale;
            store (mix.sum + i, load (mix.sum + i) + shaped);
            store (bus + i, load (bus + i) + shaped);
            store (mix.left + i, load (mix.left + i) + shaped * leftGain);
            store (mix.right + i, load (mix.right + i) + shaped * rightGain);
        }
    }
}

DemoSound::LadderBuild DemoSound::widestLadderBuild() noexcept
{
#if OSTREL_WIDE_LADDERS
    // The C library's copy of what the loader found at start-up; no question to the processor.
    if (CPU_FEATURE_ACTIVE (AVX2))
        return LadderBuild::wide;
#endif
    return LadderBuild::portable;
}

DemoSound::LadderFunction DemoSound::laddersFor (LadderBuild build) noexcept
{
#if OSTREL_WIDE_LADDERS
    if (build == LadderBuild::wide)
        return &runMelodicLaddersWide;
#endif
    juce::ignoreUnused (build);
    return &runMelodicLadders;
}

DemoSound::LadderBuild DemoSound::ladderBuild() const noexcept
{
    return runLadders == &runMelodicLadders ? LadderBuild::portable : LadderBuild::wide;
}

void DemoSound::useLadderBuild (LadderBuild build) noexcept
{
    if (build == LadderBuild::wide && widestLadderBuild() != LadderBuild::wide)
        return;
    runLadders = laddersFor (build);
}

// The vectors never cross a call (the loop and its helpers are always inlined into both builds),
// so the compiler's note on their calling convention does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
namespace
{
// Vectors of doubles, and masks of their lanes, always inlined: a vector passed to or from a
// call built without AVX would be laid out differently.
struct VoiceLanes
{
    static constexpr int width = 4;
    using Lanes = double __attribute__ ((vector_size (32)));
    using Mask = long long __attribute__ ((vector_size (32)));
    using Floats = float __attribute__ ((vector_size (16)));
    using Integers = int __attribute__ ((vector_size (16)));

    [[gnu::always_inline]] static Lanes load (const double* p) noexcept { Lanes v; std::memcpy (&v, p, sizeof (v)); return v; }
    [[gnu::always_inline]] static void store (double* p, const Lanes& v) noexcept { std::memcpy (p, &v, sizeof (v)); }
    [[gnu::always_inline]] static bool any (const Mask& m) noexcept { return (m[0] | m[1] | m[2] | m[3]) != 0; }

    /** x - floor x for 0 <= x where x >= 1 (a phase moved past the end of its cycle). */
    [[gnu::always_inline]] static Lanes wrap (const Lanes& x) noexcept
    {
        const Lanes zero = {}, one = zero + 1.0;
        const Mask huge = x >= 2147483648.0;
        Lanes whole = __builtin_convertvector (__builtin_convertvector (huge ? zero : x, Integers), Lanes);
        if (any (huge))
            for (int lane = 0; lane < width; ++lane)
                whole[lane] = std::floor (x[lane]);
        return x >= one ? x - whole : x;
    }

    /** Sawtooth with a polynomial correction at the jump, for a phase step q; the correction's
        division only where some lane is at its jump. */
    [[gnu::always_inline]] static Lanes saw (const Lanes& p, const Lanes& q) noexcept
    {
        const Lanes zero = {}, one = zero + 1.0;
        const Mask below = p < q, above = p > one - q;
        Lanes correction = zero;
        if (any (below | above))
        {
            const Lanes r = (below ? p : p - one) / q;
            correction = below ? 2.0 * r - r * r - one : (above ? r * r + 2.0 * r + one : zero);
        }
        return (2.0 * p - one) - correction;
    }
};

/** The voices' envelopes, glides and oscillators over the run, four voices at a time, each lane
    by the same arithmetic (and in float where a voice keeps floats) as one voice sample by sample. */
template <typename Run>
[[gnu::always_inline]] inline void advanceVoiceLanes (Run& run, int count, int length) noexcept
{
    using V = VoiceLanes;
    constexpr int width = V::width;
    using Lanes = V::Lanes;
    using Mask = V::Mask;
    const auto toFloat = [] (const Lanes& v) __attribute__ ((always_inline)) { return __builtin_convertvector (v, V::Floats); };
    const auto toDouble = [] (const V::Floats& v) __attribute__ ((always_inline)) { return __builtin_convertvector (v, Lanes); };

    const Lanes zero = {};
    const Lanes one = zero + 1.0;
    const Lanes silence = zero + (double) melodicSilence;
    const Lanes rate = zero + run.rate, piOverRate = zero + run.piOverRate;
    const Lanes lowestCutoff = zero + 12.0, highestCutoff = zero + 0.49 * run.rate;

    for (int i = 0; i < count; i += width)
    {
        const auto field = [&] (int f) __attribute__ ((always_inline)) { return V::load (run.voice[f] + i); };
        Lanes active = field (Run::laneActive), hold = field (Run::laneHold), level = field (Run::laneLevel);
        Lanes attackCounter = field (Run::laneAttackCounter), cutoffHold = field (Run::laneCutoffHold);
        Lanes cutoff = field (Run::laneCutoff), glideCounter = field (Run::laneGlideCounter);
        Lanes frequency = field (Run::laneFrequency), stepFrequency = field (Run::laneStepFrequency);
        Lanes step = field (Run::laneStep), phase = field (Run::lanePhase);
        const Lanes glideLength = field (Run::laneGlideLength), glideStart = field (Run::laneGlideStart);
        const Lanes glideDistance = field (Run::laneGlideTarget) - glideStart;
        const auto attackStep = toFloat (field (Run::laneAttackStep)), sustain = toFloat (field (Run::laneSustain));
        const auto decayFactor = toFloat (field (Run::laneDecayFactor)), smoothing = toFloat (field (Run::laneSmoothing));
        const auto cutoffTarget = toFloat (field (Run::laneCutoffTarget)), cutoffFactor = toFloat (field (Run::laneCutoffFactor));
        const Mask pulse = field (Run::lanePulse) != zero;
        const bool anyPulse = V::any (pulse);

        for (int t = 0; t < length; ++t)
        {
            const Mask wasActive = active != zero;
            const Mask ending = wasActive & (hold <= one);
            active = ending ? zero : active;
            hold = ending ? zero : (wasActive ? hold - one : hold);
            attackCounter = ending ? zero : attackCounter;
            const Mask nowActive = active != zero;
            const Mask alive = nowActive | (level >= silence);

            const Mask gliding = alive & (glideCounter >= one) & (glideLength >= one);
            if (V::any (gliding))
            {
                glideCounter = gliding ? glideCounter - one : glideCounter;
                frequency = gliding ? glideStart + (one - glideCounter / glideLength) * glideDistance : frequency;
            }

            const auto levelNow = toFloat (level);
            const Mask attacking = attackCounter >= one;
            const Lanes attackLevel = toDouble (levelNow + attackStep);
            const Lanes decayLevel = toDouble (sustain + (levelNow - sustain) * decayFactor);
            const Lanes releaseLevel = toDouble (levelNow * smoothing);
            level = alive ? (nowActive ? (attacking ? attackLevel : decayLevel) : releaseLevel) : level;
            attackCounter = (alive & nowActive & attacking) ? attackCounter - one : attackCounter;

            const Mask holding = cutoffHold >= one;
            const Lanes movedCutoff = toDouble (cutoffTarget + (toFloat (cutoff) - cutoffTarget) * cutoffFactor);
            cutoffHold = (alive & holding) ? cutoffHold - one : cutoffHold;
            cutoff = (alive & ~holding) ? movedCutoff : cutoff;

            const Mask moved = alive & (frequency != stepFrequency);
            if (V::any (moved))
            {
                step = moved ? frequency / rate : step;
                stepFrequency = moved ? frequency : stepFrequency;
            }
            Lanes oscillator = V::saw (phase, step);
            if (anyPulse)
                oscillator = pulse ? (oscillator - V::saw (V::wrap (phase + 0.5), step)) * 0.5 : oscillator;
            phase = alive ? V::wrap (phase + step) : phase;

            // A voice fallen silent feeds its ladder nothing and keeps its state.
            const Lanes cutoffHz = cutoff < lowestCutoff ? lowestCutoff : (highestCutoff < cutoff ? highestCutoff : cutoff);
            V::store (run.input[t] + i, alive ? oscillator * 1.25 + 1.0e-18 : zero);
            V::store (run.angle[t] + i, alive ? cutoffHz * piOverRate : zero + 0.5);
            V::store (run.level[t] + i, alive ? level : zero);
            V::store (run.alive[t] + i, alive ? one : zero);
        }

        const auto put = [&] (int f, const Lanes& v) __attribute__ ((always_inline)) { V::store (run.voice[f] + i, v); };
        put (Run::laneActive, active);
        put (Run::laneHold, hold);
        put (Run::laneLevel, level);
        put (Run::laneAttackCounter, attackCounter);
        put (Run::laneCutoffHold, cutoffHold);
        put (Run::laneCutoff, cutoff);
        put (Run::laneGlideCounter, glideCounter);
        put (Run::laneFrequency, frequency);
        put (Run::laneStepFrequency, stepFrequency);
        put (Run::laneStep, step);
        put (Run::lanePhase, phase);
    }
}

template <typename Run>
[[gnu::always_inline]] inline void runLadderLoop (Run& run, int length) noexcept
{
    using V = VoiceLanes;
    constexpr int width = V::width;
    using Lanes = V::Lanes;

    // A count that fills no whole vector gets silent partner lanes (no note, no level), whose
    // results are never read.
    int count = run.count;
    for (; count % width != 0; ++count)
    {
        for (auto& field : run.voice)
            field[count] = 0.0;
        for (auto& states : run.states)
            states[count] = 0.0;
    }

    advanceVoiceLanes (run, count, length);

    const Lanes zero = {};
    const Lanes one = zero + 1.0, ten = zero + 10.0;
    const Lanes k = zero + (double) ladderResonance;
    const Lanes quarter = zero + juce::MathConstants<double>::pi / 4.0;
    // The one-pole gains and feedback shares first, for the whole run: they wait on no earlier
    // sample, so only the ladder's own recursion is left to the loop after.
    for (int t = 0; t < length; ++t)
    {
        for (int i = 0; i < count; i += width)
        {
            // The one-pole gain G = g / (1 + g) with g = tan x (x = pi x cutoff / rate, at most
            // 0.49 pi) and the feedback share k / (1 + k G^4), with one division between them. As
            // tan (x - pi/4) = (g - 1) / (g + 1), G = (1 + tan (x - pi/4)) / 2; with |x - pi/4| <=
            // pi/4, tan y = y + y^3 P(y^2) / Q(y^2) (relative error about 2e-15), so G = a / b with
            // a = q (1 + y) + y z p and b = 2 q.
            const Lanes y = V::load (run.angle[t] + i) - quarter;
            const Lanes z = y * y;
            const Lanes p = (-1.30936939181383777646e4 * z + 1.15351664838587416140e6) * z - 1.79565251976484877988e7;
            const Lanes q = (((z + 1.36812963470692954678e4) * z - 1.32089234440210967447e6) * z + 2.50083801823357915839e7) * z
                           - 5.38695755929454629881e7;
            const Lanes a = q * (one + y) + y * z * p;
            const Lanes b = 2.0 * q;
            const Lanes a2 = a * a, b2 = b * b;
            const Lanes a4 = a2 * a2, b4 = b2 * b2;
            const Lanes sum = b4 + k * a4; // (1 + k G^4) b^4
            const Lanes r = one / (b * sum);
            V::store (run.gain[t] + i, a * sum * r);
            V::store (run.feedback[t] + i, k * b4 * b * r);
        }
    }

    // Four-stage ladder, resolved without a unit delay in its feedback path; the signal is
    // taken from the third stage for a gentler slope.
    for (int t = 0; t < length; ++t)
    {
        for (int i = 0; i < count; i += width)
        {
            const Lanes G = V::load (run.gain[t] + i);
            const Lanes feedback = V::load (run.feedback[t] + i);
            const Lanes oneMinusG = one - G;
            const Lanes G2 = G * G, G3 = G2 * G, G4 = G3 * G;
            const Lanes s0 = V::load (run.states[0] + i), s1 = V::load (run.states[1] + i);
            const Lanes s2 = V::load (run.states[2] + i), s3 = V::load (run.states[3] + i);
            const Lanes x = V::load (run.input[t] + i);
            const Lanes S = G3 * oneMinusG * s0 + G2 * oneMinusG * s1 + G * oneMinusG * s2 + oneMinusG * s3;
            Lanes u = x - feedback * (G4 * x + S);
            u = ten * u / ((u < zero ? -u : u) + ten);

            const Lanes step0 = G * (u - s0);
            const Lanes y0 = s0 + step0;
            const Lanes step1 = G * (y0 - s1);
            const Lanes y1 = s1 + step1;
            const Lanes step2 = G * (y1 - s2);
            const Lanes y2 = s2 + step2;
            const Lanes step3 = G * (y2 - s3);
            const Lanes y3 = s3 + step3;
            const Lanes n0 = y0 + step0, n1 = y1 + step1, n2 = y2 + step2, n3 = y3 + step3;

            // The states kept are always finite, and every stage is bounded, so the new states
            // are all finite exactly when the shaped input is (a gain or input that is infinite
            // or not a number leaves it not a number): checked there, beside the stages rather
            // than after them. A voice that has fallen silent keeps its state.
            const auto finite = u - u == zero;
            const auto alive = V::load (run.alive[t] + i) != zero;
            V::store (run.states[0] + i, alive ? (finite ? n0 : zero) : s0);
            V::store (run.states[1] + i, alive ? (finite ? n1 : zero) : s1);
            V::store (run.states[2] + i, alive ? (finite ? n2 : zero) : s2);
            V::store (run.states[3] + i, alive ? (finite ? n3 : zero) : s3);
            const Lanes signal = finite ? y2 * 1.935 * V::load (run.level[t] + i) : zero;
            for (int lane = 0; lane < width; ++lane)
                run.signal[i + lane][t] = signal[lane];
        }
    }
}
} // namespace

void DemoSound::runMelodicLadders (MelodicRun& run, int length) noexcept
{
    runLadderLoop (run, length);
}

// The same loop with 256-bit instructions. Only AVX2 is switched on, not fused multiply-add, so
// every product is rounded as in the portable build and both give the same samples.
#if OSTREL_WIDE_LADDERS
__attribute__ ((target ("avx2")))
#endif
void DemoSound::runMelodicLaddersWide (MelodicRun& run, int length) noexcept
{
    runLadderLoop (run, length);
}

void DemoSound::renderSynthRun (int length, float* left, float* right) noexcept
{
    // Where in the run the filters follow the voices' levels and the modulation again.
    int updateAt[maxRun / synthFilterInterval + 2];
    double sines[maxRun / synthFilterInterval + 2];
    int updates = 0;
    for (int t = 0; t < length; ++t)
    {
        if (synthCountdown <= 0)
        {
            updateAt[updates] = t;
            sines[updates++] = std::sin (twoPi * lfoPhase);
            synthCountdown = synthFilterInterval;
        }
        --synthCountdown;
        lfoPhase = wrapUnit (lfoPhase + lfoStep);
    }

    std::fill_n (left, length, 0.0f);
    std::fill_n (right, length, 0.0f);
    // Four voices at a time, each group's samples added after the one before, so each sample's
    // sums add the voices in order.
    for (int k = 0; k < voiceCount; k += VoiceLanes::width)
        renderSynthVoices (k, length, updateAt, sines, updates, left, right);
}

namespace
{
/** What the synthesiser's voices share over a run. */
struct SynthRunSettings
{
    double rate;
    float attackStep, decayFactor, releaseFactor, fastReleaseFactor;
    const int* updateAt;   // samples of the run where the filters follow the levels again
    const double* sines;   // the modulation's sine at each of them
    int updates;
};

/** Four synthesiser voices over a run, one per lane, each by the same arithmetic as one voice
    sample by sample; their samples added into left and right in voice order. */
[[gnu::always_inline]] inline void synthVoiceLanes (DemoSound::SynthVoice* voices, float* factors, const SynthRunSettings& run,
                                                    int length, float* left, float* right) noexcept
{
    using V = VoiceLanes;
    constexpr int width = V::width;
    constexpr int maxRun = 64;
    using Lanes = V::Lanes;
    using Mask = V::Mask;
    using Floats = V::Floats;
    using Integers = V::Integers;
    const auto toFloat = [] (const Lanes& v) __attribute__ ((always_inline)) { return __builtin_convertvector (v, Floats); };
    const auto toMask = [] (const Integers& m) __attribute__ ((always_inline)) { return __builtin_convertvector (m, Mask); };
    const auto filterFactor = [&run] (double level, double s) { return synthFilterFactor (level, s, run.rate); };
    const auto synthAttackStep = run.attackStep, synthDecayFactor = run.decayFactor;
    const auto synthReleaseFactor = run.releaseFactor, synthFastReleaseFactor = run.fastReleaseFactor;
    const auto* updateAt = run.updateAt;
    const auto* sines = run.sines;
    const int updates = run.updates;

    Integers state, gate, hold;
    Floats level, velocity, a, left1, left2, right1, right2;
    Lanes phase[4], step[4];
    for (int lane = 0; lane < width; ++lane)
    {
        const auto& v = voices[lane];
        state[lane] = v.state, gate[lane] = v.gate, hold[lane] = v.hold;
        level[lane] = v.level, velocity[lane] = v.velocity, a[lane] = factors[lane];
        left1[lane] = v.filterStates[0], left2[lane] = v.filterStates[1];
        right1[lane] = v.filterStates[2], right2[lane] = v.filterStates[3];
        for (int i = 0; i < 4; ++i)
            phase[i][lane] = v.phases[i], step[i][lane] = v.increments[i];
    }

    const Integers none = {};
    const Floats silentFloats = {};
    Integers ended = none;

    Floats outLeft[maxRun], outRight[maxRun];
    int nextUpdate = 0;
    for (int t = 0; t < length; ++t)
    {
        if (nextUpdate < updates && updateAt[nextUpdate] == t)
        {
            for (int lane = 0; lane < width; ++lane)
                a[lane] = filterFactor (level[lane], sines[nextUpdate]);
            ++nextUpdate;
        }

        const Integers gated = gate != 0;
        const Integers closing = gated & (hold <= 1);
        gate = closing ? none : gate;
        hold = closing ? none : (gated ? hold - 1 : hold);
        state = closing ? none + 4 : state;

        const Integers attack = state == 1, decay = state == 2, sustain = state == 3;
        const Integers release = state >= 4;
        const Floats attackLevel = level + synthAttackStep;
        const Integers attackDone = attack & (attackLevel >= 1.0f);
        const Floats decayLevel = 0.8f + (level - 0.8f) * synthDecayFactor;
        const Floats releaseLevel = level * (state == 4 ? silentFloats + synthReleaseFactor : silentFloats + synthFastReleaseFactor);
        const Integers fallen = release & (releaseLevel < synthSilence);
        level = attack ? (attackDone ? silentFloats + 1.0f : attackLevel)
                       : (decay ? decayLevel : (sustain ? silentFloats + 0.8f : (release ? releaseLevel : level)));
        state = attackDone ? none + 2 : state;
        state = (decay & (decayLevel - 0.8f < 0.001f)) ? none + 3 : state;
        level = fallen ? silentFloats : level;
        const Integers sounding = (state != 0) & ~fallen;
        state = fallen ? none : state;
        gate = fallen ? none : gate;
        ended |= fallen;

        const Mask soundingLanes = toMask (sounding);
        const Lanes o1 = V::saw (phase[0], step[0]);
        const Lanes o2 = V::saw (phase[1], step[1]);
        const Lanes o4 = V::saw (phase[3], step[3]);
        const Lanes o3 = phase[2] < 0.5 ? 4.0 * phase[2] - 1.0 : 3.0 - 4.0 * phase[2];
        for (int i = 0; i < 4; ++i)
            phase[i] = soundingLanes ? V::wrap (phase[i] + step[i]) : phase[i];

        const Floats inLeft = toFloat (0.8 * o1 + 0.3 * o2 + 0.2 * o4 + 0.25 * o3);
        const Floats inRight = toFloat (0.3 * o1 + 0.8 * o2 + 0.2 * o4 + 0.25 * o3);
        const Floats nextLeft1 = left1 + (inLeft - left1) * a;
        const Floats nextLeft2 = left2 + (nextLeft1 - left2) * a;
        const Floats nextRight1 = right1 + (inRight - right1) * a;
        const Floats nextRight2 = right2 + (nextRight1 - right2) * a;
        left1 = sounding ? nextLeft1 : left1;
        left2 = sounding ? nextLeft2 : left2;
        right1 = sounding ? nextRight1 : right1;
        right2 = sounding ? nextRight2 : right2;

        const Floats gain = level * velocity * 0.1f;
        outLeft[t] = sounding ? left2 * gain : silentFloats;
        outRight[t] = sounding ? right2 * gain : silentFloats;
    }

    for (int lane = 0; lane < width; ++lane)
    {
        auto& v = voices[lane];
        v.state = state[lane], v.gate = (std::uint8_t) gate[lane], v.hold = hold[lane];
        v.level = level[lane];
        if (ended[lane] != 0)
            v.note = -1;
        factors[lane] = a[lane];
        v.filterStates[0] = left1[lane], v.filterStates[1] = left2[lane];
        v.filterStates[2] = right1[lane], v.filterStates[3] = right2[lane];
        for (int i = 0; i < 4; ++i)
            v.phases[i] = phase[i][lane];
    }

    // In voice order; a voice not sounding adds 0, which leaves a sum as it was.
    for (int t = 0; t < length; ++t)
    {
        for (int lane = 0; lane < width; ++lane)
        {
            left[t] += outLeft[t][lane];
            right[t] += outRight[t][lane];
        }
    }
}

void synthVoiceLanesPortable (DemoSound::SynthVoice* voices, float* factors, const SynthRunSettings& run, int length,
                              float* left, float* right) noexcept
{
    synthVoiceLanes (voices, factors, run, length, left, right);
}

// The same loop with 256-bit instructions and no fused multiply-add, so both give the same samples.
#if OSTREL_WIDE_LADDERS
__attribute__ ((target ("avx2")))
#endif
void synthVoiceLanesWide (DemoSound::SynthVoice* voices, float* factors, const SynthRunSettings& run, int length,
                          float* left, float* right) noexcept
{
    synthVoiceLanes (voices, factors, run, length, left, right);
}
} // namespace

void DemoSound::renderSynthVoices (int first, int length, const int* updateAt, const double* sines, int updates,
                                   float* left, float* right) noexcept
{
    const auto filterFactor = [this] (double level, double s) { return synthFilterFactor (level, s, rate); };
    constexpr int width = VoiceLanes::width;
    auto* voices = synthVoices.data() + first;
    auto* factors = synthFilterFactors.data() + first;
    if (std::all_of (voices, voices + width, [] (const SynthVoice& v) { return v.state == 0; }))
    {
        // Silent voices' filters still follow, for notes that start at a later event.
        for (int u = 0; u < updates; ++u)
            for (int lane = 0; lane < width; ++lane)
                factors[lane] = filterFactor (voices[lane].level, sines[u]);
        return;
    }

    const SynthRunSettings settings { rate, synthAttackStep, synthDecayFactor, synthReleaseFactor, synthFastReleaseFactor,
                                      updateAt, sines, updates };
    if (ladderBuild() == LadderBuild::wide)
        synthVoiceLanesWide (voices, factors, settings, length, left, right);
    else
        synthVoiceLanesPortable (voices, factors, settings, length, left, right);
}
#pragma GCC diagnostic pop

void DemoSound::processDelay (DelayElement& d, const float* input, float* left, float* right, int length) noexcept
{
    const int n = (int) std::min (d.left.size(), d.right.size());
    if (n < 4)
        return;

    // The element's state in locals for the run: kept in the element, the compiler would load
    // and store it around every sample, as the lines might overlap it.
    float* lineL = d.left.data();
    float* lineR = d.right.data();
    const double targetSamples = d.targetSamples, smoothing = d.smoothing;
    const float levelA = d.levelA, levelB = d.levelB, damping = d.damping;
    const bool inputLeft = d.flag;
    double delaySamples = d.delaySamples;
    float damp0 = d.dampState[0], damp1 = d.dampState[1];
    int writeIndex = d.writeIndex, silenceCounter = d.silenceCounter;

    for (int t = 0; t < length; ++t)
    {
        const float x = input[t];
        if (x == 0.0f && silenceCounter > n)
            continue;
        if (! juce::isPositiveAndBelow (writeIndex, n))
            writeIndex = 0;

        delaySamples += (targetSamples - delaySamples) * smoothing;
        const double delay = delaySamples < 1.0 ? 1.0 : std::min (delaySamples, (double) (n - 2));
        double r = writeIndex - delay;
        if (r < 0.0)
            r += n;
        const int j = juce::jlimit (0, n - 1, (int) r);
        const auto fraction = (float) (r - j);
        const int j1 = j + 1 == n ? 0 : j + 1;
        const float yL = lineL[j] + fraction * (lineL[j1] - lineL[j]);
        const float yR = lineR[j] + fraction * (lineR[j1] - lineR[j]);

        damp0 += (yL - damp0) * damping;
        damp1 += (yR - damp1) * damping;

        lineL[writeIndex] = (inputLeft ? x : 0.0f) + levelB * damp1;
        lineR[writeIndex] = (inputLeft ? 0.0f : x) + levelB * damp0;
        if (++writeIndex >= n)
            writeIndex = 0;

        left[t] += levelA * yL;
        right[t] += levelA * yR;

        if (std::abs (x) + std::abs (yL) + std::abs (yR) < delaySilence)
        {
            if (silenceCounter <= n)
                ++silenceCounter;
        }
        else
        {
            silenceCounter = 0;
        }
    }

    d.delaySamples = delaySamples;
    d.dampState[0] = damp0;
    d.dampState[1] = damp1;
    d.writeIndex = writeIndex;
    d.silenceCounter = silenceCounter;
}

void DemoSound::flushChunk (float* left, float* right, bool oneChannel, int start, int length) noexcept
{
    auto* dryL = workBuffers[0].data();
    auto* dryR = workBuffers[1].data();
    auto* reverb1L = workBuffers[2].data();
    auto* reverb1R = workBuffers[3].data();
    auto* reverb2L = workBuffers[4].data();
    auto* reverb2R = workBuffers[5].data();

    reverbs[0].processStereo (reverb1L, reverb1R, length);
    reverbs[1].processStereo (reverb2L, reverb2R, length);

    if (oneChannel)
    {
        for (int j = 0; j < length; ++j)
            left[start + j] += softClip (0.5f * (dryL[j] + dryR[j] + reverb1L[j] + reverb1R[j] + reverb2L[j] + reverb2R[j]));
        return;
    }

    for (int j = 0; j < length; ++j)
    {
        left[start + j] += softClip (dryL[j] + reverb1L[j] + reverb2L[j]);
        right[start + j] += softClip (dryR[j] + reverb1R[j] + reverb2R[j]);
    }
}

//==============================================================================
void DemoSound::renderBlock (juce::AudioBuffer<float>& buffer, const RenderContext& context) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (numChannels < 1 || n < 1)
    {
        eventCount = 0;
        return;
    }

    // Switched off, nothing new starts, but what sounds goes on to its end: a voice frozen
    // mid-note would cut off at once and come back, tails and echoes too, when switched on.
    if (! context.soundOn)
        eventCount = 0;

    // Decaying envelopes, filters and effect tails would otherwise pass through denormal
    // numbers, which cost many times an ordinary operation on most processors.
    const juce::ScopedNoDenormals noDenormals;
    buffer.setNotClear();
    const bool oneChannel = numChannels == 1;
    float* left = buffer.getWritePointer (0);
    float* right = oneChannel ? left : buffer.getWritePointer (1);

    // The queue was filled by this block's stages, after any release-all that raised the
    // request, so the reset leaves it to be played.
    if (resetRequested.exchange (false, std::memory_order_acq_rel))
        applyReset();

    const bool buffersReady = std::all_of (workBuffers.begin(), workBuffers.end(),
                                           [] (const std::vector<float>& b) { return (int) b.size() >= workBufferSize; });
    if (left == nullptr || right == nullptr || ! isReady() || ! buffersReady || rate <= 0.0)
    {
        eventCount = 0;
        return;
    }

    if (isIdle())
    {
        // The hold-off measures time since the reset, idle or not.
        holdOff = std::max (0, holdOff - n);
        decayMeters ({ 0.0f, 0.0f, 0.0f }, n);
        return;
    }

    const double tempo = (context.tempo > 0.0 && std::isfinite (context.tempo)) ? context.tempo : 120.0;
    const double delaySeconds = tempo < 20.0 ? 2.25 : 45.0 / std::min (tempo, 400.0);
    for (auto& d : delays)
        d.targetSamples = delaySeconds * rate;

    sortEvents();

    auto* dryL = workBuffers[0].data();
    auto* dryR = workBuffers[1].data();
    auto* reverb1L = workBuffers[2].data();
    auto* reverb1R = workBuffers[3].data();
    auto* reverb2L = workBuffers[4].data();
    auto* reverb2R = workBuffers[5].data();

    const int reverb1Tail = (int) (2.0 * rate);
    const int reverb2Tail = (int) (2.5 * rate);
    constexpr double duckPerLevel = -4.5 / 20.0 * 2.302585092994046; // ln 10

    float melodicPeak = 0.0f, drumPeak = 0.0f, synthPeak = 0.0f;
    int nextEvent = 0;
    int chunkStart = 0;
    MelodicMix melodic;
    float drumSums[maxRun], synthLefts[maxRun], synthRights[maxRun], delayInputs[2][maxRun];

    for (int runStart = 0; runStart < n;)
    {
        // The events due here, then a run up to the next one, in which the voices only go on.
        while (nextEvent < eventCount && (runStart == n - 1 || events[(size_t) nextEvent].offset <= runStart))
            dispatch (events[(size_t) nextEvent++]);
        int runEnd = std::min ({ n, runStart + maxRun, chunkStart + workBufferSize });
        if (nextEvent < eventCount)
            runEnd = std::min (runEnd, std::max (runStart + 1, std::min (events[(size_t) nextEvent].offset, n - 1)));
        const int length = runEnd - runStart;

        renderMelodicRun (length, melodic);
        renderDrumRun (length, drumSums);
        renderSynthRun (length, synthLefts, synthRights);

        for (int r = 0; r < length; ++r)
        {
            const int i = runStart + r;
            const float melodicL = melodic.left[r], melodicR = melodic.right[r], melodicSum = melodic.sum[r];
            const float busA = melodic.busA[r], busB = melodic.busB[r];

            const float drumBus = 0.5f * drumSums[r];

            const float synthL = synthLefts[r], synthR = synthRights[r];

            duckLevel += (duckTarget - duckLevel) * duckSmoothing;
            duckTarget *= duckTargetDecay;
            if (duckTarget < duckNegligible)
                duckTarget = 0.0f;
            if (duckLevel < duckNegligible)
                duckLevel = 0.0f;
            const auto duckGain = duckLevel > duckFloor ? std::exp ((float) (duckPerLevel * duckLevel)) : 1.0f;

            const float h = holdOff <= 0 ? 1.0f : 0.0f;
            if (holdOff > 0)
                --holdOff;

            const int j = i - chunkStart;
            reverb1L[j] = melodicL * 0.6f * h;
            reverb1R[j] = melodicR * 0.6f * h;
            reverb2L[j] = synthL * 0.9f * h;
            reverb2R[j] = synthR * 0.9f * h;
            reverbTails[0] = (reverb1L[j] != 0.0f || reverb1R[j] != 0.0f) ? reverb1Tail : std::max (0, reverbTails[0] - 1);
            reverbTails[1] = (reverb2L[j] != 0.0f || reverb2R[j] != 0.0f) ? reverb2Tail : std::max (0, reverbTails[1] - 1);

            // The delays add their echoes below, each over the whole run.
            dryL[j] = drumBus + duckGain * (melodicL + synthL);
            dryR[j] = drumBus + duckGain * (melodicR + synthR);
            delayInputs[0][r] = busA * h;
            delayInputs[1][r] = busB * h;

            melodicPeak = std::max (melodicPeak, std::abs (melodicSum));
            drumPeak = std::max (drumPeak, std::abs (drumBus));
            synthPeak = std::max ({ synthPeak, std::abs (synthL), std::abs (synthR) });
        }

        const int runInChunk = runStart - chunkStart;
        for (size_t d = 0; d < delays.size(); ++d)
            processDelay (delays[d], delayInputs[d], dryL + runInChunk, dryR + runInChunk, length);

        // A chunk ends with a run (runs stop at the chunk's end).
        if (runEnd - chunkStart == workBufferSize || runEnd == n)
        {
            flushChunk (left, right, oneChannel, chunkStart, runEnd - chunkStart);
            chunkStart = runEnd;
        }
        runStart = runEnd;
    }

    decayMeters ({ melodicPeak, drumPeak, synthPeak }, n);
    eventCount = 0;
}
