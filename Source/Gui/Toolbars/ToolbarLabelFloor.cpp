#include "Gui/Toolbars/ToolbarLabelFloor.h"

#include "Gui/FoundationStubs.h"

namespace ostrel::toolbar
{
void applyLabelFloor (juce::ToolbarItemComponent& item, int thickness, bool vertical, int& preferred, int& maximum,
                      int&)
{
    if (vertical || (preferred <= 0 && maximum <= 0))
        return;
    preferred = juce::jmax (preferred, labelledItemWidth (item.getButtonText(), thickness));
    maximum = juce::jmax (maximum, preferred);
}
} // namespace ostrel::toolbar
