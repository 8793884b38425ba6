#pragma once

#include "Sequencer/MidiUiState.h"
#include "Service/Sound/NoteScheduler.h"
#include "Service/Sound/VisualKeyboard.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace notestest
{
/** Makes the test thread the message thread, as the plug-in's host does. */
struct MessageThreadScope
{
    MessageThreadScope() { juce::MessageManager::getInstance(); }
};

struct FakeHooks : Service::VisualKeyboard::Hooks
{
    int a = 0, b = 0;
    std::map<std::pair<int, int>, int> stepHues;
    int voiceHueValue = 120;
    juce::MidiKeyboardState input;
    ostrel::HeldKeySet inputHeld { input, 0xffff };

    int channelA() override { return a; }
    int channelB() override { return b; }
    int stepHue (int voice, int step) override
    {
        const auto found = stepHues.find ({ voice, step });
        return found != stepHues.end() ? found->second : -1;
    }
    int voiceHue (int) override { return voiceHueValue; }
    std::array<std::uint64_t, 2> heldInputKeys() override { return inputHeld.load(); }
};

struct Ev
{
    int sample, status, key, velocity;
    bool operator== (const Ev& o) const
    {
        return sample == o.sample && status == o.status && key == o.key && velocity == o.velocity;
    }
};

inline std::ostream& operator<< (std::ostream& os, const Ev& e)
{
    return os << "{" << e.sample << ", 0x" << std::hex << e.status << std::dec << ", " << e.key << ", " << e.velocity << "}";
}

inline std::vector<Ev> eventsOf (const juce::MidiBuffer& buffer)
{
    std::vector<Ev> out;
    for (const auto metadata : buffer)
    {
        const auto* d = metadata.data;
        out.push_back ({ metadata.samplePosition, d[0], d[1], metadata.numBytes > 2 ? d[2] : 0 });
    }
    return out;
}

/** One engine's worth of note memory, with a host buffer sized like the processor's. */
struct Rig
{
    MessageThreadScope messageThread;
    FakeHooks hooks;
    Service::VisualKeyboard visual { hooks };
    Service::NoteStateTable table;
    Service::ChordSoundingFlags chord;
    juce::MidiBuffer midi;

    Rig() { midi.ensureSize (8192); }

    bool arm (Service::NoteArm note) { return Service::armNote (table, chord, midi, visual, note); }
    void countdown (int n) { Service::processScheduledNoteStates (table, chord, midi, n, visual); }

    /** Runs the countdown of one block and returns what it and anything armed before wrote. */
    std::vector<Ev> block (int n)
    {
        countdown (n);
        auto out = eventsOf (midi);
        midi.clear();
        return out;
    }
};
} // namespace notestest
