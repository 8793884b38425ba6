#pragma once

// How one part (0 melodic, 1 rhythm, 2 chord) is heard: what plays its notes and what, if
// anything, keeps it silent. The flow strip works out the route, the editor adds why the part
// may be silent, and the receiving veil and the tour read the result.

#include <juce_core/juce_core.h>

namespace Gui
{
struct SoundSituation
{
    /** What plays the part's notes. This build makes four of them: a plug-in's notes go to the
        instrument after it on its track; the app plays them with its demo sound, hands them to
        the bond, or nothing plays them. The hosted routes (plug-ins and devices Ostrel would
        host itself) do not exist here; they keep the numbers the veil's sentences read. */
    enum Kind : int
    {
        instrumentOnTrack = 0,
        hostedPlugin = 1,
        hostedPluginNotLoaded = 2,
        hostedDevice = 3,
        hostedDeviceWithoutPort = 4,
        namedPort = 5,
        virtualPort = 6,
        nothingReceives = 7,
        demoSound = 8,
        bondPlays = 9,
        nothingPlays = 10
    };

    Kind kind = instrumentOnTrack;
    /** The hosted route's target and port. */
    juce::String pluginName, deviceName, portName;
    /** Why the part may be silent: 0 nothing known, 1 the transport has not played yet, 2 the
        part is muted, 3 nothing is written, 4 nothing was sent for two bars or the bond keeps
        the notes here (sendsNothing or deviceSplit says how). */
    int cause = 0;
    /** The melodic part in a bond: 1 no step on device B while only device B's channels go
        out, 2 every step on device B while only device A's channels go out, 0 neither. */
    int deviceSplit = 0;
    /** The bond lets nothing of this part out from this instance. */
    bool sendsNothing = false;
    /** With sendsNothing, for the bond's leader: no live member sends the part on its channels. */
    bool nobodyPlays = false;

    /** The routes that keep the notes from sounding by themselves, each with a fix in the
        settings column. */
    bool routeNeedsFix() const noexcept
    {
        return kind == hostedPluginNotLoaded || kind == hostedDeviceWithoutPort || kind == nothingReceives
               || kind == nothingPlays;
    }
};
} // namespace Gui
