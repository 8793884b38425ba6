#include "Gui/Overlays/HoverBubbleManager.h"

#include "Ostrel.h"

#include <algorithm>

namespace Gui
{
std::pair<int, int> bondBandMetrics()
{
    return { 28, 30 + juce::roundToInt (juce::Font (15.0f, juce::Font::bold).getHeight()) };
}

juce::String HoverBubbleManager::Content::joinedText() const
{
    juce::StringArray lines;
    if (title.isNotEmpty())
        lines.add (title);
    lines.addArray (body);
    lines.addArray (holds);
    lines.addArray (gestures);
    return lines.joinIntoString ("\n");
}

HoverBubbleManager::Bubble::Bubble (juce::Font f, float maximumWidth) : font (f), maxWidth (maximumWidth)
{
    setInterceptsMouseClicks (false, false);
}

HoverBubbleManager::Bubble::~Bubble() = default;

void HoverBubbleManager::Bubble::setText (const juce::String& plainText)
{
    if (plainText == text)
        return;
    text = plainText;

    attributed = {};
    attributed.setJustification (juce::Justification::centred);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setLineSpacing (0.0f);
    attributed.append (text, font, ostrel::palette::panelText);
    relayout();
    repaint();
}

void HoverBubbleManager::Bubble::setContent (const Content& shown)
{
    auto signature = shown.joinedText() + "\n#" + shown.title + "\n%";
    for (int i = 0; i < shown.holds.size(); ++i)
        signature << (i < shown.holdSeverities.size() ? shown.holdSeverities[i] : 0) << ",";

    if (signature == text)
        return;
    text = signature;

    const auto bold = font.withStyle (juce::Font::bold);
    const auto plain = font.withStyle (juce::Font::plain);
    attributed = {};
    attributed.setJustification (juce::Justification::centred);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setLineSpacing (0.0f);

    bool first = true;
    auto appendPiece = [&] (const juce::String& line, const juce::Font& pieceFont, juce::Colour colour)
    {
        attributed.append (first ? line : "\n" + line, pieceFont, colour);
        first = false;
    };

    if (shown.title.isNotEmpty())
        appendPiece (shown.title, bold, ostrel::palette::panelText);
    for (auto& line : shown.body)
        appendPiece (line, plain, ostrel::palette::panelText);
    for (int i = 0; i < shown.holds.size(); ++i)
    {
        const int severity = i < shown.holdSeverities.size() ? shown.holdSeverities[i] : 0;
        const auto colour = severity == 1   ? ostrel::palette::accent
                            : severity == 2 ? ostrel::palette::warningRed
                                            : ostrel::palette::panelTextDim;
        appendPiece (shown.holds[i], plain, colour);
    }
    for (auto& line : shown.gestures)
        appendPiece (line, plain, ostrel::palette::bubbleDim);

    relayout();
    repaint();
}

void HoverBubbleManager::Bubble::relayout()
{
    ++layoutCount;
    const float width = juce::jmin (wrapWidth, maxWidth);

    // Measured left-aligned first, so that the bubble is as wide as its widest line; then the
    // lines are centred under that widest one.
    auto measured = attributed;
    measured.setJustification (juce::Justification::topLeft);
    juce::TextLayout measure;
    measure.createLayout (measured, width);
    float natural = 0.0f;
    for (int i = 0; i < measure.getNumLines(); ++i)
        natural = juce::jmax (natural, measure.getLine (i).getLineBoundsX().getEnd());

    const float finalWidth = juce::jmin (width, std::ceil (natural) + 1.0f);
    auto centred = attributed;
    centred.setJustification (juce::Justification::horizontallyCentred | juce::Justification::top);
    layout.createLayout (centred, finalWidth);
}

void HoverBubbleManager::Bubble::getContentSize (int& width, int& height)
{
    width = juce::roundToInt (layout.getWidth()) + 14;
    height = juce::roundToInt (layout.getHeight()) + 8;
}

void HoverBubbleManager::Bubble::paintContent (juce::Graphics& g, int width, int height)
{
    layout.draw (g, juce::Rectangle<int> (7, 4, width - 14, height - 8).toFloat());
}

void HoverBubbleManager::Bubble::placeNear (int pw, int ph, juce::Rectangle<int> target,
                                            const juce::Array<juce::Rectangle<int>>& keepClear)
{
    const float wrap = juce::jlimit (1.0f, 420.0f, pw >= 44 ? (float) (pw - 42) : 1.0f);
    if (wrap != wrapWidth)
    {
        wrapWidth = wrap;
        relayout();
        repaint();
    }

    int w = 0, h = 0;
    getContentSize (w, h);
    w = juce::jlimit (1, juce::jmax (1, juce::jmax (pw, 29) - 28), w);
    h = juce::jlimit (1, juce::jmax (1, juce::jmax (ph, 29) - 28), h);

    const int tx = target.getX(), ty = target.getY(), tw = target.getWidth(), th = target.getHeight();
    const int cx = tx + tw / 2;
    const int x = juce::jlimit (0, juce::jmax (pw - w - 28, 0), cx - (w + 28) / 2);

    const auto above = [&] { return juce::jlimit (0, juce::jmax (ph - h - 28, 0), ty - h - 22); };
    const auto below = [&] { return juce::jlimit (0, juce::jmax (ph - h - 28, 0), ty + th - 6); };
    const auto covers = [&] (int top)
    {
        // The body, not the arrow's margin, is what hides things.
        const juce::Rectangle<int> body (x + 14, top + 14, w, h);
        return std::any_of (keepClear.begin(), keepClear.end(), [&body] (const auto& r) { return r.intersects (body); });
    };

    bool under = ty < h + 22 && ty < ph - (ty + th);
    if (covers (under ? below() : above()) && ! covers (under ? above() : below()))
        under = ! under;
    const int y = under ? below() : above();
    const int tipY = under ? ty + th : ty;

    setBounds (x, y, w + 28, h + 28);
    contentArea = { 14, 14, w, h };
    arrowTip = { (float) (cx - x), (float) (tipY - y) };
    repaint();
}

void HoverBubbleManager::Bubble::paint (juce::Graphics& g)
{
    if (contentArea.getWidth() < 1 || contentArea.getHeight() < 1)
        return;

    const auto area = contentArea.toFloat();
    const juce::Rectangle<float> body (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (0.0f, area.getWidth() - 1.0f),
                                       juce::jmax (0.0f, area.getHeight() - 1.0f));
    const auto maximumArea = area.getUnion ({ arrowTip.x, arrowTip.y, 1.0f, 1.0f });
    const float arrowBase = juce::jmin (15.0f, 0.2f * area.getWidth(), 0.2f * area.getHeight());

    juce::Path shape;
    shape.addBubble (body, maximumArea, arrowTip, 5.0f, arrowBase);

    g.setColour (findColour (juce::BubbleComponent::backgroundColourId));
    g.fillPath (shape);
    g.setColour (findColour (juce::BubbleComponent::outlineColourId));
    g.strokePath (shape, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (contentArea);
    g.setOrigin (contentArea.getPosition());
    paintContent (g, contentArea.getWidth(), contentArea.getHeight());
}
} // namespace Gui
