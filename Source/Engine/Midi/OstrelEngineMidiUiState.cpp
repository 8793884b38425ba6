// Held MIDI keys as controls: the input chord record, the root key and transposition, step entry,
// the custom scale and the generator keys at the top of the keyboard.
//
// Threads: handleMidiUIstate runs on the audio thread (once per block) and on the MIDI input
// thread (after each control message), one at a time through runMidiUIstate_. It reads the
// keyboard states' held-key sets (atomic words their listeners keep), atomics and the calling
// thread's pinned snapshot; it changes host parameters through setValueNotifyingHost and leaves
// every tree change in the fixed slots of midiActions. No allocation, no lock, no wait.

#include "Ostrel.h"

#include "Service/Bindings/StateBindings.h"

#include <bit>

namespace
{
constexpr int customScaleMode = 37;
constexpr int lowestHeldKey = 12, lowestChordKey = 24, highestChordKey = 83, firstActionKey = 84;
constexpr int firstTemperatureKey = 84, lastTemperatureKey = 95, firstLaneKey = 96, firstAutomationKey = 112;
constexpr std::uint64_t requestPresentBit = std::uint64_t (1) << 63;
constexpr std::uint64_t requestStoredScaleBit = std::uint64_t (1) << 62;

/** A choice index written through the host parameter, only when it moves. */
void setChoiceIndex (juce::RangedAudioParameter* parameter, int index) noexcept
{
    if (parameter == nullptr)
        return;
    const float normalised = parameter->convertTo0to1 ((float) index);
    if (std::abs (normalised - parameter->getValue()) > 0.000001f)
        parameter->setValueNotifyingHost (normalised);
}

struct MidiUiKeyList
{
    std::array<int, 8> keys {};
    int count = 0;

    bool operator== (const MidiUiKeyList& other) const noexcept
    {
        if (count != other.count)
            return false;
        for (int i = 0; i < count; ++i)
            if (keys[(size_t) i] != other.keys[(size_t) i])
                return false;
        return true;
    }
};
} // namespace

void OstrelEngine::runMidiUIstate_() noexcept
{
    // Whoever finds the routine busy leaves a rerun behind and goes on; the thread running it
    // runs it again before letting go, so no call is lost and no thread waits.
    midiUiRerun.store (true);
    while (midiUiRerun.load() && ! midiUiBusy.exchange (true, std::memory_order_acquire))
    {
        while (midiUiRerun.exchange (false))
            handleMidiUIstate();
        midiUiBusy.store (false, std::memory_order_release);
    }
}

void OstrelEngine::handleMidiUIstate() noexcept
{
    auto& memory = midiUiMemory;
    auto& block = inputChordBlock;
    auto& box = midiActions;

    // 1. The held keys (input on any channel, or the on-screen keyboard's channel 16), the chord
    //    keys (input only, 24..83, the first eight) and the lowest held key.
    //    The held-key sets give every held key in two words each; the keys are visited lowest
    //    first, as the chord record wants them.
    const auto input = inputHeldKeys.load();
    const auto screen = screenHeldKeys.load();
    const ostrel::HeldKeySet::Bits held { (input[0] | screen[0]) & ~((std::uint64_t (1) << lowestHeldKey) - 1), input[1] | screen[1] };

    int heldCount = 0, lowest = -1;
    std::uint16_t heldPitchClasses = 0;
    MidiUiKeyList chordKeys;
    for (int word = 0; word < 2; ++word)
    {
        for (auto bits = held[(size_t) word]; bits != 0; bits &= bits - 1)
        {
            const int key = 64 * word + std::countr_zero (bits);
            if (heldCount++ == 0)
                lowest = key;
            heldPitchClasses = (std::uint16_t) (heldPitchClasses | (1u << (key % 12)));
            const bool fromInput = ((input[(size_t) word] >> (key % 64)) & 1u) != 0;
            if (fromInput && key >= lowestChordKey && key <= highestChordKey && chordKeys.count < 8)
                chordKeys.keys[(size_t) chordKeys.count++] = key;
        }
    }

    const auto isHeld = [&held] (int key)
    {
        return key >= 0 && key < 128 && ((held[(size_t) (key / 64)] >> (key % 64)) & 1u) != 0;
    };

    MidiUiKeyList stored;
    stored.count = juce::jlimit (0, 8, (int) block.count.load());
    for (int i = 0; i < stored.count; ++i)
        stored.keys[(size_t) i] = block.notes[(size_t) i].load();
    bool latched = block.latched.load();

    const auto writeChord = [&] (const MidiUiKeyList& keys, bool latch)
    {
        block.sequence.fetch_add (1);
        for (int i = 0; i < keys.count; ++i)
            block.notes[(size_t) i].store (keys.keys[(size_t) i]);
        block.count.store (keys.count);
        block.latched.store (latch);
        block.sequence.fetch_add (1);
        stored = keys;
        latched = latch;
    };

    // 2. The input-chord chip asked to let the chord go.
    if (block.releaseRequest.exchange (false))
    {
        if (stored.count != 0 || latched)
            writeChord ({}, false);
        block.sustainSeen = false;
    }

    // 3. The input chord record.
    const bool pedal = sustain.load();
    if (pedal)
    {
        const bool wasDown = std::exchange (block.sustainSeen, true);
        if (wasDown)
        {
            // Keys are added under the pedal and never taken away: the eight lowest of the union.
            MidiUiKeyList merged;
            int a = 0, b = 0;
            while (merged.count < 8 && (a < stored.count || b < chordKeys.count))
            {
                int next = 0;
                if (b >= chordKeys.count || (a < stored.count && stored.keys[(size_t) a] <= chordKeys.keys[(size_t) b]))
                    next = stored.keys[(size_t) a++];
                else
                    next = chordKeys.keys[(size_t) b++];
                if (merged.count == 0 || merged.keys[(size_t) (merged.count - 1)] != next)
                    merged.keys[(size_t) merged.count++] = next;
            }
            if (! (latched && merged == stored))
                writeChord (merged, merged.count > 0);
        }
        else if (! (chordKeys.count == stored.count && (chordKeys.count == 0 || (latched && chordKeys == stored))))
        {
            writeChord (chordKeys, chordKeys.count > 0);
        }
    }
    else
    {
        block.sustainSeen = false;
        if (! latched && ! (chordKeys == stored))
            writeChord (chordKeys, false);
    }

    // 4. A held chord makes transposition and step entry stand down.
    const bool inputChordHeld = stored.count >= 2 || (stored.count == 1 && latched);

    const int scaleMode = stateBindings != nullptr ? ostrel::loadCached (stateBindings->scaleMode_) : 0;
    const int mode = stateBindings != nullptr ? ostrel::loadCached (stateBindings->inputMode_) : inputMode.load();

    bool customScaleBranch = false, userScaleResetCondition = false;

    // The custom scale's map goes to the audio callback when it changes; leaving the custom
    // scale mode forgets it, so that coming back hands the map over again.
    if (scaleMode != customScaleMode)
        memory.lastUserScaleRequest = 0;
    const auto requestUserScale = [&] (std::uint64_t word)
    {
        if (word == memory.lastUserScaleRequest)
            return;
        memory.lastUserScaleRequest = word;
        userScaleRequest.store (word);
    };

    if (heldCount == 0)
    {
        // 5. Nothing held.
        memory.temperatureLatch = false;
        memory.laneLatches.fill (false);
        memory.automationLatches.fill (false);

        std::array<int, 12> userKeys {};
        bool identity = true;
        for (int i = 0; i < 12; ++i)
        {
            userKeys[(size_t) i] = stateBindings != nullptr ? ostrel::loadCached (stateBindings->userScaleKeys_[(size_t) i]) : i;
            identity = identity && userKeys[(size_t) i] == i;
        }

        userScaleResetCondition = pedal && ! identity;
        if (userScaleResetCondition && ! memory.userScaleResetPosted)
        {
            box.userScaleReset.store (true);
            box.pending.store (true);
        }

        if (scaleMode == customScaleMode)
            requestUserScale (packKeyMap (userKeys) | requestPresentBit | requestStoredScaleBit);
    }
    else if (scaleMode == customScaleMode && lowest >= lowestChordKey && lowest <= highestChordKey)
    {
        // 6. A held chord becomes the scale: every pitch class goes to the nearest held one.
        const auto table = ostrel::customScaleTable (heldPitchClasses);
        if (pedal)
        {
            customScaleBranch = true;
            const auto word = ostrel::packCustomScale (table);
            if (! memory.customScalePosted || memory.postedCustomScale != word)
            {
                box.customScale.store (word);
                box.pending.store (true);
                memory.postedCustomScale = word;
                memory.customScalePosted = true;
            }
        }
        requestUserScale (packKeyMap (table) | requestPresentBit);
    }
    else if (lowest >= lowestHeldKey && lowest < lowestChordKey)
    {
        // 7. The root key: 12 is "C" (index 11) up to 23, "B" (index 0).
        setChoiceIndex (rootKeyParameter, 23 - lowest);
    }
    else if (lowest >= lowestChordKey && lowest <= highestChordKey)
    {
        // 8. Transposition and step entry.
        if (mode == 1 && ! inputChordHeld)
            setChoiceIndex (transposeParameter, 84 - lowest);

        const bool entering = mode == 2 || mode == 3;
        const int steps = melodicStepCountNow_();
        // A pattern without steps has nowhere to enter a note.
        if (entering && memory.lastStepEntryKey != lowest && ! inputChordHeld && steps > 0)
        {
            memory.lastStepEntryKey = lowest;
            const int cursor = ostrel::nextStepEntryCursor (keyStepCursor.load(), steps, mode == 2);
            keyStepCursor.store (cursor);
            passLabelRefresh.store (true);

            const auto context = messageThreadLaneContext_();
            const bool antiPattern = context.snapshot != nullptr
                                  && ostrel::usesAntiPattern (context, cursor, 0, steps, -1, -1);
            box.postStepEntry ({ cursor, lowest % 12, lowest / 12 - 2, antiPattern });
        }
    }
    else if (lowest >= firstActionKey)
    {
        // 9. Generator keys: one temperature per press, and each lane key once while held.
        if (! memory.temperatureLatch && userSettingsAvailable.load())
        {
            for (int key = firstTemperatureKey; key <= lastTemperatureKey; ++key)
            {
                if (! isHeld (key))
                    continue;
                box.temperature.store (((float) (key - firstTemperatureKey) / 11.0f) * 4.0f + 1.0f);
                box.pending.store (true);
                memory.temperatureLatch = true;
                break;
            }
        }

        // Each lane key posts once when pressed; its latch opens again when it is let go.
        const auto laneKeys = [&] (auto& latches, auto& posts, int firstKey)
        {
            for (size_t lane = 0; lane < latches.size(); ++lane)
            {
                if (! isHeld (firstKey + (int) lane))
                    latches[lane] = false;
                else if (! latches[lane])
                {
                    latches[lane] = true;
                    posts[lane].store (true);
                    box.pending.store (true);
                }
            }
        };
        laneKeys (memory.laneLatches, box.laneReroll, firstLaneKey);
        laneKeys (memory.automationLatches, box.automationReroll, firstAutomationKey);
    }

    // Posts on change: a condition that ends lets the next one post again.
    if (! customScaleBranch)
        memory.customScalePosted = false;
    memory.userScaleResetPosted = userScaleResetCondition;

    // 10. One key held keeps step entry's memory; the gate follows the held keys.
    if (heldCount != 1)
        memory.lastStepEntryKey = -1;
    const int output = stateBindings != nullptr ? ostrel::loadCached (stateBindings->outputMode_) : outputMode.load();
    inputGate.store (heldCount > 0 || output == 0);
}
