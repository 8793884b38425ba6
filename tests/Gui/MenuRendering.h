#pragma once

// Draws a prepared popup menu the way JUCE's menu window lays it out (one column: border, rows
// of their ideal heights, headers enlarged as JUCE 7 enlarges them), through the look-and-feel's
// own hooks, so that a gallery and tests can look at a menu without opening a window.

#include "Style/LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace menu_rendering
{
struct Row
{
    const juce::PopupMenu::Item* item = nullptr;
    int height = 0;
};

struct Layout
{
    int width = 0;
    int height = 0;
    int border = 0;
    std::vector<Row> rows;
};

inline Layout layoutMenu (ostrel::LookAndFeel_V4& laf, const juce::PopupMenu& menu, const juce::PopupMenu::Options& options)
{
    Layout layout;
    layout.border = laf.getPopupMenuBorderSizeWithOptions (options);
    int widest = 0;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        int w = 0, h = 0;
        if (item.isSectionHeader)
        {
            laf.getIdealPopupMenuItemSizeWithOptions (item.text, false, -1, w, h, options);
            h += h / 2;
            w += w / 4;
        }
        else
        {
            laf.getIdealPopupMenuItemSizeWithOptions (item.text, item.isSeparator, options.getStandardItemHeight(), w, h, options);
        }
        widest = juce::jmax (widest, w);
        layout.rows.push_back ({ &item, h });
        layout.height += h;
    }

    layout.width = widest + 2 * layout.border;
    layout.height += 2 * layout.border;
    return layout;
}

/** Paints the menu window at the origin; highlightedRow (-1 for none) is drawn as hovered. */
inline void paintMenu (juce::Graphics& g, ostrel::LookAndFeel_V4& laf, const Layout& layout,
                       const juce::PopupMenu::Options& options, int highlightedRow = -1)
{
    laf.drawPopupMenuBackgroundWithOptions (g, layout.width, layout.height, options);
    int y = layout.border;
    for (size_t i = 0; i < layout.rows.size(); ++i)
    {
        const auto& row = layout.rows[i];
        const juce::Rectangle<int> area (layout.border, y, layout.width - 2 * layout.border, row.height);
        if (row.item->isSectionHeader)
            laf.drawPopupMenuSectionHeaderWithOptions (g, area, row.item->text, options);
        else
            laf.drawPopupMenuItemWithOptions (g, area, (int) i == highlightedRow, *row.item, options);
        y += row.height;
    }
}
} // namespace menu_rendering
