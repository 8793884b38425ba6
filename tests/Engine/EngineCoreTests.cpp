// The engine's prepared lookups, its controller table, its lane order caches and its quit notice.

#include "EngineFixture.h"
#include "Gui/IconCaches.h"
#include "OstrelEditor.h"
#include "Platform/TerminationNotices.h"
#include "Service/State/RhythmTree.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct EngineCore : EngineFixture
{
    int controller (int row, int column) const { return engine.controllers.table[(size_t) row][(size_t) column].load(); }

    /** The table is written only while a control port is open; the engine only compares the
        pointer with null, so any address stands in for an opened device here. */
    void openControlPort() { engine.controlPortA.store (reinterpret_cast<juce::MidiOutput*> (&engine)); }
};
} // namespace

TEST_F (EngineCore, ParameterSlotsFollowTheRecordOrderAndKeepFirstPositions)
{
    // Slots run 0, 1, 2 ... over the distinct ids, in record order.
    std::set<juce::String> seen;
    std::uint64_t expected = 0;
    for (const auto& def : engine.parameterDefs)
    {
        const auto id = def.parameterID.getParamID();
        if (! seen.insert (id).second)
            continue;
        const auto found = engine.parameterSlots.find (std::string_view (id.toRawUTF8()));
        ASSERT_NE (found, engine.parameterSlots.end()) << id;
        EXPECT_EQ (found->second, expected++) << id;
    }

    // Every rhythm lane id is a record already, so it keeps its record's slot and adds nothing.
    EXPECT_EQ (engine.parameterSlots.size(), seen.size());
    EXPECT_EQ (engine.macroMaskSlotCount, (int) seen.size());
    EXPECT_LE (engine.macroMaskSlotCount, ostrel::macroMaskCapacity) << "every mask reaches the snapshot";
    EXPECT_LE (engine.parameterSlots.max_load_factor(), 1.0f);

    const auto& handle = engine.rhythmLaneHandles[0][0][0];
    EXPECT_STREQ (handle.id, "RHYTHM:L1:TRIGGER:ITERATIONS");
    ASSERT_TRUE (handle.hasSlot);
    EXPECT_EQ (handle.slot, engine.parameterSlots.at ("RHYTHM:L1:TRIGGER:ITERATIONS"));
    EXPECT_STREQ (engine.rhythmLaneHandles[20][3][5].id, "RHYTHM:L21:HUMANIZE:ROTATION");
}

TEST_F (EngineCore, HandlesCarryTheRecordsRanges)
{
    struct Case
    {
        const ostrel::ParameterHandle* handle;
        const char* id;
    };
    const Case cases[] = {
        { &engine.fixedParameterHandles[OstrelEngine::noteLengthHandle], "NOTE:LENGTH" },
        { &engine.fixedParameterHandles[OstrelEngine::patternZoomHandle], "PATTERN:ZOOM" },
        { &engine.fixedParameterHandles[OstrelEngine::chordVelocityHandle], "CHORD:VELOCITY" },
        { &engine.passLaneHandles[0][ostrel::iterationsParameter], "MUTE:ITERATIONS" },
        { &engine.passLaneHandles[7][ostrel::rotationParameter], "PATTERN:ROTATION" },
        { &engine.passLaneHandles[42][ostrel::pulsesParameter], "AUTOMAT32:PULSES" },
        { &engine.chordLaneHandles[0][0], "CHORD:BRIGHT:ITERATIONS" },
        { &engine.chordLaneHandles[5][4], "CHORD:RETRIG:ROTATION" },
        { &engine.rhythmLaneHandles[4][2][3], "RHYTHM:L5:RATCHET:THRESHOLD" },
    };

    for (const auto& c : cases)
    {
        ASSERT_STREQ (c.handle->id, c.id);
        const auto* def = engine.findParameterDef (c.id);
        ASSERT_NE (def, nullptr) << c.id;
        EXPECT_TRUE (c.handle->hasSlot) << c.id;
        EXPECT_TRUE (c.handle->hasRange) << c.id;
        EXPECT_EQ (c.handle->minValue, def->minValue) << c.id;
        EXPECT_EQ (c.handle->maxValue, def->maxValue) << c.id;
    }

    // The pass-lane ids are formatted once, in the buffer order of the lane parameters.
    EXPECT_STREQ (engine.passLaneParamIds[11][ostrel::splitParameter].data(), "AUTOMAT1:SPLIT");
    EXPECT_STREQ (engine.passLaneParamIds[10][ostrel::baselineParameter].data(), "ENTROPY:BASELINE");
}

TEST_F (EngineCore, MacrosMoveAParameterAlikeByHandleByBufferAndByText)
{
    // Macro moves and targets stay out of the shared settings, so that no later engine reads them.
    engine.globalMacros.store (false);

    // Macro 2 aims at "MUTE:THRESHOLD" by default; give it a position and publish its mask.
    setPlain ("MACRO:2", 0.5f);
    engine.refreshMacroMasks();
    ASSERT_TRUE (engine.publishEngineSnapshot_ (false));

    const float base = 10.0f;
    const auto& handle = engine.passLaneHandles[0][ostrel::thresholdParameter];
    const float byHandle = engine.macroModulated (handle, base);
    EXPECT_NE (byHandle, base) << "the macro moves its target";
    EXPECT_EQ (engine.effectiveParameter (engine.passLaneParamIds[0][ostrel::thresholdParameter].data(), base), byHandle);
    EXPECT_EQ (engine.effectiveParameter ("MUTE:THRESHOLD", base), byHandle);

    EXPECT_EQ (engine.effectiveParameter ("MUTE:ROTATION", base), base) << "no macro aims at it";
    EXPECT_EQ (engine.effectiveParameter ("NO:SUCH:ID", base), base);
    EXPECT_EQ (engine.effectiveParameter (nullptr, base), base);

    // A target written in lower case still reaches its parameter.
    auto node = engine.paramNodeFor_ ("MACRO:3");
    node.setProperty ("target", "mute:rotation", nullptr);
    setPlain ("MACRO:3", 0.5f);
    engine.refreshMacroMasks();
    ASSERT_TRUE (engine.publishEngineSnapshot_ (false));
    EXPECT_NE (engine.effectiveParameter ("MUTE:ROTATION", base), base);
}

TEST_F (EngineCore, ControllerTableMirrorsMacrosAndLanesOnlyWhileAControlPortIsOpen)
{
    engine.globalMacros.store (false);
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 128; ++column)
            ASSERT_EQ (controller (row, column), -1);

    setPlain ("MACRO:16", 0.5f);
    setPlain ("MUTE:THRESHOLD", 50.0f);
    EXPECT_EQ (controller (15, 1), -1) << "no port open: nothing is mirrored";
    EXPECT_EQ (controller (0, 6), -1);

    openControlPort();

    // 0.0 -> v = 8191: high seven bits 63, low seven bits 127.
    setPlain ("MACRO:16", 0.0f);
    EXPECT_EQ (controller (15, 1), 63);
    EXPECT_EQ (controller (15, 33), 127);
    // 1.0 -> 16382: 127 and 126; -1.0 -> 0.
    setPlain ("MACRO:1", 1.0f);
    EXPECT_EQ (controller (0, 1), 127);
    EXPECT_EQ (controller (0, 33), 126);
    setPlain ("MACRO:1", -1.0f);
    EXPECT_EQ (controller (0, 1), 0);
    EXPECT_EQ (controller (0, 33), 0);

    struct Case
    {
        const char* id;
        float value;
        int row, column, expected;
    };
    const Case cases[] = {
        { "MUTE:THRESHOLD", 50.0f, 0, 6, 95 },      // (50 + 100) x 0.635 = 95.25
        { "MUTE:THRESHOLD", -100.0f, 0, 6, 0 },
        { "MUTE:THRESHOLD", 100.0f, 0, 6, 127 },
        { "ACCENT:ITERATIONS", 3.0f, 2, 2, 2 },     // passes are sent from 0
        { "SLIDE:REPEATS", 4.0f, 3, 3, 3 },
        { "RATCHET:PULSES", 7.0f, 4, 7, 7 },
        { "LENGTH:ROTATION", -20.0f, 5, 8, -20 },
        { "AUTOMAT5:PULSES", 9.0f, 15, 7, 9 },      // lane 15, the last with a row
    };
    for (const auto& c : cases)
    {
        // The rules apply to whatever value arrives, in range or not.
        engine.parameterChanged (c.id, c.value);
        EXPECT_EQ (controller (c.row, c.column), c.expected) << c.id << " = " << c.value;
    }

    // A repair writes every macro's position, here macro 3 at its centre.
    auto macro3 = engine.paramNodeFor_ ("MACRO:3");
    macro3.setProperty ("value", 0.0, nullptr);
    engine.ensureParameters (engine.state, false, false, false, false);
    EXPECT_EQ (controller (2, 1), 63);
    EXPECT_EQ (controller (2, 33), 127);

    // Lanes past 15 and rhythm voice lanes have no row.
    setPlain ("AUTOMAT6:PULSES", 11.0f);
    setPlain ("RHYTHM:L1:TRIGGER:PULSES", 11.0f);
    for (int row = 0; row < 16; ++row)
        EXPECT_NE (controller (row, 7), 11) << row;
}

TEST_F (EngineCore, LaneOrderCachesFollowTheStoredOrderAndHiddenFlags)
{
    auto rhythm = engine.copyPasteHooks.ensureRhythmVoices();
    ASSERT_TRUE (rhythm.isValid());
    rhythm.setProperty ("devOrder0", 3, nullptr);
    rhythm.setProperty ("devOrder1", 0, nullptr);
    rhythm.setProperty ("devOrder2", 1, nullptr);
    rhythm.setProperty ("devOrder3", 2, nullptr);
    rhythm.setProperty ("devHidden2", 1, nullptr);

    engine.rebuildRhythmDeviationOrder();
    EXPECT_EQ (engine.rhythmDeviationOrderCache, juce::Array<int> ({ 1, 2, 3, 0 }));
    EXPECT_EQ (engine.rhythmDeviationVisibleCache, juce::Array<int> ({ 1, 3, 0 }));
    EXPECT_FALSE (engine.rhythmDeviationCacheDirty.load());

    // A rebuild happens only when the tree listener marks the cache stale.
    engine.rhythmDeviationOrderCache.clear();
    engine.rebuildRhythmDeviationOrder();
    EXPECT_TRUE (engine.rhythmDeviationOrderCache.isEmpty());

    // By default the phrase lane comes first among the melodic deviation lanes.
    engine.melodicDeviationCacheDirty.store (true);
    engine.rebuildMelodicDeviationOrder();
    EXPECT_EQ (engine.melodicDeviationOrderCache, juce::Array<int> ({ 7, 0, 1, 2, 3, 4, 5, 6, 8, 9, 10 }));

    RhythmTree::setVoiceHidden (rhythm, 4, true, nullptr);
    engine.rebuildRhythmLaneOrder();
    EXPECT_EQ (engine.rhythmLaneOrderCache.size(), ostrel::rhythmVoiceCount);
    EXPECT_FALSE (engine.rhythmLaneVisibleCache.contains (4));
    EXPECT_TRUE (engine.rhythmVoiceHiddenCache[4]);
}

TEST_F (EngineCore, QuitNoticeEmptiesTheIconCachesAndEnginesUnregisterWhenDestroyed)
{
    EXPECT_GT (engine.terminationCallbackId, 0);

    int secondId = 0;
    {
        OstrelProcessor second;
        secondId = second.engine.terminationCallbackId;
        EXPECT_GT (secondId, engine.terminationCallbackId) << "ids only grow";
    }

    Gui::iconDrawableCache()["play"] = nullptr;
    Gui::iconGlowCache()[{ "play", 0xff00ff00, 16 }] = juce::Image (juce::Image::ARGB, 4, 4, true);

    // The destroyed engine's entry is gone, so the run reaches only live engines.
    ostrel::platform::runTerminationCallbacks();
    EXPECT_TRUE (Gui::iconDrawableCache().empty());
    EXPECT_TRUE (Gui::iconGlowCache().empty());

    const int next = ostrel::platform::registerTerminationCallback ([] {});
    EXPECT_GT (next, secondId);
    ostrel::platform::removeTerminationCallback (next);
}

TEST_F (EngineCore, NameListsAndStampsAfterConstruction)
{
    EXPECT_EQ (engine.viewPropertyNames.size(), 27);
    EXPECT_EQ (engine.viewPropertyIds.size(), 27u);
    EXPECT_EQ (engine.viewPropertyIds.front(), juce::Identifier ("showEditor"));
    EXPECT_EQ (engine.devicePropertyNames.size(), 12);
    EXPECT_EQ (engine.channelPropertyNames.size(), 8);
    EXPECT_EQ (engine.seedPropertyNames, juce::StringArray ("trigSeed"));
    EXPECT_EQ (engine.rootPropertyNames.size(), 73);
    EXPECT_EQ (engine.melodicAspectNames.joinIntoString (","), "key,octave,mute,accent,slide,micro");
    ASSERT_NE (engine.scaleNames, nullptr);
    EXPECT_EQ (engine.scaleNames->size(), 38);
    EXPECT_EQ ((*engine.scaleNames)[37], "Custom / External Chords");

    EXPECT_EQ ((int) engine.state["schemaVersion"], 19);
    EXPECT_EQ (engine.state["presetName"].toString(), "");
    EXPECT_EQ ((int) engine.state["virgin"], 1);

    EXPECT_EQ (engine.editorRefreshCache.values[2], 1);
    EXPECT_EQ (engine.chordTrainedCacheKey, -1);

    // Each part's view carries its sequencer code and the part's binding block.
    EXPECT_EQ (engine.rhythmSequencer.sequencerCode, 16);
    EXPECT_EQ (engine.melodicSequencer.bindings.values, engine.stateBindings.get());
    EXPECT_EQ (engine.rhythmSequencer.bindings.values, engine.rhythmBindings.get());
    EXPECT_EQ (engine.chordSequencer.bindings.values, engine.chordBindings.get());
    EXPECT_EQ (engine.chordSequencer.runningStep.load(), -1);
}

TEST_F (EngineCore, ControlInputsMoveTheMacroOfTheirChannelOnlyOnChange)
{
    engine.globalMacros.store (false);
    auto* device = reinterpret_cast<juce::MidiInput*> (&processor);
    auto* stranger = reinterpret_cast<juce::MidiInput*> (&engine);
    auto& macro3 = parameter ("MACRO:3");
    auto position = [&macro3] { return macro3.convertFrom0to1 (macro3.getValue()); };
    // The surface's moves reach the state on the message thread's next tick.
    auto send = [&] (juce::MidiInput* source, int controller, int value)
    {
        engine.handleIncomingMidiMessage (source, juce::MidiMessage::controllerEvent (3, controller, value));
        engine.runMidiActions_();
    };

    send (device, 1, 127);
    EXPECT_EQ (engine.controllers.table[2][1].load(), -1) << "not a control input: ignored";

    engine.controlInputA.store (device);
    send (device, 1, 127);
    EXPECT_EQ (engine.controllers.table[2][1].load(), 127);
    EXPECT_NEAR (position(), 8064.0f / 8191.5f, 0.01f) << "before the low half arrives it counts as -1";

    send (device, 33, 126);
    EXPECT_NEAR (position(), 1.0f, 0.01f) << "127 x 128 + 126 = 16382, the top";

    send (device, 1, 63);
    send (device, 33, 127);
    EXPECT_NEAR (position(), 0.0f, 0.01f) << "8191 is the centre";

    // A device echoing the value it holds moves nothing, even after a knob moved the macro.
    macro3.setValueNotifyingHost (macro3.convertTo0to1 (-0.5f));
    send (device, 33, 127);
    EXPECT_NEAR (position(), -0.5f, 0.01f);

    send (stranger, 33, 0);
    EXPECT_EQ (engine.controllers.table[2][33].load(), 127);
}

TEST_F (EngineCore, InputChordIsReadWholeOrNotAtAll)
{
    auto& block = engine.inputChordBlock;
    EXPECT_EQ (block.key.load(), -1);
    EXPECT_EQ (engine.readInputChord().count, 0);

    block.count.store (3);
    block.notes[0].store (60);
    block.notes[1].store (64);
    block.notes[2].store (67);
    block.latched.store (true);

    block.sequence.store (1); // a writer is in the middle of it
    EXPECT_EQ (engine.readInputChord().count, 0) << "never half a chord";

    block.sequence.store (2);
    const auto chord = engine.readInputChord();
    EXPECT_EQ (chord.count, 3);
    EXPECT_EQ (chord.notes[2], 67);
    EXPECT_TRUE (chord.latched);

    block.count.store (1000); // a hostile count is cut to the eight slots
    EXPECT_EQ (engine.readInputChord().count, 8);
}

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

TEST_F (EngineCore, PatternSetupFollowsTheMelodicLengthAfterTheEdit)
{
    // The settings outlive the engine: pick a length the last run did not leave behind.
    const int target = engine.generatorSteps == 24 ? 40 : 24;
    engine.setMelodicLength (target);
    EXPECT_NE (engine.generatorSteps, target) << "the reflection runs after the edit, as a posted call";

    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
    EXPECT_EQ (engine.generatorSteps, target);
    ASSERT_NE (engine.globalSettings.getUserSettings(), nullptr);
    EXPECT_EQ (engine.globalSettings.getUserSettings()->getIntValue ("generator/steps"), target);
}

TEST_F (EngineCore, StartAndStopRefreshTheEditorsTransportControls)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* ostrelEditor = dynamic_cast<OstrelEditor*> (editor.get());
    ASSERT_NE (ostrelEditor, nullptr);
    EXPECT_EQ (ostrelEditor->transportText(), "Host transport - stopped");

    engine.preparePlay();
    EXPECT_EQ (ostrelEditor->transportText(), "Host transport - stopped") << "refreshed by the next tick";
    engine.snapshotTimer.timerCallback();
    EXPECT_EQ (ostrelEditor->transportText(), "Host transport - playing");

    engine.prepareStop();
    engine.snapshotTimer.timerCallback();
    EXPECT_EQ (ostrelEditor->transportText(), "Host transport - stopped");
}
