// An edit sounds at the next tick: a processor played by a host transport at 48 kHz and 120 bpm
// (a sixteenth-note step is 48000 x 60 / 120 / 4 = 6000 samples) plays the hits a toggle added,
// and stops playing the one it removed, once the engine's 60 Hz tick has run.

#include "EditFixture.h"
#include "DenseState.h"

#include <set>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct PlaybackAfterEdit : EditFixture
{
    densestate::HostPlayHead head { 120.0, rate };

    PlaybackAfterEdit()
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        processor.setPlayHead (&head);
    }

    ~PlaybackAfterEdit() override { processor.setPlayHead (nullptr); }

    /** The rhythm voices' note-ons as (sample, key) over a stretch played from the start of the
        pattern; the fresh state's melodic and chord parts play too and are not listened to. */
    std::vector<std::pair<std::int64_t, int>> play (std::int64_t samples)
    {
        const auto rhythm = engine.state.getChildWithName (ostrel::ids::rhythm);
        std::set<int> voiceKeys;
        for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
            voiceKeys.insert (RhythmTree::voiceNote (rhythm, voice));

        head.locate (0.0);
        std::vector<std::pair<std::int64_t, int>> ons;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (std::int64_t done = 0; done < samples; done += blockSize)
        {
            midi.clear();
            processor.processBlock (buffer, midi);
            for (const auto metadata : midi)
                if (const auto message = metadata.getMessage(); message.isNoteOn() && voiceKeys.count (message.getNoteNumber()) > 0)
                    ons.emplace_back (done + metadata.samplePosition, message.getNoteNumber());
            head.sample += blockSize;
        }
        // A stopped block ends what is still sounding before the next stretch.
        head.playing = false;
        midi.clear();
        processor.processBlock (buffer, midi);
        head.playing = true;
        return ons;
    }
};

TEST_F (PlaybackAfterEdit, ToggledStepsPlayAfterTheNextTick)
{
    auto tree = freshRhythm (16);
    engine.snapshotTimer.timerCallback();
    EXPECT_TRUE (play (30000).empty());

    ASSERT_TRUE (engine.toggleRhythmStep (0, 0));
    ASSERT_TRUE (engine.toggleRhythmStep (0, 4));
    engine.snapshotTimer.timerCallback();
    const int kick = RhythmTree::voiceNote (tree, 0);
    const std::vector<std::pair<std::int64_t, int>> both { { 0, kick }, { 24000, kick } };
    EXPECT_EQ (play (30000), both);

    ASSERT_TRUE (engine.toggleRhythmStep (0, 4));
    engine.snapshotTimer.timerCallback();
    const std::vector<std::pair<std::int64_t, int>> first { { 0, kick } };
    EXPECT_EQ (play (30000), first);
}

// Undo and redo of a step that only set properties leave the value bindings as they were; the
// playback must still follow the undone and the redone value.
TEST_F (PlaybackAfterEdit, UndoAndRedoOfAToggleFollowInPlayback)
{
    auto tree = freshRhythm (16);
    engine.snapshotTimer.timerCallback();
    const int kick = RhythmTree::voiceNote (tree, 0);
    const std::vector<std::pair<std::int64_t, int>> fifth { { 24000, kick } };

    ASSERT_TRUE (engine.toggleRhythmStep (0, 4));
    engine.snapshotTimer.timerCallback();
    EXPECT_EQ (play (30000), fifth);

    engine.undo();
    engine.snapshotTimer.timerCallback();
    EXPECT_TRUE (play (30000).empty());

    engine.redo();
    engine.snapshotTimer.timerCallback();
    EXPECT_EQ (play (30000), fifth);
}

// Undoing a length drag puts the cut steps back as tree nodes; an edit of one of them afterwards
// must reach playback, so the bindings follow the restored nodes.
TEST_F (PlaybackAfterEdit, StepsRestoredByUndoingALengthDragPlayTheirLaterEdits)
{
    auto tree = freshRhythm (16);
    engine.snapshotTimer.timerCallback();

    engine.beginRhythmLengthEdit();
    engine.setRhythmLength (8);
    engine.endRhythmLengthEdit();
    engine.snapshotTimer.timerCallback();
    engine.undo();
    engine.snapshotTimer.timerCallback();

    // Step 12 of 16 starts at 12 x 6000 samples.
    ASSERT_TRUE (engine.toggleRhythmStep (0, 12));
    engine.snapshotTimer.timerCallback();
    const int kick = RhythmTree::voiceNote (tree, 0);
    const std::vector<std::pair<std::int64_t, int>> twelfth { { 72000, kick } };
    EXPECT_EQ (play (80000), twelfth);
}
} // namespace
