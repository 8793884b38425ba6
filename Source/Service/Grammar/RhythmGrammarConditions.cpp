#include "Service/Grammar/RhythmGrammarDetail.h"

namespace Service::RhythmGrammar
{
using namespace detail;

namespace
{
bool namesOtherRole (const Context& context, const juce::String& name)
{
    auto* definition = prop (context.roles, name);

    if (definition == nullptr)
        return false;

    auto* sequencer = prop (*definition, "sequencer");
    return sequencer != nullptr && sequencer->toString() != "rhythm";
}

bool namesOtherSequencerAt (const Context& context, const juce::var& gate, int depth)
{
    if (depth > maximumConditionDepth)
        return false;

    if (auto* role = prop (gate, "role"); role != nullptr && namesOtherRole (context, role->toString()))
        return true;

    for (auto& name : texts (prop (gate, "roles")))
        if (namesOtherRole (context, name))
            return true;

    for (auto* key : { "all", "any" })
        if (auto* list = elementsAt (gate, key))
            for (auto& element : *list)
                if (namesOtherSequencerAt (context, element, depth + 1))
                    return true;

    return false;
}

int countTrig (const Track& track, int steps)
{
    int count = 0;

    for (int s = 0; s < steps; ++s)
        count += track.trig[(size_t) s] == 1 ? 1 : 0;

    return count;
}

enum class OnsetTest { equals, contains, at, none };

/** Which of "equals", "contains" and "at" an onsets metric uses: the first one present. */
OnsetTest onsetTest (const juce::var& m)
{
    if (auto* equals = prop (m, "equals"); equals != nullptr && equals->isArray())
        return OnsetTest::equals;

    if (has (m, "contains"))
        return OnsetTest::contains;

    if (auto* at = prop (m, "at"); at != nullptr && at->isArray())
        return OnsetTest::at;

    return OnsetTest::none;
}

/** "equals" and "contains": 1 when the track matches, else 0. */
int matchOnsets (const Context& context, const Track& track, const juce::var& m, OnsetTest test)
{
    const auto steps = juce::jmin (context.params.steps, maximumSteps);

    if (test == OnsetTest::equals)
    {
        const auto mask = positionsMask (context, *prop (m, "equals"));

        for (int s = 0; s < steps; ++s)
            if ((track.trig[(size_t) s] == 1) != (mask[(size_t) s] != 0))
                return 0;

        return 1;
    }

    const auto step = stepOf (context, textAt (m, "contains"));
    return step >= 0 && track.trig[(size_t) step] == 1 ? 1 : 0;
}
} // namespace

namespace
{
/** The rhythm grammar's inputs of a condition. */
struct RhythmConditions final : ConditionSource
{
    explicit RhythmConditions (const Context& c) : context (c) {}

    const juce::String* drawnOption (const juce::String& rule) const override
    {
        const auto found = context.drawnOptions.find (rule);
        return found != context.drawnOptions.end() ? &found->second : nullptr;
    }

    int macroValue (const juce::String& id) const override { return rhythmMacroValue (context, id); }
    const juce::String& flavour() const override { return context.params.flavour; }

    bool hasRole (const juce::String& name) const override
    {
        auto* track = trackFor (context, name);
        return track != nullptr && track->placed;
    }

    // Rhythm stages build the first bar only; later bars are tiled from it.
    int currentBar() const override { return 1; }

    const Context& context;
};
} // namespace

namespace detail
{
bool evaluateConditionWith (const ConditionSource& source, const juce::var& c)
{
    if (! isObject (c))
        return true;

    if (auto* drew = prop (c, "drew"))
    {
        auto* rule = prop (*drew, "rule");
        auto* in = prop (*drew, "in");

        if (rule == nullptr || in == nullptr || ! in->isArray())
            return false;

        auto* drawn = source.drawnOption (rule->toString());

        if (drawn == nullptr)
            return false;

        for (auto& element : *in->getArray())
            if (element.toString() == *drawn)
                return true;

        return false;
    }

    if (auto* macro = prop (c, "macro"))
    {
        auto* id = prop (*macro, "id");
        auto* op = prop (*macro, "op");
        auto* value = prop (*macro, "value");

        if (id == nullptr || op == nullptr || value == nullptr)
            return false;

        const auto m = static_cast<double> (source.macroValue (id->toString()));
        const auto v = numberOr (*value, 0.0);
        const auto o = op->toString();

        if (o == "<")
            return m < v;
        if (o == "<=")
            return m <= v;
        if (o == "==")
            return std::abs (m - v) < 1.0e-9;
        if (o == ">=")
            return m >= v;

        return m > v;
    }

    if (auto* flavour = prop (c, "flavour"))
        return flavour->toString() == source.flavour();

    if (auto* role = prop (c, "hasRole"))
        return source.hasRole (role->toString());

    if (auto* bar = prop (c, "barOfPhrase"))
    {
        if (auto* list = bar->getArray())
        {
            const auto currentBar = source.currentBar();

            for (auto& element : *list)
                if (auto n = number (element); n.has_value() && truncInt (*n) == currentBar)
                    return true;

            return false;
        }

        return true;
    }

    return true;
}

double conditionalNumberWith (const ConditionSource& source, const juce::var& x)
{
    if (auto n = number (x))
        return *n;

    if (! isObject (x))
        return 1.0;

    const auto d = numberAt (x, "default", 1.0);

    if (auto* when = elementsAt (x, "when"))
    {
        for (auto& element : *when)
        {
            auto* condition = prop (element, "if");
            auto* value = prop (element, "value");

            if (condition == nullptr || value == nullptr)
                continue;

            if (evaluateConditionWith (source, *condition))
                return numberOr (*value, d);
        }
    }

    return d;
}

bool compareMetricWith (double x, const juce::var& m, GateRecord* record, bool textOpOnly)
{
    auto* opValue = prop (m, "op");
    const auto readable = opValue != nullptr && (! textOpOnly || opValue->isString());
    const auto op = readable ? opValue->toString() : juce::String (">=");
    const auto v = numberAt (m, "value", 0.0);

    if (record != nullptr)
    {
        record->valueKnown = true;
        record->value = x;
        record->op = op;
        record->threshold = v;
    }

    if (op == "<")
        return x < v;
    if (op == "<=")
        return x <= v;
    if (op == "==")
        return std::abs (x - v) < 1.0e-9;
    if (op == "!=")
        return std::abs (x - v) >= 1.0e-9;
    if (op == ">")
        return x > v;

    return x >= v;
}

std::vector<std::pair<int, double>> fieldOffsets (const juce::var& rule)
{
    std::vector<std::pair<int, double>> offsets;

    if (auto* at = members (prop (rule, "at")))
    {
        for (auto& entry : *at)
        {
            const auto k = leadingInteger (entry.name.toString());

            if (k != 0)
                offsets.emplace_back (k, juce::jmax (0.0, numberOr (entry.value, 0.0)));
        }
    }

    return offsets;
}

void invertCurve (Curve& curve, double offset)
{
    for (auto& value : curve)
    {
        const auto x = 1.0 / (value + offset);
        value = std::isfinite (x) ? x : 0.0;
    }
}
} // namespace detail

bool evaluateCondition (const Context& context, const juce::var& c)
{
    return evaluateConditionWith (RhythmConditions (context), c);
}

double conditionalNumber (const Context& context, const juce::var& x)
{
    return conditionalNumberWith (RhythmConditions (context), x);
}

StepFlags positionsMask (const Context& context, const juce::var& positions)
{
    StepFlags mask ((size_t) juce::jlimit (0, maximumSteps, context.params.steps), 0);

    if (auto* list = positions.getArray())
        for (auto& element : *list)
            if (const auto step = stepOf (context, element.toString()); step >= 0 && step < (int) mask.size())
                mask[(size_t) step] = 1;

    return mask;
}

bool namesOtherSequencer (const Context& context, const juce::var& gate)
{
    return namesOtherSequencerAt (context, gate, 0);
}

int metricValue (MetricClosure& closure, const juce::var& m)
{
    auto& context = closure.context;
    GateRecord record;
    record.gate = closure.gateId;
    record.metric = textAt (m, "metric");
    record.role = textAt (m, "role");
    record.round = context.round;
    record.repairStage = closure.repairStage;
    context.currentGate = &record;

    const auto steps = juce::jmin (context.params.steps, maximumSteps);
    auto* roleName = prop (m, "role");
    const Track* track = roleName != nullptr ? trackFor (context, roleName->toString()) : nullptr;
    const auto metric = record.metric;
    const auto compare = [&] (double x) { return compareMetric (x, m, context) ? 1 : 0; };
    int result = 2;

    if (metric == "onsets" || metric == "barsWithRoleAt")
    {
        const auto test = onsetTest (m);
        const auto bars = metric == "barsWithRoleAt";

        if (roleName == nullptr)
            result = 2;
        else if (track == nullptr)
            result = bars ? compare (0.0) : 0;
        else if (test == OnsetTest::none)
            result = 2;
        else if (test != OnsetTest::at)
            result = matchOnsets (context, *track, m, test);
        else
        {
            int found = 0, missing = 0;

            for (auto& position : *prop (m, "at")->getArray())
            {
                const auto step = stepOf (context, position.toString());
                (step >= 0 && track->trig[(size_t) step] == 1 ? found : missing) += 1;
            }

            result = bars ? compare (found > 0 ? 1.0 : 0.0) : (missing == 0 ? 1 : 0);
        }
    }
    else if (metric == "polymetricVoices")
    {
        int count = 0;

        for (auto& t : context.tracks)
            count += plays (t) && t.laneSteps > 0 ? 1 : 0;

        result = compare (count);
    }
    else if (metric == "roleDensity")
    {
        result = compare (track == nullptr || steps <= 0 ? 0.0 : static_cast<double> (countTrig (*track, steps)) / steps);
    }
    else if (metric == "onsetDensity")
    {
        int count = 0, playing = 0;

        for (auto& t : context.tracks)
        {
            if (! plays (t))
                continue;

            ++playing;
            count += countTrig (t, steps);
        }

        result = compare (playing == 0 || steps <= 0 ? 0.0 : static_cast<double> (count) / (playing * steps));
    }
    else if (metric == "swingMax")
    {
        int largest = 0;

        for (auto& t : context.tracks)
            if (plays (t))
                largest = juce::jmax (largest, t.swing);

        result = compare (largest);
    }
    else if (metric == "swingMean")
    {
        double sum = 0.0;
        int playing = 0;

        for (auto& t : context.tracks)
        {
            if (plays (t))
            {
                sum += t.swing;
                ++playing;
            }
        }

        result = compare (playing == 0 ? 50.0 : sum / playing);
    }

    record.holds = (result == 1);
    context.currentGate = nullptr;
    closure.records.push_back (record);
    return result;
}

bool compareMetric (double x, const juce::var& m, Context& context)
{
    return compareMetricWith (x, m, context.currentGate, false);
}

Curve fieldCurve (Context& context, const juce::String& name)
{
    if (const auto cached = context.followCache.find (name); cached != context.followCache.end())
        return cached->second;

    const auto steps = juce::jlimit (0, maximumSteps, context.params.steps);
    Curve curve ((size_t) steps, 1.0);

    auto* rulePtr = prop (context.rules, name);

    if (rulePtr != nullptr && ! isObject (*rulePtr))
        return curve;

    const auto rule = rulePtr != nullptr ? *rulePtr : juce::var();
    const bool hasRule = rulePtr != nullptr;
    juce::String from = hasRule ? textAt (rule, "from") : name;
    const auto onStroke = hasRule ? numberAt (rule, "onStroke", 1.0) : 1.0;
    const auto after = hasRule ? numberAt (rule, "after", 0.45) : 0.45;
    const auto before = hasRule ? numberAt (rule, "before", 0.35) : 0.35;
    const auto baseline = hasRule ? numberAt (rule, "baseline", 0.2) : 0.2;

    StepFlags followed;

    if (from.isNotEmpty() && from != "drumDensity")
        followed = onsetsOf (context, from, 1);

    const auto offsets = hasRule ? fieldOffsets (rule) : std::vector<std::pair<int, double>>();

    if (! hasRule && followed.empty())
        return curve;

    std::fill (curve.begin(), curve.end(), baseline);

    if (from == "drumDensity")
    {
        for (auto& track : context.tracks)
            if (plays (track))
                for (int i = 0; i < steps; ++i)
                    if (track.trig[(size_t) i] == 1)
                        curve[(size_t) i] += track.velocity[(size_t) i] / 127.0;
    }
    else if (from.isNotEmpty())
    {
        raiseAroundOnsets (curve, (int) followed.size(), [&followed] (int i) { return followed[(size_t) i] != 0; },
                           onStroke, after, before, offsets);
    }

    if (hasRule)
    {
        if (auto* floor = members (prop (rule, "floor")))
            for (auto& entry : *floor)
                if (const auto step = stepOf (context, entry.name.toString()); step >= 0 && step < steps)
                    curve[(size_t) step] = juce::jmax (curve[(size_t) step], numberOr (entry.value, 0.0));

        if (auto* inverse = prop (rule, "inverse"); isObject (inverse))
            invertCurve (curve, numberAt (*inverse, "offset", 0.35));
    }

    context.followCache[name] = curve;
    return curve;
}
} // namespace Service::RhythmGrammar
