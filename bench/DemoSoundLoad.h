#pragma once

// The demo sound's full load, shared by its benchmark and its render tool.

#include "Service/Sound/DemoSound.h"

#include <cstdint>

/** Keeps all voices busy: notes are struck again every 100 ms, so no envelope settles. */
inline void queueDemoSoundFullLoad (DemoSound& sound, std::int64_t sampleTime, int blockLength, double rate)
{
    using Event = DemoSound::Event;
    const auto period = (std::int64_t) (0.1 * rate);
    if (sampleTime % period != 0 && sampleTime / period == (sampleTime + blockLength - 1) / period)
        return;

    const int offset = (int) ((period - sampleTime % period) % period);
    const int length = (int) (2.0 * rate);
    for (int c = 0; c < DemoSound::channelStripCount; ++c)
        sound.queueEvent (Event::melodic (offset, c % 2, c, 36 + 3 * c, 100, c % 3 == 0, c % 4 == 0, length));
    for (int k = 0; k < DemoSound::voiceCount; ++k)
        sound.queueEvent (Event::synth (DemoSound::synthStart, offset, 48 + 2 * k, 100, length));
    for (int v = 0; v < DemoSound::rhythmVoiceCount; ++v)
        sound.queueEvent (Event::drumHit (offset, v, v % DemoSound::drumModelCount, 110));
}
