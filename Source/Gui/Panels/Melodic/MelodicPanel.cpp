#include "Gui/Panels/Melodic/MelodicPanel.h"

#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Lanes/DeviationPanels.h"
#include "Gui/Panels/Melodic/PasteSpecial.h"
#include "Gui/Panels/Rhythm/RhythmPanel.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Sequencer/LaneFiring.h"
#include "Sequencer/MelodicSteps.h"
#include "Service/State/LaneTrees.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/OutputRouting.h"
#include "Service/State/StateTree.h"
#include "Service/State/TrigSpice.h"
#include "Style/Icons.h"
#include "Style/Menus.h"
#include "Style/TextMeasure.h"
#include "Utility/Log.h"

#include <cmath>

namespace Gui
{
namespace
{
namespace ids = StateTree::ids;

constexpr float cellInset = 4.0f;
constexpr float labelFontHeight = 16.0f;
constexpr float smallestLabelFont = 7.0f;
constexpr juce::uint32 laneShadeAlpha = 0x73;

/** 255 - (255 - c) / (1 + k) per channel, alpha kept. */
juce::Colour brighterBy (juce::Colour c, float k)
{
    auto up = [k] (juce::uint8 v) { return (juce::uint8) (255 - (int) ((255 - v) / (1.0f + k))); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

juce::Colour timesChannels (juce::Colour c, float k)
{
    auto mul = [k] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, (int) (v * k)); };
    return juce::Colour (mul (c.getRed()), mul (c.getGreen()), mul (c.getBlue()), c.getAlpha());
}

float snap (float v) { return std::round (v); }

juce::Rectangle<float> snapped (float x, float y, float w, float h)
{
    const float l = snap (x), t = snap (y), r = snap (x + w), b = snap (y + h);
    return { l, t, r - l, b - t };
}

double linearised (juce::uint8 channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
}

double labF (double t) { return t > 0.008856 ? std::cbrt (t) : 7.787 * t + 16.0 / 116.0; }

struct Lab
{
    double L = 0, a = 0, b = 0;
};

Lab toLab (juce::Colour c)
{
    const double r = linearised (c.getRed()), g = linearised (c.getGreen()), bl = linearised (c.getBlue());
    const double X = (0.4124 * r + 0.3576 * g + 0.1805 * bl) / 0.95047;
    const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
    const double Z = (0.0193 * r + 0.1192 * g + 0.9505 * bl) / 1.08883;
    return { 116.0 * labF (Y) - 16.0, 500.0 * (labF (X) - labF (Y)), 200.0 * (labF (Y) - labF (Z)) };
}

juce::Colour whiteToward (juce::Colour c, double t)
{
    return juce::Colours::white.interpolatedWith (c, (float) t);
}
} // namespace

//==============================================================================
/** What evaluating the line needs, set up once per paint or query: the message thread's lane
    context with the engine's pitch mapping and channel inputs. Not copyable: it points into
    itself. */
struct MelodicPanel::Reader
{
    explicit Reader (OstrelEngine& e) : engine (e)
    {
        lanes = engine.messageThreadLaneContext_();
        lanes.trigs = &engine.trigConditions;
        for (int d = 0; d < 2; ++d)
        {
            const auto* snapshot = lanes.snapshot;
            const int fallback = snapshot == nullptr ? d + 1 : (d == 0 ? snapshot->channelA : snapshot->channelB);
            distribution.baseChannels[(size_t) d]
                = juce::jlimit (1, 16, engine.routing != nullptr ? engine.routing->melodicRoute (d).routedChannel : fallback);
        }
        distribution.seeds = { (std::uint32_t) engine.seedA.load(), (std::uint32_t) engine.seedB.load() };
        distribution.routesDiffer = engine.routing != nullptr && engine.routing->melodicRoutesDiffer();
        environment.lanes = &lanes;
        environment.distribution = &distribution;
        environment.scaleRows = &engine.scaleRows;
        environment.userKeys = &engine.userScale.inEffect;
        environment.followActive = engine.chordStage.follow().active.load();
        environment.followShift = engine.chordStage.follow().shift.load();
        lanes.transposePitch = { &transposeForLanes, &environment };
        pass = ostrel::currentMelodicPass (lanes);
    }

    Reader (const Reader&) = delete;
    Reader& operator= (const Reader&) = delete;

    ostrel::MelodicStepContext stepContext (int offset, int count, int step) const noexcept
    {
        ostrel::MelodicStepContext c;
        c.environment = &environment;
        c.pass = pass;
        c.firstStep = offset;
        c.stepCount = std::max (count, 1);
        c.step = step;
        return c;
    }

    static int transposeForLanes (const void* user, int key, bool antiPatternSide)
    {
        return ostrel::transposePitch (*static_cast<const ostrel::MelodicEnvironment*> (user), key, false, true,
                                       antiPatternSide);
    }

    OstrelEngine& engine;
    ostrel::PassLaneContext lanes;
    ostrel::DistributionInputs distribution;
    ostrel::MelodicEnvironment environment;
    int pass = 0;
};

//==============================================================================
bool MelodicPanel::firesAt (const Reader& reader, int lane, int step, int offset, int count) noexcept
{
    return ostrel::evaluatePassLane (reader.lanes, lane, reader.pass, step, offset, std::max (count, 1), nullptr, 2,
                                     nullptr, -1)
           != 0;
}

void MelodicPanel::evaluatedPitch (const Reader& reader, int step, int offset, int count, int& octave,
                                   int& pitchClass, int* rawPitchClass) noexcept
{
    auto lane = [&] (int index, int levels)
    {
        return ostrel::evaluatePassLane (reader.lanes, index, reader.pass, step, offset, std::max (count, 1), nullptr,
                                         levels, nullptr, -1);
    };
    octave = lane (ostrel::octaveLane, 4);
    int key = lane (ostrel::keyLane, 12);
    if (const int shift = lane (ostrel::entropyLane, 2); shift != 0)
    {
        const int n = juce::jlimit (0, 127, key + shift + 12 * octave + 24);
        octave = n / 12 - 2;
        key = n % 12;
    }
    const bool anti = ostrel::usesAntiPattern (reader.lanes, step, offset, std::max (count, 1), reader.pass, -1);
    pitchClass = ((ostrel::transposePitch (reader.environment, key, false, true, anti) % 12) + 12) % 12;
    if (rawPitchClass != nullptr)
        *rawPitchClass = ((ostrel::transposePitch (reader.environment, key, false, false, anti) % 12) + 12) % 12;
}

void MelodicPanel::drawArrowIcon (juce::Graphics& g, bool up, juce::Colour colour, juce::RectanglePlacement placement,
                                  juce::Rectangle<float> box)
{
    const IconLogger logger = [] (const juce::String& message) { Utility::log ("%s", message.toRawUTF8()); };
    if (auto icon = loadTintedIcon (up ? "panel-arrow-up" : "panel-arrow-down", colour.withAlpha (1.0f), logger))
        icon->drawWithin (g, box, placement, colour.getFloatAlpha());
}

std::optional<juce::Colour> MelodicPanel::followArrowColour (const Reader& reader)
{
    if (! reader.environment.followActive)
        return std::nullopt;
    const int trained = engine.chordPatternIsTrained();
    const bool asIs = trained >= 0 ? trained > 0 : engine.chordTrainedAvailable();
    return juce::Colour (OstrelEngine::harmonisedColour (0xffa563f0u, asIs));
}

//==============================================================================
void paintCellGloss (juce::Graphics& g, juce::Colour colour, juce::Point<float> origin, juce::Point<float> size,
                     float strength)
{
    const juce::Graphics::ScopedSaveState saved (g);
    const juce::Rectangle<float> r (origin.x - 1.5f, origin.y - 1.5f, size.x + 3.0f, size.y + 3.0f);
    juce::Path clip;
    clip.addRoundedRectangle (r, 3.5f);
    g.reduceClipRegion (clip);
    const float x = r.getX(), y = r.getY(), W = r.getWidth(), H = r.getHeight();
    auto alpha = [strength] (float a) { return juce::jlimit (0.0f, 1.0f, a * strength); };

    g.setColour (brighterBy (colour, 0.6f).withAlpha (alpha (0.35f)));
    g.fillEllipse (x - 0.05f * W, y - 0.35f * H, 1.1f * W, 0.7f * H);
    g.setColour (brighterBy (colour, 0.3f).withAlpha (alpha (0.2f)));
    g.fillEllipse (x - 0.05f * W, y + 0.65f * H, 1.1f * W, 0.7f * H);
    g.setColour (brighterBy (colour, 0.25f).withAlpha (alpha (0.12f)));
    g.fillEllipse (x + 0.45f * W, y + 0.5f * H, 0.6f * W, 0.55f * H);
    g.setColour (colour.withAlpha (alpha (0.15f)));
    g.fillEllipse (x - 0.3f * W, y - 0.05f * H, 0.6f * W, 1.1f * H);
    g.fillEllipse (x + 0.7f * W, y - 0.05f * H, 0.6f * W, 1.1f * H);
}

//==============================================================================
MelodicPanel::MelodicPanel (OstrelEngine& e, StepsPanel& owner) : GridLanePanel (e, owner)
{
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (true);
    setTitle ("Note grid");
    channels.fill (-1);
}

MelodicPanel::~MelodicPanel() = default;

bool MelodicPanel::hitTest (int x, int y)
{
    return x >= 0 && x < getWidth() && y >= 0 && y < getHeight();
}

void MelodicPanel::parentHierarchyChanged()
{
    for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (auto* editor = dynamic_cast<Gui::EditorServices*> (p))
        {
            juce::Component::SafePointer<MelodicPanel> self (this);
            editor->hoverBubbles().registerInfo (
                *this,
                [self] (juce::Point<int> point)
                { return self != nullptr ? self->hoverInfo (point) : HoverBubbleManager::Info {}; },
                0);
            return;
        }
}

juce::String trigConditionExplanation (int kind)
{
    switch (kind)
    {
        case 1: return "Fill: plays only while Fill is on";
        case 2: return "Not fill: plays only while Fill is off";
        case 3: return "Previous: plays if the previous conditional step fired";
        case 4: return "Not previous: plays if the previous conditional step did not fire";
        case 5: return "Neighbour: plays if the lane below fired on this step";
        case 6: return "Not neighbour: plays if the lane below did not fire on this step";
        case 7: return "First: plays on the first loop only";
        case 8: return "Not first: every loop but the first";
        case 9: return "Last: plays on the last loop before a queued pattern change";
        case 10: return "Not last: plays on every other loop";
        default: return {};
    }
}

HoverBubbleManager::Info MelodicPanel::hoverInfo (juce::Point<int> point)
{
    HoverBubbleManager::Info info;
    if (grid == nullptr || ! grid->valid || grid->stepCount <= 0)
        return info;
    const int count = std::min (grid->stepCount, maxSteps);
    const int column = (int) std::floor (((float) point.x - grid->gridLeft()) / std::max (grid->columnWidth, 1.0f));
    if (column < 0 || column >= grid->visibleStepCount)
        return info;
    const int i = grid->firstVisible + column;
    if (i >= count)
        return info;

    Reader reader (engine);
    std::array<StepView, maxSteps> views {};
    std::array<ostrel::MelodicNoteSpan, maxSteps> spans {};
    evaluateWindow (reader, views, spans);

    // The note sounding at the step: a muted step still rung into by the note before belongs to
    // that note, and a step held on from earlier steps to the step that began it.
    int j = i;
    const bool muted = [&] (int s) { return views[(size_t) s].dim && views[(size_t) s].channel < 0; }(j);
    if (muted && j > 0 && tailGateAt (j - 1, reader.pass, grid->windowStart, count) > 0)
        --j;
    while (j > 0 && ! spans[(size_t) j].startsNote)
        --j;
    const auto& v = views[(size_t) j];
    if (! v.sounds && ! v.dim)
        return info;

    const auto c = content();
    float length = lengthColumnsOf (j, views, spans, count);
    const int end = std::min (j + spans[(size_t) j].tiedSteps, count - 1);
    if (const int tail = tailGateAt (end, reader.pass, grid->windowStart, count); tail > 0 && v.channel > 0)
        length = (float) (end - j + 1) + (float) tail / 100.0f;
    const float cw = std::max (grid->columnWidth, 1.0f);
    const float rowTop = c.tall ? c.top + (float) (11 - v.pitchClass) * c.keyHeight : c.top;
    const juce::Rectangle<float> bar (grid->gridLeft() + (float) (j - grid->firstVisible) * cw + cellInset,
                                      rowTop + cellInset - (float) getY(),
                                      std::max (length, 0.2f) * cw - 2.0f * cellInset, c.keyHeight - 2.0f * cellInset);
    if (! bar.contains (point.toFloat()))
        return info;

    const int d = grid->windowStart + j;
    info.title = "Step " + juce::String (j + 1);
    juce::String line = v.midiPitch <= 127 ? juce::MidiMessage::getMidiNoteName (v.midiPitch, true, true, 3)
                                           : juce::String();
    line << "  phrase " << (v.antiPattern ? "B" : "A");
    if (v.channel < 0 && ! v.sounds)
        line << "  muted";
    else
    {
        line << "  velocity " << v.velocityPercent << "%";
        if (v.accent)
            line << "  accent";
        if (v.slides)
            line << "  slide";
        if (v.ratchet)
            line << "  ratchet";
    }
    const auto condition = stepCondition (d);
    if (const auto label = trigConditionLabel ({ condition.prob, condition.cnd, condition.ratA, condition.ratB, condition.ratNot });
        label.isNotEmpty())
        line << "  [" << label << "]";
    const double stepMs = reader.lanes.snapshot != nullptr
                              ? ostrel::stepDuration (engine.currentTempo.load(), reader.lanes.snapshot->speed).milliseconds
                              : 0.0;
    if (const auto micro = microTimingLabel (v.micro, stepMs); micro.isNotEmpty())
        line << "  " << micro;
    info.holds.add (line);
    if (const auto description = trigConditionExplanation (condition.cnd); description.isNotEmpty())
        info.holds.add (description);
    if (v.channel > 0 && std::min ({ 0.16f * cw, 0.5f * bar.getHeight(), 9.0f }) >= 7.0f)
        info.holds.add ("MIDI channel " + juce::String (v.channel));

    auto target = bar.toNearestInt();
    if (v.accent)
        target = target.withTop (target.getY() - 6);
    info.anchor = target;
    return info;
}

MelodicPanel::Content MelodicPanel::content() const noexcept
{
    Content c;
    c.top = (float) getY();
    c.height = (float) std::max (getHeight(), 1);
    if (grid == nullptr || ! grid->valid)
        return c;
    if (getHeight() == std::max ((int) grid->rowHeight, 1) + 2)
    {
        c.top += 2.0f;
        c.height = std::max (c.height - 2.0f, 1.0f);
    }
    c.tall = 1.5f * grid->rowHeight <= c.height;
    c.keyHeight = c.tall ? c.height / 12.0f : grid->rowHeight;
    return c;
}

bool MelodicPanel::cursorCellBounds (juce::Rectangle<int>& out) const
{
    if (grid == nullptr || ! grid->valid)
        return false;
    const auto c = content();
    if (! c.tall)
        return false;
    const int step = juce::jlimit (0, std::max (grid->stepCount - 1, 0), cursorStep);
    const int row = juce::jlimit (0, 11, cursorRow);
    const float x = grid->gridLeft() + (float) (step - grid->firstVisible) * grid->columnWidth;
    const float y = c.top + (float) (11 - row) * c.keyHeight;
    const auto r = snapped (x, y, grid->columnWidth, c.keyHeight);
    out = r.toNearestInt();
    return true;
}

bool MelodicPanel::visibleGridArea (juce::Rectangle<float>& out) const
{
    juce::Rectangle<int> cell;
    if (! cursorCellBounds (cell))
        return false;
    const auto c = content();
    const float left = grid->gridLeft();
    const float right = left + (float) grid->visibleStepCount * grid->columnWidth;
    const float x0 = std::max (left, 0.0f), x1 = std::min (right, (float) getWidth());
    const float y0 = std::max (c.top, (float) getY()), y1 = std::min (c.top + c.height, (float) getBottom());
    out = { x0, y0, x1 - x0, y1 - y0 };
    return x1 > x0 && y1 > y0;
}

int MelodicPanel::tailGateAt (int column, int pass, int windowStart, int stepCount)
{
    if (column < 0 || column >= stepCount - 1)
        return 0;

    Reader reader (engine);
    const auto* snapshot = reader.lanes.snapshot;
    const std::uint64_t generation = snapshot != nullptr ? snapshot->generation : 0;
    ostrel::TrigFlags trigMutes {};
    if (reader.lanes.playing)
        engine.trigConditions.melodic.preview.load (trigMutes);
    auto& cache = tailGateCache;
    if (! (cache.valid && cache.pass == pass && cache.windowStart == windowStart && cache.stepCount == stepCount
           && cache.snapshot == snapshot && cache.generation == generation && cache.trigMutes == trigMutes))
    {
        int offset = 0;
        const int count = snapshot != nullptr ? std::min (ostrel::melodicStepWindow (reader.lanes, true, &offset), maxSteps) : 0;
        cache.gates.assign ((size_t) std::max (count, 0), 0);
        cache.offset = offset;
        reader.pass = pass;
        int start = -1, span = 0, gate = 0;
        for (int i = 0; i < count; ++i)
        {
            const int u = offset + i;
            const auto context = reader.stepContext (offset, count, u);
            ostrel::MelodicStepState state;
            if (ostrel::evaluateMelodicStep (context, u, state))
            {
                ostrel::MelodicNoteSpan noteSpan;
                ostrel::melodicNoteSpan (noteSpan, context, state, u, offset, count);
                if (noteSpan.startsNote)
                {
                    span = noteSpan.tiedSteps + 1;
                    gate = ostrel::melodicGatePercent (context, noteSpan.tiedSteps, u).value_or (0);
                    start = u;
                }
            }
            else
            {
                start = -1;
            }
            if (start >= 0 && u == start + span)
                cache.gates[(size_t) i] = gate;
        }
        cache.pass = pass;
        cache.windowStart = windowStart;
        cache.stepCount = stepCount;
        cache.snapshot = snapshot;
        cache.generation = generation;
        cache.trigMutes = trigMutes;
        cache.valid = true;
    }
    const int index = windowStart + column - cache.offset;
    return index >= 0 && index < (int) cache.gates.size() ? cache.gates[(size_t) index] : 0;
}

//==============================================================================
juce::uint32 MelodicPanel::noteColour (bool deviceB, int octave, int velocityPercent, bool accent, bool dim) noexcept
{
    const juce::Colour start (deviceB ? 0xff1414ffu : 0xffff0000u);
    const int hi = std::max ({ start.getRed(), start.getGreen(), start.getBlue() });
    const int lo = std::min ({ start.getRed(), start.getGreen(), start.getBlue() });
    const double V = hi / 255.0;
    const double S = hi > 0 ? (hi - lo) / (double) hi : 0.0;
    double H = 0.0;
    if (hi != lo)
    {
        const double r = start.getRed(), g = start.getGreen(), b = start.getBlue(), d = hi - lo;
        if (hi == start.getRed())
            H = std::fmod ((g - b) / d, 6.0);
        else if (hi == start.getGreen())
            H = (b - r) / d + 2.0;
        else
            H = (r - g) / d + 4.0;
        H /= 6.0;
        if (H < 0.0)
            H += 1.0;
    }

    const double Vp = deviceB ? V * (0.78 + 0.22 * octave / 4.0) : V * (0.72 + 0.28 * octave / 4.0);
    auto toByte = [] (double v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::floor (255.0 * v + 0.5)); };
    if (dim)
    {
        const auto grey = toByte (0.18 * Vp);
        return juce::Colour (grey, grey, grey).getARGB();
    }
    const double Sp = S * (accent ? 1.0 : 0.3 + 0.7 * velocityPercent / 100.0);
    auto channel = [&] (int n)
    {
        const double k = std::fmod (n + 6.0 * H, 6.0);
        return toByte (Vp * (1.0 - Sp * juce::jlimit (0.0, 1.0, std::min (k, 4.0 - k))));
    };
    return juce::Colour (channel (5), channel (3), channel (1)).getARGB();
}

double MelodicPanel::labDistance (juce::Colour a, juce::Colour b) noexcept
{
    const auto x = toLab (a), y = toLab (b);
    return std::sqrt ((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

double MelodicPanel::labelContrastBlend (juce::Colour c) noexcept
{
    c = c.withAlpha ((juce::uint8) 255);
    auto passes = [c] (double t)
    {
        const auto blended = whiteToward (c, t);
        return labDistance (c, blended) >= 45.0 && toLab (blended).L >= 70.0;
    };

    double t = 0.5;
    if (! passes (t))
    {
        t = 0.15;
        if (passes (t))
        {
            double lo = 0.15, hi = 0.5;
            for (int i = 0; i < 12; ++i)
            {
                const double mid = 0.5 * (lo + hi);
                (passes (mid) ? lo : hi) = mid;
            }
            t = lo;
        }
    }

    const double bound = toLab (c).L + 28.0;
    if (toLab (whiteToward (c, t)).L > bound)
    {
        double lo = t, hi = 1.0;
        for (int i = 0; i < 14; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (toLab (whiteToward (c, mid)).L > bound ? lo : hi) = mid;
        }
        t = hi;
    }
    return juce::jlimit (0.15, 1.0, t);
}

juce::ColourGradient MelodicPanel::slideGradient (juce::Colour a, juce::Colour b, float x1, float y1, float x2,
                                                  float y2, float k)
{
    const float alpha = a.getFloatAlpha();
    const std::array<juce::Point<float>, 4> points { { { 0.0f, alpha },
                                                       { 0.35f + 0.3f * k, (0.1f + 0.2f * k) * alpha },
                                                       { 0.55f + 0.25f * k, (0.03f + 0.1f * k) * alpha },
                                                       { 0.7f + 0.2f * k, 0.0f } } };
    auto alphaAt = [&points] (float p)
    {
        for (size_t i = 1; i < points.size(); ++i)
            if (p <= points[i].x)
            {
                const auto& l = points[i - 1];
                const auto& r = points[i];
                const float span = r.x - l.x;
                return span > 0.0f ? l.y + (r.y - l.y) * (p - l.x) / span : r.y;
            }
        return 0.0f;
    };
    auto colourAt = [&] (float p)
    {
        return a.withAlpha (1.0f).interpolatedWith (b.withAlpha (1.0f), std::min (p / 0.65f, 1.0f))
            .withAlpha (juce::jlimit (0.0f, 1.0f, alphaAt (p)));
    };

    juce::ColourGradient gradient (colourAt (0.0f), x1, y1, colourAt (1.0f), x2, y2, false);
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i].x > 0.0f && points[i].x < 1.0f)
            gradient.addColour (points[i].x, colourAt (points[i].x));
    gradient.addColour (0.65, colourAt (0.65f));
    return gradient;
}

//==============================================================================
juce::Rectangle<float> MelodicPanel::columnRect (int column, const Content& c) const noexcept
{
    return { grid->gridLeft() + (float) (column - grid->firstVisible) * grid->columnWidth, c.top, grid->columnWidth,
             c.height };
}

int MelodicPanel::columnAt (float x) const noexcept
{
    for (int i = 0; i < grid->visibleStepCount; ++i)
    {
        const int column = grid->firstVisible + i;
        const float left = std::round (grid->gridLeft() + (float) i * grid->columnWidth);
        if (x >= left && x < left + std::round (grid->columnWidth))
            return column;
    }
    return -1;
}

int MelodicPanel::rowAt (float y, const Content& c) const noexcept
{
    const float rowHeight = std::round (c.height / 12.0f);
    for (int row = 0; row < 12; ++row)
    {
        const float top = std::round (c.top + (float) (11 - row) * c.height / 12.0f);
        if (y >= top && y < top + rowHeight)
            return row;
    }
    return -1;
}

//==============================================================================
void MelodicPanel::paint (juce::Graphics& g)
{
    stepsPanel.updateGridGeometry();
    if (grid == nullptr || ! grid->valid)
        return;

    g.addTransform (juce::AffineTransform::translation (0.0f, (float) -getY()));
    const auto c = content();
    const float gridLeft = grid->gridLeft();
    const float cw = grid->columnWidth;
    const int drawnColumns = grid->pageCount >= 2 ? grid->pageSize : grid->visibleStepCount;
    const float gridWidth = (float) drawnColumns * cw;

    // Key rows: the five black-key rows banded, lines at their tops, at E|F and round the octave.
    if (c.tall)
    {
        g.setColour (juce::Colour (keyRowColour));
        auto line = [&] (float y)
        {
            if (gridWidth > 0.0f)
                g.fillRect (juce::Rectangle<float> (gridLeft, (float) (int) y, gridWidth, 1.0f));
        };
        line (c.top + 12.0f * c.keyHeight);
        for (int k : { 10, 8, 7, 5, 3, 1 })
        {
            if (k != 7 && c.keyHeight > 0.0f && gridWidth + 1.0f > 0.0f)
                g.fillRect (juce::Rectangle<float> (gridLeft, c.top + (float) k * c.keyHeight, gridWidth + 1.0f, c.keyHeight));
            line (c.top + (float) k * c.keyHeight);
        }
        line (c.top);
    }

    // Past the end of the pattern on a partly used last page.
    if (grid->visibleStepCount < drawnColumns)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) laneShadeAlpha));
        g.fillRect (juce::Rectangle<float> (gridLeft + (float) (grid->stepCount - grid->firstVisible) * cw, c.top,
                                            (float) (drawnColumns - grid->visibleStepCount) * cw, c.height));
    }

    // Column lines.
    const int stepCount = std::max (grid->stepCount, 1);
    const int keyCursor = engine.keyStepCursor.load();
    const int midiCursor = keyCursor >= 0 ? keyCursor % stepCount : -1;
    for (int i = 0; i <= std::max (drawnColumns, 1); ++i)
    {
        const int column = grid->firstVisible + i;
        if (c.height <= 0.0f)
            break;
        g.setColour (column > grid->stepCount ? juce::Colours::black.withAlpha ((juce::uint8) 0x59)
                     : column == midiCursor   ? juce::Colour (0xff555555u)
                                              : juce::Colours::black);
        g.fillRect (juce::Rectangle<float> ((float) (int) (gridLeft + (float) i * cw), c.top, 1.0f, c.height));
    }

    stepsPanel.drawBeatLines (g, grid->stepCount, gridLeft, cw, c.top, c.top + c.height, 0.35f, 0.2f);

    // Playhead.
    const int playing = stepsPanel.playingStep (grid->stepCount);
    if (playing >= grid->firstVisible && playing < grid->firstVisible + grid->visibleStepCount && cw - 8.0f > 0.0f
        && c.height - 8.0f > 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
        g.fillRoundedRectangle (columnRect (playing, c).getX() + 4.0f, c.top + 4.0f, cw - 8.0f, c.height - 8.0f, 5.0f);
    }

    if (c.tall && grid->gutterWidth > 0.0f && stepsPanel.viewValue (ids::showAutomation) == 0
        && stepsPanel.viewValue (ids::showDeviation) == 0)
        paintKeyboard (g, c);

    paintSteps (g, c);

    // The keyboard cursor: two physical pixels thick at any scale (1 logical pixel at scale 2).
    juce::Rectangle<int> cell;
    juce::Rectangle<float> area;
    const int cursor = juce::jlimit (0, std::max (grid->stepCount - 1, 0), cursorStep);
    if ((hasKeyboardFocus (false) || dragPainting != 0) && cursorCellBounds (cell) && visibleGridArea (area)
        && cursor >= grid->firstVisible && cursor < grid->firstVisible + grid->visibleStepCount && cell.getWidth() > 2
        && cell.getHeight() > 2)
    {
        const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
        const float t = s > 0.0f ? 2.0f / s : 2.0f;
        const auto outline = cell.toFloat().expanded (2.0f).getIntersection (area.reduced (t / 2.0f));
        if (outline.getWidth() > t && outline.getHeight() > t)
        {
            g.setColour (juce::Colour (cursorColour));
            g.drawRoundedRectangle (outline, 5.0f, t);
        }
    }
}

void MelodicPanel::paintKeyboard (juce::Graphics& g, const Content& c)
{
    const float keyWidth = grid->columnWidth * grid->gutterColumns - 3.0f;
    const float keyBoxHeight = c.keyHeight - 1.0f;
    const float x = (float) grid->inset + grid->leftMargin + 0.5f;
    if (keyWidth <= 0.0f || keyBoxHeight <= 0.0f)
        return;

    Reader reader (engine);
    const float p = std::min (0.15f * std::min (keyWidth, keyBoxHeight), 4.0f);
    const float a = std::max (0.5f * std::min (keyWidth, keyBoxHeight), 8.0f);
    const float w = keyWidth - 2.0f * p;
    const auto follow = followArrowColour (reader);

    // The row offset of the transposition and the root keys, so that an arrow marks only what the
    // scale moves: key i sits on the row of pitch class i + k.
    int k = 0;
    if (const auto* snapshot = reader.lanes.snapshot)
    {
        const std::int64_t transpose = (std::int64_t) snapshot->noteTranspose - reader.environment.followShift;
        k = (int) (((36 - transpose) % 12 + 12) % 12);
        if (snapshot->noteRootKey >= 0 && snapshot->noteRootKey <= 11)
            k += 11 - (snapshot->noteRootKey + (int) snapshot->pattern.rootKey);
    }

    for (int i = 0; i < 12; ++i)
    {
        const int pc = ((i + k) % 12 + 12) % 12;
        const float y = c.top + (float) (11 - pc) * c.keyHeight + 0.5f;
        const bool black = isBlackKey (pc);
        g.setColour (juce::Colour (black ? blackKeyColour : whiteKeyColour));
        g.fillRoundedRectangle (x, y, keyWidth, keyBoxHeight, 5.0f);

        if (reader.lanes.snapshot == nullptr)
            continue;
        const int mapped = ostrel::transposePitch (reader.environment, i, true, true, false);
        if (mapped == pc)
            continue;
        const juce::Rectangle<float> box (x + p + (std::max (w, 0.0f) - std::max (w, a)) / 2.0f,
                                          y + p + (std::max (keyBoxHeight - 2.0f * p, 0.0f) - a) / 2.0f,
                                          std::max (w, a), a);
        if (box.isEmpty())
            continue;
        const auto colour = follow.has_value() ? *follow : black ? juce::Colour (0xff333333u) : juce::Colour (0xff2a2a2au);
        drawArrowIcon (g, mapped > pc, colour, juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid, box);
    }
}

void MelodicPanel::evaluateWindow (const Reader& reader, std::array<StepView, maxSteps>& views,
                                   std::array<ostrel::MelodicNoteSpan, maxSteps>& spans)
{
    channels.fill (-1);
    const auto* snapshot = reader.lanes.snapshot;
    const int offset = grid->windowStart;
    const int count = std::min (grid->stepCount, maxSteps);
    if (snapshot == nullptr)
        return;
    for (int s = 0; s < count; ++s)
    {
        const int u = offset + s;
        const auto context = reader.stepContext (offset, count, u);
        ostrel::MelodicStepState state;
        auto& v = views[(size_t) s];
        if (! ostrel::evaluateMelodicStep (context, u, state))
        {
            // A muted step is drawn grey where it would sound.
            v.dim = true;
            v.deviceB = firesAt (reader, ostrel::deviceLane, u, offset, count);
            evaluatedPitch (reader, u, offset, count, v.octave, v.pitchClass, &v.rawPitchClass);
            v.midiPitch = juce::jlimit (0, 127, v.pitchClass + 12 * v.octave + 24);
            v.lengthPercent = juce::jlimit (0, 100, (int) snapshot->noteLength);
            v.antiPattern = ostrel::usesAntiPattern (reader.lanes, u, offset, count, reader.pass, -1);
            readConditionAndMicro (reader, u, v);
            continue;
        }
        v.sounds = ! state.rest;
        v.dim = state.rest;
        v.deviceB = state.device == ostrel::deviceB;
        v.accent = state.accent;
        v.slides = state.slide;
        v.ratchet = state.ratchet;
        v.lengthPercent = state.length;
        v.velocityPercent = state.velocity;
        v.octave = state.octave;
        v.pitchClass = ((state.pitch % 12) + 12) % 12;
        {
            int octave = 0, snappedClass = 0;
            evaluatedPitch (reader, u, offset, count, octave, snappedClass, &v.rawPitchClass);
            // The raw class belongs to the class the note sounds; where the two readings part, no arrow.
            if (snappedClass != v.pitchClass)
                v.rawPitchClass = v.pitchClass;
        }
        v.midiPitch = juce::jlimit (0, 127, state.note);
        v.antiPattern = ostrel::usesAntiPattern (reader.lanes, u, offset, count, reader.pass, -1);
        readConditionAndMicro (reader, u, v);
        v.channel = ostrel::melodicStepChannel (context, state.device, u);
        channels[(size_t) s] = v.channel;
        ostrel::melodicNoteSpan (spans[(size_t) s], context, state, u, offset, count);
        if (s == 0 && ! spans[0].startsNote)
        {
            // Held on from the last step of the pass before, whose note is drawn at the far end
            // of the row and never reaches back here: the first step draws the note itself.
            state.prevSlide = false;
            ostrel::melodicNoteSpan (spans[0], context, state, u, offset, count);
        }
    }
}

void MelodicPanel::readConditionAndMicro (const Reader& reader, int step, StepView& v) noexcept
{
    const auto* snapshot = reader.lanes.snapshot;
    if (snapshot == nullptr || step < 0 || step >= maxSteps)
        return;
    // Conditions live on the pattern side only; micro timing on each side.
    const auto& row = snapshot->pattern.steps[(size_t) step];
    auto& c = v.condition;
    c.prob = juce::jlimit (0, 100, (int) row[(size_t) ostrel::melodicColumn::prob]);
    c.cnd = juce::jlimit (0, 10, (int) row[(size_t) ostrel::melodicColumn::cnd]);
    c.ratB = juce::jlimit (1, 8, (int) row[(size_t) ostrel::melodicColumn::ratB]);
    c.ratA = juce::jlimit (1, c.ratB, (int) row[(size_t) ostrel::melodicColumn::ratA]);
    c.ratNot = row[(size_t) ostrel::melodicColumn::ratNot] != 0 && c.ratB >= 2;
    const auto& side = v.antiPattern ? snapshot->antiPattern : snapshot->pattern;
    v.micro = juce::jlimit (ostrel::minMelodicMicro, ostrel::maxMelodicMicro,
                            (int) side.steps[(size_t) step][(size_t) ostrel::melodicColumn::micro]);
}

float MelodicPanel::lengthColumnsOf (int s, const std::array<StepView, maxSteps>& views,
                                     const std::array<ostrel::MelodicNoteSpan, maxSteps>& spans, int count) noexcept
{
    const auto& v = views[(size_t) s];
    const auto& span = spans[(size_t) s];
    const int lastOfNote = std::min (s + span.tiedSteps, count - 1);
    const bool glides = span.tiedSteps > 0 ? spans[(size_t) lastOfNote].glidesToNext : span.glidesToNext;
    const float gate = glides ? 100.0f : (float) views[(size_t) lastOfNote].lengthPercent;
    return span.tiedSteps > 0 ? (float) span.tiedSteps + gate / 100.0f
           : glides           ? 1.0f
                              : (float) v.lengthPercent / 100.0f;
}

void MelodicPanel::paintSteps (juce::Graphics& g, const Content& c)
{
    Reader reader (engine);
    channels.fill (-1);
    const auto* snapshot = reader.lanes.snapshot;
    const int offset = grid->windowStart;
    const int count = std::min (grid->stepCount, maxSteps);
    if (snapshot == nullptr || count <= 0)
        return;

    // The trig preview is the display's table: it mutes steps of the drawn pass only.
    ostrel::TrigPassInputs trigInputs;
    trigInputs.transportStep = reader.lanes.stepCounter;
    trigInputs.fill = engine.trigConditions.fill.load();
    ostrel::refreshMelodicTrigPreview (engine.trigConditions.melodic, *snapshot, count, trigInputs,
                                       engine.playing.load() && reader.lanes.stepCounter >= 0);

    std::array<StepView, maxSteps> views {};
    std::array<ostrel::MelodicNoteSpan, maxSteps> spans {};
    evaluateWindow (reader, views, spans);

    const juce::Graphics::ScopedSaveState saved (g);
    const float gridLeft = grid->gridLeft();
    const float cw = grid->columnWidth;
    g.reduceClipRegion (juce::Rectangle<float> (snap (gridLeft), -100000.0f, snap (128.0f * cw), 200000.0f).toNearestInt());
    const auto clip = g.getClipBounds();
    const float colUnit = std::max (cw, 1.0f);
    const int first = std::max (grid->firstVisible, grid->firstVisible + (int) std::floor (((float) clip.getX() - gridLeft) / colUnit)
                                                         - std::max (longestSpan, 0));
    const int last = std::min ({ grid->firstVisible + std::max (grid->visibleStepCount, 0), count,
                                 std::max (first, grid->firstVisible
                                                      + (int) std::floor (((float) std::max (clip.getRight() - 1, clip.getX()) - gridLeft) / colUnit)
                                                      + 1) });

    // A device that plays its own part: its steps are shaded while the melodic part still
    // plays here (muted, everything is dim anyway).
    if (melodicMute == nullptr)
        melodicMute = engine.apvts.getRawParameterValue ("MELODIC:MUTE");
    const bool ownedA = snapshot->deviceOwnedA != 0, ownedB = snapshot->deviceOwnedB != 0;
    if ((ownedA || ownedB) && melodicMute != nullptr && melodicMute->load() < 0.5f)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
        int runStart = -1;
        for (int s = first; s <= last; ++s)
        {
            const bool owned = s < last && (views[(size_t) s].deviceB ? ownedB : ownedA);
            if (owned && runStart < 0)
                runStart = s;
            else if (! owned && runStart >= 0)
            {
                g.fillRect (gridLeft + (float) (runStart - grid->firstVisible) * cw, c.top, (float) (s - runStart) * cw, c.height);
                runStart = -1;
            }
        }
    }

    const bool lanesShown = c.tall
                            && (stepsPanel.viewValue (StateTree::ids::showAutomation) != 0
                                || stepsPanel.viewValue (StateTree::ids::showDeviation) != 0);
    const bool runOn = engine.playing.load();
    const int playingStep = stepsPanel.playingStep (grid->stepCount);
    const float rowHeight = c.keyHeight;
    auto rowTop = [&] (int pitchClass) { return c.tall ? c.top + (float) (11 - pitchClass) * rowHeight : c.top; };
    auto xOf = [&] (int s) { return gridLeft + (float) (s - grid->firstVisible) * cw; };
    auto shade = [&] (juce::Colour colour)
    {
        if (lanesShown)
            colour = colour.withMultipliedBrightness (0.4f);
        return runOn ? colour : colour.withAlpha ((juce::uint8) 0x80);
    };
    auto lightOf = [&] (const StepView& v)
    {
        const juce::Colour base (noteColour (v.deviceB, v.octave, v.velocityPercent, v.accent, v.dim));
        return shade (base.interpolatedWith (juce::Colours::white, 0.5f));
    };

    for (int s = first; s < last; ++s)
    {
        const auto& v = views[(size_t) s];
        const auto& span = spans[(size_t) s];
        if (! v.sounds && ! v.dim)
            continue;
        if (v.dim && tailGateAt (s - 1, reader.pass, offset, count) > 0)
            continue;
        if (! span.startsNote)
            continue;

        const bool isPlaying = ! v.dim && s == playingStep;
        const juce::Colour base = shade (juce::Colour (noteColour (v.deviceB, v.octave, v.velocityPercent, v.accent, v.dim)));
        const juce::Colour light = lightOf (v);
        juce::Colour fill = timesChannels (base, 0.5f);
        auto outline = base;
        const juce::Colour text = brighterBy (base, 0.8f);
        if (s == playingStep)
        {
            fill = lanesShown ? juce::Colour (0xff2f2f2fu) : juce::Colours::white;
            outline = lanesShown ? juce::Colour (0xff808080u) : juce::Colours::white;
        }
        else if (span.tiedSteps > 0 && playingStep > s && playingStep <= s + span.tiedSteps)
        {
            fill = juce::Colours::white;
        }

        const int lastOfNote = std::min (s + span.tiedSteps, count - 1);
        const auto& lastView = views[(size_t) lastOfNote];
        const auto& next = views[(size_t) ((lastOfNote + 1) % count)];
        const bool glides = span.tiedSteps > 0 ? spans[(size_t) lastOfNote].glidesToNext : span.glidesToNext;
        const float lengthColumns = lengthColumnsOf (s, views, spans, count);
        longestSpan = std::max (longestSpan, span.tiedSteps);

        const float x = xOf (s) + cellInset;
        const float y = rowTop (v.pitchClass) + cellInset;
        const float w = std::max (0.2f, lengthColumns) * cw - 2.0f * cellInset;
        const float h = rowHeight - 2.0f * cellInset;
        const auto cellRect = snapped (x, y, w, h);

        auto drawBlock = [&] (juce::Rectangle<float> r)
        {
            if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
                return;
            g.setColour (fill.withAlpha (1.0f));
            g.fillRoundedRectangle (r, 2.0f);
            paintCellGloss (g, fill.withAlpha (1.0f), r.getPosition(), { r.getWidth(), r.getHeight() }, 1.0f);
            g.setColour (outline.withAlpha (1.0f));
            g.drawRoundedRectangle (r, 2.0f, 2.1f);
            if (v.antiPattern && ! isPlaying && r.getWidth() >= 3.0f && r.getHeight() >= 3.0f)
            {
                g.setColour (whiteToward (base, labelContrastBlend (base)).withAlpha (1.0f));
                g.drawRoundedRectangle (r.reduced (0.5f), 1.5f, 1.0f);
            }
            const auto box = r.reduced (3.0f, 0.0f);
            const auto name = juce::MidiMessage::getMidiNoteName (v.midiPitch, true, true, 3);
            juce::Font font (labelFontHeight);
            while (font.getHeight() > smallestLabelFont && ostrel::textWidth (font, name) > box.getWidth())
                font.setHeight (std::max (smallestLabelFont, font.getHeight() - 1.0f));
            if (ostrel::textWidth (font, name) <= box.getWidth() && font.getHeight() <= box.getHeight() + 4.0f)
            {
                g.setColour (isPlaying ? juce::Colour (0xffd3d3d3u) : text.withAlpha (1.0f));
                g.setFont (font);
                g.drawText (name, box, juce::Justification::centred, false);
            }
        };

        auto mainBlock = cellRect;
        const float firstWidth = 0.25f * cw - 7.0f;
        const float secondLeft = cellRect.getX() + 0.25f * cw - 2.0f;
        if (v.ratchet && firstWidth > 0.0f && cellRect.getRight() - secondLeft > 0.0f)
        {
            const auto firstBlock = snapped (cellRect.getX(), cellRect.getY(), firstWidth, cellRect.getHeight());
            drawBlock (firstBlock);
            if (v.accent)
            {
                g.setColour (isPlaying ? juce::Colours::white : light);
                g.fillRect (firstBlock.getX(), firstBlock.getY() - 4.0f - 1.5f, firstBlock.getWidth(), 3.0f);
            }
            mainBlock = snapped (secondLeft, cellRect.getY(), cellRect.getRight() - secondLeft, cellRect.getHeight());
        }
        if (mainBlock.getWidth() > 0.0f && mainBlock.getHeight() > 0.0f)
        {
            drawBlock (mainBlock);
        }
        else
        {
            g.setColour (base);
            g.fillRect (cellRect.getX(), rowTop (v.pitchClass) + 4.0f, 2.0f, std::max (rowHeight - 8.0f, 1.0f));
        }

        // Channel number.
        const float f = std::min ({ 0.16f * cw, 0.5f * mainBlock.getHeight(), 9.0f });
        if (v.channel > 0 && f >= 7.0f)
        {
            g.setColour (text.withAlpha ((juce::uint8) 0xe6));
            g.setFont (juce::Font (f));
            g.drawText (juce::String (v.channel),
                        juce::Rectangle<float> (mainBlock.getRight() - 3.0f - 1.7f * f, mainBlock.getY() + 1.0f, 1.7f * f, f + 2.0f),
                        juce::Justification (34), false);
        }

        // Trig condition badge: white while it decides whether a sounding step plays.
        const auto& cond = v.condition;
        const bool conditioned = cond.prob < 100 || cond.cnd != 0 || cond.ratB >= 2;
        drawConditionBadge (g, cond.prob, cond.cnd, cond.ratA, cond.ratB, cond.ratNot, mainBlock,
                            conditioned && ! v.dim && runOn ? 0xffffffffu : text.withAlpha (1.0f).getARGB());

        if (v.micro != 0)
            drawMicroTimingMark (g, v.micro, text.withAlpha (1.0f).getARGB(), mainBlock);

        if (v.accent)
        {
            g.setColour (isPlaying ? juce::Colours::white : light);
            g.fillRect (mainBlock.getX(), mainBlock.getY() - 4.0f - 1.5f, mainBlock.getWidth(), 3.0f);
        }

        // Where the scale moved the note: an arrow in the row it was written in, pointing to where it sounds.
        if (c.tall && v.rawPitchClass != v.pitchClass)
        {
            const auto follow = followArrowColour (reader);
            auto colour = follow.has_value() ? *follow
                          : s == playingStep ? brighterBy (juce::Colour (0xffd3d3d3u), 0.4f)
                          : v.dim            ? juce::Colour (0xff808080u)
                                             : juce::Colour (v.deviceB ? 0xff1414ffu : 0xffff0000u);
            if (lanesShown)
                colour = colour.withMultipliedBrightness (0.4f);
            colour = colour.withAlpha (isBlackKey (v.rawPitchClass) ? 0.4f : 0.5f);
            const float bw = mainBlock.getWidth(), bh = cellRect.getHeight();
            const float side = std::min (bw, bh);
            const float pad = std::min (0.15f * side, 4.0f);
            const float a = std::max (0.5f * side, 8.0f);
            const float inner = bw - 2.0f * pad;
            const float bx = mainBlock.getX(), by = rowTop (v.rawPitchClass) + cellInset;
            const juce::Rectangle<float> box (bx + pad + (std::max (inner, 0.0f) - std::max (inner, a)) / 2.0f,
                                              by + pad + (std::max (bh - 2.0f * pad, 0.0f) - a) / 2.0f,
                                              std::max (inner, a), a);
            if (! box.isEmpty())
                drawArrowIcon (g, v.rawPitchClass < v.pitchClass, colour,
                               juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid, box);
        }

        // Tail: the gate rings on into a muted next step.
        const int tail = tailGateAt (s, reader.pass, offset, count);
        if (tail > 0 && s + 1 < count && ! views[(size_t) s + 1].sounds)
        {
            g.setColour (s + 1 == playingStep ? juce::Colours::white : light);
            const float tx = ((float) tail / 100.0f + 1.0f) * cw + xOf (s);
            g.fillRect (tx - 1.5f, rowTop (v.pitchClass) + 4.0f, 3.0f, rowHeight - 8.0f);
        }

        // Slide into another pitch: the bar at the boundary and, two rows or more away, the connector.
        if (glides && next.sounds && next.midiPitch != lastView.midiPitch)
        {
            const int nextStep = (lastOfNote + 1) % count;
            const juce::Colour source = nextStep == playingStep ? juce::Colours::white : light;
            const float xBar = xOf (lastOfNote + 1);
            if (c.tall)
            {
                const int pcThis = lastView.pitchClass, pcNext = next.pitchClass;
                float barTop = rowTop (pcThis) + 4.0f, barBottom = rowTop (pcThis) + rowHeight - 4.0f;
                if (pcNext == pcThis + 1)
                    barTop -= rowHeight;
                else if (pcNext == pcThis - 1)
                    barBottom += rowHeight;

                if (std::abs (pcNext - pcThis) >= 2)
                {
                    const float X0 = xOf (nextStep);
                    const float f2 = spans[(size_t) nextStep].tiedSteps > 0 ? 1.0f : (float) next.lengthPercent / 100.0f;
                    const float r = next.ratchet ? 0.5f : 1.0f;
                    const float xEnd = X0 - 8.0f + 0.95f * ((cw - 16.0f) * f2 * r + 16.0f);
                    const bool up = pcNext > pcThis;
                    const float y1 = up ? cellRect.getY() + 1.0f : cellRect.getBottom() - 1.0f;
                    const float y2 = up ? rowTop (pcNext) + rowHeight + 4.0f : rowTop (pcNext) - 4.0f;
                    juce::Path path;
                    path.startNewSubPath (X0 - 1.5f, y1);
                    path.lineTo (X0 - 1.5f, y2);
                    path.lineTo (xEnd, y2);
                    path.quadraticTo (X0, (y1 + y2) / 2.0f, X0 + 1.5f, y1);
                    path.closeSubPath();
                    const juce::Graphics::ScopedSaveState connectorState (g);
                    g.excludeClipRegion (juce::Rectangle<int> ((int) std::floor (xBar - 1.5f), (int) barTop - 1,
                                                               (int) std::ceil (xBar + 1.5f) - (int) std::floor (xBar - 1.5f),
                                                               (int) (barBottom - barTop) + 3));
                    if (! g.isClipEmpty())
                    {
                        const float k = juce::jlimit (0.0f, 1.0f, (float) (std::abs (pcNext - pcThis) - 2) * 0.125f);
                        g.setGradientFill (slideGradient (source, lightOf (next), X0, y1, xEnd, y2, k));
                        g.fillPath (path);
                    }
                }
                g.setColour (source);
                g.fillRect (xBar - 1.5f, barTop, 3.0f, barBottom - barTop);
                if (lastOfNote == count - 1 && grid->firstVisible == 0)
                    g.fillRect (xOf (0) - 1.5f, barTop, 3.0f, barBottom - barTop);
            }
            else
            {
                g.setColour (source);
                g.fillRect (xBar - 1.5f, c.top + 4.0f, 3.0f, rowHeight - 8.0f);
                if (lastOfNote == count - 1 && grid->firstVisible == 0)
                    g.fillRect (xOf (0) - 1.5f, c.top + 4.0f, 3.0f, rowHeight - 8.0f);
            }
        }
    }
}

//==============================================================================
void MelodicPanel::writePitchRow (int column, int row)
{
    if (grid == nullptr || ! grid->valid)
        return;
    Reader reader (engine);
    const int s = grid->windowStart + column;
    const int count = std::max (grid->stepCount, 1);
    if (s < 0 || s >= maxSteps || reader.lanes.snapshot == nullptr)
        return;
    const bool side = ostrel::usesAntiPattern (reader.lanes, s, grid->windowStart, count, reader.pass, -1);
    const int r = juce::jlimit (0, 11, row);
    const int t = ostrel::transposePitch (reader.environment, r, true, false, side);
    engine.setLaneStepValue (s, ostrel::keyLane, 2 * r - t, side);
}

void MelodicPanel::repaintCursorCell()
{
    juce::Rectangle<int> cell;
    juce::Rectangle<float> area;
    if (! cursorCellBounds (cell) || ! visibleGridArea (area))
        return;
    const auto part = cell.toFloat().getIntersection (area).expanded (3.0f).translated (0.0f, (float) -getY());
    repaint (part.getSmallestIntegerContainer().getIntersection (getLocalBounds()));
}

void MelodicPanel::mouseDown (const juce::MouseEvent& e)
{
    if (grid == nullptr || ! grid->valid)
        return;
    const auto c = content();
    if (e.mods.isPopupMenu())
    {
        const int column = (int) std::floor (((float) e.x - grid->gridLeft()) / std::max (grid->columnWidth, 1.0f));
        if (column < 0)
        {
            showSpiceMenu (e.getScreenPosition());
            return;
        }
        if (column >= grid->visibleStepCount)
            return;
        const int step = grid->firstVisible + column;
        const float y = (float) (e.y + getY());
        if (step >= grid->stepCount || y < c.top || y >= c.top + c.height)
            return;
        if (c.tall)
        {
            Reader reader (engine);
            int octave = 0, pitchClass = 0;
            evaluatedPitch (reader, grid->windowStart + step, grid->windowStart, grid->stepCount, octave, pitchClass);
            const float rowTop = c.top + (float) (11 - pitchClass) * c.keyHeight;
            if (y < rowTop || y >= rowTop + c.keyHeight)
                return;
        }
        showStepMenu (step, e.getScreenPosition());
        return;
    }
    if (! c.tall)
        return;

    const auto now = (int) juce::Time::getMillisecondCounter();
    if (now - stepsPanel.lastGridClickMs <= 100 && stepsPanel.lastGridClickMs != 0)
        return;
    dragPoint = { e.x, e.y + getY() };
    const float y = (float) dragPoint.y;
    if (y < std::round (c.top) || y >= std::round (c.top) + std::round (c.height))
        return;
    const int column = columnAt ((float) dragPoint.x);
    if (column < 0)
        return;
    stepsPanel.lastGridClickMs = now;
    cursorStep = juce::jlimit (0, std::max (grid->stepCount - 1, 0), column);
    const int row = rowAt (y, c);
    if (row < 0)
        return;

    cursorRow = row;
    dragPainting = 1;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The drag reaches itemDragMove for the pressed cell before startDragging returns: the
    // stroke's step is begun first, or that write would join the user's previous step.
    engine.undoManager.beginNamedTransaction (editTransaction, {});
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        juce::Image image (juce::Image::ARGB, 1, 1, true);
        container->startDragging (dragDescription, this, juce::ScaledImage (image, 1.0), false);
    }
    if (getWantsKeyboardFocus() && getParentComponent() != nullptr && isShowing() && ! hasKeyboardFocus (false))
        grabKeyboardFocus();
    if (dragPainting == 1)
        writePitchRow (cursorStep, row);
}

bool MelodicPanel::isInterestedInDragSource (const SourceDetails&)
{
    return dragPainting != 0;
}

void MelodicPanel::itemDragMove (const SourceDetails& details)
{
    if (grid == nullptr || ! grid->valid || dragPainting == 0)
        return;
    dragPoint = { details.localPosition.x, details.localPosition.y + getY() };
    if (grid->visibleStepCount <= 0 || dragPainting != 1)
        return;
    const auto c = content();
    const float y = (float) dragPoint.y;
    if (y < std::round (c.top) || y >= std::round (c.top) + std::round (c.height))
        return;
    const int row = rowAt (y, c);
    const int column = columnAt ((float) dragPoint.x);
    if (row < 0 || column < 0)
        return;
    repaintCursorCell();
    cursorStep = juce::jlimit (0, std::max (grid->stepCount - 1, 0), column);
    cursorRow = row;
    repaintCursorCell();
    writePitchRow (cursorStep, row);
}

bool MelodicPanel::keyPressed (const juce::KeyPress& key)
{
    juce::Rectangle<int> cell;
    if (grid == nullptr || ! grid->valid || ! cursorCellBounds (cell))
        return false;
    const bool plain = ! key.getModifiers().isAnyModifierKeyDown();
    const int code = key.getKeyCode();
    if (plain && code == juce::KeyPress::escapeKey)
    {
        giveAwayKeyboardFocus();
        return true;
    }

    const int n = std::max (grid->stepCount, 1);
    cursorStep = juce::jlimit (0, n - 1, cursorStep);
    cursorRow = juce::jlimit (0, 11, cursorRow);
    if (! plain)
        return false;

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        cursorStep = (n + cursorStep + (code == juce::KeyPress::leftKey ? -1 : 1)) % n;
        if (cursorStep < grid->firstVisible || cursorStep >= grid->firstVisible + grid->visibleStepCount)
            stepsPanel.setShownPage (cursorStep / std::max (grid->pageSize, 1));
    }
    else if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        cursorRow = juce::jlimit (0, 11, cursorRow + (code == juce::KeyPress::upKey ? 1 : -1));
    }
    else if (code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey)
    {
        engine.undoManager.beginNamedTransaction (editTransaction, "step " + juce::String (grid->windowStart + cursorStep + 1));
        writePitchRow (cursorStep, cursorRow);
    }
    else
    {
        return false;
    }
    repaint();
    return true;
}

void MelodicPanel::focusGained (FocusChangeType)
{
    repaint();
}

void MelodicPanel::focusLost (FocusChangeType)
{
    repaint();
}

//==============================================================================
namespace
{
struct ConditionKind
{
    int kind;
    const char* text;
};

// The kinds a melodic step offers, in menu order (the neighbour kinds belong to rhythm lanes).
constexpr ConditionKind melodicConditionKinds[] = { { 0, "None" }, { 1, "FILL" },    { 2, "not FILL" },
                                                    { 7, "1ST" },  { 8, "not 1ST" }, { 9, "LST" },
                                                    { 10, "not LST" }, { 3, "PRE" }, { 4, "not PRE" } };

struct Ratio
{
    int a, b;
};

/** The ratios after "Off", in id order from 769. */
std::vector<Ratio> ratioRows()
{
    std::vector<Ratio> rows { { 1, 2 }, { 2, 2 } };
    for (int b = 3; b <= 8; ++b)
        for (int a = 1; a <= b; ++a)
            if (! (a == 8 && b == 8))
                rows.push_back ({ a, b });
    rows.push_back ({ 8, 8 });
    return rows;
}

constexpr int onOffLanes[] = { ostrel::muteLane,   ostrel::deviceLane,  ostrel::accentLane,
                               ostrel::slideLane,  ostrel::ratchetLane, ostrel::lengthLane,
                               ostrel::patternLane, ostrel::velocityLane, ostrel::entropyLane };
} // namespace

MelodicPanel::Condition MelodicPanel::stepCondition (int s) const
{
    Condition c;
    OstrelEngine::melodicStepCondition (engine.state, juce::jlimit (0, maxSteps - 1, s), c.prob, c.cnd, c.ratA, c.ratB,
                                        c.ratNot);
    c.prob = juce::jlimit (0, 100, c.prob);
    c.cnd = juce::jlimit (0, 10, c.cnd);
    c.ratB = juce::jlimit (1, 8, c.ratB);
    c.ratA = juce::jlimit (1, c.ratB, c.ratA);
    return c;
}

int MelodicPanel::rotatedIndex (int lane, int m) const
{
    if (grid == nullptr || ! grid->valid)
        return 0;
    const int n = std::max (grid->stepCount, 1);
    return juce::jlimit (0, maxSteps - 1, rotatedLaneStep (m, n, melodicLaneRotation (engine, lane), grid->windowStart));
}

std::vector<MelodicPanel::StepAspect> MelodicPanel::stepAspects (int m)
{
    std::vector<StepAspect> aspects;
    if (grid == nullptr || ! grid->valid)
        return aspects;
    Reader reader (engine);
    const int s = juce::jlimit (0, maxSteps - 1, grid->windowStart + m);
    const int count = std::max (grid->stepCount, 1);
    const bool side = ostrel::usesAntiPattern (reader.lanes, s, grid->windowStart, count, reader.pass, -1);
    const auto& names = engine.passLaneNames.displayNames;
    // A lane hidden from the deviation rows is left out here too, and every later aspect (and its
    // item ids) moves up one place.
    engine.rebuildMelodicDeviationOrder();
    auto hidden = [this] (int lane) { return engine.melodicDeviationHiddenCache[(size_t) lane]; };

    for (const int lane : onOffLanes)
    {
        if (hidden (lane))
            continue;
        StepAspect a;
        a.lane = lane;
        a.name = names[lane];
        if (lane == ostrel::entropyLane)
            a.current = engine.laneStepValue (rotatedIndex (lane, m), lane, side) != 0 ? 1 : 0;
        else
            a.current = reader.lanes.snapshot != nullptr
                                && ostrel::laneValue (reader.lanes, lane, reader.pass, s, grid->windowStart, count, nullptr,
                                                      2, nullptr, -1)
                                       != 0
                            ? 1
                            : 0;
        aspects.push_back (a);
    }

    if (! hidden (ostrel::keyLane))
    {
        StepAspect key;
        key.lane = ostrel::keyLane;
        key.name = names[ostrel::keyLane];
        key.values = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        key.current = juce::jlimit (0, 11, engine.laneStepValue (rotatedIndex (ostrel::keyLane, m), ostrel::keyLane, side));
        aspects.push_back (key);
    }

    if (! hidden (ostrel::octaveLane))
    {
        StepAspect octave;
        octave.lane = ostrel::octaveLane;
        octave.name = names[ostrel::octaveLane];
        octave.values = { "-2", "-1", "0", "+1", "+2", "+3" };
        octave.current = juce::jlimit (-2, 3, engine.laneStepValue (rotatedIndex (ostrel::octaveLane, m), ostrel::octaveLane, side)) + 2;
        octave.defaultIndex = 2;
        aspects.push_back (octave);
    }
    return aspects;
}

juce::PopupMenu MelodicPanel::buildStepMenu (int m, const std::vector<StepAspect>& aspects, const Condition& condition)
{
    namespace marks = ostrel::menu::markIds;
    juce::PopupMenu menu;
    bool headed = false;
    for (size_t k = 0; k < aspects.size(); ++k)
    {
        const auto& a = aspects[k];
        if (! a.values.isEmpty())
            continue;
        if (! headed)
            menu.addSectionHeader ("Step");
        headed = true;
        ostrel::menu::addToggleItem (menu, aspectToggleBase + (int) k, a.name, true, a.current != 0, marks::aspect);
    }
    for (size_t k = 0; k < aspects.size(); ++k)
    {
        const auto& a = aspects[k];
        if (a.values.isEmpty())
            continue;
        menu.addSectionHeader (a.name);
        juce::PopupMenu values;
        for (int v = a.values.size(); --v >= 0;)
            ostrel::menu::addRadioItem (values, aspectValueBase + 32 * (int) k + v, a.values[v], true, v == a.current,
                                        {}, marks::none);
        ostrel::menu::addSubMenu (menu, a.values[juce::jlimit (0, a.values.size() - 1, a.current)], values, marks::aspect,
                                  true, a.defaultIndex >= 0 && a.current != a.defaultIndex);
    }

    // Micro timing of the step on the side it plays.
    const int s = juce::jlimit (0, maxSteps - 1, (grid != nullptr ? grid->windowStart : 0) + m);
    addMicroTimingMenu (menu, ostrel::melodicStepMicro (engine.state, s, stepSide (m)), stepMilliseconds());

    menu.addSectionHeader ("Probability");
    juce::PopupMenu chances;
    for (int p = 100; p >= 0; --p)
        ostrel::menu::addRadioItem (chances, probabilityBase + p, juce::String (p) + "%", true, p == condition.prob, {},
                                    marks::none);
    ostrel::menu::addSubMenu (menu, condition.prob == 100 ? juce::String ("Chance") : juce::String (condition.prob) + "%",
                              chances, marks::condition, true, condition.prob < 100);

    menu.addSectionHeader ("Condition");
    juce::PopupMenu kinds;
    juce::String kindText = "Logic";
    for (const auto& row : melodicConditionKinds)
    {
        ostrel::menu::addRadioItem (kinds, conditionBase + row.kind, row.text, true, row.kind == condition.cnd, {},
                                    marks::none);
        if (row.kind == condition.cnd && row.kind != 0)
            kindText = row.text;
    }
    ostrel::menu::addSubMenu (menu, kindText, kinds, marks::condition, true, condition.cnd != 0);

    menu.addSectionHeader ("Ratio");
    juce::PopupMenu ratios;
    const bool ratioSet = condition.ratB >= 2;
    ostrel::menu::addRadioItem (ratios, ratioOff, "Off", true, ! ratioSet, {}, marks::none);
    const auto rows = ratioRows();
    for (size_t i = 0; i < rows.size(); ++i)
        ostrel::menu::addRadioItem (ratios, ratioOff + 1 + (int) i, juce::String (rows[i].a) + ":" + juce::String (rows[i].b),
                                    true, ratioSet && rows[i].a == condition.ratA && rows[i].b == condition.ratB, {},
                                    marks::none);
    const auto ratioText = ratioSet ? (condition.ratNot ? "not " : "") + juce::String (condition.ratA) + ":"
                                          + juce::String (condition.ratB)
                                    : juce::String ("A:B");
    ostrel::menu::addSubMenu (menu, ratioText, ratios, marks::condition, true, ratioSet);
    ostrel::menu::addToggleItem (menu, invertRatio, "Invert (not A:B)", ratioSet, condition.ratNot, marks::none);
    return menu;
}

bool MelodicPanel::stepSide (int m) const
{
    Reader reader (engine);
    const int offset = grid != nullptr ? grid->windowStart : 0;
    const int s = juce::jlimit (0, maxSteps - 1, offset + m);
    return reader.lanes.snapshot != nullptr
           && ostrel::usesAntiPattern (reader.lanes, s, offset, grid != nullptr ? std::max (grid->stepCount, 1) : 1,
                                      reader.pass, -1);
}

double MelodicPanel::stepMilliseconds() const
{
    Reader reader (engine);
    const auto* snapshot = reader.lanes.snapshot;
    return snapshot != nullptr ? ostrel::stepDuration (engine.currentTempo.load(), snapshot->speed).milliseconds : 0.0;
}

void MelodicPanel::stepMenuResult (int m, int id, const std::vector<StepAspect>& aspects, int openedSide)
{
    if (id == 0)
        return;
    const int s = juce::jlimit (0, maxSteps - 1, (grid != nullptr ? grid->windowStart : 0) + m);
    const int aspectCount = (int) aspects.size();
    const int microRows = (int) microTimingPresets.size();

    if (id >= aspectToggleBase && id < aspectToggleBase + aspectCount)
    {
        const auto& a = aspects[(size_t) (id - aspectToggleBase)];
        engine.undoManager.beginNamedTransaction ("melodic-step-menu-aspect", {});
        const int r = rotatedIndex (a.lane, m);
        Reader reader (engine);
        const bool side = a.lane == ostrel::patternLane
                            ? false
                            : ostrel::usesAntiPattern (reader.lanes, s, grid != nullptr ? grid->windowStart : 0,
                                                       grid != nullptr ? std::max (grid->stepCount, 1) : 1, reader.pass, -1);
        engine.setLaneStepValue (r, a.lane, engine.laneStepValue (r, a.lane, side) == 0 ? 1 : 0, side);
    }
    else if (id >= aspectValueBase && id < aspectValueBase + 32 * aspectCount)
    {
        const auto& a = aspects[(size_t) ((id - aspectValueBase) / 32)];
        const int v = (id - aspectValueBase) % 32;
        if (v >= a.values.size())
            return;
        engine.undoManager.beginNamedTransaction ("melodic-step-menu-aspect", {});
        Reader reader (engine);
        const bool side = ostrel::usesAntiPattern (reader.lanes, s, grid != nullptr ? grid->windowStart : 0,
                                                   grid != nullptr ? std::max (grid->stepCount, 1) : 1, reader.pass, -1);
        engine.setLaneStepValue (rotatedIndex (a.lane, m), a.lane, a.lane == ostrel::octaveLane ? v - 2 : v, side);
    }
    else if (id >= StepMenuIds::microPresetBase && id < StepMenuIds::microPresetBase + microRows)
    {
        const bool side = openedSide >= 0 ? openedSide != 0 : stepSide (m);
        const int micro = juce::jlimit (ostrel::minMelodicMicro, ostrel::maxMelodicMicro,
                                        microTimingPresets[(size_t) (id - StepMenuIds::microPresetBase)].offset);
        if (micro == ostrel::melodicStepMicro (engine.state, s, side))
            return;
        engine.undoManager.beginNamedTransaction ("melodic-micro", "step " + juce::String (s + 1));
        ostrel::setMelodicStepMicro (engine.state, s, micro, side, &engine.undoManager);
        engine.viewsDirty_.exchange (1);
    }
    else if ((id >= probabilityBase && id <= probabilityBase + 100) || (id >= conditionBase && id <= conditionBase + 10)
             || (id >= ratioOff && id <= ratioOff + 35) || id == invertRatio)
    {
        // The condition is read now, not when the menu opened, so a change made meanwhile (another
        // menu, an undo) is kept and only the chosen field moves.
        auto c = stepCondition (s);
        if (id <= probabilityBase + 100)
            c.prob = id - probabilityBase;
        else if (id >= conditionBase && id <= conditionBase + 10)
            c.cnd = id - conditionBase;
        else if (id == ratioOff)
            c = { c.prob, c.cnd, 1, 1, false };
        else if (id == invertRatio)
            c.ratNot = ! c.ratNot;
        else
        {
            const auto rows = ratioRows();
            const auto index = (size_t) (id - ratioOff - 1);
            if (index >= rows.size())
                return;
            c.ratA = rows[index].a;
            c.ratB = rows[index].b;
        }
        auto stepTree = ostrel::melodicPatternTree (engine.state, false).getChild (s);
        if (! stepTree.isValid())
            return;
        engine.undoManager.beginNamedTransaction ("melodic-trig-condition", "step " + juce::String (s + 1));
        engine.writeTrigCondition (stepTree, c.prob, c.cnd, c.ratA, c.ratB, c.ratNot);
    }
    else
    {
        return;
    }
    repaint();
}

juce::PopupMenu MelodicPanel::buildSpiceMenu()
{
    namespace marks = ostrel::menu::markIds;
    juce::PopupMenu menu;
    Gui::buildSpiceMenu (menu, false);

    if (auto paste = PasteSpecial::melodicPatternMenu (engine, *this); PasteSpecial::countRealItems (paste) > 0)
    {
        menu.addSeparator();
        ostrel::menu::addSubMenu (menu, "Paste phrase", std::move (paste), marks::paste);
    }

    if (phraseHasMicroTiming())
    {
        menu.addSeparator();
        juce::Component::SafePointer<MelodicPanel> self (this);
        ostrel::menu::addAction (menu, "Straighten the phrase", marks::straighten, [self]
        {
            if (auto* panel = self.getComponent())
                panel->straightenPhrase();
        });
    }
    return menu;
}

bool MelodicPanel::phraseHasMicroTiming() const
{
    for (const bool anti : { false, true })
        for (int step = 0; step < 128; ++step)
            if (ostrel::melodicStepMicro (engine.state, step, anti) != 0)
                return true;
    return false;
}

void MelodicPanel::straightenPhrase()
{
    engine.undoManager.beginNamedTransaction ("melodic-micro-clear", {});
    ostrel::clearMelodicMicro (engine.state, false, &engine.undoManager);
    ostrel::clearMelodicMicro (engine.state, true, &engine.undoManager);
    engine.viewsDirty_.exchange (1);
    repaint();
}

void MelodicPanel::spiceMenuResult (int id)
{
    if (runSpiceChoice (engine, -1, id))
        repaint();
}

void MelodicPanel::showStepMenu (int m, juce::Point<int> screenPoint)
{
    if (grid == nullptr || ! grid->valid || m < 0 || m >= grid->stepCount)
        return;
    auto aspects = stepAspects (m);
    auto menu = buildStepMenu (m, aspects, stepCondition (grid->windowStart + m));
    const int side = stepSide (m) ? 1 : 0;
    addTutorialItem (menu, *this, screenPoint);
    // The handler holds the panel weakly: a panel gone before the choice writes nothing.
    juce::Component::SafePointer<MelodicPanel> self (this);
    ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPoint), ostrel::menu::Trigger::contextClick,
                        [self, m, aspects, side] (int id)
                        {
                            if (auto* panel = self.getComponent())
                                panel->stepMenuResult (m, id, aspects, side);
                        });
}

void MelodicPanel::showSpiceMenu (juce::Point<int> screenPoint)
{
    auto menu = buildSpiceMenu();
    addTutorialItem (menu, *this, screenPoint);
    juce::Component::SafePointer<MelodicPanel> self (this);
    ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPoint), ostrel::menu::Trigger::contextClick,
                        [self] (int id)
                        {
                            if (auto* panel = self.getComponent())
                                panel->spiceMenuResult (id);
                        });
}
} // namespace Gui
