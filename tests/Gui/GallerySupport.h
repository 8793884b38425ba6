#pragma once

// Rendering widgets and look-and-feel states into images for review and pixel checks. A gallery
// test renders each state at scale 1 and 2, checks what can be checked in pixels, and writes
// the images as PNG sheets into the build folder (build/<folder>/gallery/<sheet>.png) for a
// person to look at.
//
// Threads: message thread (the test's own thread, with JUCE's GUI initialised).

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace gallery
{
/** Keeps JUCE's GUI alive for a test binary: put one in a test environment or fixture. */
struct GuiSession
{
    juce::ScopedJuceInitialiser_GUI gui;
};

/** The folder the sheets go into: the build folder's "gallery" (made when missing). */
inline juce::File sheetFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory()
                      .getParentDirectory().getChildFile ("gallery");
    folder.createDirectory();
    return folder;
}

/** Writes an image as <name>.png into $OSTREL_RENDER_DIR, else the sheet folder; returns the file. */
inline juce::File writeRender (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
    const auto file = (folder.isNotEmpty() ? juce::File (folder) : sheetFolder()).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

/** Paints a component (with its children) into a transparent image at the scale. */
inline juce::Image renderComponent (juce::Component& component, float scale)
{
    const auto w = juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale));
    const auto h = juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale));
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return image;
}

/** Runs a painter on a transparent image of size × scale pixels; the painter sees the logical
    size (the context is scaled). */
inline juce::Image renderPainter (int width, int height, float scale,
                                  const std::function<void (juce::Graphics&)>& painter)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) width * scale)),
                       juce::jmax (1, juce::roundToInt ((float) height * scale)), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    painter (g);
    return image;
}

/** A rendering and how many of its pixels fell outside the box it was given. */
struct CheckedRender
{
    juce::Image image; // the box only, at the scale
    int outside = 0;   // inked pixels outside the box
};

/** Paints into a larger transparent canvas with the painter's box at (margin, margin), so that
    ink outside the box can be found; answers the box's image and the count of pixels with any
    alpha outside it. */
inline CheckedRender renderChecked (int width, int height, float scale, const std::function<void (juce::Graphics&)>& painter,
                                    int margin = 8)
{
    juce::Image canvas (juce::Image::ARGB, juce::roundToInt ((float) (width + 2 * margin) * scale),
                        juce::roundToInt ((float) (height + 2 * margin) * scale), true);
    {
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setOrigin (margin, margin);
        painter (g);
    }

    const juce::Rectangle<int> inside (juce::roundToInt ((float) margin * scale), juce::roundToInt ((float) margin * scale),
                                       juce::jmax (1, juce::roundToInt ((float) width * scale)),
                                       juce::jmax (1, juce::roundToInt ((float) height * scale)));
    CheckedRender result;
    {
        const juce::Image::BitmapData pixels (canvas, juce::Image::BitmapData::readOnly);
        auto count = [&] (int y, int fromX, int toX)
        {
            for (int x = fromX; x < toX; ++x)
                if (pixels.getPixelColour (x, y).getAlpha() != 0)
                    ++result.outside;
        };
        // Only the band around the box is read: whole rows above and below, the sides in between.
        for (int y = 0; y < canvas.getHeight(); ++y)
        {
            if (y < inside.getY() || y >= inside.getBottom())
            {
                count (y, 0, canvas.getWidth());
            }
            else
            {
                count (y, 0, inside.getX());
                count (y, inside.getRight(), canvas.getWidth());
            }
        }
    }
    result.image = canvas.getClippedImage (inside.getIntersection (canvas.getBounds())).createCopy();
    return result;
}

/** The number of pixels a painter inks outside its box (see renderChecked). */
inline int pixelsOutside (int width, int height, float scale, const std::function<void (juce::Graphics&)>& painter,
                          int margin = 8)
{
    return renderChecked (width, height, scale, painter, margin).outside;
}

/** renderChecked for a component painted with its children. */
inline CheckedRender renderChecked (juce::Component& component, float scale, int margin = 8)
{
    return renderChecked (component.getWidth(), component.getHeight(), scale,
                          [&component] (juce::Graphics& g) { component.paintEntireComponent (g, false); }, margin);
}

/** As pixelsOutside, for a component painted with its children. */
inline int pixelsOutside (juce::Component& component, float scale, int margin = 8)
{
    return pixelsOutside (component.getWidth(), component.getHeight(), scale,
                          [&component] (juce::Graphics& g) { component.paintEntireComponent (g, false); }, margin);
}

/** How many pixels have any alpha, and how many of them are (nearly) opaque and not of the
    colour's hue: icon tint checks count the inked pixels and the ones off the colour. */
struct InkCount
{
    int inked = 0;
    int offColour = 0;
};

/** Counts inked pixels; an inked pixel whose RGB differs from the colour by more than the
    tolerance in any channel counts as off colour (antialiased edges keep their RGB when the
    image is unpremultiplied, so only real strays count). */
inline InkCount countInk (const juce::Image& image, juce::Colour colour, int tolerance = 40)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    InkCount count;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = pixels.getPixelColour (x, y);
            if (pixel.getAlpha() == 0)
                continue;
            ++count.inked;
            if (pixel.getAlpha() < 128)
                continue;
            if (std::abs ((int) pixel.getRed() - (int) colour.getRed()) > tolerance
                || std::abs ((int) pixel.getGreen() - (int) colour.getGreen()) > tolerance
                || std::abs ((int) pixel.getBlue() - (int) colour.getBlue()) > tolerance)
                ++count.offColour;
        }
    }
    return count;
}

/** Paints like the software renderer and keeps, for every glyph that leaves ink, its number, its
    font, its colour, the box its outline landed in and the bounds of the clip it was drawn
    through (both in the image's pixels): what text was drawn where, and whether all of it shows. */
struct GlyphRecorder : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    struct Glyph
    {
        int number = 0;
        juce::Rectangle<float> box;
        juce::Font font;
        juce::Colour colour;
        /** The bounds of the area the glyph could leave ink in; ink outside it was cut. */
        juce::Rectangle<int> clip;
    };

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        const auto font = getFont();
        juce::Path outline;
        if (auto typeface = font.getTypefacePtr(); typeface != nullptr && typeface->getOutlineForGlyph (glyphNumber, outline)
                                                    && ! outline.isEmpty())
        {
            const auto place = juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight())
                                   .followedBy (transform);
            glyphs.push_back ({ glyphNumber, outline.getBoundsTransformed (stack->transform.getTransformWith (place)), font,
                                stack->fillType.colour,
                                stack->clip != nullptr ? stack->clip->getClipBounds() : juce::Rectangle<int>() });
        }
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    std::vector<Glyph> glyphs;
};

/** The glyphs a component (with its children) draws when painted at scale 1. */
inline std::vector<GlyphRecorder::Glyph> recordGlyphs (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    GlyphRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        component.paintEntireComponent (g, false);
    }
    return recorder.glyphs;
}

/** The numbers of the glyphs that leave ink when the font sets the text on one line, in order:
    what a drawing of the whole text shows, spaces left out. */
inline std::vector<int> inkedGlyphNumbers (const juce::Font& font, const juce::String& text)
{
    std::vector<int> numbers;
    auto typeface = font.getTypefacePtr();
    if (typeface == nullptr)
        return numbers;
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface->getGlyphPositions (text, glyphs, offsets);
    for (const auto glyph : glyphs)
        if (juce::Path outline; typeface->getOutlineForGlyph (glyph, outline) && ! outline.isEmpty())
            numbers.push_back (glyph);
    return numbers;
}

/** A sheet of labelled tiles laid out in rows, written as one PNG. */
class Sheet
{
public:
    explicit Sheet (juce::String sheetName, int columns = 4, juce::Colour background = juce::Colour (0xff101010))
        : name (std::move (sheetName)), columnCount (columns), backgroundColour (background) {}

    void add (const juce::String& caption, const juce::Image& image) { tiles.push_back ({ caption, image }); }

    /** Writes <sheetFolder>/<name>.png; returns the file. */
    juce::File write() const
    {
        constexpr int pad = 10, captionHeight = 16;
        std::vector<int> columnWidths ((size_t) columnCount, 0);
        std::vector<int> rowHeights;

        for (size_t i = 0; i < tiles.size(); ++i)
        {
            const auto column = (size_t) ((int) i % columnCount);
            const auto row = (size_t) ((int) i / columnCount);
            if (rowHeights.size() <= row)
                rowHeights.push_back (0);
            columnWidths[column] = juce::jmax (columnWidths[column], tiles[i].image.getWidth(), 120);
            rowHeights[row] = juce::jmax (rowHeights[row], tiles[i].image.getHeight() + captionHeight);
        }

        int width = pad, height = pad;
        for (auto w : columnWidths)
            width += w + pad;
        for (auto h : rowHeights)
            height += h + pad;

        juce::Image sheet (juce::Image::RGB, juce::jmax (1, width), juce::jmax (1, height), true);
        juce::Graphics g (sheet);
        g.fillAll (backgroundColour);
        g.setFont (12.0f);

        int y = pad;
        for (size_t row = 0; row < rowHeights.size(); ++row)
        {
            int x = pad;
            for (size_t column = 0; column < columnWidths.size(); ++column)
            {
                const auto index = row * (size_t) columnCount + column;
                if (index >= tiles.size())
                    break;
                g.setColour (juce::Colours::grey);
                g.drawText (tiles[index].caption, x, y, columnWidths[column], captionHeight,
                            juce::Justification::centredLeft, true);
                g.drawImageAt (tiles[index].image, x, y + captionHeight);
                x += columnWidths[column] + pad;
            }
            y += rowHeights[row] + pad;
        }

        const auto file = sheetFolder().getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        png.writeImageToStream (sheet, out);
        return file;
    }

private:
    struct Tile
    {
        juce::String caption;
        juce::Image image;
    };

    juce::String name;
    int columnCount;
    juce::Colour backgroundColour;
    std::vector<Tile> tiles;
};
} // namespace gallery
