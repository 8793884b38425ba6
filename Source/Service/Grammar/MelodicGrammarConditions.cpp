#include "Service/Grammar/MelodicGrammarDetail.h"

namespace Service::MelodicGrammar
{
using namespace detail;

namespace
{
/** The melodic grammar's inputs of a condition. */
struct MelodicConditions final : ConditionSource
{
    explicit MelodicConditions (const Context& c) : context (c) {}

    const juce::String* drawnOption (const juce::String& rule) const override
    {
        const auto found = context.drew.find (rule);
        return found != context.drew.end() ? &found->second : nullptr;
    }

    int macroValue (const juce::String& id) const override { return macro (context, id); }
    const juce::String& flavour() const override { return context.params.flavour; }

    bool hasRole (const juce::String& name) const override
    {
        auto* hits = drumHits (context, name);
        return hits != nullptr && std::find (hits->begin(), hits->end(), true) != hits->end();
    }

    int currentBar() const override { return context.bar + 1; }

    const Context& context;
};

bool rolesMatchAt (const Context& context, const juce::var& gate, int depth)
{
    if (depth > maximumConditionDepth)
        return false;

    auto* role = prop (gate, "role");
    const auto roleText = role != nullptr && role->isString() ? role->toString() : juce::String();

    if (roleText == context.roleId)
        return true;

    if (texts (prop (gate, "roles")).contains (context.roleId))
        return true;

    for (auto* key : { "all", "any" })
        if (auto* list = elementsAt (gate, key))
            for (auto& element : *list)
                if (rolesMatchAt (context, element, depth + 1))
                    return true;

    return false;
}
} // namespace

bool evaluateCondition (const Context& context, const juce::var& condition)
{
    return evaluateConditionWith (MelodicConditions (context), condition);
}

double conditionalNumber (const Context& context, const juce::var& value)
{
    return conditionalNumberWith (MelodicConditions (context), value);
}

bool rolesMatch (const Context& context, const juce::var& gate)
{
    return rolesMatchAt (context, gate, 0);
}

bool compareMetric (double value, const juce::var& metric, RhythmGrammar::GateRecord& record)
{
    return compareMetricWith (value, metric, &record, true);
}

int metricValue (MetricClosure& closure, const juce::var& m)
{
    auto& context = closure.context;
    RhythmGrammar::GateRecord record;
    record.gate = closure.gateId;

    if (auto* metric = prop (m, "metric"); metric != nullptr && metric->isString())
        record.metric = metric->toString();

    record.role = context.roleId;
    record.round = context.repairRound;
    record.repairStage = closure.repairStage;

    const auto compare = [&] (double x) { return compareMetric (x, m, record) ? 1 : 0; };
    int result = 2;

    if (record.metric == "roleCoincidence")
    {
        juce::String other;

        for (auto& name : texts (prop (m, "roles")))
            if (name != context.roleId)
                other = name;

        auto* hits = other.isNotEmpty() && context.drums.present ? drumHits (context, other) : nullptr;

        if (hits != nullptr)
        {
            int attacks = 0, onHits = 0;

            for (int s = 0; s < lineSteps (context); ++s)
            {
                if (isAttack (context.line[(size_t) s]))
                {
                    ++attacks;
                    onHits += hitAt (hits, s) ? 1 : 0;
                }
            }

            result = compare (attacks > 0 ? static_cast<double> (onHits) / attacks : 0.0);
        }
    }
    else if (record.metric == "bassDoublesThird")
    {
        result = compare (thirdShare (context));
    }

    record.holds = (result == 1);
    closure.records.push_back (record);
    return result;
}

Curve fieldCurve (Context& context, const juce::String& name)
{
    if (const auto cached = context.fields.find (name); cached != context.fields.end())
        return cached->second;

    const auto steps = juce::jlimit (0, maximumSteps, context.params.steps);
    auto* rule = prop (context.rules, name);
    const auto ruleIsObject = isObject (rule);
    auto* kind = ruleIsObject ? prop (*rule, "kind") : nullptr;
    const auto isField = kind != nullptr && kind->isString() && kind->toString() == "field";

    auto from = name;
    auto onStroke = 1.0, after = 0.45, before = 0.35, baseline = 0.2;

    if (isField)
    {
        if (auto* f = prop (*rule, "from"); f != nullptr && f->isString())
            from = f->toString();

        onStroke = numberAt (*rule, "onStroke", onStroke);
        after = numberAt (*rule, "after", after);
        before = numberAt (*rule, "before", before);
        baseline = numberAt (*rule, "baseline", baseline);
    }

    Curve curve ((size_t) steps, baseline);

    if (from == "drumDensity")
    {
        const auto& energy = context.drums.energy;

        for (int i = 0; i < steps; ++i)
        {
            const auto e = i < (int) energy.size() && std::isfinite (energy[(size_t) i]) ? energy[(size_t) i] : 0.0;
            curve[(size_t) i] = baseline + e;
        }
    }
    else if (auto* hits = drumHits (context, from))
    {
        const auto offsets = ruleIsObject ? fieldOffsets (*rule) : std::vector<std::pair<int, double>>();
        raiseAroundOnsets (curve, (int) std::min (hits->size(), (size_t) maximumSteps), [hits] (int i) { return (bool) (*hits)[(size_t) i]; },
                           onStroke, after, before, offsets);
    }

    if (isField)
        if (auto* inverse = prop (*rule, "inverse"); isObject (inverse))
            invertCurve (curve, numberAt (*inverse, "offset", 0.35));

    context.fields[name] = curve;
    return curve;
}

int integerOption (const Context& context, const juce::var& spec, int fallback, int a, int b)
{
    // The key wraps in 32 bits like the sums inside unitHash.
    const auto key = static_cast<std::int32_t> (static_cast<std::uint32_t> (a)
                                                + static_cast<std::uint32_t> (context.drawStream) * 10007u);
    return integerOptionWith (context.params.seed, spec, fallback, key, b);
}
} // namespace Service::MelodicGrammar
