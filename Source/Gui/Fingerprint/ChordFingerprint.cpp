#include "Gui/Fingerprint/ChordFingerprint.h"

#include "Sequencer/ChordTones.h"

#include <algorithm>
#include <cmath>

namespace Gui::fingerprint
{
namespace chordprint
{
float clampChord (float v, float lo, float hi)
{
    return std::isfinite (v) ? juce::jlimit (lo, hi, v) : 0.0f;
}

int intervalClass (int semitones)
{
    return ((semitones % 12) + 12) % 12;
}

/** Top and bottom of the voiced chord, the root included. */
std::pair<int, int> chordRange (const Service::ChordWalkSlot& slot)
{
    int notes[ostrel::maxChordNotes] {};
    const int count = ostrel::buildChordNotes (slot.root, slot.shape, std::clamp ((int) slot.inversion, -96, 96),
                                               slot.octave, notes);
    int top = slot.root, bottom = slot.root;
    for (int i = 0; i < count; ++i)
    {
        top = std::max (top, notes[i]);
        bottom = std::min (bottom, notes[i]);
    }
    return { top, bottom };
}
} // namespace chordprint

float chordBrightness (const ostrel::ChordShape& shape)
{
    const int count = std::clamp ((int) shape.count, 0, ostrel::ChordIntervals::capacity);
    if (count == 0)
        return 0.0f;
    bool has[12] {};
    for (int i = 0; i < count; ++i)
        has[chordprint::intervalClass (shape.intervals[(size_t) i])] = true;
    // Each quality counts once, however many intervals carry it.
    double sum = 0;
    sum += has[4] ? 0.7 : 0.0;
    sum -= has[3] ? 0.7 : 0.0;
    sum -= has[6] ? 0.35 : 0.0;
    sum += has[8] ? 0.2 : 0.0;
    sum += has[11] ? 0.3 : 0.0;
    sum -= has[10] ? 0.12 : 0.0;
    return (float) juce::jlimit (-1.0, 1.0, sum * 1.35);
}

float chordColour (const ostrel::ChordShape& shape)
{
    const int count = std::clamp ((int) shape.count, 0, ostrel::ChordIntervals::capacity);
    int reach = 0;
    for (int i = 0; i < count; ++i)
    {
        const int interval = shape.intervals[(size_t) i];
        const int c = chordprint::intervalClass (interval);
        reach += interval > 12 ? 1 : 0;
        reach += (c != 0 && c != 3 && c != 4 && c != 7) ? 1 : 0;
    }
    return juce::jlimit (0.0f, 1.0f, 0.25f * (float) reach);
}

int fifthsDistance (int a, int b)
{
    const int d = std::abs (chordprint::intervalClass (7 * a) - chordprint::intervalClass (7 * b));
    return std::min (d, 12 - d);
}

//==============================================================================
ChordPrint measureChord (int requestedSteps, int requestedSeeds, std::int64_t seedBase, std::int64_t representativeSeed,
                         int key, int scale, const juce::String& name, const ChordWalker& walk,
                         const std::function<bool()>& stop)
{
    using namespace chordprint;
    ChordPrint print;
    const int steps = juce::jlimit (1, 128, requestedSteps);
    const int seeds = juce::jlimit (1, 4096, requestedSeeds);
    print.steps = steps;
    print.seeds = seeds;
    print.key = intervalClass (key);
    print.scale = scale;
    print.name = name;
    print.slots.assign ((size_t) steps, {});

    std::vector<float> toneSum ((size_t) steps, 0.0f), chordCount ((size_t) steps, 0.0f), motionCount ((size_t) steps, 0.0f);
    std::array<float, 12> rootCount {};
    std::array<std::array<float, 12>, 12> moveCount {};
    double total = 0;

    // One buffer for every walk: slots a walk does not write keep the plain chord on 60.
    std::array<Service::ChordWalkSlot, Service::chordWalkMaxSlots> out {};
    const auto measure = [&] (const Service::ChordWalkSlot& slot)
    {
        const auto [top, bottom] = chordRange (slot);
        ChordBlock block;
        block.root = intervalClass (slot.root - print.key);
        block.brightness = chordBrightness (slot.shape);
        block.colour = chordColour (slot.shape);
        block.tones = std::clamp ((int) slot.shape.count, 0, ostrel::ChordIntervals::capacity) + 1;
        block.top = top;
        block.bottom = bottom;
        block.held = slot.held != 0;
        block.outside = slot.degree < 0;
        return block;
    };

    for (int i = 0; i < seeds; ++i)
    {
        // A closing view must not wait for the rest of a long cook.
        if (stop && stop())
        {
            print.error = "stopped";
            return print;
        }
        const int written = walk ((std::uint64_t) (seedBase + i), out.data());
        const int n = std::min (steps, std::clamp (written, 0, Service::chordWalkMaxSlots));
        int previousRoot = -1, previousTop = -1;
        bool hasPreviousTop = false;
        for (int s = 0; s < n; ++s)
        {
            const auto b = measure (out[(size_t) s]);
            auto& slot = print.slots[(size_t) s];
            slot.roots[(size_t) b.root] += 1.0f;
            slot.brightness += b.brightness;
            slot.colour += b.colour;
            slot.outside += b.outside ? 1.0f : 0.0f;
            slot.top += (float) (b.top - 48);
            slot.spread += (float) (b.top - b.bottom);
            toneSum[(size_t) s] += (float) b.tones;
            chordCount[(size_t) s] += 1.0f;

            rootCount[(size_t) b.root] += 1.0f;
            print.rootBrightness[(size_t) b.root] += b.brightness;
            print.rootColour[(size_t) b.root] += b.colour;

            if (! b.held)
            {
                slot.change += 1.0f;
                if (previousRoot >= 0)
                    moveCount[(size_t) previousRoot][(size_t) b.root] += 1.0f;
                previousRoot = b.root;
            }
            if (hasPreviousTop)
            {
                slot.motion += (float) std::abs (b.top - previousTop);
                motionCount[(size_t) s] += 1.0f;
            }
            previousTop = b.top;
            hasPreviousTop = true;
            total += 1.0;
        }
    }

    print.exampleSeed = representativeSeed >= 1 ? representativeSeed : seedBase;
    {
        const int written = walk ((std::uint64_t) print.exampleSeed, out.data());
        const int n = std::min (steps, std::clamp (written, 0, Service::chordWalkMaxSlots));
        for (int s = 0; s < n; ++s)
            print.blocks.push_back (measure (out[(size_t) s]));
    }

    for (int s = 0; s < steps; ++s)
    {
        auto& slot = print.slots[(size_t) s];
        const float count = std::max (chordCount[(size_t) s], 1.0f);
        slot.change /= (float) seeds;
        for (auto& r : slot.roots)
            r /= (float) seeds;
        slot.outside /= (float) seeds;
        slot.brightness /= count;
        slot.colour /= count;
        slot.top /= count;
        slot.spread /= count;
        slot.tones = toneSum[(size_t) s] / count;
        slot.motion = motionCount[(size_t) s] > 0 ? slot.motion / motionCount[(size_t) s] : 0.0f;
    }
    for (int p = 0; p < 12; ++p)
    {
        const auto count = rootCount[(size_t) p];
        print.rootShare[(size_t) p] = total > 0 ? (float) (count / total) : 0.0f;
        print.rootBrightness[(size_t) p] = count > 0 ? print.rootBrightness[(size_t) p] / count : 0.0f;
        print.rootColour[(size_t) p] = count > 0 ? print.rootColour[(size_t) p] / count : 0.0f;
    }
    double moveTotal = 0;
    for (const auto& row : moveCount)
        for (auto m : row)
            moveTotal += m;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j)
            print.moves[(size_t) i][(size_t) j] = moveTotal > 0 ? (float) (moveCount[(size_t) i][(size_t) j] / moveTotal) : 0.0f;
    return print;
}

//==============================================================================
ChordFeatures chordFeatures (const ChordPrint& print)
{
    using chordprint::clampChord;
    ChordFeatures f {};
    const float count = (float) std::max ((int) print.slots.size(), 1);
    float brightness = 0, change = 0, outside = 0, colour = 0, motion = 0;
    float highest = 0, lowest = 0;
    for (size_t i = 0; i < print.slots.size(); ++i)
    {
        const auto& slot = print.slots[i];
        brightness += slot.brightness;
        change += slot.change;
        outside += slot.outside;
        colour += slot.colour;
        motion += slot.motion;
        highest = i == 0 ? slot.top : std::max (highest, slot.top);
        lowest = i == 0 ? slot.top : std::min (lowest, slot.top);
    }
    f[1] = clampChord (brightness / count, -1.0f, 1.0f);
    f[2] = clampChord (1.0f - change / count, -1.0f, 1.0f);
    f[3] = clampChord (3.0f * outside / count, -1.0f, 1.0f);
    f[4] = clampChord (colour / count, -1.0f, 1.0f);
    f[5] = clampChord (motion / count / 7.0f, 0.0f, 1.0f);
    int roots = 0;
    for (auto share : print.rootShare)
        roots += share > 0.02f ? 1 : 0;
    f[6] = std::min (1.0f, (float) roots / 8.0f);
    f[7] = highest != lowest ? clampChord ((highest - lowest) / 24.0f, 0.0f, 1.0f) : 0.0f;
    double weighted = 0, weight = 0;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j)
            if (i != j && print.moves[(size_t) i][(size_t) j] > 0)
            {
                weighted += print.moves[(size_t) i][(size_t) j] * fifthsDistance (i, j);
                weight += print.moves[(size_t) i][(size_t) j];
            }
    f[8] = weight > 0 ? clampChord ((float) (weighted / weight / 6.0), 0.0f, 1.0f) : 0.0f;
    return f;
}

std::vector<Figure> chordFigures (const ChordPrint& print, const ChordOptions& options, float W, float H)
{
    using chordprint::clampChord;
    std::vector<Figure> figures;
    if (print.slots.empty() || print.blocks.empty() || print.error.isNotEmpty() || ! (W > 1.0f) || ! (H > 1.0f))
        return figures;

    const auto features = chordFeatures (print);
    const float pi = juce::MathConstants<float>::pi;
    const float k = clampChord (options.wheelShare, 0.35f, 0.85f);
    const juce::Point<float> c { W / 2.0f, k * H / 2.0f };
    const float R0 = std::max (std::min (0.3f * W, 0.44f * k * H), 6.0f);
    const float S0 = k * H + 4.0f;
    const float SH = std::max (H - k * H - 4.0f - 2.0f, 6.0f);
    const auto angle = [pi] (int p) { return (float) chordprint::intervalClass (7 * p) / 12.0f * 2.0f * pi - pi / 2.0f; };
    const auto around = [] (juce::Point<float> centre, float radius, float a)
    { return centre + juce::Point<float> (radius * std::cos (a), radius * std::sin (a)); };
    const auto P = [&] (int p) { return around (c, 0.92f * R0, angle (p)); };
    const auto mask = options.figureMask;

    if ((mask & 0x01) != 0)
    {
        const auto frame = FigureColour::ramp (1, clampChord (featureAt (features, options.frameHue), -1.0f, 1.0f), 0.35f);
        figures.push_back (Figure::disc (c.x, c.y, R0, frame, 0.16f, 0.7f, false));
        figures.push_back (Figure::disc (c.x, c.y, 0.52f * R0, frame, 0.09f, 0.6f, false));
        for (int p = 0; p < 12; ++p)
            figures.push_back (Figure::line ({ around (c, 0.94f * R0, angle (p)), around (c, R0, angle (p)) },
                                             FigureColour::grey(), 0.35f, 0.6f));
        for (int i = 0; i < 4; ++i)
            figures.push_back (Figure::box ((float) i * W / 4.0f, S0, W / 4.0f - 1.0f, SH, frame,
                                            i % 2 == 0 ? 0.07f : 0.04f, 1.0f, true));
    }

    if ((mask & 0x02) != 0)
    {
        float m = 0;
        for (int i = 0; i < 12; ++i)
            for (int j = 0; j < 12; ++j)
                if (i != j)
                    m = std::max (m, print.moves[(size_t) i][(size_t) j]);
        if (m > 0)
            for (int i = 0; i < 12; ++i)
                for (int j = 0; j < 12; ++j)
                {
                    const float v = print.moves[(size_t) i][(size_t) j];
                    if (i == j || ! (v > 0.06f * m))
                        continue;
                    const float t = v / m;
                    // Moves that travel further round the circle bend closer to the centre.
                    const float b = juce::jlimit (0.0f, 1.0f, (float) fifthsDistance (i, j) / 6.0f * 0.6f + 0.15f);
                    const auto from = P (i), to = P (j);
                    const auto c1 = from + (c - from) * b, c2 = to + (c - to) * b;
                    Figure curve;
                    curve.kind = Figure::pathKind;
                    curve.colour = FigureColour::ramp (
                        1, clampChord (options.moveHue != 0 ? featureAt (features, options.moveHue) : print.rootBrightness[(size_t) j], -1.0f, 1.0f),
                        juce::jlimit (-1.0f, 1.0f, 1.0f - t));
                    curve.opacity = 0.25f + 0.6f * t;
                    curve.strokeWidth = 0.6f + 2.2f * t;
                    curve.segments.push_back ({ PathSegment::moveTo, from.x, from.y });
                    curve.segments.push_back ({ PathSegment::cubicTo, c1.x, c1.y, c2.x, c2.y, to.x, to.y });
                    figures.push_back (std::move (curve));
                }
    }

    if ((mask & 0x08) != 0)
        for (int p = 0; p < 12; ++p)
        {
            if (! (print.rootShare[(size_t) p] > options.minRootShare))
                continue;
            const int n = std::min (roundEven (print.rootColour[(size_t) p] * 3.6), 3);
            const auto centre = P (p);
            for (int r = 0; r < n; ++r)
            {
                const float rho = (float) r * std::max (0.055f * R0, 1.6f) + 0.2f * R0;
                const float sweep = (0.45f + 0.18f * (float) r) * pi;
                float theta = angle (p) - sweep / 2.0f;
                const float end = angle (p) + sweep / 2.0f;
                const auto Q = [&] (float a) { return around (centre, rho, a); };
                Figure arc;
                arc.kind = Figure::pathKind;
                arc.colour = FigureColour::ramp (1, clampChord (print.rootBrightness[(size_t) p], -1.0f, 1.0f), 0.2f);
                arc.opacity = 0.5f - 0.09f * (float) r;
                arc.strokeWidth = 0.9f;
                arc.segments.push_back ({ PathSegment::moveTo, Q (theta).x, Q (theta).y });
                for (int piece = 0; piece < 8 && end - theta >= 0.0001f; ++piece)
                {
                    const float next = std::min (end, theta + pi / 2.0f);
                    const float h = (next - theta) / (pi / 2.0f) * 0.5522848f * rho;
                    const auto a0 = Q (theta), a1 = Q (next);
                    arc.segments.push_back ({ PathSegment::cubicTo, a0.x - h * std::sin (theta), a0.y + h * std::cos (theta),
                                              a1.x + h * std::sin (next), a1.y - h * std::cos (next), a1.x, a1.y });
                    theta = next;
                }
                figures.push_back (std::move (arc));
            }
        }

    if ((mask & 0x04) != 0)
    {
        float s = 0;
        for (auto share : print.rootShare)
            s = std::max (s, share);
        if (s > 0)
            for (int p = 0; p < 12; ++p)
            {
                const auto at = P (p);
                if (! (print.rootShare[(size_t) p] > options.minRootShare))
                {
                    figures.push_back (Figure::disc (at.x, at.y, 1.2f, FigureColour::grey(), 0.4f, 1.0f, true));
                    continue;
                }
                const float t = print.rootShare[(size_t) p] / s;
                const float radius = (0.17f * t + 0.08f) * R0;
                const auto colour = FigureColour::ramp (1, clampChord (print.rootBrightness[(size_t) p], -1.0f, 1.0f), 0.0f);
                figures.push_back (Figure::disc (at.x, at.y, radius, colour, 0.5f * t + 0.35f, 1.0f, true));
                figures.push_back (Figure::disc (at.x, at.y, radius, colour, 0.7f, 0.8f, false));
            }
    }

    // The strip of the representative walk.
    const int n = (int) print.blocks.size();
    int hi = print.blocks[0].top, lo = print.blocks[0].bottom;
    for (const auto& b : print.blocks)
    {
        hi = std::max (hi, b.top);
        lo = std::min (lo, b.bottom);
    }
    const float sh = std::min ((SH - 4.0f) / (float) std::max (hi - lo, 8), SH / 26.0f);
    const float mid = (float) (hi + lo) / 2.0f;
    const auto y = [&] (int note) { return S0 + SH / 2.0f - ((float) note - mid) * sh; };
    const float sw = W / (float) n;

    if ((mask & 0x10) != 0)
    {
        const float y48 = y (48);
        const bool inside = y48 > S0 && y48 < S0 + SH;
        const float yLine = juce::jlimit (S0, S0 + SH, y48);
        figures.push_back (Figure::line ({ { 0.0f, yLine }, { W, yLine } }, FigureColour::grey(), inside ? 0.3f : 0.12f, 0.6f));
        const float g = std::min (0.18f * sw, 1.6f);
        for (int i = 0; i < n; ++i)
        {
            const auto& b = print.blocks[(size_t) i];
            const bool held = i > 0 && b.held;
            const float h = std::max ((float) (b.top - b.bottom) * sh, 2.5f);
            // A held chord reaches back over the gap, so it joins the chord it continues.
            const float x = (float) i * sw + (held ? -g : g);
            const float width = std::max (sw - (held ? 0.0f : 2.0f * g), 1.0f);
            const float top = y (b.top) < S0 ? S0 : std::min (y (b.top), S0 + SH - h);
            const auto colour = FigureColour::ramp (
                1, clampChord (options.ribbonHue != 0 ? featureAt (features, options.ribbonHue) : b.brightness, -1.0f, 1.0f), 0.0f);
            figures.push_back (Figure::box (x, top, width, h, colour, held ? 0.35f : 0.72f, 1.0f, true));
            if (! held)
                figures.push_back (Figure::box (x, top, width, h, colour, 0.9f, 0.7f, false));
            const int marks = std::min (roundEven (b.colour * 3.6), 3);
            for (int r = 0; r < marks; ++r)
            {
                const float my = top + (0.22f + 0.24f * (float) r) * h;
                figures.push_back (Figure::line ({ { x + 0.25f * width, my }, { x + 0.75f * width, my } }, colour, 0.5f, 0.7f));
            }
        }
    }

    if ((mask & 0x20) != 0 && n >= 2)
    {
        std::vector<juce::Point<float>> points;
        float travel = 0;
        for (int i = 0; i < n; ++i)
        {
            points.push_back ({ (float) i * sw + sw / 2.0f, juce::jlimit (S0 + 1.0f, S0 + SH - 1.0f, y (print.blocks[(size_t) i].top)) });
            if (i > 0)
                travel += (float) std::abs (print.blocks[(size_t) i].top - print.blocks[(size_t) i - 1].top);
        }
        const float meanMotion = travel / (float) std::max (n - 1, 1);
        const auto colour = FigureColour::ramp (1, clampChord (features[1] * 0.5f, -1.0f, 1.0f), 0.15f);
        if (meanMotion > options.motionThreshold)
        {
            Figure line;
            smoothPath (line, points, colour, 0.55f, 0.85f, 1.2f);
            figures.push_back (std::move (line));
        }
        else
            figures.push_back (Figure::line (std::move (points), colour, 0.85f, 1.2f));
    }

    const float ww = W / (float) std::max ((int) print.slots.size(), 1);
    if ((mask & 0x40) != 0)
        for (size_t i = 0; i < print.slots.size(); ++i)
        {
            const float f = print.slots[i].outside;
            if (f > 0.08f)
                figures.push_back (Figure::disc ((float) i * ww + ww / 2.0f, S0 - 3.0f, std::max (3.0f * f, 1.5f),
                                                 FigureColour::ramp (1, 0.6f, 0.0f), 0.55f * f + 0.35f, 0.9f, false));
        }

    if ((mask & 0x80) != 0)
    {
        int best = -1;
        float bestScore = -1.0f;
        for (size_t i = 0; i < print.slots.size(); ++i)
        {
            int roots = 0;
            float largest = 0;
            for (auto share : print.slots[i].roots)
            {
                roots += share > 0.02f ? 1 : 0;
                largest = std::max (largest, share);
            }
            const float score = std::min (1.0f, 0.25f * (float) roots) * (1.0f - largest);
            if (score > bestScore)
            {
                bestScore = score;
                best = (int) i;
            }
        }
        if (best >= 0 && bestScore >= 0.25f)
            addUndecidedMarker (figures, (float) best * ww + ww / 2.0f, S0 + SH / 2.0f, std::min (0.9f * ww, 0.3f * SH),
                                FigureColour::ramp (1, clampChord (print.slots[(size_t) best].brightness, -1.0f, 1.0f), 0.0f),
                                0.12f, 0.6f);
    }
    return figures;
}

juce::String chordCaption (const ChordPrint& print, const ChordFeatures& features)
{
    int roots = 0;
    for (auto share : print.rootShare)
        roots += share > 0.02f ? 1 : 0;
    juce::String text = print.name.isNotEmpty() ? print.name : juce::String ("chord style");
    text << " - " << roots << (roots == 1 ? " root" : " roots") << ", " << print.steps << " steps, " << print.seeds
         << " seeds; " << (features[1] >= 0 ? "bright " : "dark ") << roundEven (std::abs (features[1]) * 10.0) << "/10, vamp "
         << roundEven (features[2] * 100.0) << "%";
    return text;
}
} // namespace Gui::fingerprint
