#pragma once

// What the MIDI input thread and the audio callback hand to the message thread when MIDI asks
// for a change of the state tree, and the small rules both sides share.
//
// Threads: the controller slots are written by the MIDI input thread; the UI-state slots by
// whichever real-time thread holds the UI-state turn (one at a time, see OstrelEngine::
// runMidiUIstate_); the message thread takes everything at its 60 Hz tick. Each slot is a fixed
// atomic or a single-producer FIFO entry: posting allocates nothing, and a slot that is posted
// again before it is taken keeps only its latest value, so a dense stream cannot flood the
// message thread.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>

namespace ostrel
{
inline constexpr int midiMacroCount = 16;
inline constexpr int midiPassLaneCount = 43;
inline constexpr int midiAutomationLaneCount = 32;

/** Controllers 2, 3, 4, 6, 7, 8 in this order: ITERATIONS, REPEATS, IMPACT, THRESHOLD, PULSES,
    ROTATION. */
inline constexpr int laneControllerCount = 6;

/** The slot of a lane controller, or -1. */
constexpr int laneControllerSlot (int controller) noexcept
{
    switch (controller)
    {
        case 2: return 0;
        case 3: return 1;
        case 4: return 2;
        case 6: return 3;
        case 7: return 4;
        case 8: return 5;
        default: return -1;
    }
}

/** A 7-bit controller as -100..100 around its centre 63. */
inline int bipolarControllerValue (int value) noexcept
{
    double scaled = 0.0;
    if (value > 63)
        scaled = std::nearbyint ((value - 63) * 200.0 / 127.0);
    else if (value < 63)
        scaled = std::nearbyint ((value - 64) * 200.0 / 127.0);
    return (int) juce::jlimit (-100.0, 100.0, scaled);
}

/** The controller number after the surface's swaps: with CC 9 at 64 or more, 7 and 8 trade
    places; with CC 10 at 64 or more, 2 and 3 do (judged on the number as received). */
constexpr int remapSurfaceController (int controller, int storedCc9, int storedCc10) noexcept
{
    int mapped = controller;
    if (storedCc9 >= 64 && (controller == 7 || controller == 8))
        mapped = controller == 7 ? 8 : 7;
    if (storedCc10 >= 64 && (controller == 2 || controller == 3))
        mapped = controller == 2 ? 3 : 2;
    return mapped;
}

/** Every pitch class mapped to the nearest held one (halfway goes up, no wrap around the octave),
    from a pitch-class mask (bit p = pitch class p held). An empty mask maps each to itself. */
std::array<int, 12> customScaleTable (std::uint16_t pitchClassMask) noexcept;

/** Step entry's next cursor on a pattern of stepCount steps (above 0): forward wraps to 0 after
    the last step, a negative cursor starting at 0; backward moves one back and stops at 0. */
int nextStepEntryCursor (int cursor, int stepCount, bool forward) noexcept;

/** One note entered step by step. */
struct StepEntryAction
{
    int step = 0, pitchClass = 0, octave = 0;
    bool antiPattern = false;
};

/** The fixed slots through which real-time threads post to the message thread. */
struct MidiActionMailbox
{
    static constexpr int noValue = INT_MIN;
    static constexpr int stepEntryCapacity = 64;

    MidiActionMailbox() noexcept
    {
        for (auto& slot : macroPosition)
            slot.store (noValue);
        for (auto& row : laneParameter)
            for (auto& slot : row)
                slot.store (noValue);
    }

    // Controller surface (MIDI input thread).
    std::array<std::atomic<int>, midiMacroCount> macroPosition;
    std::array<std::array<std::atomic<int>, laneControllerCount>, midiMacroCount> laneParameter;
    std::array<std::atomic<bool>, midiMacroCount> laneTransaction {};
    std::array<std::atomic<bool>, midiMacroCount> trigger {};

    // UI state (the holder of the UI-state turn).
    juce::AbstractFifo stepEntryFifo { stepEntryCapacity };
    std::array<StepEntryAction, stepEntryCapacity> stepEntries {};
    std::atomic<int> droppedStepEntries { 0 };
    /** Bit 63 set when a table waits; bits 4i..4i+3 the target of pitch class i. */
    std::atomic<std::uint64_t> customScale { 0 };
    std::atomic<bool> userScaleReset { false };
    std::atomic<float> temperature { std::nanf ("") };
    std::array<std::atomic<bool>, midiPassLaneCount> laneReroll {};
    std::array<std::atomic<bool>, midiAutomationLaneCount> automationReroll {};

    /** Raised by every post; the message thread's tick looks at the slots only when it is set. */
    std::atomic<bool> pending { false };

    bool postStepEntry (const StepEntryAction& action) noexcept;
};

/** What the UI-state routine remembers between calls; only the holder of the turn touches it. */
struct MidiUiMemory
{
    int lastStepEntryKey = -1;
    bool temperatureLatch = false;
    std::array<bool, midiPassLaneCount> laneLatches {};
    std::array<bool, midiAutomationLaneCount> automationLatches {};
    /** The custom-scale table last posted while the pedal was down, and whether one was: an
        action is posted when the table changes, not on every call. */
    std::uint64_t postedCustomScale = 0;
    bool customScalePosted = false;
    /** The user-scale reset is posted once when its condition begins. */
    bool userScaleResetPosted = false;
    /** The user-scale request word last stored (0 none since the custom scale mode began): the
        audio callback is handed a map when it changes, not on every call. */
    std::uint64_t lastUserScaleRequest = 0;
};

/** The keys of a keyboard state held on any channel of a mask, kept as 128 bits beside it, so that
    a reader learns every held key from two words instead of asking the state key by key.

    It listens to the state it is given: every note on or off (pressed, released, all-notes-off,
    fed as a message) reaches it from inside the state, on the thread that made the change, and
    the key's bit is set again from the state's own record, so a key still held on another channel
    of the mask stays held. Writers of one state are taken one at a time by the state; the words
    are atomics, so a reader on another thread never sees half a word. The state's reset() is not
    heard by listeners and must not be used on a state this watches. */
class HeldKeySet final : private juce::MidiKeyboardState::Listener
{
public:
    using Bits = std::array<std::uint64_t, 2>;

    HeldKeySet (juce::MidiKeyboardState& watched, int channelMask) : state (watched), mask (channelMask)
    {
        state.addListener (this);
    }
    ~HeldKeySet() override { state.removeListener (this); }

    HeldKeySet (const HeldKeySet&) = delete;
    HeldKeySet& operator= (const HeldKeySet&) = delete;

    /** Bit k of word k / 64 set while key k is held. */
    Bits load() const noexcept { return { words[0].load(), words[1].load() }; }

private:
    void handleNoteOn (juce::MidiKeyboardState*, int, int key, float) override { refresh (key); }
    void handleNoteOff (juce::MidiKeyboardState*, int, int key, float) override { refresh (key); }

    void refresh (int key) noexcept
    {
        if (key < 0 || key > 127)
            return;
        const auto bit = std::uint64_t (1) << (key % 64);
        auto& word = words[(size_t) (key / 64)];
        if (state.isNoteOnForChannels (mask, key))
            word.fetch_or (bit);
        else
            word.fetch_and (~bit);
    }

    juce::MidiKeyboardState& state;
    const int mask;
    std::array<std::atomic<std::uint64_t>, 2> words {};
};

std::uint64_t packCustomScale (const std::array<int, 12>& table) noexcept;
std::array<int, 12> unpackCustomScale (std::uint64_t word) noexcept;
} // namespace ostrel
