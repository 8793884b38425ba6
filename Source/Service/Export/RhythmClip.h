#pragma once

// The rhythm part rendered offline for a clip: the 21 voices fired over a number of steps by the
// same lanes, velocities, second hits, swing, nudge, micro timing and humanize draws as playback,
// the messages of each voice and step kept compact; then one clip per voice or one for the part.
//
// Threads: message thread. Everything is read from the lane context's snapshot record, which the
// caller copied from the state before the render; no state tree is read here.

#include "Sequencer/AutomationOutput.h"
#include "Sequencer/PassLanes.h"
#include "Sequencer/TrigConditions.h"
#include "Service/Export/MidiClip.h"

#include <array>
#include <memory>
#include <vector>

namespace Service::Export
{
inline constexpr int renderTicksPerStep = 24;
inline constexpr int maxRhythmHitsPerStep = 42;

struct RhythmStepSequences
{
    int steps = 0;
    /** Per voice: the messages of each step, or no steps when the voice made no event. */
    std::array<std::vector<StepMessages>, ostrel::rhythmVoiceCount> voices;
    /** The channel of each voice's events. */
    std::array<int, ostrel::rhythmVoiceCount> clipChannel {};

    /** A sounding key of the render, whose note-off is written when the key is struck again
        (which ends it there, as playback does) or when the render ends. */
    struct OpenNote
    {
        int voice = -1; // -1: the key is not sounding
        int step = 0;
        double start = 0.0, end = 0.0; // render ticks
    };
    std::array<std::array<OpenNote, 128>, 16> open {};

    /** The render's own trig condition tables, evaluated as playback evaluates them from the
        transport's start (no fill, no queued switch): each voice's pass carries its previous
        result into the next, and a neighbour condition reads the voice above it in trigOrder. */
    std::unique_ptr<ostrel::TrigConditionState> trigs;
    /** The visible voices from top to bottom, as the editor shows them; empty: 0 to 20. */
    std::vector<int> trigOrder;
    /** Each voice's pass the tables were last evaluated for; -1 before the first. */
    std::array<int, ostrel::rhythmVoiceCount> trigPasses {};

    bool anyEvent() const noexcept;
};

/** Plays the rhythm part for the given number of steps from its first step; the trig conditions'
    neighbours follow visibleOrder (the visible voices top to bottom, empty: 0 to 20). */
void renderRhythmSteps (const ostrel::PassLaneContext& context, int steps, RhythmStepSequences& out,
                        const std::vector<int>& visibleOrder = {});

/** The same in slices: start empties out for a render of `steps` steps, each range call renders
    steps first..last - 1 of it. */
void startRhythmRender (RhythmStepSequences& out, int steps, const std::vector<int>& visibleOrder = {});
void renderRhythmStepRange (const ostrel::PassLaneContext& context, RhythmStepSequences& out, int first, int last);

/** What turning the rendered steps into clips needs besides them. */
struct RhythmClipSettings
{
    double quartersPerStep = 0.25;
    double clipLength = 0.0; // quarter notes; 0 = steps x quartersPerStep
    bool combine = false;
    bool natural = true;
    /** Each voice's loop under the cap (clip steps of a voice with natural lengths). */
    std::array<int, ostrel::rhythmVoiceCount> cappedLoops {};
    /** The rhythm tree's order of the voices; voices it leaves out follow by index. */
    std::vector<int> order;
    /** Each voice's label, else its instrument code. */
    std::array<juce::String, ostrel::rhythmVoiceCount> labels;
    float rhythmMute = 0.0f; // raw "RHYTHM:MUTE", for the automation lanes
};

/** Adds the voices' automation to their steps and makes the clips, in order; none without events. */
std::vector<MidiClip> makeRhythmClips (const ostrel::PassLaneContext& context, RhythmStepSequences& rendered,
                                       const RhythmClipSettings& settings);

// The same in pieces, for a job that advances in slices: each voice's automation, the order of
// the clips, then each clip (or the one combined clip).

/** Adds the automation lanes that follow the voice to its step sequences (none without events). */
void addRhythmVoiceAutomation (const ostrel::PassLaneContext& context, RhythmStepSequences& rendered,
                               const RhythmClipSettings& settings, int voice);
/** The same over steps first..last - 1 only, with the send cache carried from the range before
    (reset before the first). */
void addRhythmVoiceAutomation (const ostrel::PassLaneContext& context, RhythmStepSequences& rendered,
                               const RhythmClipSettings& settings, int voice, int first, int last,
                               ostrel::AutomationSendCache& cache);
/** The voices with events: the tree's order first, then any other by index. */
std::vector<int> rhythmClipOrder (const RhythmStepSequences& rendered, const RhythmClipSettings& settings);
/** What one clip is made of: its id, name and channel, its steps' sequences (which must outlive
    it) and their format; made whole, or in pieces by a StepSequenceClipBuilder. */
struct ClipSource
{
    MidiClip header;
    std::vector<const StepMessages*> steps;
    /** In place of steps, for a clip over very many steps: `stepCount` steps looked up one at a
        time. */
    StepSequenceClipBuilder::StepAt stepAt;
    size_t stepCount = 0;
    MidiClip::StepSequenceFormat format;
    int clipSteps = -1; // the clip's step count when it differs from the sequences'
    MidiClip make() const;
    /** Hands the source to a builder that makes its clip in pieces. */
    void startBuilding (StepSequenceClipBuilder& builder) &&;
};
ClipSource rhythmVoiceClipSource (const RhythmStepSequences& rendered, const RhythmClipSettings& settings, int voice);
ClipSource combinedRhythmClipSource (const ostrel::PassLaneContext& context, const RhythmStepSequences& rendered,
                                     const RhythmClipSettings& settings, const std::vector<int>& order);
MidiClip makeRhythmVoiceClip (const RhythmStepSequences& rendered, const RhythmClipSettings& settings, int voice);
MidiClip makeCombinedRhythmClip (const ostrel::PassLaneContext& context, const RhythmStepSequences& rendered,
                                 const RhythmClipSettings& settings, const std::vector<int>& order);
} // namespace Service::Export
