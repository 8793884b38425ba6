#include "Gui/Panels/Chord/ChordPanel.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Panels/Melodic/MelodicPanel.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "Sequencer/ChordTones.h"
#include "Sequencer/LaneFiring.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/Generation/ChordVocabulary.h"
#include "Service/State/ChordDegree.h"
#include "Service/State/ChordPattern.h"
#include "Style/TextFitting.h"
#include "Style/TextMeasure.h"
#include "Utility/ChordIntervalEdits.h"
#include "Utility/ParameterLayout.h"

#include <algorithm>
#include <cmath>

namespace Gui
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr juce::uint32 chordColour = 0xffa563f0;
constexpr int chordStepTable = 128;

juce::Colour channelMap (juce::Colour c, float towardsWhite, float scale, bool lighten)
{
    const auto f = [&] (juce::uint8 v) {
        return (juce::uint8) (lighten ? 255 - (int) ((255 - v) * towardsWhite) : (int) (v * scale));
    };
    return juce::Colour (f (c.getRed()), f (c.getGreen()), f (c.getBlue()), c.getAlpha());
}

const char* const numerals[] { "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII" };

juce::String suffixOf (const ostrel::ChordShape& shape)
{
    char out[Utility::chordSymbolCapacity] {};
    return Utility::chordSymbolSuffix (ostrel::normalisedShape (shape), out) > 0 ? juce::String (out) : juce::String();
}

juce::String noteName (int pitchClass)
{
    return ostrel::noteNames()[((pitchClass % 12) + 12) % 12];
}

juce::String symbolOf (int root, const ostrel::ChordShape& shape, int bass)
{
    auto text = noteName (root) + suffixOf (shape);
    if (bass >= 0 && bass % 12 != ((root % 12) + 12) % 12)
        text << "/" << noteName (bass);
    return text;
}

// The chord deviation lanes in their table order.
enum ChordLane
{
    brightLane = 0,
    add7Lane,
    drop5Lane,
    invertLane,
    octaveLane,
    retrigLane
};

const char* const couplingBadges[] { "follow", "strict", "loose", "hold", "local", "root", "auto" };
} // namespace

//==============================================================================
ChordWheel::ChordWheel()
{
    setName ("Chord wheel");
}

float ChordWheel::outerRadius() const noexcept
{
    return std::max (1.0f, (float) std::min (getWidth(), getHeight()) / 2.0f - 3.0f);
}

juce::Colour ChordWheel::functionColour (int function) const noexcept
{
    if (function < 0)
        return juce::Colour (chordColour);
    return function == 0 ? colour : function == 1 ? juce::Colour (0xff3ad9ac) : juce::Colour (0xfff3a536);
}

int ChordWheel::segmentAt (juce::Point<float> p) const noexcept
{
    const int n = (int) degrees.size();
    if (n <= 0)
        return -1;
    const auto c = getLocalBounds().toFloat().getCentre();
    float t = std::atan2 (p.x - c.x, -(p.y - c.y));
    if (t < 0.0f)
        t += 2.0f * pi;
    return std::clamp ((int) std::floor (t / (2.0f * pi / (float) n)), 0, n - 1);
}

void ChordWheel::mouseMove (const juce::MouseEvent& e)
{
    const auto c = getLocalBounds().toFloat().getCentre();
    const float d = e.position.getDistanceFrom (c);
    const float R = outerRadius();
    const int segment = armed && ! degrees.empty() && d >= 0.44f * R && d <= R ? segmentAt (e.position) : -1;
    if (segment != hovered)
    {
        hovered = segment;
        if (onHoverChange)
            onHoverChange (segment);
        repaint();
    }
    const bool hub = d < 0.44f * R;
    if (hub != hubHovered)
    {
        hubHovered = hub;
        setMouseCursor (hub || armed ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        repaint();
    }
}

void ChordWheel::mouseExit (const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        if (onHoverChange)
            onHoverChange (-1);
        repaint();
    }
    if (hubHovered)
    {
        hubHovered = false;
        repaint();
    }
}

void ChordWheel::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onContextMenu)
            onContextMenu (e.getScreenPosition());
        return;
    }
    const auto c = getLocalBounds().toFloat().getCentre();
    const float d = e.position.getDistanceFrom (c);
    const float R = outerRadius();
    if (d < 0.44f * R)
    {
        if (onHubClick)
            onHubClick();
    }
    else if (armed && ! degrees.empty() && d <= R && onDegreeClick)
        onDegreeClick (segmentAt (e.position), e.mods);
}

void ChordWheel::paint (juce::Graphics& g)
{
    const int n = (int) degrees.size();
    const float R = outerRadius();
    if (n == 0 || R < 12.0f)
        return;
    const float k = armed ? 1.0f : 0.85f;
    const float rIn = 0.44f * R;
    const float a = 2.0f * pi / (float) n;
    const auto c = getLocalBounds().toFloat().getCentre();
    const float f1 = std::clamp (0.145f * R, 11.0f, 20.0f), f2 = std::clamp (0.1f * R, 9.0f, 14.0f),
                f3 = std::clamp (0.115f * R, 11.0f, 16.0f);
    const float gap = std::min (0.6f * rIn * std::sin (a / 2.0f), 2.0f);
    const auto pulled = [gap] (float r) { return std::asin (std::min (gap / r, 1.0f)); };
    const float eIn = pulled (rIn), eOut = pulled (R);
    const float rm = (R + rIn) / 2.0f;
    const float cw = std::min (0.95f * 2.0f * rm * std::sin (a / 2.0f), 1.6f * (R - rIn));
    const float bw = cw > 24.0f ? cw : 24.0f;
    const float L1 = f1 + 2.0f;
    const float bh = R >= 52.0f ? f1 + 2.0f + f2 + 2.0f : L1;
    const auto at = [c] (float r, float t) { return juce::Point<float> (c.x + r * std::sin (t), c.y - r * std::cos (t)); };

    for (int i = 0; i < n; ++i)
    {
        const float t0 = (float) i * a, t1 = (float) (i + 1) * a;
        juce::Path path;
        path.startNewSubPath (at (rIn, t0 + eIn));
        path.addCentredArc (c.x, c.y, rIn, rIn, 0.0f, t0 + eIn, t1 - eIn);
        path.lineTo (at (R, t1 - eOut));
        path.addCentredArc (c.x, c.y, R, R, 0.0f, t1 - eOut, t0 + eOut);
        path.closeSubPath();

        auto fill = functionColour (degrees[(size_t) i].function);
        if (i != highlighted)
        {
            const float m = i == hovered ? 0.8333f : 0.6667f;
            fill = juce::Colour ((juce::uint8) (fill.getRed() * m), (juce::uint8) (fill.getGreen() * m),
                                 (juce::uint8) (fill.getBlue() * m), fill.getAlpha());
        }
        if (! armed)
            fill = fill.withMultipliedBrightness (0.85f);
        g.setColour (fill);
        g.fillPath (path);
        if (i == hovered || i == highlighted)
        {
            const int alpha = juce::roundToInt ((i == highlighted ? 0xd9 : 0x66) * k);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) alpha));
            g.strokePath (path, juce::PathStrokeType (i == highlighted ? 2.0f : 1.0f));
        }
        const auto centre = at (rm, ((float) i + 0.5f) * a);
        const float left = centre.x - bw / 2.0f, top = centre.y - bh / 2.0f;
        const bool lit = i == highlighted;
        g.setColour (juce::Colours::white.withAlpha ((lit ? 1.0f : 0.92f) * k));
        g.setFont (juce::Font (f1, lit ? juce::Font::bold : juce::Font::plain));
        drawTextShrunkToFitCurrentFont (g, degrees[(size_t) i].numeral, juce::Justification::centred, { left, top, bw, L1 });
        if (R >= 52.0f && degrees[(size_t) i].name.isNotEmpty())
        {
            g.setColour (juce::Colours::white.withAlpha ((lit ? 0.95f : 0.75f) * k));
            g.setFont (juce::Font (f2));
            drawTextShrunkToFitCurrentFont (g, degrees[(size_t) i].name, juce::Justification::centredTop, { left, top + L1, bw, bh - L1 });
        }
    }

    const auto hub = juce::Rectangle<float> (2.0f * rIn, 2.0f * rIn).withCentre (c);
    if (sketching)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x38));
        g.fillEllipse (hub);
        g.setColour (colour.withAlpha ((juce::uint8) 0xe6));
        g.drawEllipse (hub.reduced (1.0f), 1.6f);
    }
    else if (hubHovered)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x1a));
        g.fillEllipse (hub);
        g.setColour (colour.withAlpha ((juce::uint8) 0x66));
        g.drawEllipse (hub, 1.0f);
    }

    struct Line
    {
        juce::String text;
        juce::Colour colour;
        juce::Font font;
    };
    std::vector<Line> lines;
    lines.push_back ({ sketching ? juce::String ("sketching") : keyLabel,
                       juce::Colours::white.withAlpha (sketching ? 0.75f : 0.75f * k), juce::Font (f3, juce::Font::bold) });
    if (sketching)
        lines.push_back ({ sketchText.isNotEmpty() ? sketchText : juce::String ("click degrees"),
                           colour.withAlpha ((juce::uint8) 0xf2), juce::Font (f2, juce::Font::bold) });
    if (rootOutsideKey && highlighted == -1 && ! sketching)
        lines.push_back ({ "outside the key", juce::Colours::white.withAlpha (0.45f * k), juce::Font (f2) });
    if (caption.isNotEmpty() && ! sketching)
        lines.push_back ({ caption, colour.withAlpha (0.85f * k), juce::Font (f2) });
    const float A = std::max (0.0f, 2.0f * rIn - 8.0f);
    const float slot = f3 + 2.0f;
    float remaining = std::max (0.0f, std::min ((float) lines.size() * slot, A));
    float y = c.y - (rIn - 4.0f) + (A - remaining) / 2.0f;
    for (const auto& line : lines)
    {
        const float h = std::min (remaining, slot);
        if (h <= 0.0f)
            break;
        g.setColour (line.colour);
        g.setFont (line.font);
        g.drawFittedText (line.text, juce::Rectangle<float> (c.x - (rIn - 4.0f), y, A, h).toNearestInt(),
                          juce::Justification::centred, 1, 0.7f);
        y += h;
        remaining -= h;
    }
}

//==============================================================================
ChordPanel::ChordPanel (OstrelEngine& e, StepsPanel& owner) : GridLanePanel (e, owner)
{
    setInterceptsMouseClicks (true, true);
    wheel.setTooltip ("Chord wheel\nclick a degree to set the chord. Playing, it writes the NEXT block.");
    setGestures (wheel, { "alt-click: stack the seventh", "shift-click: keep the block's shape, move only the root" });
    addChildComponent (wheel);
    wheel.onDegreeClick = [this] (int degree, const juce::ModifierKeys& mods) { degreeClicked (degree, mods); };
    wheel.onHoverChange = [this] (int) { repaint(); };
    wheel.onContextMenu = [this] (juce::Point<int> screenPoint) {
        if (selectedAnchor >= 0 && ostrel::chordPatternStep (engine.state, selectedAnchor).isValid())
            showBlockMenu (selectedAnchor, screenPoint);
        else
            showPatternMenu (screenPoint);
    };
    wheel.onHubClick = [this] {
        sketchMode = ! sketchMode;
        sketchDegrees.clear();
        repaint();
    };
}

ChordPanel::~ChordPanel()
{
    sketchDegrees.clear();
}

std::vector<ChordPanel::Block> ChordPanel::blocksOf (const std::vector<StepFlags>& steps)
{
    const int M = std::min ((int) steps.size(), chordStepTable);
    std::vector<Block> blocks;
    int held = 0;
    while (held < M && steps[(size_t) held].hold)
        ++held;
    if (held > 0)
        blocks.push_back ({ -1, 0, held });
    for (int s = held; s < M;)
    {
        if (steps[(size_t) s].mute)
        {
            ++s;
            continue;
        }
        int k = 1;
        while (s + k < M && steps[(size_t) (s + k)].hold)
            ++k;
        blocks.push_back ({ s, s, k });
        s += k;
    }
    return blocks;
}

std::vector<ChordPanel::Block> ChordPanel::buildBlocks() const
{
    const auto pattern = ostrel::chordPattern (engine.state);
    std::vector<StepFlags> steps;
    for (int i = 0; i < pattern.getNumChildren() && (int) steps.size() < chordStepTable; ++i)
    {
        const auto step = pattern.getChild (i);
        if (step.hasType ("step"))
            steps.push_back ({ (int) step["hold"] != 0, (int) step["mute"] != 0 });
    }
    return blocksOf (steps);
}

int ChordPanel::blockOfColumn (const std::vector<Block>& blocks, int column)
{
    for (size_t i = 0; i < blocks.size(); ++i)
        if (column >= blocks[i].start && column < blocks[i].start + blocks[i].length)
            return (int) i;
    return -1;
}

ChordPanel::LaneGeometry ChordPanel::laneGeometry() const
{
    LaneGeometry lane;
    if (grid == nullptr || ! grid->valid)
        return lane;
    float y = (float) getY(), h = (float) std::max (getHeight(), 1);
    const float u = grid->rowHeight;
    if (getHeight() == std::max (1, (int) u) + 2)
    {
        y += 2.0f;
        h = std::max (h - 2.0f, 1.0f);
    }
    lane.left = grid->gridLeft();
    lane.top = y;
    lane.columnWidth = grid->columnWidth;
    if (1.5f * u > h)
    {
        lane.stripHeight = std::max (h, 1.0f);
        lane.bodyTop = y + lane.stripHeight;
    }
    else
    {
        lane.stripHeight = 0.45f * h < 2.0f * u ? 2.0f * u : std::min (4.5f * u, 0.45f * h);
        lane.bodyTop = y + lane.stripHeight + 16.0f;
        lane.bodyHeight = std::max (0.0f, h - lane.stripHeight - 16.0f);
    }
    lane.stepCount = grid->stepCount;
    lane.firstStep = grid->firstVisible;
    lane.visibleSteps = grid->visibleStepCount;
    lane.pageSteps = grid->pageCount >= 2 ? grid->pageSize : grid->stepCount;
    return lane;
}

void ChordPanel::resized()
{
    layoutWheel();
}

void ChordPanel::layoutWheel()
{
    const auto lane = laneGeometry();
    juce::Rectangle<float> body;
    if (lane.stepCount > 0 && lane.bodyHeight > 24.0f)
        body = { lane.left, lane.bodyTop, lane.columnWidth * (float) lane.pageSteps, lane.bodyHeight };
    const float w = body.getWidth(), h = body.getHeight();
    const float side = h < 96.0f ? 0.0f : std::min ({ 0.5f * (w - 10.0f), 280.0f, h });
    if (side < 96.0f)
    {
        wheel.setVisible (false);
        return;
    }
    const float dy = (h - side) / 2.0f;
    const float dx = std::min (std::max (0.0f, w - 10.0f - 2.0f * side) / 2.0f, dy);
    wheel.setBounds (juce::roundToInt (lane.left + dx), juce::roundToInt (lane.bodyTop + dy - (float) getY()),
                     juce::roundToInt (side), juce::roundToInt (side));
    wheel.setVisible (true);
}

ostrel::ScaleSet ChordPanel::chordScale (int& scaleIndex, int& key) const
{
    // The chord part's own scale and root when it has them, else the shared scale.
    const auto* snapshot = engine.readersSnapshot_();
    const int rows = (int) engine.scaleRows.size();
    const bool own = snapshot != nullptr && snapshot->chordGenScale >= 0 && snapshot->chordGenScale < rows;
    scaleIndex = own ? (int) snapshot->chordGenScale : std::clamp ((int) ostrel::loadCached (engine.stateBindings->scaleMode_), 0, rows - 1);
    key = snapshot != nullptr ? (int) snapshot->chordRootKey : (int) ostrel::loadCached (engine.stateBindings->scaleKey_);
    key = (key % 12 + 12) % 12;
    return ostrel::scaleSetOfRow (engine.scaleRows[(size_t) scaleIndex].data());
}

int ChordPanel::transpose() const
{
    auto* value = engine.apvts.getRawParameterValue ("NOTE:TRANSPOSE");
    return value != nullptr ? (int) std::lround (value->load()) : 0;
}

int ChordPanel::playingStep() const
{
    const int n = std::clamp (ostrel::chordStepCount (engine.state), 0, chordStepTable);
    return n > 0 ? stepsPanel.playingStep (n) : -1;
}

int ChordPanel::nextBlockAnchor() const
{
    const int n = std::clamp (ostrel::chordStepCount (engine.state), 0, chordStepTable);
    if (n <= 0)
        return -1;
    const int p = playingStep();
    if (p < 0)
        return selectedAnchor;
    int best = -1, bestDistance = 1 << 30;
    for (const auto& block : buildBlocks())
    {
        if (block.anchor < 0)
            continue;
        const int distance = block.anchor > p ? block.anchor - p : block.anchor + n - p;
        if (distance < bestDistance)
        {
            best = block.anchor;
            bestDistance = distance;
        }
    }
    return best;
}

void ChordPanel::selectBlockAt (int step)
{
    selectedAnchor = -1;
    for (const auto& block : buildBlocks())
    {
        if (step < 0 ? block.anchor >= 0 : (step >= block.start && step < block.start + block.length))
        {
            selectedAnchor = block.anchor;
            break;
        }
    }
    repaint();
}

juce::String ChordPanel::chordSymbolText (int root, const std::vector<int>& intervals, int bass)
{
    ostrel::ChordShape shape;
    for (auto i : intervals)
        if (shape.count < ostrel::ChordShape::capacity && i > 0 && i <= 127)
            shape.intervals[(size_t) shape.count++] = (std::int8_t) i;
    return symbolOf (root, shape, bass);
}

int ChordPanel::blockStartAt (int step) const
{
    if (step < 0)
        return -1;
    const auto blocks = buildBlocks();
    const int index = blockOfColumn (blocks, step);
    return index >= 0 ? blocks[(size_t) index].start : -1;
}

ChordPanel::Focus ChordPanel::focusBlock() const
{
    const auto blocks = buildBlocks();
    // Playing, the block under the playhead leads; the held run at the start never does.
    if (const int p = playingStep(); p >= 0)
        for (const auto& block : blocks)
            if (block.anchor >= 0 && p >= block.start && p < block.start + block.length)
                return { block, p, true };
    if (selectedAnchor >= 0)
        for (const auto& block : blocks)
            if (block.anchor == selectedAnchor)
                return { block, block.anchor, false };
    return {};
}

ChordPanel::SoundingNotes ChordPanel::soundingNotes (int steps) const
{
    SoundingNotes out;
    const auto pattern = ostrel::chordPattern (engine.state);
    std::array<ostrel::ChordStep, chordStepTable> values {};
    std::array<bool, chordStepTable> held {}, muted {};
    int N = 0;
    for (int i = 0; i < pattern.getNumChildren() && N < chordStepTable; ++i)
    {
        const auto step = pattern.getChild (i);
        if (! step.hasType ("step"))
            continue;
        values[(size_t) N] = ostrel::readChordStep (step);
        held[(size_t) N] = (int) step["hold"] != 0;
        muted[(size_t) N] = (int) step["mute"] != 0;
        ++N;
    }
    const int T = transpose();
    const auto context = engine.messageThreadLaneContext_();
    // The pass of the chord part's own step counter: the one whose lanes sound now.
    const int pass = N > 0 ? (int) (std::max<std::int64_t> (ostrel::chordStepCounter (context), 0) / N) : 0;
    for (int s = 0; s < std::min ({ steps, chordStepTable, N }); ++s)
    {
        int anchor = s;
        for (int walked = 0; held[(size_t) anchor] && walked < N; ++walked)
            anchor = (anchor + N - 1) % N;
        auto& sounding = out.steps[(size_t) s];
        sounding.retrig = ostrel::chordLaneFiresNow (context, retrigLane, s);
        if (held[(size_t) anchor] || muted[(size_t) anchor])
            continue;

        const auto fires = [&] (int lane) { return ostrel::chordLaneFires (context, lane, s, pass); };
        const auto& head = values[(size_t) anchor];
        auto chord = head.intervals;
        if (fires (brightLane))
            Utility::setChordThird (chord, Utility::hasInterval (chord, 3));
        if (fires (add7Lane))
            Utility::addInterval (chord, Utility::hasInterval (chord, 4) ? 11 : 10);
        if (fires (drop5Lane))
            Utility::removeInterval (chord, 7);
        const std::int64_t root = (std::int64_t) head.key + 12 * (std::int64_t) head.octave + 60 - T + (fires (octaveLane) ? 12 : 0);
        const int inversions = (int) std::clamp<std::int64_t> ((std::int64_t) head.inversion + (fires (invertLane) ? 1 : 0), -1000, 1000);
        sounding.chord = chord;
        sounding.count = ostrel::buildChordNotes (ostrel::foldIntoMidiRange (root), chord, inversions, 0, sounding.notes.data());
        for (int k = 0; k < sounding.count; ++k)
        {
            out.lo = std::min (out.lo, sounding.notes[(size_t) k]);
            out.hi = std::max (out.hi, sounding.notes[(size_t) k]);
        }
    }
    out.range = out.hi - out.lo < 2 ? 1 : out.hi - out.lo;
    return out;
}

ChordPanel::Readout ChordPanel::readout() const
{
    const int N = std::clamp (ostrel::chordStepCount (engine.state), 0, chordStepTable);
    return readoutOf (focusBlock(), soundingNotes (N));
}

ChordPanel::Readout ChordPanel::readoutOf (const Focus& focus, const SoundingNotes& notes) const
{
    Readout out;
    const auto head = ostrel::chordPatternStep (engine.state, focus.block.anchor);
    if (! focus.found() || ! head.isValid())
        return out;
    const auto chord = ostrel::readChordStep (head);
    const int T = transpose();
    const int q = focus.step;
    const auto* step = q < chordStepTable ? &notes.steps[(size_t) q] : nullptr;
    const bool sounds = step != nullptr && step->count > 0;
    // Playing, the symbol names what sounds: the lanes' shape over its lowest note.
    out.symbol = focus.byPlayback && sounds ? symbolOf (chord.key + 36 - T, step->chord, step->notes[0])
                                            : noteName (chord.key + 36 - T) + suffixOf (chord.intervals);
    if (sounds)
    {
        out.length = juce::String (focus.block.length) + (focus.block.length == 1 ? " step" : " steps");
        juce::StringArray names;
        for (int k = 0; k < step->count; ++k)
            names.add (juce::MidiMessage::getMidiNoteName (step->notes[(size_t) k], true, true, 3));
        out.notes = names.joinIntoString ("  ");
    }
    return out;
}

bool ChordPanel::readoutDiffers (int stepA, int stepB) const
{
    const int N = std::clamp (ostrel::chordStepCount (engine.state), 0, chordStepTable);
    if (stepA < 0 || stepB < 0 || stepA >= N || stepB >= N)
        return stepA != stepB;
    const auto notes = soundingNotes (N);
    const auto& a = notes.steps[(size_t) stepA];
    const auto& b = notes.steps[(size_t) stepB];
    return a.count != b.count || ! std::equal (a.notes.begin(), a.notes.begin() + a.count, b.notes.begin())
           || ! ostrel::sameShape (ostrel::normalisedShape (a.chord), ostrel::normalisedShape (b.chord));
}

juce::Rectangle<float> ChordPanel::readoutArea (const LaneGeometry& lane) const
{
    if (lane.stepCount <= 0 || lane.bodyHeight <= 24.0f)
        return {};
    auto area = juce::Rectangle<float> (lane.left, lane.bodyTop, lane.columnWidth * (float) lane.pageSteps, lane.bodyHeight);
    if (wheel.isVisible())
        area = area.withTrimmedLeft (std::min (area.getWidth(), (float) wheel.getRight() - area.getX() + 10.0f));
    return area;
}

juce::Rectangle<int> ChordPanel::readoutBounds() const
{
    return readoutArea (laneGeometry()).translated (0.0f, (float) -getY()).getSmallestIntegerContainer();
}

juce::Colour ChordPanel::blockColour() const
{
    const int trained = engine.chordPatternIsTrained();
    const bool asIs = trained == 1 || (trained < 0 && engine.chordTrainedAvailable());
    return juce::Colour (OstrelEngine::harmonisedColour (chordColour, asIs));
}

juce::String ChordPanel::degreeNumeral (const ostrel::ScaleSet& scale, int degree)
{
    const auto triad = Utility::diatonicTriad (scale, degree);
    const int fifth = triad.count >= 2 ? triad.intervals[1] : 7;
    juce::String numeral = numerals[std::clamp (degree, 0, 11)];
    const bool minor = triad.count >= 1 && triad.intervals[0] < 4;
    if (minor)
        numeral = numeral.toLowerCase();
    if (fifth == 6)
        numeral << "o";
    else if (fifth == 8 && ! minor)
        numeral << "+";
    return numeral;
}

std::vector<ChordWheel::Degree> ChordPanel::wheelDegrees (const ostrel::ScaleSet& scale, int key, int transpose)
{
    std::vector<ChordWheel::Degree> degrees;
    for (int i = 0; i < std::clamp ((int) scale.count, 0, 12); ++i)
    {
        const int r = ((scale.pitchClasses[(size_t) i] + key) % 12 + 12) % 12;
        const int rel = ((r - key) % 12 + 12) % 12;
        const int function = (rel == 0 || rel == 3 || rel == 4 || rel == 9) ? 0
                             : (rel == 1 || rel == 2 || rel == 5 || rel == 8) ? 1
                                                                              : 2;
        degrees.push_back ({ degreeNumeral (scale, i), noteName (r + 36 - transpose) + suffixOf (Utility::diatonicTriad (scale, i)), function });
    }
    return degrees;
}

void ChordPanel::fillWheel()
{
    int scaleIndex = 0, key = 0;
    const auto scale = chordScale (scaleIndex, key);
    const int T = transpose();
    bool changed = false;
    if (const auto c = blockColour(); wheel.colour != c)
    {
        wheel.colour = c;
        changed = true;
    }

    const auto degrees = wheelDegrees (scale, key, T);
    const auto numeralOf = [&] (int i) { return degreeNumeral (scale, i); };
    const auto keyLabel = noteName (key + 36 - T) + " " + ostrel::scaleNames()[std::clamp (scaleIndex, 0, ostrel::scaleNames().size() - 1)];
    if (degrees != wheel.degrees || keyLabel != wheel.keyLabel)
    {
        wheel.degrees = degrees;
        wheel.keyLabel = keyLabel;
        if (wheel.hovered != -1 && wheel.hovered >= (int) degrees.size())
        {
            wheel.hovered = -1;
            if (wheel.onHoverChange)
                wheel.onHoverChange (-1);
        }
        changed = true;
    }

    // The degree whose triad (or triad and seventh) the selected block holds.
    int highlighted = -1;
    bool outside = false;
    const auto focus = focusBlock();
    if (const auto head = ostrel::chordPatternStep (engine.state, focus.block.anchor); focus.found() && head.isValid())
    {
        const auto chord = ostrel::readChordStep (head);
        const auto held = ostrel::normalisedShape (chord.intervals);
        const int root = std::clamp ((int) chord.key, 0, 11);
        outside = true;
        for (int i = 0; i < scale.count; ++i)
        {
            if ((scale.pitchClasses[(size_t) i] + key) % 12 != root)
                continue;
            auto triad = Utility::diatonicTriad (scale, i);
            auto seventh = triad;
            int interval = scale.pitchClasses[(size_t) ((i + 6) % scale.count)] - scale.pitchClasses[(size_t) i] + 12 * ((i + 6) / scale.count);
            if (interval <= 0)
                interval += 12;
            if (interval > 0)
                Utility::addInterval (seventh, interval);
            if (ostrel::sameShape (held, ostrel::normalisedShape (triad)) || ostrel::sameShape (held, ostrel::normalisedShape (seventh)))
            {
                highlighted = i < (int) wheel.degrees.size() ? i : -1;
                outside = false;
            }
            break;
        }
    }
    if (highlighted != wheel.highlighted || outside != wheel.rootOutsideKey)
    {
        wheel.highlighted = highlighted;
        wheel.rootOutsideKey = outside;
        changed = true;
    }
    const bool armed = nextBlockAnchor() >= 0 || sketchMode;
    if (armed != wheel.armed)
    {
        wheel.armed = armed;
        wheel.setMouseCursor (armed ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        changed = true;
    }
    const int next = nextBlockAnchor();
    const auto caption = ! sketchMode && playingStep() >= 0 && next >= 0 ? "next: step " + juce::String (next + 1) : juce::String();
    juce::StringArray sketched;
    for (auto d : sketchDegrees)
        if (d >= 0 && d < scale.count)
            sketched.add (numeralOf (d));
    const auto sketchText = sketched.joinIntoString (" ");
    if (caption != wheel.caption || sketchMode != wheel.sketching || sketchText != wheel.sketchText)
    {
        wheel.caption = caption;
        wheel.sketching = sketchMode;
        wheel.sketchText = sketchText;
        changed = true;
    }
    if (changed)
        wheel.repaint();
}

void ChordPanel::degreeClicked (int degree, const juce::ModifierKeys& mods)
{
    int scaleIndex = 0, key = 0;
    const auto scale = chordScale (scaleIndex, key);
    if (degree < 0 || degree >= scale.count)
        return;
    const int N = ostrel::chordStepCount (engine.state);
    auto* undo = &engine.undoManager;

    if (! sketchMode)
    {
        const int anchor = nextBlockAnchor();
        auto pattern = ostrel::chordPattern (engine.state);
        if (N <= 0 || anchor < 0 || ! pattern.isValid())
            return;
        const auto mode = mods.isShiftDown() ? ostrel::DegreeChordMode::keepIntervals
                          : mods.isAltDown() ? ostrel::DegreeChordMode::seventh
                                             : ostrel::DegreeChordMode::triad;
        undo->beginNamedTransaction ("chord-wheel-set", {});
        if (ostrel::setChordFromDegree (pattern, anchor, scale, key, degree, mode, undo))
        {
            selectedAnchor = anchor;
            repaint();
        }
        return;
    }

    const int limit = N > 0 ? std::min (N, chordStepTable) : 16;
    if ((int) sketchDegrees.size() >= limit)
        return;
    sketchDegrees.push_back (degree);
    // The sketch's undo step is named only when it writes, so a refused click leaves no empty
    // step for a later edit to join under this name.
    undo->beginNamedTransaction ("chord-sketch", {});
    auto root = engine.state;
    auto pattern = ostrel::getOrCreateChordPattern (root, undo);
    const int c0 = ostrel::chordStepCount (engine.state);
    bool wrote = false;
    if (pattern.isValid() && scale.count > 0)
    {
        ostrel::padChordPattern (pattern, 16, undo);
        const int L = std::min (ostrel::chordStepCount (engine.state), chordStepTable);
        if (L > 0)
        {
            ostrel::clearChordSteps (pattern, 0, L, undo);
            const int m = std::min ((int) sketchDegrees.size(), L);
            int start = 0;
            for (int i = 0; i < m; ++i)
            {
                const int length = L / m + (i < L % m ? 1 : 0);
                const int e = sketchDegrees[(size_t) i];
                if (e >= 0 && e < scale.count)
                {
                    ostrel::ChordStep value;
                    value.key = (key + scale.pitchClasses[(size_t) e]) % 12;
                    value.octave = 2;
                    value.intervals = Utility::diatonicTriad (scale, e);
                    ostrel::writeChordStep (pattern, start, length, value, undo);
                    ostrel::setChordFromDegree (pattern, start, scale, key, e, ostrel::DegreeChordMode::triad, undo);
                    wrote = true;
                }
                start += length;
            }
        }
    }
    if (! wrote)
    {
        sketchDegrees.pop_back();
        return;
    }
    if (ostrel::chordStepCount (engine.state) != c0)
    {
        engine.connectChord();
        engine.repaintRequested.exchange (true);
    }
    selectedAnchor = -1;
    repaint();
}

//==============================================================================
void ChordPanel::paint (juce::Graphics& g)
{
    stepsPanel.countPaint (g, getWidth());
    stepsPanel.updateGridGeometry();
    if (grid == nullptr || ! grid->valid)
        return;
    g.addTransform (juce::AffineTransform::translation (0.0f, (float) -getY()));
    const auto lane = laneGeometry();
    if (lane.stepCount <= 0)
        return;
    const float left = lane.left, top = lane.top, colW = lane.columnWidth, strip = lane.stripHeight;
    const int pageSteps = std::max (1, lane.pageSteps);
    for (int i = 0; i <= pageSteps; ++i)
    {
        g.setColour (lane.firstStep + i > lane.stepCount ? juce::Colours::black.withAlpha ((juce::uint8) 0x59) : juce::Colours::black);
        g.fillRect (std::floor (left + (float) i * colW), top, 1.0f, strip);
    }
    stepsPanel.drawBeatLines (g, lane.stepCount, left, colW, top, top + strip, 0.35f, 0.2f);
    if (lane.pageSteps > lane.visibleSteps)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
        g.fillRect (left + (float) (lane.stepCount - lane.firstStep) * colW, top,
                    (float) (lane.pageSteps - lane.visibleSteps) * colW, strip);
    }

    const auto blocks = buildBlocks();
    layoutWheel();
    if (wheel.isVisible())
        fillWheel();

    const auto notes = soundingNotes (lane.stepCount);
    const int p = playingStep();
    const int T = transpose();
    const auto c = blockColour();
    const auto light = channelMap (c, 0.714286f, 1.0f, true);
    const auto dark = channelMap (c, 1.0f, 0.689655f, false);
    const auto darker = channelMap (c, 1.0f, 0.555556f, false);
    const auto page = juce::Rectangle<float> (left, top, (float) pageSteps * colW, strip);
    const auto pattern = ostrel::chordPattern (engine.state);
    const auto spanRect = [&] (int start, int length) {
        return juce::Rectangle<float> (left + (float) (start - lane.firstStep) * colW + 4.0f, top + 4.0f,
                                       (float) length * colW - 8.0f, strip - 8.0f);
    };
    const auto symbolBox = [] (juce::Rectangle<float> r) {
        return juce::Rectangle<float> (r.getX() + 4.0f, r.getY() + 2.0f, std::max (r.getWidth() - 8.0f, 0.0f),
                                       std::min (std::max (r.getHeight() - 4.0f, 0.0f), 12.0f));
    };
    const auto drawBlockSymbol = [&] (const ostrel::ChordStep& chord, juce::Rectangle<float> r) {
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        drawTextShrunkToFitCurrentFont (g, noteName (chord.key + 36 - T) + suffixOf (chord.intervals), juce::Justification::topLeft, symbolBox (r));
    };

    for (auto block : blocks)
    {
        // The block a gesture moves or resizes shows where it will land.
        if (dragMode != DragMode::none && block.anchor >= 0 && block.anchor == selectedAnchor)
        {
            block.start = previewStart;
            block.length = previewLength;
        }
        if (block.start + block.length <= lane.firstStep || block.start >= lane.firstStep + lane.visibleSteps)
            continue;
        const auto r = spanRect (block.start, block.length).getIntersection (page);
        const bool playing = block.start <= p && p < block.start + block.length;
        const bool held = block.anchor < 0;
        const auto fill = held ? dark : c;
        const auto outline = held ? (playing ? juce::Colours::white : c.withAlpha ((juce::uint8) 0x80))
                                  : (playing || (p < 0 && block.anchor == selectedAnchor) ? juce::Colours::white : light);
        if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
            continue;
        g.setColour (fill);
        g.fillRoundedRectangle (r, 2.0f);
        paintCellGloss (g, fill, r.getPosition(), { r.getWidth(), r.getHeight() }, 1.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (r, 2.0f, 2.1f);
        if (held)
            continue;
        const auto head = pattern.getChild (block.anchor);
        const auto chord = ostrel::readChordStep (head);
        if (chord.accent != 0)
        {
            g.setColour (playing ? juce::Colours::white : light);
            g.drawLine (r.getX(), r.getY() - 4.0f, r.getRight(), r.getY() - 4.0f, 3.0f);
        }

        // The notes each step sounds, one bar per note at its pitch; a note held on from the step
        // before joins its bar unless the retrigger lane restarts it there.
        const float bh = std::max (r.getHeight() - 8.0f, 0.0f), lh = std::min (bh, 12.0f);
        if (block.length > 0 && bh - lh >= 4.0f)
        {
            const juce::Rectangle<float> area (r.getX() + 3.0f, r.getY() + 4.0f + lh, std::max (r.getWidth() - 6.0f, 0.0f), bh - lh);
            for (int s = block.start; s < block.start + block.length && s < chordStepTable; ++s)
            {
                const auto& step = notes.steps[(size_t) s];
                if (s < 0 || step.count == 0)
                    continue;
                g.setColour (s == p ? juce::Colours::white : darker);
                const float x0 = left + (float) (s - lane.firstStep) * colW + 2.0f;
                const float right = std::min (area.getRight() - 1.0f, x0 + colW - 4.0f);
                for (int k = 0; k < step.count; ++k)
                {
                    const int note = step.notes[(size_t) k];
                    const bool joins = s != block.start && ! step.retrig && s > 0 && notes.steps[(size_t) (s - 1)].sounds (note);
                    const float from = std::max (joins ? x0 - 4.0f : x0, area.getX() + 1.0f);
                    if (from >= right)
                        continue;
                    const float y = area.getBottom() - (float) (note - notes.lo) / (float) notes.range * area.getHeight() - 1.0f;
                    g.fillRect (from, y, right - from, 2.0f);
                }
            }
        }

        drawBlockSymbol (chord, r);

        if ((int) head["lock"] != 0 && r.getHeight() > 20.0f && r.getWidth() > 26.0f)
        {
            // A padlock at the top right: its body, and the shackle's upper half-ellipse.
            const float px = r.getX() + r.getWidth() - 11.0f, py = r.getY() + 6.5f;
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xd9));
            g.fillRoundedRectangle (px, py, 7.0f, 5.0f, 1.0f);
            juce::Path shackle;
            shackle.addArc (px + 1.2f, py - 3.0f, 4.6f, 5.5f, -pi / 2.0f, pi / 2.0f, true);
            g.strokePath (shackle, juce::PathStrokeType (1.2f));
        }

        if (r.getWidth() > 34.0f && r.getHeight() > 26.0f)
        {
            const int mode = std::clamp ((int) head["couple"], 0, 6);
            const float th = std::max (r.getHeight() - 4.0f, 0.0f), bandHeight = std::min (th, 11.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (mode > 0 ? 0x73 : 0x40)));
            g.setFont (juce::Font (9.0f));
            g.drawText (couplingBadges[mode],
                        juce::Rectangle<float> (r.getX() + 4.0f, r.getY() + 2.0f + th - bandHeight, std::max (r.getWidth() - 8.0f, 0.0f), bandHeight).toNearestInt(),
                        juce::Justification::bottomRight, false);
        }
    }

    if (dragMode == DragMode::create && createDragged)
    {
        const auto r = spanRect (previewStart, previewLength);
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
        {
            g.setColour (channelMap (c, 1.0f, 0.869565f, false).withAlpha ((juce::uint8) 0x8c));
            g.fillRoundedRectangle (r, 2.0f);
            g.setColour (light);
            g.drawRoundedRectangle (r, 2.0f, 2.1f);
        }
        drawBlockSymbol (dragChord, r);
    }
    if (dropHoverStep >= 0)
    {
        int start = dropHoverStep, length = 1;
        for (const auto& block : blocks)
            if (block.anchor >= 0 && dropHoverStep >= block.start && dropHoverStep < block.start + block.length)
                start = block.start, length = block.length;
        const auto r = spanRect (start, length);
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
        {
            g.setColour (c.withAlpha ((juce::uint8) 0x40));
            g.fillRoundedRectangle (r, 2.0f);
            g.setColour (channelMap (c, 0.625f, 1.0f, true));
            g.drawRoundedRectangle (r, 2.0f, 2.1f);
        }
    }

    // A degree hovered while playing previews the block it would write: the next one.
    if (p >= 0 && wheel.isVisible() && wheel.hovered >= 0)
    {
        const int next = nextBlockAnchor();
        for (const auto& block : blocks)
        {
            if (next < 0 || block.anchor != next)
                continue;
            const auto r = spanRect (block.start, block.length);
            if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
            {
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xd9));
                g.drawRoundedRectangle (r, 2.0f, 2.1f);
            }
            int scaleIndex = 0, key = 0;
            const auto scale = chordScale (scaleIndex, key);
            if (wheel.hovered < scale.count)
            {
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
                g.setFont (juce::Font (11.0f, juce::Font::bold));
                g.drawText (degreeNumeral (scale, wheel.hovered), symbolBox (r).toNearestInt(), juce::Justification::topRight, false);
            }
            break;
        }
    }

    if (p >= lane.firstStep && p < lane.firstStep + lane.visibleSteps)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillRect (left + (float) (p - lane.firstStep) * colW, top, colW, strip);
    }

    if (lane.bodyHeight <= 24.0f)
        return;
    const auto area = readoutArea (lane);
    const auto focus = focusBlock();
    const auto text = readoutOf (focus, notes);
    if (text.symbol.isEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
        g.setFont (juce::Font (13.0f));
        g.drawFittedText (p >= 0 ? "Readout follows the playing block. Drag a block to move it, its edges to resize. Drag on empty space to draw a new block. Dice generates a progression."
                                 : "Select a chord block - drag its body to move, its edges to resize. Drag on empty space to draw a new block. Dice generates a progression.",
                          area.toNearestInt(), juce::Justification::centred, 2);
        return;
    }
    g.setColour (channelMap (c, 0.666667f, 1.0f, true));
    g.setFont (juce::Font (std::min (0.4f * area.getHeight(), 34.0f), juce::Font::bold));
    drawTextShrunkToFitCurrentFont (g, text.symbol, juce::Justification::centred, area.withHeight (area.getHeight() / 2.0f));
    if (text.notes.isEmpty())
        return;
    // The notes line: the block's length at the right, the step's notes in the rest.
    auto line = area.withTrimmedTop (area.getHeight() / 2.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
    g.setFont (juce::Font (13.0f));
    const float labelWidth = std::min (ostrel::textWidth (g.getCurrentFont(), text.length) + 8.0f, line.getWidth());
    drawTextShrunkToFitCurrentFont (g, text.length, juce::Justification::centredTop, line.removeFromRight (labelWidth));
    drawTextShrunkToFitCurrentFont (g, text.notes, juce::Justification::centredTop, line);
}
} // namespace Gui
