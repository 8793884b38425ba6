#pragma once

// The bond's parts of the editor window (the track band under the top toolbar, the band that
// replaces the window in band mode, and the veil over the step grid) are made by the bond's GUI
// code through these makers, so that the editor holds them without knowing their classes. An
// empty maker leaves its part out; band mode then shows a bare band of the bond band's size.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class OstrelEditor;

namespace ostrel::editor
{
struct BondSurfaceMakers
{
    std::function<std::unique_ptr<juce::Component> (OstrelEditor&)> trackBand;
    std::function<std::unique_ptr<juce::Component> (OstrelEditor&)> receivingVeil;
    /** The band calls onContentChanged when the size it wants changed. */
    std::function<std::unique_ptr<juce::Component> (OstrelEditor&, std::function<void()> onContentChanged)> band;
};

/** The process's makers; the bond GUI installs them once. */
BondSurfaceMakers& bondSurfaceMakers();
} // namespace ostrel::editor
