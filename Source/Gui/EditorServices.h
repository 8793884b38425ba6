#pragma once

#include "Utility/AtomicWrapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Service
{
class CopyPasteManager;
}

namespace Gui
{
class BottomToolbarItemFactory;
class HoverBubbleManager;

/** What the panels, toolbars and bond surfaces ask of the editor they lie in. The editor
    implements it; a component finds it among its parents with `of`, and outside an editor (a
    panel built alone, or not yet added) there is none and the component does without.

    Threads: message thread only. */
class EditorServices
{
public:
    virtual ~EditorServices() = default;

    /** The editor that `component` lies in (the component itself included), or nullptr. */
    static EditorServices* of (const juce::Component& component);

    /** As juce::Component::isShowing, for code that asks on every refresh tick: inside an editor
        the window's minimised state comes from the editor's record of it, where isShowing asks
        the window system (a round trip to the X server) every time. */
    static bool isOnScreen (const juce::Component& component);

    /** Whether the editor and every parent of it are visible in a window that is not
        minimised; the window system is asked only when the window's state has changed. */
    virtual bool windowOnScreen() = 0;

    /** The editor as a component: the parent of in-window modals and dialogs. */
    virtual juce::Component& editorComponent() = 0;

    /** The editor's hover bubbles, with which panels register what their parts explain. */
    virtual HoverBubbleManager& hoverBubbles() = 0;

    /** The editor's bottom toolbar: the die, the generator sliders and the phrase list. */
    virtual BottomToolbarItemFactory& bottomToolbarItems() = 0;

    /** The editor's command manager, for menu items that run its commands. */
    virtual juce::ApplicationCommandManager& editorCommands() = 0;

    /** The copy-and-paste service the paste menus work through, or nullptr before it exists. */
    virtual Service::CopyPasteManager* copyPasteManager() = 0;

    virtual void startTutorial() = 0;
    virtual void setPatternTarget (unsigned int target) = 0;

    /** After a preset load: the toolbar's values read again from the state. */
    virtual void refreshToolbarFromDisk() = 0;

    /** The side-panel menu's items, for the main menu. */
    virtual void addSidepanelItems (juce::PopupMenu& menu) = 0;
    virtual void openAlgorithmicGeneratorPanel() = 0;

    /** Opens or closes one side panel under a named undo transaction. */
    virtual void toggleSidepanel (ostrel::CachedInt& flag, const juce::String& panelId,
                                  const juce::String& transactionName) = 0;
};
} // namespace Gui
