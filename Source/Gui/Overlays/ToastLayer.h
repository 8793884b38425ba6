#pragma once

// The layer over the whole window that shows the engine's toasts as banners down its right edge.
// Clicks pass through it except on its banners.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
class ToastLayer : public juce::Component
{
public:
    ToastLayer();
    ~ToastLayer() override;

    /** Where the first banner sits; the editor's layout sets it below its top rows. */
    int baseY = 62;
};
} // namespace Gui
