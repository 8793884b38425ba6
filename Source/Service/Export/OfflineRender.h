#pragma once

// The melodic part played without the audio thread: step by step, each step evaluated as
// playback evaluates it (pass lanes, the chord the line follows, automation, notes), its events
// collected on a grid of 24 render ticks a step with a few facts per step. The clip job builds one
// and advances it in slices of 16 steps; the melodic freeze builds one and renders it whole.
//
// Threads: message thread. A render reads only what was copied from the engine when it was
// built (or the clip job's own copy), never the state tree or the engine's live fields.

#include "Sequencer/AutomationOutput.h"
#include "Sequencer/ChordOffline.h"
#include "Sequencer/MelodicSteps.h"
#include "Service/Export/StepMessages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

class OstrelEngine;

namespace Service::Export
{
struct ClipJobInputs;

class OfflineRender
{
public:
    struct Settings
    {
        /** -1: notes and automation of the device take the channel playback's distribution gives;
            n of 0 or more: always the n-th channel of that distribution. */
        int deviceAPick = -1;
        int deviceBPick = -1;
        /** The most steps to render; 0 or less: no cap. */
        int stepCap = 0;
        /** When the cap cuts the natural length, render whole pattern loops only. */
        bool wholeLoops = false;
        /** The render never reads the live step mutes (it plays its own copied record), so this
            asks for what every render already does. */
        bool quietLiveMutes = false;
        /** Move each step's events by its micro timing and the swing. */
        bool timing = false;
        /** Render the melodic automation lanes. */
        bool automation = false;
        /** Keep each step's events in a sequence of its own. The whole-render sequence and the
            step facts other than the device flags are then left empty: their only user, the
            clip job, reads nothing else, and working them out for every step of a long clip
            made its render half as slow again. */
        bool perStepSequences = false;
        /** Leave out automation lanes that follow a rhythm voice or the chord part. */
        bool melodicAutomationOnly = false;
        /** Steps wanted; 0: the natural length (pattern x lane cycle). */
        int askedSteps = 0;
        /** Mute each step whose trig condition fails in its pass, as playback does from a start
            (fill off, no variant switch queued). Off for a render that carries the conditions on
            into what it makes. */
        bool trigConditions = false;
    };

    struct Grid
    {
        /** Every event in time order; each note-on linked to its note-off. */
        juce::MidiMessageSequence events;
        std::vector<bool> deviceFlags;     // the step plays on device B
        std::vector<bool> antiPatternFlags;
        std::vector<bool> slideFlags;
        std::vector<bool> lane4Flags;
        std::vector<bool> accentFlags;
        std::vector<std::int32_t> micro;   // 1/384 of a step
        int windowStart = 0;
        int patternLength = 0;
        int cycles = 1;
        int stepCount = 0;
        std::vector<StepMessages> stepSequences;
    };

    /** Puts a new render over the engine's current melodic part into the slot (destroying the one
        there), with its own copy of what it reads. Renders no step. Message thread. */
    static void build (std::unique_ptr<OfflineRender>& slot, OstrelEngine& engine, const Settings& settings);

    /** The same over inputs the caller already copied; they must outlive the render, which points
        their lane context's pitch transposition at its own melodic environment. */
    static void build (std::unique_ptr<OfflineRender>& slot, ClipJobInputs& inputs, const Settings& settings);

    /** Renders from the cursor up to chunk more steps (0: to the end). True when the render is
        complete after the call, also for a null render or one already done. */
    static bool renderSteps (OfflineRender* render, int chunk);

    OfflineRender (ClipJobInputs& inputs, std::unique_ptr<ClipJobInputs> owned, const Settings& settings);
    ~OfflineRender();

    bool isDone() const noexcept { return done; }
    int cursor() const noexcept { return next; }
    int stepCount() const noexcept { return grid.stepCount; }
    const Grid& result() const noexcept { return grid; }
    /** The copied record the render plays from. */
    const ostrel::EngineSnapshot& record() const noexcept;
    /** Hands the grid over; the render keeps an empty one. */
    Grid takeGrid() { return std::move (grid); }

private:
    void setUp();
    void renderStep (int i);
    /** Moves the trig tables on to a pass: the one left becomes the pass before, the pass is
        evaluated with the result the one before carried into it, then the pass after it. */
    void enterTrigPass (int pass);

    std::unique_ptr<ClipJobInputs> ownedInputs;
    ClipJobInputs& inputs;
    Settings settings;
    Grid grid;
    int next = 0;
    bool done = false;

    ostrel::MelodicEnvironment environment;
    ostrel::ChordFollowTrack follow;
    double chordStepsPerMelodicStep = 1.0;
    ostrel::AutomationSendCache laneCache;
    juce::MidiMessageSequence scratch;

    // The trig conditions around the pass being rendered and the result it carries to the next.
    ostrel::TrigPassTables passTrigs;
    bool trigCarry = false;

    JUCE_DECLARE_NON_COPYABLE (OfflineRender)
};
} // namespace Service::Export
