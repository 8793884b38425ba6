#pragma once

// The melodic line on the audio thread: for every melodic step whose (swung, shifted) start falls
// inside the block it sends the step's automation lanes, asks the step evaluation what plays,
// places the note-on at its sample, works out how long the note rings (gate, ties, slides, the
// ring-on of a slide into a rest) and arms the note state that ends it.
//
// Threads: process() runs on the audio thread only. resetForTransport() may be called from any
// thread (the transport's start and stop); it touches one atomic word.

#include "Sequencer/AutomationOutput.h"
#include "Sequencer/MelodicSteps.h"
#include "Sequencer/StepContext.h"
#include "Sequencer/TrigConditions.h"
#include "Service/Sound/DemoSound.h"
#include "Service/Sound/NoteScheduler.h"
#include "Service/Sound/VisualKeyboard.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace ostrel
{
struct MelodicStageInputs
{
    const EngineSnapshot* snapshot = nullptr;
    const PassLaneContext* lanes = nullptr;
    const MelodicEnvironment* environment = nullptr;
    TrigConditionState* trigs = nullptr;
    TrigPassInputs trigInputs;           // the published absolute step, fill, last
    Service::NoteStateTable* notes = nullptr;
    Service::ChordSoundingFlags* chordFlags = nullptr;
    juce::MidiBuffer* midi = nullptr;
    Service::MidiAppendCursor* midiCursor = nullptr;
    Service::VisualKeyboard* visual = nullptr;
    std::atomic<int>* noteCounter = nullptr;
    const AutomationCacheCells* automationCache = nullptr;

    StepContext context;                 // the global (melodic) step context
    std::int64_t sampleCounter = 0;
    int numSamples = 0;
    float melodicMute = 0.0f;            // raw "MELODIC:MUTE"
    AutomationEmitInputs automation;     // mutes, emit mask and input gate for the lanes
    std::array<int, 2> routedOctave {};
    std::array<bool, 2> deviceOwned {};
    bool inputGateOpen = true;
    std::uint64_t emitMask = (std::uint64_t { 1 } << 48) - 1;
    bool bondClocked = false;
    bool demoOn = false;
    DemoSound* demo = nullptr;
};

class MelodicStage
{
public:
    static constexpr std::int64_t noStep = std::numeric_limits<std::int64_t>::min() / 2;
    static constexpr int candidateReach = 3;

    void process (const MelodicStageInputs& inputs) noexcept;

    /** Any thread: a transport start or stop forgets the last played step. */
    void resetForTransport() noexcept { lastMelodicStep.store (noStep); }

    std::int64_t lastStep() const noexcept { return lastMelodicStep.load(); }

private:
    /** cut: the samples of the note that lay before the transport's start. */
    void playStep (const MelodicStageInputs& inputs, const MelodicStepContext& step, int offset, std::int64_t cut,
                   bool firstSinceReset) noexcept;

    std::atomic<std::int64_t> lastMelodicStep { noStep };
};
} // namespace ostrel
