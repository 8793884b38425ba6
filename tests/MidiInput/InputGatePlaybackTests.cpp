// The input gate as playback hears it: in the output mode "w/ Input" the melodic part sounds only
// while a key is held (on the MIDI input on any channel, or on the on-screen keyboard's channel
// 16, keys 12 and up), and in "Independent" it always sounds. A processor played by a host
// transport at 48 kHz and 120 bpm, one sixteenth-note step every 6000 samples; the chord and
// rhythm parts are muted so that every note-on heard is the melodic part's.

#include "MidiInputFixture.h"

#include "DenseState.h"

namespace midiinputtest
{
struct InputGatePlayback : MidiInputFixture
{
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 500;
    densestate::HostPlayHead head { 120.0, rate };

    InputGatePlayback()
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        processor.setPlayHead (&head);
        for (const char* id : { "CHORD:MUTE", "RHYTHM:MUTE" })
            parameter (id).setValueNotifyingHost (1.0f);
        engine.snapshotTimer.timerCallback();
    }

    ~InputGatePlayback() override { processor.setPlayHead (nullptr); }

    void setOutputMode (int mode)
    {
        setRootInt ("outputMode", mode);
        engine.snapshotTimer.timerCallback();
    }

    /** Plays `blocks` blocks from where the transport stands and returns the sample of every
        note-on sent; `input` goes into the first block as host MIDI. */
    std::vector<std::int64_t> play (int blocks, juce::MidiBuffer input = {})
    {
        std::vector<std::int64_t> ons;
        juce::AudioBuffer<float> audio (2, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.swapWith (input);
            audio.clear();
            processor.processBlock (audio, midi);
            for (const auto metadata : midi)
                if (metadata.getMessage().isNoteOn())
                    ons.push_back (head.sample + metadata.samplePosition);
            head.sample += blockSize;
        }
        return ons;
    }

    static juce::MidiBuffer hostNote (int key, bool down, int channel = 1)
    {
        juce::MidiBuffer buffer;
        buffer.addEvent (down ? juce::MidiMessage::noteOn (channel, key, (juce::uint8) 100)
                              : juce::MidiMessage::noteOff (channel, key, (juce::uint8) 0),
                         0);
        return buffer;
    }
};

// Sixteen steps: 96,000 samples, 192 blocks.
constexpr int sixteenSteps = 192;

TEST_F (InputGatePlayback, WithInputTheMelodicPartPlaysOnlyWhileAKeyIsHeld)
{
    const int countBefore = engine.melodicNoteCount.load();
    const auto independent = play (sixteenSteps);
    ASSERT_GE (independent.size(), 4u) << "the fresh melodic part plays in Independent mode";
    EXPECT_GT (engine.melodicNoteCount.load(), countBefore);

    setOutputMode (1);
    const int countClosed = engine.melodicNoteCount.load();
    EXPECT_TRUE (play (sixteenSteps).empty()) << "no key held: nothing sounds";
    EXPECT_EQ (engine.melodicNoteCount.load(), countClosed) << "a closed gate plays no note at all";

    // Key 60 held for sixteen steps, in "Ignore" input mode so that it does nothing else.
    const std::int64_t pressed = head.sample;
    const auto held = play (sixteenSteps, hostNote (60, true));
    const std::int64_t released = head.sample;
    // The fresh melodic line is filled from the trained model, whose steps may carry chances and
    // pass conditions, so one pass need not sound as many notes as another: what matters is that
    // the part sounds while the key is held, and only then.
    EXPECT_FALSE (held.empty()) << "while held the part plays as in Independent mode";
    for (auto at : held)
    {
        EXPECT_GE (at, pressed);
        EXPECT_LT (at, released);
    }

    EXPECT_TRUE (play (sixteenSteps, hostNote (60, false)).empty()) << "let go: silent again";
}

TEST_F (InputGatePlayback, HeldKeysThatOpenTheGate)
{
    setOutputMode (1);
    const struct
    {
        const char* what;
        int key, channel;
        bool onScreen, opens;
    } cases[] {
        { "an input key on channel 1", 60, 1, false, true },
        { "an input key on channel 9", 80, 9, false, true },
        { "key 12, the lowest counted", 12, 1, false, true },
        { "the on-screen keyboard's channel 16", 64, 16, true, true },
        { "an on-screen key on another channel", 64, 3, true, false },
    };
    for (const auto& c : cases)
    {
        if (c.onScreen)
            engine.screenKeyboard.noteOn (c.channel, c.key, 0.8f);
        const auto ons = play (sixteenSteps, c.onScreen ? juce::MidiBuffer {} : hostNote (c.key, true, c.channel));
        EXPECT_EQ (! ons.empty(), c.opens) << c.what;

        if (c.onScreen)
            engine.screenKeyboard.noteOff (c.channel, c.key, 0.0f);
        // Let go, and let every note that was sounding end before the next case.
        play (sixteenSteps, c.onScreen ? juce::MidiBuffer {} : hostNote (c.key, false, c.channel));
    }
}

TEST_F (InputGatePlayback, TheGateFollowsTheOutputModeBeforeTheNextPublication)
{
    // The mode is read from the live binding: switching to "w/ Input" silences the part at the
    // next block, without waiting for the next snapshot.
    setRootInt ("outputMode", 1);
    EXPECT_TRUE (play (sixteenSteps).empty());
    setRootInt ("outputMode", 0);
    EXPECT_FALSE (play (sixteenSteps).empty());
}
} // namespace midiinputtest
