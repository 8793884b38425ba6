#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** The demo sound's room: juce::Reverb's eight parallel combs and four series all-passes per side,
    with its tunings, parameter scaling, smoothing and arithmetic sample for sample, so that it
    sounds exactly the same. What differs is cost: each delay line steps its position with a
    comparison instead of an integer division, 48 of which per sample were most of the reverb's
    time.

    Threads: setSampleRate() and setParameters() run on the message thread while the audio
    callback is not running; reset() and processStereo() belong to the audio thread and never
    allocate. */
class DemoReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    DemoReverb()
    {
        setParameters (Parameters());
        setSampleRate (44100.0);
    }

    const Parameters& getParameters() const noexcept { return parameters; }

    void setParameters (const Parameters& newParameters)
    {
        const float wet = newParameters.wetLevel * 3.0f;
        dryGain.setTargetValue (newParameters.dryLevel * 2.0f);
        wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
        wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));
        const bool frozen = newParameters.freezeMode >= 0.5f;
        gain = frozen ? 0.0f : 0.015f;
        parameters = newParameters;
        damping.setTargetValue (frozen ? 0.0f : parameters.damping * 0.4f);
        feedback.setTargetValue (frozen ? 1.0f : parameters.roomSize * 0.28f + 0.7f);
    }

    void setSampleRate (double sampleRate)
    {
        static constexpr int combTunings[combCount] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44.1 kHz
        static constexpr int allPassTunings[allPassCount] = { 556, 441, 341, 225 };
        constexpr int stereoSpread = 23;
        const int intRate = (int) sampleRate;
        for (int side = 0; side < 2; ++side)
        {
            for (int i = 0; i < combCount; ++i)
                combs[(size_t) side][(size_t) i].setSize ((intRate * (combTunings[i] + side * stereoSpread)) / 44100);
            for (int i = 0; i < allPassCount; ++i)
                allPasses[(size_t) side][(size_t) i].setSize ((intRate * (allPassTunings[i] + side * stereoSpread)) / 44100);
        }
        for (auto* value : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
            value->reset (sampleRate, 0.01);
    }

    void reset() noexcept
    {
        for (auto& side : combs)
            for (auto& comb : side)
                comb.clear();
        for (auto& side : allPasses)
            for (auto& allPass : side)
                allPass.clear();
    }

    void processStereo (float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float input = (left[i] + right[i]) * gain;
            float outL = 0.0f, outR = 0.0f;
            const float damp = damping.getNextValue();
            const float feedbackLevel = feedback.getNextValue();
            for (int j = 0; j < combCount; ++j)
            {
                outL += combs[0][(size_t) j].process (input, damp, feedbackLevel);
                outR += combs[1][(size_t) j].process (input, damp, feedbackLevel);
            }
            for (int j = 0; j < allPassCount; ++j)
            {
                outL = allPasses[0][(size_t) j].process (outL);
                outR = allPasses[1][(size_t) j].process (outR);
            }
            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            const float wet2 = wetGain2.getNextValue();
            left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
            right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
        }
    }

private:
    static constexpr int combCount = 8;
    static constexpr int allPassCount = 4;

    struct DelayLine
    {
        std::vector<float> buffer;
        int index = 0;

        void setSize (int size)
        {
            if (size != (int) buffer.size())
            {
                buffer.assign ((size_t) std::max (1, size), 0.0f);
                index = 0;
            }
            clear();
        }
        void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }
        void advance() noexcept
        {
            if (++index == (int) buffer.size())
                index = 0;
        }
    };

    struct Comb : DelayLine
    {
        float last = 0.0f;

        void clear() noexcept
        {
            last = 0.0f;
            DelayLine::clear();
        }
        void setSize (int size)
        {
            DelayLine::setSize (size);
            last = 0.0f;
        }
        float process (float input, float damp, float feedbackLevel) noexcept
        {
            const float output = buffer[(size_t) index];
            last = (output * (1.0f - damp)) + (last * damp);
            JUCE_UNDENORMALISE (last);
            float temp = input + (last * feedbackLevel);
            JUCE_UNDENORMALISE (temp);
            buffer[(size_t) index] = temp;
            advance();
            return output;
        }
    };

    struct AllPass : DelayLine
    {
        float process (float input) noexcept
        {
            const float buffered = buffer[(size_t) index];
            float temp = input + (buffered * 0.5f);
            JUCE_UNDENORMALISE (temp);
            buffer[(size_t) index] = temp;
            advance();
            return buffered - input;
        }
    };

    Parameters parameters;
    float gain = 0.015f;
    std::array<std::array<Comb, combCount>, 2> combs;
    std::array<std::array<AllPass, allPassCount>, 2> allPasses;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
