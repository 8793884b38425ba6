#pragma once

// Renders of the real editor for a person to look at: written as PNG to $OSTREL_RENDER_DIR when
// set, else to build/<folder>/gallery.

#include "DenseState.h"
#include "OstrelProcessor.h"
#include "Gui/GallerySupport.h"
#include "SavedStates.h"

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

/** The instance's saved state, made dense when asked, to open at 1140 by 520 with the editor
    shown and without the first open's generation. */
inline juce::ValueTree stateAt1140 (OstrelProcessor& processor, bool dense)
{
    auto tree = savedstates::savedTree (processor);
    if (dense)
        densestate::makeDense (tree, 128, 16);
    tree.removeProperty ("virgin", nullptr);
    tree.setProperty ("showEditor", 1, nullptr);
    tree.setProperty ("windowWidth", 1140, nullptr);
    tree.setProperty ("windowHeight", 520, nullptr);
    return tree;
}
} // namespace editortest
