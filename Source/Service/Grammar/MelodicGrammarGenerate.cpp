#include "Service/Grammar/MelodicGrammarDetail.h"

#include <cmath>

namespace Service::MelodicGrammar
{
using namespace detail;

namespace
{
constexpr int gateRounds = 8;
constexpr int acceptedAfterRepairs = 2;

/** The register before the range macro widens or narrows it. */
constexpr int defaultRegisterLo = 28, defaultRegisterHi = 52;

/** Replaces the harmony's scale by the role's own when it names one of the program's scales. */
void applyRoleScale (Context& context)
{
    auto* role = prop (context.roles, context.roleId);
    auto* scale = role != nullptr ? prop (*role, "scale") : nullptr;

    if (scale == nullptr || ! scale->isString())
        return;

    const auto name = scale->toString();

    if (auto* row = findScale (name))
    {
        const auto classes = scalePitchClasses (row->entries);
        context.harmony.scaleSize = classes.count;
        context.harmony.scale = classes.classes;
        context.report.draws.add ("the field is the style's " + name);
        return;
    }

    skipOnce (context.report, "roles." + context.roleId + ".scale '" + name + "' (not a Ostrel scale name)");
}

void applyRegister (Context& context)
{
    auto lo = defaultRegisterLo, hi = defaultRegisterHi;

    if (auto* reg = elementsAt (context.roleDef, "register"); reg != nullptr && reg->size() >= 2)
    {
        lo = clampInt (truncInt (numberOr (reg->getReference (0), defaultRegisterLo)), 0, 127);
        hi = juce::jmin (juce::jmax (truncInt (numberOr (reg->getReference (1), defaultRegisterHi)), lo), 127);
    }

    const auto r = macro (context, "range") / 100.0;
    int width = 0;

    if (auto* span = prop (context.roleDef, "span"); isObject (span))
    {
        const auto spanLo = clampDouble (numberAt (*span, "lo", 12.0), 12.0, 60.0);
        const auto spanHi = clampDouble (numberAt (*span, "hi", spanLo), 12.0, 60.0);
        width = roundInt (spanLo + (spanHi - spanLo) * r);
    }
    else
    {
        const auto w0 = hi - lo;

        if (r < 0.5)
        {
            const auto m = juce::jmin (w0, 12);
            width = roundInt (m + (w0 - m) * 2.0 * r);
        }
        else
        {
            width = w0 + roundInt ((r - 0.5) * 2.0 * 7.0);
        }
    }

    context.registerLo = lo;
    context.registerHi = juce::jmin (lo + juce::jmax (width, 0), 127);
    context.report.registerLo = context.registerLo;
    context.report.registerHi = context.registerHi;
}

/** 1 when the gate's measure holds, 0 when not, 2 when a metric cannot be measured. */
int evaluateGate (MetricClosure& closure, const juce::var& gate)
{
    return evaluateGateWith (gate, [&closure] (const juce::var& metric) { return metricValue (closure, metric); });
}

/** The index of the last stage whose "id" is the given text, 0 when none is. */
int stageIndex (const juce::var& stages, const juce::String& id)
{
    int found = 0;

    if (auto* list = stages.getArray())
        for (int i = 0; i < list->size(); ++i)
            if (auto* stageId = prop (list->getReference (i), "id"); stageId != nullptr && stageId->isString() && stageId->toString() == id)
                found = i;

    return found;
}

/** The gate loop: each failing gate re-runs the stage runner with new draws from its repair
    stage on; a gate repaired twice is accepted. */
void runGates (Context& context, const juce::Array<juce::var>& gates, const juce::var& stages, int linesBeforeRuns)
{
    auto& report = context.report;
    std::map<juce::String, int> repaired;
    juce::StringArray repairLog;

    for (int round = 0; round < gateRounds; ++round)
    {
        juce::String failedGate, repairStage;

        for (auto& element : gates)
        {
            const auto id = element.toString();
            auto* gatePtr = prop (context.rules, id);

            if (! isObject (gatePtr))
                continue;

            const auto gate = *gatePtr;

            if (! rolesMatch (context, gate) && stringAt (gate, "metric") != "bassDoublesThird")
                continue;

            juce::String stage;

            if (auto* repair = prop (gate, "repair"))
            {
                stage = stringAt (*repair, "stage");

                if (has (*repair, "then") && context.repairRound % 2 == 1)
                    stage = textAt (*repair, "then");
            }

            std::vector<RhythmGrammar::GateRecord> records;
            MetricClosure closure { id, context, stage, records };
            const auto result = evaluateGate (closure, gate);

            if (result == 2)
            {
                if (context.drums.present)
                {
                    auto* metric = prop (gate, "metric");
                    const auto name = metric != nullptr && metric->isString() ? metric->toString() : juce::String ("all/any");
                    skipOnce (report, id + " (gate metric " + name + ")");
                }

                continue;
            }

            if (! settleGate (result, stringAt (gate, "fail"), records, report.gates))
                continue;

            if (repaired[id] >= acceptedAfterRepairs)
            {
                report.draws.addIfNotAlreadyThere ("gate " + id + " accepted after " + juce::String (acceptedAfterRepairs) + " repairs");
                continue;
            }

            failedGate = id;
            repairStage = stage;
            break;
        }

        if (failedGate.isEmpty())
            break;

        report.repairs += 1;
        repaired[failedGate] += 1;
        context.repairRound += 1;
        context.repairFrom = repairStage.isEmpty() ? 0 : stageIndex (stages, repairStage);
        repairLog.add ("gate " + failedGate + " failed, repairing from stage " + (repairStage.isEmpty() ? juce::String ("the start") : repairStage));

        // The lines written before the first run (the role's scale, the form, the groove feel)
        // still hold after a repair; the runner writes its own again.
        report.draws.removeRange (linesBeforeRuns, report.draws.size() - linesBeforeRuns);
        runStages (context, stages);
    }

    for (int i = 0; i < report.draws.size();)
    {
        if (report.draws[i].startsWith ("gate "))
        {
            repairLog.addIfNotAlreadyThere (report.draws[i]);
            report.draws.remove (i);
        }
        else
        {
            ++i;
        }
    }

    report.draws.addArray (repairLog);
}

void measure (Context& context)
{
    auto& report = context.report;
    const auto steps = lineSteps (context);
    double sum = 0.0, squares = 0.0;

    for (int s = 0; s < steps; ++s)
    {
        const auto& step = context.line[(size_t) s];

        if (! isAttack (step))
            continue;

        ++report.attacks;
        sum += step.microMs;
        squares += step.microMs * step.microMs;
    }

    if (report.attacks > 0)
    {
        report.microMean = sum / report.attacks;
        report.microSpread = std::sqrt (juce::jmax (0.0, squares / report.attacks - report.microMean * report.microMean));
    }

    report.coincidence = context.drums.present ? drumCoincidence (context, "kick") : 0.0;
    report.thirdShare = thirdShare (context);
    report.motifBars = context.motifBars;
    report.transforms = context.transforms;
}

void writeStory (Context& context)
{
    auto& draws = context.report.draws;
    const auto repetition = juce::String (macro (context, "repetition"));

    if (context.motifBars > 0)
    {
        int notes = 0;

        for (auto& step : context.motif)
            notes += isAttack (step) ? 1 : 0;

        draws.add ("a " + juce::String (context.motifBars) + " bar motif of " + counted (notes, " note", " notes"));

        if (const auto k = (context.bars - 1) / context.motifBars; context.bars > context.motifBars && k > 0)
            draws.add (counted (k, " repeat", " repeats") + ", " + juce::String (context.transforms) + " transformed"
                       + (context.returnsToMotif > 0 ? ", " + juce::String (context.returnsToMotif) + " back to the motif" : juce::String())
                       + " (repetition " + repetition + ")");

        if (context.anticipations > 0)
            draws.add (counted (context.anticipations, " repeat anticipates", " repeats anticipate") + " the bar line");

        if (context.blueNotes > 0)
            draws.add (counted (context.blueNotes, " blue note", " blue notes"));
    }
    else if (context.rerolledBars > 0)
    {
        draws.add (counted (context.rerolledBars, " bar re-rolled", " bars re-rolled") + " (repetition " + repetition + ")");
    }
    else if (context.bars >= 2)
    {
        draws.add ("every bar repeats bar 1 (repetition " + repetition + ")");
    }

    if (context.answerBarCount > 0)
        draws.add ("an answer bar every fourth");

    if (context.heldNotes > 0)
        draws.add (counted (context.heldNotes, " held note", " held notes"));

    if (context.glides > 0)
        draws.add (counted (context.glides, " glide", " glides"));

    if (context.scoops > 0)
        draws.add (counted (context.scoops, " scoop", " scoops"));

    if (context.octaveJumps > 0)
        draws.add (counted (context.octaveJumps, " octave jump", " octave jumps"));

    if (context.budgetCappedBars > 0)
        draws.add ("the note budget capped the extra notes in " + counted (context.budgetCappedBars, " bar", " bars"));

    if (context.drums.present)
        draws.add (juce::String ((int) std::nearbyint (context.report.coincidence * 100.0)) + "% of the attacks sit on the kick");
    else
        draws.add ("no drums to couple to");

    if (! context.harmony.hasChords)
        draws.add ("no chords: the key's root is the only root");

    if (context.report.articulated > 0)
        draws.add ("articulation drawn on " + counted (context.report.articulated, " attack", " attacks"));
}
} // namespace

bool generate (const juce::var& style, const Params& params, const Harmony& harmony, const Drums& drums, Out& out, Report& report)
{
    out.a.clear();
    out.b.clear();
    report = Report {};

    if (! isObject (style))
    {
        report.error = "not a style document";
        return false;
    }

    const auto& role = params.role;
    auto* entry = prop (style, "entry");
    auto* rules = prop (style, "rules");
    auto* roles = prop (style, "roles");
    auto* pipelineName = entry != nullptr ? prop (*entry, role) : nullptr;

    if (pipelineName == nullptr || ! isObject (rules) || ! isObject (roles))
    {
        report.error = "the style has no " + role + " pipeline (entry." + role + ")";
        return false;
    }

    const auto name = pipelineName->toString();
    auto* pipeline = prop (*rules, name);
    auto* stagesInStyle = pipeline != nullptr ? elementsAt (*pipeline, "stages") : nullptr;

    if (stagesInStyle == nullptr || stagesInStyle->isEmpty())
    {
        report.error = role + " pipeline '" + name + "' has no stages";
        return false;
    }

    const auto roleId = melodicRoleId (style, role);

    if (roleId.isEmpty())
    {
        report.error = "the style has no melodic role '" + role + "'";
        return false;
    }

    int beatsPerBar = 4, grid = 4;

    if (auto* meta = prop (style, "meta"))
    {
        if (auto* meter = elementsAt (*meta, "meter"); meter != nullptr && ! meter->isEmpty())
            beatsPerBar = clampInt (truncInt (numberOr (meter->getReference (0), 4.0)), 1, 16);

        grid = clampInt (truncInt (numberAt (*meta, "grid", 4.0)), 1, 8);
    }

    Context context (style, params, harmony, drums, report);
    const auto steps = context.params.steps;
    context.roleId = roleId;
    applyRoleScale (context);

    context.beatsPerBar = beatsPerBar;
    context.stepsPerBar = juce::jmin (grid * beatsPerBar, steps);
    context.bars = (steps + context.stepsPerBar - 1) / context.stepsPerBar;
    report.barSteps = context.stepsPerBar;
    report.bars = context.bars;
    report.role = roleId;

    applyForm (context);
    RhythmGrammar::applyMacroBiases (style, context.rules, context.roles, "melodic",
                                     [&context] (const juce::String& macroName) { return macro (context, macroName); });
    RhythmGrammar::applyGrooveFeel (context.rules, context.roles, report.draws, draw (context, 4700, 0, 0));

    if (auto* definition = prop (context.roles, roleId))
        context.roleDef = *definition;

    applyRegister (context);
    context.isLead = (role == "lead");

    // The stages are read from the working rules, so a bias that bends a stage is seen here.
    juce::var stages (*stagesInStyle);

    if (auto* workingPipeline = prop (context.rules, name))
        if (auto* workingStages = prop (*workingPipeline, "stages"); workingStages != nullptr && workingStages->isArray())
            stages = *workingStages;

    const auto linesBeforeRuns = report.draws.size();
    runStages (context, stages);

    if (auto* gates = elementsAt (*entry, "gates"))
        runGates (context, *gates, stages, linesBeforeRuns);

    applyLayers (context);
    humaniseTiming (context);
    measure (context);
    writeStory (context);
    buildSecondLine (context, out.b);
    out.a = context.line;
    return true;
}
} // namespace Service::MelodicGrammar
