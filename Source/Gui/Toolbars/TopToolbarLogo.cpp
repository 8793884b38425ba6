// The top toolbar's logo: the mark fitted to whole device pixels so that its strokes stay
// hairline thin, its outline grey while the instance follows a bond, the build line under it.

#include "BinaryData.h"
#include "Gui/Toolbars/TopToolbarItemFactory.h"
#include "Style/SvgDrawable.h"
#include "Style/TextFitting.h"

#include <cmath>

namespace Gui
{
namespace
{
constexpr juce::uint32 markAmber = 0xffffb000, followerGrey = 0xffb4b6ba;

juce::Rectangle<float> transformedBounds (const juce::Drawable& drawable)
{
    return drawable.getDrawableBounds().transformedBy (drawable.getTransform());
}

double snapToPixels (double value, double scale)
{
    return std::round (value * scale) / scale;
}
} // namespace

void forEachDrawablePath (juce::Drawable& drawable, const std::function<void (juce::DrawablePath&)>& function)
{
    if (auto* path = dynamic_cast<juce::DrawablePath*> (&drawable))
    {
        function (*path);
        return;
    }
    if (dynamic_cast<juce::DrawableComposite*> (&drawable) != nullptr)
        for (auto* child : drawable.getChildren())
            if (auto* inner = dynamic_cast<juce::Drawable*> (child))
                forEachDrawablePath (*inner, function);
}

using Logo = TopToolbarItemFactory::LogoToolbarButton;

juce::Rectangle<float> Logo::markBounds()
{
    static const auto bounds = []
    {
        auto mark = ostrel::drawableFromSvg (BinaryData::ostrel_svg);
        return mark != nullptr ? transformedBounds (*mark) : juce::Rectangle<float>();
    }();
    return bounds;
}

bool Logo::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    if (vertical)
        return false;
    preferred = minimum = maximum = juce::jmax (150, ostrel::toolbar::labelledItemWidth (buildLine, depth));
    return true;
}

juce::Rectangle<int> Logo::fittedArea() const
{
    auto area = getContentArea();
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return area;

    const int e = juce::jmin (ostrel::toolbar::nearestEvenInt (getHeight() * 0.08), 12);
    const int fitted = juce::jmin (area.getWidth(), 150 - 2 * e);
    return area.withX (area.getX() + (area.getWidth() - fitted) / 2).withWidth (fitted);
}

int Logo::markTopInset (const Logo* button)
{
    const auto mark = markBounds();
    if (mark.getWidth() <= 0 || mark.getHeight() <= 0)
        return 0;

    if (button != nullptr && ! button->getContentArea().isEmpty())
    {
        const auto fitted = (double) button->fittedArea().getWidth();
        const auto height = (double) button->getContentArea().getHeight();
        if (fitted > 0 && height > 0)
            return juce::jmax (0, ostrel::toolbar::nearestEvenInt (
                                      (height - juce::jmin (mark.getHeight() * fitted / mark.getWidth(), height)) * 0.5));
    }
    return juce::jmax (0, ostrel::toolbar::nearestEvenInt (
                              (50.0 - juce::jmin (mark.getHeight() * 150.0 / mark.getWidth(), 50.0)) * 0.5));
}

void Logo::resized()
{
    juce::ToolbarButton::resized();
    refitMark();

    const int x = juce::jmax (0, getContentArea().getX());
    const int w = juce::jmax (0, getWidth() - 2 * x);
    const int u = juce::jmax (0, getHeight() - 4);
    const int a = juce::jmin (u, 18), p = juce::jmin (u, 5);
    jobProgressBar.setBounds (x, u - p + 2, w, p);
    jobLabel.setBounds (x, u - a + 2, w, (a - p) - juce::jmin (a - p, 2));
}

void Logo::buttonStateChanged()
{
    juce::ToolbarButton::buttonStateChanged();
    refitMark();
}

void Logo::enablementChanged()
{
    juce::ToolbarButton::enablementChanged();
    refitMark();
}

void Logo::refitMark()
{
    const auto area = fittedArea();
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    float scale = displayScaleOverride;
    if (scale <= 0.0f)
    {
        scale = 1.0f;
        if (isShowing())
        {
            const auto screen = getScreenBounds();
            int best = -1;
            for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            {
                const auto overlap = display.totalArea.getIntersection (screen);
                const int size = overlap.getWidth() * overlap.getHeight();
                if (size >= best)
                {
                    best = size;
                    scale = (float) display.scale;
                }
            }
        }
    }
    pixelScale = juce::jmax (1.0f, scale * juce::Component::getApproximateScaleFactorForComponent (this));

    if (getNumChildComponents() == 0)
        return;
    hairline = pixelScale < 1.5f ? 1.0f / pixelScale : 0.9f;

    for (auto* child : getChildren())
    {
        auto* drawable = dynamic_cast<juce::Drawable*> (child);
        if (drawable == nullptr)
            continue;

        const auto bounds = transformedBounds (*drawable);
        if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        {
            drawable->setTransformToFit (area.toFloat(), juce::RectanglePlacement::centred);
            continue;
        }

        const double k = juce::jmin ((double) area.getWidth() / bounds.getWidth(),
                                     (double) area.getHeight() / bounds.getHeight());
        const double w = bounds.getWidth() * k, h = bounds.getHeight() * k;
        const double x = snapToPixels (area.getX() + (area.getWidth() - w) / 2.0, pixelScale);
        const double y = snapToPixels (area.getY() + (area.getHeight() - h) / 2.0, pixelScale);
        drawable->setTransformToFit ({ (float) x, (float) y, (float) w, (float) h }, juce::RectanglePlacement::stretchToFit);

        const auto& t = drawable->getTransform();
        const double q = juce::jmax (1e-4, std::sqrt (std::abs ((double) t.mat00 * t.mat11 - (double) t.mat01 * t.mat10)));
        forEachDrawablePath (*drawable, [this, q] (juce::DrawablePath& path)
        {
            path.setStrokeType (juce::PathStrokeType ((float) (hairline / q), juce::PathStrokeType::mitered,
                                                      juce::PathStrokeType::butt));
        });
    }
}

void Logo::applyMarkEdge()
{
    const bool follower = isBondFollower ? isBondFollower() : false;
    if (follower == shownAsFollower)
        return;

    shownAsFollower = follower;
    for (auto* child : getChildren())
        if (auto* drawable = dynamic_cast<juce::Drawable*> (child))
        {
            forEachDrawablePath (*drawable, [follower] (juce::DrawablePath& path)
            { path.setStrokeFill (juce::Colour (follower ? followerGrey : markAmber)); });
            drawable->repaint();
        }
}
} // namespace Gui
