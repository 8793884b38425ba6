#pragma once

// An engine on the message thread whose control input and clock input are two stand-in device
// pointers, with helpers that send what a device would and run what it posted.

#include "OstrelProcessor.h"
#include "DenseState.h"
#include "Service/Bindings/StateBindings.h"

#include <gtest/gtest.h>

namespace midiinputtest
{
struct MidiInputFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;
    // Never dereferenced: the callback only compares its source with the engine's devices.
    juce::MidiInput* const control = reinterpret_cast<juce::MidiInput*> (&processor);
    juce::MidiInput* const clock = reinterpret_cast<juce::MidiInput*> (&engine);

    MidiInputFixture()
    {
        engine.controlInputA.store (control);
        engine.clockInput.store (clock);
    }

    ~MidiInputFixture() override
    {
        engine.controlInputA.store (nullptr);
        engine.clockInput.store (nullptr);
    }

    /** A controller from the surface; channel 1..16. */
    void controller (int channel, int number, int value, bool runPosted = true)
    {
        engine.handleIncomingMidiMessage (control, juce::MidiMessage::controllerEvent (channel, number, value));
        if (runPosted)
            engine.runMidiActions_();
    }

    float paramValue (const juce::String& id)
    {
        return (float) densestate::paramNode (engine.state, id)[ostrel::ids::value];
    }

    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = engine.apvts.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    int choiceIndex (const char* id)
    {
        auto& p = parameter (id);
        return juce::roundToInt (p.convertFrom0to1 (p.getValue()));
    }

    void setMacroTarget (int macro, const juce::String& target)
    {
        engine.macroValues[(size_t) macro].target.setValue (target, nullptr);
    }

    void setRootInt (const char* property, int value)
    {
        engine.state.setProperty (property, value, nullptr);
    }

    /** Holds or lets go of a key on the MIDI input, then runs the UI state and its posts. */
    void key (int note, bool down, int channel = 1)
    {
        if (down)
            engine.inputKeyboard.noteOn (channel, note, 0.8f);
        else
            engine.inputKeyboard.noteOff (channel, note, 0.0f);
        engine.runMidiUIstate_();
    }

    void runPosted() { engine.runMidiActions_(); }

    /** Posts one flag as the real-time side would, and runs the tick. */
    void runFlag (std::atomic<bool>& flag)
    {
        flag.store (true);
        engine.midiActions.pending.store (true);
        runPosted();
    }
};
} // namespace midiinputtest
