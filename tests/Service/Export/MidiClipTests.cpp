// The clip record's two converters: a MIDI file track into a clip, and rendered step sequences
// into a clip. Expected values follow from the tick arithmetic by hand.

#include "Service/Export/MidiClip.h"

#include "ClipCompare.h"

#include <gtest/gtest.h>

namespace
{
using Service::MidiClip;

juce::MidiMessage at (juce::MidiMessage message, double tick)
{
    message.setTimeStamp (tick);
    return message;
}

juce::MidiMessageSequence trackOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiMessageSequence track;
    for (const auto& m : messages)
        track.addEvent (m);
    return track;
}

TEST (MidiClipFromTrack, NotesEventsChannelNameAndBarLength)
{
    // 480 ticks per quarter, 4/4: two notes on channel 2, one on channel 5, a controller and a bend.
    const auto track = trackOf ({ at (juce::MidiMessage::textMetaEvent (3, "Bass"), 0),
                                  at (juce::MidiMessage::noteOn (2, 40, (juce::uint8) 100), 0),
                                  at (juce::MidiMessage::controllerEvent (2, 7, 90), 10),
                                  at (juce::MidiMessage::noteOff (2, 40, (juce::uint8) 33), 480),
                                  at (juce::MidiMessage::noteOn (5, 52, (juce::uint8) 60), 960),
                                  at (juce::MidiMessage::pitchWheel (5, 9000), 970),
                                  at (juce::MidiMessage::noteOn (2, 43, (juce::uint8) 127), 960),
                                  at (juce::MidiMessage::noteOff (2, 43), 1440),
                                  at (juce::MidiMessage::noteOff (5, 52), 7680) });
    const auto clip = MidiClip::fromTrack (track, 3, 480, 4.0);
    ASSERT_TRUE (clip.has_value());
    EXPECT_EQ (clip->id, "import:3");
    EXPECT_EQ (clip->name, "Bass");
    EXPECT_EQ (clip->channel, 2);
    EXPECT_EQ (clip->steps, 0);
    EXPECT_DOUBLE_EQ (clip->quartersPerStep, 0.25);
    // The last note ends at 16 quarter notes, exactly on the end of bar 4.
    EXPECT_DOUBLE_EQ (clip->length, 16.0);

    ASSERT_EQ (clip->notes.size(), 3u);
    EXPECT_EQ (clip->notes[0].note, 40);
    EXPECT_DOUBLE_EQ (clip->notes[0].length, 1.0);
    EXPECT_EQ (clip->notes[0].releaseVelocity, 33);
    // At one start time the lower note comes first.
    EXPECT_EQ (clip->notes[1].note, 43);
    EXPECT_EQ (clip->notes[2].note, 52);
    EXPECT_EQ (clip->notes[2].channel, 5);
    EXPECT_DOUBLE_EQ (clip->notes[2].length, 14.0);

    ASSERT_EQ (clip->events.size(), 2u);
    EXPECT_EQ (clip->events[0].kind, MidiClip::controller);
    EXPECT_EQ (clip->events[0].number, 7);
    EXPECT_EQ (clip->events[0].value, 90);
    EXPECT_EQ (clip->events[1].kind, MidiClip::pitchBend);
    EXPECT_EQ (clip->events[1].value, 9000);
    EXPECT_DOUBLE_EQ (clip->events[1].time, 970.0 / 480.0);
}

TEST (MidiClipFromTrack, LengthsAtTheEdges)
{
    struct Case
    {
        const char* what;
        double lastOffTick;
        double expectedLength;
    };
    // 96 ticks per quarter; one bar of 4/4 is 384 ticks.
    const Case cases[] = { { "shorter than a bar", 100, 4.0 },
                           { "exactly on the second bar line", 768, 8.0 },
                           { "one tick past the bar line", 769, 8.0 },
                           { "two ticks past the bar line", 770, 12.0 } };
    for (const auto& c : cases)
    {
        const auto track = trackOf ({ at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0),
                                      at (juce::MidiMessage::noteOff (1, 60), c.lastOffTick) });
        const auto clip = MidiClip::fromTrack (track, 0, 96, 4.0);
        ASSERT_TRUE (clip.has_value()) << c.what;
        EXPECT_DOUBLE_EQ (clip->length, c.expectedLength) << c.what;
        EXPECT_EQ (clip->name, "Track 1") << c.what;
    }
}

TEST (MidiClipFromTrack, UnendedRetriggeredAndNoteless)
{
    // Note-ons without note-offs last to the track's last message; the last message itself gets a tick.
    const auto unended = MidiClip::fromTrack (trackOf ({ at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0),
                                                         at (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 96) }),
                                              0, 96, 4.0);
    ASSERT_TRUE (unended.has_value());
    ASSERT_EQ (unended->notes.size(), 2u);
    EXPECT_DOUBLE_EQ (unended->notes[0].length, 1.0);
    EXPECT_DOUBLE_EQ (unended->notes[1].length, 1.0 / 96.0);

    // Two note-ons of one key before its note-off: the first ends where the second starts.
    const auto twice = MidiClip::fromTrack (trackOf ({ at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0),
                                                       at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 80), 48),
                                                       at (juce::MidiMessage::noteOff (1, 60), 96) }),
                                            0, 96, 4.0);
    ASSERT_TRUE (twice.has_value());
    ASSERT_EQ (twice->notes.size(), 2u);
    EXPECT_DOUBLE_EQ (twice->notes[0].length, 0.5);
    EXPECT_DOUBLE_EQ (twice->notes[1].start, 0.5);
    EXPECT_DOUBLE_EQ (twice->notes[1].length, 0.5);

    EXPECT_FALSE (MidiClip::fromTrack (trackOf ({ at (juce::MidiMessage::controllerEvent (1, 1, 2), 0) }), 0, 96, 4.0));
    EXPECT_FALSE (MidiClip::fromTrack (trackOf ({ at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0) }), 0, 0, 4.0));
}

TEST (MidiClipFromStepSequences, CutsRetriggersAndTransposes)
{
    // 24 ticks a step, a quarter of a quarter note per step, four steps.
    juce::MidiMessageSequence step0, step3;
    step0.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 0);
    step0.addEvent (juce::MidiMessage::noteOff (3, 60, (juce::uint8) 20), 12);
    // A retrigger: the old note-off arrives exactly at the new note-on and leaves the new note sounding.
    step0.addEvent (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 90), 0);
    step0.addEvent (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 91), 24);
    step0.addEvent (juce::MidiMessage::noteOff (3, 64), 24);
    step0.addEvent (juce::MidiMessage::noteOff (3, 64), 36);
    // Moved past 127 by the transposition: both messages are dropped.
    step0.addEvent (juce::MidiMessage::noteOn (3, 125, (juce::uint8) 90), 0);
    step0.addEvent (juce::MidiMessage::noteOff (3, 125), 6);
    // In the last step, ending past the clip: cut at the length.
    step3.addEvent (juce::MidiMessage::noteOn (3, 70, (juce::uint8) 70), 84);
    step3.addEvent (juce::MidiMessage::noteOff (3, 70), 108);
    step3.addEvent (juce::MidiMessage::controllerEvent (3, 74, 5), 72);

    MidiClip clip;
    MidiClip::fromStepSequences (clip, { &step0, nullptr, nullptr, &step3 }, { 24.0, 0.25, 0.0, 5 });
    EXPECT_EQ (clip.steps, 4);
    EXPECT_DOUBLE_EQ (clip.length, 1.0);
    ASSERT_EQ (clip.notes.size(), 4u);
    EXPECT_EQ (clip.notes[0].note, 65);
    EXPECT_DOUBLE_EQ (clip.notes[0].length, 0.125);
    EXPECT_EQ (clip.notes[0].releaseVelocity, 20);
    EXPECT_EQ (clip.notes[1].note, 69);
    EXPECT_DOUBLE_EQ (clip.notes[1].length, 0.25);
    EXPECT_EQ (clip.notes[2].note, 69);
    EXPECT_EQ (clip.notes[2].velocity, 91);
    EXPECT_DOUBLE_EQ (clip.notes[2].length, 0.125);
    EXPECT_EQ (clip.notes[3].note, 75);
    EXPECT_DOUBLE_EQ (clip.notes[3].start, 0.875);
    EXPECT_DOUBLE_EQ (clip.notes[3].length, 0.125);
    ASSERT_EQ (clip.events.size(), 1u);
    EXPECT_DOUBLE_EQ (clip.events[0].time, 0.75);

    MidiClip empty;
    MidiClip::fromStepSequences (empty, {}, { 24.0, 0.5, 0.0, 0 });
    EXPECT_EQ (empty.steps, 0);
    EXPECT_DOUBLE_EQ (empty.length, 0.0);
}
TEST (MidiClipFromStepSequences, NotesMovedBeforeTheStartAreCutThere)
{
    // The first step's early micro timing: a note from tick -6 to 6 sounds from the start for
    // 6 ticks (a sixteenth of a quarter); one that ends by the start is dropped.
    juce::MidiMessageSequence step0;
    step0.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), -6);
    step0.addEvent (juce::MidiMessage::noteOff (1, 60), 6);
    step0.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), -12);
    step0.addEvent (juce::MidiMessage::noteOff (1, 62), 0);

    MidiClip clip;
    MidiClip::fromStepSequences (clip, { &step0, nullptr }, { 24.0, 0.25, 0.0, 0 });
    ASSERT_EQ (clip.notes.size(), 1u);
    EXPECT_EQ (clip.notes[0].note, 60);
    EXPECT_DOUBLE_EQ (clip.notes[0].start, 0.0);
    EXPECT_DOUBLE_EQ (clip.notes[0].length, 0.0625);
}

/** Dense steps of random messages: notes that start before their step (negative swing) or ring
    many steps on, retriggers, several messages at one time, controllers, empty and missing steps. */
std::vector<juce::MidiMessageSequence> randomSteps (int seed, int steps)
{
    juce::Random random (seed);
    std::vector<juce::MidiMessageSequence> out ((size_t) steps);
    for (int s = 0; s < steps; ++s)
    {
        const int count = random.nextInt (12);
        for (int n = 0; n < count; ++n)
        {
            const int channel = 1 + random.nextInt (3);
            const int key = 58 + random.nextInt (8);
            // Times on a coarse grid so that many messages share one time.
            const double on = 24.0 * s + 6.0 * (random.nextInt (9) - 4);
            if (random.nextInt (5) == 0)
            {
                out[(size_t) s].addEvent (juce::MidiMessage::controllerEvent (channel, random.nextInt (4), random.nextInt (128)), on);
                continue;
            }
            const double off = on + 6.0 * (1 + random.nextInt (random.nextBool() ? 4 : 60));
            out[(size_t) s].addEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8) (1 + random.nextInt (127))), on);
            out[(size_t) s].addEvent (juce::MidiMessage::noteOff (channel, key, (juce::uint8) random.nextInt (128)), off);
        }
    }
    return out;
}

TEST (StepSequenceClipBuilder, InPiecesGivesTheClipMadeWhole)
{
    struct Case
    {
        int seed, steps, work;
        double length;
        int transpose;
    };
    // Work sizes from one message a piece to all at once; natural and cut lengths; a
    // transposition that drops keys off the top.
    const Case cases[] { { 1, 64, 1, 0.0, 0 },      { 2, 64, 7, 0.0, 0 },     { 3, 200, 50, 30.0, 0 },
                         { 4, 200, 1 << 30, 0.0, 0 }, { 5, 120, 13, 0.0, 66 }, { 6, 300, 3, 12.5, -3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("seed " + std::to_string (c.seed) + ", work " + std::to_string (c.work));
        const auto steps = randomSteps (c.seed, c.steps);
        std::vector<Service::StepMessages> compact (steps.size());
        std::vector<const juce::MidiMessageSequence*> pointers;
        std::vector<const Service::StepMessages*> compactPointers;
        for (size_t s = 0; s < steps.size(); ++s)
        {
            compact[s].addAll (steps[s]);
            pointers.push_back (s % 7 == 3 ? nullptr : &steps[s]);
            compactPointers.push_back (s % 7 == 3 ? nullptr : &compact[s]);
        }
        const MidiClip::StepSequenceFormat format { 24.0, 0.25, c.length, c.transpose };

        MidiClip whole;
        whole.id = "rhythm";
        whole.name = "Rhythm";
        whole.channel = 10;
        auto header = whole;
        MidiClip::fromStepSequences (whole, pointers, format);
        ASSERT_GT (whole.notes.size(), 50u);
        ASSERT_FALSE (whole.events.empty());

        Service::StepSequenceClipBuilder builder;
        builder.start (header, compactPointers, format);
        int pieces = 0;
        while (! builder.advance (c.work))
            ASSERT_LT (++pieces, 1000000);
        EXPECT_TRUE (builder.finished());
        if (c.work == 1)
            EXPECT_GT (pieces, (int) whole.notes.size()); // a message a piece: one piece per message at least
        clipcompare::expectSameClip (builder.take(), whole);
    }
}

TEST (StepSequenceClipBuilder, NoStepsOrNoMessages)
{
    Service::StepSequenceClipBuilder builder;
    builder.start ({}, {}, { 24.0, 0.5, 0.0, 0 });
    EXPECT_TRUE (builder.advance (1));
    const auto empty = builder.take();
    EXPECT_EQ (empty.steps, 0);
    EXPECT_TRUE (empty.notes.empty());

    const Service::StepMessages silent;
    builder.start ({}, { &silent, nullptr, &silent }, { 24.0, 0.5, 0.0, 0 });
    while (! builder.advance (1))
    {
    }
    const auto three = builder.take();
    EXPECT_EQ (three.steps, 3);
    EXPECT_DOUBLE_EQ (three.length, 1.5);
    EXPECT_TRUE (three.notes.empty() && three.events.empty());
}
} // namespace

namespace
{
/** Every message of a step, bytes and time, in order. */
std::vector<std::pair<double, std::vector<std::uint8_t>>> listed (const juce::MidiMessageSequence& sequence)
{
    std::vector<std::pair<double, std::vector<std::uint8_t>>> out;
    for (const auto* holder : sequence)
    {
        const auto* data = holder->message.getRawData();
        out.push_back ({ holder->message.getTimeStamp(), { data, data + holder->message.getRawDataSize() } });
    }
    return out;
}

std::vector<std::pair<double, std::vector<std::uint8_t>>> listed (const Service::StepMessages& step)
{
    std::vector<std::pair<double, std::vector<std::uint8_t>>> out;
    for (const auto& entry : step)
        out.push_back ({ entry.time, { entry.bytes, entry.bytes + entry.size } });
    return out;
}

TEST (StepMessages, KeepTheOrderOfAJuceSequence)
{
    // Messages added out of time order, many at one time, placed one by one and a sequence at a
    // time: the compact step holds what a juce::MidiMessageSequence holds, in the same order.
    // A message of more than three bytes is left out.
    for (int seed = 1; seed <= 40; ++seed)
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        juce::MidiMessageSequence reference;
        Service::StepMessages compact;
        for (int n = random.nextInt (60); --n >= 0;)
        {
            const double time = 6.0 * random.nextInt (5);
            const int kind = random.nextInt (5);
            auto message = kind == 0   ? juce::MidiMessage::controllerEvent (2, random.nextInt (8), random.nextInt (128))
                           : kind == 1 ? juce::MidiMessage::programChange (2, random.nextInt (128))
                           : kind == 2 ? juce::MidiMessage::noteOff (2, random.nextInt (128))
                                       : juce::MidiMessage::noteOn (2, random.nextInt (128), (juce::uint8) (1 + random.nextInt (127)));
            if (random.nextInt (4) == 0)
            {
                // A batch such as the automation lanes give: a sequence of its own added whole.
                juce::MidiMessageSequence batch;
                batch.addEvent (message, time);
                batch.addEvent (juce::MidiMessage::pitchWheel (2, random.nextInt (16384)), 6.0 * random.nextInt (5));
                reference.addSequence (batch, 0.0);
                compact.addAll (batch);
                continue;
            }
            reference.addEvent (message, time);
            compact.add (message, time);
        }
        compact.add (juce::MidiMessage::textMetaEvent (1, "left out"), 0.0);
        EXPECT_EQ (listed (compact), listed (reference));
    }
}
} // namespace

namespace
{
TEST (MidiClipFromTrack, PairsNotesAsJuceMatchedPairsDo)
{
    // Random tracks of a few keys on two channels: note-ons with and without their note-offs,
    // note-ons of velocity 0, retriggers, poly pressure and controllers whose data byte equals a
    // key. Each note's end and release velocity must be those of the note-off that
    // juce::MidiMessageSequence::updateMatchedPairs pairs it with (the note-on that follows,
    // through the note-off of velocity 0 it inserts, or the track's last event when none).
    for (int seed = 1; seed <= 60; ++seed)
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        juce::MidiMessageSequence track;
        // (A fresh juce::Random's first draws are small, so the count does not come from it.)
        for (int n = 0; n < 40 + seed; ++n)
        {
            const int channel = 1 + random.nextInt (2);
            const int key = 60 + random.nextInt (3);
            const double tick = 30.0 * random.nextInt (40);
            const auto kind = random.nextInt (8);
            track.addEvent (kind < 3    ? juce::MidiMessage::noteOn (channel, key, (juce::uint8) (1 + random.nextInt (127)))
                            : kind < 5  ? juce::MidiMessage::noteOff (channel, key, (juce::uint8) random.nextInt (128))
                            : kind == 5 ? juce::MidiMessage::noteOn (channel, key, (juce::uint8) 0)
                            : kind == 6 ? juce::MidiMessage::aftertouchChange (channel, key, random.nextInt (128))
                                        : juce::MidiMessage::controllerEvent (channel, key, random.nextInt (128)),
                            tick);
        }
        track.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 99), 1200.0); // no event follows it

        juce::MidiMessageSequence paired (track);
        paired.updateMatchedPairs();
        const double lastTime = paired.getEndTime() / 480.0;
        std::vector<MidiClip::Note> expected;
        for (const auto* holder : paired)
        {
            if (! holder->message.isNoteOn())
                continue;
            MidiClip::Note note;
            note.start = holder->message.getTimeStamp() / 480.0;
            note.note = holder->message.getNoteNumber();
            note.velocity = holder->message.getVelocity();
            note.channel = holder->message.getChannel();
            const auto* off = holder->noteOffObject;
            note.length = std::max ((off != nullptr ? off->message.getTimeStamp() / 480.0 : lastTime) - note.start, 1.0 / 480.0);
            note.releaseVelocity = off != nullptr ? off->message.getVelocity() : 0;
            expected.push_back (note);
        }
        std::stable_sort (expected.begin(), expected.end(), [] (const MidiClip::Note& a, const MidiClip::Note& b)
                          { return a.start < b.start || (a.start == b.start && a.note < b.note); });

        const auto clip = MidiClip::fromTrack (track, 0, 480, 4.0);
        ASSERT_TRUE (clip.has_value());
        ASSERT_EQ (clip->notes.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (clip->notes[i].note, expected[i].note);
            EXPECT_EQ (clip->notes[i].channel, expected[i].channel);
            EXPECT_EQ (clip->notes[i].velocity, expected[i].velocity);
            EXPECT_DOUBLE_EQ (clip->notes[i].start, expected[i].start);
            EXPECT_DOUBLE_EQ (clip->notes[i].length, expected[i].length);
            EXPECT_EQ (clip->notes[i].releaseVelocity, expected[i].releaseVelocity);
        }
    }
}
} // namespace
