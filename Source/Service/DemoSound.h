#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

/** The built-in eight-voice synthesiser that lets a user hear the parts before any instrument
    is connected. prepare() runs on the message thread while the audio callback is not running
    (the host's prepare call); everything the audio thread later touches is sized there. */
class DemoSound
{
public:
    static constexpr int channelStripCount = 16;
    static constexpr int rhythmVoiceCount = 21;
    static constexpr int workBufferCount = 6;
    static constexpr int workBufferSize = 4096;
    static constexpr int voiceCount = 8;
    static constexpr double fallbackRate = 48000.0;

    struct ChannelStrip
    {
        double rate = 0.0;
        float smoothing = 0.0f;
        float runningState = 0.0f;
        bool flag = false;
        float frequency = 0.0f;
        float amount = 0.0f;
        float time = 0.0f;
        float value = 0.0f;
        float leftGain = 1.0f;
        float rightGain = 1.0f;
    };

    struct DelayElement
    {
        float levelA = 0.0f;
        float levelB = 0.0f;
        float dampingFrequency = 0.0f;
        bool flag = false;
        double delaySamples = 3000.0;
        double targetSamples = 3000.0;
        float smoothing = 0.0f;
        float damping = 0.0f;
        float dampState[2] {};
        int writeIndex = 0;
        std::vector<float> left, right;
    };

    struct Voice
    {
        bool active = false;
        int channel = -1;
        int key = -1;
        float level = 0.0f;
    };

    /** Sizes every buffer for the given rate (48 kHz when the rate is not above 0) and marks the
        sound ready. Running it twice leaves the same state as running it once. */
    void prepare (double sampleRate);

    /** Sizes a delay element's buffers for the rate and starts it at its target time. */
    static void prepareDelayLine (DelayElement& element, double rate);

    bool isReady() const noexcept { return ready.load (std::memory_order_acquire); }
    double getRate() const noexcept { return rate; }

    const ChannelStrip& strip (int index) const noexcept { return strips[(size_t) index]; }
    const DelayElement& delay (int index) const noexcept { return delays[(size_t) index]; }
    const juce::Reverb::Parameters& reverbParameters (int index) const noexcept { return reverbs[(size_t) index].getParameters(); }
    int getWorkBufferSize() const noexcept { return workSize; }

private:
    std::atomic<bool> ready { false };
    double rate = 0.0;
    std::array<ChannelStrip, channelStripCount> strips {};
    std::array<DelayElement, 2> delays {};
    std::array<std::atomic<bool>, rhythmVoiceCount> voiceFlags {};
    std::array<juce::Reverb, 2> reverbs;
    std::array<float, 2> reverbRunning {};
    std::array<std::vector<float>, workBufferCount> workBuffers;
    int workSize = 0;

    // Envelope and meter coefficients
    float attackCoefficient = 0.0f, meterFall = 0.0f, rampStep = 0.0f, decayShort = 0.0f, decayLong = 0.0f,
          smoothing12ms = 0.0f;
    double phaseStep = 0.0;
    float envelopeRunning = 0.0f, meterRunning = 0.0f;

    std::array<Voice, voiceCount> voices {};
    std::uint32_t randomA = 2654435769u, randomB = 625341585u;
};
