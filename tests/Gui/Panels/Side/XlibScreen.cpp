#include "XlibScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sidetest
{
namespace
{
::Display* asDisplay (void* display) { return static_cast<::Display*> (display); }
} // namespace

XlibScreen::XlibScreen() : display (XOpenDisplay (nullptr)) {}

XlibScreen::~XlibScreen()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

juce::Image grabScreen (void* display, juce::Rectangle<int> area)
{
    auto* x = asDisplay (display);
    XSync (x, False);
    XImage* shot = XGetImage (x, DefaultRootWindow (x), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                              (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int column = 0; column < area.getWidth(); ++column)
            {
                const auto pixel = XGetPixel (shot, column, y);
                data.setPixelColour (column, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                                              (juce::uint8) (pixel & 0xff)));
            }
    }
    XDestroyImage (shot);
    return image;
}

void XlibScreen::movePointerTo (juce::Point<int> point) const
{
    auto* x = asDisplay (display);
    XWarpPointer (x, 0, DefaultRootWindow (x), 0, 0, 0, 0, point.x, point.y);
    XSync (x, False);
}

void XlibScreen::raise (unsigned long window) const
{
    XRaiseWindow (asDisplay (display), (::Window) window);
    XSync (asDisplay (display), False);
}
} // namespace sidetest
