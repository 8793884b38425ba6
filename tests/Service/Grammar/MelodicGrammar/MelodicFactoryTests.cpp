#include "MelodicGenerateSupport.h"

#include <cmath>
#include <functional>
#include <thread>

using namespace melodictest;

namespace
{
const juce::StringArray dials { "density", "syncopation", "range", "motion", "repetition", "surprise", "coupling", "glide" };

/** Everything a pattern writer relies on in a finished line. */
void checkLine (const Generation& g, int steps, const juce::String& what)
{
    ASSERT_TRUE (g.ok) << what << ": " << g.report.error;
    ASSERT_EQ ((int) g.out.a.size(), steps) << what;
    ASSERT_EQ ((int) g.out.b.size(), steps) << what;
    EXPECT_TRUE (g.report.error.isEmpty()) << what;
    EXPECT_TRUE (g.report.skipped.isEmpty()) << what << ": " << g.report.skipped.joinIntoString ("; ");

    const auto lo = g.report.registerLo, hi = g.report.registerHi;

    for (auto* line : { &g.out.a, &g.out.b })
    {
        const auto name = what + (line == &g.out.a ? " line a" : " line b");

        for (int s = 0; s < steps; ++s)
        {
            const auto& step = (*line)[(size_t) s];
            EXPECT_TRUE (std::isfinite (step.microMs) && std::isfinite (step.microWrittenMs)) << name;
            EXPECT_GE (step.velocity, 1) << name << " step " << s;
            EXPECT_LE (step.velocity, 127) << name << " step " << s;
            EXPECT_GE (step.prob, 0) << name;
            EXPECT_LE (step.prob, 100) << name;

            if (! step.on)
            {
                EXPECT_FALSE (step.tie || step.accent) << name << " step " << s << ": a rest keeps nothing of a note";
                continue;
            }

            EXPECT_GE (step.pitch, lo) << name << " step " << s << " outside the register";
            EXPECT_LE (step.pitch, hi) << name << " step " << s << " outside the register";

            if (! step.tie && ! step.outsideKey)
                EXPECT_TRUE (inHarmonyScale (g.harmony, step.pitch)) << name << " step " << s << " pitch " << step.pitch << " outside the scale";
        }
    }

    // Every tie of the line continues a sliding note of its own pitch; nothing slides into a rest.
    const auto& a = g.out.a;

    for (int s = 0; s < steps; ++s)
    {
        const auto& previous = a[(size_t) (s == 0 ? steps - 1 : s - 1)];

        if (a[(size_t) s].tie)
            EXPECT_TRUE (previous.on && previous.slide && previous.pitch == a[(size_t) s].pitch) << what << " dangling tie at " << s;

        if (a[(size_t) s].on && a[(size_t) s].slide)
            EXPECT_TRUE (a[(size_t) ((s + 1) % steps)].on) << what << " slide into a rest at " << s;
    }
}

/** Averages a measure of the line over many seeds. */
double average (const FactoryStyle& style, const std::map<juce::String, int>& macros, const std::function<double (const Generation&)>& measure)
{
    constexpr int seeds = 48;
    double sum = 0.0;

    for (int seed = 1; seed <= seeds; ++seed)
        sum += measure (generateWith (style.document, style.role, 128, (std::uint64_t) seed * 7919u, macros));

    return sum / seeds;
}

double measureFor (const juce::String& dial, const Generation& g)
{
    const auto& a = g.out.a;
    std::vector<int> attacks;

    for (int s = 0; s < (int) a.size(); ++s)
        if (a[(size_t) s].on && ! a[(size_t) s].tie)
            attacks.push_back (s);

    const auto share = [&attacks] (auto&& predicate)
    {
        double n = 0;

        for (auto s : attacks)
            n += predicate (s) ? 1 : 0;

        return attacks.empty() ? 0.0 : n / (double) attacks.size();
    };

    if (dial == "density")
        return (double) attacks.size();

    if (dial == "syncopation") // off the beat counts half, off the eighths in full
        return share ([] (int s) { return s % 2 == 1; }) + 0.5 * share ([] (int s) { return s % 4 == 2; });

    if (dial == "range")
    {
        int lo = 127, hi = 0;

        for (auto s : attacks)
        {
            lo = juce::jmin (lo, a[(size_t) s].pitch);
            hi = juce::jmax (hi, a[(size_t) s].pitch);
        }

        return attacks.empty() ? 0.0 : hi - lo;
    }

    if (dial == "motion")
    {
        double sum = 0;

        for (size_t k = 1; k < attacks.size(); ++k)
            sum += std::abs (a[(size_t) attacks[k]].pitch - a[(size_t) attacks[k - 1]].pitch);

        return attacks.size() > 1 ? sum / (double) (attacks.size() - 1) : 0.0;
    }

    if (dial == "repetition")
        return repeatedBarShare (a, g.report.barSteps, g.harmony);

    if (dial == "surprise")
        return share ([&] (int s) { return a[(size_t) s].outsideKey || ! MG::isChordTone (g.harmony, s, a[(size_t) s].pitch); });

    if (dial == "coupling")
        return share ([&] (int s) { return g.drums.hitsAnyAt (s); });

    // glide: notes that slide into the next
    double slides = 0;

    for (auto& step : a)
        slides += step.on && step.slide ? 1 : 0;

    return slides;
}
} // namespace

TEST (MelodicFactory, EveryStyleFlavourAndSectionGivesAValidLine)
{
    const auto styles = factoryMelodicStyles();
    ASSERT_EQ (styles.size(), 5u);

    for (auto& style : styles)
    {
        for (auto& flavour : style.flavours)
        {
            const auto document = flavourDocument (style, flavour);

            for (auto* section : { "", "auto", "nowhere" })
            {
                for (auto steps : { 16, 64, 128 })
                {
                    for (std::uint64_t seed : { 1u, 77u, 123456789u })
                    {
                        for (auto level : { -1, 0, 50, 100 })
                        {
                            std::map<juce::String, int> macros;

                            if (level >= 0)
                                for (auto& dial : dials)
                                    macros[dial] = level;

                            const auto what = style.id + " [" + flavour + "] section '" + section + "' steps " + juce::String (steps) + " seed "
                                              + juce::String ((juce::int64) seed) + " dials " + juce::String (level);
                            const auto g = generateWith (document, style.role, steps, seed, macros, section, flavour);
                            checkLine (g, steps, what);

                            if (level != 0)
                                EXPECT_GT (g.report.attacks, 0) << what;
                        }
                    }
                }
            }
        }
    }
}

TEST (MelodicFactory, EveryDialMovesTheLineTheWayItsNameSays)
{
    for (auto& style : factoryMelodicStyles())
    {
        for (auto& dial : dials)
        {
            const auto measure = [&dial] (const Generation& g) { return measureFor (dial, g); };
            const auto low = average (style, { { dial, 0 } }, measure);
            const auto mid = average (style, { { dial, 50 } }, measure);
            const auto high = average (style, { { dial, 100 } }, measure);
            const auto figures = style.id + " " + dial + ": " + juce::String (low) + " / " + juce::String (mid) + " / " + juce::String (high);

            EXPECT_LT (low, high) << figures;
            EXPECT_LE (low, mid * 1.02 + 1.0e-9) << figures;
            EXPECT_LE (mid, high * 1.02 + 1.0e-9) << figures;
        }
    }
}

TEST (MelodicFactory, OneRequestGivesOneLineOnEveryRunAndThread)
{
    const auto styles = factoryMelodicStyles();
    const std::map<juce::String, int> macros { { "density", 80 }, { "glide", 70 }, { "surprise", 90 } };
    std::vector<Generation> first;

    for (auto& style : styles)
        for (auto steps : { 16, 128 })
            first.push_back (generateWith (style.document, style.role, steps, 4242, macros, "auto"));

    // The same requests again, on two threads at once.
    std::vector<Generation> again[2];
    std::thread workers[2];

    for (int w = 0; w < 2; ++w)
        workers[w] = std::thread ([&, w]
                                  {
                                      for (auto& style : styles)
                                          for (auto steps : { 16, 128 })
                                              again[w].push_back (generateWith (style.document, style.role, steps, 4242, macros, "auto"));
                                  });

    for (auto& worker : workers)
        worker.join();

    for (int w = 0; w < 2; ++w)
    {
        ASSERT_EQ (again[w].size(), first.size());

        for (size_t i = 0; i < first.size(); ++i)
        {
            EXPECT_TRUE (sameBytes (first[i].out.a, again[w][i].out.a)) << i;
            EXPECT_TRUE (sameBytes (first[i].out.b, again[w][i].out.b)) << i;
            EXPECT_EQ (first[i].report.draws, again[w][i].report.draws) << i;
            EXPECT_EQ (first[i].report.skipped, again[w][i].report.skipped) << i;
            EXPECT_EQ (first[i].report.attacks, again[w][i].report.attacks) << i;
        }
    }

    // And another seed gives another line.
    const auto other = generateWith (styles[0].document, styles[0].role, 128, 4243, macros, "auto");
    EXPECT_FALSE (sameBytes (first[1].out.a, other.out.a));
}
