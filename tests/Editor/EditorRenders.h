#pragma once

// Renders of the real editor for a person to look at: written as PNG to $OSTREL_RENDER_DIR when
// set, else to build/<folder>/gallery.

#include "Gui/GallerySupport.h"

namespace editortest
{
/** Renders the component at scale 1, writes it as fileName (".png" added) and returns it. */
inline juce::Image writeRender (juce::Component& component, const juce::String& fileName)
{
    const auto image = gallery::renderComponent (component, 1.0f);
    const auto env = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
    auto folder = env.isNotEmpty() ? juce::File (env) : gallery::sheetFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (fileName + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}
} // namespace editortest
