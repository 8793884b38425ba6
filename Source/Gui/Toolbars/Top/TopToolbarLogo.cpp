// The top toolbar's logo: the mark fitted to whole device pixels so that its strokes stay
// hairline thin, its outline grey while the instance follows a bond, the build line under it.

#include "BinaryData.h"
#include "Gui/Toolbars/Top/TopToolbarItemFactory.h"
#include "Style/SvgDrawable.h"
#include "Style/TextFitting.h"
#include "Gui/ComponentProperties.h"
#include "Gui/EditorServices.h"
#include "Service/State/WrapperProfile.h"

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

float Logo::currentPixelScale() const
{
    float scale = displayScaleOverride;
    if (scale <= 0.0f)
    {
        scale = 1.0f;
        if (EditorServices::isOnScreen (*this))
        {
            // The display holding most of the button; the later one on a tie.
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
    return juce::jmax (1.0f, scale * juce::Component::getApproximateScaleFactorForComponent (this));
}

void Logo::refitMark()
{
    const auto area = fittedArea();
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    pixelScale = currentPixelScale();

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

namespace
{
/** How long a finished job's name stays on the logo after the list has emptied. */
constexpr std::uint32_t finishedJobLingerMs = 400;

juce::String jobHoldLine (const ostrel::ActivityList::Entry& entry)
{
    auto line = entry.label;
    if (entry.firstTag == 1)
        line << " (" << juce::roundToInt (entry.progress * 100.0f) << "%)";
    return line;
}
} // namespace

void Logo::refreshTick()
{
    if (++recolourTicks > 14)
    {
        recolourTicks = 0;
        applyMarkEdge();
    }
    if (++refitTicks > 29)
    {
        refitTicks = 0;
        if (std::abs (currentPixelScale() - pixelScale) > 0.01f)
            refitMark();
    }

    // The list is copied only when it changed; the linger below still runs on the clock.
    const auto revision = jobs.changeCount();
    const bool sameRevision = revision == jobRevision;
    if (! sameRevision)
        jobView = jobs.view();
    jobRevision = revision;

    const bool allowed = ! wrapperProfileFor (wrapperType).hidesJobProgress;
    bool busy = false;
    const auto& running = jobView.entries;
    const auto& last = jobView.lastFinished;
    juce::String jobText;
    double progress = 0.0;
    if (! running.empty())
    {
        const auto* first = &running.front();
        for (const auto& entry : running)
            if (entry.secondTag < first->secondTag)
                first = &entry;
        progress = first->firstTag == 1 ? (double) first->progress : -1.0;
        jobText = first->label;
        if (running.size() > 1)
            jobText << "  +" << (int) running.size() - 1;
        busy = allowed;
    }
    else if (last.id >= 0 && last.finishedAt != 0
             && juce::Time::getMillisecondCounter() - last.finishedAt < finishedJobLingerMs)
    {
        progress = last.firstTag == 1 ? (double) last.progress : -1.0;
        jobText = last.label;
        busy = allowed;
    }

    if (busy)
    {
        jobProgress = progress;
        if (jobLabel.getText() != jobText)
            jobLabel.setText (jobText, juce::dontSendNotification);
    }

    const bool busyChanged = busy != jobsBusy;
    if (busyChanged)
    {
        jobProgressBar.setVisible (busy);
        jobLabel.setVisible (busy);
        const auto buttonText = busy ? juce::String() : buildLine;
        if (getButtonText() != buttonText)
        {
            setButtonText (buttonText);
            repaint();
        }
    }

    if (! sameRevision || busyChanged)
    {
        if (! running.empty())
        {
            setTooltip ("About");
            juce::StringArray lines;
            for (const auto& entry : running)
                lines.add (jobHoldLine (entry));
            setHolds (*this, lines);
        }
        else if (! busy)
        {
            setTooltip ("Show About");
            setHolds (*this, juce::StringArray());
        }
    }
    jobsBusy = busy;
}
} // namespace Gui
