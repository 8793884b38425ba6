#include "Service/Grammar/RhythmGrammarDetail.h"

namespace Service::RhythmGrammar
{
using namespace detail;

namespace
{
constexpr int gateRounds = 8;
constexpr int acceptedAfterRepairs = 2;

void resetReport (Report& report)
{
    report.barSteps = 16;
    report.bars = 1;
    report.skipped.clear();
    report.draws.clear();
    report.repairs = 0;
    report.gates.clear();
    report.section.clear();
    report.error.clear();
}

Track newTrack (const juce::String& name, const juce::var& role)
{
    Track track;
    track.name = name;
    track.instruments = texts (prop (role, "instrument"));
    track.skeleton = flagAt (role, "skeleton");

    if (auto* timing = prop (role, "timing"); isObject (timing))
    {
        if (auto swing = number (prop (*timing, "swing")))
            track.swing = clampInt (roundInt (*swing), 25, 75);

        track.nudgeMs = numberAt (*timing, "mean", 0.0);
        track.spreadMs = numberAt (*timing, "sigma", 0.0);

        if (auto* group = prop (*timing, "group"))
            track.timingGroup = group->toString();
    }

    return track;
}

/** Creates a track for every present role; presence draws use the ordinal of eligible roles. */
void createTracks (Context& context)
{
    auto* roles = members (&context.roles);

    if (roles == nullptr)
        return;

    int ordinal = 0;

    for (auto& role : *roles)
    {
        if (! isObject (role.value))
            continue;

        if (auto* sequencer = prop (role.value, "sequencer"); sequencer != nullptr && sequencer->toString() != "rhythm")
            continue;

        if (auto* instrument = prop (role.value, "instrument"); instrument == nullptr || ! instrument->isArray())
            continue;

        auto presence = 1.0;

        if (auto* p = prop (role.value, "presence"))
            presence = conditionalNumber (context, *p);

        presence = clampDouble (presence, 0.0, 1.0);
        const auto present = draw (context, 1, ordinal, 0) < presence;
        ++ordinal;

        if (! present)
            continue;

        const auto name = role.name.toString();
        context.trackIndex[name] = (int) context.tracks.size();
        context.tracks.push_back (newTrack (name, role.value));
    }
}

/** 1 when the gate's measure holds, 0 when not, 2 when a metric cannot be measured. */
int evaluateGate (MetricClosure& closure, const juce::var& rule)
{
    return evaluateGateWith (rule, [&closure] (const juce::var& metric) { return metricValue (closure, metric); });
}

void rerunStage (Context& context, const juce::var& stages, const juce::String& stageId)
{
    auto* list = stages.getArray();

    if (list == nullptr)
        return;

    for (int i = 0; i < list->size(); ++i)
    {
        const auto& element = list->getReference (i);
        auto* id = prop (element, "id");

        if (id == nullptr || id->toString() != stageId)
            continue;

        for (auto& name : ruleRoles (element))
            if (auto* track = trackFor (context, name))
                resetTrack (*track);

        runStage (context, element, i);
    }
}

/** The gate loop: evaluates the style's gates and repairs the first failure, at most eight times. */
void runGates (Context& context, const juce::var& gates, const juce::var& stages)
{
    auto* gateList = gates.getArray();

    if (gateList == nullptr)
        return;

    std::map<juce::String, int> failures;
    auto& report = context.report;

    for (int round = 0; round < gateRounds; ++round)
    {
        juce::String failedId, failedStage;
        bool failed = false;

        for (auto& gateName : *gateList)
        {
            const auto id = gateName.toString();
            auto* rulePtr = prop (context.rules, id);

            if (! isObject (rulePtr) || namesOtherSequencer (context, *rulePtr))
                continue;

            const auto rule = *rulePtr;
            juce::String stage;

            if (auto* repair = prop (rule, "repair"))
            {
                if (auto* stageName = prop (*repair, "stage"))
                {
                    stage = stageName->toString();

                    if (auto* then = prop (*repair, "then"); then != nullptr && context.round % 2 == 1)
                        stage = then->toString();
                }
            }

            std::vector<GateRecord> records;
            MetricClosure closure { id, context, stage, records };
            const auto result = evaluateGate (closure, rule);

            if (result == 2)
            {
                auto metric = textAt (rule, "metric");

                if (! has (rule, "metric"))
                    metric = "all/any";

                addSkipped (report, id + " (gate metric " + metric + ")");
                continue;
            }

            if (! settleGate (result, has (rule, "fail") ? textAt (rule, "fail") : juce::String ("whenTrue"), records, report.gates))
                continue;

            if (failures[id] >= acceptedAfterRepairs)
            {
                addDrawOnce (report, "gate " + id + " accepted after " + juce::String (acceptedAfterRepairs) + " repairs");
                continue;
            }

            failed = true;
            failedId = id;
            failedStage = stage;
            break;
        }

        if (! failed)
            return;

        report.repairs += 1;
        failures[failedId] += 1;
        report.draws.add ("gate " + failedId + " failed"
                          + (failedStage.isNotEmpty() ? ", repairing stage " + failedStage : juce::String (", re-running the bar")));
        context.round += 1;
        context.drawnOptions.clear();

        if (failedStage.isNotEmpty())
        {
            rerunStage (context, stages, failedStage);
        }
        else
        {
            for (auto& track : context.tracks)
                resetTrack (track);

            context.orientations.clear();
            context.followCache.clear();
            runRoleRules (stages, context);
        }
    }
}

void applyDoubles (Context& context, int barLen)
{
    auto* roles = members (&context.roles);

    if (roles == nullptr)
        return;

    for (auto& role : *roles)
    {
        auto* doubles = prop (role.value, "doubles");

        if (doubles == nullptr)
            continue;

        const auto name = role.name.toString();
        auto* doubling = trackFor (context, name);
        auto* doubled = trackFor (context, doubles->toString());

        if (doubling == nullptr || doubled == nullptr)
            continue;

        const auto index = trackIndexOf (context, name);

        for (int i = 0; i < barLen; ++i)
            if (doubled->trig[(size_t) i] == 1 && doubled->probability[(size_t) i] >= 100 && doubled->velocity[(size_t) i] >= 50)
                placeHit (context, *doubling, role.value, i, nullptr, nullptr, 1.0, 7, index, nullptr);
    }
}

void noteFillMarks (Context& context, int steps)
{
    for (auto& track : context.tracks)
    {
        if (! plays (track))
            continue;

        juce::StringArray numbers;

        for (int i = 0; i < steps; ++i)
            if (track.trig[(size_t) i] == 1 && track.fillMark[(size_t) i] != 0 && track.condition[(size_t) i] != 0)
                numbers.add (juce::String (i + 1));

        if (! numbers.isEmpty())
            context.report.draws.add (track.name + ": the fill mark keeps the condition slot on step "
                                      + numbers.joinIntoString (", ") + " (the rule's cnd is dropped there)");
    }
}
} // namespace

void resetTrack (Track& track)
{
    Track fresh;
    fresh.name = std::move (track.name);
    fresh.instruments = std::move (track.instruments);
    fresh.skeleton = track.skeleton;
    fresh.dropped = track.dropped;
    fresh.swing = track.swing;
    fresh.nudgeMs = track.nudgeMs;
    fresh.spreadMs = track.spreadMs;
    fresh.timingGroup = std::move (track.timingGroup);
    track = std::move (fresh);
}

void tileBar (std::vector<Track>& tracks, int barLen, int steps)
{
    steps = juce::jmin (steps, maximumSteps);

    if (tracks.empty() || barLen <= 0 || barLen >= steps)
        return;

    for (auto& track : tracks)
    {
        for (int s = barLen; s < steps; ++s)
        {
            const auto p = (size_t) (s % barLen);
            const auto i = (size_t) s;
            track.trig[i] = track.trig[p];
            track.velocity[i] = track.velocity[p];
            track.probability[i] = track.probability[p];
            track.accent[i] = track.accent[p];
            track.ratchet[i] = track.ratchet[p];
            track.noteCode[i] = track.noteCode[p];
            track.noteOffset[i] = track.noteOffset[p];
            track.fillMark[i] = 0;
        }
    }
}

void applyAccentMacro (Context& context, int steps)
{
    const auto f = macroFactor (context, "rhythm.accent");

    if (std::abs (f - 1.0) < 1.0e-9)
        return;

    const auto pUp = clampDouble ((f - 1.0) * 0.5, 0.0, 1.0);
    const auto pDown = clampDouble (1.0 - f, 0.0, 1.0);
    steps = juce::jmin (steps, maximumSteps);

    for (size_t t = 0; t < context.tracks.size(); ++t)
    {
        auto& track = context.tracks[t];

        if (! plays (track))
            continue;

        const auto* definition = prop (context.roles, track.name);
        const auto [lo, hi] = velocityRange (definition != nullptr ? *definition : juce::var(), {});

        for (int i = 0; i < steps; ++i)
        {
            const auto s = (size_t) i;

            if (track.trig[s] != 1)
                continue;

            const auto u = draw (context, 4600, i, (int) t);
            auto& velocity = track.velocity[s];

            if (f > 1.0 && track.accent[s] == 0 && track.probability[s] >= 100 && velocity >= 64 && pUp > u)
            {
                const auto v = juce::jlimit (lo, hi, velocity <= 105 ? 105 : velocity);
                velocity = v;
                track.accent[s] = v >= 105 ? 1 : 0;
            }
            else if (f < 1.0 && track.accent[s] != 0 && pDown > u)
            {
                const auto v = juce::jlimit (lo, hi, juce::jmin (velocity, 104));
                velocity = v;
                track.accent[s] = v >= 105 ? 1 : 0;
            }
        }
    }
}

bool generate (const juce::var& style, const Params& params, std::vector<Track>& tracks, Report& report)
{
    tracks.clear();
    resetReport (report);

    if (! isObject (style))
    {
        report.error = "not a style document";
        return false;
    }

    static const juce::var none;
    auto* entryPtr = prop (style, "entry");
    const auto& entry = entryPtr != nullptr ? *entryPtr : none;
    auto* pipelineName = prop (entry, "rhythm");
    auto* rules = prop (style, "rules");
    auto* roles = prop (style, "roles");

    if (pipelineName == nullptr || ! isObject (rules) || ! isObject (roles))
    {
        report.error = "the style has no rhythm pipeline (entry.rhythm)";
        return false;
    }

    const auto name = pipelineName->toString();
    auto* pipeline = prop (*rules, name);
    auto* stagesInStyle = pipeline != nullptr ? prop (*pipeline, "stages") : nullptr;

    if (stagesInStyle == nullptr || ! stagesInStyle->isArray())
    {
        report.error = "rhythm pipeline '" + name + "' has no stages";
        return false;
    }

    int beatsPerBar = 4, grid = 4;

    if (auto* meta = prop (style, "meta"))
    {
        if (auto* meter = elementsAt (*meta, "meter"); meter != nullptr && ! meter->isEmpty())
            beatsPerBar = clampInt (truncInt (numberOr (meter->getReference (0), 4.0)), 1, 16);

        grid = clampInt (truncInt (numberAt (*meta, "grid", 4.0)), 1, 8);
    }

    const auto steps = clampInt (params.steps, 1, maximumSteps);
    const auto barStepsRaw = grid * beatsPerBar;
    const auto barLen = juce::jmin (barStepsRaw, steps);
    const auto bars = juce::jmax (1, steps / barLen);
    report.barSteps = barLen;
    report.bars = bars;

    Context context (style, params, report, tracks);
    context.params.steps = barLen;
    context.beatsPerBar = beatsPerBar;

    applyBiases (context);
    applyGrooveFeel (context.rules, context.roles, report.draws, draw (context, 4700, 0, 0));
    createTracks (context);

    if (tracks.empty())
    {
        report.error = "no rhythm roles present";
        return false;
    }

    // The stages are read from the working rules, so a bias that bends a stage is seen here.
    juce::var stages = *stagesInStyle;

    if (auto* workingPipeline = prop (context.rules, name))
        if (auto* workingStages = prop (*workingPipeline, "stages"); workingStages != nullptr && workingStages->isArray())
            stages = *workingStages;

    applyEnablers (context);
    runRoleRules (stages, context);

    if (auto* gates = prop (entry, "gates"))
        runGates (context, *gates, stages);

    applyDoubles (context, barLen);

    const Shape shape { barLen, bars, steps };
    applyGridEnablers (context, barLen);
    applyConstraints (context);

    if (barStepsRaw < steps)
    {
        tileBar (tracks, barLen, steps);
        applyPhraseOps (context, barLen, bars);
        applyFills (context, barLen, bars);
    }

    applyContourAndEdits (context, shape);
    applyLayers (context, shape);
    applyAccentMacro (context, steps);
    humaniseTiming (context, barLen, steps);
    applyNudges (context, barLen, steps);
    noteFillMarks (context, steps);
    return true;
}
} // namespace Service::RhythmGrammar
