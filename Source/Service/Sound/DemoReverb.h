#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

/** The demo sound's room: juce::Reverb's eight parallel combs and four series all-passes per side,
    with its tunings, parameter scaling, smoothing and arithmetic sample for sample, so that it
    sounds exactly the same. What differs is cost: no integer division steps a line's position,
    and the work goes a piece of up to 64 samples at a time, each side's eight combs side by side
    (one per vector lane) and each all-pass along its line's contiguous stretch.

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
        pieceLength = std::numeric_limits<int>::max();
        for (const auto& side : combs)
            for (const auto& comb : side)
                pieceLength = std::min (pieceLength, (int) comb.buffer.size());
        for (const auto& side : allPasses)
            for (const auto& allPass : side)
                pieceLength = std::min (pieceLength, (int) allPass.buffer.size());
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
        for (int start = 0; start < numSamples;)
        {
            const int length = std::min ({ numSamples - start, pieceLength, maxPiece });
            processPiece (left + start, right + start, length);
            start += length;
        }
    }

private:
    static constexpr int combCount = 8;
    static constexpr int allPassCount = 4;

    // No piece is longer than the shortest line, so within a piece every sample a line gives
    // back was written before the piece began: a piece can read each line's stretch first and
    // write it back after, sample for sample what stepping one sample at a time gives.
    static constexpr int maxPiece = 64;

    using CombLanes = float __attribute__ ((vector_size (32)));
    static_assert (sizeof (CombLanes) == combCount * sizeof (float));

    /** Calls visit (samples, first, count) for the contiguous stretches of the next length
        positions of a line, from its index on, and moves the index past them. */
    template <typename Line, typename Visit>
    static void forStretches (Line& line, int length, Visit&& visit) noexcept
    {
        const int size = (int) line.buffer.size();
        for (int done = 0; done < length;)
        {
            const int count = std::min (length - done, size - line.index);
            visit (line.buffer.data() + line.index, done, count);
            done += count;
            line.index += count;
            if (line.index == size)
                line.index = 0;
        }
    }

    /** A value that moves only for 10 ms after a change; between changes one comparison. */
    static void fill (juce::SmoothedValue<float>& value, float* out, int length) noexcept
    {
        if (! value.isSmoothing())
        {
            std::fill_n (out, length, value.getTargetValue());
            return;
        }
        for (int i = 0; i < length; ++i)
            out[i] = value.getNextValue();
    }

    void processPiece (float* left, float* right, int length) noexcept
    {
        float input[maxPiece], damp[maxPiece], feedbackLevel[maxPiece];
        for (int i = 0; i < length; ++i)
            input[i] = (left[i] + right[i]) * gain;
        fill (damping, damp, length);
        fill (feedback, feedbackLevel, length);

        float out[2][maxPiece];
        for (int side = 0; side < 2; ++side)
        {
            // The eight combs of a side side by side, one per lane: a comb's own recursion is
            // its damping filter, from sample to sample; its line feeds back a piece later.
            auto& sideCombs = combs[(size_t) side];
            alignas (32) float lanes[maxPiece][combCount];
            CombLanes last;
            int starts[combCount];
            for (int j = 0; j < combCount; ++j)
            {
                last[j] = sideCombs[(size_t) j].last;
                starts[j] = sideCombs[(size_t) j].index;
                forStretches (sideCombs[(size_t) j], length, [&] (const float* line, int first, int count) {
                    for (int i = 0; i < count; ++i)
                        lanes[first + i][j] = line[i];
                });
            }
            for (int i = 0; i < length; ++i)
            {
                CombLanes output;
                std::memcpy (&output, lanes[i], sizeof (output));
                float sum = 0.0f;
                for (int j = 0; j < combCount; ++j)
                    sum += output[j];
                out[side][i] = sum;

                last = (output * (1.0f - damp[i])) + (last * damp[i]);
                last += 0.1f; // as JUCE_UNDENORMALISE
                last -= 0.1f;
                CombLanes temp = input[i] + (last * feedbackLevel[i]);
                temp += 0.1f;
                temp -= 0.1f;
                std::memcpy (lanes[i], &temp, sizeof (temp));
            }
            for (int j = 0; j < combCount; ++j)
            {
                sideCombs[(size_t) j].last = last[j];
                sideCombs[(size_t) j].index = starts[j];
                forStretches (sideCombs[(size_t) j], length, [&] (float* line, int first, int count) {
                    for (int i = 0; i < count; ++i)
                        line[i] = lanes[first + i][j];
                });
            }

            for (auto& allPass : allPasses[(size_t) side])
            {
                forStretches (allPass, length, [&] (float* __restrict line, int first, int count) {
                    float* __restrict x = out[side] + first;
                    for (int i = 0; i < count; ++i)
                    {
                        const float buffered = line[i];
                        float temp = x[i] + (buffered * 0.5f);
                        JUCE_UNDENORMALISE (temp);
                        line[i] = temp;
                        x[i] = buffered - x[i];
                    }
                });
            }
        }

        float dry[maxPiece], wet1[maxPiece], wet2[maxPiece];
        fill (dryGain, dry, length);
        fill (wetGain1, wet1, length);
        fill (wetGain2, wet2, length);
        for (int i = 0; i < length; ++i)
        {
            const float outL = out[0][i], outR = out[1][i];
            left[i] = outL * wet1[i] + outR * wet2[i] + left[i] * dry[i];
            right[i] = outR * wet1[i] + outL * wet2[i] + right[i] * dry[i];
        }
    }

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
    };

    using AllPass = DelayLine;

    Parameters parameters;
    float gain = 0.015f;
    int pieceLength = 1; // the shortest line
    std::array<std::array<Comb, combCount>, 2> combs;
    std::array<std::array<AllPass, allPassCount>, 2> allPasses;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
