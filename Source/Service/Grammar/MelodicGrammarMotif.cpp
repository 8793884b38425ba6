#include "Service/Grammar/MelodicGrammarDetail.h"

#include <cstdlib>

namespace Service::MelodicGrammar
{
using namespace detail;

namespace
{

/** The largest interval, in scale steps, that a final interval is measured in. */
constexpr int maximumInversionSteps = 24;

struct Entry
{
    bool on = false;
    int pitch = 0;
    int velocity = 100;
    bool accent = false, slide = false, tie = false;
};

struct WorkingCopy
{
    std::vector<Entry> entries;
    std::vector<int> onsets;

    int size() const noexcept { return (int) entries.size(); }

    void findOnsets()
    {
        onsets.clear();

        for (int i = 0; i < size(); ++i)
            if (entries[(size_t) i].on && ! entries[(size_t) i].tie)
                onsets.push_back (i);
    }

    /** Gives the note at onset i and its continuations the pitch. */
    void setNotePitch (int i, int pitch)
    {
        entries[(size_t) i].pitch = pitch;

        for (int k = i + 1; k < size() && entries[(size_t) k].on && entries[(size_t) k].tie; ++k)
            entries[(size_t) k].pitch = pitch;
    }
};

WorkingCopy workingCopyOf (const Line& motif)
{
    WorkingCopy copy;

    for (auto& step : motif)
        copy.entries.push_back ({ step.on, step.pitch == unpitched ? 0 : step.pitch, step.velocity, step.accent, step.slide, step.tie });

    copy.findOnsets();
    return copy;
}

/** The draws of one call: unitHash of the seed with first key salt + a. */
struct Draws
{
    const Context& context;
    int salt;

    double operator() (int a, int b, int c) const { return draw (context, salt + a, b, c); }
};

int opParameter (const juce::var& option, const juce::String& name, const Draws& v, int repeat)
{
    auto* list = isObject (option) ? elementsAt (option, name) : nullptr;

    if (list == nullptr || list->isEmpty())
        return 1;

    const auto& element = list->getReference (pickIndex (v (4, repeat, 0), list->size()));
    auto value = number (element);
    return value ? truncInt (*value) : 1;
}

int opCount (const Context& context, const juce::var& option, int salt, int repeat)
{
    auto* count = isObject (option) ? prop (option, "count") : nullptr;

    if (count == nullptr)
        return 1;

    return juce::jlimit (1, maximumOpCount, integerOption (context, *count, 1, salt + 5, repeat));
}

/** The interval in semitones of a replaced pitch, above the root it counts from. */
int replacementOffset (const Context& context, const Draws& v, int salt, int repeat, int l)
{
    const auto& harmony = context.harmony;
    const auto& rule = context.activeRule;

    if (! isObject (rule) || context.markovLine)
    {
        const auto n = scaleSizeOf (harmony);

        if (n == 0)
            return 0;

        int root = 0;

        for (int i = 0; i < n; ++i)
            if (harmony.scale[(size_t) i] <= 0)
                root = i;

        const auto degree = degreeTable[pickIndex (v (7, l + 10 * repeat, 9), 7)];
        return mod12 (harmony.scale[(size_t) ((root + degree) % n)]);
    }

    const auto excluded = texts (prop (rule, "passingAllowed"));

    for (int b = 0; b < 4; ++b)
    {
        const auto option = chooseOption (context, rule, {}, salt + 7, l + 10 * repeat, b);

        if (option.isNotEmpty() && ! excluded.contains (option))
            return leadingInteger (option);
    }

    return 7;
}

bool replacePitches (Context& context, WorkingCopy& copy, const juce::var& option, const Draws& v, int salt, int repeat)
{
    const auto& rule = context.activeRule;
    const auto followsChords = isObject (rule) && (has (rule, "relativeTo") ? textAt (rule, "relativeTo") : juce::String ("key")) != "key";
    bool changed = false;

    for (int l = 0, count = opCount (context, option, salt, repeat); l < count; ++l)
    {
        const auto i = copy.onsets[(size_t) pickIndex (v (6, repeat, 10 + l), (int) copy.onsets.size())];
        const auto oldPitch = copy.entries[(size_t) i].pitch;
        const auto offset = replacementOffset (context, v, salt, repeat, l);
        const auto root = followsChords ? chordRootAt (context.harmony, i) : keyOf (context.harmony);
        const auto q = nearestOctave (context, placePitch (context, i, root, offset, false), oldPitch);
        copy.setNotePitch (i, clampInt (q, 0, 127));
        changed = true;
    }

    return changed;
}

bool replaceDurations (const Context& context, WorkingCopy& copy, const juce::var& option, const Draws& v, int salt, int repeat)
{
    bool changed = false;
    const auto n = copy.size();

    for (int t = 0, count = opCount (context, option, salt, repeat); t < count; ++t)
    {
        const auto i = copy.onsets[(size_t) pickIndex (v (6, repeat, 20 + t), (int) copy.onsets.size())];
        auto& onset = copy.entries[(size_t) i];

        if (! onset.on || onset.tie)
            continue;

        const auto drawn = truncInt (3.0 * v (8, repeat, t));
        auto length = drawn == 0 ? 1 : drawn + 1;

        for (int k = i + 1; k < i + length && k < n; ++k)
        {
            if (copy.entries[(size_t) k].on && ! copy.entries[(size_t) k].tie)
            {
                length = k - i;
                break;
            }
        }

        length = juce::jmin (length, n - i);
        int oldLength = 1;

        while (i + oldLength < n && copy.entries[(size_t) (i + oldLength)].on && copy.entries[(size_t) (i + oldLength)].tie)
            ++oldLength;

        if (length == oldLength)
            continue;

        for (int k = i + 1; k < i + length; ++k)
        {
            auto& entry = copy.entries[(size_t) k];
            entry.on = true;
            entry.tie = true;
            entry.pitch = onset.pitch;
            entry.velocity = onset.velocity;
            entry.accent = false;
            entry.slide = k < i + length - 1;
        }

        for (int k = i + length; k < i + oldLength; ++k)
            copy.entries[(size_t) k] = Entry {};

        onset.slide = length > 1;
        changed = true;
    }

    return changed;
}

bool invertFinalInterval (WorkingCopy& copy, const Harmony& harmony)
{
    if (copy.onsets.size() < 2)
        return false;

    const auto last = copy.onsets.back();
    const auto c = copy.entries[(size_t) copy.onsets[copy.onsets.size() - 2]].pitch;
    const auto e = copy.entries[(size_t) last].pitch;

    if (c == e)
        return false;

    const auto up = e > c;
    int k = 0;

    for (auto p = c; k < maximumInversionSteps && (up ? p < e : p > e);)
    {
        const auto next = diatonicStep (p, up ? 1 : -1, harmony);

        if (next == p)
            break;

        p = next;
        ++k;
    }

    copy.setNotePitch (last, diatonicStep (c, up ? -k : k, harmony));
    return true;
}

/** Moves a pitch by whole octaves into the register, by the smallest shift (downward on a tie). */
int intoRegister (const Context& context, int pitch)
{
    if (inRegister (context, pitch))
        return pitch;

    int best = pitch, bestShift = -1;

    for (int k = -10; k <= 10; ++k)
    {
        const auto candidate = pitch + 12 * k;

        if (inRegister (context, candidate) && (bestShift < 0 || std::abs (k) < bestShift))
        {
            best = candidate;
            bestShift = std::abs (k);
        }
    }

    return clampInt (best, 0, 127);
}

void writeBack (const Context& context, const WorkingCopy& copy, Line& result)
{
    const auto& harmony = context.harmony;

    for (int i = 0; i < copy.size() && i < (int) result.size(); ++i)
    {
        const auto& entry = copy.entries[(size_t) i];
        auto& step = result[(size_t) i];
        step.on = entry.on;
        step.tie = entry.tie;
        step.slide = entry.slide;
        step.velocity = entry.velocity;
        step.accent = entry.accent;
        step.anchored = false;

        if (entry.on)
        {
            step.pitch = intoRegister (context, clampInt (entry.pitch, 0, 127));
            step.outsideKey = isOutsideKnownScale (harmony, step.pitch);
        }
        else
        {
            // A rest carries no pitch, never the mark of a pitch still to be drawn.
            step.pitch = 0;
            step.outsideKey = false;
        }
    }

    for (size_t i = 1; i < result.size(); ++i)
        if (result[i].on && result[i].tie)
            result[i].pitch = result[i - 1].pitch;
}
} // namespace

int diatonicStep (int pitch, int steps, const Harmony& harmony)
{
    if (scaleSizeOf (harmony) == 0)
        return (int) juce::jlimit<std::int64_t> (0, 127, (std::int64_t) pitch + steps);

    if (steps == 0)
        return pitch;

    const auto direction = steps > 0 ? 1 : -1;
    auto p = pitch;

    // Each step moves at least one semitone, so the walk ends at the edge of 0..127.
    for (std::int64_t n = std::abs ((std::int64_t) steps); n > 0; --n)
    {
        auto q = p + direction;

        while (q >= 0 && q <= 127 && ! inScale (harmony, q))
            q += direction;

        if (q < 0 || q > 127)
            break;

        p = q;
    }

    return p;
}

Line applyMotifOps (Context& context, int repeat, int salt, bool forPassing, bool record)
{
    Line result = context.motif;
    const auto& ops = context.opsRule;

    if (! isObject (ops) || result.empty() || (int) result.size() > maximumSteps)
        return result;

    const Draws v { context, salt };
    const auto r = macro (context, "repetition");

    if (! forPassing)
    {
        if (auto* back = prop (ops, "returnToOriginal"); isObject (back))
        {
            const auto every = juce::jmax (1, truncInt (numberAt (*back, "every", 4.0)));
            const auto p = context.returnToOriginalP >= 0.0 ? juce::jmin (1.0, context.returnToOriginalP)
                                                           : clampDouble (r * clampDouble (numberAt (*back, "p", 0.6), 0.0, 1.0) / 60.0, 0.0, 1.0);

            if (repeat % every == 0 && v (1, repeat, 0) < p)
            {
                if (record)
                    context.returnsToMotif += 1;

                return result;
            }
        }

        const auto t = context.transformP >= 0.0 ? juce::jmin (1.0, context.transformP) : clampDouble ((100 - r) / 40.0, 0.0, 1.0);

        if (v (2, repeat, 0) >= t)
            return result;
    }

    const auto op = chooseOption (context, ops, {}, salt + 3, repeat, 0);
    auto* options = prop (ops, "options");
    auto* option = options != nullptr ? prop (*options, op) : nullptr;

    if (op.isEmpty() || option == nullptr)
        return result;

    auto copy = workingCopyOf (context.motif);
    const auto n = copy.size();

    if (op == "shiftMotif")
    {
        const auto d = opParameter (*option, "by", v, repeat);

        if (const auto s = n >= 2 ? ((d % n) + n) % n : 0; s != 0)
        {
            std::vector<Entry> moved ((size_t) n);

            for (int i = 0; i < n; ++i)
                moved[(size_t) ((i + s) % n)] = copy.entries[(size_t) i];

            copy.entries = std::move (moved);
        }
    }
    else if (op == "transposeDiatonic")
    {
        if (const auto d = opParameter (*option, "degrees", v, repeat); d != 0)
            for (auto i : copy.onsets)
                copy.setNotePitch (i, diatonicStep (copy.entries[(size_t) i].pitch, d, context.harmony));
    }
    else if (op == "replacePitches" && ! copy.onsets.empty())
    {
        if (! replacePitches (context, copy, *option, v, salt, repeat))
            return result;
    }
    else if (op == "replaceDurations" && ! copy.onsets.empty())
    {
        if (! replaceDurations (context, copy, *option, v, salt, repeat))
            return result;
    }
    else if (op == "invertFinalInterval")
    {
        if (! invertFinalInterval (copy, context.harmony))
            return result;
    }
    else
    {
        skipOnce (context.report, context.opsRuleName + " " + op + " (transform)");
        return result;
    }

    if (record)
    {
        context.transforms += 1;
        context.report.draws.add ("repeat " + juce::String (repeat) + " -> " + op);
    }

    writeBack (context, copy, result);
    return result;
}
} // namespace Service::MelodicGrammar
