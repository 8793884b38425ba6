#include "Gui/Panels/StepsPanel.h"

#include "Ostrel.h"
#include "Service/Bindings/StateBindings.h"
#include "Utility/SettingsKeys.h"

namespace Gui
{
StepsPanel::StepsPanel (OstrelEngine& e) : engine (e)
{
    addChildComponent (automationControls);
}

double StepsPanel::cellMetrics (double*, double*, double*) const
{
    return 0.0;
}

namespace
{
void writeView (OstrelEngine& engine, ostrel::CachedInt& value, int newValue,
                const ostrel::settings::IntKey& key, bool save)
{
    value.setValue (newValue, nullptr);
    if (save)
        if (auto* settings = engine.globalSettings.getUserSettings())
            settings->setValue (key.name, newValue);
}
} // namespace

void StepsPanel::setShowRhythm (bool on, bool save)
{
    if (engine.stateBindings == nullptr)
        return;
    auto& views = *engine.stateBindings;
    if (on)
        writeView (engine, views.showChord_, 0, ostrel::settings::showChord, save);
    writeView (engine, views.showRhythm_, on ? 1 : 0, ostrel::settings::showRhythm, save);
}

void StepsPanel::setShowChord (bool on, bool save)
{
    if (engine.stateBindings == nullptr)
        return;
    auto& views = *engine.stateBindings;
    if (on)
        writeView (engine, views.showRhythm_, 0, ostrel::settings::showRhythm, save);
    writeView (engine, views.showChord_, on ? 1 : 0, ostrel::settings::showChord, save);
}

void StepsPanel::setShowAutomation (bool on, bool save)
{
    if (engine.stateBindings != nullptr)
        writeView (engine, engine.stateBindings->showAutomation_, on ? 1 : 0, ostrel::settings::showAutomation, save);
}

void StepsPanel::setShowDeviation (bool on, bool save)
{
    if (engine.stateBindings != nullptr)
        writeView (engine, engine.stateBindings->showDeviation_, on ? 1 : 0, ostrel::settings::showDeviation, save);
}

void StepsPanel::setShownAutomationLane (int laneKind, bool save)
{
    if (engine.stateBindings == nullptr)
        return;
    const int lane = laneKind >= 11 && laneKind <= 42 ? laneKind : -1;
    engine.stateBindings->shownAutomationLane_.setValue (lane, nullptr);
    if (save)
        if (auto* settings = engine.globalSettings.getUserSettings())
            settings->setValue (ostrel::settings::stepsPanelShownAutomationLane, lane);
}

int StepsPanel::currentView() const
{
    if (engine.stateBindings == nullptr)
        return 0;
    if (ostrel::loadCached (engine.stateBindings->showChord_) != 0)
        return 2;
    return ostrel::loadCached (engine.stateBindings->showRhythm_) != 0 ? 1 : 0;
}

int StepsPanel::shownPage (int view) const
{
    return pages[juce::jlimit (0, 2, view)];
}

void StepsPanel::setShownPage (int page)
{
    pages[currentView()] = juce::jmax (0, page);
}

void StepsPanel::shownPass (int& shown, int& count) const
{
    shown = pass;
    count = 1;
}

void StepsPanel::setShownPass (int newPass)
{
    pass = juce::jmax (0, newPass);
}

void StepsPanel::setStepCount (int) {}

void StepsPanel::showPagerMenu (juce::Point<int>, int) {}

int StepsPanel::shownStepCount() const
{
    return 16;
}

int StepsPanel::labelColumnWidth() const
{
    return 0;
}

void StepsPanel::paint (juce::Graphics&)
{
    // No steps yet: the editor's background shows through.
}
} // namespace Gui
