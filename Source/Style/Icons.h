#pragma once

// Icons from the embedded resources: found by an icon name such as "toolbar-play", parsed once,
// copied and recoloured for the place that shows them. Icon artwork is black with grey secondary
// strokes; recolouring replaces exactly these two colours. A missing icon never fails an
// operation: it is reported once per name through the caller's logger and the caller gets
// nothing (or an empty drawing) to draw.
//
// Threads: message thread only; the caches have no lock.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Gui
{
using IconLogger = std::function<void (const juce::String&)>;

/** The icon's resource name: its letters and digits + "_svg" ("toolbar-play" gives
    "toolbarplay_svg"); empty for a name without letters or digits. */
juce::String iconResourceName (const juce::String& iconName);

/** How much a toolbar draws the icon scaled down (1 for most). */
float iconScale (const juce::String& iconName);

/** A new copy of the parsed icon, or null when it is missing or does not parse. */
std::unique_ptr<juce::Drawable> loadIcon (const juce::String& iconName, const IconLogger& logger);

/** The icon in the colour (grey strokes at half the colour's alpha); an empty drawing when
    missing, never null. */
std::unique_ptr<juce::Drawable> loadTintedIcon (const juce::String& iconName, juce::Colour colour,
                                                const IconLogger& logger);

/** The zero-terminated bytes of the icon's resource, or null. */
const char* toolbarIconData (const juce::String& iconName, const IconLogger& logger);

/** A toolbar icon in the colour; scaled-down icons keep their stroke weight and the full
    icon's bounds. scale < 0: iconScale decides. Never null. */
std::unique_ptr<juce::Drawable> loadToolbarIcon (const juce::String& iconName, juce::Colour colour,
                                                 const IconLogger& logger, float scale = -1.0f);

/** Paints the soft glow behind a toolbar icon in the area (blurred once per name, colour and
    pixel size); the caller paints the icon afterwards. */
void drawToolbarIconGlow (juce::Graphics& g, const juce::String& iconName, juce::Colour colour,
                          const IconLogger& logger, juce::Rectangle<float> area);

/** Replaces the holder's drawable with the SVG in the colour and its contrast shade. */
void setTwoToneIcon (std::unique_ptr<juce::Drawable>& holder, const char* svgText, juce::Colour colour);

/** A darker shade of a bright colour, a lighter one of a dark colour; alpha kept. */
juce::Colour contrastShade (juce::Colour colour);
} // namespace Gui
