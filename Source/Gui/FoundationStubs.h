#pragma once

// Stand-ins for the shared palette, property identifiers and menu builders until the style
// foundation lands; the widgets here use only this much of them.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace ostrel::palette
{
inline const juce::Colour white { 0xffffffffu }, black { 0xff000000u }, grey { 0xff808080u },
    transparentWhite { 0x00ffffffu }, red { 0xffff0000u }, blue { 0xff0000ffu }, accent { 0xffffb000u },
    flowAccent { 0xffffb000u }, chordPurple { 0xffa563f0u }, deepGreen { 0xff0f931au }, chipCharcoal { 0xff262626u },
    dockBackground { 0xff1a1a1au }, overlayBackground { 0xff222222u }, headerBlack { 0xff000000u },
    resizerBar { 0xff333333u }, outlineGrey { 0xff777777u }, borderGrey { 0xff444444u }, panelText { 0xffffffffu },
    panelTextDim { 0xff9a9a9au }, bubbleDim { 0xff898989u }, warningRed { 0xffff3b3bu },
    highlightedText { 0xff000000u }, panelBlack { 0xff000000u }, gridDark { 0xff2a2a2au }, outlineMid { 0xff808080u };
inline const std::array<juce::Colour, 9> originColours {
    juce::Colour { 0xffff6ec7u }, juce::Colour { 0xffb6f04au }, juce::Colour { 0xff14c9a6u },
    juce::Colour { 0xffff5214u }, juce::Colour { 0xffffb000u }, juce::Colour { 0xff6c8cffu },
    juce::Colour { 0xfff7e45au }, juce::Colour { 0xff5ee7ffu }, juce::Colour { 0xffc27bffu } };
} // namespace ostrel::palette

namespace ostrel::props
{
inline const juce::Identifier abbreviate { "abbreviate" }, wholeValue { "wholeValue" },
    textInsetRight { "textInsetRight" }, wholeTail { "wholeTail" }, ostrelFullText { "ostrelFullText" },
    ostrelLongForm { "ostrelLongForm" }, ostrelGestures { "ostrelGestures" }, ostrelHolds { "ostrelHolds" },
    ostrelHoldsSeverity { "ostrelHoldsSeverity" }, ostrelContextRoute { "ostrelContextRoute" },
    ostrelContextItems { "ostrelContextItems" }, ostrelContextOpener { "ostrelContextOpener" };
} // namespace ostrel::props

namespace ostrel::menu
{
enum class Trigger : int { click = 0, contextClick = 1 };

namespace markIds
{
inline constexpr int cut = 1, copy = 2, paste = 4, dice = 10, show = 19, selectAll = 23, clips = 24, history = 25,
                     credits = 28, tutorial = 63, remove = 73;
} // namespace markIds

inline void addItem (juce::PopupMenu& menu, int itemId, const juce::String& text, int /*markId*/, bool enabled)
{
    if (text.isNotEmpty())
        menu.addItem (itemId, text, enabled, false);
}

inline void addAction (juce::PopupMenu& menu, const juce::String& text, int /*markId*/, std::function<void()> action,
                       bool enabled)
{
    juce::PopupMenu::Item item (text);
    item.itemID = -1;
    item.isEnabled = enabled;
    item.action = std::move (action);
    menu.addItem (std::move (item));
}

inline void addRadioItem (juce::PopupMenu& menu, int itemId, const juce::String& text, bool enabled, bool ticked,
                          juce::Colour colour, int /*markId*/, int /*extra*/)
{
    juce::PopupMenu::Item item (text);
    item.itemID = itemId;
    item.isEnabled = enabled;
    item.isTicked = ticked;
    if (colour.getAlpha() != 0)
        item.colour = colour;
    menu.addItem (std::move (item));
}

inline void addNote (juce::PopupMenu& menu, const juce::String& text)
{
    juce::PopupMenu::Item item (text);
    item.itemID = -1;
    item.isEnabled = false;
    menu.addItem (std::move (item));
}

inline juce::PopupMenu::Options optionsAt (juce::Point<int> screenPoint)
{
    return juce::PopupMenu::Options().withTargetScreenArea ({ screenPoint.x, screenPoint.y, 0, 0 });
}

inline void show (juce::PopupMenu menu, const juce::PopupMenu::Options& options, Trigger /*trigger*/,
                  std::function<void (int)> callback)
{
    menu.showMenuAsync (options, [callback = std::move (callback)] (int result) {
        if (callback)
            callback (result);
    });
}
} // namespace ostrel::menu

namespace ostrel::toolbar
{
/** Width a toolbar item needs to show its label whole under an icon, at the toolbar's depth. */
inline int labelledItemWidth (const juce::String& text, int height)
{
    const int h = juce::jmax (height, 0);
    const int pad = 2 * juce::roundToInt (0.08 * h);
    const int rest = h - pad - juce::roundToInt (0.55 * h);
    if (text.isEmpty() || rest <= 0)
        return pad;
    const juce::Font font (juce::jmin (0.85f * (float) rest, 14.0f));
    return pad + (int) std::ceil (font.getStringWidthFloat (text)) + 1;
}
} // namespace ostrel::toolbar

namespace Gui
{
/** A round glossy LED filling the box; nothing for a negative size. */
inline void paintLed (juce::Graphics& g, juce::Colour colour, bool lit, float x, float y, float w, float h)
{
    if (w < 0.0f || h < 0.0f)
        return;
    auto whitened = [colour] (float keep)
    {
        auto channel = [keep] (juce::uint8 c) { return (juce::uint8) (255 - (int) ((255 - c) * keep)); };
        return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()));
    };
    g.setColour (colour);
    g.fillEllipse (x, y, w, h);
    g.setColour (whitened (0.625f).withAlpha ((juce::uint8) 0x80));
    g.fillEllipse (x + 0.15f * w, y + 0.1f * h, 0.45f * w, 0.4f * h);
    g.setColour (whitened (5.0f / 7.0f).withAlpha ((juce::uint8) 0x4c));
    g.fillEllipse (x + 0.55f * w, y + 0.55f * h, 0.3f * w, 0.3f * h);
    g.setColour (whitened (0.8f).withAlpha ((juce::uint8) 0x33));
    g.fillEllipse (x + 0.2f * w, y + 0.55f * h, 0.6f * w, 0.3f * h);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    g.drawEllipse (x, y, w, h, 1.5f);
    if (lit)
    {
        g.setColour (colour.withMultipliedBrightness (5.0f / 7.0f));
        g.fillEllipse (x + 0.3f * w, y + 0.3f * h, 0.4f * w, 0.4f * h);
    }
}
} // namespace Gui

namespace ostrel
{
/** Width of a text in a font: the one measure every width calculation uses. */
inline float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}
} // namespace ostrel
