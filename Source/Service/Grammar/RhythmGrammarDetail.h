#pragma once

// Readers shared by the rhythm grammar's source files. Style numbers come from outside: a
// number that is not finite reads as absent, and every conversion to an integer saturates.

#include "Service/Grammar/RhythmGrammar.h"
#include "Utility/JsonProperty.h"

#include <cmath>
#include <optional>

namespace Service::RhythmGrammar::detail
{
/** The largest magnitude a style number keeps when it becomes an integer. */
constexpr double integerLimit = 1.0e9;

/** Phrase operations one bar may receive, however large the style's budget. */
constexpr int maximumOpsPerBar = 64;

/** Rule runs in one generation; nested "follow" options branch, so their count is bounded. */
constexpr int maximumRuleRuns = 8192;

/** Nesting of "all"/"any" gate conditions that is followed. */
constexpr int maximumConditionDepth = 16;

inline const juce::var* prop (const juce::var& value, juce::StringRef name) noexcept
{
    return Utility::findProperty (value, name);
}

/** The member as a mutable var, or null (same rules as Utility::findProperty). */
inline juce::var* mutableProp (juce::var& value, juce::StringRef name) noexcept
{
    if (name.isEmpty())
        return nullptr;

    if (auto* object = value.getDynamicObject())
    {
        auto& properties = object->getProperties();

        for (int i = 0; i < properties.size(); ++i)
        {
            if (properties.getName (i) == name)
            {
                auto* member = properties.getVarPointerAt (i);
                return member->isMethod() ? nullptr : member;
            }
        }
    }

    return nullptr;
}

inline std::optional<double> number (const juce::var& value) noexcept
{
    if (! Utility::isNumber (value))
        return std::nullopt;

    const auto x = static_cast<double> (value);
    return std::isfinite (x) ? std::optional<double> (x) : std::nullopt;
}

inline std::optional<double> number (const juce::var* value) noexcept
{
    return value != nullptr ? number (*value) : std::nullopt;
}

inline double numberOr (const juce::var* value, double fallback) noexcept
{
    return number (value).value_or (fallback);
}

inline double numberOr (const juce::var& value, double fallback) noexcept
{
    return number (value).value_or (fallback);
}

inline double numberAt (const juce::var& object, juce::StringRef name, double fallback) noexcept
{
    return numberOr (prop (object, name), fallback);
}

inline bool has (const juce::var& object, juce::StringRef name) noexcept
{
    return prop (object, name) != nullptr;
}

inline juce::String text (const juce::var* value)
{
    return value != nullptr ? value->toString() : juce::String();
}

inline juce::String textAt (const juce::var& object, juce::StringRef name)
{
    return text (prop (object, name));
}

inline bool isObject (const juce::var* value) noexcept
{
    return value != nullptr && value->getDynamicObject() != nullptr;
}

inline bool isObject (const juce::var& value) noexcept
{
    return value.getDynamicObject() != nullptr;
}

/** The elements of an array var, or null. */
inline const juce::Array<juce::var>* elements (const juce::var* value) noexcept
{
    return value != nullptr ? value->getArray() : nullptr;
}

inline const juce::Array<juce::var>* elementsAt (const juce::var& object, juce::StringRef name) noexcept
{
    return elements (prop (object, name));
}

/** Calls f (name, value) with every member of an object var, the value writable. */
template <typename Function>
void forEachMember (juce::var& object, Function&& f)
{
    if (auto* o = object.getDynamicObject())
    {
        auto& properties = o->getProperties();

        for (int i = 0; i < properties.size(); ++i)
            f (properties.getName (i).toString(), *properties.getVarPointerAt (i));
    }
}

/** The members of an object var, or null. */
inline juce::NamedValueSet* members (const juce::var* value) noexcept
{
    auto* object = value != nullptr ? value->getDynamicObject() : nullptr;
    return object != nullptr ? &object->getProperties() : nullptr;
}

/** A boolean member: only a JSON true counts. */
inline bool flagAt (const juce::var& object, juce::StringRef name) noexcept
{
    auto* value = prop (object, name);
    return value != nullptr && value->isBool() && static_cast<bool> (*value);
}

inline double clampDouble (double x, double lo, double hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

/** Nearest integer, halves away from zero, saturated. */
inline int roundInt (double x) noexcept
{
    if (! std::isfinite (x))
        return 0;

    return static_cast<int> (std::lround (clampDouble (x, -integerLimit, integerLimit)));
}

/** Truncated toward zero, saturated. */
inline int truncInt (double x) noexcept
{
    if (! std::isfinite (x))
        return 0;

    return static_cast<int> (clampDouble (x, -integerLimit, integerLimit));
}

inline int floorInt (double x) noexcept
{
    if (! std::isfinite (x))
        return 0;

    return static_cast<int> (std::floor (clampDouble (x, -integerLimit, integerLimit)));
}

inline int clampInt (int x, int lo, int hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

/** Index trunc(u * size) mod size of a list, for u in [0, 1). */
inline int pickIndex (double u, int size) noexcept
{
    return size <= 0 ? 0 : (truncInt (u * size) % size + size) % size;
}

/** The leading integer of a text (white space, an optional sign, digits), saturated; 0 without digits. */
int leadingInteger (const juce::String& text) noexcept;

/** The texts of an array's elements; empty for anything else. */
juce::StringArray texts (const juce::var* value);

inline double draw (const Context& context, int a, int b, int c) noexcept
{
    return unitHash (context.params.seed, a, b, c);
}

/** The track of a role, or null when it has none or it was dropped. */
Track* trackFor (Context& context, const juce::String& name) noexcept;
const Track* trackFor (const Context& context, const juce::String& name) noexcept;

/** The index of a role's track in the tracks vector, -1 when it has none. */
int trackIndexOf (const Context& context, const juce::String& name) noexcept;

/** A track that exists, is not dropped and is placed. */
Track* usableTrack (Context& context, const juce::String& name) noexcept;

inline bool plays (const Track& track) noexcept
{
    return track.placed && ! track.dropped;
}

/** The step of a position text in the context's bar, or -1. */
int stepOf (const Context& context, const juce::String& position);

/** The weight of an option: a number, or an object's "w" (1 when it is absent or no number). */
double optionWeightOf (const juce::var& option, double otherwise);

inline void addSkipped (Report& report, const juce::String& line)
{
    report.skipped.addIfNotAlreadyThere (line);
}

inline void addDrawOnce (Report& report, const juce::String& line)
{
    report.draws.addIfNotAlreadyThere (line);
}

/** The style's own "macros"."rhythm" value of a dial, truncated and clamped to 0..100. */
std::optional<int> styleRhythmMacro (const juce::var& style, const juce::String& name);

/** Clears trig, accent, ratchet and the fill mark of steps [from, to). */
void clearSteps (Track& track, int from, int to);

//==============================================================================
// Workers shared with the melodic grammar, which differs only in where a condition or a
// measure finds its inputs.

/** What a condition reads from the grammar that evaluates it. */
struct ConditionSource
{
    virtual ~ConditionSource() = default;

    /** The option drawn for a rule, or null when none was drawn. */
    virtual const juce::String* drawnOption (const juce::String& rule) const = 0;
    virtual int macroValue (const juce::String& id) const = 0;
    virtual const juce::String& flavour() const = 0;
    virtual bool hasRole (const juce::String& name) const = 0;
    /** The bar being built, counted from 1. */
    virtual int currentBar() const = 0;
};

bool evaluateConditionWith (const ConditionSource& source, const juce::var& condition);
double conditionalNumberWith (const ConditionSource& source, const juce::var& value);

/** Compares a measure with the metric's threshold and fills the record when one is given;
    textOpOnly makes an "op" that is not a text read as ">=". */
bool compareMetricWith (double value, const juce::var& metric, GateRecord* record, bool textOpOnly);

/** A gate's answer: 1 when its measure holds, 0 when not, 2 when a metric cannot be measured.
    "all" holds when every element does, "any" when one does; otherwise the gate is one metric.
    metricOf (element) answers for one metric. */
template <typename MetricOf>
int evaluateGateWith (const juce::var& gate, MetricOf&& metricOf)
{
    const auto evaluateList = [&metricOf] (const juce::Array<juce::var>& list, bool all)
    {
        auto result = all ? 1 : 0;

        for (auto& element : list)
        {
            const auto value = metricOf (element);

            if (value == 2)
                return 2;

            if (all && value == 0)
                result = 0;

            if (! all && value == 1)
                result = 1;
        }

        return result;
    };

    if (auto* all = elementsAt (gate, "all"))
        return evaluateList (*all, true);

    if (auto* any = elementsAt (gate, "any"))
        return evaluateList (*any, false);

    return metricOf (gate);
}

/** Whether a gate fails: by default when its measure holds, with the mode "whenFalse" when it
    does not. Every record of the evaluation gets the outcome and joins the report's gates. */
inline bool settleGate (int result, const juce::String& mode, std::vector<GateRecord>& records, std::vector<GateRecord>& gates)
{
    const auto fails = (result == 1 && mode != "whenFalse") || (result == 0 && mode == "whenFalse");

    for (auto& record : records)
    {
        record.failed = fails;
        gates.push_back (record);
    }

    return fails;
}

/** integerOption with the seed given; a is the first draw key. */
int integerOptionWith (std::uint64_t seed, const juce::var& spec, int fallback, int a, int b);

/** A role's "timing" object, read once for all its steps. */
struct TimingSpec
{
    double mean = 0.0;
    double sigma = 0.0;
    double skew = 0.0;
    double clamp = 0.0;
    bool freezeSigma = false;
    juce::var velocity;
    /** Offsets placed at positions of the bar by "at", one per bar step (at least one). */
    std::vector<double> placed;
};

TimingSpec readTiming (const juce::var& timing, int beatsPerBar, int barSteps);

struct TimingOffsets
{
    double drawn = 0.0;
    double written = 0.0;
};

/** The two offsets of a hit at bar step barStep; g scales base and spread, u1 and u2 draw the spread. */
TimingOffsets timingOffsets (const TimingSpec& spec, int barStep, int velocity, double g, double u1, double u2);

/** The "at" entries of a field rule: step offset (not 0) to a value of at least 0. */
std::vector<std::pair<int, double>> fieldOffsets (const juce::var& rule);

/** Raises the curve around every followed step i (isFollowed (i)), wrapping around the curve. */
template <typename IsFollowed>
void raiseAroundOnsets (Curve& curve, int limit, IsFollowed&& isFollowed, double onStroke, double after, double before,
                        const std::vector<std::pair<int, double>>& offsets)
{
    const auto steps = (std::int64_t) curve.size();

    if (steps <= 0)
        return;

    const auto wrap = [steps] (std::int64_t i) { return (size_t) (((i % steps) + steps) % steps); };
    const auto raise = [&curve] (size_t i, double x) { curve[i] = juce::jmax (curve[i], x); };
    limit = juce::jmin (limit, (int) steps);

    for (int i = 0; i < limit; ++i)
    {
        if (! isFollowed (i))
            continue;

        raise ((size_t) i, onStroke);
        raise (wrap (i + 1), after);
        raise (wrap (i - 1), before);

        for (auto& [k, x] : offsets)
            raise (wrap ((std::int64_t) i + k), x);
    }
}

/** Every value v becomes 1 / (v + offset); a value without a finite result becomes 0. */
void invertCurve (Curve& curve, double offset);
} // namespace Service::RhythmGrammar::detail
