#pragma once

#include <juce_graphics/juce_graphics.h>

namespace sidetest
{
/** The screen's pixels in an area (screen coordinates) through a connection to the display (an
    Xlib Display), after the server has done what every client asked; invalid when the area is not
    on the screen. */
juce::Image grabScreen (void* display, juce::Rectangle<int> area);

/** The pixels of a picture bright enough to be the page's text. */
inline int brightPixels (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int bright = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelColour (x, y).getBrightness() > 0.7f)
                ++bright;
    return bright;
}

/** A connection of the test's own to the display the components are on, for what a person sees
    there: the screen's pixels as the server composes them from every window. Message thread of
    the tests only. */
class XlibScreen
{
public:
    XlibScreen();
    ~XlibScreen();

    bool connected() const noexcept { return display != nullptr; }
    /** The screen's pixels in an area (screen coordinates). */
    juce::Image grab (juce::Rectangle<int> area) const { return grabScreen (display, area); }
    /** Puts the pointer at a point of the screen, where it hovers over nothing the test looks at. */
    void movePointerTo (juce::Point<int> point) const;
    /** Brings a top-level window (an X id) above the others. */
    void raise (unsigned long window) const;

private:
    void* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (XlibScreen)
};
} // namespace sidetest
