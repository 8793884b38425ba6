// Held MIDI keys as controls: the input chord record with its pedal latch, root key,
// transposition, step entry, custom scale, generator keys and the input gate, and the
// message-thread actions they post.

#include "MidiInputFixture.h"

#include "Sequencer/MidiUiState.h"
#include "Utility/TransactionLabels.h"

#include <thread>

namespace midiinputtest
{
using MidiUiState = MidiInputFixture;

std::vector<int> chordNotes (const OstrelEngine::InputChord& chord)
{
    return { chord.notes.begin(), chord.notes.begin() + chord.count };
}

TEST (CustomScaleTable, EveryPitchClassGoesToTheNearestHeldOne)
{
    const auto mask = [] (std::initializer_list<int> classes)
    {
        std::uint16_t m = 0;
        for (int pc : classes)
            m = (std::uint16_t) (m | (1u << pc));
        return m;
    };
    using Table = std::array<int, 12>;
    EXPECT_EQ (ostrel::customScaleTable (mask ({ 0, 4, 7 })), (Table { 0, 0, 4, 4, 4, 4, 7, 7, 7, 7, 7, 7 }));
    EXPECT_EQ (ostrel::customScaleTable (mask ({ 0, 6 })), (Table { 0, 0, 0, 6, 6, 6, 6, 6, 6, 6, 6, 6 }));
    EXPECT_EQ (ostrel::customScaleTable (mask ({ 5 })), (Table { 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5 }));
    // Below the lowest maps to the lowest, above the highest to the highest: no wrap.
    EXPECT_EQ (ostrel::customScaleTable (mask ({ 3, 9 })), (Table { 3, 3, 3, 3, 3, 3, 9, 9, 9, 9, 9, 9 }));

    EXPECT_EQ (ostrel::unpackCustomScale (ostrel::packCustomScale ({ 0, 0, 4, 4, 4, 4, 7, 7, 7, 7, 11, 11 })),
               (Table { 0, 0, 4, 4, 4, 4, 7, 7, 7, 7, 11, 11 }));
}

TEST (StepEntryCursor, ForwardWrapsBackwardStopsAtTheStart)
{
    const struct { int cursor, steps; bool forward; int expected; } cases[] {
        { -99, 16, true, 0 }, { -1, 16, true, 0 }, { 0, 16, true, 1 }, { 15, 16, true, 0 }, { 40, 16, true, 9 },
        { 5, 16, false, 4 }, { 16, 16, false, 15 }, { 0, 16, false, 0 }, { -1, 16, false, 0 }, { 40, 16, false, 7 },
        { 7, 0, true, 0 }, { 7, -3, false, 0 }, { 2147483647, 16, true, 0 }, { -2147483647 - 1, 16, false, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ostrel::nextStepEntryCursor (c.cursor, c.steps, c.forward), c.expected)
            << c.cursor << " of " << c.steps << (c.forward ? " forward" : " backward");
}

TEST_F (MidiUiState, RootKeyFromTheLowestKeyWhateverTheModeOrChord)
{
    for (int mode : { 0, 1, 2 })
    {
        setRootInt ("inputMode", mode);
        key (12, true);
        EXPECT_EQ (choiceIndex ("NOTE:ROOTKEY"), 11) << "12 is C";
        key (60, true);
        key (64, true); // a chord above does not matter
        key (12, false);
        key (23, true);
        EXPECT_EQ (choiceIndex ("NOTE:ROOTKEY"), 0) << "23 is B";
        for (int k : { 23, 60, 64 })
            key (k, false);
    }
}

TEST_F (MidiUiState, TranspositionInTransposeModeUnlessAChordIsHeld)
{
    setRootInt ("inputMode", 1);
    const struct { int key, index; } cases[] { { 48, 36 }, { 60, 24 }, { 24, 60 }, { 83, 1 } }; // 0, +12, -24, +35
    for (const auto& c : cases)
    {
        key (c.key, true);
        EXPECT_EQ (choiceIndex ("NOTE:TRANSPOSE"), c.index) << c.key;
        key (c.key, false);
    }

    key (48, true);
    key (52, true); // two input keys: a chord, the transposition stays
    EXPECT_EQ (choiceIndex ("NOTE:TRANSPOSE"), 36);
    EXPECT_EQ (chordNotes (engine.readInputChord()), (std::vector<int> { 48, 52 }));
}

TEST_F (MidiUiState, StepEntryWritesOneStepPerPressAndWraps)
{
    setRootInt ("inputMode", 2);
    const int steps = engine.melodicStepCountNow_();
    ASSERT_GT (steps, 2);

    for (int press = 0; press <= steps; ++press)
    {
        const int note = 36 + press % 40;
        key (note, true);
        key (note, true); // held over several calls: still one step
        runPosted();
        const int expectedStep = press % steps;
        EXPECT_EQ (engine.keyStepCursor.load(), expectedStep);
        // The pattern lane decides per step which side plays it; the note goes to that side.
        const bool written = (engine.laneStepValue (expectedStep, ostrel::keyLane, false) == note % 12
                              && engine.laneStepValue (expectedStep, ostrel::octaveLane, false) == note / 12 - 2)
                          || (engine.laneStepValue (expectedStep, ostrel::keyLane, true) == note % 12
                              && engine.laneStepValue (expectedStep, ostrel::octaveLane, true) == note / 12 - 2);
        EXPECT_TRUE (written) << "press " << press << " key " << note;
        key (note, false);
    }
}

TEST_F (MidiUiState, StepEntryWithoutStepsWritesNothing)
{
    setRootInt ("inputMode", 3);
    engine.stateBindings->liveMelodicStepCount_.store (0);
    engine.keyStepCursor.store (5);
    key (60, true);
    EXPECT_EQ (engine.keyStepCursor.load(), 5);
    EXPECT_EQ (engine.midiActions.stepEntryFifo.getNumReady(), 0);
}

TEST_F (MidiUiState, InputChordKeepsTheLowestEightAndLeavesTheScreenKeyboardOut)
{
    for (int k = 40; k < 49; ++k)
        engine.inputKeyboard.noteOn (1 + k % 3, k, 0.5f);
    engine.screenKeyboard.noteOn (16, 30, 0.5f);
    engine.runMidiUIstate_();
    EXPECT_EQ (chordNotes (engine.readInputChord()), (std::vector<int> { 40, 41, 42, 43, 44, 45, 46, 47 }));

    // The screen key at 30 is the lowest held key; a root key does not come from it (30 > 23),
    // and it never enters the record.
    for (int k = 40; k < 49; ++k)
        engine.inputKeyboard.noteOff (1 + k % 3, k, 0.0f);
    engine.runMidiUIstate_();
    EXPECT_EQ (engine.readInputChord().count, 0);
}

TEST_F (MidiUiState, PedalLatchesTheChordUntilReleasedOrPressedAgain)
{
    engine.sustain.store (true);
    key (60, true);
    key (64, true);
    key (60, false);
    key (67, true); // added under the pedal, none taken away
    auto chord = engine.readInputChord();
    EXPECT_EQ (chordNotes (chord), (std::vector<int> { 60, 64, 67 }));
    EXPECT_TRUE (chord.latched);

    engine.sustain.store (false);
    key (64, false);
    key (67, false);
    key (50, true); // pedal up: a latched chord stays whatever the keys do
    EXPECT_EQ (chordNotes (engine.readInputChord()), (std::vector<int> { 60, 64, 67 }));

    engine.inputChordBlock.releaseRequest.store (true); // the chip lets it go
    engine.runMidiUIstate_();
    chord = engine.readInputChord();
    EXPECT_EQ (chordNotes (chord), (std::vector<int> { 50 })) << "the keys held now, live";
    EXPECT_FALSE (chord.latched);
    EXPECT_EQ (engine.inputChordBlock.sequence.load() % 2, 0u);
}

TEST_F (MidiUiState, LowestKeyDecidesSoActionKeysAboveANoteFireNothing)
{
    key (60, true);
    key (100, true);
    EXPECT_FALSE (engine.midiActions.laneReroll[4].load());
    EXPECT_FALSE (engine.midiActions.pending.load());
}

TEST_F (MidiUiState, TemperatureKeyFiresOncePerPress)
{
    ASSERT_TRUE (engine.userSettingsAvailable.load());
    engine.inputKeyboard.noteOn (1, 86, 0.5f);
    engine.inputKeyboard.noteOn (1, 90, 0.5f);
    engine.runMidiUIstate_();
    EXPECT_FLOAT_EQ (engine.midiActions.temperature.exchange (std::nanf ("")), (2.0f / 11.0f) * 4.0f + 1.0f);

    key (86, false);
    key (84, true); // 90 stays held: the latch waits until every key is let go
    EXPECT_TRUE (std::isnan (engine.midiActions.temperature.load()));

    key (84, false);
    key (90, false);
    key (95, true);
    EXPECT_FLOAT_EQ (engine.midiActions.temperature.load(), 5.0f);
}

TEST_F (MidiUiState, ATemperatureKeyFromTheHostRollsTheGrammarLineAgain)
{
    // The melodic grammar writes the line; a temperature key played through the host's MIDI input
    // writes it again at the engine's next tick, with a fresh seed on every press.
    ASSERT_TRUE (engine.userSettingsAvailable.load());
    parameter ("MELODIC:SOURCE").setValueNotifyingHost (0.0f);
    ASSERT_EQ (choiceIndex ("MELODIC:SOURCE"), 0);
    engine.generatorTemperature = 1.0f;
    engine.snapshotTimer.timerCallback();

    constexpr int blockSize = 512;
    processor.prepareToPlay (48000.0, blockSize);
    const auto hostKey = [this] (bool down)
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent (down ? juce::MidiMessage::noteOn (1, 86, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, 86), 0);
        processor.processBlock (audio, midi);
        engine.snapshotTimer.timerCallback();
    };
    const auto pattern = [this] { return engine.state.getChildWithName ("melodic").getChildWithName ("pattern"); };

    juce::int64 previousSeed = pattern()["grammarSeed"];
    for (int press = 0; press < 2; ++press)
    {
        SCOPED_TRACE ("press " + std::to_string (press));
        hostKey (true);
        hostKey (false);
        EXPECT_EQ (engine.state["melodicWrittenByEngine"].toString(), "style");
        EXPECT_EQ (pattern()["source"].toString(), "grammar");
        const auto seed = (juce::int64) pattern()["grammarSeed"];
        EXPECT_GE (seed, 1);
        EXPECT_LE (seed, 1073741823);
        EXPECT_NE (seed, previousSeed);
        previousSeed = seed;
        EXPECT_EQ (ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name, "melodic-generate-algorithmic");
        EXPECT_FLOAT_EQ (engine.generatorTemperature, (2.0f / 11.0f) * 4.0f + 1.0f) << "key 86 is the third of twelve";
    }
}

TEST_F (MidiUiState, KeyOneTwelveRerollsLaneSixteenAndAutomationLaneOne)
{
    key (112, true);
    EXPECT_TRUE (engine.midiActions.laneReroll[16].load());
    EXPECT_TRUE (engine.midiActions.automationReroll[0].load());

    engine.midiActions.laneReroll[16].store (false);
    key (112, true); // still held: no second post
    EXPECT_FALSE (engine.midiActions.laneReroll[16].load());
}

TEST_F (MidiUiState, UserScaleResetIsPostedWhenItsConditionBegins)
{
    engine.sustain.store (true);
    engine.runMidiUIstate_();
    EXPECT_FALSE (engine.midiActions.userScaleReset.load()) << "the identity needs no reset";

    engine.stateBindings->userScaleKeys_[3].setValue (AtomicWrapper<int> (4), nullptr);
    for (int block = 0; block < 50; ++block)
        engine.runMidiUIstate_();
    EXPECT_TRUE (engine.midiActions.userScaleReset.exchange (false));
    engine.runMidiUIstate_();
    EXPECT_FALSE (engine.midiActions.userScaleReset.load()) << "posted on the change, not on every call";

    runFlag (engine.midiActions.userScaleReset); // the post taken above, carried out
    EXPECT_EQ (ostrel::loadCached (engine.stateBindings->userScaleKeys_[3]), 3);
    EXPECT_EQ (engine.undoManager.lastTransactionName, "melodic-user-scale-reset");
}

TEST_F (MidiUiState, HeldChordBecomesTheCustomScaleOncePerChange)
{
    densestate::setParam (engine.state, "SCALE:MODE", 37);
    ASSERT_EQ (ostrel::loadCached (engine.stateBindings->scaleMode_), 37);
    engine.sustain.store (true);
    engine.inputKeyboard.noteOn (1, 48, 0.5f);
    engine.inputKeyboard.noteOn (1, 52, 0.5f);
    engine.inputKeyboard.noteOn (1, 55, 0.5f);
    engine.runMidiUIstate_();
    const auto word = engine.midiActions.customScale.exchange (0);
    ASSERT_NE (word >> 63, 0u);
    EXPECT_EQ (ostrel::unpackCustomScale (word), (std::array<int, 12> { 0, 0, 4, 4, 4, 4, 7, 7, 7, 7, 7, 7 }));
    EXPECT_NE (engine.userScaleRequest.load() >> 63, 0u);

    for (int block = 0; block < 20; ++block)
        engine.runMidiUIstate_();
    EXPECT_EQ (engine.midiActions.customScale.load(), 0u) << "the same table is not posted again";

    // Carried out, then carried out again with the same table: the tree is not touched twice.
    engine.midiActions.customScale.store (word);
    engine.midiActions.pending.store (true);
    runPosted();
    EXPECT_EQ (ostrel::loadCached (engine.stateBindings->userScaleKeys_[1]), 0);
    const int units = engine.undoManager.getNumberOfUnitsTakenUpByStoredCommands();
    const int actions = engine.undoManager.getNumActionsInCurrentTransaction();
    engine.midiActions.customScale.store (word);
    engine.midiActions.pending.store (true);
    runPosted();
    EXPECT_EQ (engine.undoManager.getNumberOfUnitsTakenUpByStoredCommands(), units);
    EXPECT_EQ (engine.undoManager.getNumActionsInCurrentTransaction(), actions);
}

TEST_F (MidiUiState, InputGateInWithInputModeOpensOnlyWhileAKeyIsHeld)
{
    engine.runMidiUIstate_();
    EXPECT_TRUE (engine.inputGate.load());
    setRootInt ("outputMode", 1);
    engine.runMidiUIstate_();
    EXPECT_FALSE (engine.inputGate.load());
    key (60, true);
    EXPECT_TRUE (engine.inputGate.load());
    key (60, false);
    EXPECT_FALSE (engine.inputGate.load());
}

TEST_F (MidiUiState, UserScaleRequestIsStoredWhenTheMapChanges)
{
    // The audio callback takes the word by exchange with 0 each block; a word stored again while
    // nothing changed would show up here as a non-zero word after the take.
    const auto take = [this] { return engine.userScaleRequest.exchange (0); };
    constexpr std::uint64_t present = std::uint64_t (1) << 63, stored = std::uint64_t (1) << 62;
    // Keys 48, 52, 55 (C, E, G): pitch class i maps to 0 0 4 4 4 4 7 7 7 7 7 7, each stored as
    // target + 1 in nibble i.
    constexpr std::uint64_t cMajor = 0x888888555511ull | present;
    // Nothing held: the stored user scale (the identity), nibble i = i + 1.
    constexpr std::uint64_t identity = 0xcba987654321ull | present | stored;

    take(); // what the engine's own start-up handed over
    engine.runMidiUIstate_();
    EXPECT_EQ (take(), 0u) << "not in the custom scale mode: untouched";

    densestate::setParam (engine.state, "SCALE:MODE", 37);
    engine.runMidiUIstate_();
    EXPECT_EQ (take(), identity);
    for (int block = 0; block < 10; ++block)
        engine.runMidiUIstate_();
    EXPECT_EQ (take(), 0u) << "the same stored scale is not handed over again";

    for (int k : { 48, 52, 55 })
        engine.inputKeyboard.noteOn (1, k, 0.5f);
    engine.runMidiUIstate_();
    EXPECT_EQ (take(), cMajor);
    for (int block = 0; block < 10; ++block)
        engine.runMidiUIstate_();
    EXPECT_EQ (take(), 0u) << "the same held chord is not handed over again";

    engine.inputKeyboard.noteOn (1, 53, 0.5f); // F joins: 4 now maps to 4, 5 to 5, 6 to 7
    engine.runMidiUIstate_();
    EXPECT_EQ (take(), 0x888888655511ull | present);

    for (int k : { 48, 52, 53, 55 })
        engine.inputKeyboard.noteOff (1, k, 0.0f);
    engine.runMidiUIstate_();
    EXPECT_EQ (take(), identity) << "let go: the stored scale again";

    // Out of the custom scale mode and back: the map is handed over again.
    densestate::setParam (engine.state, "SCALE:MODE", 0);
    engine.runMidiUIstate_();
    EXPECT_EQ (take(), 0u);
    densestate::setParam (engine.state, "SCALE:MODE", 37);
    engine.runMidiUIstate_();
    EXPECT_EQ (take(), identity);
}

TEST_F (MidiUiState, TwoThreadsNeverRunTheRoutineTogether)
{
    engine.inputKeyboard.noteOn (1, 60, 0.5f);
    std::atomic<bool> stop { false };
    std::thread other ([&]
    {
        while (! stop.load())
            engine.runMidiUIstate_();
    });
    for (int i = 0; i < 2000; ++i)
    {
        engine.sustain.store (i % 3 == 0);
        engine.runMidiUIstate_();
        const auto chord = engine.readInputChord();
        ASSERT_LE (chord.count, 8);
    }
    stop.store (true);
    other.join();
    EXPECT_FALSE (engine.midiUiBusy.load());
    EXPECT_EQ (engine.inputChordBlock.sequence.load() % 2, 0u);
}

//==============================================================================
// The message-thread actions.

TEST_F (MidiUiState, StepEntryOnTheAntiPatternSideLeavesThePatternAlone)
{
    const int before = engine.laneStepValue (2, ostrel::keyLane, false);
    const int other = (before + 5 + 12) % 12;
    engine.midiActions.postStepEntry ({ 2, other, 1, true });
    runPosted();
    EXPECT_EQ (engine.laneStepValue (2, ostrel::keyLane, true), other);
    EXPECT_EQ (engine.laneStepValue (2, ostrel::octaveLane, true), 1);
    EXPECT_EQ (engine.laneStepValue (2, ostrel::keyLane, false), before);
}

TEST_F (MidiUiState, LaneRerollsFocusTheirLane)
{
    auto& bindings = *engine.stateBindings;
    bindings.monoLane_.setValue (AtomicWrapper<int> (5), nullptr);

    runFlag (engine.midiActions.laneReroll[3]);
    EXPECT_EQ (ostrel::loadCached (bindings.focusLane_), 3);
    EXPECT_EQ (ostrel::loadCached (bindings.monoLane_), 3);
    EXPECT_EQ (ostrel::loadCached (bindings.showAutomation_), 0);
    EXPECT_EQ (engine.undoManager.lastTransactionName, "melodic-generate-midi");

    runFlag (engine.midiActions.laneReroll[12]);
    EXPECT_EQ (ostrel::loadCached (bindings.focusLane_), 12);
    EXPECT_EQ (ostrel::loadCached (bindings.monoLane_), 3);
    EXPECT_EQ (ostrel::loadCached (bindings.showAutomation_), 1);

    runFlag (engine.midiActions.automationReroll[0]);
    EXPECT_EQ (ostrel::loadCached (bindings.focusLane_), 11);
    EXPECT_EQ (ostrel::loadCached (bindings.showAutomation_), 1);
    EXPECT_EQ (engine.undoManager.lastTransactionName, "automation-generate-midi");
}

TEST_F (MidiUiState, SameTemperatureTwiceWritesTheSettingOnce)
{
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;
    engine.addChangeListener (&counter);

    engine.generatorTemperature = 1.0f;
    engine.midiActions.temperature.store (3.0f);
    engine.midiActions.pending.store (true);
    runPosted();
    EXPECT_EQ (engine.generatorTemperature, 3.0f);
    EXPECT_EQ (engine.changeNotice, "temperature-changed");
    engine.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);

    engine.changeNotice = {};
    engine.midiActions.temperature.store (3.0f);
    engine.midiActions.pending.store (true);
    runPosted();
    engine.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);
    EXPECT_TRUE (engine.changeNotice.isEmpty());
    engine.removeChangeListener (&counter);
}
} // namespace midiinputtest
