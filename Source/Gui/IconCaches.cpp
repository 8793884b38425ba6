#include "Gui/IconCaches.h"

namespace Gui
{
std::map<juce::String, std::shared_ptr<juce::Drawable>>& iconDrawableCache()
{
    static std::map<juce::String, std::shared_ptr<juce::Drawable>> cache;
    return cache;
}

std::map<GlowKey, juce::Image>& iconGlowCache()
{
    static std::map<GlowKey, juce::Image> cache;
    return cache;
}

void clearIconCaches()
{
    iconDrawableCache().clear();
    iconGlowCache().clear();
}
} // namespace Gui
