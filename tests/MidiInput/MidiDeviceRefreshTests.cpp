// The MIDI devices follow the state's choices once a change has settled: a real change of device
// closes the old one and opens the new one once; an undo that takes a choice off and sets it
// again (putting a removed root property back in its place) leaves every device open.

#include "CountingMidiPorts.h"
#include "OstrelProcessor.h"
#include "Service/State/VoiceMaps.h"

#include <gtest/gtest.h>

#include <functional>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace mididevicerefreshtest
{
/** Counts the notices in which the root loses its clock choice. */
struct ClockChoiceDrops : juce::ValueTree::Listener
{
    juce::ValueTree root;
    int drops = 0;

    explicit ClockChoiceDrops (juce::ValueTree r) : root (std::move (r)) { root.addListener (this); }
    ~ClockChoiceDrops() override { root.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        if (tree == root && property.toString() == "midiClock" && ! tree.hasProperty (property))
            ++drops;
    }
};

struct MidiDeviceRefresh : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    countingmidiports::CountingMidiPorts ports { { "Clock A", "Clock B", "Pad" }, { "Pad Out" } };
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;

    /** Runs what the message thread has queued, as its loop would between two events. */
    static void settle()
    {
        for (int i = 0; i < 500 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    void choose (const char* property, const juce::var& value) { engine.state.setProperty (property, value, nullptr); }

    int transactions() { return engine.undoManager.getUndoDescriptions().size(); }
};

TEST_F (MidiDeviceRefresh, TheConstructorOpensTheVirtualPortAtOnce)
{
    EXPECT_EQ (ports.opensOf ("virtual in"), 1);
    EXPECT_EQ (ports.opensOf ("virtual out"), 1);
    EXPECT_NE (engine.controlInputB.load(), nullptr);
    EXPECT_EQ (engine.clockInput.load(), nullptr) << "no clock is chosen";
}

TEST_F (MidiDeviceRefresh, ARealChangeOpensEachDeviceOnceAfterItSettles)
{
    choose ("midiClock", "Clock A");
    EXPECT_EQ (ports.opensOf ("Clock A"), 0) << "the device opens once the change has settled";
    settle();
    EXPECT_EQ (ports.opensOf ("Clock A"), 1);
    EXPECT_EQ (ports.openNowOf ("Clock A"), 1);
    const auto* clockA = engine.clockInput.load();
    EXPECT_NE (clockA, nullptr);

    choose ("midiClock", "Clock B");
    settle();
    EXPECT_EQ (ports.opensOf ("Clock B"), 1);
    EXPECT_EQ (ports.openNowOf ("Clock A"), 0) << "the old clock is closed";
    EXPECT_NE (engine.clockInput.load(), nullptr);
    EXPECT_NE (engine.clockInput.load(), clockA);

    // Several choices before the loop runs again: only the last one opens.
    choose ("midiClock", "Clock A");
    choose ("midiClock", "Pad");
    choose ("midiClock", "Clock A");
    settle();
    EXPECT_EQ (ports.opensOf ("Clock A"), 2);
    EXPECT_EQ (ports.opensOf ("Pad"), 0);
    EXPECT_EQ (ports.openNowOf ("Clock B"), 0);

    // A choice taken off and set again to the same device leaves it open.
    engine.state.removeProperty ("midiClock", nullptr);
    choose ("midiClock", "Clock A");
    settle();
    EXPECT_EQ (ports.opensOf ("Clock A"), 2);
    EXPECT_EQ (ports.openNowOf ("Clock A"), 1);

    choose ("midiControlInput", "Pad");
    choose ("midiControlOutput", "Pad Out");
    settle();
    EXPECT_EQ (ports.opensOf ("Pad"), 1);
    EXPECT_EQ (ports.opensOf ("Pad Out"), 1);
    EXPECT_NE (engine.controlInputA.load(), nullptr);
    EXPECT_EQ (ports.opensOf ("Clock A"), 2) << "the clock is not touched by a change of the control devices";

    choose ("virtualMidi", 0);
    settle();
    EXPECT_EQ (ports.openNowOf ("virtual in"), 0);
    EXPECT_EQ (ports.openNowOf ("virtual out"), 0);
    EXPECT_EQ (engine.controlInputB.load(), nullptr);
    choose ("virtualMidi", 1);
    settle();
    EXPECT_EQ (ports.opensOf ("virtual in"), 2);
    EXPECT_EQ (ports.opensOf ("virtual out"), 2);

    choose ("midiClock", "");
    settle();
    EXPECT_EQ (ports.openNowOf ("Clock A"), 0);
    EXPECT_EQ (engine.clockInput.load(), nullptr);
    EXPECT_EQ (ports.opensOf ("Pad"), 1);
    EXPECT_EQ (ports.opensOf ("virtual in"), 2);
}

TEST_F (MidiDeviceRefresh, ADeviceThatIsNotThereIsALogLineAndAToastAfterItSettles)
{
    engine.takeToasts();
    choose ("midiControlInput", "A Device That Left");
    settle();
    EXPECT_EQ (engine.controlInputA.load(), nullptr);
    const auto toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts.back().title, "MIDI device unavailable");
}

TEST_F (MidiDeviceRefresh, UndoingAnEditLeavesTheDevicesOpen)
{
    const auto applyDrumMap = [this] (const char* name)
    {
        const auto& map = VoiceMaps::drumMaps()[(size_t) VoiceMaps::drumMapIndex (name)];
        engine.ensureRhythmVoices();
        engine.undoManager.beginNamedTransaction ("rhythm-map", map.name);
        engine.remapRhythmVoices (map.codes.data(), "rhythm-map", map.labels != nullptr ? map.labels->data() : nullptr,
                                  map.fixedNotes != nullptr ? map.fixedNotes->data() : nullptr, map.voiceCount);
    };

    struct Case
    {
        const char* what;
        const char* section; // a root property the edit removes, set before the clock choice
        std::function<void()> edit;
        bool dropsTheClockOnUndo;
    };
    const std::vector<Case> cases {
        { "rhythm style and generation", "rhythmSection",
          [this] { engine.pickRhythmStyle ("trap"); ASSERT_TRUE (engine.generateRhythmGrammar (11, 16, {})); }, true },
        { "melodic style and generation", "melodicSection",
          [this] { engine.pickMelodicStyle ("acid-303"); ASSERT_TRUE (engine.generateMelodicGrammar (12, 16, {}, "pattern")); }, true },
        { "chord genre", "chordSection", [this] { engine.setChordGenre (1); }, true },
        { "remap onto another drum map", nullptr, [&] { applyDrumMap ("Analog Rytm"); }, false },
    };

    choose ("midiControlInput", "Pad");
    settle();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The clock is chosen after the property the edit removes, so it follows it on the root.
        engine.state.removeProperty ("midiClock", nullptr);
        if (c.section != nullptr)
            choose (c.section, "groove");
        choose ("midiClock", "Clock A");
        settle();
        ASSERT_EQ (ports.openNowOf ("Clock A"), 1);
        const auto opensBefore = ports.opens;
        const auto* clock = engine.clockInput.load();
        const auto* control = engine.controlInputA.load();

        const int before = transactions();
        c.edit();
        ASSERT_GT (transactions(), before);
        const int after = transactions();
        settle();

        ClockChoiceDrops drops (engine.state);
        for (int round = 0; round < 2; ++round)
        {
            while (transactions() > before)
                ASSERT_TRUE (engine.undoManager.undo());
            settle();
            while (transactions() < after)
                ASSERT_TRUE (engine.undoManager.redo());
            settle();
        }
        EXPECT_EQ (drops.drops > 0, c.dropsTheClockOnUndo) << "what the listener heard during undo";

        EXPECT_EQ (ports.opens, opensBefore) << "no device was opened again";
        EXPECT_EQ (ports.openNowOf ("Clock A"), 1);
        EXPECT_EQ (engine.clockInput.load(), clock);
        EXPECT_EQ (engine.controlInputA.load(), control);
    }
}
} // namespace mididevicerefreshtest
