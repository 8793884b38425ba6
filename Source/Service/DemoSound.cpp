#include "Service/DemoSound.h"

#include <cmath>

namespace
{
struct StripRow
{
    float pan;
    bool flag;
    float frequency, amount, time;
};

// Per MIDI channel: where it sits in the stereo field and how its body resonates.
constexpr StripRow stripRows[DemoSound::channelStripCount] = {
    { 0.0f, false, 300.0f, 0.6f, 0.18f },  { -0.4f, false, 230.0f, 0.7f, 0.22f },
    { 0.45f, false, 380.0f, 0.5f, 0.15f }, { -0.55f, false, 340.0f, 0.55f, 0.26f },
    { 0.6f, false, 240.0f, 0.7f, 0.24f },  { -0.7f, false, 440.0f, 0.4f, 0.12f },
    { 0.35f, false, 340.0f, 0.6f, 0.28f }, { -0.3f, false, 270.0f, 0.8f, 0.15f },
    { 0.65f, false, 420.0f, 0.55f, 0.2f }, { -0.5f, false, 360.0f, 0.45f, 0.3f },
    { 0.4f, true, 260.0f, 0.8f, 0.17f },   { -0.65f, false, 250.0f, 0.65f, 0.2f },
    { 0.55f, false, 320.0f, 0.4f, 0.3f },  { -0.35f, true, 240.0f, 0.7f, 0.21f },
    { 0.7f, false, 450.0f, 0.65f, 0.13f }, { -0.45f, false, 380.0f, 0.7f, 0.25f },
};
} // namespace

void DemoSound::prepareDelayLine (DelayElement& element, double sampleRate)
{
    const auto length = std::max<size_t> (16, (size_t) std::ceil (2.25 * sampleRate) + 4);
    element.left.assign (length, 0.0f);
    element.right.assign (length, 0.0f);
    element.smoothing = (float) (1.0 - std::exp (-1.0 / (0.15 * sampleRate)));
    element.damping = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * element.dampingFrequency / sampleRate));
    element.dampState[0] = element.dampState[1] = 0.0f;
    element.writeIndex = 0;
    element.delaySamples = element.targetSamples;
}

void DemoSound::prepare (double sampleRate)
{
    ready.store (false, std::memory_order_release);
    rate = sampleRate > 0.0 ? sampleRate : fallbackRate;

    for (int i = 0; i < channelStripCount; ++i)
    {
        const auto& row = stripRows[i];
        auto& s = strips[(size_t) i];
        s.rate = rate;
        s.smoothing = (float) std::exp (-1.0 / (0.012 * rate));
        s.runningState = 0.0f;
        s.flag = row.flag;
        s.frequency = juce::jlimit (40.0f, 4000.0f, row.frequency);
        s.amount = juce::jlimit (0.0f, 1.0f, row.amount);
        s.time = juce::jlimit (0.02f, 2.0f, row.time);
        s.value = 0.0f;
        const auto t = (row.pan + 1.0) * juce::MathConstants<double>::pi / 4.0;
        s.leftGain = (float) (std::cos (t) * std::sqrt (2.0));
        s.rightGain = (float) (std::sin (t) * std::sqrt (2.0));
    }

    const struct { float a, b, damping; bool flag; } delayRows[2] = { { 0.15f, 0.3f, 3500.0f, true },
                                                                    { 0.3f, 0.45f, 1800.0f, false } };
    for (size_t i = 0; i < delays.size(); ++i)
    {
        auto& d = delays[i];
        d.levelA = delayRows[i].a;
        d.levelB = delayRows[i].b;
        d.dampingFrequency = delayRows[i].damping;
        d.flag = delayRows[i].flag;
        d.targetSamples = 0.375 * rate;
        prepareDelayLine (d, rate);
    }

    for (auto& flag : voiceFlags)
        flag.store (false);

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
        reverbRunning[i] = 0.0f;
    }

    for (auto& buffer : workBuffers)
        buffer.assign ((size_t) workBufferSize, 0.0f);
    workSize = workBufferSize;

    attackCoefficient = (float) (1.0 - std::exp (-1.0 / (0.004 * rate)));
    meterFall = (float) std::exp (-1.0 / (0.1 * rate / 3.0));
    rampStep = (float) (1.0 / (0.3 * rate));
    decayShort = (float) std::exp (-1.0 / (0.2 * rate));
    decayLong = (float) std::exp (-1.0 / (0.5 * rate));
    smoothing12ms = (float) std::exp (-1.0 / (0.012 * rate));
    phaseStep = 0.15 / rate;
    envelopeRunning = meterRunning = 0.0f;

    for (auto& v : voices)
        v = Voice {};

    ready.store (true, std::memory_order_release);
}
