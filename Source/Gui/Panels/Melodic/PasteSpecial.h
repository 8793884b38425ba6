#pragma once

// Paste-special menus: one chosen piece of the state on the clipboard (a rhythm voice or one of
// its lanes, a melodic side or lane, the chord part or a chord lane, an automation lane, a macro,
// a whole pattern) onto one chosen target of this instance. A panel builds the menu of its own
// target when its context menu opens; the main menu's Paste lists every source by every target.
//
// The clipboard is read again when an item is chosen, and a choice holds its component weakly:
// a menu that outlives its panel, or a clipboard replaced meanwhile, pastes nothing or what the
// new clipboard holds at the captured source. The main menu's sections list every source and
// target of every stored pattern; their submenus are built when a menu window shows their row.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OstrelEngine;

namespace Service
{
class CopyPasteManager;
}

namespace Gui::PasteSpecial
{
/** Adds the items of one clipboard pattern (its tree and its label) to a menu. */
using ItemBuilder = std::function<void (juce::PopupMenu&, const juce::ValueTree&, const juce::String&)>;
/** What a chosen item does with the clipboard service and the clipboard state read at the choice. */
using PasteStep = std::function<void (Service::CopyPasteManager&, const juce::ValueTree&)>;

juce::PopupMenu voiceMenu (OstrelEngine&, juce::Component&, int targetVoice);
juce::PopupMenu rhythmLaneMenu (OstrelEngine&, juce::Component&, int targetVoice, const juce::String& lane);
juce::PopupMenu melodicPatternMenu (OstrelEngine&, juce::Component&);
/** For an id beginning "automat", the automation lane menu of that lane. */
juce::PopupMenu melodicLaneMenu (OstrelEngine&, juce::Component&, const juce::String& targetLane);
juce::PopupMenu chordMenu (OstrelEngine&, juce::Component&);
juce::PopupMenu chordLaneMenu (OstrelEngine&, juce::Component&, const juce::String& targetLane);
juce::PopupMenu automationLaneMenu (OstrelEngine&, juce::Component&, const juce::String& targetLane);
juce::PopupMenu macroMenu (OstrelEngine&, juce::Component&, int targetMacro);
juce::PopupMenu variantMenu (OstrelEngine&, juce::Component&, const juce::String& targetLabel);

/** Appends the main menu's paste sections (every source of the clipboard onto every target). */
void appendToPasteMenu (juce::PopupMenu& hostMenu, OstrelEngine&, juce::Component&);

//==============================================================================
/** The two menus from a clipboard state already read. */
juce::PopupMenu melodicPatternMenuFrom (juce::Component&, const juce::ValueTree& clipboardState);
juce::PopupMenu chordMenuFrom (juce::Component&, const juce::ValueTree& clipboardState);

/** The clipboard state as the component's editor reads it; invalid without an editor above the
    component or a state on the clipboard. */
juce::ValueTree clipboardStateFor (juce::Component&);

/** The current pattern's items flat, then each stored pattern that offers something as the
    submenu "Pattern " + label. */
void addPatternItems (juce::PopupMenu& menu, const juce::ValueTree& clipboardState, const ItemBuilder& builder);

/** The action of an item: runs the step only while the component exists, with the clipboard read
    again then; a clipboard that no longer parses runs nothing. */
std::function<void()> pasteAction (juce::Component&, PasteStep step);

/** "Lane " + n, then ": " + the lane's name when it has one. */
juce::String automationLaneLabel (const juce::ValueTree& state, const juce::String& laneId);
/** "Macro " + n, then ": " + the macro's label when it has one. */
juce::String macroLabel (const juce::ValueTree& state, int macro);

/** Items of a menu that are not separators, submenus' own items not counted. */
int countRealItems (const juce::PopupMenu& menu);

/** The submenu an item opens: a copy of the one it holds, or, for a row whose submenu is built
    when it is shown, that submenu built now. */
juce::PopupMenu builtSubMenu (const juce::PopupMenu::Item& item);
} // namespace Gui::PasteSpecial
