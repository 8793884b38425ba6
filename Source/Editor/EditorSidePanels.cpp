// The side panels as view state: toggling, showing and closing them as undoable steps, and the
// side-panel menu.

#include "OstrelEditor.h"

#include "Editor/EditorCommandIds.h"
#include "Service/Bindings/StateBindings.h"

namespace
{
struct SidePanelItem
{
    int command;
    int mark;
    const char* text;
};

/** The side-panel items of every menu that offers them, in their order. */
constexpr SidePanelItem sidePanelItems[] = {
    { ostrel::commands::generatorPanel, ostrel::menu::markIds::dice, "Generator" },
    { ostrel::commands::clipsPanel, ostrel::menu::markIds::clips, "Clips" },
    { ostrel::commands::historyPanel, ostrel::menu::markIds::history, "History" },
    { ostrel::commands::manualPanel, ostrel::menu::markIds::tutorial, "Manual" },
    { ostrel::commands::creditsPanel, ostrel::menu::markIds::credits, "Credits" },
};

constexpr int closeSidepanelItem = 34;

bool isExpanded (const PanelDock::Entry& entry)
{
    return entry.content != nullptr && entry.content->getHeight() > 0;
}
} // namespace

bool OstrelEditor::sidePanelsShowing() const
{
    return ! rightDock.dock.getEntries().empty() && ! rightDock.sidePanelsHidden;
}

void OstrelEditor::toggleSidepanel (ostrel::CachedInt& flag, const juce::String& panelId,
                                    const juce::String& transactionName)
{
    const bool wasOn = flagValue (flag) != 0;
    const auto& entries = rightDock.dock.getEntries();
    const bool parked = rightDock.sidePanelsHidden;

    // A panel that is open but cannot be seen is brought into view rather than closed.
    if (const auto* entry = rightDock.dock.findEntry (panelId))
    {
        if (wasOn && (! isExpanded (*entry) || parked))
            return showSidepanel (flag, panelId, nullptr, false);
    }
    else if (wasOn && parked)
    {
        return showSidepanel (flag, panelId, nullptr, false);
    }

    const bool openingIntoEmptyColumn = ! wasOn && (entries.empty() || parked);
    const bool closingLast = wasOn && (entries.empty() || (entries.size() == 1 && entries.front().id == panelId));

    LayoutChangeScope scope (this, 3);
    if (openingIntoEmptyColumn || closingLast)
        scope.arm();

    engine.undoManager.beginNamedTransaction (transactionName, wasOn ? "off" : "on");
    flag.setValue (wasOn ? 0 : 1, &engine.undoManager);
    refreshAllViews();

    if (openingIntoEmptyColumn)
        growForLadderElement ("sidePanel", 3);
    else if (wasOn)
        widthLadder.clearStamp ("sidePanel");
}

void OstrelEditor::showSidepanel (ostrel::CachedInt& flag, const juce::String& panelId, juce::UndoManager* undoManager,
                                  bool noGrowth)
{
    const bool wereShowing = sidePanelsShowing();

    if (flagValue (flag) == 0)
    {
        // An undoable show is a step of its own, never a part of the user's last one.
        if (auto* gestures = dynamic_cast<ostrel::GestureUndoManager*> (undoManager))
            gestures->beginNamedTransaction ("view-toggle-" + panelId + "-panel", "on");
        flag.setValue (1, undoManager);
        refreshAllViews();
    }

    if (const auto* entry = rightDock.dock.findEntry (panelId); entry != nullptr && ! isExpanded (*entry))
        rightDock.dock.expandPanel (panelId, false);

    if (! noGrowth && ! wereShowing)
        growForLadderElement ("sidePanel", 3);
}

void OstrelEditor::revealSidepanel (ostrel::CachedInt& flag, const juce::String& panelId)
{
    // The same test as the menu's toggle: only a panel that opens the column moves the window.
    LayoutChangeScope scope (this, 3);
    if (flagValue (flag) == 0 && ! sidePanelsShowing())
        scope.arm();
    showSidepanel (flag, panelId, nullptr, false);
}

void OstrelEditor::openAlgorithmicGeneratorPanel()
{
    showSidepanel (views().showAlgorithmicGenerator_, "algorithmic-generator", &engine.undoManager, false);
    rightDock.generatorPanel.syncFromEngine();
}

void OstrelEditor::closeSidepanel()
{
    if (rightDock.dock.getEntries().empty())
        return;

    LayoutChangeScope scope (this, 3);
    scope.arm();
    widthLadder.clearStamp ("sidePanel");

    engine.undoManager.beginNamedTransaction ("view-close-sidepanel", {});
    auto& values = views();
    for (auto* flag : { &values.showAlgorithmicGenerator_, &values.showClips_, &values.showHistory_, &values.showManual_,
                        &values.showOrigin_, &values.showPlugins_, &values.showHardware_, &values.showPrivate_ })
        flag->setValue (0, &engine.undoManager);
    refreshAllViews();
}

void OstrelEditor::closeSidepanelById (const juce::String& panelId)
{
    widthLadder.clearStamp ("sidePanel");

    const auto& entries = rightDock.dock.getEntries();
    LayoutChangeScope scope (this, 3);
    if (entries.empty() || (entries.size() == 1 && entries.front().id == panelId))
        scope.arm();

    auto& values = views();
    const std::pair<const char*, ostrel::CachedInt*> panelFlags[] = {
        { "plugins", &values.showPlugins_ },     { "hardware", &values.showHardware_ },
        { "algorithmic-generator", &values.showAlgorithmicGenerator_ },
        { "clips", &values.showClips_ },         { "history", &values.showHistory_ },
        { "manual", &values.showManual_ },       { "origin", &values.showOrigin_ },
    };
    for (const auto& [id, flag] : panelFlags)
        if (panelId == id)
        {
            engine.undoManager.beginNamedTransaction ("view-close-" + panelId + "-panel", {});
            flag->setValue (0, &engine.undoManager);
        }

    refreshAllViews();
}

//==============================================================================
void OstrelEditor::addSidepanelItems (juce::PopupMenu& menu)
{
    for (const auto& item : sidePanelItems)
        ostrel::menu::addCommandItem (menu, &commandManager, item.command, item.mark, item.text,
                                      ostrel::menu::MenuMark::toggle);
}

juce::PopupMenu OstrelEditor::sidepanelMenu()
{
    juce::PopupMenu menu;
    addSidepanelItems (menu);
    if (! rightDock.dock.getEntries().empty())
    {
        menu.addSeparator();
        ostrel::menu::addItem (menu, closeSidepanelItem, "Close the sidepanel", ostrel::menu::markIds::hide);
    }
    return menu;
}

void OstrelEditor::showSidepanelMenu (juce::Rectangle<int> screenArea, ostrel::menu::Trigger trigger)
{
    auto menu = sidepanelMenu();
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetScreenArea (screenArea), trigger,
                        [weak = juce::Component::SafePointer<OstrelEditor> (this)] (int result)
                        {
                            if (weak != nullptr && result == closeSidepanelItem)
                                weak->closeSidepanel();
                        });
}

void OstrelEditor::showPanelHeaderMenu (juce::Rectangle<int> screenArea, juce::Component* content,
                                        ostrel::menu::Trigger trigger)
{
    juce::PopupMenu menu;
    const bool contextClick = trigger == ostrel::menu::Trigger::contextClick;

    if (contextClick && content != nullptr)
        for (const auto& entry : rightDock.dock.getEntries())
            if (entry.content == content)
            {
                ostrel::menu::addAction (menu, "Expand " + entry.title, ostrel::menu::markIds::show,
                                         [dock = juce::Component::SafePointer<PanelDock> (&rightDock.dock), id = entry.id]
                                         {
                                             if (dock != nullptr)
                                                 dock->expandPanel (id, true);
                                         });
                menu.addSeparator();
                break;
            }

    addSidepanelItems (menu);
    if (contextClick && content != nullptr)
        Gui::addTutorialItem (menu, *content, screenArea.getPosition());

    bool holdsItem = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        holdsItem = holdsItem || ! it.getItem().isSeparator;
    if (holdsItem)
        ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetScreenArea (screenArea), trigger, {});
}
