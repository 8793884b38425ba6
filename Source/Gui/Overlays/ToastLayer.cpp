#include "Gui/Overlays/ToastLayer.h"

#include "Gui/EditorServices.h"
#include "Gui/Led.h"
#include "Style/TextFitting.h"

#include <algorithm>
#include <cmath>

namespace Gui
{
juce::Colour ToastLayer::kindColour (int kind)
{
    switch (kind)
    {
        case 1: return juce::Colour (0xFF32CD32);
        case 2: return juce::Colour (0xFFFFB000);
        case 3: return juce::Colour (0xFFFF0000);
        default: return juce::Colour (0xFF9A9A9A);
    }
}

int ToastLayer::lifeMs (int kind, bool hasActionLabel)
{
    if (hasActionLabel)
        return 8000;
    return kind == 2 ? 6000 : kind == 3 ? 8000 : 4000;
}

//==============================================================================
ToastLayer::Banner::Banner (ostrel::Toast toastToShow, double nowMs) : toast (std::move (toastToShow))
{
    setAccessible (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    if (toast.text.isNotEmpty())
    {
        juce::AttributedString detail;
        detail.append (toast.text, juce::Font (13.0f), juce::Colour (0xFF9A9A9A));
        detailLayout.createLayout (detail, 287.0f);
        // However long the detail, the banner keeps to a few lines of it.
        detailHeight = std::min ((int) std::ceil (detailLayout.getHeight()), 76) + 4;
    }
    setSize (bannerWidth, detailHeight + 38 + (toast.actionLabel.isNotEmpty() ? 20 : 0));
    deadline = nowMs + lifeMs (toast.kind, toast.actionLabel.isNotEmpty());
    setAlpha (0.0f);
}

bool ToastLayer::Banner::tick (double nowMs)
{
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (auto* under = source.getComponentUnderMouse();
            under != nullptr && (under == this || isParentOf (under))
            && (source.isMouse() || source.isPen() || source.isDragging()))
            deadline = std::max (deadline, nowMs + 1500.0);

    if (nowMs >= deadline)
        leaving = true;
    const float step = leaving ? -0.132f : 0.22f;
    fade = juce::jlimit (0.0f, 1.0f, fade + step);
    if (juce::roundToInt (fade * 255.0f) != juce::roundToInt (getAlpha() * 255.0f))
        setAlpha (fade);

    currentY += ((float) targetY - currentY) * 0.35f;
    if (std::abs ((float) targetY - currentY) < 0.5f)
        currentY = (float) targetY;
    setTopLeftPosition (getX(), juce::roundToInt (currentY));
    return leaving && fade <= 0.0f;
}

void ToastLayer::Banner::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (juce::Colour (0xFF222222));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 3.0f);
    g.setColour (juce::Colour (0xFF444444));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f, 3.0f, 1.0f);

    const juce::Font titleFont (14.0f, juce::Font::bold);
    const juce::Rectangle<int> titleRow (23, 10, w - 33, 18);
    const float c = inlineIconBox (titleFont, titleRow, 23.0f, 1.0f).getCentreY();
    const auto colour = kindColour (toast.kind);
    if (toast.kind != 0)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x47));
        g.fillEllipse (7.5f, c - 6.0f, 12.0f, 12.0f);
    }
    paintLed (g, colour, false, 10.0f, c - 3.5f, 7.0f, 7.0f);

    const int th = std::min (std::max (h - 20, 0), 18);
    g.setColour (juce::Colour (0xFFFFFFFF));
    g.setFont (titleFont);
    g.drawText (toast.title, 23, 10, w - 33, th, juce::Justification::centredLeft, true);
    int free = std::max (h - 20, 0) - th;
    int y = 10 + th;

    if (detailHeight > 0)
    {
        const int shownHeight = std::min (free, detailHeight);
        detailLayout.draw (g, juce::Rectangle<int> (23, y, w - 33, shownHeight).toFloat());
        y += shownHeight;
        free -= shownHeight;
    }
    if (toast.actionLabel.isNotEmpty())
    {
        const int a = std::min (free, 16);
        const juce::Font font (13.0f);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, toast.actionLabel, 0.0f, 0.0f);
        const int l = std::min ((int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth() + 2.0f), w - 33);
        actionBounds = { w - 10 - l, y + free - a, l, a };
        g.setColour (juce::Colour (0xFFFFB000));
        g.setFont (font);
        g.drawText (toast.actionLabel, actionBounds, juce::Justification::centredRight, true);
    }
}

void ToastLayer::Banner::mouseUp (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu() || event.mods.isCtrlDown())
        return;
    const bool onAction = toast.actionLabel.isNotEmpty() && toast.action && actionBounds.contains (event.getPosition());
    leaving = true;
    if (onAction)
    {
        // The action may close the window: run a copy, and touch nothing after it.
        auto action = toast.action;
        action();
    }
}

//==============================================================================
ToastLayer::ToastLayer()
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (false);
    setAccessible (false);
}

ToastLayer::~ToastLayer()
{
    stopTimer();
    waiting.clear();
    shown.clear();
    banners.clear();
}

double ToastLayer::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void ToastLayer::add (ostrel::Toast toast)
{
    if ((int) shown.size() < maxShown)
        show (std::move (toast));
    else
    {
        waiting.push_back (std::move (toast));
        while (waiting.size() > maxWaiting)
            waiting.pop_front();
    }
    startTimer (tickMs);
}

void ToastLayer::show (ostrel::Toast toast)
{
    auto banner = std::make_unique<Banner> (std::move (toast), now());
    auto* raw = banner.get();
    banners.push_back (std::move (banner));
    shown.insert (shown.begin(), raw);

    raw->targetY = baseY;
    raw->currentY = (float) (baseY - 24);
    addAndMakeVisible (raw);
    relayStack();
}

int ToastLayer::bannerX() const
{
    int x = getWidth() - (bannerWidth + margin);
    if (! keepClear.isEmpty() && x < keepClear.getRight() && keepClear.getX() < getWidth() - margin)
        x = keepClear.getX() - (bannerWidth + margin);
    return std::max (margin, x);
}

void ToastLayer::relayStack()
{
    int y = baseY;
    const int x = bannerX();
    for (auto* banner : shown)
    {
        banner->targetY = y;
        if (! banner->leaving)
            y += banner->getHeight() + gap;
        banner->setBounds (x, juce::roundToInt (banner->currentY), banner->getWidth(), banner->getHeight());
    }
}

void ToastLayer::placeAtTargets()
{
    relayStack();
    const int x = bannerX();
    for (auto* banner : shown)
    {
        banner->currentY = (float) banner->targetY;
        banner->setBounds (x, banner->targetY, banner->getWidth(), banner->getHeight());
    }
}

void ToastLayer::resized()
{
    placeAtTargets();
}

void ToastLayer::setBaseY (int y)
{
    if (y == baseY)
        return;
    baseY = y;
    relayStack();
}

bool ToastLayer::setKeepClear (juce::Rectangle<int> area)
{
    if (area == keepClear)
        return false;
    keepClear = area;
    placeAtTargets();
    return true;
}

void ToastLayer::keepClearOf (const juce::Component* view)
{
    juce::Rectangle<int> area;
    if (view != nullptr && EditorServices::isOnScreen (*view) && view->getWidth() > 0)
        area = getLocalArea (view, view->getLocalBounds());
    setKeepClear (area);
}

void ToastLayer::advance()
{
    const double t = now();
    bool removed = false, startedLeaving = false;
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
    {
        const bool wasLeaving = (*it)->leaving;
        if ((*it)->tick (t))
            removed = true;
        startedLeaving = startedLeaving || (! wasLeaving && (*it)->leaving);
    }

    if (removed)
        for (auto it = shown.begin(); it != shown.end();)
        {
            auto* banner = *it;
            if (banner->leaving && banner->fade <= 0.0f)
            {
                it = shown.erase (it);
                removeChildComponent (banner);
                banners.erase (std::find_if (banners.begin(), banners.end(), [banner] (auto& b) { return b.get() == banner; }));
            }
            else
                ++it;
        }

    // A leaving banner takes no room: the ones below slide up over it while it fades.
    if (startedLeaving)
        relayStack();
    if (removed || ! waiting.empty())
    {
        while ((int) shown.size() < maxShown && ! waiting.empty())
        {
            auto next = std::move (waiting.front());
            waiting.pop_front();
            show (std::move (next));
        }
        relayStack();
    }
    if (shown.empty() && waiting.empty())
        stopTimer();
}
} // namespace Gui
