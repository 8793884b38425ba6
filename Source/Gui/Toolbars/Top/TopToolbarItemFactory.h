#pragma once

// The item factory of the editor's top toolbar: which items exist, which appear by default, the
// items themselves, plain pointers to the items other code refreshes, and the change messages
// ("new", "copy", "about") that item clicks leave for the editor in lastAction. It also owns the
// save-preset dialog, which keeps its file browser inside the user's preset folder.
//
// Threads: message thread only.

#include "Gui/Bond/BondChip.h"
#include "Gui/Toolbars/PlainToolbarItem.h"
#include "Gui/Toolbars/Top/SyncChip.h"
#include "Gui/Toolbars/Top/TimeSignatureToolbarItem.h"
#include "Gui/Toolbars/ToolbarIconButtons.h"
#include "Gui/Toolbars/Top/ViewToolbarItems.h"
#include "Gui/Widgets/ToggleSwitch.h"
#include "Utility/ActivityList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class OstrelEngine;

namespace Gui
{
/** Calls the function for the drawable when it is a path, and for every path among a
    composite's children, depth first. */
void forEachDrawablePath (juce::Drawable& drawable, const std::function<void (juce::DrawablePath&)>& function);

class TopToolbarItemFactory : public juce::ToolbarItemFactory,
                              public juce::ChangeBroadcaster,
                              public juce::FileBrowserListener
{
public:
    /** The product's mark with the build line under it; a click asks for the About window. */
    class LogoToolbarButton : public juce::ToolbarButton
    {
    public:
        LogoToolbarButton (OstrelEngine& engine, TopToolbarItemFactory& factory);

        bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
        void resized() override;
        void buttonStateChanged() override;
        void enablementChanged() override;

        /** Fits the mark to whole device pixels with hairline strokes. */
        void refitMark();
        /** Greys the mark's outline while the instance follows a bond; amber otherwise. */
        void applyMarkEdge();
        /** The area the mark is fitted into (the content area, at most 150 - 2e wide, centred). */
        juce::Rectangle<int> fittedArea() const;
        /** The mark's bounds in its own units, read once per process; empty when it does not parse. */
        static juce::Rectangle<float> markBounds();
        /** The top inset at which the fitted mark stands vertically centred. */
        static int markTopInset (const LogoToolbarButton* button);

        juce::String buildLine;
        float pixelScale = 0.0f;
        /** The display scale used by the refit; 0 asks the desktop. Tests set it. */
        float displayScaleOverride = 0.0f;
        bool shownAsFollower = false;
        std::function<bool()> isBondFollower;
        /** The stroke thickness the last refit gave the mark's paths (before its scale). */
        float hairline = 0.0f;
        double jobProgress = 0.0;
        juce::ProgressBar jobProgressBar { jobProgress };
        juce::Label jobLabel;

        /** The editor's refresh tick: the outline every 15th call, the fit every 30th, and the
            background jobs every call (their name and a bar in place of the build line). */
        void refreshTick();
        /** Display scale times component scale, at least 1, as the refit would take it. */
        float currentPixelScale() const;

        const ostrel::ActivityList& jobs;
        /** The job list as last copied, the revision it was copied at, and what the last tick showed. */
        ostrel::ActivityList::View jobView;
        std::int32_t jobRevision = -1;
        bool jobsBusy = false;
        int refitTicks = 0, recolourTicks = 0;
        /** The plug-in wrapper, whose profile may keep the job display off. */
        int wrapperType = 0;
    };

    /** The current preset's name on a button; a click opens the presets by folder. */
    class PresetListToolbarComboBox : public juce::ToolbarItemComponent,
                                      public ostrel::toolbar::Sheddable
    {
    public:
        PresetListToolbarComboBox (OstrelEngine& engine, TopToolbarItemFactory& factory);

        bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
        bool shedItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
        void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
        void contentAreaChanged (const juce::Rectangle<int>& area) override;

        /** Reads the preset names again, then refresh. */
        void reloadList();
        /** Shows the current preset's name and asks for a new layout when its width changed. */
        void refresh();
        /** The menu by folders as a click shows it, and what a choice of it does. */
        juce::PopupMenu buildMenu();
        void handleResult (int result, const juce::StringArray& listed);
        void showMenu (int trigger);

        int preferredWidth = -1;
        juce::TextButton nameButton;
        OstrelEngine& engine;
        TopToolbarItemFactory& factory;
        juce::StringArray names;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PresetListToolbarComboBox)
    };

    /** Adds the names' folders (sorted, as sub-menus) and then this level's presets (in list
        order) to the menu; ids are positions in names + 1. */
    static void addPresetItems (juce::PopupMenu& menu, const juce::StringArray& list, const juce::StringArray& names,
                                const juce::String& prefix, const juce::String& current);

    using ViewModeToolbarItem = Gui::ViewModeToolbarItem;
    using ViewLanesToolbarItem = Gui::ViewLanesToolbarItem;

    class FixedToolbarSpacer : public juce::ToolbarItemComponent
    {
    public:
        FixedToolbarSpacer() : juce::ToolbarItemComponent (28, {}, false) {}
        bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
        void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
        void contentAreaChanged (const juce::Rectangle<int>&) override {}
    };

    using TimeSignatureToolbarItem = Gui::TimeSignatureToolbarItem;

    TopToolbarItemFactory (OstrelEngine& engine, juce::Component* editor);
    ~TopToolbarItemFactory() override;

    void getAllToolbarItemIds (juce::Array<int>& ids) override;
    void getDefaultItemSet (juce::Array<int>& ids) override;
    juce::ToolbarItemComponent* createItem (int itemId) override;

    void selectionChanged() override {}
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File&) override {}
    /** Keeps the save dialog's browser inside the preset folder. */
    void browserRootChanged (const juce::File& newRoot) override;

    /** The standalone app running its own transport (not a shell's). */
    bool hasOwnTransport() const;
    /** The instance has an audio output for the demo sound. */
    bool demoSoundAvailable() const;

    /** The sync chip's text and the transport items' tooltips. */
    void refreshTransportTexts();
    /** The save-preset dialog. */
    void showSavePresetDialog();
    /** What the save dialog's result does with the chosen file (1 OK, 2 New Folder, 0 Cancel). */
    void handleSaveResult (int result, const juce::File& chosen);
    /** Saves under a file the dialog chose: refused outside the root and for the init preset;
        asks before overwriting unless told not to. */
    void saveChosenFile (const juce::File& chosen, bool askBeforeOverwrite = true);
    /** Creates a folder typed into the New Folder window inside the preset root; a name with a
        separator, "..", or an absolute one is refused with a toast. False when nothing was made. */
    bool createPresetFolder (const juce::String& typed);
    /** Shift+Save: the current name without a dialog. */
    void quickSave();
    /** The delete button's action (shift removes at once). */
    void deletePreset (bool askFirst);
    /** Previous or next preset, then everything that shows the preset refreshes. */
    void stepPreset (bool forward);
    /** After a preset load: the lists, the editor's toolbar values and the pattern setup. */
    void afterPresetLoad();
    void reloadPresetList();

    /** The main menu as the Menu button shows it, and what a result of it does. */
    juce::PopupMenu buildMainMenu();
    void handleMainMenuResult (int result);
    void showMainMenu();
    /** The rhythm note-map row ticked in the main menu, or -1. */
    int tickedNoteMapRow();
    /** Chooses a note map: the settings, then the voices laid onto its codes as one undo step. */
    void applyNoteMapRow (int row);

    enum BulkRhythmEdit : int
    {
        hideEmptyEdit = 0,
        hideUntrainedEdit = 1,
        hideUnusedEdit = 2,
        showAllEdit = 3,
        clearTriggersEdit = 4
    };
    /** One bulk edit of the rhythm voices as one undo step; nothing when its condition fails. */
    void bulkRhythmEdit (int which);

    /** Which rhythm voices are empty, untrained and hidden. */
    struct RhythmVoiceSets
    {
        static constexpr int emptySet = 0, untrainedSet = 1, unusedSet = 2;
        bool treeExists = false, anyHidden = false;
        int steps = 0;
        std::array<bool, 21> empty {}, untrained {}, hidden {};
        /** Every voice of the set is hidden (the main menu's ticks). */
        bool allHidden (int which) const;
    };
    RhythmVoiceSets rhythmVoiceSets();

    /** The Demo switch's right-click menu, and what a result of it does. */
    juce::PopupMenu buildDemoSoundMenu();
    void handleDemoSoundResult (int result);
    void showDemoSoundMenu();
    /** In a bond that gives this instance no part to send (no demo sound then). */
    bool playsNoPart() const;
    /** The Director switch's lock note. */
    juce::String directorNote() const;
    static const char* const noPartNote;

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
    BondChip* bondChip = nullptr;
    ToggleSwitch* directorSwitch = nullptr;
    SyncChip* syncChip = nullptr;
    ToggleSwitch* fillSwitch = nullptr;
    ToggleSwitch* demoSwitch = nullptr;
    HideableToolbarButton* playButton = nullptr;
    HideableToolbarButton* stopButton = nullptr;
    juce::ToolbarItemComponent* transportSpacer = nullptr;
    TimeSignatureToolbarItem* timeSignatureItem = nullptr;
    HideableToolbarButton* nextButton = nullptr;
    HideableToolbarButton* previousButton = nullptr;
    HideableToolbarButton* menuButton = nullptr;
    ViewModeToolbarItem* viewModeItem = nullptr;
    ViewLanesToolbarItem* viewLanesItem = nullptr;

    // The save dialog's state while it is open.
    std::unique_ptr<juce::WildcardFileFilter> presetFileFilter;
    std::unique_ptr<juce::FileBrowserComponent> presetBrowser;
    juce::String presetRoot;
    juce::Component::SafePointer<juce::Component> saveDialog;

    /** The last item action announced to the editor. */
    juce::String lastAction;
    juce::Component* editor = nullptr;

private:
    void announce (const juce::String& action);
    BarIconButton* createBarButton (int itemId, const juce::String& label, const juce::String& iconName,
                                    const juce::String& title, const juce::String& tooltip, int shedLevel);
    ToggleSwitch* createSwitch (int itemId, const juce::String& label, const juce::String& iconName,
                                const juce::String& help);
    void dropSaveDialog();
    /** Runs one of the editor's commands synchronously; nothing without an editor. */
    void invokeEditorCommand (int commandId);

    JUCE_DECLARE_WEAK_REFERENCEABLE (TopToolbarItemFactory)
    JUCE_DECLARE_NON_COPYABLE (TopToolbarItemFactory)
};
} // namespace Gui
