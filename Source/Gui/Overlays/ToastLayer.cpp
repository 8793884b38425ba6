#include "Gui/Overlays/ToastLayer.h"

namespace Gui
{
ToastLayer::ToastLayer()
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (false);
}

ToastLayer::~ToastLayer() = default;
} // namespace Gui
