#include "Sequencer/RhythmStage.h"

#include "Sequencer/LaneArithmetic.h"
#include "Sequencer/LaneFiring.h"
#include "Sequencer/RhythmCacheReader.h"
#include "Sequencer/RhythmHitRules.h"

namespace ostrel
{
namespace
{
using namespace laneMath;

constexpr float muteThreshold = 0.5f;
constexpr int maxRoutedOctave = 10; // beyond it every note leaves the keyboard anyway
constexpr int semitonesPerOctave = 12;

constexpr double auditionSeconds = 0.12;
constexpr int auditionFallbackLength = 5292; // 120 ms at 44.1 kHz
constexpr int auditionDefaultVelocity = 100;

constexpr int maxNoteLength = 1 << 30; // keeps offset + length inside the note-state countdown
/** Sample distances beyond this are not a running transport; nothing is placed. */
constexpr std::int64_t maxSampleDistance = std::int64_t { 1 } << 52;
constexpr int rhythmEmitBitBase = 31; // rhythm channel c is bit 31 + c

int clampToInt (std::int64_t value, int low, int high) noexcept
{
    return (int) clampTo<std::int64_t> (value, low, high);
}

bool rhythmEmitAllowed (std::uint64_t mask, int channel) noexcept
{
    if ((mask & allEmitBits) == allEmitBits)
        return true;
    return channel >= 1 && channel <= Service::midiChannelCount && ((mask >> (rhythmEmitBitBase + channel)) & 1u) != 0;
}

/** The channel the voice's notes go out on: its routed channel, else its own. */
int statusChannelOf (const RhythmVoiceRouting& routing, int voiceChannel) noexcept
{
    return (routing.routedChannel >= 1 && routing.routedChannel <= Service::midiChannelCount) ? routing.routedChannel
                                                                                              : voiceChannel;
}

int routedOctaveOf (const RhythmVoiceRouting& routing) noexcept
{
    return clampTo (routing.routedOctave, -maxRoutedOctave, maxRoutedOctave);
}

int normalisedStepNote (std::int32_t note) noexcept
{
    return note < 0 ? -1 : note;
}

/** The voice's length from the record's side-by-side table when the fill wrote it. */
int rhythmStageVoiceLength (const EngineSnapshot& snapshot, int voice) noexcept
{
    const auto& tables = snapshot.playbackTables;
    return tables.present != 0 ? tables.rhythmVoiceLengths[(size_t) voice] : rhythmVoiceLength (snapshot, voice);
}
} // namespace

//==============================================================================
/** The block's constant values: the rhythm clock's step layout and the derived lengths. */
struct RhythmStage::Frame
{
    std::int64_t s = 1;          // samples per step
    std::int64_t played = 1;     // P
    std::int64_t stepOffset = 0; // context step - skipped
    std::int64_t pass = 0;
    int steps = 1;               // R
    std::int64_t gridBase = 0;   // block offset of the context's boundary
    std::int64_t secondGap = 1;  // g
    std::int64_t defaultLength = 1; // D
    std::int64_t shortestCut = 1;   // M
    std::int64_t humanizeFloor = -1; // H
    std::int64_t humanizeReach = 0;  // the largest humanize delay
    double swing = 50.0;
    int grid = rhythmHit::everyOtherStepGrid;
    int n = 0;
    /** The last candidate step (relative to the context) whose planned-step slot this block's
        candidates leave alone: the seven candidates and the one after them. */
    std::int64_t lastKeptK = 0;
};

/** One candidate step: where it lies in the pattern and where it starts in the block. */
struct RhythmStage::StepPlace
{
    std::int64_t k = 0;
    std::int64_t c = 0;     // step relative to the context
    std::int64_t a = 0;     // absolute rhythm step
    std::int64_t index = 0; // i, in the played window
    int pass = 0;           // p
    int step = 0;           // t, the rhythm pattern step
    std::int64_t grid = 0;  // block offset of the unswung start
    std::int64_t start = 0; // o: with the pattern swing
};

/** What a voice's own step adds to every hit of the step: the voice's swing and nudge and the
    step's micro offset. */
struct RhythmStage::VoiceTiming
{
    int stepIndex = -1;
    std::int64_t move = 0;
};

struct RhythmStage::Hit
{
    int voice = 0;
    int note = -1;
    int velocity = 0;
    bool second = false;
    HumanizeAmount humanize;
    VoiceTiming timing;
};

//==============================================================================
RhythmStage::RhythmStage() noexcept
{
    resetForTransport();
}

void RhythmStage::requestAudition (int voice) noexcept
{
    auditionRequest.store (voice, std::memory_order_release);
}

void RhythmStage::resetForTransport() noexcept
{
    trigEvaluationKnown = false;
    for (auto& step : lastSteps)
        step.store (noStep, std::memory_order_relaxed);
    for (auto& step : currentSteps)
        step.store (-1, std::memory_order_relaxed);
}

int RhythmStage::currentStep (int voice) const noexcept
{
    return (voice >= 0 && voice < rhythmVoiceCount) ? currentSteps[(size_t) voice].load (std::memory_order_relaxed) : -1;
}

std::int64_t RhythmStage::lastStep (int voice) const noexcept
{
    return (voice >= 0 && voice < rhythmVoiceCount) ? lastSteps[(size_t) voice].load (std::memory_order_relaxed)
                                                    : noStep;
}

//==============================================================================
void RhythmStage::process (const RhythmStageInputs& in) noexcept
{
    // The audition reads this block's strikes from the list: a block that plays nothing has none.
    plannedCount = 0;

    if (partPlays (in))
    {
        refreshTrigTables (in);

        std::int64_t delta = 0;
        const bool placeable = ! __builtin_sub_overflow (in.sampleCounter, in.context.sampleTime, &delta)
                            && delta >= -maxSampleDistance && delta <= maxSampleDistance && in.numSamples >= 1;

        if (placeable)
        {
            auto frame = makeFrame (in);
            const auto j = roundHalfEven ((double) delta / (double) frame.s);
            frame.lastKeptK = j + candidateReach + 1;

            keepOrForgetPlannedSteps (in);
            for (auto k = j - candidateReach; k <= j + candidateReach; ++k)
                planCandidate (in, frame, k);

            sortPlannedHits();
            armPlannedHits (in);
        }
    }

    serveAudition (in);
}

bool RhythmStage::partPlays (const RhythmStageInputs& in) const noexcept
{
    // A mute value that is not a number counts as absent: the part plays.
    return ! (in.rhythmMute >= muteThreshold) && in.context.isValid()
        && recordStepCount (in.snapshot.rhythmStepCount) >= 1;
}

void RhythmStage::refreshTrigTables (const RhythmStageInputs& in) noexcept
{
    const auto& snapshot = in.snapshot;
    const int rows = clampTo (in.visibleCount, 0, rhythmVoiceCount);

    // With no order published the voices go 0..20, each after the one before; else each voice's
    // neighbour is the voice shown above it, so its results must be this block's.
    auto forEachVoice = [&] (auto&& visit)
    {
        if (rows == 0)
        {
            for (int voice = 0; voice < rhythmVoiceCount; ++voice)
                visit (voice, voice - 1);
            return;
        }
        for (int row = 0; row < rows; ++row)
        {
            const int voice = in.visibleOrder[(size_t) row];
            if (voice >= 0 && voice < rhythmVoiceCount)
                visit (voice, row == 0 ? -1 : in.visibleOrder[(size_t) row - 1]);
        }
    };

    // A voice's pass moves first: that only reads and writes the voice's own carried result.
    TrigEvaluationKey key;
    key.snapshot = &snapshot;
    key.trigs = &in.trigs;
    key.generation = snapshot.generation;
    key.beforeStart = in.trigInputs.transportStep < 0;
    key.fill = in.trigInputs.fill;
    key.last = in.trigInputs.last;
    key.rows = rows;
    for (int row = 0; row < rows; ++row)
        key.order[(size_t) row] = in.visibleOrder[(size_t) row];

    forEachVoice ([&] (int voice, int)
    {
        const int length = rhythmStageVoiceLength (snapshot, voice);
        auto& trigState = in.trigs.voices[(size_t) voice];
        advanceRhythmTrigPass (trigState, snapshot, voice, length, in.trigInputs);
        key.length[(size_t) voice] = length;
        key.pass[(size_t) voice] = trigState.lastPass.load (std::memory_order_relaxed);
        key.pre[(size_t) voice] = trigState.pre.load (std::memory_order_relaxed);
    });

    // The tables are a function of the key alone; within a pass nothing needs evaluating again.
    if (trigEvaluationKnown && key == lastTrigEvaluation)
        return;

    forEachVoice ([&] (int voice, int neighbour)
    {
        evaluateRhythmVoiceTrigs (in.trigs.voices, snapshot, voice, key.length[(size_t) voice], neighbour, in.trigInputs);
    });
    lastTrigEvaluation = key;
    trigEvaluationKnown = true;
    ++trigTablesSerial;
}

RhythmStage::Frame RhythmStage::makeFrame (const RhythmStageInputs& in) noexcept
{
    const auto& context = in.context;
    Frame f;
    f.s = context.samplesPerStep;
    f.played = context.played;
    f.stepOffset = (std::int64_t) context.step - context.skipped;
    f.pass = context.pass;
    f.steps = recordStepCount (in.snapshot.rhythmStepCount);
    f.gridBase = context.sampleTime - in.sampleCounter;
    f.secondGap = f.s < 8 ? 1 : f.s / 8;
    f.defaultLength = std::max<std::int64_t> (1, f.s / 2);
    f.shortestCut = std::max<std::int64_t> (1, roundHalfEven ((double) f.s / 24.0));
    f.humanizeFloor = -f.defaultLength;
    f.humanizeReach = ceilToInt64 (rhythmHit::maxHumanizeAmount * rhythmHit::humanizeTimingRange * (double) f.s) + 1;
    f.swing = in.snapshot.rhythmSwing;
    f.grid = in.snapshot.rhythmSwingGrid;
    f.n = in.numSamples;
    return f;
}

RhythmStage::StepPlace RhythmStage::placeStep (const Frame& f, std::int64_t k) noexcept
{
    StepPlace place;
    place.k = k;
    place.c = k + f.stepOffset;
    place.index = floorMod (place.c, f.played);
    place.pass = toInt (f.pass + floorDiv (place.c, f.played));
    place.a = place.c + f.played * f.pass;
    place.step = (int) floorMod (place.a, f.steps);
    place.grid = f.gridBase + k * f.s;
    place.start = place.grid + roundHalfEven (rhythmHit::gridMove (f.swing, f.grid, place.index) * (double) f.s);
    return place;
}

RhythmStage::VoiceTiming RhythmStage::voiceTiming (const RhythmStageInputs& in, const Frame& f,
                                                   const StepPlace& place, int voice) noexcept
{
    VoiceTiming timing;
    timing.stepIndex = rhythmVoiceStepIndex (in.lanes, voice, place.a, f.steps);
    if (timing.stepIndex < 0 || timing.stepIndex >= patternStepCapacity)
    {
        timing.stepIndex = -1;
        return timing;
    }

    const auto& record = in.snapshot.voices[(size_t) voice];
    const auto s = (double) f.s;

    // A voice with its own swing or a nudge moves by the difference to the pattern's move.
    if (record.swing >= 1 || record.nudge != 0)
        timing.move += roundHalfEven (rhythmHit::voiceMoveSteps (record, f.swing, f.grid, place.index) * s);

    timing.move += roundHalfEven (rhythmHit::microSteps (record.steps[(size_t) timing.stepIndex]) * s);
    return timing;
}

std::int64_t RhythmStage::humanizeDelay (const RhythmStageInputs& in, const Frame& f, const StepPlace& place,
                                         int voice, const HumanizeAmount& humanize) noexcept
{
    const double h = rhythmHit::humanizeAmountOf (humanize);
    if (h <= 0.0)
        return 0;
    const auto& record = in.snapshot.voices[(size_t) voice];
    return std::max (f.humanizeFloor, roundHalfEven (rhythmHit::humanizeJitterSteps (record.genSeed, place.step, voice, h) * (double) f.s));
}

//==============================================================================
void RhythmStage::keepOrForgetPlannedSteps (const RhythmStageInputs& in) noexcept
{
    // Without the record's derived tables the lanes' parameters follow the macros block by
    // block, so an answer from an earlier block could differ; with no macros they are the
    // record's own.
    const bool fixedParameters = playbackTablesOf (in.lanes) != nullptr || in.lanes.effective.function == nullptr;
    const bool keep = fixedParameters && in.lanes.snapshot == &in.snapshot;
    const PlannedStepKey key { &in.snapshot, in.snapshot.generation, trigTablesSerial };

    if (keep && plannedStepsKept && key == plannedStepKey)
        return;

    for (auto& slots : plannedSteps)
        for (auto& slot : slots)
            slot.step = noStep;
    for (auto& slots : keptTimings)
        for (auto& slot : slots)
            slot.step = noStep;
    plannedStepKey = key;
    plannedStepsKept = keep;
}

RhythmStage::VoiceTiming RhythmStage::keptVoiceTiming (const RhythmStageInputs& in, const Frame& f,
                                                       const StepPlace& place, int voice) noexcept
{
    // Every block near a step asks for the same timing; it changes only with the record, the
    // step's length in samples (the tempo) and the played window.
    auto& slot = keptTimings[(size_t) voice][(size_t) (place.a & (plannedStepSlots - 1))];
    if (plannedStepsKept && slot.step == place.a && slot.samplesPerStep == f.s && slot.index == place.index)
        return { slot.stepIndex, slot.move };

    const auto timing = voiceTiming (in, f, place, voice);
    if (plannedStepsKept)
        slot = { place.a, f.s, place.index, timing.stepIndex, timing.move };
    return timing;
}

const RhythmStage::PlannedStep& RhythmStage::plannedStep (const RhythmStageInputs& in, RhythmCacheReader& reader,
                                                          const StepPlace& place, int voice) noexcept
{
    auto& slot = plannedSteps[(size_t) voice][(size_t) (place.a & (plannedStepSlots - 1))];
    if (slot.step == place.a)
        return slot;

    slot = {};
    if (reader.trigFires (voice, place.step) != 0)
    {
        slot.triggered = true;
        slot.note = reader.voiceNote (voice);
        slot.fires = slot.note >= 0;
        const int steps = recordStepCount (in.snapshot.rhythmStepCount);
        slot.humanize = rhythmLaneValue (in.lanes, voice, place.step, steps, place.pass, place.a);
    }

    if (slot.fires)
    {
        const auto& record = in.snapshot.voices[(size_t) voice];
        slot.velocity = reader.accentFires (voice, place.step) != 0 ? record.velocityHigh : record.velocityLow;
        slot.ratchet = reader.ratchetFires (voice, place.step) != 0;
    }

    if (plannedStepsKept)
        slot.step = place.a;
    return slot;
}

RhythmStage::PlannedStep RhythmStage::lookAheadStep (const RhythmStageInputs& in, const Frame& f,
                                                     const StepPlace& next, int voice) noexcept
{
    RhythmCacheReader reader (in.lanes, next.a);
    if (next.k <= f.lastKeptK)
        return plannedStep (in, reader, next, voice);

    // Beyond the block's slots a kept answer would push out a candidate's.
    PlannedStep answer;
    answer.step = next.a;
    if (reader.trigFires (voice, next.step) != 0)
    {
        answer.triggered = true;
        answer.humanize = rhythmLaneValue (in.lanes, voice, next.step, f.steps, next.pass, next.a);
    }
    return answer;
}

void RhythmStage::planLookAhead (const RhythmStageInputs& in, const Frame& f, const StepPlace& place, int voice,
                                 const VoiceTiming& timing) noexcept
{
    const auto& step = in.snapshot.voices[(size_t) voice].steps[(size_t) timing.stepIndex];
    if (! plannedStepsKept || step.len < 1 || f.s < 1 || f.steps <= 1)
        return;

    // The same walk as noteLength's, up to the first step whose trigger fires.
    const std::int64_t len = step.len;
    const std::int64_t reach = std::min<std::int64_t> (f.steps - 1, (len + 99) / 100 + 1);
    for (std::int64_t d = 1; d <= reach && place.k + d <= f.lastKeptK; ++d)
    {
        const auto next = placeStep (f, place.k + d);
        RhythmCacheReader reader (in.lanes, next.a);
        if (plannedStep (in, reader, next, voice).triggered)
            break;
    }
}

void RhythmStage::planCandidate (const RhythmStageInputs& in, const Frame& f, std::int64_t k) noexcept
{
    const auto place = placeStep (f, k);
    if (place.a < 0)
        return; // before the transport's first step: no voice has a step there

    const auto& snapshot = in.snapshot;
    RhythmCacheReader reader (in.lanes, place.a);
    std::array<Hit, maxHitsPerCandidate> hits;
    int hitCount = 0;

    for (int voice = 0; voice < rhythmVoiceCount && hitCount < maxHitsPerCandidate; ++voice)
    {
        const auto timing = keptVoiceTiming (in, f, place, voice);
        if (timing.stepIndex < 0)
            continue;

        // The lanes are the costly part: skip a voice none of whose hits can land in the block.
        const auto earliest = place.start + timing.move + std::min<std::int64_t> (f.humanizeFloor, 0);
        const auto latest = place.start + timing.move + f.humanizeReach + f.secondGap;
        if (latest < 0 || earliest >= f.n)
            continue;

        const auto answer = plannedStep (in, reader, place, voice);
        if (! answer.fires)
            continue;

        // The hit's length will ask the lanes about the steps after it: asked here, in the first
        // block that nears the step, the hit's own block finds the answers kept.
        planLookAhead (in, f, place, voice, timing);

        const auto& record = snapshot.voices[(size_t) voice];
        Hit first;
        first.voice = voice;
        first.note = answer.note;
        first.velocity = answer.velocity;
        first.humanize = answer.humanize;
        first.timing = timing;
        hits[(size_t) hitCount++] = first;

        if (answer.ratchet && hitCount < maxHitsPerCandidate)
        {
            Hit second = first;
            second.velocity = record.velocityHigh;
            second.second = true;
            second.humanize = {};
            hits[(size_t) hitCount++] = second;
        }
    }

    for (int h = 0; h < hitCount; ++h)
        planHit (in, f, place, hits[(size_t) h]);
}

void RhythmStage::planHit (const RhythmStageInputs& in, const Frame& f, const StepPlace& place, const Hit& hit) noexcept
{
    const auto& snapshot = in.snapshot;
    const int voice = hit.voice;
    const auto& record = snapshot.voices[(size_t) voice];
    const auto& routing = in.routing[(size_t) voice];
    const auto& step = record.steps[(size_t) hit.timing.stepIndex];

    int note = hit.note;
    if (step.note < 0 && routing.routedNote >= 0)
        note = routing.routedNote;
    note = clampTo (note, 0, rhythmHit::maxMidiValue);

    std::int64_t velocity = step.vel >= 1 ? step.vel : hit.velocity;
    std::int64_t delay = 0;

    if (! hit.second && hit.humanize.fires && hit.humanize.amount > 0.0)
    {
        velocity += rhythmHit::humanizeVelocityDelta (record.genSeed, place.step, voice, rhythmHit::humanizeAmountOf (hit.humanize));
        delay = humanizeDelay (in, f, place, voice, hit.humanize);
    }

    // Hostile velocities (0 or below would be a note-off) play at the quietest strike.
    velocity = clampTo<std::int64_t> (velocity, 1, rhythmHit::maxMidiValue);

    const auto offset = place.start + delay + hit.timing.move + (hit.second ? f.secondGap : 0);
    if (offset < 0 || offset >= f.n)
        return;

    // A step seen by two blocks plays its first hit once.
    if (! hit.second)
    {
        auto& last = lastSteps[(size_t) voice];
        if (last.load (std::memory_order_relaxed) == place.a)
            return;
        last.store (place.a, std::memory_order_relaxed);
    }
    currentSteps[(size_t) voice].store (hit.timing.stepIndex, std::memory_order_relaxed);

    const int voiceChannel = rhythmHit::voiceChannelOf (snapshot, record);
    if (voiceChannel < 1)
        return;

    PlannedHit plannedHit;
    plannedHit.offset = (int) offset;
    plannedHit.voice = voice;
    plannedHit.stepIndex = hit.timing.stepIndex;
    plannedHit.velocity = (int) velocity;
    plannedHit.voiceChannel = voiceChannel;
    plannedHit.statusChannel = statusChannelOf (routing, voiceChannel);
    plannedHit.sendToHost = rhythmEmitAllowed (in.emitMask, plannedHit.statusChannel);
    plannedHit.queueDemo = in.demoOn && in.demo != nullptr && (in.bondClocked || plannedHit.sendToHost);

    if (plannedHit.queueDemo)
        plannedHit.drumModel = in.drumModels != nullptr
                                 ? clampTo ((*in.drumModels)[(size_t) voice].load (std::memory_order_relaxed), 0,
                                            DemoSound::drumModelCount - 1)
                                 : soundFamilyForVoice ({}, note);

    std::array<int, rhythmHit::maxNotesPerHit> notes {};
    const int noteCount = rhythmHit::hitNotes (note, step.chord, notes);

    const int octaveShift = semitonesPerOctave * routedOctaveOf (routing);
    for (int i = 0; i < noteCount; ++i)
    {
        const int shifted = notes[(size_t) i] + octaveShift;
        if (shifted >= 0 && shifted <= rhythmHit::maxMidiValue)
            plannedHit.notes[(size_t) plannedHit.noteCount++] = (std::uint8_t) shifted;
    }

    // Arming reads and writes each note's record; the records are scattered over the table and
    // rarely in the cache, so they are fetched now, while the rest of the block is planned.
    for (int i = 0; i < plannedHit.noteCount; ++i)
        __builtin_prefetch (&in.notes[plannedHit.statusChannel - 1][plannedHit.notes[(size_t) i]], 1);

    plannedHit.length = noteLength (in, f, place, hit, step, offset, offset - place.grid);

    if (plannedCount < (int) planned.size())
        planned[(size_t) plannedCount++] = plannedHit;
}

int RhythmStage::noteLength (const RhythmStageInputs& in, const Frame& f, const StepPlace& place, const Hit& hit,
                             const RhythmStepRecord& step, std::int64_t offset, std::int64_t shift) noexcept
{
    if (step.len < 1)
        return clampToInt (f.defaultLength, 1, maxNoteLength);

    const std::int64_t len = step.len;
    std::int64_t length = std::max<std::int64_t> (1, roundHalfEven ((double) len * (double) f.s / rhythmHit::percent));

    if (! hit.second && f.s >= 1 && f.steps > 1)
    {
        // A different note on the voice's next hit cuts this one short of it.
        const std::int64_t reach = std::min<std::int64_t> (f.steps - 1, (len + 99) / 100 + 1);
        const int voice = hit.voice;
        const auto& record = in.snapshot.voices[(size_t) voice];

        for (std::int64_t d = 1; d <= reach; ++d)
        {
            const auto next = placeStep (f, place.k + d);
            const auto answer = lookAheadStep (in, f, next, voice);
            if (! answer.triggered)
                continue;

            // The timing the next hit will be placed with when its own block comes.
            const auto nextTiming = keptVoiceTiming (in, f, next, voice);
            if (nextTiming.stepIndex < 0)
                break;
            const auto& nextStep = record.steps[(size_t) nextTiming.stepIndex];
            if (normalisedStepNote (nextStep.note) == normalisedStepNote (step.note))
                break; // the same key: arming the next hit ends this one

            const auto nextOffset = next.start + humanizeDelay (in, f, next, voice, answer.humanize) + nextTiming.move;
            const auto nextShift = nextOffset - next.grid;

            if (d * 100 >= len)
                length = std::min (nextOffset - offset - f.shortestCut, length);
            else
                length += nextShift - shift;
            length = std::max (f.shortestCut, length);
            break;
        }
    }

    return clampToInt (length, 1, maxNoteLength);
}

void RhythmStage::sortPlannedHits() noexcept
{
    // Notes are armed in time order, so that a hit that an earlier candidate placed later in the
    // block (micro, swing or humanize) never leaves a key struck twice with one note-off. The
    // list comes almost sorted; equal offsets keep their order.
    for (int i = 1; i < plannedCount; ++i)
    {
        const auto hit = planned[(size_t) i];
        int j = i - 1;
        while (j >= 0 && planned[(size_t) j].offset > hit.offset)
        {
            planned[(size_t) j + 1] = planned[(size_t) j];
            --j;
        }
        planned[(size_t) j + 1] = hit;
    }
}

void RhythmStage::forgetStrikes (int firstHit, int endHit) noexcept
{
    for (int p = firstHit; p < endHit; ++p)
    {
        const auto& hit = planned[(size_t) p];
        const int channelIndex = hit.statusChannel - 1;
        for (int i = 0; i < hit.noteCount; ++i)
            struckKeys[(size_t) Service::NoteStateTable::keyWord (channelIndex, hit.notes[(size_t) i])] = 0;
    }
}

void RhythmStage::armPlannedHits (const RhythmStageInputs& in) noexcept
{
    // The hits come sorted by offset, so the strikes at one sample are a run of hits: the keys
    // struck in the run are marked, and the marks go when the run ends.
    int runStart = 0;
    int noteOns = 0;

    for (int p = 0; p < plannedCount; ++p)
    {
        const auto& hit = planned[(size_t) p];
        if (p > runStart && hit.offset != planned[(size_t) runStart].offset)
        {
            forgetStrikes (runStart, p);
            runStart = p;
        }

        const auto tag = Service::makeRhythmVisualTag (hit.voice, hit.stepIndex);
        const int channelIndex = hit.statusChannel - 1;

        for (int i = 0; i < hit.noteCount; ++i)
        {
            const int key = hit.notes[(size_t) i];
            const int length = std::min (hit.length, std::numeric_limits<int>::max() - hit.offset);
            auto& state = in.notes[channelIndex][key];
            auto& struck = struckKeys[(size_t) Service::NoteStateTable::keyWord (channelIndex, key)];
            const auto bit = Service::NoteStateTable::keyBit (key);

            // A key struck twice at one sample is one note: ending the first strike one sample
            // before the second would place its note-off ahead of its note-on and leave the key
            // held. The note rings until the later of the two ends.
            if ((struck & bit) != 0 && state.isSounding() && state.keyTag == Service::NoteState::rhythm)
            {
                state.offCountdown = std::max (state.offCountdown, hit.offset + length);
                continue;
            }

            ++noteOns;

            Service::NoteArm arm;
            arm.channel = hit.statusChannel;
            arm.key = key;
            arm.offset = hit.offset;
            arm.length = length;
            arm.velocity = hit.velocity;
            arm.keyTag = Service::NoteState::rhythm;
            arm.sendToHost = hit.sendToHost;
            arm.visualTag = tag;

            if (Service::armNote (in.notes, in.chordFlags, { in.midi, in.midiCursor }, in.visual, arm))
            {
                state.channel = hit.voiceChannel;
                struck |= bit;
            }
        }

        if (hit.queueDemo)
            in.demo->queueEvent (DemoSound::Event::drumHit (hit.offset, hit.voice, hit.drumModel, hit.velocity));
    }

    forgetStrikes (runStart, plannedCount);

    // Counted once per block: the flow strip reads the total between blocks.
    if (noteOns > 0)
        in.noteCounter.fetch_add (noteOns, std::memory_order_relaxed);
}

int RhythmStage::strikeOffset (int channelIndex, int key) const noexcept
{
    // The last hit of this block holding the key: a strike merged into an earlier one at the
    // same sample has that one's offset.
    for (int p = plannedCount - 1; p >= 0; --p)
    {
        const auto& hit = planned[(size_t) p];
        if (hit.statusChannel - 1 != channelIndex)
            continue;
        for (int i = 0; i < hit.noteCount; ++i)
            if (hit.notes[(size_t) i] == key)
                return hit.offset;
    }
    return -1;
}

//==============================================================================
void RhythmStage::serveAudition (const RhythmStageInputs& in) noexcept
{
    const int voice = auditionRequest.exchange (noAudition, std::memory_order_acq_rel);
    if (voice < 0 || voice >= rhythmVoiceCount || in.numSamples < 1)
        return;

    const auto& snapshot = in.snapshot;
    const auto& record = snapshot.voices[(size_t) voice];
    const auto& routing = in.routing[(size_t) voice];

    const int baseNote = routing.routedNote >= 0 ? routing.routedNote : record.note;
    if (baseNote < 0)
        return;
    const int note = std::min (baseNote, rhythmHit::maxMidiValue) + semitonesPerOctave * routedOctaveOf (routing);
    if (note < 0 || note > rhythmHit::maxMidiValue)
        return;

    const int voiceChannel = rhythmHit::voiceChannelOf (snapshot, record);
    if (voiceChannel < 1)
        return;
    const int statusChannel = statusChannelOf (routing, voiceChannel);

    // A key still sounding is released at sample 0, so the audition strikes one sample later.
    // When this block's rhythm part struck the key itself, its note-on lies later in the block:
    // the release and the audition then follow that strike, or wait for the next block when no
    // sample is left after it.
    const auto& state = in.notes[statusChannel - 1][note];
    int offset = 0;
    if (state.isSounding() && state.toHost)
    {
        const int struck = strikeOffset (statusChannel - 1, note);
        if (struck < 0)
        {
            offset = in.numSamples > 1 ? 1 : 0;
        }
        else if (struck + 1 < in.numSamples)
        {
            offset = struck + 1;
        }
        else
        {
            int none = noAudition;
            auditionRequest.compare_exchange_strong (none, voice, std::memory_order_acq_rel);
            return;
        }
    }

    const bool rateKnown = in.sampleRate > 0.0 && std::isfinite (in.sampleRate);
    const int length = rateKnown ? clampToInt (roundHalfEven (in.sampleRate * auditionSeconds), 1, maxNoteLength)
                                 : auditionFallbackLength;

    Service::NoteArm arm;
    arm.channel = statusChannel;
    arm.key = note;
    arm.offset = offset;
    arm.length = length;
    arm.velocity = record.velocityHigh > 0 ? std::min (record.velocityHigh, rhythmHit::maxMidiValue) : auditionDefaultVelocity;
    arm.keyTag = Service::NoteState::rhythm;
    arm.sendToHost = rhythmEmitAllowed (in.emitMask, statusChannel);
    arm.visualTag = Service::makeRhythmVisualTag (voice, -1);

    if (Service::armNote (in.notes, in.chordFlags, { in.midi, in.midiCursor }, in.visual, arm))
        in.notes[statusChannel - 1][note].channel = voiceChannel;
}
} // namespace ostrel
