#include "Gui/Bond/BondChip.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Panels/Side/FlowStrip.h"
#include "Ostrel.h"
#include "Style/Abbreviation.h"
#include "Style/TextMeasure.h"

#include <cmath>

namespace Gui
{
namespace
{
constexpr float labelFontHeight = 12.0f;
constexpr int dotWidth = 8, dotGap = 2, dotStride = dotWidth + dotGap, edge = 6;
const juce::String outsideTooltip ("Bond\nPlay as one instrument across your tracks");

/** "chord", "chord and rhythm", "chord, melodic and rhythm". */
juce::String partList (int role)
{
    juce::StringArray parts;
    for (const auto& [bit, word] : { std::pair { 1, "chord" }, std::pair { 2, "melodic" }, std::pair { 4, "rhythm" } })
        if ((role & bit) != 0)
            parts.add (word);

    juce::String list;
    for (int i = 0; i < parts.size(); ++i)
        list << (i == 0 ? "" : (i == parts.size() - 1 ? " and " : ", ")) << parts[i];
    return list;
}
} // namespace

juce::Font monoFont (float height)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

int liveBondMemberCount (const Service::BrainSync* sync)
{
    if (sync == nullptr)
        return 0;
    const auto members = sync->members();
    return (int) std::count_if (members.begin(), members.end(), [] (const auto& m) { return ! m.stale; });
}

juce::String memberCountSuffix (int count)
{
    return juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String (count);
}

juce::String liveMemberSuffix (const Service::BrainSync* sync)
{
    return memberCountSuffix (liveBondMemberCount (sync));
}

juce::String BondChip::composeLabel (const juce::Font& font, const juce::String& text, const juce::String& suffix, float width)
{
    const float suffixWidth = suffix.isEmpty() ? 0.0f : ostrel::textWidth (font, suffix);
    const auto shown = ostrel::abbreviateToFit (
        text, [&] (const juce::String& candidate) { return ostrel::textWidth (font, candidate) <= width - suffixWidth + 0.5f; },
        ostrel::wordByWord);
    return shown + suffix;
}

juce::String bondChipLabel (const juce::Font& font, const juce::String& name, int memberCount, float width)
{
    const auto suffix = memberCountSuffix (memberCount);
    const float suffixWidth = ostrel::textWidth (font, suffix);

    const auto fits = [&] (const juce::String& form) { return width + 0.5f >= ostrel::textWidth (font, form) + suffixWidth; };
    if (const auto trimmed = name.trim(); trimmed.isNotEmpty())
    {
        for (const auto& form : ostrel::abbreviationLadder (trimmed, ostrel::halfWords))
            if (fits (form))
                return form + suffix;

        // A name too long for its gentlest shortening is cut and says so, rather than giving
        // way to "Bond": the chip still tells which bond this is. Below three letters the cut
        // name no longer tells, and "Bond" says more.
        const auto ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
        for (int keep = trimmed.length() - 1; keep >= 3; --keep)
            if (const auto cut = trimmed.substring (0, keep).trimEnd() + ellipsis; fits (cut))
                return cut + suffix;
    }

    return BondChip::composeLabel (font, "Bond", suffix, width);
}

//==============================================================================
BondChip::BondChip (int toolbarItemId, OstrelEngine& engineToShow)
    : juce::ToolbarItemComponent (toolbarItemId, "bond", false), engine (engineToShow), menu (engineToShow, *this)
{
    menu.onChanged = [this] { refresh(); };
    tooltip = tooltipText();
    setTooltip (tooltip);
    startTimer (refreshIntervalMs);
}

BondChip::~BondChip()
{
    stopTimer();
}

const Service::BrainSync* BondChip::connectedSync() const
{
    return isInBond (engine) ? engine.brainSyncService.get() : nullptr;
}

juce::String BondChip::tooltipText() const
{
    return connectedSync() != nullptr ? juce::String ("Bond") : outsideTooltip;
}

juce::Array<juce::Colour> BondChip::partColours() const
{
    if (connectedSync() == nullptr)
        return { ostrel::palette::white.withAlpha ((juce::uint8) 0x40) };

    const int role = engine.bondRole();
    if ((role & 7) == 0)
        return { ostrel::palette::white.withAlpha ((juce::uint8) 0x8C) };

    juce::Array<juce::Colour> dots;
    if ((role & 1) != 0)
        dots.add (ostrel::palette::chordPurple);
    if ((role & 2) != 0)
    {
        // Blue only while phrase B alone reaches the bond: B is heard and has channels in the
        // mask, and A is not both heard and sent.
        const auto status = FlowStrip::melodicBondStatus (engine, engine.bondEmitMask());
        const bool aSent = (status & 1) != 0 && (status & (1ull << 16)) != 0;
        const bool bSent = (status & (1ull << 8)) != 0 && (status & (1ull << 24)) != 0;
        dots.add (bSent && ! aSent ? ostrel::palette::melodicBBlue : ostrel::palette::melodicRed);
    }
    if ((role & 4) != 0)
        dots.add (ostrel::palette::accent);
    return dots;
}

void BondChip::refresh()
{
    const auto* sync = connectedSync();
    const auto newLabel = sync != nullptr ? sync->connection().view().groupName() + liveMemberSuffix (sync) : juce::String ("Bond");
    const auto newColours = partColours();

    if (newLabel != label || newColours != colours)
    {
        label = newLabel;
        colours = newColours;

        int preferred = 0, minimum = 0, maximum = 0;
        if (getToolbarItemSizes (getHeight(), false, preferred, minimum, maximum) && preferred != preferredWidth)
        {
            preferredWidth = preferred;
            if (auto* toolbar = dynamic_cast<juce::Toolbar*> (getParentComponent()))
                toolbar->resized();
        }
        ++repaints;
        repaint();
    }

    if (const auto wording = tooltipText(); wording != tooltip)
    {
        tooltip = wording;
        setTooltip (tooltip);
    }

    juce::StringArray holds;
    if (sync != nullptr)
    {
        holds.add (sync->connection().view().groupName().trim());
        const int live = liveBondMemberCount (sync);
        holds.add (juce::String (live) + (live == 1 ? " Ostrel in this bond" : " Ostrels in this bond"));
        const auto parts = partList (engine.bondRole());
        holds.add (parts.isEmpty() ? juce::String ("this track sends no notes") : "this track sends the " + parts + " notes");
    }
    setHolds (*this, holds);
}

void BondChip::mouseDown (const juce::MouseEvent&)
{
    menu.show();
}

bool BondChip::getToolbarItemSizes (int, bool isToolbarVertical, int& preferredSize, int& minSize, int& maxSize)
{
    if (isToolbarVertical)
        return false;

    preferredSize = outsideWidth;
    if (const auto* sync = connectedSync())
    {
        const int dots = std::max (1, partColours().size());
        const auto wording = sync->connection().view().groupName() + liveMemberSuffix (sync);
        const int textWidth = (int) std::ceil (ostrel::textWidth (monoFont (labelFontHeight), wording));
        const int content = textWidth + 10 * dots;
        preferredSize = std::min (content > 80 ? content + 16 : outsideWidth, widestWidth);
    }
    minSize = minimumWidth;
    maxSize = preferredSize;
    return true;
}

void BondChip::paintButton (juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    // JUCE draws an item's content in an area inset by up to 8 % of the item's width on either
    // side, which the chip's width does not allow for: its box, dots and name would lose 8 px
    // and the name be shortened where it fits. JUCE draws the item's label; the chip spans the
    // whole width, at the content area's height.
    {
        const juce::ScopedValueSetter<bool> labelOnly (paintingItemLabel, true);
        juce::ToolbarItemComponent::paintButton (g, isMouseOver, isMouseDown);
    }

    const auto content = getContentArea();
    if (content.isEmpty())
        return;

    const juce::Rectangle<int> area (0, content.getY(), getWidth(), content.getHeight());
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area);
    g.setOrigin (area.getPosition());
    paintButtonArea (g, area.getWidth(), area.getHeight(), isMouseOver, isMouseDown);
}

void BondChip::paintButtonArea (juce::Graphics& g, int width, int height, bool isMouseOver, bool)
{
    if (paintingItemLabel)
        return;

    const auto* sync = connectedSync();

    const int h = std::min (height, 24);
    const int y0 = (height - h + 2) / 2;
    const int innerHeight = std::max (h - 2, 0);

    g.setColour (ostrel::palette::white.withAlpha ((juce::uint8) (isMouseOver ? 0x61 : 0x40)));
    if (width - 3 > 0 && h - 3 > 0)
        g.drawRoundedRectangle (1.5f, (float) y0 + 0.5f, (float) (width - 3), (float) (h - 3), 3.0f, 1.0f);

    const auto dots = partColours();
    const int room = std::max (width - 2 * edge, 0);
    const int count = std::max (dots.size(), 1);
    const int full = dotStride * count - dotGap;
    const int dotsWidth = std::min (room, full);
    const int dotHeight = std::min (std::max (height, 10), 20) - 10;
    int x = edge + (dotsWidth - full) / 2;
    const int y = y0 + (innerHeight - dotHeight) / 2;
    int remaining = full;

    for (const auto& colour : dots)
    {
        const int w = std::min (remaining, dotWidth);
        if (w > 0 && dotHeight > 0)
        {
            g.setColour (colour);
            g.fillRoundedRectangle ((float) x, (float) y, (float) w, (float) dotHeight, 2.0f);
        }
        remaining -= std::max (w, 0);
        const int gap = std::min (remaining, dotGap);
        remaining -= std::max (gap, 0);
        x += w + gap;
    }

    const auto font = monoFont (labelFontHeight);
    const int rest = room - dotsWidth;
    const int gap = std::min (rest, 5);
    const int textWidth = rest - gap;
    const auto shown = sync != nullptr
                          ? bondChipLabel (font, sync->connection().view().groupName(), liveBondMemberCount (sync), (float) textWidth)
                          : composeLabel (font, "Bond", {}, (float) textWidth);

    g.setColour (sync != nullptr ? juce::Colour (ostrel::palette::white) : ostrel::palette::white.withAlpha ((juce::uint8) 0x8C));
    g.setFont (font);
    g.drawText (shown, edge + dotsWidth + gap, y0, textWidth, innerHeight, juce::Justification::centredLeft, false);
    painted = shown;
}
} // namespace Gui
