// Freezing the chord part into a rhythm voice: the clip's notes grouped by rhythm step, the step
// lengths of the speed tables, and the refusals, which write nothing and leave no undo step.

#include "EditCommands/EditFixture.h"
#include "Gui/Panels/Rhythm/RhythmFreeze.h"

namespace
{
using Clip = Service::MidiClip;

Clip clipOf (double length, std::initializer_list<Clip::Note> notes)
{
    Clip clip;
    clip.length = length;
    clip.notes = notes;
    return clip;
}

Clip::Note note (double start, double length, int pitch, int velocity = 100)
{
    Clip::Note n;
    n.start = start;
    n.length = length;
    n.note = pitch;
    n.velocity = velocity;
    return n;
}

TEST (ChordFreezeRules, StepLengthsFollowTheSpeedTables)
{
    const std::pair<int, double> rhythm[] { { 0, 4.0 }, { 2, 1.0 }, { 4, 0.25 }, { 6, 0.0625 }, { 7, 0.25 }, { -1, 0.25 } };
    for (auto [index, quarters] : rhythm)
        EXPECT_DOUBLE_EQ (Gui::rhythmStepQuarters (index), quarters) << index;
    const std::pair<int, double> chord[] { { 0, 32.0 }, { 3, 4.0 }, { 5, 1.0 }, { 7, 0.25 }, { 9, 0.0625 }, { 10, 4.0 } };
    for (auto [index, quarters] : chord)
        EXPECT_DOUBLE_EQ (Gui::chordStepQuarters (index), quarters) << index;
}

TEST (ChordFreezeRules, NotesStartingTogetherMakeOneChordStep)
{
    juce::StringArray notes;
    const auto line = Gui::chordLineFromClip (clipOf (32.0, { note (0.0, 0.5, 67), note (0.0, 0.25, 60, 140), note (0.0, 0.25, 64),
                                                              note (1.0e-8, 0.25, 72), note (1.0, 0.25, 62), note (1.0, 0.0, 70),
                                                              note (1.0, 0.25, 200), note (1.1, 0.25, 65), note (-0.5, 1.0, 50) }),
                                              0.25, notes);
    ASSERT_EQ (line.size(), 128u);
    EXPECT_TRUE (notes.isEmpty());
    const auto& first = line[0];
    EXPECT_EQ (first.kind, 1);
    EXPECT_EQ (first.note, 60);
    EXPECT_EQ (first.vel, 127);
    EXPECT_EQ (first.len, 200);
    ASSERT_EQ (first.intervalCount, 2); // the note 1e-8 later is left out
    EXPECT_EQ (first.intervals[0], 4);
    EXPECT_EQ (first.intervals[1], 7);
    // Step 4 keeps 62 alone: a zero length and a pitch past 127 do not count; 65 starts at step 4
    // too (1.1 / 0.25 = 4.4) but later than 62.
    EXPECT_EQ (line[4].note, 62);
    EXPECT_EQ (line[4].intervalCount, 0);
    EXPECT_EQ (line[1].kind, 0);
    EXPECT_EQ (line[126].kind, 0); // -0.5 / 0.25 = step -2: dropped, not wrapped
}

TEST (ChordFreezeRules, AShortClipFreezesItsLoopWithANote)
{
    struct Case
    {
        double length;
        size_t steps;
        const char* note;
    };
    const Case cases[] {
        { 16.0, 64, "The chord loops after 64 steps - froze 64." },
        { 31.75, 127, "The chord loops after 127 steps - froze 127." },
        { 32.0, 128, nullptr },
        { 400.0, 128, nullptr },
        { 0.0, 1, "The chord loops after 1 steps - froze 1." },
    };
    for (const auto& c : cases)
    {
        juce::StringArray notes;
        const auto line = Gui::chordLineFromClip (clipOf (c.length, { note (0.0, 0.0025, 60) }), 0.25, notes);
        EXPECT_EQ (line.size(), c.steps) << c.length;
        EXPECT_EQ (notes.joinIntoString ("|"), juce::String (c.note != nullptr ? c.note : "")) << c.length;
        EXPECT_EQ (line[0].len, 1) << "1% of a step is the least length";
    }
}

using ChordFreezeRefusals = EditFixture;

TEST_F (ChordFreezeRefusals, RefusalsWriteNothingAndOpenNoUndoStep)
{
    freshRhythm (16);
    engine.undoManager.beginNamedTransaction ("rhythm-edit", {});
    RhythmTree::setStepTrig (rhythm(), 0, 0, true, &engine.undoManager);
    const int before = transactions();

    const auto noVoice = Gui::freezeChordIntoVoice (engine, 21);
    EXPECT_EQ (noVoice.kind, 3);
    EXPECT_EQ (noVoice.title, juce::String ("Freeze chord failed"));
    EXPECT_EQ (noVoice.text, juce::String ("No rhythm voice to freeze into."));

    setPlain ("CHORD:MUTE", 1.0f);
    EXPECT_EQ (Gui::freezeChordIntoVoice (engine, 3).text, juce::String ("The chord sequencer is muted - nothing sounding to freeze."));

    // A later edit still joins the step that was open, under its own name.
    RhythmTree::setStepTrig (rhythm(), 0, 1, true, &engine.undoManager);
    EXPECT_EQ (transactions(), before);
    EXPECT_EQ (lastTransaction().first, juce::String ("rhythm-edit"));
}
} // namespace
