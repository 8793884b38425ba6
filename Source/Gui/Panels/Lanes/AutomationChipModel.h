#pragma once

// The automation chip row of the steps panel: one chip per automation lane (11 to 42) that
// belongs to the part now shown, labelled by the lane's name, dimmed while the lane drives
// nothing, with a menu that shows the lane or disconnects and clears it. Every member reads the
// engine when called, so the chips follow renames, new targets and view changes at the row's
// next poll.
//
// Threads: message thread only.

#include "Gui/Widgets/ChipStrip.h"

#include <functional>

class OstrelEngine;

namespace Gui
{
/** What the chips ask of their owner. Empty members are skipped. */
struct AutomationChipCallbacks
{
    std::function<void (int)> onShow;
    std::function<void (int)> onDisconnect;
    std::function<void()> onRowChanged;
    /** The component inside the editor whose clipboard the chip menu's paste items read; none
        leaves them out. It must outlive the chip row. */
    juce::Component* pasteHost = nullptr;
};

/** The chip model; the engine must outlive the chip row that holds it. */
ChipModel makeAutomationChipModel (OstrelEngine& engine, AutomationChipCallbacks callbacks);

/** The lane's name, else its definition's name, else "Auto " and the automation lane number
    (lane - 10, also for a lane outside 11 to 42). */
juce::String automationChipLabel (OstrelEngine& engine, int lane);

/** The "sequencer" value whose lanes get chips: the rhythm voice's (16 + voice) in the rhythm
    view, 32 in the chord view, else 0 (the melodic part). */
int automationChipBinding (OstrelEngine& engine);

/** Whether a target of this type and number drives anything: program change, aftertouch, pitch
    bend and type 7 need no number; CC, high-resolution CC, NRPN and types above 7 need one of 0
    or more; type 0 and negative types never drive anything. */
bool automationLaneHasTarget (int type, int number) noexcept;

/** The chip's menu, item 2 showing the lane and item 1 disconnecting it, then, with a paste host
    and a copied state that offers an automation lane, the "Paste lane" submenu; empty for a lane
    outside 11 to 42. */
juce::PopupMenu automationChipMenu (OstrelEngine& engine, int lane, juce::Component* pasteHost = nullptr);

/** Carries out a choice of the chip menu; other ids (dismissed, the tour's) do nothing. */
void automationChipChoice (const AutomationChipCallbacks& callbacks, int lane, int chosen);
} // namespace Gui
