#pragma once

// Where each part's notes go. The destination of every rhythm voice, of melodic devices A and B
// and of the chord part is worked out on the message thread from the state tree and published
// into fixed records of atomics, which the audio thread reads word by word without a lock. A
// reader may catch a record half old and half new while a refresh runs; every word on its own is
// always whole and in range.
//
// Threads:
//  - message thread: refresh and refreshDeviceOwned (they read the tree), and the MelodicRouting
//    accessors;
//  - any thread: refreshChannelMask and the refresh-request flag, which touch only atomics;
//  - audio thread: the readers (voiceRoute, melodicRoute, chordChannel, deviceOwned,
//    channelsInUse, the records); they neither lock nor allocate.

#include "Utility/SettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>

//==============================================================================
/** The state's "melodicRouting" child: one "device" entry per part ("A" and "B" for the melodic
    devices, "C" for the chord part), each with "deviceOwned" and one "setup" child per rig
    ("rig", "device", "part", "channel"). A rhythm voice may hold a "routing" child with setups
    of the same form plus "note". Message thread only. */
namespace MelodicRouting
{
namespace ids
{
inline const juce::Identifier melodicRouting { "melodicRouting" };
inline const juce::Identifier device { "device" };
inline const juce::Identifier id { "id" };
inline const juce::Identifier deviceOwned { "deviceOwned" };
inline const juce::Identifier setup { "setup" };
inline const juce::Identifier rig { "rig" };
inline const juce::Identifier part { "part" };
inline const juce::Identifier channel { "channel" };
inline const juce::Identifier note { "note" };
inline const juce::Identifier routing { "routing" };
} // namespace ids

inline constexpr const char* partA = "A";
inline constexpr const char* partB = "B";
inline constexpr const char* partChord = "C";

/** A resolved route: the output device and part a rig names (empty when none) and the channel. */
struct Route
{
    juce::String device;
    juce::String part;
    int channel = 1;
};

/** The first "device" child of the state's "melodicRouting" child whose "id" is partId; an
    invalid tree for an empty id, a state without "melodicRouting" or no matching entry. */
juce::ValueTree deviceEntry (const juce::ValueTree& state, const juce::String& partId);

/** The entry's "deviceOwned" read as an integer is not 0; false without an entry. */
bool deviceOwned (const juce::ValueTree& state, const juce::String& partId);

/** The first "setup" child of holder whose "rig" equals the rig name; an invalid tree for an
    empty rig name or when there is none. */
juce::ValueTree rigSetup (const juce::ValueTree& holder, const juce::String& rigName);

/** Starts from no device, no part and defaultChannel. Only for a non-empty rig name, the part's
    setup for that rig gives "device" and "part" and, when present, "channel" clamped to 1..16. */
Route resolveRoute (const juce::ValueTree& state, const juce::String& partId, const juce::String& rigName,
                    int defaultChannel);
} // namespace MelodicRouting

//==============================================================================
namespace Service
{
/** One destination as the audio side reads it. Every field is an atomic of its own, written
    with an exchange by the refresh. Slots: one for a rhythm voice or the chord part, seventeen
    for a melodic device (slot 0 for every channel, then slots 1 to 16 for one channel each). */
template <int SlotCount>
struct OutputRoute
{
    static constexpr int slotCount = SlotCount;

    explicit OutputRoute (int initialChannel = 1) noexcept : channel (initialChannel)
    {
        for (auto& flag : slotFlags)
            flag.store (1);
    }

    /** An output device of the route's own; null: none (the audio side chooses where such
        notes go). */
    std::atomic<const void*> device { nullptr };
    /** MIDI channel 1..16; a rhythm voice without any channel holds 0. */
    std::atomic<int> channel;
    /** Rhythm voices only: the voice's note 0..127, -1 for none. */
    std::atomic<int> note { -1 };
    /** Octaves added to every note of the route. */
    std::atomic<int> octave { 0 };
    std::array<std::atomic<const void*>, SlotCount> slotDevices {};
    std::array<std::atomic<std::uint8_t>, SlotCount> slotFlags {};
    std::atomic<std::uint8_t> routeFlag { 1 };
    /** A filter the audio side may apply: the channels (bit c - 1) and the key range the route
        passes. The refresh opens them fully; until the first refresh the key range is unset. */
    std::atomic<int> channelFilter { 0xffff };
    std::atomic<int> lowestNote { -1 };
    std::atomic<int> highestNote { -1 };
};

using VoiceOutputRoute = OutputRoute<1>;
using MelodicOutputRoute = OutputRoute<17>;

/** What the rhythm stage reads of a voice's route. */
struct VoiceRoute
{
    int routedChannel = 0; // 1..16, 0: none
    int routedNote = -1;   // 0..127, -1: none
    int routedOctave = 0;

    bool operator== (const VoiceRoute&) const noexcept = default;
};

/** What the melodic stage reads of device A's or B's route. */
struct MelodicRoute
{
    int routedChannel = 1; // 1..16
    int routedOctave = 0;
    bool deviceOwned = false;

    bool operator== (const MelodicRoute&) const noexcept = default;
};

class OutputRouting
{
public:
    static constexpr int voiceCount = 21;
    static constexpr int deviceA = 0;
    static constexpr int deviceB = 1;
    static constexpr int lowestChannel = 1;
    static constexpr int highestChannel = 16;
    static constexpr int highestNoteNumber = 127;
    /** The rhythm channel without a setting: the last MIDI channel. */
    static constexpr int defaultRhythmChannel = 16;
    /** Steps a voice is searched for a hit, whatever length the caller claims. */
    static constexpr int maxRhythmSteps = 128;

    OutputRouting() noexcept;

    //==============================================================================
    /** What the refresh reads besides the tree; the engine's bound values. */
    struct Inputs
    {
        /** The rhythm part's channel 0..16 (rhythmChannelOf). */
        int rhythmChannel = defaultRhythmChannel;
        /** The bound "channelA" and "channelB". */
        int channelA = 1;
        int channelB = 2;
        /** "CHORD:CHANNEL". */
        int chordChannel = 3;
        /** The rig whose setups apply. The engine passes none: routing then depends on the
            parts' own channels only. */
        juce::String rigName;
    };

    /** Message thread. Recomputes and publishes every record from the state root:
        - a voice routes to its own "voiceChannel" or else the rhythm channel, clamped to
          1..16, with its own "note"; without a "rhythm" child every voice routes to the rhythm
          channel (0..16; 0 is none) with no note;
        - device A to "channelA", device B to "channelB", the chord part to "CHORD:CHANNEL",
          each clamped to 1..16;
        - a non-empty rig name lets the rig's setups override those channels (and a voice's
          note);
        - the device-owned flags of A and B follow "melodicRouting".
        The caller empties the clock-output device table afterwards. */
    void refresh (const juce::ValueTree& root, const Inputs& inputs);

    /** Message thread. Copies "deviceOwned" of devices A and B from "melodicRouting"; true
        when either flag changed. */
    bool refreshDeviceOwned (const juce::ValueTree& root);

    /** Message thread. The rhythm part's channel: the rhythm tree's "rhythmChannel" (0..16)
        when there is a rhythm tree, with the setting "rhythm/channel" clamped to 0..16 (16
        without settings or without the key) as the default of a missing property. */
    static int rhythmChannelOf (const juce::ValueTree& rhythm, const ostrel::SettingsFile* settings);

    //==============================================================================
    /** A voice as the channel mask sees it: the engine's live rhythm record. */
    struct VoiceUse
    {
        int channel = 0;   // "voiceChannel", 0: the voice has none of its own
        bool muted = false;
        int frozen = 0;    // above 0: frozen
        int stepCount = 0; // the voice's own length; outside 1..the rhythm length: the rhythm length
    };

    /** Everything the channel mask depends on besides the firing of steps. */
    struct ChannelUse
    {
        std::array<VoiceUse, voiceCount> voices {};
        int rhythmStepCount = 0; // the live rhythm length
        int rhythmChannel = 0;   // the live rhythm channel
        int channelA = 0;
        int distributeA = 0;
        int channelB = 0;
        int distributeB = 0;
        int chordChannel = 0;   // the stored "CHORD:CHANNEL"
        int chordStepCount = 0; // steps of the chord pattern
    };

    /** The 16-bit mask of channels in use (bit c - 1 for channel c):
        - each voice's own channel, when it is not muted or frozen and one of its first steps
          fires in the current pass (stepFires (voice, step) != 0; at most maxRhythmSteps are
          asked);
        - the rhythm channel;
        - device A's and B's channel unless the device spreads its notes over channels;
        - the chord channel (chordChannel, or use.chordChannel when it is negative) when the
          chord pattern has a step.
        A channel outside 1..16 adds nothing. */
    template <typename StepFires>
    static std::uint16_t computeChannelMask (const ChannelUse& use, int chordChannel, StepFires&& stepFires) noexcept;

    /** Any thread. Stores the mask computed as above; true when it changed, so that the caller
        requests a routing refresh. */
    template <typename StepFires>
    bool refreshChannelMask (const ChannelUse& use, int chordChannel, StepFires&& stepFires) noexcept
    {
        const auto mask = computeChannelMask (use, chordChannel, stepFires);
        return channelsInUseMask.exchange (mask) != mask;
    }

    //==============================================================================
    // The request that brings a refresh to the message thread. At most one refresh message is
    // ever on its way: the first request claims it, later ones ride along until it starts.

    /** Any thread. True when this call claimed the request and must post the refresh message. */
    bool claimRefreshRequest() noexcept { return ! refreshPending.exchange (true); }

    /** Message thread, first thing in the posted refresh; also when posting the message failed,
        so that a later request can try again. */
    void releaseRefreshRequest() noexcept { refreshPending.store (false); }

    bool refreshRequestPending() const noexcept { return refreshPending.load(); }

    //==============================================================================
    // Readers for the audio thread.

    /** The route of voice 0..20; {0, -1, 0} for any other voice. */
    VoiceRoute voiceRoute (int voice) const noexcept;

    /** The route of device 0 (A) or 1 (B); any other device reads as B. */
    MelodicRoute melodicRoute (int device) const noexcept;

    /** The chord part's channel 1..16. */
    int chordChannel() const noexcept { return chord.channel.load(); }

    /** "deviceOwned" of device 0 (A) or 1 (B); false for any other device. */
    bool deviceOwned (int device) const noexcept;

    std::uint16_t channelsInUse() const noexcept { return channelsInUseMask.load(); }

    /** Devices A and B lead to different destinations (their device, first slot device or
        channel differ), so their notes never share a channel. */
    bool melodicRoutesDiffer() const noexcept;

    /** The whole records; an index out of range is clamped into range. */
    const VoiceOutputRoute& voiceRecord (int voice) const noexcept;
    const MelodicOutputRoute& melodicRecord (int device) const noexcept;
    const VoiceOutputRoute& chordRecord() const noexcept { return chord; }

private:
    static void addChannel (std::uint16_t& mask, int channel) noexcept;

    template <int SlotCount>
    static void publish (OutputRoute<SlotCount>& route, int channel, int note) noexcept;

    std::array<VoiceOutputRoute, voiceCount> voices;
    std::array<MelodicOutputRoute, 2> melodic;
    VoiceOutputRoute chord { 3 };
    std::array<std::atomic<int>, 2> deviceOwnedFlags {};
    std::atomic<std::uint16_t> channelsInUseMask { 0 };
    std::atomic<bool> refreshPending { false };

    JUCE_DECLARE_NON_COPYABLE (OutputRouting)
};

//==============================================================================
template <typename StepFires>
std::uint16_t OutputRouting::computeChannelMask (const ChannelUse& use, int chordChannel, StepFires&& stepFires) noexcept
{
    std::uint16_t mask = 0;
    const auto rhythmSteps = juce::jmin (use.rhythmStepCount, maxRhythmSteps);

    if (rhythmSteps > 0)
    {
        for (int v = 0; v < voiceCount; ++v)
        {
            const auto& voice = use.voices[static_cast<size_t> (v)];

            if (voice.channel < lowestChannel || voice.channel > highestChannel || voice.muted || voice.frozen > 0)
                continue;

            const auto length = voice.stepCount >= 1 && voice.stepCount <= rhythmSteps ? voice.stepCount : rhythmSteps;

            for (int step = 0; step < length; ++step)
            {
                if (stepFires (v, step))
                {
                    addChannel (mask, voice.channel);
                    break;
                }
            }
        }
    }

    addChannel (mask, use.rhythmChannel);

    if (use.distributeA <= 0)
        addChannel (mask, use.channelA);

    if (use.distributeB <= 0)
        addChannel (mask, use.channelB);

    if (use.chordStepCount > 0)
        addChannel (mask, chordChannel < 0 ? use.chordChannel : chordChannel);

    return mask;
}
} // namespace Service
