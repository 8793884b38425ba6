#pragma once

// Stand-ins for the shared palette, property identifiers and menu builders until the style
// foundation lands; the widgets here use only this much of them.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ostrel::palette
{
inline constexpr juce::uint32 white = 0xffffffff, black = 0xff000000, grey = 0xff808080,
                              transparentWhite = 0x00ffffff, red = 0xffff0000, blue = 0xff0000ff,
                              accent = 0xffffb000, flowAccent = 0xffffb000, chordPurple = 0xffa563f0,
                              deepGreen = 0xff0f931a, chipCharcoal = 0xff262626, dockBackground = 0xff1a1a1a,
                              overlayBackground = 0xff222222, headerBlack = 0xff000000, resizerBar = 0xff333333,
                              outlineGrey = 0xff777777, borderGrey = 0xff444444, panelText = 0xffffffff,
                              panelTextDim = 0xff9a9a9a, bubbleDim = 0xff898989, warningRed = 0xffff3b3b,
                              highlightedText = 0xff000000, panelBlack = 0xff000000;
inline constexpr juce::uint32 originColours[9] = { 0xffff6ec7, 0xffb6f04a, 0xff14c9a6, 0xffff5214, 0xffffb000,
                                                   0xff6c8cff, 0xfff7e45a, 0xff5ee7ff, 0xffc27bff };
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
