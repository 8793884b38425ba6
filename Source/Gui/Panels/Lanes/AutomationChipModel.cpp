#include "Gui/Panels/Lanes/AutomationChipModel.h"

#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Lanes/DeviationPanels.h"
#include "Gui/Panels/Melodic/PasteSpecial.h"
#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "Ostrel.h"
#include "Service/Bindings/StateBindings.h"
#include "Style/Menus.h"

namespace Gui
{
namespace
{
constexpr int chipFirstLane = 11, chipLastLane = 42, chipUnassigned = 127;
constexpr int chipShowItem = 2, chipDisconnectItem = 1;

const ostrel::AutomationTargetBindings* chipLaneBindings (OstrelEngine& engine, int lane)
{
    if (lane < chipFirstLane || lane > chipLastLane || engine.stateBindings == nullptr)
        return nullptr;
    return &engine.stateBindings->automationTargets_[(size_t) (lane - chipFirstLane)];
}

bool chipLaneHasTarget (OstrelEngine& engine, int lane)
{
    const auto* b = chipLaneBindings (engine, lane);
    return b != nullptr && automationLaneHasTarget (ostrel::loadCached (b->type), ostrel::loadCached (b->number));
}

int chipView (OstrelEngine& engine, ostrel::CachedInt Service::StateBindings::*value)
{
    return engine.stateBindings != nullptr ? ostrel::loadCached ((*engine.stateBindings).*value) : 0;
}

juce::Array<int> chipLanes (OstrelEngine& engine)
{
    juce::Array<int> lanes;
    const int binding = automationChipBinding (engine);
    if (binding == chipUnassigned)
        return lanes;
    for (int lane = chipFirstLane; lane <= chipLastLane; ++lane)
        if (const auto* b = chipLaneBindings (engine, lane); b != nullptr && ostrel::loadCached (b->sequencer) == binding)
            lanes.add (lane);
    return lanes;
}
} // namespace

bool automationLaneHasTarget (int type, int number) noexcept
{
    if (type >= 4 && type <= 7)
        return true;
    return (type >= 1 && type <= 3) || type >= 8 ? number >= 0 : false;
}

int automationChipBinding (OstrelEngine& engine)
{
    using B = Service::StateBindings;
    if (chipView (engine, &B::showRhythm_) != 0)
        return 16 + chipView (engine, &B::currentRhythmVoice_);
    return chipView (engine, &B::showChord_) != 0 ? 32 : 0;
}

juce::String automationChipLabel (OstrelEngine& engine, int lane)
{
    if (const auto* b = chipLaneBindings (engine, lane))
    {
        if (const auto name = b->name.get(); name.isNotEmpty())
            return name;
        if (const auto name = b->parameterName.get(); name.isNotEmpty())
            return name;
    }
    return "Auto " + juce::String (lane - 10);
}

juce::PopupMenu automationChipMenu (OstrelEngine& engine, int lane, juce::Component* pasteHost)
{
    juce::PopupMenu menu;
    if (lane < chipFirstLane || lane > chipLastLane)
        return menu;
    // Taken afresh, so a lane renamed since the row was painted shows its new label.
    const auto label = automationChipLabel (engine, lane);
    const bool shown = lane == chipView (engine, &Service::StateBindings::shownAutomationLane_);
    ostrel::menu::addItem (menu, chipShowItem, "Show " + label, ostrel::menu::markIds::show, ! shown);
    menu.addSeparator();
    ostrel::menu::addItem (menu, chipDisconnectItem, "Disconnect & clear " + label, ostrel::menu::markIds::breakBond);
    if (pasteHost != nullptr)
        addPasteLaneSubmenu (menu, PasteSpecial::automationLaneMenu (engine, *pasteHost, "automat" + juce::String (lane - 10)));
    return menu;
}

void automationChipChoice (const AutomationChipCallbacks& callbacks, int lane, int chosen)
{
    if (chosen == chipShowItem && callbacks.onShow)
        callbacks.onShow (lane);
    else if (chosen == chipDisconnectItem && callbacks.onDisconnect)
        callbacks.onDisconnect (lane);
}

ChipModel makeAutomationChipModel (OstrelEngine& engine, AutomationChipCallbacks callbacks)
{
    using B = Service::StateBindings;
    ChipModel m;
    m.ids = [&engine] { return chipLanes (engine); };
    m.label = [&engine] (int lane) { return automationChipLabel (engine, lane); };
    m.isSelected = [&engine] (int lane) { return lane == chipView (engine, &B::shownAutomationLane_); };
    m.isUnavailable = [&engine] (int lane) { return ! chipLaneHasTarget (engine, lane); };
    m.colour = [] (int lane) { return laneColour (lane); };
    m.onClick = [onShow = callbacks.onShow] (int lane)
    {
        if (onShow)
            onShow (lane);
    };
    m.signature = [&engine]
    {
        int unassigned = 0;
        for (int lane = chipFirstLane; lane <= chipLastLane; ++lane)
            if (const auto* b = chipLaneBindings (engine, lane); b != nullptr && ostrel::loadCached (b->sequencer) == chipUnassigned)
                ++unassigned;
        juce::String s;
        s << automationChipBinding (engine) << "/" << chipView (engine, &B::shownAutomationLane_) << "/" << unassigned;
        for (const int lane : chipLanes (engine))
            s << ":" << lane << (chipLaneHasTarget (engine, lane) ? "+" : "-") << automationChipLabel (engine, lane);
        return s;
    };
    m.onSignatureChanged = [onRowChanged = callbacks.onRowChanged]
    {
        if (onRowChanged)
            onRowChanged();
    };
    m.onContextClick = [&engine, callbacks] (int lane)
    {
        if (lane < chipFirstLane || lane > chipLastLane)
            return;
        auto menu = automationChipMenu (engine, lane, callbacks.pasteHost);
        const auto mouse = juce::Desktop::getMousePosition();
        addTutorialItemAt (menu, mouse);
        ostrel::menu::show (menu, ostrel::menu::optionsAt (mouse), ostrel::menu::Trigger::contextClick,
                            [callbacks, lane] (int chosen) { automationChipChoice (callbacks, lane, chosen); });
    };
    return m;
}
} // namespace Gui
