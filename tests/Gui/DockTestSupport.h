#pragma once

// What the widget tests of the docks, hover help, text field and modal share: a GUI runtime that
// tolerates a display without a window manager, a message pump, and synthetic mouse events.

#include "GuiTestRuntime.h"

namespace docktest
{
using guitest::GuiRuntime;
using guitest::pumpAll;
using guitest::pumpUntil;

/** A mouse event on a component, as the desktop would deliver it. */
inline juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<float> position,
                                      juce::ModifierKeys mods = {}, bool dragged = false)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(),
                             position, juce::Time::getCurrentTime(), 1, dragged);
}

inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
} // namespace docktest
