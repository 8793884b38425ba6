#pragma once

// The small menus of MIDI channels that the bond's controls and the editor share: one item per
// channel a part sends on (the bond's claim on that channel), and the channel the instance
// listens to for incoming notes.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

namespace Gui
{
/** Result ids of the bond channel items: 500 + 16 x part + channel - 1 (part 0 chord, 1 melodic,
    2 rhythm), so 500..547 invert one bit of the 48-bit emit mask. */
inline constexpr int firstBondChannelItemId = 500;
inline constexpr int lastBondChannelItemId = 547;

/** The item of a part's channel (1..16): "Ch " and the channel; a melodic channel that device A
    or B sends on takes that device's colour, with the distribution's mode ("RR", "RA", "RO")
    when the device spreads over several channels; then the suffix. No mark, not ticked. */
juce::PopupMenu::Item makeBondChannelItem (const OstrelEngine& engine, int part, int channel, const juce::String& suffix);

/** Appends one item per channel the part sends on, ticked when the emit mask claims it; false
    when nothing was added (no channel, or a single one already claimed). */
bool addBondChannelItems (const OstrelEngine& engine, juce::PopupMenu& menu, int part);

/** Result ids of the input channel menu: 1 omni, 2..17 channels 1..16, 18 none. */
inline constexpr int inputChannelOmniId = 1;
inline constexpr int inputChannelNoneId = 18;

/** The incoming-notes channel menu: a choice of omni, a channel or none; or, in a member of a
    bond that does not lead it, rows that say the bond receives through its Director. */
void buildInputChannelMenu (const OstrelEngine& engine, juce::PopupMenu& menu);

/** Applies a result of that menu (1..18; anything else does nothing) to the engine, the global
    settings file and the state. */
void applyInputChannelChoice (OstrelEngine& engine, int choice);
} // namespace Gui
