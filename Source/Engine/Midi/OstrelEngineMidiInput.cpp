// The MIDI input devices' callback: the controller surface of the control inputs, MIDI clock
// from the clock input, the held input chord's reader and the release of every sent note.
//
// Threads: handleIncomingMidiMessage runs on a MIDI input thread (tests call it directly). It
// reads the published snapshot and atomics, writes the controller table, the sustain and fill
// flags and the MIDI clock, and leaves whatever changes the state tree in the fixed slots of
// midiActions for the message thread. It never locks, allocates, logs or waits.

#include "Ostrel.h"

namespace
{
constexpr int midiClockStart = 0xfa, midiClockContinue = 0xfb, midiClockStop = 0xfc, midiClockTick = 0xf8;
constexpr int sustainController = 64;
constexpr int linkSyncTypeValue = 1;
} // namespace

void OstrelEngine::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    const ostrel::SnapshotReadScope readScope (snapshots);

    // The bytes are read where they lie: a long SysEx is looked at, never copied.
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (source == nullptr || data == nullptr || size < 1)
        return;

    if (source == controlInputA.load() || source == controlInputB.load())
    {
        const int status = data[0];
        if ((status & 0xf0) == 0xb0 && size >= 3 && data[1] < 128 && data[2] < 128)
        {
            const int channel = status & 0x0f;
            const int controller = data[1];
            const int value = data[2];

            if (controller == sustainController)
                sustain.store (value >= 64);

            const int mapped = ostrel::remapSurfaceController (controller, controllers.table[(size_t) channel][9].load(),
                                                               controllers.table[(size_t) channel][10].load());
            auto& cell = controllers.table[(size_t) channel][(size_t) mapped];
            // A device echoes what it was sent: only a value that differs from the table moves.
            if (cell.load() != value)
            {
                cell.store (value);
                auto& box = midiActions;
                bool posted = true;

                if (mapped == 1 || mapped == 33)
                {
                    const int combined = controllers.table[(size_t) channel][1].load() * 128
                                       + controllers.table[(size_t) channel][33].load();
                    if (combined >= 0 && combined <= 16383)
                        box.macroPosition[(size_t) channel].store (combined - 8191);
                    else
                        posted = false;
                }
                else if (const int slot = ostrel::laneControllerSlot (mapped); slot >= 0)
                {
                    int laneValue = ostrel::MidiActionMailbox::noValue;
                    switch (mapped)
                    {
                        case 2: case 3: if (value <= 15) laneValue = value + 1; break;
                        case 4: if (value <= 15) laneValue = value; break;
                        case 6: case 8: laneValue = ostrel::bipolarControllerValue (value); break;
                        case 7: laneValue = value; break;
                        default: break;
                    }
                    posted = laneValue != ostrel::MidiActionMailbox::noValue;
                    if (posted)
                        box.laneParameter[(size_t) channel][(size_t) slot].store (laneValue);
                }
                else if (mapped == 5)
                {
                    posted = value >= 64;
                    if (posted)
                        box.trigger[(size_t) channel].store (true);
                }
                else if (mapped == 9 || mapped == 10)
                {
                    box.laneTransaction[(size_t) channel].store (true);
                }
                else
                {
                    if (mapped == 11)
                        trigConditions.fill.store (value >= 64);
                    posted = false;
                }

                if (posted)
                    box.pending.store (true);
            }
        }

        runMidiUIstate_();
        return;
    }

    if (source != clockInput.load())
        return;

    const auto* pinned = snapshots.pinnedSnapshot();
    if ((pinned != nullptr ? pinned->syncType : loadSyncType_()) == linkSyncTypeValue)
        return;

    switch (data[0])
    {
        case midiClockStart:
            releaseAllDueMidiNotesNow_();
            preparePlay();
            midiClockReceiver.start();
            midiClockReceiver.setRunning (true);
            break;
        case midiClockContinue:
            midiClockReceiver.setRunning (true);
            if (! running.load())
                running.store (true);
            break;
        case midiClockStop:
            midiClockReceiver.setRunning (false);
            if (running.load())
                prepareStop();
            else
                releaseAllDueMidiNotesNow_();
            break;
        case midiClockTick:
        {
            // The device layer stamps each message when it arrives (milliseconds of the same
            // monotonic counter as nowMs, in seconds); that is the tick's time, and a message
            // that carries none is timed now.
            const double stamp = message.getTimeStamp();
            midiClockReceiver.tick (stamp > 0.0 ? stamp * 1000.0 : ostrel::MidiClockReceiver::nowMs());
            break;
        }
        default:
            break;
    }
}

void OstrelEngine::releaseAllDueMidiNotesNow_()
{
    // Served by the audio thread at its next block, from any calling thread: only there can the
    // note-offs of notes the host received go into the host's buffer (at sample 0), and the
    // note table has that one writer.
    releaseAllRequested.store (true);
}

OstrelEngine::InputChord OstrelEngine::readInputChord() const noexcept
{
    const auto& block = inputChordBlock;

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto before = block.sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;

        InputChord chord;
        chord.count = juce::jlimit (0, (int) chord.notes.size(), (int) block.count.load (std::memory_order_relaxed));
        for (size_t i = 0; i < chord.notes.size(); ++i)
            chord.notes[i] = block.notes[i].load (std::memory_order_relaxed);
        chord.latched = block.latched.load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);
        if (block.sequence.load (std::memory_order_relaxed) == before)
            return chord;
    }
    return {};
}
