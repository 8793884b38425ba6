#include "Gui/Overlays/ToastLayer.h"

#include <algorithm>
#include <cmath>

namespace Gui
{
namespace
{
constexpr int animationMs = 33;
// About six seconds at the animation's rate; a banner with an action stays twice as long.
constexpr int lifeTicksPlain = 180;
constexpr int bannerHeight = 58;
} // namespace

ToastLayer::Banner::Banner (ostrel::Toast toastToShow) : toast (std::move (toastToShow))
{
    lifeTicks = toast.action ? lifeTicksPlain * 2 : lifeTicksPlain;
    setSize (bannerWidth, toast.text.isEmpty() ? 34 : bannerHeight);
    setTitle (toast.title);
}

void ToastLayer::Banner::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0xf0262626));
    g.fillRoundedRectangle (area, 6.0f);

    const juce::uint32 accents[] { 0xff7d8590, 0xff4aa3df, 0xffffb000, 0xffe5484d };
    const auto accent = juce::Colour (accents[juce::jlimit (0, 3, toast.kind)]);
    g.setColour (accent);
    g.fillRoundedRectangle (area.withWidth (4.0f), 2.0f);
    g.setColour (juce::Colour (0xff3a3a3a));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);

    auto text = getLocalBounds().reduced (14, 7);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawFittedText (toast.title, text.removeFromTop (20), juce::Justification::centredLeft, 1);
    if (toast.text.isNotEmpty() || toast.actionLabel.isNotEmpty())
    {
        auto line = text.removeFromTop (22);
        g.setFont (juce::Font (12.5f));
        if (toast.actionLabel.isNotEmpty())
        {
            g.setColour (accent);
            const auto width = juce::jmin (line.getWidth() / 2, juce::Font (12.5f).getStringWidth (toast.actionLabel) + 4);
            g.drawText (toast.actionLabel, line.removeFromRight (width), juce::Justification::centredRight, true);
        }
        g.setColour (juce::Colour (0xffc8c8c8));
        g.drawFittedText (toast.text, line, juce::Justification::centredLeft, 1);
    }
}

void ToastLayer::Banner::mouseUp (const juce::MouseEvent& event)
{
    if (! event.mouseWasClicked())
        return;
    if (toast.action)
    {
        // The action may close the window: run a copy, and touch nothing after it.
        auto action = toast.action;
        leaving = true;
        action();
        return;
    }
    leaving = true;
}

//==============================================================================
ToastLayer::ToastLayer()
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (false);
}

ToastLayer::~ToastLayer() = default;

void ToastLayer::add (ostrel::Toast toast)
{
    int showing = 0;
    for (auto* banner : shown)
        showing += banner->leaving ? 0 : 1;

    if (showing < maxShown && (int) shown.size() < maxShown * 2)
        show (std::move (toast));
    else
    {
        waiting.push_back (std::move (toast));
        while (waiting.size() > maxWaiting)
            waiting.pop_front();
    }
    startTimer (animationMs);
}

void ToastLayer::show (ostrel::Toast toast)
{
    auto banner = std::make_unique<Banner> (std::move (toast));
    auto* raw = banner.get();
    banners.push_back (std::move (banner));
    shown.insert (shown.begin(), raw);

    raw->targetY = baseY;
    raw->currentY = (float) (baseY - 24);
    addAndMakeVisible (raw);
    raw->setBounds (bannerX(), juce::roundToInt (raw->currentY), raw->getWidth(), raw->getHeight());
    relayStack();
}

int ToastLayer::bannerX() const
{
    int x = getWidth() - (bannerWidth + margin);
    if (! keepClear.isEmpty() && keepClear.getRight() > x && keepClear.getX() < getWidth() - margin)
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
    const int x = bannerX();
    for (auto* banner : shown)
    {
        banner->currentY = (float) banner->targetY;
        banner->setBounds (x, banner->targetY, banner->getWidth(), banner->getHeight());
    }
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

void ToastLayer::timerCallback()
{
    bool moving = false, changed = false;
    for (auto* banner : shown)
    {
        if (! banner->leaving && --banner->lifeTicks <= 0)
        {
            banner->leaving = true;
            changed = true;
        }
        const float goal = banner->leaving ? (float) banner->targetY - 24.0f : (float) banner->targetY;
        const float step = (goal - banner->currentY) * 0.35f;
        banner->currentY = std::abs (step) < 0.5f ? goal : banner->currentY + step;
        banner->setAlpha (banner->leaving ? juce::jmax (0.0f, banner->getAlpha() - 0.2f) : 1.0f);
        moving = moving || banner->currentY != goal || (banner->leaving && banner->getAlpha() > 0.0f);
    }

    // A banner that has faded out leaves the list, and a waiting toast takes its place.
    for (auto it = shown.begin(); it != shown.end();)
    {
        auto* banner = *it;
        if (banner->leaving && banner->getAlpha() <= 0.0f)
        {
            it = shown.erase (it);
            removeChildComponent (banner);
            banners.erase (std::find_if (banners.begin(), banners.end(), [banner] (auto& b) { return b.get() == banner; }));
            changed = true;
        }
        else
            ++it;
    }
    while (! waiting.empty() && (int) shown.size() < maxShown)
    {
        auto next = std::move (waiting.front());
        waiting.pop_front();
        show (std::move (next));
        changed = moving = true;
    }
    if (changed)
        relayStack();
    else
        for (auto* banner : shown)
            banner->setTopLeftPosition (banner->getX(), juce::roundToInt (banner->currentY));

    if (! moving && ! changed && shown.empty())
        stopTimer();
}
} // namespace Gui
