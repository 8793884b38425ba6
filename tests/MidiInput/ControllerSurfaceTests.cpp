// The controller surface of the control inputs and the MIDI clock input, driven through the
// engine's MIDI input callback as a device thread would, with the posted actions run as the
// message thread's tick runs them.

#include "MidiInputFixture.h"

#include "Sequencer/MidiClockReceiver.h"
#include "Sequencer/MidiUiState.h"

namespace midiinputtest
{
using ControllerSurface = MidiInputFixture;

TEST (ControllerRules, BipolarMappingMatchesHandWorkedValues)
{
    // (v - 63) x 200 / 127 above the centre, (v - 64) x 200 / 127 below it, rounded.
    const struct { int value, expected; } cases[] { { 0, -100 }, { 62, -3 }, { 63, 0 }, { 64, 2 }, { 127, 100 },
                                                    { 1, -99 }, { 100, 58 } };
    for (const auto& c : cases)
        EXPECT_EQ (ostrel::bipolarControllerValue (c.value), c.expected) << c.value;
}

TEST (ControllerRules, SwapsFollowControllersNineAndTen)
{
    const struct { int controller, cc9, cc10, expected; } cases[] {
        { 7, 100, -1, 8 }, { 8, 64, -1, 7 }, { 7, 63, -1, 7 },   // CC 9 at 64 or more swaps 7 and 8
        { 2, -1, 64, 3 }, { 3, -1, 127, 2 }, { 2, -1, 10, 2 },  // CC 10 swaps 2 and 3
        { 7, 100, 100, 8 }, { 4, 127, 127, 4 }, { 1, 127, 127, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ostrel::remapSurfaceController (c.controller, c.cc9, c.cc10), c.expected)
            << c.controller << " " << c.cc9 << " " << c.cc10;
}

TEST_F (ControllerSurface, LaneControllerSetsThePassLaneParameterInANamedTransaction)
{
    // Macro 5 aimed at pass lane 7 ("pattern"), written in lower case: targets match any case.
    setMacroTarget (4, "pattern:threshold");
    const auto serialBefore = engine.undoManager.transactionSerial.load();

    controller (5, 2, 3);
    EXPECT_EQ (paramValue ("PATTERN:ITERATIONS"), 4.0f);
    EXPECT_EQ (engine.undoManager.lastTransactionName, "melodic-generate-lane");
    EXPECT_GT (engine.undoManager.transactionSerial.load(), serialBefore);

    // The same value again is an echo: nothing is dispatched, a knob's later value stays.
    densestate::setParam (engine.state, "PATTERN:ITERATIONS", 9);
    controller (5, 2, 3);
    EXPECT_EQ (paramValue ("PATTERN:ITERATIONS"), 9.0f);

    const struct { int controller, value; const char* parameter; float expected; } cases[] {
        { 3, 15, "PATTERN:REPEATS", 16.0f }, { 4, 7, "PATTERN:IMPACT", 7.0f },
        { 6, 64, "PATTERN:THRESHOLD", 2.0f }, { 6, 0, "PATTERN:THRESHOLD", 0.0f }, // -100, held in 0..100
        { 7, 5, "PATTERN:PULSES", 5.0f }, { 8, 127, "PATTERN:ROTATION", 100.0f }, { 8, 0, "PATTERN:ROTATION", -100.0f },
    };
    for (const auto& c : cases)
    {
        controller (5, c.controller, c.value);
        EXPECT_EQ (paramValue (c.parameter), c.expected) << c.parameter << " from " << c.value;
    }

    // Values outside a row's condition post nothing.
    controller (5, 2, 16);
    EXPECT_EQ (paramValue ("PATTERN:ITERATIONS"), 9.0f);
}

TEST_F (ControllerSurface, DefaultUpperCaseTargetsReachTheirLanes)
{
    // Macro 1's default target is "PATTERN:THRESHOLD"; the lane ids are lower case.
    EXPECT_EQ (engine.macroTargetLane (0), 7);
    controller (1, 6, 127);
    EXPECT_EQ (paramValue ("PATTERN:THRESHOLD"), 100.0f);

    setMacroTarget (2, "rhythm:l3:accent:threshold");
    EXPECT_EQ (engine.macroTargetLane (2), 0x10000 | (2 << 4) | 1);
    for (const char* bad : { "RHYTHM:L0:TRIGGER", "RHYTHM:L22:TRIGGER", "RHYTHM:X1:TRIGGER", "RHYTHM:L1",
                             "RHYTHM:L1:SNARE", "NOSUCHLANE:THRESHOLD", "PATTERN" })
    {
        setMacroTarget (2, bad);
        EXPECT_EQ (engine.macroTargetLane (2), -1) << bad;
    }
}

TEST_F (ControllerSurface, ControllerNineSwapsPulsesAndRotation)
{
    setMacroTarget (0, "PATTERN:THRESHOLD");
    controller (1, 9, 100);
    controller (1, 7, 127); // now drives ROTATION through the bipolar mapping
    EXPECT_EQ (paramValue ("PATTERN:ROTATION"), 100.0f);
    controller (1, 8, 20); // and 8 drives PULSES
    EXPECT_EQ (paramValue ("PATTERN:PULSES"), 20.0f);
}

TEST_F (ControllerSurface, MacroPositionFromTheFourteenBitPairStaysInRange)
{
    auto position = [this] { return engine.macroValues[2].value.get().load(); };

    controller (3, 1, 64);
    EXPECT_FLOAT_EQ (position(), 0.0f) << "64 x 128 - 1 (no low half yet) is the centre";

    controller (3, 33, 127);
    EXPECT_LE (position(), 1.0f) << "16383 - 8191 = 8192 lies a hair past the top";
    controller (3, 1, 127);
    EXPECT_FLOAT_EQ (position(), 1.0f);

    controller (3, 1, 0);
    controller (3, 33, 0);
    EXPECT_GE (position(), -1.0f);
    EXPECT_NEAR (position(), -8191.0f / 8191.5f, 1e-4f);
}

TEST_F (ControllerSurface, DenseMacroStreamKeepsTheHistoryBounded)
{
    setMacroTarget (0, "PATTERN:THRESHOLD");
    const auto serialBefore = engine.undoManager.transactionSerial.load();

    int unitsAfterFirst = -1;
    for (int i = 0; i < 2000; ++i)
    {
        controller (1, 1, (i * 7) % 128, false);
        controller (1, 33, (i * 13) % 128);
        if (i == 10)
            unitsAfterFirst = engine.undoManager.getNumberOfUnitsTakenUpByStoredCommands();
    }

    // One lane transaction for the whole stream, whose property changes coalesce into one.
    EXPECT_EQ (engine.undoManager.transactionSerial.load(), serialBefore + 1);
    EXPECT_EQ (engine.undoManager.getNumberOfUnitsTakenUpByStoredCommands(), unitsAfterFirst);
}

TEST_F (ControllerSurface, BurstBetweenTicksIsCarriedOutOnceWithItsLatestValue)
{
    setMacroTarget (0, "PATTERN:THRESHOLD");
    for (int value = 0; value <= 90; ++value)
        controller (1, 7, value, false);
    const auto serialBefore = engine.undoManager.transactionSerial.load();
    runPosted();
    EXPECT_EQ (paramValue ("PATTERN:PULSES"), 90.0f);
    EXPECT_EQ (engine.undoManager.transactionSerial.load(), serialBefore + 1);
}

TEST_F (ControllerSurface, FastTogglingTriggerStartsOneRollPerInterval)
{
    setMacroTarget (0, "MUTE:THRESHOLD");
    auto seed = [this]
    {
        auto melodic = engine.state.getChildWithName ("melodic");
        return melodic.getChildWithName ("deviation:mute")["seed"].toString();
    };

    controller (1, 5, 127);
    const auto first = seed();
    EXPECT_EQ (engine.undoManager.lastTransactionName, "melodic-generate-midi");

    for (int i = 0; i < 10; ++i)
    {
        controller (1, 5, 0);
        controller (1, 5, 127);
    }
    EXPECT_EQ (seed(), first) << "toggles within the interval start nothing more";

    engine.lastMacroTriggerMs[0] -= 1000; // the interval has passed
    controller (1, 5, 0);
    controller (1, 5, 127);
    EXPECT_NE (seed(), first);
}

TEST_F (ControllerSurface, FillFollowsControllerElevenAndSustainControllerSixtyFour)
{
    controller (4, 11, 64);
    EXPECT_TRUE (engine.trigConditions.fill.load());
    controller (4, 11, 63);
    EXPECT_FALSE (engine.trigConditions.fill.load());

    controller (9, 64, 127);
    EXPECT_TRUE (engine.sustain.load());
    controller (9, 64, 10);
    EXPECT_FALSE (engine.sustain.load());
}

TEST_F (ControllerSurface, MalformedAndForeignMessagesAreNotDispatched)
{
    const juce::uint8 badData[] { 0xb0, 0x02, 0x90 }; // data byte over 127
    engine.handleIncomingMidiMessage (control, juce::MidiMessage (badData, 3));
    EXPECT_EQ (engine.controllers.table[0][2].load(), -1);

    auto* stranger = reinterpret_cast<juce::MidiInput*> (&engine.undoManager);
    engine.handleIncomingMidiMessage (stranger, juce::MidiMessage::controllerEvent (1, 2, 3));
    EXPECT_EQ (engine.controllers.table[0][2].load(), -1);
    engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 2, 3));
    EXPECT_EQ (engine.controllers.table[0][2].load(), -1);
    EXPECT_FALSE (engine.midiActions.pending.load());
}

//==============================================================================
TEST (MidiClockTiming, TwentyFourTicksAtTwentyPointEightMsGiveOneHundredTwenty)
{
    ostrel::MidiClockReceiver receiver;
    receiver.start();
    const double interval = 1000.0 / 48.0; // 20.8333 ms: 24 ticks in half a second
    double now = 5000.0;
    receiver.tick (now);
    EXPECT_EQ (receiver.tempo(), 0.0) << "no whole window yet";
    for (int i = 0; i < 24; ++i)
    {
        now += interval;
        receiver.tick (now);
    }
    EXPECT_NEAR (receiver.tempo(), 120.0, 1e-9);
    EXPECT_EQ (receiver.ticks(), 24);
    EXPECT_NEAR (receiver.interval(), interval, 1e-9);

    // A gap far longer than the interval replaces it instead of being smoothed in.
    receiver.tick (now + 1000.0);
    EXPECT_NEAR (receiver.interval(), 1000.0, 1e-9);

    // A start begins the count again before the first tick.
    receiver.start();
    EXPECT_EQ (receiver.ticks(), -1);
}

TEST_F (ControllerSurface, ClockStartStopAndContinueDriveTheTransport)
{
    auto send = [this] (juce::uint8 byte) { engine.handleIncomingMidiMessage (clock, juce::MidiMessage (&byte, 1)); };

    // A stop while stopped releases due notes and does not stop again.
    engine.releaseAllRequested.store (false);
    send (0xfc);
    EXPECT_TRUE (engine.releaseAllRequested.load());
    EXPECT_FALSE (engine.running.load());

    engine.releaseAllRequested.store (false);
    send (0xfa);
    EXPECT_TRUE (engine.releaseAllRequested.load());
    EXPECT_TRUE (engine.running.load());
    EXPECT_TRUE (engine.midiClockReceiver.isRunning());
    EXPECT_EQ (engine.midiClockReceiver.ticks(), -1);
    send (0xf8);
    send (0xf8);
    EXPECT_EQ (engine.midiClockReceiver.ticks(), 1);

    send (0xfc);
    EXPECT_FALSE (engine.running.load());
    EXPECT_FALSE (engine.midiClockReceiver.isRunning());

    send (0xfb);
    EXPECT_TRUE (engine.running.load());
    EXPECT_EQ (engine.midiClockReceiver.ticks(), 1) << "continue keeps the count";

    // Sync type 1 ignores the clock input entirely.
    engine.state.setProperty (ostrel::ids::syncType, 1, nullptr);
    engine.publishEngineSnapshot_ (false);
    send (0xfc);
    EXPECT_TRUE (engine.midiClockReceiver.isRunning());
}
} // namespace midiinputtest
