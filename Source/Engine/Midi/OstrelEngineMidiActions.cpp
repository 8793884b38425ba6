// What MIDI asks of the state tree, carried out on the message thread: the controller surface's
// macro positions, lane parameters, lane transactions and triggers, and the held keys' step
// entry, custom scale, user-scale reset, temperature and lane re-rolls.
//
// Threads: message thread only (the engine's 60 Hz tick calls runMidiActions_). The real-time
// side leaves its requests in midiActions' fixed slots; each slot keeps only its latest value,
// so however dense the stream, a tick carries out each request at most once.

#include "Ostrel.h"

#include "Service/State/ChordPattern.h"
#include "Service/State/MelodicEditing.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/RhythmTree.h"
#include "Utility/SettingsKeys.h"

#include <cmath>

namespace midiactions
{
constexpr int rhythmLaneFlag = 0x10000;
constexpr int firstAutomationPassLane = 11;
/** A controller that keeps toggling starts at most one generation per macro in this time. */
constexpr std::int64_t triggerIntervalMs = 250;

constexpr const char* laneParameterNames[ostrel::laneControllerCount] { "ITERATIONS", "REPEATS", "IMPACT",
                                                                          "THRESHOLD", "PULSES", "ROTATION" };
const juce::Identifier rhythmLaneProperties[ostrel::laneControllerCount] { "iterations", "repeats", "impact",
                                                                           "threshold", "pulses", "rotation" };
constexpr const char* rhythmLaneNames[] { "trigger", "accent", "ratchet", "humanize" };
constexpr const char* chordLaneNames[] { "bright", "add7", "drop5", "invert", "octave", "retrig" };

juce::String macroTarget (OstrelEngine& engine, int macro)
{
    return engine.macroValues[(size_t) macro].target.get();
}

/** Begins the lane transaction when the macro aims at a pass lane. */
bool beginLaneTransaction (OstrelEngine& engine, int lane)
{
    if (lane < 0 || lane >= ostrel::passLaneCount)
        return false;
    engine.undoManager.beginNamedTransaction ("melodic-generate-lane", {});
    return true;
}

void applyMacroPosition (OstrelEngine& engine, int macro, int value)
{
    const auto* def = ostrel::findParameterDef (engine.parameterDefs, "MACRO:" + juce::String (macro + 1));
    const float low = def != nullptr ? def->minValue : -1.0f, high = def != nullptr ? def->maxValue : 1.0f;
    // 14 bits around 8191 reach a hair past 1 at the top: the position stays in its range.
    const float position = juce::jlimit (low, high, (float) ((double) value / 8191.5));

    // Written only when it moves or the tree lacks it (the cached value's own rule).
    engine.macroValues[(size_t) macro].value.setValue (AtomicWrapper<float> (position), &engine.undoManager);
    engine.snapshotDirty.store (true);

    const int lane = engine.macroTargetLane (macro);
    if (lane >= 0 && lane < ostrel::passLaneCount && engine.lastMacroLaneTransaction != macro)
    {
        engine.undoManager.beginNamedTransaction ("melodic-generate-lane", {});
        engine.lastMacroLaneTransaction = macro;
    }
}

void applyLaneParameter (OstrelEngine& engine, int macro, int slot, int value)
{
    const int lane = engine.macroTargetLane (macro);
    if (lane >= 0 && lane < ostrel::passLaneCount)
    {
        beginLaneTransaction (engine, lane);
        const auto id = juce::String (engine.passLaneNames.prefixes[(size_t) lane]) + ":" + laneParameterNames[slot];
        // The parameter's own range bounds whatever the controller asked for.
        float stored = (float) value;
        if (const auto* def = ostrel::findParameterDef (engine.parameterDefs, id))
            stored = juce::jlimit (def->minValue, def->maxValue, stored);
        engine.setParameterValue (id, stored);
        return;
    }

    if (lane >= 0 && (lane & rhythmLaneFlag) != 0)
        engine.setRhythmLaneParam ((lane >> 4) & 0xff, rhythmLaneNames[lane & 0xf], rhythmLaneProperties[slot], value);
}

void runMacroTrigger (OstrelEngine& engine, int macro)
{
    const auto nowMs = juce::Time::currentTimeMillis();
    auto& last = engine.lastMacroTriggerMs[(size_t) macro];
    if (last != 0 && nowMs - last < triggerIntervalMs)
        return;
    last = nowMs;

    const auto target = macroTarget (engine, macro);
    const auto parts = juce::StringArray::fromTokens (target, ":", {});
    if (parts.size() >= 2 && parts[0].equalsIgnoreCase ("chord"))
    {
        for (std::uint32_t lane = 0; lane < std::size (chordLaneNames); ++lane)
            if (parts[1].equalsIgnoreCase (chordLaneNames[lane]))
            {
                engine.rollChordDeviationLane (lane);
                return;
            }
        if (parts[1].equalsIgnoreCase ("gen"))
        {
            const int steps = ostrel::chordStepCount (engine.state);
            if (steps > 0)
                engine.generateChordProgression (engine.chordGenreIndex, OstrelEngine::randomDraw (1073741823) + 1,
                                                 std::min (steps, 128), -1);
        }
        return;
    }

    const int lane = engine.macroTargetLane (macro);
    if (lane < 0)
        return;
    if ((lane & rhythmLaneFlag) != 0)
    {
        engine.rollRhythmDeviationLane ((lane >> 4) & 0xff, rhythmLaneNames[lane & 0xf]);
        return;
    }

    if (target.fromFirstOccurrenceOf (":", false, false).equalsIgnoreCase ("baseline"))
    {
        engine.undoManager.beginNamedTransaction ("automation-generate-midi", {});
        // Lanes below the automation lanes name no automation lane, and so change nothing.
        if (lane >= firstAutomationPassLane)
            engine.reseedLaneSteps ("automat" + juce::String (lane - 10), 0);
        return;
    }

    engine.undoManager.beginNamedTransaction ("melodic-generate-midi", {});
    const auto id = juce::String (engine.passLaneNames.laneIds[(size_t) lane]).toLowerCase();
    const auto seed = (std::uint64_t) (OstrelEngine::randomDraw (RhythmTree::maxLaneSeed) + 1);
    if (Service::MelodicEditing::syncLaneSteps (engine.state, id, seed, &engine.undoManager))
        engine.connectValues();
}

void applyStepEntry (OstrelEngine& engine, const ostrel::StepEntryAction& action)
{
    engine.setLaneStepValue (action.step, ostrel::keyLane, action.pitchClass, action.antiPattern);
    engine.setLaneStepValue (action.step, ostrel::octaveLane, action.octave, action.antiPattern);
}

void writeUserScale (OstrelEngine& engine, const std::array<int, 12>& keys)
{
    if (engine.stateBindings == nullptr)
        return;
    for (int i = 0; i < 12; ++i)
        engine.stateBindings->userScaleKeys_[(size_t) i].setValue (AtomicWrapper<int> (keys[(size_t) i]), &engine.undoManager);
    engine.snapshotDirty.store (true);
}

void applyTemperature (OstrelEngine& engine, float temperature)
{
    // The melodic source parameter picks the grammar or the trained generator, as the die does.
    engine.generateMelodic (engine.trainingIndex, engine.generatorSteps, {}, temperature);

    if (std::abs (engine.generatorTemperature - temperature) > std::numeric_limits<float>::epsilon())
    {
        if (auto* settings = engine.globalSettings.getUserSettings())
            settings->setValue (ostrel::settings::generatorTemperature.name, (double) temperature);
        engine.generatorTemperature = temperature;
        engine.changeNotice = "temperature-changed";
        engine.sendChangeMessage();
    }
}

void applyLaneReroll (OstrelEngine& engine, int lane)
{
    engine.undoManager.beginNamedTransaction ("melodic-generate-midi", {});
    if (auto* bindings = engine.stateBindings.get())
    {
        bindings->focusLane_.setValue (AtomicWrapper<int> (lane), &engine.undoManager);
        if (lane <= 10 && ostrel::loadCached (bindings->monoLane_) >= 0)
            bindings->monoLane_.setValue (AtomicWrapper<int> (lane), &engine.undoManager);
        bindings->showAutomation_.setValue (AtomicWrapper<int> (lane >= firstAutomationPassLane ? 1 : 0), &engine.undoManager);
    }
    const auto id = juce::String (engine.passLaneNames.laneIds[(size_t) lane]).toLowerCase();
    const auto seed = (std::uint64_t) (OstrelEngine::randomDraw (RhythmTree::maxLaneSeed) + 1);
    if (Service::MelodicEditing::syncLaneSteps (engine.state, id, seed, &engine.undoManager))
        engine.connectValues();
}

void applyAutomationReroll (OstrelEngine& engine, int automationLane)
{
    engine.undoManager.beginNamedTransaction ("automation-generate-midi", {});
    if (auto* bindings = engine.stateBindings.get())
    {
        bindings->focusLane_.setValue (AtomicWrapper<int> (firstAutomationPassLane + automationLane), &engine.undoManager);
        bindings->showAutomation_.setValue (AtomicWrapper<int> (1), &engine.undoManager);
    }
    engine.reseedLaneSteps ("automat" + juce::String (automationLane + 1), 0);
}
} // namespace midiactions

int OstrelEngine::macroTargetLane (int macro)
{
    if (macro < 0 || macro >= ostrel::macroCount)
        return -1;

    // Targets compare without regard to case: the default targets are upper case, lane ids not.
    const auto target = midiactions::macroTarget (*this, macro);
    if (! target.startsWithIgnoreCase ("RHYTHM:"))
    {
        if (! target.containsChar (':'))
            return -1;
        return ostrel::laneIndexOf (passLaneNames, target.upToFirstOccurrenceOf (":", false, false).toRawUTF8());
    }

    const auto parts = juce::StringArray::fromTokens (target, ":", {});
    if (parts.size() < 3 || ! parts[1].startsWithIgnoreCase ("L"))
        return -1;
    const auto number = parts[1].substring (1);
    if (! number.containsOnly ("0123456789") || number.isEmpty() || number.length() > 2)
        return -1;
    const int voice = number.getIntValue() - 1;
    if (voice < 0 || voice >= ostrel::rhythmVoiceCount)
        return -1;
    for (int lane = 0; lane < (int) std::size (midiactions::rhythmLaneNames); ++lane)
        if (parts[2].equalsIgnoreCase (midiactions::rhythmLaneNames[lane]))
            return midiactions::rhythmLaneFlag | (voice << 4) | lane;
    return -1;
}

void OstrelEngine::runMidiActions_()
{
    auto& box = midiActions;
    if (! box.pending.exchange (false))
        return;

    constexpr int none = ostrel::MidiActionMailbox::noValue;

    // Step entries in the order they were played.
    while (box.stepEntryFifo.getNumReady() > 0)
    {
        ostrel::StepEntryAction action;
        {
            const auto scope = box.stepEntryFifo.read (1);
            action = box.stepEntries[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        }
        midiactions::applyStepEntry (*this, action);
    }

    for (int macro = 0; macro < ostrel::midiMacroCount; ++macro)
    {
        if (const int value = box.macroPosition[(size_t) macro].exchange (none); value != none)
            midiactions::applyMacroPosition (*this, macro, value);

        for (int slot = 0; slot < ostrel::laneControllerCount; ++slot)
            if (const int value = box.laneParameter[(size_t) macro][(size_t) slot].exchange (none); value != none)
                midiactions::applyLaneParameter (*this, macro, slot, value);

        if (box.laneTransaction[(size_t) macro].exchange (false))
            midiactions::beginLaneTransaction (*this, macroTargetLane (macro));

        if (box.trigger[(size_t) macro].exchange (false))
            midiactions::runMacroTrigger (*this, macro);
    }

    if (const auto word = box.customScale.exchange (0); (word >> 63) != 0)
        midiactions::writeUserScale (*this, ostrel::unpackCustomScale (word));

    if (box.userScaleReset.exchange (false))
    {
        undoManager.beginNamedTransaction ("melodic-user-scale-reset", {});
        midiactions::writeUserScale (*this, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 });
    }

    if (const float temperature = box.temperature.exchange (std::nanf ("")); ! std::isnan (temperature))
        midiactions::applyTemperature (*this, temperature);

    for (int lane = 0; lane < ostrel::midiPassLaneCount; ++lane)
        if (box.laneReroll[(size_t) lane].exchange (false))
            midiactions::applyLaneReroll (*this, lane);

    for (int lane = 0; lane < ostrel::midiAutomationLaneCount; ++lane)
        if (box.automationReroll[(size_t) lane].exchange (false))
            midiactions::applyAutomationReroll (*this, lane);
}
