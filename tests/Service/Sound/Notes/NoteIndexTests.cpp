// The countdown visits only the keys in the table's index. Driven through random arming, the
// direct record changes the parts make (ties, held chords, releases) and the clean-up paths, it
// must write exactly what a walk over all 2,048 records writes, leave the records the same, and
// never leave a sounding key out of the index.

#include "NotesTestSupport.h"
#include "NoteIndexCheck.h"

#include <array>
#include <random>

using namespace notestest;
using Service::NoteArm;
using Service::NoteState;

namespace
{
/** The countdown of one block over every record, as the rules give it: a due second strike
    (released a sample before its point, struck a sample after it), then a due note-off with its
    visual event, chord flag and the record freed. Written through the buffer's own addEvent. */
void countdownEveryRecordByRule (Service::NoteStateTable& table, Service::ChordSoundingFlags& flags, juce::MidiBuffer& midi,
                           int numSamples, Service::VisualKeyboard& visual)
{
    const int n = std::max (1, numSamples);
    for (int c = 0; c < 16; ++c)
    {
        for (int k = 0; k < 128; ++k)
        {
            auto& s = table[c][k];
            if (s.restrikeCountdown >= 0 && s.restrikeCountdown < s.offCountdown)
            {
                const int r = s.restrikeCountdown;
                if (r >= n)
                {
                    s.restrikeCountdown = r - n;
                }
                else
                {
                    s.restrikeCountdown = -1;
                    if (s.velocity >= 1 && s.velocity <= 127 && s.toHost)
                    {
                        midi.addEvent (juce::MidiMessage::noteOff (c + 1, k, (juce::uint8) 0), std::max (r, 1) - 1);
                        midi.addEvent (juce::MidiMessage::noteOn (c + 1, k, (juce::uint8) s.velocity), std::min (r + 1, n - 1));
                    }
                }
            }
            if (s.offCountdown >= 0)
            {
                if (s.offCountdown >= n)
                {
                    s.offCountdown -= n;
                    continue;
                }
                if (s.toHost)
                    midi.addEvent (juce::MidiMessage::noteOff (c + 1, k, (juce::uint8) 0), s.offCountdown);
                Service::postVisualNoteOff (visual, c, k, s.keyTag, Service::VisualKeyFrom::audioThread);
                if (s.keyTag == NoteState::chord)
                    flags.clear (c, k);
                s.free();
            }
        }
    }
    // The block ends: the next block's strikes are its own.
    std::fill (std::begin (table.startedThisBlock), std::end (table.startedThisBlock), std::uint64_t { 0 });
}

std::vector<std::uint8_t> indexTestBytesOf (const juce::MidiBuffer& buffer)
{
    return { buffer.data.begin(), buffer.data.end() };
}

/** The events waiting in the audio thread's visual queue, taken out of it. */
std::vector<std::array<int, 5>> takeIndexTestVisualEvents (Service::VisualKeyboard& visual)
{
    auto& fifo = visual.fifoFor (Service::VisualKeyFrom::audioThread);
    std::vector<std::array<int, 5>> out;
    const int ready = fifo.getNumReady();
    for (int i = 0; i < ready; ++i)
    {
        const auto& e = fifo.peek (i);
        out.push_back ({ e.status, e.data1, e.data2, e.kind, e.channelOrDevice });
    }
    fifo.finishedRead (ready);
    return out;
}

bool sameIndexTestRecord (const NoteState& a, const NoteState& b)
{
    if (a.offCountdown != b.offCountdown || a.restrikeCountdown != b.restrikeCountdown)
        return false;
    return a.offCountdown < 0
        || (a.startOffset == b.startOffset && a.velocity == b.velocity && a.keyTag == b.keyTag
            && a.channel == b.channel && a.toHost == b.toHost);
}

/** One table counted down through its index, the other over every record; everything else is
    done to both alike. */
struct TwinRig
{
    MessageThreadScope messageThread;
    FakeHooks hooks;
    Service::VisualKeyboard indexedVisual { hooks }, walkedVisual { hooks };
    Service::NoteStateTable indexed, walked;
    Service::ChordSoundingFlags indexedFlags, walkedFlags;
    juce::MidiBuffer indexedMidi, walkedMidi;
    Service::MidiAppendCursor cursor;

    template <typename Change>
    void onBoth (Change&& change)
    {
        change (indexed, indexedFlags, indexedMidi, indexedVisual);
        change (walked, walkedFlags, walkedMidi, walkedVisual);
    }
};
} // namespace

TEST (NoteIndex, CountdownThroughTheIndexMatchesAWalkOverEveryRecord)
{
    std::mt19937 random (2026);
    const auto pick = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };
    // Few keys, on the first and last channels and both halves of a channel's index, so that
    // keys are struck again while they sound and end in the block that strikes them.
    constexpr std::array<int, 6> keys { 0, 1, 63, 64, 100, 127 };
    constexpr std::array<int, 3> channels { 1, 2, 16 };

    for (int round = 0; round < 30; ++round)
    {
        TwinRig rig;
        for (int block = 0; block < 120; ++block)
        {
            const int n = pick (0, 9) == 0 ? pick (1, 4) : pick (32, 1024);
            rig.cursor = {};

            for (int op = pick (0, 6); op > 0; --op)
            {
                const int channel = channels[(size_t) pick (0, (int) channels.size() - 1)];
                const int key = keys[(size_t) pick (0, (int) keys.size() - 1)];
                const int c = channel - 1;

                switch (pick (0, 9))
                {
                    case 0: case 1: case 2: case 3:
                    {
                        // A part arms a note, now and then with a second strike.
                        NoteArm arm { .channel = channel, .key = key, .offset = pick (0, n - 1),
                                      .length = pick (0, 3) == 0 ? pick (1, 8) : pick (1, 3000),
                                      .velocity = pick (1, 127), .keyTag = pick (0, 3),
                                      .sendToHost = pick (0, 5) != 0 };
                        if (pick (0, 2) == 0)
                        {
                            arm.restrikeOffset = arm.offset + pick (0, 2000);
                            arm.restrikeVelocity = pick (0, 127);
                        }
                        rig.onBoth ([&] (auto& table, auto& flags, auto& midi, auto& visual)
                        {
                            Service::armNote (table, flags, { midi, &table == &rig.indexed ? &rig.cursor : nullptr },
                                              visual, arm);
                            if (arm.keyTag == NoteState::chord)
                                flags.set (c, key);
                        });
                        break;
                    }
                    case 4:
                    {
                        // A tie or a held chord moves the end of a sounding note, earlier or later.
                        const int end = pick (0, 4000);
                        rig.onBoth ([&] (auto& table, auto&, auto&, auto&)
                        {
                            if (table[c][key].isSounding())
                                table[c][key].offCountdown = end;
                        });
                        break;
                    }
                    case 5:
                    {
                        // A chord change ends a key at the block's start, with no second strike.
                        rig.onBoth ([&] (auto& table, auto&, auto&, auto&)
                        {
                            if (table[c][key].isSounding())
                            {
                                table[c][key].offCountdown = 0;
                                table[c][key].restrikeCountdown = -1;
                            }
                        });
                        break;
                    }
                    case 6:
                    {
                        // A chord release frees the record itself.
                        rig.onBoth ([&] (auto& table, auto& flags, auto&, auto&)
                        {
                            flags.clear (c, key);
                            table[c][key].free();
                        });
                        break;
                    }
                    case 7:
                    {
                        // A part that fills a free record itself and indexes it, as the chord part does.
                        const int length = pick (1, 3000);
                        rig.onBoth ([&] (auto& table, auto& flags, auto&, auto&)
                        {
                            auto& record = table[c][key];
                            if (record.isSounding())
                                return;
                            record.startOffset = 0;
                            record.offCountdown = length;
                            record.velocity = 90;
                            record.keyTag = NoteState::chord;
                            record.restrikeCountdown = -1;
                            record.channel = channel;
                            record.toHost = false;
                            table.markSounding (c, key);
                            flags.set (c, key);
                        });
                        break;
                    }
                    case 8:
                    {
                        if (pick (0, 5) != 0)
                            break;
                        const int limit = pick (0, 1) == 0 ? -1 : pick (0, 3000);
                        rig.onBoth ([&] (auto& table, auto& flags, auto& midi, auto& visual)
                        {
                            Service::releaseAllDueMidiNotesNow (table, flags, &midi, limit,
                                                                Service::VisualKeyFrom::audioThread, visual);
                        });
                        break;
                    }
                    default:
                    {
                        if (pick (0, 10) != 0)
                            break;
                        rig.onBoth ([&] (auto& table, auto& flags, auto& midi, auto& visual)
                        {
                            Service::flushNotesBypassed (table, flags, midi, visual);
                        });
                        break;
                    }
                }
            }

            ASSERT_EQ (noteindex::firstUnindexedSoundingKey (rig.indexed), -1) << "round " << round << " block " << block;

            Service::processScheduledNoteStates (rig.indexed, rig.indexedFlags, { rig.indexedMidi, &rig.cursor }, n,
                                                 rig.indexedVisual);
            countdownEveryRecordByRule (rig.walked, rig.walkedFlags, rig.walkedMidi, n, rig.walkedVisual);

            ASSERT_EQ (indexTestBytesOf (rig.indexedMidi), indexTestBytesOf (rig.walkedMidi)) << "round " << round << " block " << block;
            ASSERT_EQ (takeIndexTestVisualEvents (rig.indexedVisual), takeIndexTestVisualEvents (rig.walkedVisual))
                << "round " << round << " block " << block;
            for (int c = 0; c < 16; ++c)
                for (int k = 0; k < 128; ++k)
                    ASSERT_TRUE (sameIndexTestRecord (rig.indexed[c][k], rig.walked[c][k]))
                        << "channel index " << c << " key " << k << ", round " << round << " block " << block;
            ASSERT_EQ (rig.indexedFlags.count, rig.walkedFlags.count);
            ASSERT_EQ (noteindex::firstUnindexedSoundingKey (rig.indexed), -1);

            rig.indexedMidi.clear();
            rig.walkedMidi.clear();
        }
    }
}

TEST (NoteIndex, KeysLeaveTheIndexWhenTheirNotesEnd)
{
    Rig rig;
    rig.arm ({ .channel = 1, .key = 63, .offset = 0, .length = 100, .velocity = 100 });
    rig.arm ({ .channel = 1, .key = 64, .offset = 0, .length = 1000, .velocity = 100 });
    rig.arm ({ .channel = 16, .key = 127, .offset = 0, .length = 100, .velocity = 100 });
    EXPECT_TRUE (rig.table.isIndexed (0, 63));
    EXPECT_TRUE (rig.table.isIndexed (0, 64));
    EXPECT_TRUE (rig.table.isIndexed (15, 127));

    rig.block (512);
    EXPECT_FALSE (rig.table.isIndexed (0, 63));
    EXPECT_TRUE (rig.table.isIndexed (0, 64)) << "still sounding";
    EXPECT_FALSE (rig.table.isIndexed (15, 127));

    // A record a part freed itself stays indexed until the countdown finds it free.
    rig.table[0][64].free();
    EXPECT_TRUE (rig.block (512).empty());
    EXPECT_FALSE (rig.table.isIndexed (0, 64));

    // The clean-up paths leave nothing indexed.
    rig.arm ({ .channel = 3, .key = 10, .offset = 0, .length = 5000, .velocity = 100 });
    Service::releaseAllDueMidiNotesNow (rig.table, rig.chord, &rig.midi, -1, Service::VisualKeyFrom::audioThread, rig.visual);
    EXPECT_FALSE (rig.table.isIndexed (2, 10));
    rig.arm ({ .channel = 3, .key = 11, .offset = 0, .length = 5000, .velocity = 100 });
    Service::flushNotesBypassed (rig.table, rig.chord, rig.midi, rig.visual);
    EXPECT_FALSE (rig.table.isIndexed (2, 11));
}
