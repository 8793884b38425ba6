// The MIDI input devices' callback and the held input chord.
//
// Threads: handleIncomingMidiMessage runs on a MIDI input thread and readInputChord on any
// thread; both read the published snapshot or atomics only, never lock the engine, never
// allocate.

#include "Ostrel.h"

void OstrelEngine::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    const ostrel::SnapshotReadScope readScope (snapshots);

    if (source == nullptr || ! message.isController()
        || (source != controlInputA.load() && source != controlInputB.load()))
        return;

    const int channel = message.getChannel() - 1;
    const int controller = message.getControllerNumber();
    if (channel < 0 || channel >= 16 || controller < 0 || controller >= 128)
        return;

    // A device echoes what it was sent: only a value that differs from the table is a move.
    auto& cell = controllers.table[(size_t) channel][(size_t) controller];
    const int value = message.getControllerValue();
    if (cell.load() == value)
        return;
    cell.store (value);

    if ((controller != 1 && controller != 33) || channel >= ostrel::macroCount)
        return;

    auto* macro = macroParameters[(size_t) channel];
    const int high = controllers.table[(size_t) channel][1].load();
    const int low = controllers.table[(size_t) channel][33].load();
    if (macro == nullptr || high < 0 || low < 0)
        return;

    // The inverse of what a macro move sends: 14 bits around the centre 8191.
    const float position = juce::jlimit (-1.0f, 1.0f, (float) (high * 128 + low - 8191) / 8191.0f);
    macro->setValueNotifyingHost (macro->convertTo0to1 (position));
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
        chord.singleNoteCounts = block.singleNoteCounts.load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);
        if (block.sequence.load (std::memory_order_relaxed) == before)
            return chord;
    }
    return {};
}
