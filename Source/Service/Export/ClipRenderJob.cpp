#include "Service/Export/ClipRenderJob.h"

#include "Ostrel.h"
#include "Sequencer/LaneFiring.h"
#include "Sequencer/MelodicOffline.h"
#include "Sequencer/SnapshotFill.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/RhythmTree.h"
#include "Utility/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace Service::Export
{
namespace clipJobDetail
{
constexpr float muteThreshold = 0.5f;
constexpr double stepUnitQuarters = 0.25;
// The units of work stay well under a millisecond of processor time even with the densest
// patterns (hundreds of notes a step), so that a call of the job can end inside its budget.
/** Rhythm steps rendered per unit of work. */
constexpr int rhythmStepsPerUnit = 1;
/** Steps of one part's or voice's automation per unit of work. */
constexpr int automationStepsPerUnit = 16;
/** Messages placed into a clip, or looked at, per unit of work: at 1,024 a unit of the densest
    rhythm clip took up to 1.1 ms. */
constexpr int clipMessagesPerUnit = 512;
/** Rendered messages freed per unit of work (whole steps, at least one). */
constexpr int releaseMessagesPerUnit = 4096;
/** Above the allocator's per-thread caches, so that the request reaches the lists it sweeps. */
constexpr size_t sweepRequestBytes = 4 * 1024;
/** Chord steps rendered per unit of work. */
constexpr int chordStepsPerUnit = 64;
/** Melodic steps rendered per unit of work. */
constexpr int melodicStepsPerUnit = 16;
/** Far above any cap: least common multiples are held below it, so they cannot overflow. */
constexpr std::int64_t loopCeiling = std::int64_t { 1 } << 40;

enum Phase : int
{
    melodicRender = 0,
    melodicClips = 1,
    rhythmClips = 2,
    chordClip = 3,
    done = 4
};

/** The steps of the melodic clips' making, after the render. */
enum MelodicMaking : int
{
    melodicChecking = 0,
    melodicScanning = 1,
    melodicBuilding = 2,
    melodicReleasing = 3
};

/** The steps of the chord clip's making, after its render. */
enum ChordMaking : int
{
    chordPlacing = 0,
    chordAutomation = 1,
    chordBuilding = 2,
    chordReleasing = 3
};

std::int64_t boundedLcm (std::int64_t a, std::int64_t b)
{
    a = std::max<std::int64_t> (a, 1);
    b = std::max<std::int64_t> (b, 1);
    const auto l = a / std::gcd (a, b) * b;
    return std::min (l, loopCeiling);
}

/** Freed small blocks wait in the allocator's lists until a large request sweeps them all at
    once: after millions of freed messages that one sweep took over half a second. A large request
    after each unit of work keeps every sweep small. */
void sweepFreedBlocks()
{
    void* volatile block = std::malloc (sweepRequestBytes);
    std::free (block);
}

/** Frees rendered steps from the back, whole steps of about `messages` messages together (at
    least one); true once none is left. */
bool releaseSomeSteps (std::vector<StepMessages>& steps, int messages)
{
    int freed = 0;
    while (! steps.empty() && (freed == 0 || freed < messages))
    {
        freed += 1 + (int) steps.back().size();
        steps.pop_back();
    }
    return steps.empty();
}

} // namespace clipJobDetail

juce::String barsText (double bars)
{
    const double whole = std::round (bars);
    if (std::abs (bars - whole) <= 0.01)
        return juce::String ((std::int64_t) whole) + (whole == 1.0 ? " bar" : " bars");
    return juce::String (bars, 1) + " bars";
}

ClipRenderJob::ClipRenderJob (ClipRequest requestToUse, ClipJobInputs inputsToUse, ClipRenderResult initial)
    : request (requestToUse), inputs (std::move (inputsToUse)), output (std::move (initial))
{
    output.numerator = std::max (1, output.numerator);
    output.denominator = std::max (1, output.denominator);
}

double ClipRenderJob::stepsPerBar (double q) const noexcept
{
    return std::max (output.numerator, 1) * 4.0 / std::max (output.denominator, 1) / q;
}

int ClipRenderJob::cap() const noexcept
{
    return std::clamp (request.stepCap, 1, maxStepCap);
}

int ClipRenderJob::naturalCap (double q) const noexcept
{
    if (request.barCap <= 0)
        return cap();
    const double bars = std::floor (request.barCap * stepsPerBar (q));
    return (int) std::clamp (bars, 1.0, (double) cap());
}

float ClipRenderJob::progress() const noexcept
{
    switch (currentPhase)
    {
        case clipJobDetail::melodicRender:
            return melodicOffline != nullptr && melodicOffline->stepCount() > 0
                       ? 0.6f * (float) melodicOffline->cursor() / (float) melodicOffline->stepCount()
                       : 0.0f;
        // After the piece's render, each phase reads one fixed share.
        case clipJobDetail::melodicClips: return 0.6f;
        case clipJobDetail::rhythmClips: return 0.7f;
        case clipJobDetail::chordClip: return 0.9f;
        default: return 1.0f;
    }
}

bool ClipRenderJob::render (double budgetMs)
{
    using namespace clipJobDetail;
    slices.begin();
    while (currentPhase < done)
    {
        switch (currentPhase)
        {
            case melodicRender:
                if (melodicUnit (budgetMs > 0.0))
                    currentPhase = melodicClips;
                break;
            case melodicClips:
                if (melodicPhase())
                    currentPhase = rhythmClips;
                break;
            case rhythmClips:
                if (rhythmUnit())
                    currentPhase = chordClip;
                break;
            case chordClip:
                if (chordUnit())
                {
                    finish();
                    currentPhase = done;
                }
                break;
            default: currentPhase = done; break;
        }
        sweepFreedBlocks();
        if (slices.unitDone (budgetMs))
            break;
    }
    elapsed += slices.spentMs();
    return currentPhase >= done;
}

void ClipRenderJob::startMelodic()
{
    melodicStarted = true;
    naturalMelodicBars = 0.0;
    melodicClipLength = 0.0;
    askedMelodicSteps = 0;
    melodicActive = false;
    if (! request.includeMelodic || inputs.melodicMute >= clipJobDetail::muteThreshold)
        return;

    const auto& snapshot = *inputs.snapshot;
    const auto& context = inputs.context;
    melodicQuarters = clipJobDetail::stepUnitQuarters / ostrel::speedFactor (ostrel::speedIndex (snapshot.speed));
    const double s = stepsPerBar (melodicQuarters);
    const int stepCap = cap();

    OfflineRender::Settings settings;
    settings.stepCap = stepCap;
    settings.wholeLoops = true;
    settings.timing = settings.automation = settings.perStepSequences = settings.melodicAutomationOnly = true;
    settings.trigConditions = true;
    if (request.bars <= 0)
    {
        const std::int64_t natural = (std::int64_t) std::max (0, ostrel::melodicStepWindow (context, true))
                                     * std::max (1, ostrel::melodicPassCycle (context));
        const int naturalLimit = naturalCap (melodicQuarters);
        if (naturalLimit < natural)
        {
            naturalMelodicBars = (double) natural / s;
            settings.stepCap = naturalLimit;
        }
    }
    else
    {
        const double wanted = std::ceil (s * request.bars);
        askedMelodicSteps = (int) std::clamp (wanted, 1.0, (double) maxStepCap + 1.0);
        const int steps = std::clamp (askedMelodicSteps, 1, stepCap);
        melodicClipLength = steps < askedMelodicSteps ? 0.0 : output.numerator * 4.0 / output.denominator * request.bars;
        settings.stepCap = settings.askedSteps = steps;
        settings.wholeLoops = false;
    }
    OfflineRender::build (melodicOffline, inputs, settings);
    melodicActive = ! melodicOffline->isDone();
}

bool ClipRenderJob::melodicUnit (bool sliced)
{
    if (! melodicStarted)
    {
        startMelodic();
        if (sliced && melodicActive)
            return false;
    }
    if (melodicActive
        && ! OfflineRender::renderSteps (melodicOffline.get(), sliced ? clipJobDetail::melodicStepsPerUnit : 0))
        return false;
    // The render stays with the job: the lane context's pitch transposition points into it.
    if (melodicOffline != nullptr)
        melodicGrid = melodicOffline->takeGrid();
    return true;
}

bool ClipRenderJob::melodicPhase()
{
    using namespace clipJobDetail;
    switch (melodicMaking)
    {
        case melodicChecking:
            melodicMaking = melodicReleasing;
            if (! request.includeMelodic)
                return false;
            if (inputs.melodicMute >= muteThreshold)
            {
                leaveOut ("melodic", "The melodic sequencer is muted.");
                return false;
            }
            if (melodicGrid.stepCount < 1)
            {
                output.messages.add ("The melodic pattern is empty.");
                return false;
            }
            if (naturalMelodicBars > 0.0)
                output.shortened.add ("Melodic (" + barsText (naturalMelodicBars) + ")");
            if (request.bars > 0 && melodicGrid.stepCount < askedMelodicSteps)
            {
                output.messages.add ("Melodic: " + juce::String (request.bars) + " bars is past the render cap; the clip is "
                                     + juce::String (melodicGrid.stepCount) + " steps.");
                output.shortened.add ("Melodic (" + juce::String (request.bars) + " bars asked)");
            }
            melodicMaking = melodicScanning;
            melodicScanCursor = 0;
            melodicNotesOnA = melodicNotesOnB = false;
            return false;

        case melodicScanning:
        {
            // Which devices have notes, a bounded number of messages a unit.
            int seen = 0;
            for (; melodicScanCursor < melodicGrid.stepSequences.size() && seen < clipMessagesPerUnit; ++melodicScanCursor)
            {
                const auto& step = melodicGrid.stepSequences[melodicScanCursor];
                seen += 1 + (int) step.size();
                for (const auto& entry : step)
                    if (entry.message().isNoteOn())
                        (melodicGrid.deviceFlags[melodicScanCursor] ? melodicNotesOnB : melodicNotesOnA) = true;
            }
            if (melodicScanCursor < melodicGrid.stepSequences.size())
                return false;
            if (! melodicNotesOnA && ! melodicNotesOnB)
            {
                output.messages.add ("The melodic line has no notes.");
                melodicMaking = melodicReleasing;
                return false;
            }
            const int channelA = std::clamp ((int) inputs.snapshot->channelA, 1, 16);
            const int channelB = std::clamp ((int) inputs.snapshot->channelB, 1, 16);
            melodicClipPlan.clear();
            if (melodicNotesOnA && melodicNotesOnB && ! request.combineMelodic)
            {
                melodicClipPlan.push_back ({ "melodicA", "Melodic A", channelA, 0 });
                melodicClipPlan.push_back ({ "melodicB", "Melodic B", channelB, 1 });
            }
            else if (request.combineMelodic)
                melodicClipPlan.push_back ({ "melodic", "Melodic", melodicNotesOnA ? channelA : channelB, 2 });
            else
                melodicClipPlan.push_back ({ melodicNotesOnA ? "melodicA" : "melodicB", "Melodic",
                                             melodicNotesOnA ? channelA : channelB, 2 });
            melodicClipIndex = 0;
            melodicClipBuilding = false;
            melodicMaking = melodicBuilding;
            return false;
        }

        case melodicBuilding:
            if (melodicClipIndex >= melodicClipPlan.size())
            {
                melodicMaking = melodicReleasing;
                return false;
            }
            if (! melodicClipBuilding)
            {
                const auto& planned = melodicClipPlan[melodicClipIndex];
                addMelodicClip (planned.key, planned.name, planned.channel, planned.side);
                melodicClipBuilding = true;
                return false;
            }
            if (clipBuilder.advance (clipMessagesPerUnit))
            {
                output.clips.push_back (clipBuilder.take());
                melodicClipBuilding = false;
                ++melodicClipIndex;
            }
            return false;

        default: break;
    }
    // The rendered steps go a few at a time: freeing them all at once is a long call.
    if (! releaseSomeSteps (melodicGrid.stepSequences, releaseMessagesPerUnit))
        return false;
    melodicGrid = {};
    return true;
}

void ClipRenderJob::addMelodicClip (const juce::String& key, const juce::String& name, int channel, int side)
{
    // Every step of the render in order: its events when the side takes it, else an empty step.
    ClipSource source;
    source.header.id = key;
    source.header.name = name;
    source.header.channel = channel;
    source.stepCount = melodicGrid.stepSequences.size();
    source.stepAt = [this, side] (size_t i) -> const StepMessages*
    {
        const bool taken = side == 2 || (side == 1) == (bool) melodicGrid.deviceFlags[i];
        return taken ? &melodicGrid.stepSequences[i] : nullptr;
    };
    source.format = { (double) renderTicksPerStep, melodicQuarters, melodicClipLength, request.transpose };
    std::move (source).startBuilding (clipBuilder);
}

bool ClipRenderJob::rhythmUnit()
{
    using namespace clipJobDetail;
    if (! rhythmStarted)
    {
        rhythmStarted = true;
        startRhythm();
        return ! rhythmRendering;
    }
    if (rhythmCursor < rhythmSteps.steps)
    {
        const int end = std::min (rhythmSteps.steps, rhythmCursor + rhythmStepsPerUnit);
        renderRhythmStepRange (inputs.context, rhythmSteps, rhythmCursor, end);
        rhythmCursor = end;
        return false;
    }
    // The voices' automation, a range of steps a unit.
    if (rhythmAutomationVoice < ostrel::rhythmVoiceCount)
    {
        if (rhythmAutomationStep == 0)
            automationCache->reset();
        const int end = rhythmAutomationStep + automationStepsPerUnit;
        addRhythmVoiceAutomation (inputs.context, rhythmSteps, rhythmSettings, rhythmAutomationVoice, rhythmAutomationStep,
                                  end, *automationCache);
        rhythmAutomationStep = end;
        if (end >= rhythmSteps.steps || rhythmSteps.voices[(size_t) rhythmAutomationVoice].empty())
        {
            ++rhythmAutomationVoice;
            rhythmAutomationStep = 0;
        }
        return false;
    }
    if (rhythmClipIndex < 0)
    {
        rhythmOrder = rhythmClipOrder (rhythmSteps, rhythmSettings);
        rhythmClipIndex = 0;
        if (rhythmOrder.empty())
            output.messages.add ("No rhythm voice has a hit.");
        return false;
    }
    // The clips, each made in pieces: one combined clip, or one per voice in order.
    const int clipCount = rhythmSettings.combine ? std::min (1, (int) rhythmOrder.size()) : (int) rhythmOrder.size();
    if (rhythmClipIndex < clipCount)
    {
        if (! rhythmBuilding)
        {
            auto source = rhythmSettings.combine
                              ? combinedRhythmClipSource (inputs.context, rhythmSteps, rhythmSettings, rhythmOrder)
                              : rhythmVoiceClipSource (rhythmSteps, rhythmSettings, rhythmOrder[(size_t) rhythmClipIndex]);
            builtClipSteps = source.clipSteps;
            std::move (source).startBuilding (clipBuilder);
            rhythmBuilding = true;
            return false;
        }
        if (clipBuilder.advance (clipMessagesPerUnit))
        {
            auto clip = clipBuilder.take();
            if (builtClipSteps >= 0)
                clip.steps = builtClipSteps;
            output.clips.push_back (std::move (clip));
            rhythmBuilding = false;
            ++rhythmClipIndex;
        }
        return false;
    }
    // The rendered steps go a few at a time: freeing millions of messages at once is a long call.
    for (auto& voice : rhythmSteps.voices)
        if (! voice.empty())
        {
            releaseSomeSteps (voice, releaseMessagesPerUnit);
            return false;
        }
    rhythmSteps = {};
    rhythmRendering = false;
    return true;
}

void ClipRenderJob::leaveOut (const char* part, const juce::String& message)
{
    output.messages.add (message);
    output.leftOut.add (juce::String (part) + " (muted)");
}

void ClipRenderJob::startRhythm()
{
    using namespace clipJobDetail;
    if (! request.includeRhythm)
        return;
    if (inputs.rhythmMute >= muteThreshold)
    {
        leaveOut ("rhythm", "The rhythm sequencer is muted.");
        return;
    }
    const auto& snapshot = *inputs.snapshot;
    const int p = ostrel::recordStepCount (snapshot.rhythmStepCount);
    if (p < 1)
    {
        output.messages.add ("The rhythm pattern is empty.");
        return;
    }

    const double q = stepUnitQuarters / ostrel::speedFactor (snapshot.rhythmSpeed);
    const double s = stepsPerBar (q);
    const int stepCap = cap();

    auto& settings = rhythmSettings;
    settings.quartersPerStep = q;
    settings.combine = request.combineRhythm;
    settings.natural = request.bars <= 0;
    settings.order = inputs.rhythmOrder;
    settings.labels = inputs.voiceLabels;
    settings.rhythmMute = inputs.rhythmMute;

    std::int64_t allLoops = 1, largestLoop = 1, cappedLcm = 1;
    int largestCapped = 1;
    for (int v = 0; v < ostrel::rhythmVoiceCount; ++v)
    {
        const int own = inputs.voiceSteps[(size_t) v];
        const std::int64_t lv = own >= 1 && own <= p ? own : p;
        const std::int64_t mv = (std::int64_t) p * std::max (1, ostrel::rhythmPassCycle (inputs.context, v));
        const auto loop = boundedLcm (lv, mv);
        const int capped = (int) std::min<std::int64_t> (stepCap, loop);
        settings.cappedLoops[(size_t) v] = capped;
        allLoops = boundedLcm (allLoops, loop);
        largestLoop = std::max (largestLoop, loop);
        largestCapped = std::max (largestCapped, capped);
        cappedLcm = std::min<std::int64_t> (boundedLcm (cappedLcm, capped), stepCap + std::int64_t { 1 });
    }

    int steps = 0;
    if (settings.natural)
    {
        steps = request.combineRhythm ? (int) std::min<std::int64_t> (cappedLcm, stepCap) : largestCapped;
        const auto whole = request.combineRhythm ? allLoops : largestLoop;
        const int natural = naturalCap (q);
        if (natural < whole)
        {
            output.shortened.add ("Rhythm (" + barsText ((double) whole / s) + ")");
            steps = std::min (steps, natural);
        }
    }
    else
    {
        const double wanted = std::ceil (s * request.bars);
        steps = (int) std::clamp (wanted, 1.0, (double) stepCap);
        if ((double) steps == wanted)
        {
            settings.clipLength = output.numerator * 4.0 / output.denominator * request.bars;
        }
        else
        {
            output.messages.add ("Rhythm: " + juce::String (request.bars) + " bars is past the render cap; the clips are "
                                 + juce::String (steps) + " steps.");
            output.shortened.add ("Rhythm (" + juce::String (request.bars) + " bars asked)");
        }
    }

    startRhythmRender (rhythmSteps, steps, inputs.rhythmVisibleOrder);
    rhythmCursor = 0;
    rhythmRendering = true;
}

void ClipRenderJob::startChord()
{
    chordStarted = true;
    if (! request.includeChord)
        return;
    if (inputs.chordMute >= clipJobDetail::muteThreshold)
    {
        leaveOut ("chord", "The chord sequencer is muted.");
        return;
    }
    const auto& snapshot = *inputs.snapshot;
    const int length = ostrel::recordStepCount (snapshot.chordStepCount);
    if (length < 1)
    {
        output.messages.add ("The chord pattern is empty.");
        return;
    }

    chordQuarters = clipJobDetail::stepUnitQuarters / ostrel::chordSpeedFactor (snapshot.chordSpeed);
    const double s = stepsPerBar (chordQuarters);
    const int stepCap = cap();
    const std::int64_t natural = (std::int64_t) length * std::max (1, ostrel::chordPassCycle (inputs.context));
    int steps = (int) std::min<std::int64_t> (stepCap, natural);
    chordClipLength = 0.0;
    if (request.bars <= 0)
    {
        const int naturalLimit = naturalCap (chordQuarters);
        if (naturalLimit < natural)
        {
            output.shortened.add ("Chord (" + barsText ((double) natural / s) + ")");
            steps = std::min (steps, naturalLimit);
        }
    }
    else
    {
        const double wanted = std::ceil (s * request.bars);
        steps = (int) std::clamp (wanted, 1.0, (double) stepCap);
        if ((double) steps < wanted)
        {
            output.messages.add ("Chord: " + juce::String (request.bars) + " bars is past the render cap; the clip is "
                                 + juce::String (steps) + " steps.");
            output.shortened.add ("Chord (" + juce::String (request.bars) + " bars asked)");
        }
        else
            chordClipLength = output.numerator * 4.0 / output.denominator * request.bars;
    }

    startChordClipRender (chordRender, inputs.context, inputs.chord, steps);
    chordRendering = steps > 0;
}

bool ClipRenderJob::chordUnit()
{
    if (! chordStarted)
    {
        startChord();
        return ! chordRendering;
    }
    if (! chordRendering)
        return true;
    if (chordRender.cursor < chordRender.steps)
    {
        renderChordClipSteps (chordRender, inputs.context, chordRender.cursor + clipJobDetail::chordStepsPerUnit);
        return false;
    }
    if (! renderChordClipSteps (chordRender, inputs.context, chordRender.steps))
        return false;

    // The clip in pieces: the events into their steps, the automation, the clip, then the
    // steps freed a few at a time.
    using namespace clipJobDetail;
    const ostrel::ClipAutomationMutes mutes { inputs.rhythmMute, inputs.chordMute };
    switch (chordMaking)
    {
        case chordPlacing:
            if (chordSequences.empty())
            {
                if (! chordClipSounds (chordRender, inputs.context))
                {
                    output.messages.add ("The chord sequencer has no sounding step.");
                    chordMaking = chordReleasing;
                    return false;
                }
                chordChannel = chordClipChannel (inputs.context);
                chordSequences.resize ((size_t) chordRender.steps);
                chordEventCursor = 0;
                return false;
            }
            placeChordClipEvents (chordRender, chordChannel, chordSequences, chordEventCursor,
                                  chordEventCursor + clipMessagesPerUnit);
            chordEventCursor += clipMessagesPerUnit;
            if (chordEventCursor >= chordRender.notes.events.size())
            {
                chordMaking = chordAutomation;
                chordAutomationStep = 0;
                automationCache->reset();
            }
            return false;
        case chordAutomation:
            addChordClipAutomation (inputs.context, mutes, chordSequences, chordAutomationStep,
                                    chordAutomationStep + automationStepsPerUnit, *automationCache);
            chordAutomationStep += automationStepsPerUnit;
            if (chordAutomationStep >= (int) chordSequences.size())
            {
                chordClipSource (chordSequences, chordChannel, chordQuarters, chordClipLength, request.transpose)
                    .startBuilding (clipBuilder);
                chordMaking = chordBuilding;
            }
            return false;
        case chordBuilding:
            if (clipBuilder.advance (clipMessagesPerUnit))
            {
                output.clips.push_back (clipBuilder.take());
                chordMaking = chordReleasing;
            }
            return false;
        default: break;
    }
    if (! releaseSomeSteps (chordSequences, releaseMessagesPerUnit))
        return false;
    chordSequences = {};
    chordRender = {};
    chordRendering = false;
    return true;
}

void ClipRenderJob::finish()
{
    std::stable_partition (output.clips.begin(), output.clips.end(), [] (const MidiClip& clip) { return clip.id == "chord"; });
}

//==============================================================================
ClipJobInputs makeClipJobInputs (OstrelEngine& engine)
{
    ClipJobInputs inputs;
    inputs.snapshot = std::make_unique<ostrel::EngineSnapshot>();
    ostrel::fillEngineSnapshot (*inputs.snapshot, engine.liveValues);
    inputs.context = engine.messageThreadLaneContext_();
    inputs.context.snapshot = inputs.snapshot.get();
    inputs.context.snapshotPinned = true;
    inputs.context.currentPass = 0;
    inputs.context.playing = false;
    inputs.context.stepCounter = -1;
    inputs.context.bondStep = -1;
    inputs.context.rhythmRunningStep = -1;
    inputs.context.chordRunningStep = -1;

    auto raw = [] (std::atomic<float>* value) { return value != nullptr ? value->load() : 0.0f; };
    inputs.melodicMute = raw (engine.melodicMuteValue);
    inputs.rhythmMute = raw (engine.rhythmMuteValue);
    inputs.chordMute = raw (engine.chordMuteValue);
    if (engine.chordVelocityValue != nullptr)
        inputs.chord.velocityPercent = engine.macroModulated (engine.fixedParameterHandles[OstrelEngine::chordVelocityHandle],
                                                              engine.chordVelocityValue->load());
    if (engine.chordLengthValue != nullptr)
        inputs.chord.lengthPercent = engine.macroModulated (engine.fixedParameterHandles[OstrelEngine::chordLengthHandle],
                                                            engine.chordLengthValue->load());
    inputs.chord.fallbackVelocity = inputs.snapshot->noteVelocity;

    const auto rhythm = engine.state.getChildWithName (ostrel::ids::rhythm);
    for (const int v : RhythmTree::orderedVoices (rhythm))
        inputs.rhythmOrder.push_back (v);
    if (engine.rhythmBindings != nullptr)
    {
        // The list the audio thread evaluates the trig conditions in.
        const auto& bindings = *engine.rhythmBindings;
        const int visible = std::clamp ((int) bindings.visibleRhythmVoiceCount_.load(), 0, ostrel::rhythmVoiceCount);
        for (int row = 0; row < visible; ++row)
            inputs.rhythmVisibleOrder.push_back (bindings.visibleRhythmVoices_[(size_t) row].load());
    }
    for (int v = 0; v < ostrel::rhythmVoiceCount; ++v)
    {
        inputs.voiceLabels[(size_t) v] = engine.rhythmVoiceLabel (v);
        inputs.voiceSteps[(size_t) v] = RhythmTree::voiceSteps (rhythm, v);
    }

    inputs.scaleRows = engine.scaleRows;
    inputs.userKeys = engine.userScale.inEffect;
    inputs.distribution.baseChannels = { std::clamp ((int) inputs.snapshot->channelA, 1, 16),
                                         std::clamp ((int) inputs.snapshot->channelB, 1, 16) };
    inputs.distribution.seeds = { (std::uint32_t) engine.seedA.load(), (std::uint32_t) engine.seedB.load() };
    inputs.modulateLength = [] (const void* user, float value)
    {
        const auto& e = *static_cast<const OstrelEngine*> (user);
        return e.macroModulated (e.fixedParameterHandles[OstrelEngine::noteLengthHandle], value);
    };
    inputs.modulationUser = &engine;
    return inputs;
}

void makeClipRenderJob (std::unique_ptr<ClipRenderJob>& slot, OstrelEngine& engine, const ClipRequest& request)
{
    auto inputs = makeClipJobInputs (engine);
    ClipRenderResult initial;
    initial.tempo = engine.currentTempo.load();
    initial.numerator = std::max (1, (int) inputs.snapshot->timeSigNumerator);
    initial.denominator = std::max (1, (int) inputs.snapshot->timeSigDenominator);
    initial.presetName = engine.presetManager != nullptr ? engine.presetManager->currentName() : juce::String();

    slot.reset();
    slot = std::make_unique<ClipRenderJob> (request, std::move (inputs), std::move (initial));
}
} // namespace Service::Export
