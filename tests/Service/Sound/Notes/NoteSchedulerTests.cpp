#include "NotesTestSupport.h"

using namespace notestest;
using Service::NoteArm;
using Service::NoteState;

namespace
{
struct TimedEv
{
    int block;
    Ev ev;
    bool operator== (const TimedEv& o) const { return block == o.block && ev == o.ev; }
};

std::ostream& operator<< (std::ostream& os, const TimedEv& e) { return os << "block " << e.block << " " << e.ev; }

std::vector<TimedEv> runBlocks (Rig& rig, int blocks, int n)
{
    std::vector<TimedEv> out;
    for (int b = 0; b < blocks; ++b)
        for (const auto& e : rig.block (n))
            out.push_back ({ b, e });
    return out;
}

bool tableIsFree (const Service::NoteStateTable& table)
{
    for (const auto& channel : table)
        for (const auto& s : channel)
            if (s.offCountdown >= 0 || s.restrikeCountdown >= 0)
                return false;
    return true;
}
} // namespace

//==============================================================================
TEST (NoteCountdown, NoteOffFallsAtItsExactSampleAcrossBlocks)
{
    struct Case { int offset, length, n, offBlock, offSample; };
    const Case cases[] = {
        { 100, 1000, 512, 2, 76 }, // 1100 -> 588 -> 76
        { 0, 512, 512, 1, 0 },     // exactly one block long: sample 0 of the next
        { 10, 1, 512, 0, 11 },
        { 511, 1, 512, 1, 0 },
        { 0, 1536, 512, 3, 0 },
        { 5, 95, 64, 1, 36 },
        { 0, 7, 1, 7, 0 },         // one-sample blocks
    };

    for (const auto& c : cases)
    {
        Rig rig;
        ASSERT_TRUE (rig.arm ({ .channel = 1, .key = 60, .offset = c.offset, .length = c.length, .velocity = 100 }));

        const std::vector<TimedEv> expected { { 0, { c.offset, 0x90, 60, 100 } }, { c.offBlock, { c.offSample, 0x80, 60, 0 } } };
        EXPECT_EQ (runBlocks (rig, 10, c.n), expected) << "offset " << c.offset << " length " << c.length << " n " << c.n;
        EXPECT_TRUE (tableIsFree (rig.table));
    }
}

TEST (NoteCountdown, SecondStrikeIsReleasedBeforeAndStruckAfterItsPoint)
{
    struct Case { const char* name; int offset, length, restrike, restrikeVelocity; std::vector<TimedEv> expected; };
    const Case cases[] = {
        { "due at sample 0", 0, 400, 0, 70,
          { { 0, { 0, 0x92, 40, 90 } }, { 0, { 0, 0x82, 40, 0 } }, { 0, { 1, 0x92, 40, 70 } }, { 0, { 400, 0x82, 40, 0 } } } },
        { "due at n - 1", 0, 1000, 511, 70,
          { { 0, { 0, 0x92, 40, 90 } }, { 0, { 510, 0x82, 40, 0 } }, { 0, { 511, 0x92, 40, 70 } }, { 1, { 488, 0x82, 40, 0 } } } },
        { "due in the next block", 10, 1000, 600, 70,
          { { 0, { 10, 0x92, 40, 90 } }, { 1, { 87, 0x82, 40, 0 } }, { 1, { 89, 0x92, 40, 70 } }, { 1, { 498, 0x82, 40, 0 } } } },
        { "due at sample 0 of the next block", 0, 1000, 512, 64,
          { { 0, { 0, 0x92, 40, 90 } }, { 1, { 0, 0x82, 40, 0 } }, { 1, { 1, 0x92, 40, 64 } }, { 1, { 488, 0x82, 40, 0 } } } },
        { "at the note-off", 0, 300, 300, 70, { { 0, { 0, 0x92, 40, 90 } }, { 0, { 300, 0x82, 40, 0 } } } },
        { "beyond the note-off", 0, 300, 700, 70, { { 0, { 0, 0x92, 40, 90 } }, { 0, { 300, 0x82, 40, 0 } } } },
        { "velocity 0", 0, 300, 100, 0, { { 0, { 0, 0x92, 40, 90 } }, { 0, { 300, 0x82, 40, 0 } } } },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        ASSERT_TRUE (rig.arm ({ .channel = 3, .key = 40, .offset = c.offset, .length = c.length, .velocity = 90,
                                .restrikeOffset = c.restrike, .restrikeVelocity = c.restrikeVelocity }));
        EXPECT_EQ (runBlocks (rig, 4, 512), c.expected) << c.name;
        EXPECT_TRUE (tableIsFree (rig.table)) << c.name;
    }
}

TEST (NoteCountdown, WithheldNoteWritesNothingButStillEnds)
{
    Rig rig;
    ASSERT_TRUE (rig.arm ({ .channel = 1, .key = 60, .offset = 0, .length = 100, .velocity = 100,
                            .restrikeOffset = 50, .restrikeVelocity = 100, .sendToHost = false }));
    EXPECT_TRUE (runBlocks (rig, 2, 512).empty());
    EXPECT_TRUE (tableIsFree (rig.table));
}

TEST (NoteArming, RetriggerEndsTheSoundingNoteOneSampleBefore)
{
    {
        Rig rig; // both in one block
        rig.arm ({ .channel = 2, .key = 60, .offset = 10, .length = 1000, .velocity = 100 });
        rig.arm ({ .channel = 2, .key = 60, .offset = 300, .length = 50, .velocity = 80 });
        const std::vector<TimedEv> expected { { 0, { 10, 0x91, 60, 100 } }, { 0, { 299, 0x81, 60, 0 } },
                                              { 0, { 300, 0x91, 60, 80 } }, { 0, { 350, 0x81, 60, 0 } } };
        EXPECT_EQ (runBlocks (rig, 3, 512), expected);
    }
    {
        Rig rig; // the new note at sample 0 of a later block
        rig.arm ({ .channel = 2, .key = 60, .offset = 10, .length = 1000, .velocity = 100 });
        rig.block (512);
        rig.arm ({ .channel = 2, .key = 60, .offset = 0, .length = 20, .velocity = 100 });
        const std::vector<Ev> expected { { 0, 0x81, 60, 0 }, { 0, 0x91, 60, 100 }, { 20, 0x81, 60, 0 } };
        EXPECT_EQ (rig.block (512), expected);
        EXPECT_TRUE (rig.block (512).empty());
    }
    {
        Rig rig; // an old note that never reached the host gets no note-off
        rig.arm ({ .channel = 2, .key = 60, .offset = 10, .length = 1000, .velocity = 100, .sendToHost = false });
        rig.arm ({ .channel = 2, .key = 60, .offset = 300, .length = 50, .velocity = 100 });
        const std::vector<Ev> expected { { 300, 0x91, 60, 100 }, { 350, 0x81, 60, 0 } };
        EXPECT_EQ (rig.block (512), expected);
    }
}

TEST (NoteArming, AKeyAnotherPartStruckInThisBlockEndsAfterItsOwnNoteOn)
{
    // A part (here the chord part, which runs first) strikes the key; a later part strikes the
    // same key in the same block. The old note's note-off may never come before its note-on.
    struct Case { const char* name; int oldOffset; bool oldInEarlierBlock, oldToHost; int newOffset, newLength;
                  std::vector<Ev> expected; };
    const Case cases[] = {
        { "same sample", 100, false, true, 100, 50,
          { { 100, 0x92, 60, 80 }, { 100, 0x82, 60, 0 }, { 100, 0x92, 60, 3 }, { 150, 0x82, 60, 0 } } },
        // Its second strike at 150 would now come before its note-on: dropped.
        { "old one later: the new one starts with it", 200, false, true, 100, 300,
          { { 200, 0x92, 60, 80 }, { 200, 0x82, 60, 0 }, { 200, 0x92, 60, 3 }, { 400, 0x82, 60, 0 } } },
        { "old one later, new one ending before it", 200, false, true, 100, 50,
          { { 200, 0x92, 60, 80 }, { 200, 0x82, 60, 0 }, { 200, 0x92, 60, 3 }, { 201, 0x82, 60, 0 } } },
        { "both at sample 0", 0, false, true, 0, 50,
          { { 0, 0x92, 60, 80 }, { 0, 0x82, 60, 0 }, { 0, 0x92, 60, 3 }, { 50, 0x82, 60, 0 } } },
        { "old one earlier in the block", 50, false, true, 100, 50,
          { { 50, 0x92, 60, 80 }, { 99, 0x82, 60, 0 }, { 100, 0x92, 60, 3 }, { 150, 0x82, 60, 0 } } },
        { "old one from an earlier block", 100, true, true, 100, 50,
          { { 99, 0x82, 60, 0 }, { 100, 0x92, 60, 3 }, { 150, 0x82, 60, 0 } } },
        { "old one withheld from the host", 100, false, false, 100, 50,
          { { 100, 0x92, 60, 3 }, { 150, 0x82, 60, 0 } } },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.arm ({ .channel = 3, .key = 60, .offset = c.oldOffset, .length = 1000, .velocity = 80,
                   .keyTag = NoteState::chord, .sendToHost = c.oldToHost });
        if (c.oldInEarlierBlock)
            rig.block (512);
        rig.arm ({ .channel = 3, .key = 60, .offset = c.newOffset, .length = c.newLength, .velocity = 3,
                   .keyTag = NoteState::rhythm, .restrikeOffset = 150, .restrikeVelocity = 9 });
        EXPECT_EQ (rig.block (512), c.expected) << c.name;
        EXPECT_TRUE (rig.block (512).empty()) << c.name;
        EXPECT_TRUE (tableIsFree (rig.table)) << c.name;
    }
}

TEST (NoteArming, RefusesWhatCannotBeANoteAndClampsTheRest)
{
    Rig rig;
    EXPECT_FALSE (rig.arm ({ .channel = 1, .key = 128, .length = 10, .velocity = 100 }));
    EXPECT_FALSE (rig.arm ({ .channel = 1, .key = -1, .length = 10, .velocity = 100 }));
    EXPECT_FALSE (rig.arm ({ .channel = 1, .key = 60, .length = 10, .velocity = 0 }));
    EXPECT_TRUE (rig.midi.isEmpty());

    EXPECT_TRUE (rig.arm ({ .channel = 0, .key = 1, .offset = -5, .length = 0, .velocity = 200 }));
    EXPECT_TRUE (rig.arm ({ .channel = 17, .key = 2, .offset = 4, .length = 10, .velocity = 1 }));
    const std::vector<Ev> expected { { 0, 0x90, 1, 127 }, { 1, 0x80, 1, 0 }, { 4, 0x9f, 2, 1 }, { 14, 0x8f, 2, 0 } };
    EXPECT_EQ (rig.block (512), expected);
    EXPECT_EQ (rig.table[0][1].channel, 1);
    EXPECT_EQ (rig.table[15][2].channel, 16);
}

//==============================================================================
TEST (NoteRelease, ReleaseAllEndsEveryHostNoteOnceAtSampleZero)
{
    Rig rig;
    rig.arm ({ .channel = 1, .key = 60, .offset = 3, .length = 5000, .velocity = 100, .keyTag = NoteState::melodicA });
    rig.arm ({ .channel = 10, .key = 36, .offset = 7, .length = 5000, .velocity = 100, .keyTag = NoteState::rhythm });
    rig.arm ({ .channel = 16, .key = 100, .offset = 9, .length = 5000, .velocity = 100, .keyTag = NoteState::chord });
    rig.chord.set (15, 100);
    rig.arm ({ .channel = 5, .key = 70, .offset = 0, .length = 5000, .velocity = 100, .sendToHost = false });
    rig.arm ({ .channel = 6, .key = 71, .offset = 0, .length = 10, .velocity = 100 }); // ends in this block
    rig.block (512);

    Service::releaseAllDueMidiNotesNow (rig.table, rig.chord, &rig.midi, -1, Service::VisualKeyFrom::audioThread, rig.visual);

    const std::vector<Ev> expected { { 0, 0x80, 60, 0 }, { 0, 0x89, 36, 0 }, { 0, 0x8f, 100, 0 } };
    EXPECT_EQ (eventsOf (rig.midi), expected);
    EXPECT_TRUE (tableIsFree (rig.table));
    EXPECT_EQ (rig.chord.count, 0);
    EXPECT_FALSE (rig.chord.isSet (15, 100));

    // Nothing is ended a second time, neither by the countdown nor by another release.
    rig.midi.clear();
    EXPECT_TRUE (runBlocks (rig, 12, 512).empty());
    Service::releaseAllDueMidiNotesNow (rig.table, rig.chord, &rig.midi, -1, Service::VisualKeyFrom::audioThread, rig.visual);
    EXPECT_TRUE (rig.midi.isEmpty());
}

TEST (NoteRelease, LimitAndMissingBufferNarrowWhatIsWritten)
{
    Rig rig;
    rig.arm ({ .channel = 1, .key = 50, .offset = 0, .length = 50, .velocity = 100 });
    rig.arm ({ .channel = 1, .key = 51, .offset = 0, .length = 200, .velocity = 100 });
    rig.midi.clear();

    Service::releaseAllDueMidiNotesNow (rig.table, rig.chord, &rig.midi, 100, Service::VisualKeyFrom::audioThread, rig.visual);
    EXPECT_EQ (eventsOf (rig.midi), (std::vector<Ev> { { 0, 0x80, 50, 0 } }));
    EXPECT_TRUE (rig.table[0][51].isSounding());

    rig.midi.clear();
    Service::releaseAllDueMidiNotesNow (rig.table, rig.chord, nullptr, -1, Service::VisualKeyFrom::otherThread, rig.visual);
    EXPECT_TRUE (rig.midi.isEmpty());
    EXPECT_TRUE (tableIsFree (rig.table));
}

TEST (NoteRelease, BypassEndsSoundingNotesAtSampleZeroAndDropsLoneStrikes)
{
    Rig rig;
    rig.arm ({ .channel = 4, .key = 64, .offset = 100, .length = 2000, .velocity = 100, .restrikeOffset = 900, .restrikeVelocity = 90 });
    rig.arm ({ .channel = 4, .key = 65, .offset = 100, .length = 2000, .velocity = 100, .sendToHost = false });
    rig.arm ({ .channel = 14, .key = 60, .offset = 0, .length = 2000, .velocity = 100, .keyTag = NoteState::chord });
    rig.chord.set (13, 60);
    rig.table[2][10].restrikeCountdown = 5; // a strike with no note left to it
    rig.block (512);

    Service::flushNotesBypassed (rig.table, rig.chord, rig.midi, rig.visual);
    const std::vector<Ev> expected { { 0, 0x83, 64, 0 }, { 0, 0x8d, 60, 0 } };
    EXPECT_EQ (eventsOf (rig.midi), expected);
    EXPECT_TRUE (tableIsFree (rig.table));
    EXPECT_EQ (rig.chord.count, 0);
}

TEST (NoteRelease, ChordFlagFollowsTheNoteThatEnds)
{
    Rig rig;
    rig.arm ({ .channel = 14, .key = 60, .offset = 0, .length = 600, .velocity = 100, .keyTag = NoteState::chord });
    rig.chord.set (13, 60);
    rig.arm ({ .channel = 14, .key = 62, .offset = 0, .length = 100, .velocity = 100, .keyTag = NoteState::chord });
    rig.chord.set (13, 62);
    rig.block (512);
    EXPECT_FALSE (rig.chord.isSet (13, 62));
    EXPECT_TRUE (rig.chord.isSet (13, 60));
    EXPECT_EQ (rig.chord.count, 1);

    // A melodic note taking over the key ends the chord note, flag included.
    rig.arm ({ .channel = 14, .key = 60, .offset = 5, .length = 10, .velocity = 100, .keyTag = NoteState::melodicA });
    EXPECT_EQ (rig.chord.count, 0);
}

//==============================================================================
TEST (NoteRelease, OnScreenKeyboardFollowsArmingCountdownAndRelease)
{
    Rig rig;
    auto& keys = rig.visual.getKeyboardState();

    rig.arm ({ .channel = 3, .key = 61, .offset = 0, .length = 1000, .velocity = 100, .keyTag = NoteState::melodicB });
    rig.arm ({ .channel = 10, .key = 38, .offset = 0, .length = 100, .velocity = 100, .keyTag = NoteState::rhythm,
               .visualTag = Service::makeRhythmVisualTag (1, 0) });
    rig.arm ({ .channel = 5, .key = 72, .offset = 0, .length = 5000, .velocity = 100, .keyTag = NoteState::chord });
    rig.visual.drain();
    EXPECT_TRUE (keys.isNoteOn (2, 61));
    EXPECT_TRUE (keys.isNoteOn (13, 14));
    EXPECT_TRUE (keys.isNoteOn (14, 72));

    rig.block (512); // the rhythm note ends
    rig.visual.drain();
    EXPECT_FALSE (keys.isNoteOn (13, 14));
    EXPECT_TRUE (keys.isNoteOn (2, 61));

    Service::releaseAllDueMidiNotesNow (rig.table, rig.chord, &rig.midi, -1, Service::VisualKeyFrom::messageThread, rig.visual);
    EXPECT_FALSE (keys.isNoteOn (2, 61)); // applied at once on the message thread
    EXPECT_FALSE (keys.isNoteOn (14, 72));
}
