#pragma once

// How one part (0 melodic, 1 rhythm, 2 chord) is heard: where its notes go and what, if
// anything, keeps it silent. The editor works it out and hands it to the receiving veil.

#include <juce_core/juce_core.h>

namespace Gui
{
struct SoundSituation
{
    /** The routes this build makes: a plug-in's notes go to the instrument after it on its
        track; the app plays them with its demo sound, hands them to the bond, or plays nothing.
        (Plug-ins and devices it would host, kinds 1 to 7, do not exist here.) */
    static constexpr int instrumentOnTrack = 0, demoSound = 8, bondPlays = 9, nothingPlays = 10;


    /** Where the notes go: 1 a plug-in, 2 a plug-in that is not loaded, 3 a device, 4 a device
        without a MIDI port, 5 a named port, 6 the virtual MIDI port, 7 nothing receives the
        notes, 10 nothing plays them (standalone). */
    int kind = 0;
    juce::String pluginName, deviceName, portName;
    /** 0 none, 1 the transport has not played yet, 2 muted, 3 nothing written, 4 nothing sent
        for two bars. */
    int stage = 0;
    /** With stage 4: 1 no step on device B while only B's channels go out, 2 every step on B
        while only A's channels go out, 0 neither. */
    int deviceBSplit = 0;
    /** With stage 4: the bond's casting keeps the part from leaving this track. */
    bool bondCast = false;
    /** With bondCast: no member of the bond plays the part at all. */
    bool bondNobody = false;
};
} // namespace Gui
