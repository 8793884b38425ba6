#pragma once

// The item factory of the editor's top toolbar: which items exist, which appear by default, the
// items themselves, plain pointers to the items other code refreshes, and the change messages
// ("new", "copy", "about") that item clicks leave for the editor in lastAction.
//
// Threads: message thread only.

#include "Gui/Toolbars/ToolbarIconButtons.h"
#include "Gui/Toolbars/PlainToolbarItem.h"
#include "Gui/Toolbars/SyncChip.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

namespace Gui
{
class TopToolbarItemFactory : public juce::ToolbarItemFactory,
                              public juce::ChangeBroadcaster
{
public:
    class LogoToolbarButton : public HideableToolbarButton
    {
    public:
        LogoToolbarButton() : HideableToolbarButton (1, {}, std::make_unique<juce::DrawableComposite>(), nullptr) {}
    };

    class PresetListToolbarComboBox : public PlainToolbarItem
    {
    public:
        PresetListToolbarComboBox() : PlainToolbarItem (7, "preset") {}
        /** Reads the preset names again. */
        void reloadList() {}
    };

    class ViewModeToolbarItem : public PlainToolbarItem
    {
    public:
        ViewModeToolbarItem() : PlainToolbarItem (17, "sequencer") {}
        void refresh() {}
    };

    class ViewLanesToolbarItem : public PlainToolbarItem
    {
    public:
        ViewLanesToolbarItem() : PlainToolbarItem (30, "view") {}
        void refresh() {}
    };

    class TimeSignatureToolbarItem : public PlainToolbarItem
    {
    public:
        TimeSignatureToolbarItem() : PlainToolbarItem (19, "time signature") {}
        void refresh() {}
    };

    TopToolbarItemFactory (OstrelEngine& engine, juce::Component* editor);
    ~TopToolbarItemFactory() override;

    void getAllToolbarItemIds (juce::Array<int>& ids) override;
    void getDefaultItemSet (juce::Array<int>& ids) override;
    juce::ToolbarItemComponent* createItem (int itemId) override;

    /** The sync chip's text and the transport items' tooltips. */
    void refreshTransportTexts();
    /** The save-preset dialog. */
    void showSavePresetDialog();
    /** Drops every kept item pointer, before the toolbar deletes its items. */
    void forgetItems();

    OstrelEngine& engine;

    // The most recently built item of each kept id; the toolbar owns the items.
    LogoToolbarButton* logoButton = nullptr;
    PresetListToolbarComboBox* presetList = nullptr;
    HideableToolbarButton* newButton = nullptr;
    HideableToolbarButton* copyButton = nullptr;
    HideableToolbarButton* undoButton = nullptr;
    HideableToolbarButton* redoButton = nullptr;
    juce::ToolbarItemComponent* bondChip = nullptr;
    juce::ToolbarItemComponent* directorSwitch = nullptr;
    SyncChip* syncChip = nullptr;
    juce::ToolbarItemComponent* fillSwitch = nullptr;
    juce::ToolbarItemComponent* demoSwitch = nullptr;
    HideableToolbarButton* playButton = nullptr;
    HideableToolbarButton* stopButton = nullptr;
    juce::ToolbarItemComponent* transportSpacer = nullptr;
    TimeSignatureToolbarItem* timeSignatureItem = nullptr;
    HideableToolbarButton* nextButton = nullptr;
    HideableToolbarButton* previousButton = nullptr;
    HideableToolbarButton* menuButton = nullptr;
    ViewModeToolbarItem* viewModeItem = nullptr;
    ViewLanesToolbarItem* viewLanesItem = nullptr;

    /** The last item action announced to the editor. */
    juce::String lastAction;
    juce::Component* editor = nullptr;

    JUCE_DECLARE_NON_COPYABLE (TopToolbarItemFactory)
};
} // namespace Gui
