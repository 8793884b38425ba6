// Processing as hosts really do it: any sample rate and block size, missing and odd transports,
// inconsistent notes and MIDI, resets, reactivation and hosts that skip stop_processing. Every
// call goes through processChecked.

#include "HostFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

namespace ostrel::hosttests
{
namespace
{
using testhost::makeTransport;
using testhost::midiEvent;
using testhost::noteEvent;
using testhost::toBeatTime;

constexpr std::uint32_t maxBlock = 16384;

std::string rateName (double rate)
{
    auto name = "Hz" + std::to_string (static_cast<long> (rate));
    if (rate != std::floor (rate))
        name += "_" + std::to_string (static_cast<int> (std::lround ((rate - std::floor (rate)) * 10)));
    return name;
}

std::uint32_t pick (std::mt19937& random, std::uint32_t low, std::uint32_t high)
{
    return std::uniform_int_distribution<std::uint32_t> (low, high) (random);
}

template <typename T, std::size_t n>
T pickFrom (std::mt19937& random, const std::array<T, n>& values)
{
    return values[pick (random, 0, n - 1)];
}
} // namespace

//==============================================================================

class SampleRates : public HostTest, public ::testing::WithParamInterface<double>
{
};

TEST_P (SampleRates, EveryBlockSizeWhilePlaying)
{
    ASSERT_TRUE (startInstance (GetParam(), 1, maxBlock));
    auto transport = makeTransport ({ .tempo = 128.0 });
    std::uint32_t sizes[] = { 1, 2, 3, 7, 16, 64, 127, 128, 441, 512, 1000, 1024, 4096, 4097, 8191, maxBlock };
    for (int pass = 0; pass < 2; ++pass)
    {
        for (auto size : sizes)
            ASSERT_TRUE (process (size, &transport));
        host.pumpMainThread();
        std::reverse (std::begin (sizes), std::end (sizes));
    }
}

INSTANTIATE_TEST_SUITE_P (From8kTo768k, SampleRates,
                          ::testing::Values (8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 44100.5, 48000.0,
                                             88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0, 768000.0),
                          [] (const auto& info) { return rateName (info.param); });

class FixedBlockSize : public HostTest, public ::testing::WithParamInterface<std::uint32_t>
{
};

TEST_P (FixedBlockSize, TwoSecondsOfPlayback)
{
    const auto size = GetParam();
    ASSERT_TRUE (startInstance (44100.0, size, size));
    auto transport = makeTransport ({});
    const auto blocks = std::clamp<std::uint32_t> (2 * 44100 / size, 16, 12000);
    for (std::uint32_t block = 0; block < blocks; ++block)
    {
        ASSERT_TRUE (process (size, &transport)) << "block " << block;
        if (block % 256 == 0)
            host.pumpMainThread();
    }
}

INSTANTIATE_TEST_SUITE_P (From1To16384, FixedBlockSize,
                          ::testing::Values (1u, 2u, 3u, 15u, 16u, 17u, 31u, 32u, 64u, 100u, 127u, 128u, 256u, 441u, 480u,
                                             512u, 1023u, 1024u, 2048u, 4096u, 8192u, maxBlock));

class RandomBlockSizes : public HostTest, public ::testing::WithParamInterface<unsigned>
{
};

TEST_P (RandomBlockSizes, WithJumpsStopsAndTempoChanges)
{
    std::mt19937 random (GetParam());
    const std::array<double, 5> rates { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    ASSERT_TRUE (startInstance (pickFrom (random, rates), 1, maxBlock));

    auto transport = makeTransport ({});
    for (int block = 0; block < 400; ++block)
    {
        const auto roll = pick (random, 0, 99);
        if (roll < 5)
            transport.flags ^= clap::transportIsPlaying;
        else if (roll < 8)
        {
            transport.songPosBeats = toBeatTime (pick (random, 0, 4000) / 8.0);
            transport.barStart = transport.songPosBeats;
        }
        else if (roll < 10)
            transport.tempo = pick (random, 20, 300);

        const auto frames = pick (random, 0, 1) == 0 ? pick (random, 1, 64) : pick (random, 1, maxBlock);
        ASSERT_TRUE (process (frames, &transport)) << "block " << block;
        if (block % 32 == 0)
            host.pumpMainThread();
    }
}

INSTANTIATE_TEST_SUITE_P (Seeds, RandomBlockSizes, ::testing::Values (1u, 2u, 3u));

//==============================================================================

TEST_F (HostTest, WithoutATransport)
{
    ASSERT_TRUE (startInstance (48000.0, 1, 2048));
    for (std::uint32_t block = 0; block < 300; ++block)
        ASSERT_TRUE (process (1 + (block * 97) % 2048)) << "block " << block;

    // Hosts that send a transport only now and then.
    auto transport = makeTransport ({});
    for (int block = 0; block < 100; ++block)
        ASSERT_TRUE (process (512, block % 2 == 0 ? &transport : nullptr)) << "block " << block;
}

TEST_F (HostTest, OddTransports)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr auto beatMax = std::numeric_limits<clap::BeatTime>::max();
    constexpr auto beatMin = std::numeric_limits<clap::BeatTime>::min();

    struct Case
    {
        const char* name;
        void (*change) (clap::EventTransport&);
    };
    const Case cases[] = {
        { "no flags at all", [] (clap::EventTransport& t) { t.flags = 0; } },
        { "playing, nothing else", [] (clap::EventTransport& t) { t.flags = clap::transportIsPlaying; } },
        { "tempo 0", [] (clap::EventTransport& t) { t.tempo = 0.0; } },
        { "negative tempo", [] (clap::EventTransport& t) { t.tempo = -120.0; } },
        { "tiny tempo", [] (clap::EventTransport& t) { t.tempo = 1e-9; } },
        { "huge tempo", [] (clap::EventTransport& t) { t.tempo = 1e9; } },
        { "NaN tempo", [] (clap::EventTransport& t) { t.tempo = nan; } },
        { "infinite tempo", [] (clap::EventTransport& t) { t.tempo = infinity; } },
        { "tempo increment", [] (clap::EventTransport& t) { t.tempoInc = 1e6; } },
        { "largest position", [] (clap::EventTransport& t) { t.songPosBeats = beatMax, t.barStart = beatMax; } },
        { "most negative position", [] (clap::EventTransport& t) { t.songPosBeats = beatMin, t.barStart = beatMin; } },
        { "negative position", [] (clap::EventTransport& t) { t.songPosBeats = toBeatTime (-3.5), t.barStart = toBeatTime (-4); } },
        { "bar start after position", [] (clap::EventTransport& t) { t.barStart = toBeatTime (1000.0); } },
        { "bar start far before position", [] (clap::EventTransport& t) { t.songPosBeats = beatMax / 2, t.barStart = beatMin / 2; } },
        { "bar number from 1", [] (clap::EventTransport& t) { t.barNumber = 1; } },
        { "negative bar number", [] (clap::EventTransport& t) { t.barNumber = -5; } },
        { "time signature 0/0", [] (clap::EventTransport& t) { t.tsigNum = 0, t.tsigDenom = 0; } },
        { "time signature 0/4", [] (clap::EventTransport& t) { t.tsigNum = 0; } },
        { "time signature 4/0", [] (clap::EventTransport& t) { t.tsigDenom = 0; } },
        { "time signature 65535/1", [] (clap::EventTransport& t) { t.tsigNum = 65535, t.tsigDenom = 1; } },
        { "time signature 1/65535", [] (clap::EventTransport& t) { t.tsigNum = 1, t.tsigDenom = 65535; } },
        { "time signature 7/3", [] (clap::EventTransport& t) { t.tsigNum = 7, t.tsigDenom = 3; } },
        { "inverted loop", [] (clap::EventTransport& t)
          {
              t.flags |= clap::transportIsLoopActive | clap::transportIsRecording | clap::transportIsWithinPreRoll;
              t.loopStartBeats = toBeatTime (8.0), t.loopEndBeats = toBeatTime (4.0);
          } },
        { "every flag", [] (clap::EventTransport& t) { t.flags = 0xFFFFFFFFu; } },
    };

    ASSERT_TRUE (startInstance (48000.0, 1, 1024));
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        auto transport = makeTransport ({ .beats = 16.25, .barStartBeats = 16.0, .barNumber = 4 });
        testCase.change (transport);
        for (int block = 0; block < 4; ++block)
        {
            auto copy = transport; // the same odd transport each block
            ASSERT_TRUE (process (256, &copy));
        }
        auto normal = makeTransport ({});
        ASSERT_TRUE (process (256, &normal));
    }
}

TEST_F (HostTest, FuzzedTransports)
{
    std::mt19937 random (99);
    std::uniform_int_distribution<std::uint64_t> anyBits;
    const std::array<double, 9> tempos { 0.0, -1.0, 1e-6, 60.0, 120.0, 999.0, 1e12,
                                         std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };
    ASSERT_TRUE (startInstance (44100.0, 1, 4096));
    for (int block = 0; block < 600; ++block)
    {
        clap::EventTransport transport {};
        transport.header = { sizeof (clap::EventTransport), 0, clap::coreEventSpaceId, clap::eventTransport, 0 };
        transport.flags = static_cast<std::uint32_t> (anyBits (random));
        transport.songPosBeats = static_cast<clap::BeatTime> (anyBits (random)) >> pick (random, 0, 63);
        transport.songPosSeconds = static_cast<clap::SecTime> (anyBits (random)) >> pick (random, 0, 63);
        transport.tempo = pickFrom (random, tempos);
        transport.tempoInc = pickFrom (random, tempos);
        transport.loopStartBeats = static_cast<clap::BeatTime> (anyBits (random));
        transport.loopEndBeats = static_cast<clap::BeatTime> (anyBits (random));
        transport.barStart = static_cast<clap::BeatTime> (anyBits (random)) >> pick (random, 0, 63);
        transport.barNumber = static_cast<std::int32_t> (anyBits (random));
        transport.tsigNum = static_cast<std::uint16_t> (pick (random, 0, 2) == 0 ? anyBits (random) : pick (random, 0, 16));
        transport.tsigDenom = static_cast<std::uint16_t> (pick (random, 0, 2) == 0 ? anyBits (random) : pick (random, 0, 16));
        ASSERT_TRUE (process (pick (random, 1, 4096), &transport)) << "block " << block;
        if (block % 64 == 0)
            host.pumpMainThread();
    }
}

//==============================================================================

TEST_F (HostTest, RandomAndInconsistentNotes)
{
    std::mt19937 random (7);
    const std::array<std::int16_t, 8> oddKeys { -1, 128, 200, 255, 1000, 32767, -2, -32768 };
    const std::array<std::int16_t, 5> oddChannels { -1, 16, 17, 100, -32768 };
    const std::array<std::int16_t, 4> oddPorts { -1, 1, 7, 32767 };
    const std::array<double, 8> velocities { 0.0, 0.5, 1.0, -1.0, 2.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                                             std::numeric_limits<double>::infinity() };
    const std::array<clap::EventType, 4> types { clap::eventNoteOn, clap::eventNoteOff, clap::eventNoteChoke, clap::eventNoteEnd };

    ASSERT_TRUE (startInstance (48000.0, 1, 1024));
    auto transport = makeTransport ({});
    for (int block = 0; block < 500; ++block)
    {
        const auto frames = pick (random, 1, 1024);
        for (auto count = pick (random, 0, 24); count > 0; --count)
        {
            const auto key = pick (random, 0, 9) < 7 ? static_cast<std::int16_t> (pick (random, 0, 127)) : pickFrom (random, oddKeys);
            const auto channel = pick (random, 0, 9) < 7 ? static_cast<std::int16_t> (pick (random, 0, 15)) : pickFrom (random, oddChannels);
            const auto port = pick (random, 0, 9) < 9 ? std::int16_t { 0 } : pickFrom (random, oddPorts);
            const auto noteId = pick (random, 0, 1) == 0 ? -1 : static_cast<std::int32_t> (random());
            host.input().push (noteEvent (pickFrom (random, types), pick (random, 0, frames - 1), key, channel,
                                          pickFrom (random, velocities), noteId, port));
        }
        host.input().sortByTime();
        if (block % 50 == 49)
            transport.flags ^= clap::transportIsPlaying;
        ASSERT_TRUE (process (frames, &transport)) << "block " << block;
    }
}

TEST_F (HostTest, NoteOffsWithoutNoteOnsAndNotesNeverReleased)
{
    ASSERT_TRUE (startInstance (48000.0, 1, 512));
    auto transport = makeTransport ({});

    for (std::int16_t channel = 0; channel < 16; ++channel)
        for (std::int16_t key = 0; key < 128; ++key)
            host.input().push (noteEvent (clap::eventNoteOff, 0, key, channel, 0.0));
    ASSERT_TRUE (process (512, &transport));

    // Notes held across blocks and the transport stopping under them; the instance then goes
    // away with them still held.
    for (std::int16_t key = 36; key < 96; key += 5)
        host.input().push (noteEvent (clap::eventNoteOn, 0, key, 0, 0.8));
    for (int block = 0; block < 64; ++block)
        ASSERT_TRUE (process (512, &transport));
    transport.flags &= ~clap::transportIsPlaying;
    for (int block = 0; block < 16; ++block)
        ASSERT_TRUE (process (512, &transport));
}

TEST_F (HostTest, NotesInBothDialectsInOneBlock)
{
    ASSERT_TRUE (startInstance (44100.0, 1, 512));
    auto transport = makeTransport ({});
    for (int block = 0; block < 64; ++block)
    {
        const auto key = static_cast<std::uint8_t> (48 + block % 24);
        host.input().push (noteEvent (clap::eventNoteOn, 10, key, 0, 0.9));
        host.input().push (midiEvent (20, 0x90, static_cast<std::uint8_t> (key + 4), 100));
        host.input().push (midiEvent (300, 0x80, static_cast<std::uint8_t> (key + 4), 0));
        host.input().push (noteEvent (clap::eventNoteOff, 400, key, 0, 0.0));
        ASSERT_TRUE (process (512, &transport)) << "block " << block;
    }
}

struct MidiCase
{
    const char* name;
    std::vector<std::array<std::uint8_t, 3>> (*messages)();
};

void PrintTo (const MidiCase& c, std::ostream* out)
{
    *out << c.name;
}

class MidiInput : public HostTest, public ::testing::WithParamInterface<MidiCase>
{
};

TEST_P (MidiInput, ProcessesSafely)
{
    ASSERT_TRUE (startInstance (48000.0, 1, 512));
    auto transport = makeTransport ({});
    const auto messages = GetParam().messages();
    std::mt19937 random (static_cast<unsigned> (messages.size()));
    constexpr std::size_t perBlock = 200;
    for (std::size_t first = 0; first < messages.size(); first += perBlock)
    {
        const auto last = std::min (messages.size(), first + perBlock);
        std::vector<std::uint32_t> times (last - first);
        for (auto& time : times)
            time = pick (random, 0, 511);
        std::sort (times.begin(), times.end());
        for (std::size_t i = first; i < last; ++i)
        {
            const auto& m = messages[i];
            const auto port = static_cast<std::uint16_t> (pick (random, 0, 19) == 0 ? pick (random, 1, 3) : 0);
            host.input().push (midiEvent (times[i - first], m[0], m[1], m[2], port));
        }
        ASSERT_TRUE (process (512, &transport)) << "messages from " << first;
    }
    for (int block = 0; block < 8; ++block)
        ASSERT_TRUE (process (512, &transport));
}

INSTANTIATE_TEST_SUITE_P (
    Kinds, MidiInput,
    ::testing::Values (
        MidiCase { "ProgramChanges",
                   []
                   {
                       std::vector<std::array<std::uint8_t, 3>> m;
                       for (std::uint8_t channel = 0; channel < 16; ++channel)
                           for (std::uint8_t program = 0; program < 128; ++program)
                               m.push_back ({ static_cast<std::uint8_t> (0xC0 | channel), program, 0 });
                       return m;
                   } },
        MidiCase { "EveryController",
                   []
                   {
                       std::vector<std::array<std::uint8_t, 3>> m;
                       for (std::uint8_t channel = 0; channel < 16; ++channel)
                           for (std::uint8_t controller = 0; controller < 128; ++controller)
                               m.push_back ({ static_cast<std::uint8_t> (0xB0 | channel), controller,
                                              static_cast<std::uint8_t> ((controller * 37 + channel) & 0x7F) });
                       return m;
                   } },
        MidiCase { "BendAndPressure",
                   []
                   {
                       std::vector<std::array<std::uint8_t, 3>> m;
                       for (std::uint8_t channel = 0; channel < 16; ++channel)
                           for (std::uint8_t value : { 0, 1, 64, 126, 127 })
                           {
                               m.push_back ({ static_cast<std::uint8_t> (0xE0 | channel), value, value });
                               m.push_back ({ static_cast<std::uint8_t> (0xD0 | channel), value, 0 });
                               m.push_back ({ static_cast<std::uint8_t> (0xA0 | channel), 60, value });
                           }
                       return m;
                   } },
        MidiCase { "ClockAndSongPosition",
                   []
                   {
                       std::vector<std::array<std::uint8_t, 3>> m { { 0xF2, 0x10, 0x02 }, { 0xFA, 0, 0 } };
                       for (int tick = 0; tick < 96; ++tick)
                           m.push_back ({ 0xF8, 0, 0 });
                       for (std::array<std::uint8_t, 3> other : { std::array<std::uint8_t, 3> { 0xFC, 0, 0 }, { 0xFB, 0, 0 },
                                                                  { 0xF3, 5, 0 }, { 0xF1, 0x31, 0 }, { 0xF6, 0, 0 },
                                                                  { 0xFE, 0, 0 }, { 0xFF, 0, 0 }, { 0xF2, 0x7F, 0x7F } })
                           m.push_back (other);
                       return m;
                   } },
        MidiCase { "MalformedBytes",
                   []
                   {
                       std::vector<std::array<std::uint8_t, 3>> m;
                       for (std::uint8_t status : { 0x00, 0x3C, 0x7F, 0xF0, 0xF7, 0xF4, 0xF5, 0xF9, 0xFD })
                           m.push_back ({ status, 0x90, 0xFF });
                       for (std::uint8_t status : { 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0 })
                           m.push_back ({ status, 0xFF, 0x80 });
                       m.push_back ({ 0x90, 60, 0 }); // a note-on with velocity 0 is a note-off
                       return m;
                   } },
        MidiCase { "RandomBytes",
                   []
                   {
                       std::mt19937 random (2024);
                       std::vector<std::array<std::uint8_t, 3>> m (3000);
                       for (auto& message : m)
                           for (auto& byte : message)
                               byte = static_cast<std::uint8_t> (random());
                       return m;
                   } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (HostTest, SysexInput)
{
    std::mt19937 random (5);
    std::vector<std::uint8_t> large (65536);
    for (auto& byte : large)
        byte = static_cast<std::uint8_t> (random() & 0x7F);
    large.front() = 0xF0;
    large.back() = 0xF7;

    const std::vector<std::vector<std::uint8_t>> payloads {
        {}, { 0xF0 }, { 0xF0, 0xF7 }, { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, { 0xF0, 0x01, 0x02 }, { 0x01, 0x02, 0x03 },
        { 0xF7, 0xF0 }, std::vector<std::uint8_t> (1024, 0xFF), large,
    };

    ASSERT_TRUE (startInstance (48000.0, 1, 512));
    auto transport = makeTransport ({});
    for (std::size_t i = 0; i < payloads.size(); ++i)
    {
        host.input().push (testhost::sysexEvent (0, payloads[i]));
        host.input().push (testhost::sysexEvent (100, payloads[i], 3)); // a port that does not exist
        ASSERT_TRUE (process (512, &transport)) << "payload " << i;
    }
    clap::EventMidiSysex nullBuffer = testhost::sysexEvent (0, {});
    nullBuffer.buffer = nullptr;
    host.input().push (nullBuffer);
    ASSERT_TRUE (process (512, &transport));
}

//==============================================================================

TEST_F (HostTest, ResetAndReactivate)
{
    ASSERT_TRUE (startInstance (48000.0, 1, 2048));
    auto transport = makeTransport ({});
    for (int block = 0; block < 32; ++block)
    {
        if (block % 8 == 0)
            host.input().push (noteEvent (clap::eventNoteOn, 0, 60, 0, 1.0));
        ASSERT_TRUE (process (1024, &transport));
    }
    host.reset();
    for (int block = 0; block < 8; ++block)
        ASSERT_TRUE (process (1024, &transport));
    host.stopProcessing();
    host.deactivate();

    for (double rate : { 44100.0, 96000.0, 8000.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        ASSERT_TRUE (host.activate (rate, 32, 4096) && host.startProcessing()) << host.lastError();
        for (int block = 0; block < 16; ++block)
        {
            if (block == 8)
                host.reset();
            ASSERT_TRUE (process (block % 2 == 0 ? 32 : 4096, &transport));
        }
        host.stopProcessing();
        host.deactivate();
        host.pumpMainThread();
    }
}

TEST_F (HostTest, StartAndStopProcessingRepeatedly)
{
    ASSERT_TRUE (startInstance (48000.0, 1, 512));
    auto transport = makeTransport ({});
    for (int round = 0; round < 10; ++round)
    {
        for (int block = 0; block < 4; ++block)
            ASSERT_TRUE (process (512, &transport));
        host.stopProcessing();
        host.pumpMainThread();
        ASSERT_TRUE (host.startProcessing()) << host.lastError();
    }
}

TEST_F (HostTest, DeactivateAndDestroyWithoutStopProcessing)
{
    ASSERT_TRUE (startInstance (48000.0, 1, 512));
    auto transport = makeTransport ({});
    host.input().push (noteEvent (clap::eventNoteOn, 0, 64, 0, 1.0));
    for (int block = 0; block < 16; ++block)
        ASSERT_TRUE (process (512, &transport));

    host.deactivate(); // no stop_processing first
    host.destroy();

    ASSERT_TRUE (startInstance (48000.0, 1, 512));
    for (int block = 0; block < 16; ++block)
        ASSERT_TRUE (process (512, &transport));
}

TEST_F (HostTest, ProcessingWhileTheMainThreadRunsThePluginsLoop)
{
    ASSERT_TRUE (startInstance (48000.0, 1, 1024));
    std::atomic<bool> finished { false };
    std::thread feeder ([this, &finished]
                        {
                            auto transport = makeTransport ({});
                            for (int block = 0; block < 600; ++block)
                            {
                                if (block % 10 == 0)
                                    host.input().push (noteEvent (clap::eventNoteOn, 5, static_cast<std::int16_t> (40 + block % 40), 0, 1.0));
                                if (auto checked = process (256 + block % 768, &transport); ! checked)
                                {
                                    ADD_FAILURE() << "block " << block << ": " << checked.message();
                                    break;
                                }
                            }
                            finished = true;
                        });
    while (! finished)
        host.runMainLoop (std::chrono::milliseconds (5));
    feeder.join();
}
} // namespace ostrel::hosttests
