#include "Gui/Fingerprint/RhythmFingerprint.h"

#include <algorithm>
#include <cmath>

namespace Gui::fingerprint
{
namespace rhythmprint
{
float at (const std::vector<float>& values, int index)
{
    return index >= 0 && index < (int) values.size() ? values[(size_t) index] : 0.0f;
}

bool bitAt (const std::vector<bool>& values, int index)
{
    return index >= 0 && index < (int) values.size() && values[(size_t) index];
}

bool present (const RolePrint& role)
{
    return role.presence > 0.02f;
}

bool spine (const RolePrint& role)
{
    return present (role) && (role.skeleton || role.timingGroup == "skeleton");
}

float clampf (float v, float lo, float hi)
{
    return std::isfinite (v) ? juce::jlimit (lo, hi, v) : lo;
}

constexpr float kappa = 0.5522848f;
} // namespace rhythmprint

RhythmFeatures rhythmFeatures (const RhythmPrint& print)
{
    using namespace rhythmprint;
    RhythmFeatures features;
    features.roles.resize (print.roles.size());
    const int steps = print.steps;
    const int count = juce::jmax (steps, 1);

    double counted = 0, sumV = 0, sumV2 = 0, weighted = 0, plain = 0, unsure = 0, ghost = 0, spineMass = 0;
    int minSwing = 0, maxSwing = 0, presentRoles = 0;
    double spreadSum = 0, microSum = 0;
    for (size_t r = 0; r < print.roles.size(); ++r)
    {
        const auto& role = print.roles[r];
        if (! present (role))
            continue;
        if (presentRoles == 0)
            minSwing = maxSwing = role.swing;
        minSwing = juce::jmin (minSwing, role.swing);
        maxSwing = juce::jmax (maxSwing, role.swing);
        ++presentRoles;
        spreadSum += role.spreadMs;
        microSum += role.microSpread;

        double roleWeighted = 0, rolePlain = 0, roleUnsure = 0, roleFirm = 0;
        for (int s = 0; s < count; ++s)
        {
            const double c = at (role.onset, s);
            if (c <= 0.02)
                continue;
            const double v = at (role.velocity, s) > 0.0f ? at (role.velocity, s) : 100.0;
            counted += 1;
            sumV += v;
            sumV2 += v * v;
            roleWeighted += v / 127.0 * c;
            rolePlain += c;
            roleUnsure += 4.0 * c * (1.0 - c);
            if (c < 0.7)
                ghost += c;
            if (c >= 0.95)
                roleFirm += c;
        }
        weighted += roleWeighted;
        plain += rolePlain;
        unsure += roleUnsure;
        if (spine (role))
            spineMass += roleWeighted;

        auto& f = features.roles[r];
        f.lean = clampf ((float) ((role.swing - 50) / 12.0 * 0.55 + role.nudgeMs / 12.0 * 0.7), -1.0f, 1.0f);
        f.uncertainty = roleWeighted > 0 ? clampf ((float) (roleUnsure / juce::jmax (rolePlain, 0.0001) * 0.85), 0.0f, 1.0f)
                                         : 0.0f;
        f.density = (float) (rolePlain / count);
        f.firmness = rolePlain > 0 ? clampf ((float) (roleFirm / rolePlain), 0.0f, 1.0f) : 0.0f;
        f.spread = clampf ((float) (role.spreadMs / 8.0), 0.0f, 1.0f);
    }

    auto& v = features.values;
    v[1] = presentRoles >= 2 ? clampf ((float) (maxSwing - minSwing) / 10.0f, 0.0f, 1.0f) : 0.0f;
    v[2] = print.tempo > 0 ? clampf ((float) ((print.tempo - 120.0) / 30.0), -1.0f, 1.0f) : 0.0f;
    v[3] = clampf ((float) (spineMass / juce::jmax (weighted, 0.0001)), 0.0f, 1.0f);
    v[4] = clampf ((float) (ghost / juce::jmax (plain, 0.0001)), 0.0f, 1.0f);
    if (counted >= 2)
    {
        const auto mean = sumV / counted;
        v[5] = (float) juce::jmin (1.0, std::sqrt (juce::jmax (0.0, sumV2 / counted - mean * mean)) / 30.0);
    }
    v[6] = clampf ((float) (unsure / juce::jmax (plain, 0.0001)), 0.0f, 1.0f);
    v[7] = presentRoles > 0 ? clampf ((float) (spreadSum / presentRoles / 8.0), 0.0f, 1.0f) : 0.0f;
    v[8] = presentRoles > 0 ? clampf ((float) (microSum / presentRoles / 6.0), 0.0f, 1.0f) : 0.0f;
    v[9] = clampf ((float) (plain / (count * 4.0)), 0.0f, 1.0f);

    // Interlock: how well the other roles sit in the gaps of the spine's envelope.
    std::vector<float> envelope ((size_t) count, 0.0f);
    for (const auto& role : print.roles)
        if (present (role) && role.skeleton)
            for (int s = 0; s < count; ++s)
                envelope[(size_t) s] = juce::jmax (envelope[(size_t) s], at (role.onset, s));
    double envelopeSum = 0;
    for (auto e : envelope)
        envelopeSum += e;
    float best = 0.0f;
    if (envelopeSum > 0.5 && steps >= 5)
        for (const auto& role : print.roles)
        {
            if (! present (role) || role.skeleton || (int) role.onset.size() < count)
                continue;
            double total = 0;
            for (int s = 0; s < steps; ++s)
                total += role.onset[(size_t) s];
            if (total <= 0.5)
                continue;
            double a[4] {}, top = -1e30, mean = 0;
            for (int d = 0; d < 4; ++d)
            {
                for (int s = 0; s < steps; ++s)
                    a[d] += envelope[(size_t) s] * role.onset[(size_t) ((s + d) % count)] / total;
                top = juce::jmax (top, a[d]);
                mean += a[d] / 4.0;
            }
            best = juce::jmax (best, (float) (top - mean));
        }
    v[10] = clampf (best / 0.35f, 0.0f, 1.0f);
    v[11] = clampf ((float) presentRoles / 12.0f, 0.0f, 1.0f);
    v[0] = 0.0f;
    return features;
}

std::vector<int> onsetSteps (const RolePrint& role, int steps, const RhythmOptions& options)
{
    std::vector<int> onsets;
    if (role.inExample)
    {
        const auto n = juce::jmin (steps, (int) role.exampleTrig.size());
        for (int s = 0; s < n; ++s)
            if (role.exampleTrig[(size_t) s])
                onsets.push_back (s);
        if (! onsets.empty())
            return onsets;
    }
    for (int s = 0; s < steps; ++s)
        if (rhythmprint::at (role.onset, s) > options.onsetThreshold)
            onsets.push_back (s);
    return onsets;
}

std::vector<Figure> rhythmFigures (const RhythmPrint& print, const RhythmOptions& options, float W, float H)
{
    using namespace rhythmprint;
    std::vector<Figure> figures;
    const int steps = print.steps;
    if (print.roles.empty() || steps <= 0 || ! (W > 1.0f) || ! (H > 1.0f))
        return figures;
    std::vector<int> presentRoles, spines, others;
    for (size_t r = 0; r < print.roles.size(); ++r)
        if (present (print.roles[r]))
        {
            presentRoles.push_back ((int) r);
            (spine (print.roles[r]) ? spines : others).push_back ((int) r);
        }
    if (presentRoles.empty())
        return figures;

    const auto features = rhythmFeatures (print);
    const auto feature = [&features] (int index)
    { return index > 0 && index < (int) features.values.size() ? features.values[(size_t) index] : 0.0f; };
    const float Yb = H * juce::jlimit (0.2f, 0.95f, options.baseline);
    const float stepWidth = W / (float) steps;
    const auto x = [stepWidth, steps, W] (int s) { return stepWidth * 0.5f + (float) s / (float) steps * W; };
    const float hue = options.unitRange ? clampf (feature (options.triangleHue), 0.0f, 1.0f)
                                        : clampf (feature (options.triangleHue), -1.0f, 1.0f);
    const auto spineColour = FigureColour::ramp (0, hue, spines.empty() ? 0.0f : features.roles[0].uncertainty);
    const auto nB = (int) others.size();
    const float laneH = (Yb - 6.0f) / (float) juce::jmax (1, nB);
    const auto laneY = [laneH, Yb] (int l) { return Yb - ((float) l + 0.5f) * laneH - 3.0f; };
    const float amp = 0.44f * laneH;
    const auto drawVelocity = [] (const RolePrint& role, int s)
    {
        if (role.inExample && s < (int) role.exampleVelocity.size() && role.exampleVelocity[(size_t) s] > 0.0f)
            return role.exampleVelocity[(size_t) s];
        return at (role.velocity, s) > 0.0f ? at (role.velocity, s) : 100.0f;
    };
    const auto played = [] (const RolePrint& role, int s) { return role.inExample && bitAt (role.exampleTrig, s); };

    // 1. Beat columns.
    if (options.figureMask & 0x001)
    {
        const int groups = juce::jmax (1, roundEven ((double) steps / juce::jmax ((double) print.barSteps * 0.25, 1.0)));
        const int width = juce::jmax (1, steps / groups);
        for (int g = 0; g < groups; ++g)
        {
            double sum = 0;
            for (int s = g * width; s < juce::jmin ((g + 1) * width, steps); ++s)
                for (auto r : presentRoles)
                    sum += at (print.roles[(size_t) r].onset, s);
            const float share = clampf ((float) (sum / juce::jmax ((double) presentRoles.size() * width * 0.55, 1.0)), 0.0f, 1.0f);
            figures.push_back (Figure::box (W * (float) (g * width) / (float) steps, 0.0f, W / (float) groups - 1.0f, H,
                                            FigureColour::ramp (0, clampf (feature (options.columnHue) + (g % 2 == 1 ? 0.12f : 0.0f), -1.0f, 1.0f), 0.25f),
                                            0.02f + 0.055f * share, 1.0f, true));
        }
    }
    // 2. Baseline.
    if (options.figureMask & 0x002)
        figures.push_back (Figure::line ({ { 0.0f, Yb }, { W, Yb } }, FigureColour::grey(), 0.3f, 0.6f));
    // 3. Gap arcs of the first spine role.
    if ((options.figureMask & 0x008) && ! spines.empty())
    {
        const auto onsets = onsetSteps (print.roles[(size_t) spines[0]], steps, options);
        const auto n = (int) onsets.size();
        for (int i = 1; i <= n; ++i)
        {
            const float x0 = x (onsets[(size_t) i - 1]);
            const float x1 = juce::jmin (i < n ? x (onsets[(size_t) i]) : W, W);
            const float d = x1 - x0;
            if (d < 1.2f * W / (float) steps)
                continue;
            const float xm = (x0 + x1) / 2.0f, rx = juce::jmax (d / 2.0f, 1.0f), ry = juce::jmin (0.42f * d, H - Yb - 1.0f);
            Figure arc;
            arc.kind = Figure::pathKind;
            arc.colour = spineColour;
            arc.opacity = 0.16f + 0.5f * clampf (d / W, 0.0f, 1.0f);
            arc.strokeWidth = 0.9f;
            arc.segments.push_back ({ PathSegment::moveTo, xm - rx, Yb });
            arc.segments.push_back ({ PathSegment::cubicTo, xm - rx, Yb + kappa * ry, xm - kappa * rx, Yb + ry, xm, Yb + ry });
            arc.segments.push_back ({ PathSegment::cubicTo, xm + kappa * rx, Yb + ry, xm + rx, Yb + kappa * ry, xm + rx, Yb });
            figures.push_back (std::move (arc));
        }
    }
    // 4. Spine triangles.
    if (options.figureMask & 0x004)
        for (size_t l = 0; l < spines.size(); ++l)
        {
            const auto& role = print.roles[(size_t) spines[l]];
            const bool up = l % 2 == 0;
            const float avail = (up ? Yb : H - Yb) - 2.0f;
            const auto n = (int) onsetSteps (role, steps, options).size();
            const float perOnset = W / (float) (n < 4 ? 3 : n) * 0.34f;
            const float hw = perOnset < 2.5f ? 2.5f : juce::jmin (options.maxHalfWidth, perOnset);
            for (int s = 0; s < steps; ++s)
            {
                const bool isPlayed = played (role, s);
                const float onset = at (role.onset, s);
                if (! isPlayed && onset <= 0.25f)
                    continue;
                float h = (drawVelocity (role, s) / 127.0f * 0.42f + 0.3f) * avail * (isPlayed ? 1.0f : 0.45f);
                if (up)
                    h = -h;
                const float cx = juce::jlimit (hw, juce::jmax (hw, W - hw), x (s));
                auto triangle = Figure::line ({ { cx - hw, Yb }, { cx + hw, Yb }, { cx, Yb + h } }, spineColour,
                                              isPlayed ? juce::jmin (0.4f * onset + 0.55f, 0.95f)
                                                       : juce::jmin (std::pow (onset, 0.7f), 0.6f),
                                              1.0f);
                triangle.closed = true;
                triangle.filled = isPlayed;
                figures.push_back (std::move (triangle));
                if (isPlayed && at (role.accent, s) > 0.15f)
                {
                    auto notch = Figure::line ({ { cx - 0.42f * hw, Yb + 0.1f * h }, { cx + 0.42f * hw, Yb + 0.1f * h },
                                                 { cx, Yb + 0.5f * h } },
                                               FigureColour::dark(), 1.0f, 1.0f);
                    notch.closed = notch.filled = true;
                    figures.push_back (std::move (notch));
                }
                if (isPlayed && at (role.ratchet, s) > 0.02f)
                    figures.push_back (Figure::line ({ { cx + 0.45f * hw, Yb }, { cx + 0.45f * hw, Yb + h } },
                                                     FigureColour::grey(), 0.9f, 0.7f));
            }
        }
    // 5. Lanes of the other roles.
    for (int l = 0; l < nB; ++l)
    {
        const auto index = (size_t) others[(size_t) l];
        const auto& role = print.roles[index];
        const auto& f = features.roles[index];
        const auto colour = FigureColour::ramp (0, options.laneHue != 0 ? feature (options.laneHue) : f.lean, f.uncertainty);
        const float opacity = juce::jmin (0.5f * role.presence + 0.4f, 0.9f);
        const float y = laneY (l);
        const auto onsets = onsetSteps (role, steps, options);
        if (options.figureMask & 0x010)
        {
            if (onsets.empty())
                figures.push_back (Figure::line ({ { 0.0f, y }, { W, y } }, colour, opacity * 0.55f, 0.8f));
            else if (onsets.size() == 1)
                figures.push_back (Figure::line ({ { 0.0f, y }, { x (onsets[0]), y - amp }, { W, y } }, colour, opacity, 1.1f));
            else
            {
                std::vector<juce::Point<float>> points { { 0.0f, y } };
                for (size_t k = 0; k < onsets.size(); ++k)
                {
                    const auto s = onsets[k];
                    points.push_back ({ x (s), y + (drawVelocity (role, s) / 127.0f * 0.6f + 0.4f) * amp * (k % 2 == 1 ? 1.0f : -1.0f) });
                }
                points.push_back ({ W, y });
                const float looseness = clampf ((float) (std::abs (role.swing - 50) / 18.0
                                                         + juce::jmin (std::abs (role.nudgeMs) / 12.0, 1.0) * 0.5
                                                         + (1.0 - f.firmness) * 0.5),
                                                0.0f, 1.0f);
                const float width = f.spread * 1.5f + 1.1f;
                if (looseness > options.smoothThreshold)
                {
                    Figure curve;
                    smoothPath (curve, points, colour, juce::jmin (looseness, 0.9f), opacity, width);
                    figures.push_back (std::move (curve));
                }
                else
                    figures.push_back (Figure::line (points, colour, opacity, width));
            }
        }
        if (options.figureMask & 0x020)
        {
            auto loudest = onsets;
            std::stable_sort (loudest.begin(), loudest.end(),
                              [&] (int a, int b) { return drawVelocity (role, a) > drawVelocity (role, b); });
            const auto dots = juce::jmin ((size_t) juce::jmax (0, options.maxCircles), loudest.size());
            for (size_t k = 0; k < dots; ++k)
            {
                const auto v = drawVelocity (role, loudest[k]);
                figures.push_back (Figure::disc (x (loudest[k]), y, juce::jmax ((v / 127.0f * 0.6f + 0.3f) * amp, 1.6f), colour,
                                                 v / 127.0f * 0.16f + 0.16f, 1.0f, true));
            }
        }
        if (options.figureMask & 0x040)
            for (int s = 0; s < steps; ++s)
            {
                const auto onset = at (role.onset, s);
                if (onset > options.tickThreshold && ! played (role, s))
                    figures.push_back (Figure::line ({ { x (s), y }, { x (s), y - amp * (0.75f * onset + 0.35f) } },
                                                     FigureColour::grey(), 0.45f * onset + 0.25f, 0.8f));
            }
        if ((options.figureMask & 0x080) && role.polymetricShare > 0.2f)
        {
            const float R = juce::jlimit (2.5f, 9.0f, laneH * 0.42f);
            figures.push_back (Figure::disc (W - R - 1.5f, y, R, colour, 0.85f, 1.0f, false));
        }
    }
    // 6. The most undecided step.
    if (options.figureMask & 0x100)
    {
        float bestScore = -1.0f;
        int bestRole = -1, bestStep = -1;
        for (auto r : presentRoles)
        {
            const auto& role = print.roles[(size_t) r];
            for (int s = 0; s < steps; ++s)
            {
                const auto c = at (role.onset, s);
                if (c <= 0.04f || c >= 0.96f)
                    continue;
                const float score = (1.0f - 2.0f * std::abs (c - 0.5f)) * role.presence;
                if (score > bestScore)
                {
                    bestScore = score;
                    bestRole = r;
                    bestStep = s;
                }
            }
        }
        if (bestRole >= 0 && bestScore > options.undecidedThreshold)
        {
            const auto otherIndex = std::find (others.begin(), others.end(), bestRole);
            const bool other = otherIndex != others.end();
            const float cx = x (bestStep);
            const float cy = other ? laneY ((int) (otherIndex - others.begin())) : Yb - laneH / 2.0f;
            const float R = juce::jmin (W / (float) steps * 1.15f, H * 0.11f);
            const auto& f = features.roles[(size_t) bestRole];
            const auto colour = FigureColour::ramp (0, other ? f.lean : hue, f.uncertainty);
            addUndecidedMarker (figures, cx, cy, R, colour, 0.1f, 0.65f);
        }
    }
    return figures;
}

//==============================================================================
namespace rhythmprint
{
struct RoleSums
{
    RolePrint print;
    int order = 0, played = 0, polymetric = 0;
    double swing = 0, nudge = 0, spread = 0, cycle = 0;
    std::vector<double> weight, weightVelocity, weightMicro;
};
} // namespace rhythmprint

RhythmPrint measureRhythm (const juce::var& style, int requestedSteps, int requestedSeeds, std::int64_t seedBase,
                           std::int64_t representativeSeed, const RhythmRunner& run, const std::function<bool()>& stop)
{
    using rhythmprint::RoleSums;
    RhythmPrint print;
    const int steps = juce::jlimit (1, 128, requestedSteps);
    const int seeds = juce::jlimit (1, 4096, requestedSeeds);
    print.steps = steps;
    print.seeds = seeds;

    if (const auto* meta = findProperty (style, "meta"))
    {
        const auto* tempoDefault = findProperty (*meta, "tempoDefault");
        const auto* band = findProperty (*meta, "tempoBand");
        if (tempoDefault != nullptr && ! tempoDefault->isVoid())
            print.tempo = (double) *tempoDefault;
        else if (band != nullptr && band->isArray() && band->size() == 2)
            print.tempo = ((double) (*band)[0] + (double) (*band)[1]) / 2.0;
        if (! std::isfinite (print.tempo))
            print.tempo = 0.0;
    }
    readStyleNames (style, print.id, print.name);
    if (! style.isObject())
    {
        print.error = "not a style document";
        return print;
    }

    std::map<juce::String, RoleSums> sums;
    juce::String firstFailure;
    RhythmRun output;
    for (int i = 0; i < seeds; ++i)
    {
        // A closing view must not wait for the rest of a long cook.
        if (stop && stop())
        {
            print.error = "stopped";
            return print;
        }
        output = {};
        if (! run ((std::uint64_t) (seedBase + i), output))
        {
            ++print.failed;
            if (firstFailure.isEmpty())
                firstFailure = output.error.isNotEmpty() ? output.error : juce::String ("generate() returned false");
            continue;
        }
        print.barSteps = output.barSteps;
        print.bars = output.bars;
        print.repairs += output.repairs;
        for (const auto& lane : output.lanes)
        {
            if (lane.name.isEmpty())
                continue;
            auto found = sums.find (lane.name);
            if (found == sums.end())
            {
                RoleSums fresh;
                fresh.print.name = lane.name;
                fresh.order = (int) sums.size();
                for (auto* v : { &fresh.print.onset, &fresh.print.accent, &fresh.print.ratchet, &fresh.print.velocity })
                    v->assign ((size_t) steps, 0.0f);
                fresh.weight.assign ((size_t) steps, 0.0);
                fresh.weightVelocity.assign ((size_t) steps, 0.0);
                fresh.weightMicro.assign ((size_t) steps, 0.0);
                found = sums.emplace (lane.name, std::move (fresh)).first;
            }
            auto& acc = found->second;
            acc.print.skeleton = acc.print.skeleton || lane.skeleton;
            if (lane.timingGroup.isNotEmpty())
                acc.print.timingGroup = lane.timingGroup;
            if (! lane.active || lane.dropped)
                continue;
            ++acc.played;
            acc.swing += lane.swing;
            acc.nudge += lane.nudgeMs;
            acc.spread += lane.spreadMs;
            if (lane.cycleLength > 0)
            {
                ++acc.polymetric;
                acc.cycle += lane.cycleLength;
            }
            for (int k = 0; k < steps && k < (int) lane.trig.size(); ++k)
            {
                if (! lane.trig[(size_t) k])
                    continue;
                const double w = juce::jlimit (0, 100, k < (int) lane.probability.size() ? lane.probability[(size_t) k] : 100) / 100.0;
                acc.print.onset[(size_t) k] += (float) w;
                if (rhythmprint::bitAt (lane.accent, k))
                    acc.print.accent[(size_t) k] += (float) w;
                if (rhythmprint::bitAt (lane.ratchet, k))
                    acc.print.ratchet[(size_t) k] += (float) w;
                const double v = k < (int) lane.velocity.size() ? lane.velocity[(size_t) k] : 100;
                const double micro = k < (int) lane.micro.size() && std::isfinite (lane.micro[(size_t) k]) ? lane.micro[(size_t) k] : 0.0;
                acc.weightVelocity[(size_t) k] += v * w;
                acc.weight[(size_t) k] += w;
                acc.weightMicro[(size_t) k] += w * micro;
            }
        }
    }

    if (print.failed >= seeds)
    {
        print.error = firstFailure;
        return print;
    }

    print.exampleSeed = representativeSeed >= 1 ? representativeSeed : seedBase;
    output = {};
    if (run ((std::uint64_t) print.exampleSeed, output))
        for (const auto& lane : output.lanes)
        {
            auto found = sums.find (lane.name);
            if (found == sums.end() || ! lane.active || lane.dropped)
                continue;
            auto& role = found->second.print;
            role.inExample = true;
            role.exampleTrig.assign ((size_t) steps, false);
            role.exampleAccent.assign ((size_t) steps, false);
            role.exampleRatchet.assign ((size_t) steps, false);
            role.exampleVelocity.assign ((size_t) steps, 0.0f);
            for (int k = 0; k < steps; ++k)
            {
                role.exampleTrig[(size_t) k] = rhythmprint::bitAt (lane.trig, k);
                role.exampleAccent[(size_t) k] = rhythmprint::bitAt (lane.accent, k);
                role.exampleRatchet[(size_t) k] = rhythmprint::bitAt (lane.ratchet, k);
                role.exampleVelocity[(size_t) k] = k < (int) lane.velocity.size() ? (float) lane.velocity[(size_t) k] : 0.0f;
            }
        }

    std::vector<RoleSums*> ordered;
    for (auto& entry : sums)
        ordered.push_back (&entry.second);
    std::sort (ordered.begin(), ordered.end(), [] (const RoleSums* a, const RoleSums* b) { return a->order < b->order; });

    const int fold = print.barSteps > 0 && print.barSteps < steps ? print.barSteps : steps;
    const int bars = juce::jmax (1, steps / fold);
    const double good = juce::jmax (1, seeds - print.failed);
    for (auto* acc : ordered)
    {
        auto& role = acc->print;
        const double n = juce::jmax (1, acc->played);
        role.presence = (float) (acc->played / good);
        role.polymetricShare = (float) (acc->polymetric / n);
        role.swing = roundEven (acc->swing / n);
        role.nudgeMs = acc->nudge / n;
        role.spreadMs = acc->spread / n;
        role.cycleLength = acc->polymetric > 0 ? roundEven (acc->cycle / acc->polymetric) : 0;
        double W = 0, microTotal = 0;
        for (int k = 0; k < steps; ++k)
        {
            W += acc->weight[(size_t) k];
            microTotal += acc->weightMicro[(size_t) k];
        }
        if (W > 0)
        {
            const double mean = microTotal / W;
            double S = 0;
            for (int k = 0; k < steps; ++k)
                if (acc->weight[(size_t) k] > 0)
                {
                    const double d = acc->weightMicro[(size_t) k] / acc->weight[(size_t) k] - mean;
                    S += acc->weight[(size_t) k] * d * d;
                }
            role.microSpread = std::sqrt (S / W);
        }
        for (int k = 0; k < steps; ++k)
        {
            role.onset[(size_t) k] = (float) (role.onset[(size_t) k] / good);
            role.accent[(size_t) k] = (float) (role.accent[(size_t) k] / good);
            role.ratchet[(size_t) k] = (float) (role.ratchet[(size_t) k] / good);
            role.velocity[(size_t) k] = acc->weight[(size_t) k] > 0 ? (float) (acc->weightVelocity[(size_t) k] / acc->weight[(size_t) k]) : 0.0f;
        }
        if (fold < steps)
        {
            std::vector<float> onset ((size_t) fold), accent ((size_t) fold), ratchet ((size_t) fold), velocity ((size_t) fold);
            for (int j = 0; j < fold; ++j)
            {
                double o = 0, a = 0, r = 0, vw = 0, w = 0;
                for (int b = 0; b < bars; ++b)
                {
                    const int k = j + b * fold;
                    if (k >= steps)
                        break;
                    o += role.onset[(size_t) k];
                    a += role.accent[(size_t) k];
                    r += role.ratchet[(size_t) k];
                    if (role.velocity[(size_t) k] > 0)
                    {
                        vw += role.velocity[(size_t) k] * role.onset[(size_t) k];
                        w += role.onset[(size_t) k];
                    }
                }
                onset[(size_t) j] = (float) (o / bars);
                accent[(size_t) j] = (float) (a / bars);
                ratchet[(size_t) j] = (float) (r / bars);
                velocity[(size_t) j] = w > 0 ? (float) (vw / w) : 0.0f;
            }
            role.onset = std::move (onset);
            role.accent = std::move (accent);
            role.ratchet = std::move (ratchet);
            role.velocity = std::move (velocity);
            if (role.inExample)
            {
                role.exampleTrig.resize ((size_t) fold);
                role.exampleAccent.resize ((size_t) fold);
                role.exampleRatchet.resize ((size_t) fold);
                role.exampleVelocity.resize ((size_t) fold);
            }
        }
        print.roles.push_back (std::move (role));
    }
    print.steps = fold;
    return print;
}

juce::String rhythmCaption (const RhythmPrint& print, const RhythmFeatures& features)
{
    int n = 0;
    for (const auto& role : print.roles)
        if (role.presence > 0.02f)
            ++n;
    juce::String text = print.name.isNotEmpty() ? print.name : print.id;
    text << " - " << n << (n == 1 ? " role" : " roles") << ", " << print.steps << " steps, " << print.seeds << " seeds"
         << "; swing depth " << roundEven (features.values[1] * 10.0) << "/10";
    if (print.failed > 0)
        text << "; " << print.failed << " seeds failed";
    return text;
}
} // namespace Gui::fingerprint
