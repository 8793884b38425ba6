#pragma once

// A clip render job: the current piece turned into MIDI clips (melodic, one per rhythm voice or
// one for the rhythm part, chord), advanced in slices from a component's timer so that a long
// render never blocks the editor. Muted and empty parts are refused with a message, and every
// clip is capped at a step and bar limit.
//
// Threads: message thread. The job copies what it reads of the engine (the snapshot record, the
// rhythm tree's order and the voice labels) when it is made; render() never reads the state tree.

#include "Sequencer/EngineSnapshot.h"
#include "Sequencer/MelodicSteps.h"
#include "Sequencer/PassLanes.h"
#include "Service/Export/ChordClip.h"
#include "Service/Export/ClipSliceTimer.h"
#include "Service/Export/MidiClip.h"
#include "Service/Export/OfflineRender.h"
#include "Service/Export/RhythmClip.h"

#include <memory>
#include <vector>

class OstrelEngine;

namespace Service::Export
{
struct ClipRequest
{
    int bars = 0; // 0 or less: each clip is its part's own loop
    bool includeMelodic = true;
    bool includeRhythm = true;
    bool includeChord = true;
    bool combineMelodic = false;
    bool combineRhythm = false;
    int transpose = 0;
    int stepCap = 16384;
    int barCap = 4096; // with natural lengths; 0 or less: none
};

struct ClipRenderResult
{
    std::vector<MidiClip> clips;
    double tempo = 120.0;
    int numerator = 4;
    int denominator = 4;
    juce::String presetName;
    juce::StringArray messages;
    juce::StringArray shortened;
    /** The muted parts, which make no clip whatever they hold ("chord (muted)"), for a status
        line that a row list alone would not explain. */
    juce::StringArray leftOut;
};

/** "1 bar", "3 bars", or one decimal ("2.5 bars"). */
juce::String barsText (double bars);

/** What a job reads of the engine, copied when it is made. */
struct ClipJobInputs
{
    std::unique_ptr<ostrel::EngineSnapshot> snapshot;
    ostrel::PassLaneContext context; // points at snapshot
    float melodicMute = 0.0f, rhythmMute = 0.0f, chordMute = 0.0f;
    ChordClipSettings chord; // "CHORD:VELOCITY" and "CHORD:LENGTH" through their macros
    std::vector<int> rhythmOrder;
    /** The visible voices from top to bottom, whose order the trig conditions' neighbours follow. */
    std::vector<int> rhythmVisibleOrder;
    std::array<juce::String, ostrel::rhythmVoiceCount> voiceLabels;
    std::array<int, ostrel::rhythmVoiceCount> voiceSteps {}; // "voiceSteps", 0 when unset

    // What the melodic step evaluation reads besides the record.
    ostrel::ScaleTableRows scaleRows {};
    std::array<int, 12> userKeys { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    ostrel::DistributionInputs distribution;
    /** "NOTE:LENGTH" through its macros (the engine's, read on the message thread), or none. */
    float (*modulateLength) (const void* user, float value) = nullptr;
    const void* modulationUser = nullptr;
};

class ClipRenderJob
{
public:
    static constexpr int maxStepCap = 16384;

    ClipRenderJob (ClipRequest request, ClipJobInputs inputs, ClipRenderResult initial);

    /** Works through the phases; true once the result is complete. With a budget above 0 it
        returns once the call has spent the budget, or would with one more unit (see
        ClipSliceTimer); the budget is read against the main thread's clock
        (ostrel::MainThreadSlice::now). */
    bool render (double budgetMs);

    /** 0..1 for the clips panel's activity entry. */
    float progress() const noexcept;

    int phase() const noexcept { return currentPhase; }
    double elapsedMs() const noexcept { return elapsed; }
    const ClipRenderResult& result() const noexcept { return output; }
    ClipRenderResult takeResult() { return std::move (output); }

private:
    /** Steps per bar of the result's time signature for a step length q. */
    double stepsPerBar (double q) const noexcept;
    int cap() const noexcept;
    int naturalCap (double q) const noexcept;
    /** Records a muted part, which makes no clip though it may hold material: its message and
        its short note. */
    void leaveOut (const char* part, const juce::String& message);

    /** One unit of the melodic render: its set-up or a slice of steps; true when it is over. */
    bool melodicUnit (bool sliced);
    void startMelodic();
    /** One unit of the melodic clips' making: the checks, a scan for notes per device, a piece
        of a clip, or freeing rendered steps; true when the phase is over. */
    bool melodicPhase();
    /** Starts building the clip of one side (0 device A, 1 device B, 2 both) from the render. */
    void addMelodicClip (const juce::String& key, const juce::String& name, int channel, int side);
    /** One unit of the rhythm phase: its set-up, a slice of steps, or the clips; true when the
        phase is over. */
    bool rhythmUnit();
    void startRhythm();
    /** One unit of the chord phase: its set-up, a slice of steps, or the clip; true when the
        phase is over. */
    bool chordUnit();
    void startChord();
    void finish();

    ClipRequest request;
    ClipJobInputs inputs;
    ClipRenderResult output;
    int currentPhase = 0;
    double elapsed = 0.0;
    ClipSliceTimer slices;

    // The melodic render between calls, then its grid: one sequence per step and the step's device.
    bool melodicStarted = false, melodicActive = false;
    int askedMelodicSteps = 0;
    double melodicQuarters = 0.25, melodicClipLength = 0.0, naturalMelodicBars = 0.0;
    std::unique_ptr<OfflineRender> melodicOffline;
    OfflineRender::Grid melodicGrid;
    // The melodic clips' making between calls.
    struct PlannedMelodicClip
    {
        juce::String key, name;
        int channel = 1;
        int side = 2;
    };
    int melodicMaking = 0;
    size_t melodicScanCursor = 0, melodicClipIndex = 0;
    bool melodicNotesOnA = false, melodicNotesOnB = false, melodicClipBuilding = false;
    std::vector<PlannedMelodicClip> melodicClipPlan;

    // The rhythm phase between calls.
    bool rhythmStarted = false, rhythmRendering = false;
    int rhythmCursor = 0;
    int rhythmAutomationVoice = 0, rhythmAutomationStep = 0;
    bool rhythmBuilding = false;
    int builtClipSteps = -1;
    std::vector<int> rhythmOrder;
    int rhythmClipIndex = -1; // -1: the order is not made yet
    RhythmStepSequences rhythmSteps;
    RhythmClipSettings rhythmSettings;

    // The chord phase between calls.
    bool chordStarted = false, chordRendering = false;
    double chordQuarters = 0.25, chordClipLength = 0.0;
    ChordClipRender chordRender;
    int chordMaking = 0, chordChannel = 1, chordAutomationStep = 0;
    size_t chordEventCursor = 0;
    std::vector<StepMessages> chordSequences;

    // Shared by the phases: the automation send cache of the part or voice being rendered and
    // the clip being made.
    std::unique_ptr<ostrel::AutomationSendCache> automationCache = std::make_unique<ostrel::AutomationSendCache>();
    StepSequenceClipBuilder clipBuilder;
};

/** What a job reads of the engine, copied now. Message thread. */
ClipJobInputs makeClipJobInputs (OstrelEngine& engine);

/** Makes a job over the engine's current piece: tempo, time signature and preset name from the
    engine, everything else empty. Message thread. */
void makeClipRenderJob (std::unique_ptr<ClipRenderJob>& slot, OstrelEngine& engine, const ClipRequest& request);
} // namespace Service::Export
