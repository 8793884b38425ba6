// The popup menus of ostrel::LookAndFeel_V4: a dark rounded window with an amber border, rows in
// up to four columns (mark, icon, text with shortcut, sub-menu arrow), section headers with an
// upper-case title, note rows, and texts shortened to the room they get.

#include "Style/LookAndFeel.h"

#include "Gui/Led.h"
#include "Ostrel.h"
#include "Style/Menus.h"
#include "Style/SvgDrawable.h"
#include "Style/TextMeasure.h"

#include "BinaryData.h"

#include <cmath>

namespace ostrel::menu_drawing
{
/** JUCE 7 asks a section header's size through the row-size hook with this standard height. */
constexpr int headerSizeQuery = -1;

constexpr int gutter = 7;

struct Columns
{
    int inner = 0, markW = 0, iconW = 0, textX = 0, rest = 0, arrowW = 0;
};

Columns columnsFor (juce::Rectangle<int> area, const menu::LayoutFlags& flags)
{
    Columns c;
    c.inner = juce::jmax (area.getWidth() - 2 * gutter, 0);
    c.markW = flags.marksColumn ? juce::jmin (c.inner, 14) : 0;
    c.iconW = flags.iconsColumn ? juce::jmin (c.inner - c.markW, 24) : 0;
    c.textX = area.getX() + gutter + c.markW + c.iconW;
    c.rest = c.inner - c.markW - c.iconW;

    int pad = 0;
    if (flags.marksColumn && ! flags.iconsColumn)
        pad = juce::jmin (c.rest, 4);
    else if (! flags.marksColumn && ! flags.iconsColumn)
        pad = juce::jmin (c.rest, 6);
    c.textX += pad;
    c.rest -= pad;

    c.arrowW = flags.subMenuColumn ? juce::jmin (c.rest, 12) : 0;
    return c;
}

bool isComboMenu (const juce::PopupMenu::Options& options)
{
    return dynamic_cast<juce::ComboBox*> (options.getTargetComponent()) != nullptr;
}

menu::LayoutFlags flagsForText (const juce::String& text, const juce::PopupMenu::Options& options)
{
    if (isComboMenu (options))
        return { true, false, false };
    return menu::layoutFlagsForText (text);
}

int columnTerm (const menu::LayoutFlags& flags)
{
    const auto f = 14 * (int) flags.marksColumn + 24 * (int) flags.iconsColumn
                   + 4 * (int) (flags.marksColumn && ! flags.iconsColumn);
    return f != 0 ? f + 20 : 26;
}

juce::Font headerFont (const juce::Font& menuFont)
{
    auto font = menuFont.withHeight (menuFont.getHeight() * 0.8f);
    font.setExtraKerningFactor (0.1f);
    return font;
}

juce::Colour brightnessTimes (juce::Colour c, float k)
{
    return c.withBrightness (juce::jmin (1.0f, c.getBrightness() * k));
}

void drawIconIn (juce::Graphics& g, juce::Drawable& icon, juce::Rectangle<float> square, float opacity)
{
    icon.drawWithin (g, square, juce::RectanglePlacement::centred, opacity);
}
} // namespace ostrel::menu_drawing

namespace ostrel
{
void LookAndFeel_V4::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                         const juce::PopupMenu::Options&)
{
    if (width <= 0 || height <= 0)
        return;

    g.setColour (palette::menuBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);

    if (width - 2 > 0 && height - 2 > 0)
    {
        g.setColour (palette::menuBorder);
        g.drawRoundedRectangle (1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f, 5.0f, 2.0f);
    }
}

juce::Font LookAndFeel_V4::getPopupMenuFont()
{
    return juce::Font (17.0f);
}

int LookAndFeel_V4::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    return 4;
}

void LookAndFeel_V4::drawPopupMenuUpDownArrowWithOptions (juce::Graphics& g, int width, int height,
                                                          bool isScrollUpArrow, const juce::PopupMenu::Options&)
{
    if (width <= 0 || height <= 0)
        return;

    Gui::drawChevron (g, palette::accent,
                      juce::Rectangle<float> (0.0f, 2.0f, (float) width, (float) juce::jmax (height - 4, 0)),
                      isScrollUpArrow ? -juce::MathConstants<float>::halfPi : juce::MathConstants<float>::halfPi);
}

void LookAndFeel_V4::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                           int standardItemHeight, int& idealWidth,
                                                           int& idealHeight, const juce::PopupMenu::Options& options)
{
    using namespace menu_drawing;

    if (standardItemHeight == headerSizeQuery && ! isSeparator)
    {
        // JUCE 7 measures headers through this hook and then adds half the height and a quarter
        // of the width; ask for the header's own size and undo that enlargement.
        int width = 0, height = 0;
        getIdealPopupMenuSectionHeaderSizeWithOptions (text, 0, width, height, options);

        idealHeight = height * 2 / 3;
        while (idealHeight + idealHeight / 2 < height)
            ++idealHeight;

        idealWidth = width * 4 / 5;
        while (idealWidth + idealWidth / 4 < width)
            ++idealWidth;
        return;
    }

    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 7;
        return;
    }

    idealHeight = standardItemHeight >= 23 ? standardItemHeight : 22;

    const auto flags = flagsForText (text, options);
    idealWidth = (int) std::ceil (textWidth (getPopupMenuFont(), text)) + columnTerm (flags)
                 + (flags.subMenuColumn ? 12 : 0);
}

void LookAndFeel_V4::getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text, int, int& idealWidth,
                                                                    int& idealHeight,
                                                                    const juce::PopupMenu::Options& options)
{
    using namespace menu_drawing;

    idealHeight = 22;
    const auto font = getPopupMenuFont();
    const auto flags = flagsForText (text, options);
    const auto plain = (int) std::ceil (textWidth (font, text));
    const auto upper = (int) std::ceil (textWidth (headerFont (font), text.toUpperCase()));
    idealWidth = juce::jmax (plain, upper) + columnTerm (flags) + (flags.subMenuColumn ? 12 : 0) + 24;
}

void LookAndFeel_V4::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                            const juce::String& sectionName,
                                                            const juce::PopupMenu::Options& options)
{
    using namespace menu_drawing;

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (w < 1 || h < 1 || sectionName.isEmpty())
        return;

    const auto flags = flagsForText (sectionName, options);
    const auto cols = columnsFor (area, flags);

    const auto mark = menu::markForHeader (sectionName);
    if (auto* icon = markIcon (mark, menu::markColour (mark), 0))
    {
        const auto side = juce::jmin (juce::jmin (cols.iconW - 2, h), 16);
        if (side > 0)
            drawIconIn (g, *icon, juce::Rectangle<int> (x + cols.markW + 9, y + h / 2 - side / 2, side, side).toFloat(), 1.0f);
    }

    const auto split = sectionName.indexOf (": ");
    const auto title = (split < 0 ? sectionName : sectionName.substring (0, split + 1)).toUpperCase();
    const auto detail = split < 0 ? juce::String() : sectionName.substring (split + 2);

    const auto menuFont = getPopupMenuFont();
    const auto titleFont = headerFont (menuFont);
    const auto right = x + gutter + cols.inner;
    auto textStart = juce::jmin (cols.textX, right);
    auto room = juce::jmax (right - cols.textX, 0);

    const auto titleWidth = juce::jmin (room, (int) std::ceil (textWidth (titleFont, title)));
    g.setFont (titleFont);
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    g.drawText (title, juce::Rectangle<int> (textStart, y, titleWidth, h).toFloat(), juce::Justification::centredLeft, false);
    textStart += titleWidth;
    room -= titleWidth;

    if (detail.isNotEmpty() && room > 4)
    {
        room -= 4;
        const auto shown = abbreviateToWidthCached (menuTextCache, menuFont, detail, (float) room, wordByWord);
        const auto shownWidth = juce::jmin (room, (int) std::ceil (textWidth (menuFont, shown)));
        g.setFont (menuFont);
        g.setColour (findColour (juce::PopupMenu::textColourId));
        g.drawText (shown, juce::Rectangle<int> (textStart + 4, y, shownWidth, h).toFloat(),
                    juce::Justification::centredLeft, false);
        textStart += 4 + shownWidth;
        room -= shownWidth;
    }

    if (room > 8)
    {
        g.setColour (palette::borderGrey);
        g.fillRect (textStart + 8, y + h / 2, room - 8, 1);
    }
}

void LookAndFeel_V4::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                   bool hookHighlighted, const juce::PopupMenu::Item& item,
                                                   const juce::PopupMenu::Options& options)
{
    using namespace menu_drawing;

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (w < 1 || h < 1)
        return;

    auto* image = dynamic_cast<menu::MenuMark*> (item.image.get());
    const bool hasMark = image != nullptr && image->kind != menu::MenuMark::wrapper;
    const bool comboMenu = isComboMenu (options);

    menu::LayoutFlags flags;
    if (image != nullptr && image->prepared)
        flags = { image->marksColumn, image->iconsColumn, image->subMenuColumn };
    else if (comboMenu)
        flags = { true, false, false };

    const auto cols = columnsFor (area, flags);
    const auto highlightColour = findColour (juce::PopupMenu::highlightedTextColourId);

    if (item.isSeparator)
    {
        g.setColour (palette::borderGrey);
        g.fillRect (cols.textX, y + h / 2, juce::jmax (x + gutter + cols.inner - cols.textX, 0), 1);
        return;
    }

    const auto kind = hasMark ? image->kind : -1;
    const bool hasSubMenu = item.subMenu != nullptr;
    const bool dim = kind == menu::MenuMark::bondChannel || (! item.isEnabled && item.isTicked);
    const bool drawsMark = kind != menu::MenuMark::noteRow;
    const bool favourite = hasMark && image->extra == 1;
    const bool dot = hasMark ? kind == menu::MenuMark::radio : (comboMenu && ! hasSubMenu);

    bool markVisible = false;
    if (comboMenu && ! hasMark && ! hasSubMenu)
        markVisible = true;
    else if (item.isSectionHeader)
        markVisible = false;
    else if (hasMark)
        markVisible = kind != menu::MenuMark::noteRow
                      && (item.isTicked || kind == menu::MenuMark::bondChannel || favourite
                          || kind == menu::MenuMark::toggle || kind == menu::MenuMark::radio);
    else
        markVisible = item.isTicked;

    const bool highlighted = hookHighlighted && item.isEnabled && drawsMark && ! dim;

    if (highlighted && w > 14)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (juce::Rectangle<int> (x + gutter, y, cols.inner, h).toFloat(), 3.0f);
    }

    const auto menuFont = getPopupMenuFont();

    if (kind == menu::MenuMark::noteRow)
    {
        const auto room = juce::jmax (cols.inner - 4, 0);
        const auto font = menuFont.italicised();
        g.setFont (font);
        g.setColour (palette::panelTextDim);
        const auto shown = abbreviateToWidthCached (menuTextCache, font, item.text, (float) room, wordByWord);
        g.drawText (shown, juce::Rectangle<int> (x + 9, y, room, h).toFloat(), juce::Justification::centredLeft, false);
        return;
    }

    const auto opacity = item.isEnabled ? 1.0f : 0.35f;

    if (drawsMark && markVisible)
    {
        if (favourite)
        {
            const auto side = juce::jmin (juce::jmin (cols.markW, h), 12);
            if (side > 0)
            {
                const juce::Rectangle<int> box (x + gutter + cols.markW / 2 - side / 2, y + h / 2 - side / 2, side, side);
                const auto colour = highlighted ? highlightColour : palette::menuPink;

                if (! highlighted && item.isTicked)
                    if (auto* halo = markIcon (menu::markIds::favourite, colour, 1))
                        drawIconIn (g, *halo, box.expanded (2).toFloat(), 0.35f * opacity);

                if (auto* icon = markIcon (menu::markIds::favourite, colour, item.isTicked ? 1 : 0))
                    drawIconIn (g, *icon, box.toFloat(), opacity);
            }
        }
        else
        {
            const auto side = juce::jmin (juce::jmin (cols.markW, h), 8);
            if (side > 0)
            {
                const auto box = juce::Rectangle<int> (x + gutter + cols.markW / 2 - side / 2, y + h / 2 - side / 2,
                                                       side, side).toFloat();
                const bool accentRow = ! (item.colour.getAlpha() != 0 && item.colour != palette::accent);
                const auto c = accentRow ? palette::accent : item.colour;

                auto fillShape = [&] (juce::Colour fill)
                {
                    g.setColour (fill);
                    if (dot)
                        g.fillEllipse (box);
                    else
                        g.fillRoundedRectangle (box, 1.5f);
                };
                auto outlineShape = [&] (juce::Colour line)
                {
                    g.setColour (line);
                    if (dot)
                        g.drawEllipse (box, 1.0f);
                    else
                        g.drawRoundedRectangle (box, 1.5f, 1.0f);
                };
                auto litShape = [&]
                {
                    if (dot)
                        Gui::paintLed (g, c, false, box.getX(), box.getY(), box.getWidth(), box.getHeight());
                    else
                        Gui::paintGlossySquare (g, c, box);
                };

                if (highlighted)
                {
                    if (accentRow)
                        fillShape (item.isTicked ? palette::panelText : brightnessTimes (palette::accent, 0.35f));
                    else if (item.isTicked)
                        litShape();
                    else
                        fillShape (brightnessTimes (c, 0.45f));
                    outlineShape (highlightColour);
                }
                else if (item.isTicked)
                {
                    g.setColour (c.withAlpha ((juce::uint8) 0x59));
                    if (dot)
                        g.fillEllipse (box.expanded (2.0f));
                    else
                        g.fillRoundedRectangle (box.expanded (2.0f), 3.5f);
                    litShape();
                }
                else
                {
                    fillShape (brightnessTimes (c, 0.45f).withAlpha ((juce::uint8) 0xb2));
                    outlineShape (palette::black.withAlpha ((juce::uint8) 0x99));
                }
            }
        }
    }

    if (drawsMark)
    {
        const auto side = juce::jmin (juce::jmin (cols.iconW - 2, h), 16);
        if (side >= 1)
        {
            const auto square = juce::Rectangle<int> (x + cols.markW + 9, y + h / 2 - side / 2, side, side).toFloat();

            if (hasMark && image->markId != 0)
            {
                auto colour = image->colour >> 24 != 0 ? juce::Colour (image->colour) : menu::markColour (image->markId);
                if (highlighted)
                    colour = highlightColour;
                if (auto* icon = markIcon (image->markId, colour, 0))
                    drawIconIn (g, *icon, square, opacity);
            }
            else
            {
                const juce::Drawable* picture = image == nullptr ? item.image.get() : image->wrapped.get();
                if (picture != nullptr)
                {
                    const auto bounds = picture->getDrawableBounds();
                    auto target = square;
                    if (bounds.getWidth() < side && bounds.getHeight() < side)
                        target = square.withSizeKeepingCentre (bounds.getWidth(), bounds.getHeight());
                    picture->drawWithin (g, target, juce::RectanglePlacement::centred, opacity);
                }
            }
        }
    }

    auto room = cols.rest - cols.arrowW;
    const auto textX = cols.textX;

    juce::Colour textColour;
    if (highlighted)
        textColour = highlightColour;
    else if ((item.isEnabled && item.isTicked) || dim)
        textColour = dim ? palette::accent.withAlpha ((juce::uint8) 0x99) : palette::accent;
    else if (! item.isEnabled)
        textColour = palette::outlineMid;
    else
        textColour = findColour (juce::PopupMenu::textColourId);

    const auto arrowColour = highlighted ? highlightColour : (item.isEnabled ? palette::accent : palette::outlineMid);

    if (hasSubMenu)
    {
        juce::Rectangle<int> arrowBox;
        if (cols.arrowW >= 1)
            arrowBox = { textX + cols.rest - cols.arrowW, y, cols.arrowW, h };
        else
        {
            const auto arrowWidth = juce::jmin (juce::jmax (room, 0), 12);
            arrowBox = { textX + room - arrowWidth, y, arrowWidth, h };
            room -= arrowWidth;
        }
        Gui::drawChevron (g, arrowColour, arrowBox.toFloat(), 0.0f);
    }

    g.setFont (menuFont);

    if (item.shortcutKeyDescription.isNotEmpty() && room > 0)
    {
        const auto sw = (int) std::ceil (textWidth (menuFont, item.shortcutKeyDescription));
        const auto shortcutWidth = juce::jmin (sw, room);
        g.setColour (highlighted ? textColour : palette::panelTextDim);
        g.drawText (item.shortcutKeyDescription,
                    juce::Rectangle<int> (textX + room - shortcutWidth, y, shortcutWidth, h).toFloat(),
                    juce::Justification::centredRight, false);
        room -= shortcutWidth + juce::jmin (room - shortcutWidth, 6);
    }

    if (item.text.isNotEmpty() && room > 0)
    {
        const auto shown = abbreviateToWidthCached (menuTextCache, menuFont, item.text, (float) room, wordByWord);
        g.setColour (textColour);
        g.drawText (shown, juce::Rectangle<int> (textX, y, room, h).toFloat(), juce::Justification::centredLeft, false);
    }
}

juce::Drawable* LookAndFeel_V4::markIcon (int markId, juce::Colour colour, int state)
{
    if (markId == 0)
        return nullptr;

    const std::pair<int, juce::uint32> key { markId * 2 + (state & 1), colour.getARGB() };
    if (const auto found = markIconCache.find (key); found != markIconCache.end())
        return found->second.get();

    const auto* row = menu::findMark (markId);
    juce::String resource;
    if (row != nullptr)
        resource = "menu" + juce::String (row->name).retainCharacters (
                       "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") + "_svg";

    int size = 0;
    const char* data = resource.isEmpty() ? nullptr : BinaryData::getNamedResource (resource.toRawUTF8(), size);

    if (data != nullptr && size > 0)
    {
        auto drawable = drawableFromSvg (data);
        drawable->replaceColour (palette::black, colour);
        const auto second = (state & 1) != 0 ? colour : withAlphaScaled (colour, 0.5);
        if (second.getARGB() != 0)
            drawable->replaceColour (palette::grey, second);
        auto* result = drawable.get();
        markIconCache[key] = std::move (drawable);
        return result;
    }

    if (reportedMarkIcons.insert (markId).second)
    {
        const auto message = "menu icon '" + juce::String (row != nullptr ? row->name : "") + "': BinaryData::"
                             + resource + " not found, re-save Ostrel.jucer in Projucer";
        if (iconErrorSink)
            iconErrorSink (message);
        else
            iconErrors.add (message);
    }

    markIconCache[key] = nullptr;
    return nullptr;
}
} // namespace ostrel
