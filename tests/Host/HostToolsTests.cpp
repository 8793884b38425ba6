// The host's own tools, without a plug-in: the output check every process call relies on, the
// event list, transports and streams.

#include "HostFixture.h"

namespace ostrel::hosttests
{
namespace
{
using testhost::EventList;

clap::EventParamGesture gesture (std::uint32_t time)
{
    return { { sizeof (clap::EventParamGesture), time, clap::coreEventSpaceId, clap::eventParamGestureBegin, 0 }, 3 };
}

struct OutputCase
{
    const char* name;
    std::int32_t status;
    void (*fill) (EventList&);
    bool acceptable;
};

void PrintTo (const OutputCase& c, std::ostream* out)
{
    *out << c.name;
}

class OutputCheck : public ::testing::TestWithParam<OutputCase>
{
};

TEST_P (OutputCheck, JudgesOneProcessCall)
{
    EventList output;
    GetParam().fill (output);
    const auto problem = testhost::checkProcessResult (GetParam().status, output, 64);
    EXPECT_EQ (problem.empty(), GetParam().acceptable) << problem;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, OutputCheck,
    ::testing::Values (
        OutputCase { "Nothing", clap::processContinue, [] (EventList&) {}, true },
        OutputCase { "Sleep", clap::processSleep, [] (EventList&) {}, true },
        OutputCase { "ErrorStatus", clap::processError, [] (EventList&) {}, false },
        OutputCase { "UnknownStatus", 5, [] (EventList&) {}, false },
        OutputCase { "NotesAsMidiInOrder", clap::processContinue,
                     [] (EventList& l)
                     {
                         l.push (testhost::midiEvent (0, 0x90, 60, 100));
                         l.push (testhost::midiEvent (0, 0xC3, 5));
                         l.push (gesture (10));
                         l.push (testhost::paramValueEvent (10, 3, 0.5));
                         l.push (testhost::midiEvent (63, 0x80, 60, 0));
                     },
                     true },
        OutputCase { "OutOfOrder", clap::processContinue,
                     [] (EventList& l)
                     {
                         l.push (testhost::midiEvent (10, 0x90, 60, 100));
                         l.push (testhost::midiEvent (9, 0x80, 60, 0));
                     },
                     false },
        OutputCase { "AtFramesCount", clap::processContinue, [] (EventList& l) { l.push (testhost::midiEvent (64, 0x90, 60, 1)); }, false },
        OutputCase { "StatusIsADataByte", clap::processContinue, [] (EventList& l) { l.push (testhost::midiEvent (0, 0x40, 60, 1)); }, false },
        OutputCase { "SysexStartInAShortMessage", clap::processContinue, [] (EventList& l) { l.push (testhost::midiEvent (0, 0xF0, 1, 2)); }, false },
        OutputCase { "DataByteTooLarge", clap::processContinue, [] (EventList& l) { l.push (testhost::midiEvent (0, 0xB0, 7, 0x80)); }, false },
        OutputCase { "UnusedByteIsNotJudged", clap::processContinue, [] (EventList& l) { l.push (testhost::midiEvent (0, 0xC0, 7, 0xFF)); }, true },
        OutputCase { "SecondPort", clap::processContinue, [] (EventList& l) { l.push (testhost::midiEvent (0, 0x90, 60, 1, 1)); }, false },
        OutputCase { "NoteEvent", clap::processContinue,
                     [] (EventList& l) { l.push (testhost::noteEvent (clap::eventNoteOn, 0, 60)); }, false },
        OutputCase { "TransportEvent", clap::processContinue,
                     [] (EventList& l) { l.push (testhost::makeTransport ({})); }, false },
        OutputCase { "WrongSize", clap::processContinue,
                     [] (EventList& l)
                     {
                         auto midi = testhost::midiEvent (0, 0x90, 60, 1);
                         midi.header.size = sizeof (clap::EventHeader) + 2;
                         l.push (midi);
                     },
                     false },
        OutputCase { "NonFiniteParamValue", clap::processContinue,
                     [] (EventList& l) { l.push (testhost::paramValueEvent (0, 1, std::numeric_limits<double>::infinity())); }, false },
        OutputCase { "MalformedPush", clap::processContinue,
                     [] (EventList& l)
                     {
                         clap::EventHeader tooSmall { 4, 0, clap::coreEventSpaceId, clap::eventMidi, 0 };
                         l.push (tooSmall);
                     },
                     false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (EventList, CopiesSysexPayloadsAndRefusesWhenFull)
{
    EventList list (256, 4);
    std::vector<std::uint8_t> payload { 0xF0, 0x01, 0x02, 0xF7 };
    ASSERT_TRUE (list.push (testhost::sysexEvent (3, payload)));
    payload.assign (4, 0); // the list kept its own copy
    const auto* copy = list.getAs<clap::EventMidiSysex> (0, clap::eventMidiSysex);
    ASSERT_NE (copy, nullptr);
    ASSERT_EQ (copy->size, 4u);
    EXPECT_EQ (std::vector<std::uint8_t> (copy->buffer, copy->buffer + 4), (std::vector<std::uint8_t> { 0xF0, 0x01, 0x02, 0xF7 }));

    // 256 bytes would hold the sysex event (40 bytes and 8 of payload) and eight MIDI events of 24
    // bytes, but the index holds only four events.
    for (int i = 0; i < 5; ++i)
        list.push (testhost::midiEvent (5, 0x90, 60, 1));
    EXPECT_EQ (list.size(), 4u);
    EXPECT_EQ (list.overflowCount(), 2u);

    list.clear();
    EXPECT_EQ (list.size(), 0u);
    EXPECT_EQ (list.overflowCount(), 0u);
}

TEST (EventList, SortsByTimeKeepingTheOrderOfEqualTimes)
{
    EventList list;
    for (auto [time, key] : { std::pair { 9u, 1 }, { 2u, 2 }, { 9u, 3 }, { 0u, 4 } })
        list.push (testhost::midiEvent (time, 0x90, static_cast<std::uint8_t> (key), 1));
    list.sortByTime();
    std::vector<int> keys;
    for (std::uint32_t i = 0; i < list.size(); ++i)
        keys.push_back (list.getAs<clap::EventMidi> (i, clap::eventMidi)->data[1]);
    EXPECT_EQ (keys, (std::vector<int> { 4, 2, 1, 3 }));
}

TEST (Transport, FixedPointPositionsAndBarsInThreeFour)
{
    // 2.5 beats at 120 bpm is 1.25 s; half a second at 48 kHz later it is 3.5 beats, 1.75 s,
    // and the second bar of 3/4 (which starts at beat 3) has begun.
    auto t = testhost::makeTransport ({ .tempo = 120.0, .beats = 2.5, .barStartBeats = 0.0, .barNumber = 0,
                                        .numerator = 3, .denominator = 4 });
    EXPECT_EQ (t.songPosBeats, 5368709120);
    EXPECT_EQ (t.songPosSeconds, 2684354560);
    EXPECT_EQ (t.flags & clap::transportIsPlaying, static_cast<std::uint32_t> (clap::transportIsPlaying));

    testhost::advanceTransport (t, 24000, 48000.0);
    EXPECT_EQ (t.songPosBeats, 7516192768);
    EXPECT_EQ (t.songPosSeconds, 3758096384);
    EXPECT_EQ (t.barStart, 6442450944);
    EXPECT_EQ (t.barNumber, 1);

    t.flags &= ~clap::transportIsPlaying;
    testhost::advanceTransport (t, 24000, 48000.0);
    EXPECT_EQ (t.songPosBeats, 7516192768);
}

TEST (Streams, MoveAtMostTheGivenBytesPerCall)
{
    const std::vector<std::uint8_t> bytes (40, 0xAB);
    testhost::MemoryOutputStream out (17);
    const auto* o = out.stream();
    EXPECT_EQ (o->write (o, bytes.data(), bytes.size()), 17);
    EXPECT_EQ (o->write (o, bytes.data(), 23), 17);
    EXPECT_EQ (out.bytes().size(), 34u);

    testhost::MemoryInputStream in (bytes, 17);
    const auto* i = in.stream();
    std::uint8_t buffer[64];
    EXPECT_EQ (i->read (i, buffer, sizeof (buffer)), 17);
    EXPECT_EQ (i->read (i, buffer, sizeof (buffer)), 17);
    EXPECT_EQ (i->read (i, buffer, sizeof (buffer)), 6);
    EXPECT_EQ (i->read (i, buffer, sizeof (buffer)), 0);

    testhost::MemoryOutputStream failing (testhost::unlimited, 10);
    const auto* f = failing.stream();
    EXPECT_EQ (f->write (f, bytes.data(), bytes.size()), 10);
    EXPECT_EQ (f->write (f, bytes.data(), bytes.size()), -1);
}
} // namespace
} // namespace ostrel::hosttests
