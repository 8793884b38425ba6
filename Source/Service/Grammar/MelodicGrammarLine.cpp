#include "Service/Grammar/MelodicGrammarDetail.h"

#include <algorithm>

namespace Service::MelodicGrammar
{
using namespace detail;

namespace
{
std::int64_t floorDiv (std::int64_t a, std::int64_t b) noexcept
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

std::int64_t ceilDiv (std::int64_t a, std::int64_t b) noexcept
{
    return -floorDiv (-a, b);
}

int mod12 (std::int64_t x) noexcept
{
    return (int) (((x % 12) + 12) % 12);
}

} // namespace

bool isChordTone (const Harmony& harmony, int step, int pitch)
{
    const auto root = chordRootAt (harmony, step);
    const auto& chord = harmony.chordTones[(size_t) juce::jlimit (0, maximumSteps - 1, step)];
    std::array<bool, 12> tones {};
    tones[(size_t) root] = true;

    if (harmony.hasChords && chord.count >= 1)
    {
        for (int i = 0; i < juce::jmin (chord.count, 7); ++i)
            tones[(size_t) mod12 (root + chord.intervals[(size_t) i])] = true;
    }
    else if (scaleSizeOf (harmony) >= 3 && inScale (harmony, root))
    {
        const auto g = degreeAtOrBelow (harmony, mod12 (root - keyOf (harmony)));
        tones[(size_t) mod12 (root + degreeInterval (harmony, g, 2))] = true;
        tones[(size_t) mod12 (root + degreeInterval (harmony, g, 4))] = true;
    }

    return tones[(size_t) mod12 (pitch)];
}

int placePitch (const Context& context, int step, int pitchClass, int offset, bool noSnap)
{
    const auto& harmony = context.harmony;
    const std::int64_t lo = context.registerLo, hi = context.registerHi;

    std::int64_t p = lo + mod12 ((std::int64_t) mod12 (pitchClass) - lo);

    if (p > hi && p >= 12)
        p -= 12;

    p += offset;

    if (! noSnap && scaleSizeOf (harmony) > 0 && ! inScale (harmony, mod12 (p)))
    {
        const auto known = [&harmony] (std::int64_t x) { return inScale (harmony, mod12 (x)); };
        const auto below = known (p - 1), above = known (p + 1);

        if (below && above)
            p = isChordTone (harmony, step, mod12 (p + 1)) && ! isChordTone (harmony, step, mod12 (p - 1)) ? p + 1 : p - 1;
        else if (below)
            p -= 1;
        else if (above)
            p += 1;
        else if (known (p - 2))
            p -= 2;
        else if (known (p + 2))
            p += 2;
    }

    // Octave moves into the register, counted rather than looped: offsets come from style text.
    if (p > hi && p - 12 >= lo)
        p -= 12 * std::min (ceilDiv (p - hi, 12), floorDiv (p - lo, 12));

    if (p < lo && p + 12 <= hi)
        p += 12 * std::min (ceilDiv (lo - p, 12), floorDiv (hi - p, 12));

    if (p > hi)
        p = hi;

    if (p < lo)
        p = lo;

    return (int) std::clamp<std::int64_t> (p, 0, 127);
}

void fillPitchesAndRepairTies (Context& context)
{
    auto& line = context.line;
    const auto n = (int) line.size();

    if (n < 1)
        return;

    for (int i = 0; i < n; ++i)
    {
        auto& step = line[(size_t) i];

        if (step.on && step.pitch == unpitched)
            step.pitch = placePitch (context, i, chordRootAt (context.harmony, i), 0, false);

        if (step.tie)
        {
            const auto& previous = line[(size_t) (i == 0 ? n - 1 : i - 1)];

            if (! (previous.on && previous.pitch == step.pitch && previous.slide))
                step = Step {};
        }

        if (! step.on)
        {
            step.accent = false;
            step.slide = false;
        }
    }

    for (int j = 0; j < n; ++j)
        if (line[(size_t) j].on && line[(size_t) j].slide && ! line[(size_t) ((j + 1) % n)].on)
            line[(size_t) j].slide = false;
}

void applyLayers (Context& context)
{
    if (! isObject (context.formState))
        return;

    auto& line = context.line;
    auto& report = context.report;
    const auto steps = lineSteps (context);
    const auto stepsPerBar = juce::jmax (1, context.stepsPerBar);
    const auto perBeat = juce::jmax (1, stepsPerBar / juce::jmax (1, context.beatsPerBar));
    const auto isPlain = [] (const Step& s) { return s.on && ! s.tie && ! s.accent && ! s.anchored; };
    bool silenced = false;

    const auto rest = [&line, &silenced] (int s)
    {
        silenced = silenced || line[(size_t) s].on;
        line[(size_t) s] = Step {};
    };

    if (auto* layers = prop (context.formState, "layers"); layers != nullptr && context.roleId.isNotEmpty())
    {
        if (auto* layer = prop (*layers, context.roleId))
        {
            if (layer->isBool() && ! static_cast<bool> (*layer))
            {
                line.assign ((size_t) context.params.steps, Step {});
                report.draws.add ("section " + report.section + ": the " + context.roleId + " is out");
                return;
            }

            if (auto p = number (*layer))
            {
                const auto level = clampDouble (*p, 0.0, 1.0);

                for (int b = 0; b * stepsPerBar < steps; ++b)
                    if (draw (context, 4300, b, 0) >= level)
                        for (int s = b * stepsPerBar; s < juce::jmin (steps, (b + 1) * stepsPerBar); ++s)
                            rest (s);
            }
            else if (layer->isString() && layer->toString() == "thin")
            {
                for (int s = 0; s < steps; ++s)
                    if (isPlain (line[(size_t) s]) && draw (context, 4310, s, 0) < 0.5)
                        rest (s);
            }
            else if (layer->isString() && layer->toString() == "half")
            {
                for (int s = 0; s < steps; ++s)
                    if (isPlain (line[(size_t) s]) && s % perBeat != 0)
                        rest (s);
            }
        }
    }

    if (auto* intensity = elementsAt (context.formState, "intensity"); intensity != nullptr && intensity->size() >= 2)
    {
        const auto from = clampDouble (numberOr (intensity->getReference (0), 0.75), 0.0, 1.0);
        const auto to = clampDouble (numberOr (intensity->getReference (1), from), 0.0, 1.0);
        const auto bars = context.bars;

        for (int s = 0; s < steps; ++s)
        {
            auto& step = line[(size_t) s];

            if (! isAttack (step) || step.accent)
                continue;

            const auto bar = s / stepsPerBar;
            const auto level = from + (to - from) * (bars >= 2 ? static_cast<double> (bar) / (bars - 1) : 0.5);
            const auto v = roundInt (step.velocity * (0.8 + 0.2 * level));
            step.velocity = clampInt (v, 1, 127);

            if (v <= 63 && ! step.anchored && draw (context, 4400, s, 0) >= 0.4 + 0.6 * level)
                rest (s);
        }
    }

    if (silenced)
    {
        fillPitchesAndRepairTies (context);
        report.draws.add ("section " + report.section + " shaped the line");
    }
}

double velocityTimingOffset (const juce::var& spec, int velocity)
{
    return RhythmGrammar::velocityTimingOffset (spec, velocity);
}

void humaniseTiming (Context& context)
{
    auto* timing = prop (context.roleDef, "timing");

    if (! isObject (timing))
        return;

    const auto barSteps = juce::jlimit (1, maximumSteps, context.stepsPerBar);
    const auto spec = readTiming (*timing, context.beatsPerBar, barSteps);
    constexpr double noMacroFactor = 1.0;

    for (int j = 0; j < lineSteps (context); ++j)
    {
        auto& step = context.line[(size_t) j];
        step.microMs = 0.0;
        step.microWrittenMs = 0.0;

        if (! isAttack (step))
            continue;

        const auto offsets = timingOffsets (spec, j % barSteps, step.velocity, noMacroFactor, draw (context, 8100, j, 0),
                                            draw (context, 8100, j, 1));
        step.microMs = offsets.drawn;
        step.microWrittenMs = offsets.written;
    }
}
} // namespace Service::MelodicGrammar
