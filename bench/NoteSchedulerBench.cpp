// The per-block note countdown on its own: a table with no note sounding (most blocks of most
// projects) and one holding a boundary's worth of rhythm chords (21 voices, eight keys each, on
// their own channels) that none of the blocks ends. Each block's time is the countdown's whole
// cost for that block.

#include "Service/Sound/NoteScheduler.h"
#include "StageEvents.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
void noteCountdown (benchmark::State& state)
{
    const int voices = (int) state.range (0);
    constexpr int blockLength = 64;

    stagetest::NullHooks hooks;
    auto visual = std::make_unique<Service::VisualKeyboard> (hooks);
    struct NoteMemory
    {
        Service::NoteStateTable table;
        Service::ChordSoundingFlags chordFlags;
    };
    auto memory = std::make_unique<NoteMemory>();
    auto& table = memory->table;
    auto& chordFlags = memory->chordFlags;
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 16);

    // Eight keys a voice, spread as a chord of seven intervals over a voice's own channel.
    constexpr int intervals[] { 0, 3, 4, 7, 10, 12, 14, 17 };
    for (int v = 0; v < voices; ++v)
        for (const int interval : intervals)
            Service::armNote (table, chordFlags, { midi }, *visual,
                              { .channel = 1 + v % 16, .key = 30 + v * 3 + interval, .offset = 0,
                                .length = 1 << 30, .velocity = 100, .keyTag = Service::NoteState::rhythm });
    midi.clear();
    visual->fifoFor (Service::VisualKeyFrom::audioThread).finishedRead (Service::VisualKeyFifo::capacity);

    for (auto _ : state)
    {
        Service::processScheduledNoteStates (table, chordFlags, { midi }, blockLength, *visual);
        benchmark::DoNotOptimize (midi.data.size());
    }
    state.counters["sounding"] = voices * 8;
}
BENCHMARK (noteCountdown)->Arg (0)->Arg (21)->Unit (benchmark::kNanosecond);
} // namespace
