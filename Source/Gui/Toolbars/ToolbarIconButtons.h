#pragma once

// The icon buttons of both toolbars: a button that can be hidden, sends popup-menu clicks to a
// handler and carries an overlay picture (the generate die), and the icon button that draws its
// own tinted icon, shortens its label along the abbreviation ladder and can be shed.
//
// Threads: message thread only.

#include "Gui/Toolbars/ToolbarShedding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace Gui
{
/** Each channel c becomes trunc(255 - (255 - c) x 0.8333333); alpha stays. */
juce::Colour lightenToolbarColour (juce::Colour colour);

/** A click that opens a context menu on the toolbars: the right button, or the left with ctrl. */
bool isToolbarPopupClick (const juce::MouseEvent& event);
} // namespace Gui

class HideableToolbarButton : public juce::ToolbarButton
{
public:
    HideableToolbarButton (int itemId, const juce::String& label, std::unique_ptr<juce::Drawable> normalImage,
                           std::unique_ptr<juce::Drawable> toggledImage);
    ~HideableToolbarButton() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void resized() override;
    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;

    /** Replaces the picture shown over the button; it ignores the mouse so clicks reach the
        button. Null removes it. */
    void setOverlay (std::unique_ptr<juce::Drawable> drawable);

    std::function<void (const juce::MouseEvent&)> contextHandler;
    bool hidden = false;
    std::unique_ptr<juce::Drawable> overlayDrawable;
    std::unique_ptr<juce::Component> overlayComponent;

protected:
    void fitOverlay();
};

class BarIconButton final : public HideableToolbarButton,
                            public ostrel::toolbar::Sheddable
{
public:
    BarIconButton (int itemId, const juce::String& label, bool compact, const juce::String& iconName,
                   std::function<void (const juce::String&)> iconLog);

    void mouseDown (const juce::MouseEvent& event) override;
    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    bool shedItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics& g, int width, int height, bool isMouseOver, bool isMouseDown) override;
    juce::String getTooltip() override;

    /** The icon square inside a content area of that size (after the nudge). */
    juce::Rectangle<float> iconSquare (int width, int height) const;

    /** The colour the icon is drawn in for that mouse state. */
    juce::Colour iconColour (bool isMouseOver) const;

    /** The width of the icon alone with its margins at that depth. */
    int iconOnlyWidth (int depth) const;

    std::function<juce::String()> tooltipProvider;
    std::function<void (const juce::MouseEvent&)> ownContextHandler;
    bool compact;
    juce::String iconName;
    std::function<void (const juce::String&)> iconLog;
    int iconTone = 0; // 0 regular, 1 subdued, 2 lit
    float iconScale = -1.0f;
    int nudge = 0; // 0 centred, 1 towards the left edge, 2 towards the right edge
    std::map<std::uint32_t, std::unique_ptr<juce::Drawable>> iconCache;
    /** The width of the label's shortest form at a depth, kept for the label and depth it was
        measured at: every layout asks each button's sizes several times. */
    juce::String shortestLabel;
    int shortestLabelDepth = -1, shortestLabelWidth = 0;

    static constexpr juce::uint32 accent = 0xffffb000, compactBase = 0xffeeeeee;
};
