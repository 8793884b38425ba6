// Renders a fixed scene through the demo sound and compares two renders, so that a change meant
// to make the sound cheaper can be shown to leave it as it was.
//
//   ostrel-demo-sound-render render FILE [RATE [BLOCK]]   writes 32-bit float stereo, interleaved
//   ostrel-demo-sound-render compare A B [RATE]           level difference per 100 ms window and
//                                                         the largest sample difference
//
// The scene: eight seconds of random notes on every part (glides, accents, both devices, synth
// starts, continues and stops, every drum model), two seconds of the benchmark's full load, a
// release request in the middle of it, a tempo change, and the tails falling silent.

#include "../DemoSoundLoad.h"
#include "Service/Sound/DemoSound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace
{
using Event = DemoSound::Event;

void queueRandomEvents (DemoSound& sound, std::mt19937& random, int blockLength, double rate)
{
    std::uniform_int_distribution<int> offset (0, blockLength - 1), note (24, 96), velocity (1, 127);
    std::uniform_real_distribution<double> chance (0.0, 1.0);
    const double perBlock = blockLength / rate;

    for (int c = 0; c < DemoSound::channelStripCount; ++c)
        if (chance (random) < 3.0 * perBlock)
            sound.queueEvent (Event::melodic (offset (random), c % 3 == 0 ? 1 : 0, c, note (random), velocity (random),
                                              chance (random) < 0.3, chance (random) < 0.25,
                                              (int) (rate * (0.02 + 0.4 * chance (random)))));
    if (chance (random) < 2.0 * perBlock)
        sound.queueEvent (Event::synth (DemoSound::synthStart, offset (random), note (random), velocity (random),
                                        (int) (rate * (0.1 + 1.5 * chance (random)))));
    if (chance (random) < 1.0 * perBlock)
        sound.queueEvent (Event::synth (DemoSound::synthContinue, offset (random), note (random), velocity (random),
                                        (int) (rate * 0.5)));
    if (chance (random) < 1.0 * perBlock)
        sound.queueEvent (Event::synth (DemoSound::synthStop, offset (random), note (random), 0, 0));
    for (int v = 0; v < DemoSound::rhythmVoiceCount; ++v)
        if (chance (random) < 2.0 * perBlock)
            sound.queueEvent (Event::drumHit (offset (random), v, (v + (int) (chance (random) * 3)) % DemoSound::drumModelCount,
                                              velocity (random)));
}

int renderScene (const std::string& path, double rate, int blockLength)
{
    DemoSound sound;
    sound.prepare (rate);
    std::mt19937 random (67);
    juce::AudioBuffer<float> buffer (2, blockLength);
    std::vector<float> interleaved;

    const auto total = (std::int64_t) (14.0 * rate);
    for (std::int64_t t = 0; t < total; t += blockLength)
    {
        const double seconds = (double) t / rate;
        if (seconds < 8.0)
            queueRandomEvents (sound, random, blockLength, rate);
        else if (seconds < 10.0)
            queueDemoSoundFullLoad (sound, t, blockLength, rate);
        if (t <= (std::int64_t) (9.0 * rate) && t + blockLength > (std::int64_t) (9.0 * rate))
            sound.requestReset();

        buffer.clear();
        sound.renderBlock (buffer, { seconds < 5.0 ? 120.0 : 97.0, true });
        for (int i = 0; i < blockLength; ++i)
        {
            interleaved.push_back (buffer.getSample (0, i));
            interleaved.push_back (buffer.getSample (1, i));
        }
    }

    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (interleaved.data()), (std::streamsize) (interleaved.size() * sizeof (float)));
    std::cout << "wrote " << interleaved.size() / 2 << " frames at " << rate << " Hz, blocks of " << blockLength << "\n";
    return out.good() ? 0 : 1;
}

std::vector<float> readFloats (const std::string& path)
{
    std::ifstream in (path, std::ios::binary | std::ios::ate);
    std::vector<float> data ((size_t) in.tellg() / sizeof (float));
    in.seekg (0);
    in.read (reinterpret_cast<char*> (data.data()), (std::streamsize) (data.size() * sizeof (float)));
    return data;
}

int compare (const std::string& pathA, const std::string& pathB, double rate)
{
    const auto a = readFloats (pathA), b = readFloats (pathB);
    if (a.size() != b.size() || a.empty())
    {
        std::cerr << "the renders differ in length\n";
        return 1;
    }

    const auto window = (size_t) (0.1 * rate) * 2;
    double worstDb = 0.0, worstSample = 0.0;
    size_t worstWindow = 0, worstIndex = 0, windows = 0;
    for (size_t start = 0; start < a.size(); start += window, ++windows)
    {
        const auto end = std::min (a.size(), start + window);
        for (int side = 0; side < 2; ++side)
        {
            double energyA = 0.0, energyB = 0.0;
            for (size_t i = start + (size_t) side; i < end; i += 2)
            {
                energyA += (double) a[i] * a[i];
                energyB += (double) b[i] * b[i];
                const auto d = std::abs ((double) a[i] - b[i]);
                if (d > worstSample)
                {
                    worstSample = d;
                    worstIndex = i;
                }
            }
            // Windows near silence (below -100 dBFS) say nothing about level.
            const auto frames = (double) (end - start) / 2.0;
            if (energyA / frames < 1.0e-10 && energyB / frames < 1.0e-10)
                continue;
            const auto db = std::abs (10.0 * std::log10 ((energyB + 1.0e-30) / (energyA + 1.0e-30)));
            if (db > worstDb)
            {
                worstDb = db;
                worstWindow = start / window;
            }
        }
    }

    std::printf ("%zu windows of 100 ms: largest level difference %.4f dB (window %zu)\n", windows, worstDb, worstWindow);
    std::printf ("largest sample difference %.3g (frame %zu, %s)\n", worstSample, worstIndex / 2, worstIndex % 2 == 0 ? "left" : "right");
    return worstDb < 0.1 ? 0 : 2;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "render" && argc >= 3)
        return renderScene (argv[2], argc > 3 ? std::atof (argv[3]) : 48000.0, argc > 4 ? std::atoi (argv[4]) : 512);
    if (mode == "compare" && argc >= 4)
        return compare (argv[2], argv[3], argc > 4 ? std::atof (argv[4]) : 48000.0);

    std::cerr << "usage: ostrel-demo-sound-render render FILE [RATE [BLOCK]]\n"
                 "       ostrel-demo-sound-render compare A B [RATE]\n";
    return 1;
}
