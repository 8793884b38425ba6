#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ostrel::toolbar
{
/** Raises an item's preferred size to the width its label needs under an icon (and the maximum
    to at least that), so labelled items are never squeezed below their label. Nothing for a
    vertical toolbar or an item that asks for no size. */
void applyLabelFloor (juce::ToolbarItemComponent& item, int thickness, bool vertical, int& preferred, int& maximum,
                      int& minimum);
} // namespace ostrel::toolbar
