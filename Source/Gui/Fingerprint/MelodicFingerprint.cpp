#include "Gui/Fingerprint/MelodicFingerprint.h"

#include <algorithm>
#include <cmath>

namespace Gui::fingerprint
{
namespace melodicprint
{
using Step = Service::MelodicGrammar::Step;

float clampMelodic (float v, float lo, float hi)
{
    return std::isfinite (v) ? juce::jlimit (lo, hi, v) : 0.0f;
}

int pitchClassOfNote (int n)
{
    return ((n % 12) + 12) % 12;
}

bool attacks (const Step& step)
{
    return step.on && ! step.tie;
}

float valueAt (const std::vector<float>& values, int index)
{
    return index >= 0 && index < (int) values.size() ? values[(size_t) index] : 0.0f;
}

/** The occupancy of a pitch at a step; 0 outside the map. */
float occupancy (const MelodicPrint& print, int step, int pitch)
{
    if (step < 0 || step >= print.steps || pitch < print.low || pitch > print.high)
        return 0.0f;
    return valueAt (print.pitchMap, step * (print.high - print.low + 1) + (pitch - print.low));
}
} // namespace melodicprint

//==============================================================================
MelodicPrint measureMelodic (const juce::var& style, int requestedSteps, int requestedSeeds, std::int64_t seedBase,
                             std::int64_t representativeSeed, const Service::MelodicGrammar::Harmony& harmony,
                             const std::map<juce::String, std::vector<bool>>& drumHits, const MelodicRunner& run,
                             const std::function<bool()>& stop)
{
    using namespace melodicprint;
    MelodicPrint print;
    const int steps = juce::jlimit (1, 128, requestedSteps);
    const int seeds = juce::jlimit (1, 4096, requestedSeeds);
    print.steps = steps;
    print.seeds = seeds;
    print.key = pitchClassOfNote (harmony.key);
    print.scaleCount = juce::jlimit (0, 12, harmony.scaleSize);
    print.scale = harmony.scale;
    readStyleNames (style, print.id, print.name);
    if (! style.isObject())
    {
        print.error = "not a style document";
        return print;
    }

    std::vector<std::vector<Step>> kept;
    juce::String firstFailure;
    double coincidence = 0, thirdShare = 0;
    int lowest = 127, highest = 0;
    bool sounded = false;
    const auto take = [&] (const std::vector<Step>& line)
    {
        for (const auto& step : line)
            if (step.on && step.pitch >= 0 && step.pitch <= 127)
            {
                lowest = std::min (lowest, step.pitch);
                highest = std::max (highest, step.pitch);
                sounded = true;
            }
    };

    Service::MelodicGrammar::Out out;
    Service::MelodicGrammar::Report report;
    for (int i = 0; i < seeds; ++i)
    {
        // A closing view must not wait for the rest of a long cook.
        if (stop && stop())
        {
            print.error = "stopped";
            return print;
        }
        out = {};
        report = {};
        if (! run ((std::uint64_t) (seedBase + i), out, report))
        {
            if (firstFailure.isEmpty())
                firstFailure = report.error.isNotEmpty() ? report.error : juce::String ("generate() returned false");
            continue;
        }
        print.barSteps = report.barSteps;
        print.bars = report.bars;
        print.role = report.role;
        coincidence += report.coincidence;
        thirdShare += report.thirdShare;
        take (out.a);
        kept.push_back (std::move (out.a));
    }

    if (kept.empty())
    {
        print.error = firstFailure;
        return print;
    }

    const auto good = (float) kept.size();
    print.coincidence = coincidence / good;
    print.thirdShare = thirdShare / good;

    print.exampleSeed = representativeSeed >= 1 ? representativeSeed : seedBase;
    out = {};
    report = {};
    if (run ((std::uint64_t) print.exampleSeed, out, report))
    {
        print.notes = std::move (out.a);
        print.otherNotes = std::move (out.b);
        take (print.notes);
        take (print.otherNotes);
        if (report.registerLo > 0 && report.registerLo < report.registerHi)
        {
            print.registerLow = report.registerLo;
            print.registerHigh = report.registerHi;
            lowest = std::min (lowest, report.registerLo);
            highest = std::max (highest, report.registerHi);
        }
    }

    int provisionalHigh = 62;
    print.low = 46;
    if (sounded)
    {
        print.low = lowest < 3 ? 0 : lowest - 2;
        provisionalHigh = highest + 2;
    }
    print.high = std::min (std::max (provisionalHigh, print.low + 8), 127);

    const int range = print.high - print.low + 1;
    print.stepStats.assign ((size_t) steps, {});
    print.pitchMap.assign ((size_t) (steps * range), 0.0f);
    std::vector<float> attackCount ((size_t) steps, 0.0f);
    for (const auto& line : kept)
        for (int s = 0; s < std::min (steps, (int) line.size()); ++s)
        {
            const auto& note = line[(size_t) s];
            if (! note.on)
                continue;
            auto& stat = print.stepStats[(size_t) s];
            if (note.tie)
                stat.tie += 1.0f;
            else
            {
                stat.attack += 1.0f;
                stat.accent += note.accent ? 1.0f : 0.0f;
                stat.slide += note.slide ? 1.0f : 0.0f;
                stat.approach += note.outsideKey ? 1.0f : 0.0f;
                stat.anchored += note.anchored ? 1.0f : 0.0f;
                stat.velocity += (float) note.velocity;
                stat.micro += (float) note.microMs;
                attackCount[(size_t) s] += 1.0f;
            }
            if (note.pitch >= print.low && note.pitch <= print.high)
                print.pitchMap[(size_t) (s * range + note.pitch - print.low)] += 1.0f;
        }
    for (int s = 0; s < steps; ++s)
    {
        auto& stat = print.stepStats[(size_t) s];
        const float attacked = std::max (attackCount[(size_t) s], 1.0f);
        for (auto* share : { &stat.accent, &stat.slide, &stat.approach, &stat.anchored, &stat.velocity, &stat.micro })
            *share /= attacked;
        stat.attack /= good;
        stat.tie /= good;
        for (int p = 0; p < range; ++p)
            print.pitchMap[(size_t) (s * range + p)] /= good;
    }

    if (print.barSteps > 0 && print.barSteps < steps)
    {
        const int bar = print.barSteps;
        const int bars = std::max (steps / bar, 1);
        std::vector<MelodicStep> folded ((size_t) bar);
        std::vector<float> foldedMap ((size_t) (bar * range), 0.0f);
        for (int j = 0; j < bar; ++j)
        {
            auto& f = folded[(size_t) j];
            for (int b = 0; b < bars && j + b * bar < steps; ++b)
            {
                const int s = j + b * bar;
                const auto& stat = print.stepStats[(size_t) s];
                f.attack += stat.attack;
                f.tie += stat.tie;
                f.accent += stat.accent;
                f.slide += stat.slide;
                f.approach += stat.approach;
                f.anchored += stat.anchored;
                f.velocity += stat.velocity;
                f.micro += stat.micro;
                for (int p = 0; p < range; ++p)
                    foldedMap[(size_t) (j * range + p)] += print.pitchMap[(size_t) (s * range + p)];
            }
            for (auto* value : { &f.attack, &f.tie, &f.accent, &f.slide, &f.approach, &f.anchored, &f.velocity, &f.micro })
                *value /= (float) bars;
            for (int p = 0; p < range; ++p)
                foldedMap[(size_t) (j * range + p)] /= (float) bars;
        }
        print.stepStats = std::move (folded);
        print.pitchMap = std::move (foldedMap);
        if ((int) print.notes.size() > bar)
            print.notes.resize ((size_t) bar);
        if ((int) print.otherNotes.size() > bar)
            print.otherNotes.resize ((size_t) bar);
        print.steps = bar;
    }

    print.tension.assign ((size_t) print.steps, 0.0f);
    for (int s = 0; s < print.steps && s < (int) print.notes.size(); ++s)
    {
        const auto& note = print.notes[(size_t) s];
        float t = 0.0f;
        if (note.on)
        {
            if (note.outsideKey)
                t = 1.0f;
            else
            {
                const int step = std::min (s, Service::MelodicGrammar::maximumSteps - 1);
                const int p = pitchClassOfNote (note.pitch);
                const int r = pitchClassOfNote (harmony.chordRoot[(size_t) step]);
                const auto& chord = harmony.chordTones[(size_t) step];
                bool chordTone = p == r;
                for (int i = 0; i < std::clamp (chord.count, 0, 8); ++i)
                    chordTone = chordTone || p == pitchClassOfNote (r + chord.intervals[(size_t) i]);
                bool inScale = false;
                for (int i = 0; i < print.scaleCount; ++i)
                    inScale = inScale || pitchClassOfNote (note.pitch - print.key) == (int) print.scale[(size_t) i];
                t = chordTone ? 0.0f : (inScale ? 0.55f : 1.0f);
            }
        }
        print.tension[(size_t) s] = t;
    }

    // The drums the line leaned on: the kick, else the busiest role (the first by name on a tie).
    const std::vector<bool>* anchor = nullptr;
    if (const auto kick = drumHits.find ("kick"); kick != drumHits.end())
        anchor = &kick->second;
    else
    {
        long most = 0;
        for (const auto& [name, hits] : drumHits)
        {
            const auto count = std::count (hits.begin(), hits.end(), true);
            if (count > most)
            {
                most = count;
                anchor = &hits;
            }
        }
    }
    print.anchor.assign ((size_t) print.steps, false);
    if (anchor != nullptr)
        for (int s = 0; s < print.steps && s < (int) anchor->size(); ++s)
            print.anchor[(size_t) s] = (*anchor)[(size_t) s];
    return print;
}

//==============================================================================
MelodicFeatures melodicFeatures (const MelodicPrint& print)
{
    using namespace melodicprint;
    MelodicFeatures f {};
    if (print.stepStats.empty())
        return f;
    const int n = std::max (print.steps, 1);
    double attack = 0, slide = 0, anchored = 0, offBeat = 0;
    for (int s = 0; s < n && s < (int) print.stepStats.size(); ++s)
    {
        const auto& stat = print.stepStats[(size_t) s];
        attack += stat.attack;
        slide += stat.attack * stat.slide;
        anchored += stat.attack * stat.anchored;
        offBeat += s % 4 != 0 ? stat.attack : 0.0;
    }
    f[1] = clampMelodic ((float) (2.0 * attack / n), 0.0f, 1.0f);

    double tension = 0, travel = 0;
    int attacked = 0, lastPitch = 0;
    for (int s = 0; s < std::min (n, (int) print.notes.size()); ++s)
    {
        const auto& note = print.notes[(size_t) s];
        if (! attacks (note))
            continue;
        tension += valueAt (print.tension, s);
        if (attacked > 0)
            travel += std::abs (note.pitch - lastPitch);
        lastPitch = note.pitch;
        ++attacked;
    }
    f[2] = attacked >= 2 ? clampMelodic ((float) (travel / (attacked - 1) / 7.0), 0.0f, 1.0f) : 0.0f;
    f[3] = clampMelodic ((float) (print.high - print.low) / 36.0f, 0.0f, 1.0f);

    const int compared = (int) std::min (print.notes.size(), print.otherNotes.size());
    int differing = 0;
    for (int s = 0; s < compared; ++s)
    {
        const auto& a = print.notes[(size_t) s];
        const auto& b = print.otherNotes[(size_t) s];
        differing += (a.on != b.on || (a.on && (a.pitch != b.pitch || a.tie != b.tie))) ? 1 : 0;
    }
    f[4] = compared > 0 ? clampMelodic (2.0f * (float) differing / (float) compared, 0.0f, 1.0f) : 0.0f;
    f[5] = attacked > 0 ? clampMelodic ((float) (tension / attacked), 0.0f, 1.0f) : 0.0f;

    int decided = 0;
    double pitchesSum = 0;
    for (int s = 0; s < print.steps; ++s)
    {
        int t = 0;
        for (int p = print.low; p <= print.high; ++p)
            t += occupancy (print, s, p) > 0.03f ? 1 : 0;
        if (t == 0)
            continue;
        pitchesSum += t;
        ++decided;
    }
    f[9] = decided > 0 ? clampMelodic ((float) ((pitchesSum / decided - 1.0) * 0.25), 0.0f, 1.0f) : 0.0f;

    if (attack <= 0)
    {
        f[7] = (float) print.coincidence;
        return f;
    }
    f[6] = clampMelodic ((float) (slide / attack), 0.0f, 1.0f);
    f[7] = clampMelodic ((float) (anchored / attack), 0.0f, 1.0f);
    f[8] = clampMelodic ((float) (offBeat / attack), 0.0f, 1.0f);

    double accentMean = 0, microMean = 0, absMicro = 0;
    for (int s = 0; s < n && s < (int) print.stepStats.size(); ++s)
    {
        const auto& stat = print.stepStats[(size_t) s];
        accentMean += stat.attack * stat.accent;
        microMean += stat.attack * stat.micro;
        absMicro += stat.attack * std::abs (stat.micro);
    }
    accentMean /= attack;
    microMean /= attack;
    absMicro /= attack;
    double accentVariance = 0, microVariance = 0;
    for (int s = 0; s < n && s < (int) print.stepStats.size(); ++s)
    {
        const auto& stat = print.stepStats[(size_t) s];
        accentVariance += stat.attack * (stat.accent - accentMean) * (stat.accent - accentMean);
        microVariance += stat.attack * (stat.micro - microMean) * (stat.micro - microMean);
    }
    f[10] = clampMelodic ((float) (std::sqrt (accentVariance / attack) / 0.35), 0.0f, 1.0f);
    f[11] = clampMelodic ((float) ((absMicro + std::sqrt (microVariance / attack)) / 12.0), 0.0f, 1.0f);
    return f;
}

std::vector<Figure> melodicFigures (const MelodicPrint& print, const MelodicOptions& options, float W, float H)
{
    using namespace melodicprint;
    std::vector<Figure> figures;
    if (print.error.isNotEmpty() || print.stepStats.empty() || print.notes.empty() || ! (W > 1.0f) || ! (H > 1.0f))
        return figures;

    const auto features = melodicFeatures (print);
    const int n = std::max (print.steps, 1);
    const int low = print.low, high = print.high;
    const float Y1 = H * clampMelodic (options.pitchArea, 0.4f, 0.95f);
    const float span = (float) std::max (high - low, 1);
    const auto y = [&] (int p) { return Y1 - (float) (juce::jlimit (low, high, p) - low) / span * (Y1 - 3.0f); };
    const auto x = [&] (int s) { return (float) s / (float) n * W + W / (2.0f * (float) n); };
    const auto tensionAt = [&] (int s) { return clampMelodic (valueAt (print.tension, s), -1.0f, 1.0f); };
    std::vector<int> pattern;
    for (int s = 0; s < std::min (print.steps, (int) print.notes.size()); ++s)
        if (attacks (print.notes[(size_t) s]))
            pattern.push_back (s);
    const auto rail = options.railHue != 0
                          ? FigureColour::ramp (2, clampMelodic (featureAt (features, options.railHue), -1.0f, 1.0f), 0.4f)
                          : FigureColour::grey();
    const auto mask = options.figureMask;

    if ((mask & 0x01) != 0)
    {
        if (print.registerHigh > print.registerLow)
        {
            const int rh = juce::jlimit (low, high, print.registerHigh), rl = juce::jlimit (low, high, print.registerLow);
            figures.push_back (Figure::box (0.0f, y (rh), W, std::max (y (rl) - y (rh), 1.0f), FigureColour::ramp (2, 0.35f, 0.5f),
                                            0.06f, 1.0f, true));
            for (const auto edge : { rh, rl })
                figures.push_back (Figure::line ({ { 0.0f, y (edge) }, { W, y (edge) } }, FigureColour::ramp (2, 0.35f, 0.4f), 0.22f, 0.5f));
        }
        for (int p = low; p <= high; ++p)
        {
            const int pc = pitchClassOfNote (p - print.key);
            bool inScale = false;
            for (int i = 0; i < print.scaleCount; ++i)
                inScale = inScale || pc == (int) print.scale[(size_t) i];
            if (inScale)
                figures.push_back (Figure::line ({ { 0.0f, y (p) }, { W, y (p) } }, rail, pc == 0 ? 0.28f : 0.12f, pc == 0 ? 0.8f : 0.5f));
        }
    }

    if ((mask & 0x02) != 0 && low <= high && print.steps > 0)
        for (int m = 0; m < n; ++m)
            for (int p = low; p <= high; ++p)
            {
                const float o = occupancy (print, m, p);
                if (! (o > options.occupancyThreshold))
                    continue;
                const float hl = (0.3f * o + 0.22f) * W / (float) n;
                figures.push_back (Figure::line ({ { x (m) - hl, y (p) }, { x (m) + hl, y (p) } }, FigureColour::ramp (2, 0.45f, 0.25f),
                                                 0.65f * o + 0.25f, 1.6f));
            }

    if ((mask & 0x04) != 0)
    {
        std::vector<juce::Point<float>> points;
        for (int s = 0; s < std::min (print.steps, (int) print.otherNotes.size()); ++s)
            if (attacks (print.otherNotes[(size_t) s]))
                points.push_back ({ x (s), y (print.otherNotes[(size_t) s].pitch) });
        if (points.size() >= 2)
        {
            const auto blue = FigureColour::ramp (2, -1.0f, 0.1f);
            figures.push_back (Figure::line (points, blue, 0.6f, 1.2f));
            for (const auto& point : points)
                figures.push_back (Figure::disc (point.x, point.y, 2.0f, blue, 0.65f, 1.0f, true));
        }
    }

    if ((mask & 0x08) != 0)
    {
        for (size_t i = 1; i < pattern.size(); ++i)
        {
            const int a = pattern[i - 1], b = pattern[i];
            const auto colour = FigureColour::ramp (2, tensionAt (b), 0.15f);
            const juce::Point<float> from { x (a), y (print.notes[(size_t) a].pitch) }, to { x (b), y (print.notes[(size_t) b].pitch) };
            if (print.notes[(size_t) b].slide)
            {
                // A slide runs level, turns half-way and arrives level.
                const float xm = (from.x + to.x) / 2.0f;
                Figure curve;
                smoothPath (curve, { from, { xm, from.y }, { xm, to.y }, to }, colour, 0.8f, 0.8f, 1.6f);
                figures.push_back (std::move (curve));
            }
            else
                figures.push_back (Figure::line ({ from, to }, colour, 0.75f, 1.3f));
        }
        const int limit = std::min (print.steps, (int) print.notes.size());
        for (const int s : pattern)
        {
            int e = s;
            while (e + 1 < limit && print.notes[(size_t) e + 1].on && print.notes[(size_t) e + 1].tie)
                ++e;
            if (e != s)
            {
                const float row = y (print.notes[(size_t) s].pitch);
                figures.push_back (Figure::line ({ { x (s), row }, { x (e), row } }, FigureColour::ramp (2, tensionAt (s), 0.1f), 0.55f, 3.0f));
            }
        }
    }

    if ((mask & 0x10) != 0)
        for (const int s : pattern)
        {
            const auto& note = print.notes[(size_t) s];
            const float r0 = ((float) note.velocity * 3.4f / 127.0f + 1.6f) * options.headScale;
            const float r = r0 < 1.6f ? 1.6f : std::min (std::max (0.42f * W / (float) n, 2.0f), r0);
            const auto colour = FigureColour::ramp (2, tensionAt (s), 0.0f);
            const float cx = x (s), cy = y (note.pitch);
            if (note.outsideKey)
                figures.push_back (Figure::disc (cx, cy, r, colour, 0.9f, 1.0f, false));
            else
            {
                figures.push_back (Figure::disc (cx, cy, r, colour, note.accent ? 0.95f : 0.7f, 1.0f, true));
                if (note.accent)
                    figures.push_back (Figure::disc (cx, cy, r + 1.6f, colour, 0.7f, 0.9f, false));
            }
        }

    if ((mask & 0x20) != 0)
    {
        const float yD = std::min (Y1 + std::max ((H - Y1) / 2.0f, 6.0f), H - 3.0f);
        figures.push_back (Figure::line ({ { 0.0f, yD }, { W, yD } }, FigureColour::grey(), 0.25f, 0.6f));
        const float half = 0.22f * W / (float) n;
        for (int b = 0; b < std::min (print.steps, (int) print.anchor.size()); ++b)
            if (print.anchor[(size_t) b])
                figures.push_back (Figure::line ({ { x (b) - half, yD }, { x (b) + half, yD } }, FigureColour::grey(), 0.75f, 2.0f));
        for (const int s : pattern)
            if (print.notes[(size_t) s].anchored)
                figures.push_back (Figure::line ({ { x (s), y (print.notes[(size_t) s].pitch) }, { x (s), yD } },
                                                 FigureColour::ramp (2, 0.2f, 0.5f), 0.3f, 0.7f));
    }

    if ((mask & 0x40) != 0 && print.steps > 0 && low <= high)
    {
        int best = -1;
        float bestScore = -1.0f;
        for (int m = 0; m < print.steps; ++m)
        {
            int t = 0;
            float largest = 0;
            for (int p = low; p <= high; ++p)
            {
                const float o = occupancy (print, m, p);
                t += o > 0.03f ? 1 : 0;
                largest = std::max (largest, o);
            }
            const float score = std::min (1.0f, 0.25f * (float) t) * (1.0f - largest);
            if (score > bestScore)
            {
                bestScore = score;
                best = m;
            }
        }
        if (best >= 0 && bestScore >= 0.35f)
        {
            const bool sounds = best < (int) print.notes.size() && print.notes[(size_t) best].on;
            const int pitch = sounds ? print.notes[(size_t) best].pitch : (low + high) / 2;
            const float R = juce::jlimit (2.5f, 7.0f, std::min (0.8f * W / (float) print.steps, 0.07f * Y1));
            const float position = best < (int) print.tension.size() ? tensionAt (best) : 0.4f;
            addUndecidedMarker (figures, x (best), y (pitch), R, FigureColour::ramp (2, position, 0.0f), 0.12f, 0.6f);
        }
    }
    return figures;
}

juce::String melodicCaption (const MelodicPrint& print, const MelodicFeatures& features)
{
    int attacked = 0;
    for (const auto& note : print.notes)
        attacked += melodicprint::attacks (note) ? 1 : 0;
    juce::String text = print.name.isNotEmpty() ? print.name : print.id;
    text << " - " << (print.role.isNotEmpty() ? print.role : juce::String ("bass")) << ", " << attacked
         << (attacked == 1 ? " attack" : " attacks") << " over " << print.steps << " steps, " << (print.high - print.low)
         << " semitones of register; motion " << roundEven (features[2] * 10.0) << "/10, coupling "
         << roundEven (features[7] * 100.0) << "%";
    return text;
}
} // namespace Gui::fingerprint
