#include "RhythmTestSupport.h"

#include <cmath>
#include <functional>

using namespace rhythmtest;

namespace
{
const juce::StringArray dials { "density", "syncopation", "surface", "accent", "looseness", "polymeter", "mutation", "fill" };

struct Generated
{
    bool ok = false;
    std::vector<RG::Track> tracks;
    RG::Report report;
};

Generated generate (const juce::var& style, int steps, std::uint64_t seed, const std::map<juce::String, int>& dialValues = {},
                    const juce::String& section = {}, const juce::String& flavour = {}, bool fillCondition = false)
{
    Generated g;
    RG::Params params;
    params.steps = steps;
    params.seed = seed;
    params.dials = dialValues;
    params.section = section;
    params.flavour = flavour;
    params.fillCondition = fillCondition;
    g.ok = RG::generate (style, params, g.tracks, g.report);
    return g;
}

/** Everything a pattern writer relies on; returns the number of hits that reach the pattern. */
int checkPlayable (const Generated& g, int steps, const juce::String& what)
{
    const auto length = juce::jlimit (1, 128, steps);
    int sounding = 0;

    EXPECT_TRUE (g.ok) << what << ": " << g.report.error;
    EXPECT_GE (g.report.barSteps, 1) << what;
    EXPECT_GE (g.report.bars, 1) << what;
    EXPECT_LE (g.report.barSteps * g.report.bars, length) << what;

    for (auto& track : g.tracks)
    {
        EXPECT_FALSE (track.instruments.isEmpty()) << what << " " << track.name;
        EXPECT_GE (track.swing, 25) << what;
        EXPECT_LE (track.swing, 75) << what;
        EXPECT_GE (track.laneSteps, 0) << what;
        EXPECT_LE (track.laneSteps, 128) << what;

        for (int s = 0; s < RG::maximumSteps; ++s)
        {
            const auto i = (size_t) s;
            EXPECT_TRUE (std::isfinite (track.microMs[i]) && std::isfinite (track.microWrittenMs[i])) << what;

            if (track.trig[i] == 0)
                continue;

            EXPECT_EQ (track.trig[i], 1) << what;
            EXPECT_LT (s, length) << what << " " << track.name << " has a hit outside the pattern";
            EXPECT_GE (track.velocity[i], 1) << what << " " << track.name << " " << s;
            EXPECT_LE (track.velocity[i], 127) << what;
            EXPECT_GE (track.probability[i], 0) << what;
            EXPECT_LE (track.probability[i], 100) << what;
            EXPECT_GE (track.condition[i], 0) << what;
            EXPECT_LE (track.condition[i], 10) << what;
            EXPECT_GE (track.fillMark[i], 0) << what;
            EXPECT_LE (track.fillMark[i], 2) << what;
            EXPECT_TRUE (track.ratioB[i] <= 1 || (track.ratioA[i] >= 1 && track.ratioA[i] <= track.ratioB[i] && track.ratioB[i] <= 8)) << what;

            if (track.placed && ! track.dropped)
                ++sounding;
        }
    }

    return sounding;
}

/** Averages a measure of the generated pattern over seeds. */
double average (const juce::var& style, const std::map<juce::String, int>& dialValues, const std::function<double (const Generated&)>& measure,
                int seeds = 40, int steps = 64)
{
    double sum = 0.0;

    for (int seed = 1; seed <= seeds; ++seed)
    {
        const auto g = generate (style, steps, (std::uint64_t) seed * 7919u, dialValues);
        sum += measure (g);
    }

    return sum / seeds;
}

template <typename F>
double overHits (const Generated& g, F f)
{
    double sum = 0.0;

    for (auto& track : g.tracks)
        if (track.placed && ! track.dropped)
            for (int s = 0; s < 64; ++s)
                if (track.trig[(size_t) s] == 1)
                    sum += f (track, s);

    return sum;
}

int countLines (const juce::StringArray& lines, std::initializer_list<const char*> starts)
{
    int n = 0;

    for (auto& line : lines)
        for (auto* start : starts)
            if (line.startsWith (start))
                ++n;

    return n;
}

/** The measure each dial's name promises to raise. */
double measureFor (const juce::String& dial, const Generated& g)
{
    if (dial == "density")
        return overHits (g, [] (auto&, int) { return 1.0; });

    if (dial == "syncopation")
    {
        const auto all = overHits (g, [] (auto&, int) { return 1.0; });
        const auto off = overHits (g, [] (auto&, int s) { return s % 4 != 0 ? 1.0 : 0.0; });
        return all > 0 ? off / all : 0.0;
    }

    if (dial == "surface") // the sixteenth surface: how much sounds between the eighths
        return overHits (g, [] (auto& t, int s) { return s % 2 == 1 ? t.velocity[(size_t) s] * t.probability[(size_t) s] / 100.0 : 0.0; });

    if (dial == "accent")
        return overHits (g, [] (auto& t, int s) { return t.accent[(size_t) s] != 0 ? 1.0 : 0.0; });

    if (dial == "looseness")
        return overHits (g, [] (auto& t, int s) { return std::abs (t.microMs[(size_t) s]); });

    if (dial == "polymeter")
    {
        double lanes = 0;

        for (auto& track : g.tracks)
            lanes += track.placed && ! track.dropped && track.laneSteps > 0 ? 1 : 0;

        return lanes;
    }

    if (dial == "mutation") // how far the later bars move away from the first
    {
        double changed = 0;

        for (auto& track : g.tracks)
            if (track.placed && ! track.dropped)
                for (int s = 16; s < 64; ++s)
                    changed += track.trig[(size_t) s] != track.trig[(size_t) (s % 16)] || track.ratchet[(size_t) s] != track.ratchet[(size_t) (s % 16)]
                                   ? 1
                                   : 0;

        return changed;
    }

    // fill: fill treatments, interrupts and the phrase-end idioms
    return countLines (g.report.draws, { "fill.", "mute interrupt", "echo throw", "phrase edit" });
}
} // namespace

TEST (RhythmFactory, EveryStyleGivesAPlayablePatternOfTheRightLength)
{
    const auto files = factoryRhythmFiles();
    ASSERT_GE (files.size(), 6);

    for (auto& file : files)
    {
        const auto style = readStyle (file);
        ASSERT_TRUE (style.isObject()) << file.getFileName();
        auto flavours = juce::StringArray { "" };

        if (auto* f = Utility::findProperty (style, "flavours"); f != nullptr && f->getDynamicObject() != nullptr)
            for (auto& flavour : f->getDynamicObject()->getProperties())
                flavours.add (flavour.name.toString());

        for (auto steps : { 1, 12, 16, 32, 64, 100, 128, 200 })
        {
            for (std::uint64_t seed : { 1u, 2u, 99u, 123456789u })
            {
                for (auto level : { -1, 0, 50, 100 })
                {
                    std::map<juce::String, int> values;

                    if (level >= 0)
                        for (auto& dial : dials)
                            values[dial] = level;

                    const auto what = file.getFileNameWithoutExtension() + " steps " + juce::String (steps) + " seed " + juce::String ((juce::int64) seed)
                                      + " dials " + juce::String (level);
                    const auto g = generate (style, steps, seed, values, seed % 2 == 0 ? "auto" : "");
                    const auto sounding = checkPlayable (g, steps, what);

                    if (steps >= 16 && level != 0)
                        EXPECT_GT (sounding, 0) << what;

                    EXPECT_EQ (g.report.barSteps, juce::jmin (16, juce::jlimit (1, 128, steps))) << what;
                    EXPECT_TRUE (g.report.skipped.isEmpty()) << what << ": " << g.report.skipped.joinIntoString ("; ");
                }
            }
        }

        // Every flavour, every section of the form, with and without the fill condition.
        for (auto& flavour : flavours)
        {
            for (auto* section : { "", "auto", "intro", "groove", "breakdown", "nowhere" })
            {
                const auto what = file.getFileNameWithoutExtension() + " " + flavour + " " + section;
                const auto g = generate (style, 64, 5, {}, section, flavour, flavour.isEmpty());
                EXPECT_GT (checkPlayable (g, 64, what), 0) << what;
                EXPECT_TRUE (g.report.section.isNotEmpty()) << what;
            }
        }
    }
}

TEST (RhythmFactory, EveryDialMovesThePatternTheWayItsNameSays)
{
    for (auto& file : factoryRhythmFiles())
    {
        const auto style = readStyle (file);

        for (auto& dial : dials)
        {
            const auto measure = [&dial] (const Generated& g) { return measureFor (dial, g); };
            const auto low = average (style, { { dial, 0 } }, measure);
            const auto mid = average (style, { { dial, 50 } }, measure);
            const auto high = average (style, { { dial, 100 } }, measure);

            EXPECT_LT (low, high) << file.getFileNameWithoutExtension() << " " << dial << ": " << low << " / " << mid << " / " << high;
            EXPECT_LE (low, mid * 1.05 + 1.0e-9) << file.getFileNameWithoutExtension() << " " << dial << ": " << low << " / " << mid << " / " << high;
            EXPECT_LE (mid, high * 1.05 + 1.0e-9) << file.getFileNameWithoutExtension() << " " << dial << ": " << low << " / " << mid << " / " << high;
        }
    }
}
