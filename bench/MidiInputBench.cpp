// What one message costs the MIDI input thread: a clock tick, a controller of the surface that
// posts (a new value each time), an echoed controller (no post), and a controller message that
// also runs the held-keys state with a chord held.

#include "OstrelProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
struct MidiInputBenchRig
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    juce::MidiInput* control = reinterpret_cast<juce::MidiInput*> (processor.get());
    juce::MidiInput* clock = reinterpret_cast<juce::MidiInput*> (&engine);

    MidiInputBenchRig()
    {
        engine.controlInputA.store (control);
        engine.clockInput.store (clock);
    }
    ~MidiInputBenchRig()
    {
        engine.controlInputA.store (nullptr);
        engine.clockInput.store (nullptr);
    }
};

void BM_MidiClockTick (benchmark::State& state)
{
    MidiInputBenchRig rig;
    const juce::uint8 tick = 0xf8;
    const juce::MidiMessage message (&tick, 1, 0.0);
    for (auto _ : state)
        rig.engine.handleIncomingMidiMessage (rig.clock, message);
}
BENCHMARK (BM_MidiClockTick);

void BM_MidiSurfaceControllerPosting (benchmark::State& state)
{
    MidiInputBenchRig rig;
    juce::MidiMessage messages[2] { juce::MidiMessage::controllerEvent (1, 7, 10),
                                    juce::MidiMessage::controllerEvent (1, 7, 11) };
    int i = 0;
    for (auto _ : state)
        rig.engine.handleIncomingMidiMessage (rig.control, messages[i++ & 1]);
    rig.engine.runMidiActions_();
}
BENCHMARK (BM_MidiSurfaceControllerPosting);

void BM_MidiSurfaceControllerEcho (benchmark::State& state)
{
    MidiInputBenchRig rig;
    const auto message = juce::MidiMessage::controllerEvent (2, 2, 3);
    rig.engine.handleIncomingMidiMessage (rig.control, message);
    for (auto _ : state)
        rig.engine.handleIncomingMidiMessage (rig.control, message);
    rig.engine.runMidiActions_();
}
BENCHMARK (BM_MidiSurfaceControllerEcho);

void BM_MidiSurfaceWithChordHeld (benchmark::State& state)
{
    MidiInputBenchRig rig;
    for (int key : { 48, 52, 55, 59 })
        rig.engine.inputKeyboard.noteOn (1, key, 0.8f);
    const auto message = juce::MidiMessage::controllerEvent (3, 64, 0);
    for (auto _ : state)
        rig.engine.handleIncomingMidiMessage (rig.control, message);
}
BENCHMARK (BM_MidiSurfaceWithChordHeld);
} // namespace
