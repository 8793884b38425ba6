#include "Service/Export/OfflineRender.h"

#include "Sequencer/ClipAutomation.h"
#include "Sequencer/DistributedChannels.h"
#include "Sequencer/LaneFiring.h"
#include "Sequencer/MelodicOffline.h"
#include "Service/Export/ClipRenderJob.h"

#include <algorithm>
#include <cmath>

namespace Service::Export
{
namespace offlineRenderDetail
{
constexpr float renderMuteThreshold = 0.5f;
constexpr double renderStepQuarters = 0.25;

bool renderFlagAt (const ostrel::PassLaneContext& context, int lane, int pass, int at, int windowStart, int length)
{
    return ostrel::evaluatePassLane (context, lane, pass, at, windowStart, length, nullptr, 2, nullptr, -1) != 0;
}
} // namespace offlineRenderDetail

OfflineRender::OfflineRender (ClipJobInputs& inputsToRead, std::unique_ptr<ClipJobInputs> owned, const Settings& settingsToUse)
    : ownedInputs (std::move (owned)), inputs (inputsToRead), settings (settingsToUse)
{
    setUp();
}

OfflineRender::~OfflineRender() = default;

const ostrel::EngineSnapshot& OfflineRender::record() const noexcept
{
    return *inputs.snapshot;
}

void OfflineRender::build (std::unique_ptr<OfflineRender>& slot, OstrelEngine& engine, const Settings& settings)
{
    slot.reset();
    auto owned = std::make_unique<ClipJobInputs> (makeClipJobInputs (engine));
    auto& inputs = *owned;
    slot = std::make_unique<OfflineRender> (inputs, std::move (owned), settings);
}

void OfflineRender::build (std::unique_ptr<OfflineRender>& slot, ClipJobInputs& inputs, const Settings& settings)
{
    slot.reset();
    slot = std::make_unique<OfflineRender> (inputs, nullptr, settings);
}

void OfflineRender::setUp()
{
    using namespace offlineRenderDetail;
    if (inputs.melodicMute >= renderMuteThreshold)
    {
        done = true;
        return;
    }

    const auto& snapshot = *inputs.snapshot;
    const auto& context = inputs.context;
    int skipped = 0;
    const int L = std::max (0, ostrel::melodicStepWindow (context, true, &skipped));
    int C = std::max (1, ostrel::melodicPassCycle (context));
    const int asked = std::max (0, settings.askedSteps);
    const int cap = settings.stepCap;

    // How many steps: whole lane cycles, or the asked steps, under the cap.
    int steps = 0;
    if (L > 0)
    {
        if (asked > 0 && (std::int64_t) L * C < asked)
            C = (asked + L - 1) / L;
        const std::int64_t T = (std::int64_t) L * C;
        const std::int64_t N = (asked > 0 && asked < T) ? asked : T;
        if (cap <= 0)
            steps = (int) std::min<std::int64_t> (N, ClipRenderJob::maxStepCap);
        else if (settings.wholeLoops && cap < T)
        {
            C = std::max (1, cap / L);
            steps = (asked > 0 && asked < L * C) ? asked : L * C;
        }
        else
            steps = (int) (settings.wholeLoops ? N : std::min<std::int64_t> (cap, N));
    }

    grid.windowStart = skipped;
    grid.patternLength = L;
    grid.cycles = C;
    grid.stepCount = steps;
    grid.deviceFlags.assign ((size_t) steps, false);
    if (! settings.perStepSequences)
    {
        for (auto* flags : { &grid.antiPatternFlags, &grid.slideFlags, &grid.lane4Flags, &grid.accentFlags })
            flags->assign ((size_t) steps, false);
        grid.micro.assign ((size_t) steps, 0);
    }
    if (settings.perStepSequences)
        grid.stepSequences.assign ((size_t) steps, {});

    environment = {};
    environment.lanes = &inputs.context;
    environment.distribution = &inputs.distribution;
    environment.scaleRows = &inputs.scaleRows;
    environment.userKeys = &inputs.userKeys;
    ostrel::startChordFollowTrack (follow, snapshot, inputs.userKeys, inputs.chordMute >= renderMuteThreshold);
    if (follow.playing)
        environment.userKeys = &follow.scale.inEffect;
    const double melodicQuarters = renderStepQuarters / ostrel::speedFactor (ostrel::speedIndex (snapshot.speed));
    const double chordStepQuarters = renderStepQuarters / ostrel::chordSpeedFactor (snapshot.chordSpeed);
    chordStepsPerMelodicStep = chordStepQuarters > 0.0 && std::isfinite (chordStepQuarters) ? melodicQuarters / chordStepQuarters
                                                                                            : 1.0;
    environment.modulateLength = inputs.modulateLength;
    environment.modulationUser = inputs.modulationUser;
    inputs.context.transposePitch = { [] (const void* user, int key, bool anti)
                                      { return ostrel::transposePitch (*static_cast<const ostrel::MelodicEnvironment*> (user),
                                                                       key, false, true, anti); },
                                      &environment };
    laneCache.reset();
    done = steps < 1;
}

bool OfflineRender::renderSteps (OfflineRender* render, int chunk)
{
    if (render == nullptr || render->done)
        return true;
    const int total = render->grid.stepCount;
    const int end = chunk > 0 ? std::min (total, render->next + chunk) : total;
    for (; render->next < end; ++render->next)
        render->renderStep (render->next);
    if (render->next >= total)
    {
        if (! render->settings.perStepSequences)
            render->grid.events.updateMatchedPairs();
        render->done = true;
    }
    return render->done;
}

void OfflineRender::renderStep (int i)
{
    using namespace offlineRenderDetail;
    const int L = std::max (grid.patternLength, 1);
    const int windowStart = grid.windowStart;
    const int pass = i / L;
    const int at = windowStart + i % L;

    // Only while this render's steps are evaluated: the inputs outlive the render.
    auto& context = inputs.context;
    struct TrigScope
    {
        ostrel::PassLaneContext& context;
        ~TrigScope() { context.renderTrigs = nullptr; }
    } trigScope { context };
    if (settings.trigConditions)
    {
        if (pass != passTrigs.pass)
            enterTrigPass (pass);
        context.renderTrigs = &passTrigs;
    }

    // The chord stage plays its steps of a block before the melodic stage reads the follow, so a
    // melodic step follows every chord step that starts at or before it.
    ostrel::advanceChordFollowTrack (follow, context, &inputs.scaleRows,
                                     (std::int64_t) std::floor ((double) i * chordStepsPerMelodicStep + 1.0e-9));
    environment.followActive = follow.follow.active;
    environment.followShift = follow.follow.shift;

    ostrel::MelodicOfflineStep step;
    step.environment = &environment;
    step.pass = pass;
    step.step = windowStart + i;
    step.firstStep = windowStart;
    step.stepCount = L;
    step.passes = grid.cycles;
    step.pickA = settings.deviceAPick;
    step.pickB = settings.deviceBPick;
    step.applyTiming = settings.timing;

    auto& events = scratch;
    scratch.clear();
    if (const int channel = ostrel::renderMelodicOffline (step, events); channel > 0 && settings.automation)
    {
        const ostrel::MelodicClipLaneStep lanes { pass, windowStart, L, at, i, channel };
        ostrel::renderMelodicAutomationForClip (context, inputs.melodicMute, lanes, events, laneCache,
                                                (double) i * renderTicksPerStep);
    }
    if (settings.timing)
    {
        const double timing = ostrel::melodicStepTiming (context, at, windowStart, L, pass, -1);
        const double shift = std::isfinite (timing) ? timing * renderTicksPerStep : 0.0;
        if (shift != 0.0)
            events.addTimeToMessages (shift);
    }
    if (settings.perStepSequences)
        grid.stepSequences[(size_t) i].addAll (scratch);
    else
        grid.events.addSequence (scratch, 0.0);

    const auto index = (size_t) i;
    grid.deviceFlags[index] = renderFlagAt (context, ostrel::deviceLane, pass, at, windowStart, L);
    if (settings.perStepSequences)
        return;
    const bool anti = ostrel::usesAntiPattern (context, at, windowStart, L, pass, -1);
    grid.antiPatternFlags[index] = anti;
    grid.accentFlags[index] = renderFlagAt (context, ostrel::accentLane, pass, at, windowStart, L);
    grid.lane4Flags[index] = renderFlagAt (context, ostrel::ratchetLane, pass, at, windowStart, L);
    grid.slideFlags[index] = renderFlagAt (context, ostrel::slideLane, pass, at, windowStart, L)
                             && ostrel::nextStepSharesChannel (context, inputs.distribution, at, pass, windowStart, L, -1);
    const auto& side = anti ? inputs.snapshot->antiPattern : inputs.snapshot->pattern;
    grid.micro[index] = side.steps[(size_t) (at % ostrel::patternStepCapacity)][(size_t) ostrel::melodicColumn::micro];
}

void OfflineRender::enterTrigPass (int pass)
{
    // Playback starts with no carried result and, at each new pass, carries what the pass before
    // it left; the render walks its passes in order, so the last evaluation's result is that.
    const int count = std::clamp (grid.patternLength, 1, ostrel::trigStepCapacity);
    ostrel::TrigStepList steps;
    ostrel::collectMelodicTrigSteps (*inputs.snapshot, count, steps);
    const auto seed = (std::uint32_t) inputs.snapshot->trigSeed;
    const bool follows = passTrigs.pass >= 0 && pass == passTrigs.pass + 1;
    passTrigs.previous = follows ? passTrigs.current : ostrel::TrigFlags {};
    const bool pre = follows && trigCarry;
    trigCarry = ostrel::evaluateTrigConditions (steps, count, seed, pass, ostrel::melodicTrigSalt, false, pre,
                                                passTrigs.current, nullptr, false, nullptr, false);
    ostrel::evaluateTrigConditions (steps, count, seed, pass + 1, ostrel::melodicTrigSalt, false, trigCarry,
                                    passTrigs.next, nullptr, false, nullptr, false);
    passTrigs.pass = pass;
}
} // namespace Service::Export
