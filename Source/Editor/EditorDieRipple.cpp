// The generate die's attention ripple: a ring that beats out of the die until the user's first
// generation, import or preset load, after which the settings file remembers the die as thrown.
//
// Threads: message thread only.

#include "OstrelEditor.h"

#include "Utility/SettingsKeys.h"

namespace
{
constexpr int rippleCycleTicks = 90;
constexpr float rippleShownShare = 0.55f;
constexpr int rippleReach = 60; // the ring grows by at most 58 px

float rippleAlphaOf (float progress)
{
    return (1.0f - progress) * (1.0f - progress) * 0.9f;
}

bool rippleVisible (float progress)
{
    return progress >= 0.0f && progress < 1.0f && rippleAlphaOf (progress) > 0.02f;
}
} // namespace

float OstrelEditor::dieRippleAlpha (float progress)
{
    return rippleAlphaOf (progress);
}

void OstrelEditor::advanceDieRipple()
{
    auto& items = bottomToolbarFactory;
    float progress = -1.0f;

    if (! tourShowing() && ! bondBandShown)
    {
        if (! items.dieThrownRead)
        {
            items.dieThrownRead = true;
            if (auto* file = settings())
                items.dieThrown = file->get (ostrel::settings::showDieThrown);
        }
        if (! items.dieThrown)
        {
            const float phase = (float) (juce::jmax (0, refreshTicks) % rippleCycleTicks) / (float) rippleCycleTicks;
            progress = phase < rippleShownShare ? phase / rippleShownShare : 1.0f;
        }
    }

    if (refreshTicks % 6 == 0 && items.dieThrownRead && ! items.dieThrown)
        watchForFirstThrow();

    if (windowOnScreen() && (rippleVisible (progress) || rippleVisible (dieRippleProgress)) && items.generateDie != nullptr
        && Gui::EditorServices::isOnScreen (*items.generateDie))
    {
        const auto die = getLocalArea (items.generateDie, items.generateDie->getLocalBounds());
        if (! die.isEmpty())
            repaint (die.expanded (rippleReach).getIntersection (getLocalBounds()));
    }
    dieRippleProgress = progress;
}

void OstrelEditor::watchForFirstThrow()
{
    auto& items = bottomToolbarFactory;
    const auto& counts = engine.originLedger.counts;
    const int sum = counts[2] + counts[3] + counts[4] + counts[8]; // style, trained, model, import
    const std::int64_t newest = engine.changeSerial.load();

    if (items.diePulseBaseline < 0)
    {
        items.diePulseBaseline = sum;
        items.diePulseChanges = newest;
        return;
    }

    bool presetLoaded = false;
    if (newest != items.diePulseChanges)
    {
        int looked = 0;
        for (auto change = engine.recentChanges.rbegin(); change != engine.recentChanges.rend() && looked < 64;
             ++change, ++looked)
        {
            if (change->serial <= items.diePulseChanges)
                break;
            presetLoaded = presetLoaded || change->source == "preset";
        }
    }

    if (presetLoaded || items.diePulseBaseline < sum)
        items.markDieThrown();
}

void OstrelEditor::paintDieRipple (juce::Graphics& g)
{
    auto* die = bottomToolbarFactory.generateDie;
    // Drawn wherever the editor is painted (a snapshot too); the tick repaints only on screen.
    if (! rippleVisible (dieRippleProgress) || die == nullptr || ! die->isVisible() || ! isParentOf (die))
        return;

    const auto area = getLocalArea (die, die->getLocalBounds()).toFloat();
    if (area.isEmpty())
        return;
    // The ring grows out of the whole item and passes behind it while it is small, so it never
    // crosses the die or its caption. The die sits on the window's bottom edge: the ring is kept
    // inside the window, flattening where it meets an edge, so that its outline stays in view.
    constexpr float thickness = 2.5f;
    const float grow = 56.0f * dieRippleProgress + 2.0f;
    const auto ring = area.expanded (grow).getIntersection (getLocalBounds().toFloat().reduced (thickness * 0.5f));
    const auto colour = juce::Colour (bottomToolbarFactory.dieColours().first).interpolatedWith (juce::Colours::white, 0.5f);
    juce::Graphics::ScopedSaveState saved (g);
    g.excludeClipRegion (area.getSmallestIntegerContainer());
    g.setColour (colour.withAlpha (rippleAlphaOf (dieRippleProgress)));
    g.drawEllipse (ring, thickness);
}
