// The on-screen keyboard after a variant switch that the engine carries out on its own clock and
// timer: the keys the old pattern lit go dark and their colours with them, whether the switch
// is adopted at the pass boundary or made at once, and only the keys the player holds stay lit.

#include "EngineRealtimeSupport.h"

namespace variantkeyboard
{
using namespace enginert;

constexpr int stepSamples = 6000;             // a sixteenth at 120 bpm and 48 kHz
constexpr int passSamples = 16 * stepSamples; // 16 steps
constexpr int block = 800;                    // one 60 Hz tick of the engine's timer per block

/** The live pattern: voice 0 (note 36, shown as key 12) strikes step 15 for four steps, so its
    key is still lit when the next pass begins. Variant "A02" holds the same parts without the hit. */
juce::ValueTree stateWithTwoVariants (OstrelProcessor& processor)
{
    auto tree = savedTree (processor);
    for (const auto* part : { "melodic", "rhythm", "chord", "variants" })
        tree.removeChild (tree.getChildWithName (part), nullptr);

    addEmptyMelodic (tree, 16);
    addRhythm (tree, 16, { { 0, { 15 } } });
    const auto voice = RhythmTree::findVoice (tree.getChildWithName ("rhythm"), 0);
    RhythmTree::voiceStep (voice, 15).setProperty ("len", 400, nullptr);

    juce::ValueTree stored ("variant:A02");
    addEmptyMelodic (stored, 16);
    addRhythm (stored, 16, {});
    juce::ValueTree variants ("variants");
    variants.setProperty ("current", "A01", nullptr);
    variants.appendChild (stored, nullptr);
    tree.appendChild (variants, nullptr);
    return tree;
}

struct SwitchCase
{
    const char* name;
    int pressAt;  // the sample at which the player presses key 1, which asks for slot "A02"
    bool adopted; // carried out inside the pass's last steps and adopted at the boundary
};
} // namespace variantkeyboard

TEST (EngineRealtimeVariantKeyboard, ASwitchLeavesOnlyTheHeldInputKeysLit)
{
    // Asked for early in the pass, the switch is made in the window before the pass ends and
    // adopted at the boundary. Asked for in the last step, too late for the window, it is made at
    // once when the pass changes.
    const variantkeyboard::SwitchCase cases[] = {
        { "adopted at the boundary", 4 * variantkeyboard::stepSamples + 100, true },
        { "made at once when the pass changes", 15 * variantkeyboard::stepSamples + 1000, false },
    };

    const int block = variantkeyboard::block;
    juce::ScopedJuceInitialiser_GUI juce;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OstrelProcessor processor;
        auto& engine = processor.engine;
        ASSERT_TRUE (restore (processor, variantkeyboard::stateWithTwoVariants (processor)));
        ASSERT_GT (engine.variants->slotSizes[1].load(), 0);

        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
        HostPlayHead head (120.0, rate);
        processor.setPlayHead (&head);

        juce::AudioBuffer<float> buffer (std::max (1, processor.getTotalNumOutputChannels()), block);
        juce::MidiBuffer midi;
        bool sawPending = false;
        auto playUntil = [&] (std::int64_t end)
        {
            while (head.sample < end)
            {
                midi.clear();
                if (head.sample <= c.pressAt && c.pressAt < head.sample + block)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 100), (int) (c.pressAt - head.sample));
                processor.processBlock (buffer, midi);
                head.sample += block;
                engine.snapshotTimer.timerCallback();
                pumpMessages(); // the switch's apply, which the tick posts
                sawPending = sawPending || engine.snapshots.getPendingSnapshot() != nullptr;
            }
        };

        const auto& keyboard = engine.visualKeyboard.getKeyboardState();
        const auto& keys = engine.visualKeyboard;

        // Just before the pass ends: the hit of step 15 lights key 12 in its colour on the
        // rhythm's channel, and the held key shows on channel 16.
        playUntil (variantkeyboard::passSamples - 2 * block);
        EXPECT_TRUE (keyboard.isNoteOn (13, 12));
        EXPECT_NE (keys.getKeyColour (12), 0u);
        EXPECT_TRUE (keyboard.isNoteOn (16, 1));
        EXPECT_EQ ((int) engine.variants->currentSlot.load(), c.adopted ? 1 : 0);

        // Two ticks into the next pass the switch has been heard, the hit's note still sounds
        // (it ends four steps after it began), and the keyboard shows the held key alone.
        playUntil (variantkeyboard::passSamples + 2 * block);
        EXPECT_EQ (sawPending, c.adopted);
        EXPECT_EQ ((int) engine.variants->currentSlot.load(), 1);
        for (int channel = 1; channel <= 16; ++channel)
            for (int note = 0; note < 128; ++note)
                EXPECT_EQ (keyboard.isNoteOn (channel, note), channel == 16 && note == 1)
                    << "channel " << channel << " key " << note;
        for (int note = 0; note < 128; ++note)
            EXPECT_EQ (keys.getKeyColour (note), 0u) << "key " << note;

        processor.setPlayHead (nullptr);
    }
}
