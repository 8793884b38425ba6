#pragma once

// Helpers shared by the melodic grammar's source files. The harmony and the drums come from the
// caller and the style from outside, so every index into them is checked here.

#include "Service/Grammar/MelodicGrammar.h"
#include "Service/Grammar/RhythmGrammarDetail.h"

namespace Service::MelodicGrammar::detail
{
/** Scale degrees a replaced pitch may take, the chord's own first. */
inline constexpr int degreeTable[7] = { 0, 4, 2, 6, 1, 3, 5 };

using namespace RhythmGrammar::detail;

/** x modulo 12, never negative. */
inline int mod12 (int x) noexcept
{
    return ((x % 12) + 12) % 12;
}

/** The line's step count: the request's steps, never more than the line holds. */
inline int lineSteps (const Context& context) noexcept
{
    return juce::jlimit (0, juce::jmin ((int) context.line.size(), maximumSteps), context.params.steps);
}

inline bool isAttack (const Step& step) noexcept
{
    return step.on && ! step.tie;
}

inline bool isPitchedAttack (const Step& step) noexcept
{
    return isAttack (step) && step.pitch != unpitched;
}

inline int keyOf (const Harmony& harmony) noexcept
{
    return mod12 (harmony.key);
}

inline int scaleSizeOf (const Harmony& harmony) noexcept
{
    return juce::jlimit (0, 12, harmony.scaleSize);
}

/** The chord root pitch class of a step; the key from step 128 on. */
inline int chordRootAt (const Harmony& harmony, int step) noexcept
{
    return step >= 0 && step < maximumSteps ? mod12 (harmony.chordRoot[(size_t) step]) : keyOf (harmony);
}

/** The index of the scale entry equal to interval, or -1. */
inline int scaleIndexOf (const Harmony& harmony, int interval) noexcept
{
    for (int i = 0; i < scaleSizeOf (harmony); ++i)
        if (harmony.scale[(size_t) i] == interval)
            return i;

    return -1;
}

/** The pitch (or pitch class) lies in the known scale. */
inline bool inScale (const Harmony& harmony, int pitch) noexcept
{
    return scaleIndexOf (harmony, mod12 (pitch - keyOf (harmony))) >= 0;
}

/** Whether a step of a drum selection is set; steps beyond its size are not. */
inline bool hitAt (const std::vector<bool>* hits, int step) noexcept
{
    return hits != nullptr && step >= 0 && step < (int) hits->size() && (*hits)[(size_t) step];
}

/** The highest scale index whose interval is at most t; 0 when none is (a scale from outside
    need not hold its root). */
inline int degreeAtOrBelow (const Harmony& harmony, int t) noexcept
{
    int g = 0;

    for (int i = 0; i < scaleSizeOf (harmony); ++i)
        if (harmony.scale[(size_t) i] <= t)
            g = i;

    return g;
}

/** The interval from scale degree g up to degree g + d, an octave added per wrap; never 0 or less. */
inline int degreeInterval (const Harmony& harmony, int g, int d) noexcept
{
    const auto n = scaleSizeOf (harmony);

    if (n <= 0)
        return 12;

    auto interval = harmony.scale[(size_t) ((g + d) % n)] + 12 * ((g + d) / n) - harmony.scale[(size_t) (g % n)];
    return interval <= 0 ? interval + 12 : interval;
}

/** The scale entry at index i, wrapped into the scale. */
inline int scaleEntry (const Harmony& harmony, int i) noexcept
{
    const auto n = scaleSizeOf (harmony);
    return n > 0 ? harmony.scale[(size_t) (((i % n) + n) % n)] : 0;
}

/** A known scale that does not hold the pitch: the note is a colour or approach note. */
inline bool isOutsideKnownScale (const Harmony& harmony, int pitch) noexcept
{
    return scaleSizeOf (harmony) > 0 && ! inScale (harmony, pitch);
}

inline bool inRegister (const Context& context, int pitch) noexcept
{
    return pitch >= context.registerLo && pitch <= context.registerHi;
}

/** A step that starts a note with a pitch and may still be changed by ornaments. */
inline bool isPlainNote (const Context& context, int s) noexcept
{
    const auto& step = context.line[(size_t) s];
    return isPitchedAttack (step) && ! step.outsideKey && context.pitchAnchored[(size_t) s] == 0;
}

/** The next attack after s, searching to the line's end; -1 when none. */
inline int nextAttack (const Line& line, int s, int steps) noexcept
{
    for (int t = s + 1; t < steps; ++t)
        if (isAttack (line[(size_t) t]))
            return t;

    return -1;
}

/** Makes step a tie that continues the held note (its slide is the caller's). */
inline void continueNote (Step& step, const Step& held) noexcept
{
    step.on = true;
    step.tie = true;
    step.pitch = held.pitch;
    step.velocity = held.velocity;
    step.accent = false;
    step.outsideKey = false;
    step.anchored = false;
}

/** Every tie after s that holds oldPitch takes newPitch. */
inline void carryTies (Line& line, int s, int steps, int oldPitch, int newPitch) noexcept
{
    for (int t = s + 1; t < steps && line[(size_t) t].tie && line[(size_t) t].pitch == oldPitch; ++t)
        line[(size_t) t].pitch = newPitch;
}

/** The draw u of a stage: drawUnit with the request's seed and the bar's draw stream. */
inline double unit (const Context& context, int salt, int a, int b = 0) noexcept
{
    return drawUnit (context.params.seed, context.drawStream, salt, a, b);
}

/** Adds a line to the report's skipped list unless it is already there. */
inline void skipOnce (Report& report, const juce::String& line)
{
    report.skipped.addIfNotAlreadyThere (line);
}

/** n followed by the singular or the plural word. */
inline juce::String counted (int n, const char* singular, const char* plural)
{
    return juce::String (n) + (n == 1 ? singular : plural);
}

/** A text member, or empty when it is absent or not a text. */
inline juce::String stringAt (const juce::var& object, juce::StringRef name)
{
    auto* value = prop (object, name);
    return value != nullptr && value->isString() ? value->toString() : juce::String();
}

/** The window step of a position text in the context's bar, or -1. */
inline int windowStep (const Context& context, const juce::String& position) noexcept
{
    const auto x = RhythmGrammar::parsePosition (position, context.beatsPerBar);

    if (! (x >= 0.0) || context.stepsPerBar <= 0)
        return -1;

    return clampInt (roundInt (x * context.stepsPerBar), 0, context.stepsPerBar - 1);
}

/** Stage applications and rule runs allowed in one generation. A rich style (ten stages of ten
    rules) run nine times over eight bars stays well below both. */
constexpr int maximumStageRuns = 4096;
constexpr int maximumRuleRuns = 16384;

/** Operations one motif transform may make, however large the style's count. */
constexpr int maximumOpCount = 256;

/** The kinds that place no notes ("markov", "range", "field", "ops", "articulation", "choice"). */
void applySettingRule (Context& context, const juce::String& kind, const juce::String& name, const juce::var& rule, RuleSlots& slots,
                       int salt, bool barHasPitches, bool isDrawRule);

/** unitHash with the request's seed. */
inline double draw (const Context& context, int a, int b, int c) noexcept
{
    return RhythmGrammar::unitHash (context.params.seed, a, b, c);
}
} // namespace Service::MelodicGrammar::detail
