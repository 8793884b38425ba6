#include "Style/Icons.h"

#include "Gui/IconCaches.h"
#include "Ostrel.h"
#include "Style/LookAndFeel.h"
#include "Style/SvgDrawable.h"

#include "BinaryData.h"

#include <cmath>
#include <set>

namespace icons_detail
{
std::set<juce::String>& reportedByLoadIcon()
{
    static std::set<juce::String> names;
    return names;
}

std::set<juce::String>& reportedByToolbarData()
{
    static std::set<juce::String> names;
    return names;
}

const juce::String toolbarStrokeWidth { "stroke-width=\"1.5\"" };
const juce::String scaledStrokeWidth { "stroke-width=\"1.7647\"" };

/** Our SVG reader answers text it cannot read with an empty composite. */
bool isEmptyDrawing (const juce::Drawable& drawable)
{
    auto* composite = dynamic_cast<const juce::DrawableComposite*> (&drawable);
    return composite != nullptr && composite->getNumChildComponents() == 0;
}

void recolour (juce::Drawable& drawable, juce::Colour colour, juce::Colour secondTone)
{
    drawable.replaceColour (ostrel::palette::black, colour);
    if (secondTone.getARGB() != 0)
        drawable.replaceColour (ostrel::palette::grey, secondTone);
}
} // namespace icons_detail

namespace Gui
{
juce::String iconResourceName (const juce::String& iconName)
{
    const auto kept = iconName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    return kept.isEmpty() ? juce::String() : kept + "_svg";
}

float iconScale (const juce::String& iconName)
{
    static const std::map<juce::String, float> scales {
        { "toolbar-play", 0.85f }, { "toolbar-stop", 0.85f }, { "menu-save", 0.85f },
        { "tutorial-pause", 0.85f }, { "toolbar-previous", 0.6678571f }, { "toolbar-next", 0.6678571f },
        { "menu-undo", 0.6f }, { "menu-redo", 0.6f },
    };
    const auto found = scales.find (iconName);
    return found == scales.end() ? 1.0f : found->second;
}

std::unique_ptr<juce::Drawable> loadIcon (const juce::String& iconName, const IconLogger& logger)
{
    auto& cache = iconDrawableCache();
    auto found = cache.find (iconName);
    const auto resource = iconResourceName (iconName);

    if (found == cache.end())
    {
        std::shared_ptr<juce::Drawable> parsed;
        int size = 0;
        const char* data = resource.isEmpty() ? nullptr : BinaryData::getNamedResource (resource.toRawUTF8(), size);

        if (data != nullptr && size > 0)
        {
            const auto text = juce::String::fromUTF8 (data, size);
            auto drawable = ostrel::drawableFromSvg (text.toRawUTF8());
            if (! icons_detail::isEmptyDrawing (*drawable))
                parsed = std::move (drawable);
        }

        found = cache.emplace (iconName, std::move (parsed)).first;
    }

    if (found->second != nullptr)
        return found->second->createCopy();

    if (logger && icons_detail::reportedByLoadIcon().insert (iconName).second)
        logger ("icon '" + iconName + "': BinaryData::" + resource
                + " not found or not parsed, re-save Ostrel.jucer in Projucer");
    return nullptr;
}

std::unique_ptr<juce::Drawable> loadTintedIcon (const juce::String& iconName, juce::Colour colour,
                                                const IconLogger& logger)
{
    auto drawable = loadIcon (iconName, logger);
    if (drawable == nullptr)
        return std::make_unique<juce::DrawableComposite>();

    // Grey first: a colour that is itself black must not have its grey turned into it first.
    drawable->replaceColour (ostrel::palette::grey, ostrel::withAlphaScaled (colour, 0.5));
    drawable->replaceColour (ostrel::palette::black, colour);
    return drawable;
}

const char* toolbarIconData (const juce::String& iconName, const IconLogger& logger)
{
    const auto resource = iconResourceName (iconName);
    int size = 0;
    const char* data = resource.isEmpty() ? nullptr : BinaryData::getNamedResource (resource.toRawUTF8(), size);

    if (data == nullptr || size <= 0)
    {
        const auto isNew = icons_detail::reportedByToolbarData().insert (iconName).second;
        if (isNew && logger)
            logger ("toolbar icon '" + iconName + "': BinaryData::" + resource
                    + " not found, re-save Ostrel.jucer in Projucer");
        return nullptr;
    }

    return data;
}

std::unique_ptr<juce::Drawable> loadToolbarIcon (const juce::String& iconName, juce::Colour colour,
                                                 const IconLogger& logger, float scale)
{
    const char* data = toolbarIconData (iconName, logger);
    if (data == nullptr)
        return std::make_unique<juce::DrawableComposite>();

    const auto halfColour = ostrel::withAlphaScaled (colour, 0.5);
    auto drawable = ostrel::drawableFromSvg (data)->createCopy();
    icons_detail::recolour (*drawable, colour, halfColour);

    if (scale < 0.0f)
        scale = iconScale (iconName);
    if (scale >= 1.0f)
        return drawable;

    const auto bounds = drawable->getDrawableBounds().transformedBy (drawable->getTransform());
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return drawable;

    // Scaling an icon down would thin its strokes: draw it from strokes made thicker first.
    const auto rewritten = juce::String::fromUTF8 (data).replace (icons_detail::toolbarStrokeWidth,
                                                                  icons_detail::scaledStrokeWidth);
    auto thick = ostrel::drawableFromSvg (rewritten.toRawUTF8())->createCopy();
    icons_detail::recolour (*thick, colour, halfColour);

    auto frame = std::make_unique<juce::DrawablePath>();
    juce::Path box;
    box.addRectangle (bounds);
    frame->setPath (box);
    frame->setFill (juce::Colours::transparentBlack);
    frame->setStrokeThickness (0.0f);

    auto inner = std::make_unique<juce::DrawableComposite>();
    inner->addAndMakeVisible (thick.release());
    inner->setTransform (juce::AffineTransform::scale (scale, scale, bounds.getCentreX(), bounds.getCentreY()));

    auto result = std::make_unique<juce::DrawableComposite>();
    result->addAndMakeVisible (frame.release());
    result->addAndMakeVisible (inner.release());
    return result;
}

void drawToolbarIconGlow (juce::Graphics& g, const juce::String& iconName, juce::Colour colour,
                          const IconLogger& logger, juce::Rectangle<float> area)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    const auto pixelScale = juce::jlimit (1.0f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto side = juce::jmin (area.getWidth(), area.getHeight());
    const auto iconPx = juce::jmax (1, ostrel::roundHalfEvenToInt (side * pixelScale));
    const auto innerRadius = juce::jmax (1, ostrel::roundHalfEvenToInt (1.5 * pixelScale));
    const auto outerRadius = juce::jmax (1, ostrel::roundHalfEvenToInt (4.0 * pixelScale));
    const auto margin = 2 * outerRadius;
    const auto imagePx = iconPx + 4 * outerRadius;

    auto& cache = iconGlowCache();
    const GlowKey key { iconName, colour.getARGB(), iconPx };
    auto found = cache.find (key);

    if (found == cache.end())
    {
        juce::Image glow;

        if (toolbarIconData (iconName, logger) != nullptr)
        {
            juce::Image icon (juce::Image::ARGB, imagePx, imagePx, true);
            {
                juce::Graphics ig (icon);
                auto drawable = loadToolbarIcon (iconName, colour, logger, -1.0f);
                const juce::Rectangle<float> square ((float) margin, (float) margin, (float) iconPx, (float) iconPx);
                if (drawable->getDrawableBounds().isEmpty())
                    drawable->draw (ig, 1.0f);
                else
                    drawable->drawWithin (ig, square, juce::RectanglePlacement::centred, 1.0f);
            }

            glow = juce::Image (juce::Image::ARGB, imagePx, imagePx, true);
            juce::Graphics gg (glow);
            juce::DropShadow (colour.withAlpha ((juce::uint8) 0x73), outerRadius, {}).drawForImage (gg, icon);
            juce::DropShadow (colour.withAlpha ((juce::uint8) 0xb2), innerRadius, {}).drawForImage (gg, icon);
        }

        found = cache.emplace (key, glow).first;
    }

    if (! found->second.isValid())
        return;

    const auto length = side + 2.0f * (float) margin / pixelScale;
    const auto left = area.getX() + (area.getWidth() - side) / 2.0f - (float) margin / pixelScale;
    const auto top = area.getY() + (area.getHeight() - side) / 2.0f - (float) margin / pixelScale;

    g.setOpacity (1.0f);
    g.drawImageTransformed (found->second, juce::AffineTransform::scale (length / (float) imagePx).translated (left, top));
}

void setTwoToneIcon (std::unique_ptr<juce::Drawable>& holder, const char* svgText, juce::Colour colour)
{
    const auto shade = contrastShade (colour);
    holder = ostrel::drawableFromSvg (svgText)->createCopy();
    icons_detail::recolour (*holder, colour, shade);
}

juce::Colour contrastShade (juce::Colour colour)
{
    const auto r = colour.getRed() / 255.0, gr = colour.getGreen() / 255.0, b = colour.getBlue() / 255.0;
    const auto brightness = std::sqrt (0.241 * r * r + 0.691 * gr * gr + 0.068 * b * b);

    auto channel = [brightness] (int c)
    {
        return (juce::uint8) (brightness > 0.45 ? c * 5 / 9 : (int) (255.0 - (255 - c) * 5.0 / 12.0));
    };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()),
                         colour.getAlpha());
}
} // namespace Gui
