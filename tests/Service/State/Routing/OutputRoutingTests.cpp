#include "Service/State/OutputRouting.h"
#include "Service/State/RhythmTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <thread>
#include <utility>

using Service::OutputRouting;
using Service::VoiceRoute;

namespace
{
constexpr int intMin = std::numeric_limits<int>::min();
constexpr int intMax = std::numeric_limits<int>::max();

/** A state root with a rhythm tree of 21 bare voices (index only). */
juce::ValueTree stateWithVoices()
{
    juce::ValueTree root ("Ostrel");
    juce::ValueTree rhythm ("rhythm");

    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        juce::ValueTree voice ("voice");
        voice.setProperty ("index", v, nullptr);
        rhythm.appendChild (voice, nullptr);
    }

    root.appendChild (rhythm, nullptr);
    return root;
}

juce::ValueTree voiceOf (const juce::ValueTree& root, int v)
{
    return RhythmTree::findVoice (root.getChildWithName ("rhythm"), v);
}

juce::ValueTree setupTree (std::optional<juce::var> rig, std::optional<juce::var> channel, std::optional<juce::var> note = {})
{
    juce::ValueTree setup ("setup");

    if (rig)
        setup.setProperty ("rig", *rig, nullptr);
    if (channel)
        setup.setProperty ("channel", *channel, nullptr);
    if (note)
        setup.setProperty ("note", *note, nullptr);

    return setup;
}

/** Adds a "melodicRouting" entry for a part, creating the child when missing. */
juce::ValueTree addDeviceEntry (juce::ValueTree root, const juce::String& partId, std::optional<juce::var> owned = {})
{
    auto routing = root.getOrCreateChildWithName ("melodicRouting", nullptr);
    juce::ValueTree entry ("device");
    entry.setProperty ("id", partId, nullptr);

    if (owned)
        entry.setProperty ("deviceOwned", *owned, nullptr);

    routing.appendChild (entry, nullptr);
    return entry;
}

OutputRouting::Inputs inputs (int rhythmChannel = 16, int channelA = 1, int channelB = 2, int chordChannel = 3,
                              const juce::String& rig = {})
{
    OutputRouting::Inputs in;
    in.rhythmChannel = rhythmChannel;
    in.channelA = channelA;
    in.channelB = channelB;
    in.chordChannel = chordChannel;
    in.rigName = rig;
    return in;
}

const juce::var notANumber { std::numeric_limits<double>::quiet_NaN() };
} // namespace

//==============================================================================
// Rhythm voices: voice 4 is the voice under test; the others stay bare.

struct VoiceCase
{
    const char* what;
    std::optional<juce::var> treeRhythmChannel; // the rhythm tree's "rhythmChannel"
    int rhythmChannel;                          // the engine's rhythm channel (the default of the property)
    std::optional<juce::var> voiceChannel;
    std::optional<juce::var> voiceNote;
    std::optional<juce::ValueTree> setup;       // under the voice's "routing" child
    const char* rig;
    VoiceRoute expected;
};

TEST (OutputRoutingVoices, EachVoiceRoutesByItsOwnChannelTheRhythmChannelOrItsRig)
{
    const VoiceCase cases[] = {
        { "no channel of its own follows the tree's rhythm channel", 10, 16, {}, {}, {}, "", { 10, -1, 0 } },
        { "no channel of its own follows the engine's rhythm channel", {}, 10, {}, {}, {}, "", { 10, -1, 0 } },
        { "an own channel wins", 10, 16, 5, {}, {}, "", { 5, -1, 0 } },
        { "an own channel stored as text reads as its number", 10, 16, "7", {}, {}, "", { 7, -1, 0 } },
        // A stored channel outside 1..16 is no channel of the voice's own.
        { "own channel 20 under rhythm channel 10", 10, 16, 20, {}, {}, "", { 10, -1, 0 } },
        { "own channel 20 under the default rhythm channel", {}, 16, 20, {}, {}, "", { 16, -1, 0 } },
        { "own channel 0 follows the rhythm channel", 10, 16, 0, {}, {}, "", { 10, -1, 0 } },
        { "own channel not a number follows the rhythm channel", 10, 16, notANumber, {}, {}, "", { 10, -1, 0 } },
        { "own channel 1e300 follows the rhythm channel", 10, 16, 1.0e300, {}, {}, "", { 10, -1, 0 } },
        { "rhythm channel 0 routes to channel 1", 0, 16, {}, {}, {}, "", { 1, -1, 0 } },
        { "rhythm channel -5 routes to channel 1", -5, 16, {}, {}, {}, "", { 1, -1, 0 } },
        { "rhythm channel 99 routes to channel 16", 99, 16, {}, {}, {}, "", { 16, -1, 0 } },
        { "engine rhythm channel 0 routes to channel 1", {}, 0, {}, {}, {}, "", { 1, -1, 0 } },
        { "engine rhythm channel far out of range", {}, intMax, {}, {}, {}, "", { 16, -1, 0 } },
        { "the voice's note is published", 10, 16, {}, 38, {}, "", { 10, 38, 0 } },
        { "a note above 127 is no note", 10, 16, {}, 200, {}, "", { 10, -1, 0 } },
        { "a negative note is no note", 10, 16, {}, -7, {}, "", { 10, -1, 0 } },
        { "a note that is no number is no note", 10, 16, {}, notANumber, {}, "", { 10, -1, 0 } },
        // Setups only count for a rig that is named.
        { "a setup without a rig changes nothing", 10, 16, {}, 40, setupTree ({}, 5, 60), "", { 10, 40, 0 } },
        { "a rig's setup changes nothing while no rig is named", 10, 16, {}, 40, setupTree ("Studio", 5, 60), "", { 10, 40, 0 } },
        { "the named rig's setup gives channel and note", 10, 16, 3, 40, setupTree ("Studio", 5, 60), "Studio", { 5, 60, 0 } },
        { "another rig's setup changes nothing", 10, 16, 3, 40, setupTree ("Stage", 5, 60), "Studio", { 3, 40, 0 } },
        { "rig names compare exactly", 10, 16, 3, 40, setupTree ("studio", 5, 60), "Studio", { 3, 40, 0 } },
        { "a setup channel above 16 routes to 16", 10, 16, {}, {}, setupTree ("Studio", 40), "Studio", { 16, -1, 0 } },
        { "a setup channel below 1 routes to 1", 10, 16, {}, {}, setupTree ("Studio", -3), "Studio", { 1, -1, 0 } },
        { "a setup channel that is no number keeps the voice's channel", 10, 16, 3, {}, setupTree ("Studio", notANumber), "Studio", { 3, -1, 0 } },
        { "a setup note above 127 plays 127", 10, 16, {}, 40, setupTree ("Studio", {}, 300), "Studio", { 10, 127, 0 } },
        { "a negative setup note keeps the voice's note", 10, 16, {}, 40, setupTree ("Studio", {}, -1), "Studio", { 10, 40, 0 } },
    };

    for (const auto& c : cases)
    {
        auto root = stateWithVoices();
        auto rhythm = root.getChildWithName ("rhythm");
        auto voice = voiceOf (root, 4);

        if (c.treeRhythmChannel)
            rhythm.setProperty ("rhythmChannel", *c.treeRhythmChannel, nullptr);
        if (c.voiceChannel)
            voice.setProperty ("voiceChannel", *c.voiceChannel, nullptr);
        if (c.voiceNote)
            voice.setProperty ("note", *c.voiceNote, nullptr);
        if (c.setup)
            voice.getOrCreateChildWithName ("routing", nullptr).appendChild (*c.setup, nullptr);

        OutputRouting routing;
        routing.refresh (root, inputs (c.rhythmChannel, 1, 2, 3, c.rig));

        EXPECT_EQ (routing.voiceRoute (4), c.expected) << c.what;
    }
}

TEST (OutputRoutingVoices, WithoutARhythmTreeEveryVoiceTakesTheRhythmChannelAndNoNote)
{
    const std::pair<int, int> cases[] = { { 10, 10 }, { 16, 16 }, { 0, 0 }, { -4, 0 }, { 99, 16 }, { intMin, 0 } };

    for (const auto& [rhythmChannel, expected] : cases)
    {
        OutputRouting routing;
        routing.refresh (juce::ValueTree ("Ostrel"), inputs (rhythmChannel));

        for (int v = 0; v < RhythmTree::voiceCount; ++v)
            EXPECT_EQ (routing.voiceRoute (v), (VoiceRoute { expected, -1, 0 })) << "rhythm channel " << rhythmChannel << ", voice " << v;
    }
}

TEST (OutputRoutingVoices, AVoiceMissingFromTheTreeFollowsTheRhythmChannel)
{
    auto root = stateWithVoices();
    auto rhythm = root.getChildWithName ("rhythm");
    rhythm.removeChild (voiceOf (root, 20), nullptr);
    rhythm.setProperty ("rhythmChannel", 9, nullptr);

    OutputRouting routing;
    routing.refresh (root, inputs());

    EXPECT_EQ (routing.voiceRoute (20), (VoiceRoute { 9, -1, 0 }));
}

TEST (OutputRoutingVoices, VoicesOutsideTheRangeReadAsNoRoute)
{
    auto root = stateWithVoices();
    voiceOf (root, 0).setProperty ("voiceChannel", 5, nullptr);
    voiceOf (root, 20).setProperty ("voiceChannel", 6, nullptr);

    OutputRouting routing;
    routing.refresh (root, inputs());

    for (const int v : { -1, 21, intMin, intMax })
        EXPECT_EQ (routing.voiceRoute (v), (VoiceRoute { 0, -1, 0 })) << v;

    EXPECT_EQ (routing.voiceRecord (-7).channel.load(), 5) << "a record index is clamped into range";
    EXPECT_EQ (routing.voiceRecord (99).channel.load(), 6);
}

//==============================================================================
// Melodic devices and the chord part.

TEST (OutputRoutingParts, DevicesAndChordRouteToTheirChannelsClampedIntoRange)
{
    struct Case
    {
        int channelA, channelB, chordChannel;
        int expectedA, expectedB, expectedChord;
    };
    const Case cases[] = {
        { 1, 2, 3, 1, 2, 3 },
        { 0, 9, 17, 1, 9, 16 },
        { 17, -5, 0, 16, 1, 1 },
        { intMin, intMax, intMin, 1, 16, 1 },
    };

    for (const auto& c : cases)
    {
        OutputRouting routing;
        routing.refresh (stateWithVoices(), inputs (16, c.channelA, c.channelB, c.chordChannel));

        EXPECT_EQ (routing.melodicRoute (OutputRouting::deviceA).routedChannel, c.expectedA) << c.channelA;
        EXPECT_EQ (routing.melodicRoute (OutputRouting::deviceB).routedChannel, c.expectedB) << c.channelB;
        EXPECT_EQ (routing.chordChannel(), c.expectedChord) << c.chordChannel;
        EXPECT_EQ (routing.melodicRoute (OutputRouting::deviceA).routedOctave, 0);
    }
}

TEST (OutputRoutingParts, ARigSetupOverridesAPartsChannelOnlyWhenThatRigIsNamed)
{
    auto root = stateWithVoices();
    addDeviceEntry (root, "A").appendChild (setupTree ("Studio", 12), nullptr);
    addDeviceEntry (root, "B").appendChild (setupTree ("Stage", 13), nullptr);
    addDeviceEntry (root, "C").appendChild (setupTree ("Studio", 99), nullptr);

    OutputRouting routing;
    routing.refresh (root, inputs (16, 4, 5, 6));
    EXPECT_EQ (routing.melodicRoute (0).routedChannel, 4);
    EXPECT_EQ (routing.melodicRoute (1).routedChannel, 5);
    EXPECT_EQ (routing.chordChannel(), 6);

    routing.refresh (root, inputs (16, 4, 5, 6, "Studio"));
    EXPECT_EQ (routing.melodicRoute (0).routedChannel, 12);
    EXPECT_EQ (routing.melodicRoute (1).routedChannel, 5) << "B has no setup for this rig";
    EXPECT_EQ (routing.chordChannel(), 16);
}

TEST (OutputRoutingParts, RecordsHoldTheirStartValuesUntilTheFirstRefreshThenThePublishedOnes)
{
    OutputRouting routing;

    const auto& voice = routing.voiceRecord (0);
    EXPECT_EQ (voice.channel.load(), 1);
    EXPECT_EQ (voice.note.load(), -1);
    EXPECT_EQ (voice.lowestNote.load(), -1);
    EXPECT_EQ (voice.highestNote.load(), -1);
    EXPECT_EQ (routing.chordChannel(), 3);
    EXPECT_EQ (routing.melodicRoute (0).routedChannel, 1);
    EXPECT_EQ (routing.melodicRoute (1).routedChannel, 2);
    EXPECT_EQ (routing.channelsInUse(), 0);

    routing.refresh (stateWithVoices(), inputs());

    auto expectPublished = [] (const auto& route, const char* what)
    {
        EXPECT_EQ (route.device.load(), nullptr) << what;
        EXPECT_EQ (route.octave.load(), 0) << what;
        EXPECT_EQ (route.routeFlag.load(), 1) << what;
        EXPECT_EQ (route.channelFilter.load(), 0xffff) << what;
        EXPECT_EQ (route.lowestNote.load(), 0) << what;
        EXPECT_EQ (route.highestNote.load(), 127) << what;

        for (int slot = 0; slot < route.slotCount; ++slot)
        {
            EXPECT_EQ (route.slotDevices[static_cast<size_t> (slot)].load(), nullptr) << what << " slot " << slot;
            EXPECT_EQ (route.slotFlags[static_cast<size_t> (slot)].load(), 1) << what << " slot " << slot;
        }
    };

    for (int v = 0; v < RhythmTree::voiceCount; ++v)
        expectPublished (routing.voiceRecord (v), "voice");

    expectPublished (routing.melodicRecord (0), "device A");
    expectPublished (routing.melodicRecord (1), "device B");
    expectPublished (routing.chordRecord(), "chord");
    EXPECT_EQ (routing.chordRecord().note.load(), -1);
    EXPECT_EQ (routing.melodicRecord (0).slotCount, 17);
}

TEST (OutputRoutingParts, DevicesAandBAreOneDestinationOnlyOnTheSameChannel)
{
    OutputRouting routing;

    routing.refresh (stateWithVoices(), inputs (16, 5, 5));
    EXPECT_FALSE (routing.melodicRoutesDiffer());

    routing.refresh (stateWithVoices(), inputs (16, 5, 6));
    EXPECT_TRUE (routing.melodicRoutesDiffer());

    routing.refresh (stateWithVoices(), inputs (16, 0, -3));
    EXPECT_FALSE (routing.melodicRoutesDiffer()) << "both clamp to channel 1";
}

//==============================================================================
// The "melodicRouting" accessors and the device-owned flags.

TEST (MelodicRoutingEntries, TheFirstDeviceEntryWithTheExactIdWins)
{
    juce::ValueTree root ("Ostrel");
    EXPECT_FALSE (MelodicRouting::deviceEntry (root, "A").isValid()) << "no melodicRouting child";

    auto routing = root.getOrCreateChildWithName ("melodicRouting", nullptr);
    juce::ValueTree impostor ("setup");
    impostor.setProperty ("id", "A", nullptr);
    routing.appendChild (impostor, nullptr);

    auto first = addDeviceEntry (root, "A", 1);
    addDeviceEntry (root, "A", 0);
    addDeviceEntry (root, "", 1);

    EXPECT_EQ (MelodicRouting::deviceEntry (root, "A"), first);
    EXPECT_FALSE (MelodicRouting::deviceEntry (root, "a").isValid());
    EXPECT_FALSE (MelodicRouting::deviceEntry (root, "").isValid()) << "an empty part id names no entry";
    EXPECT_FALSE (MelodicRouting::deviceEntry (root, "B").isValid());
}

TEST (MelodicRoutingEntries, ResolveRouteTakesTheRigsDevicePartAndChannel)
{
    juce::ValueTree root ("Ostrel");
    auto entry = addDeviceEntry (root, "B");
    auto setup = setupTree ("Studio", "11");
    setup.setProperty ("device", "Synth Out", nullptr);
    setup.setProperty ("part", "Lead", nullptr);
    entry.appendChild (setupTree ("Stage", 2), nullptr);
    entry.appendChild (setup, nullptr);

    const auto resolved = MelodicRouting::resolveRoute (root, "B", "Studio", 7);
    EXPECT_EQ (resolved.device, "Synth Out");
    EXPECT_EQ (resolved.part, "Lead");
    EXPECT_EQ (resolved.channel, 11);

    const auto noRig = MelodicRouting::resolveRoute (root, "B", "", 7);
    EXPECT_TRUE (noRig.device.isEmpty());
    EXPECT_TRUE (noRig.part.isEmpty());
    EXPECT_EQ (noRig.channel, 7);

    const auto noChannel = MelodicRouting::resolveRoute (root, "B", "Studio2", 7);
    EXPECT_EQ (noChannel.channel, 7) << "no setup for that rig";
}

TEST (MelodicRoutingEntries, DeviceOwnedFlagsFollowTheEntriesAndReportChanges)
{
    struct Case
    {
        std::optional<juce::var> ownedA;
        bool expectedA;
    };
    const Case cases[] = {
        { {}, false }, { 0, false }, { 1, true }, { 5, true }, { "1", true }, { "0", false }, { notANumber, false },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree root ("Ostrel");
        addDeviceEntry (root, "A", c.ownedA);
        EXPECT_EQ (MelodicRouting::deviceOwned (root, "A"), c.expectedA) << juce::String (c.ownedA ? c.ownedA->toString() : "absent");
        EXPECT_FALSE (MelodicRouting::deviceOwned (root, "B")) << "no entry";
    }

    juce::ValueTree root ("Ostrel");
    auto entryB = addDeviceEntry (root, "B");

    OutputRouting routing;
    EXPECT_FALSE (routing.refreshDeviceOwned (root)) << "both flags stay clear";

    entryB.setProperty ("deviceOwned", 1, nullptr);
    EXPECT_TRUE (routing.refreshDeviceOwned (root));
    EXPECT_FALSE (routing.deviceOwned (OutputRouting::deviceA));
    EXPECT_TRUE (routing.deviceOwned (OutputRouting::deviceB));
    EXPECT_TRUE (routing.melodicRoute (OutputRouting::deviceB).deviceOwned);
    EXPECT_FALSE (routing.deviceOwned (2));
    EXPECT_FALSE (routing.refreshDeviceOwned (root)) << "nothing changed since";

    root.removeChild (root.getChildWithName ("melodicRouting"), nullptr);
    routing.refresh (root, inputs());
    EXPECT_FALSE (routing.deviceOwned (OutputRouting::deviceB)) << "the full refresh follows the entries too";
}

//==============================================================================
TEST (OutputRoutingRefresh, ARefreshAfterATreeChangeUpdatesTheRecords)
{
    auto root = stateWithVoices();
    auto voice = voiceOf (root, 7);
    voice.setProperty ("voiceChannel", 4, nullptr);
    voice.setProperty ("note", 42, nullptr);

    OutputRouting routing;
    routing.refresh (root, inputs());
    ASSERT_EQ (routing.voiceRoute (7), (VoiceRoute { 4, 42, 0 }));

    voice.setProperty ("voiceChannel", 9, nullptr);
    voice.setProperty ("note", 50, nullptr);
    EXPECT_EQ (routing.voiceRoute (7), (VoiceRoute { 4, 42, 0 })) << "the records only change on refresh";

    routing.refresh (root, inputs());
    EXPECT_EQ (routing.voiceRoute (7), (VoiceRoute { 9, 50, 0 }));

    voice.removeProperty ("voiceChannel", nullptr);
    voice.removeProperty ("note", nullptr);
    routing.refresh (root, inputs (11));
    EXPECT_EQ (routing.voiceRoute (7), (VoiceRoute { 11, -1, 0 }));

    root.removeChild (root.getChildWithName ("rhythm"), nullptr);
    routing.refresh (root, inputs (0));
    EXPECT_EQ (routing.voiceRoute (7), (VoiceRoute { 0, -1, 0 })) << "the rhythm tree is gone";
}

TEST (OutputRoutingRefresh, AReaderDuringRefreshesOnlySeesWholeValuesInRange)
{
    auto first = stateWithVoices();
    auto second = stateWithVoices();

    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        voiceOf (first, v).setProperty ("voiceChannel", 3, nullptr);
        voiceOf (first, v).setProperty ("note", 30, nullptr);
        voiceOf (second, v).setProperty ("voiceChannel", 14, nullptr);
    }

    OutputRouting routing;
    routing.refresh (first, inputs());

    std::atomic<bool> stop { false };
    std::atomic<int> strayReads { 0 };

    std::thread reader ([&]
    {
        while (! stop.load())
        {
            for (int v = 0; v < RhythmTree::voiceCount; ++v)
            {
                const auto route = routing.voiceRoute (v);
                const bool channelOk = route.routedChannel == 3 || route.routedChannel == 14;
                const bool noteOk = route.routedNote == 30 || route.routedNote == -1;

                if (! channelOk || ! noteOk || route.routedOctave != 0)
                    strayReads.fetch_add (1);
            }
        }
    });

    for (int i = 0; i < 300; ++i)
        routing.refresh (i % 2 == 0 ? second : first, inputs());

    stop.store (true);
    reader.join();
    EXPECT_EQ (strayReads.load(), 0);
}

//==============================================================================
// The channel mask.

namespace
{
/** Voices and steps that fire in the current pass. */
struct Firing
{
    std::set<std::pair<int, int>> hits;
    mutable int highestStepAsked = -1;
    mutable int calls = 0;

    bool operator() (int voice, int step) const
    {
        highestStepAsked = std::max (highestStepAsked, step);
        ++calls;
        return hits.count ({ voice, step }) > 0;
    }
};

/** 16 rhythm steps, no channels anywhere: every case adds only what it tests. */
OutputRouting::ChannelUse quietUse()
{
    OutputRouting::ChannelUse use;
    use.rhythmStepCount = 16;
    return use;
}

constexpr std::uint16_t bit (int channel)
{
    return static_cast<std::uint16_t> (1u << (channel - 1));
}
} // namespace

TEST (OutputRoutingMask, EachPartAddsItsChannelOnlyWhenItCanSound)
{
    struct Case
    {
        const char* what;
        std::function<void (OutputRouting::ChannelUse&)> setUp;
        std::set<std::pair<int, int>> hits;
        int chordChannel; // the argument; -1: the stored one
        std::uint16_t expected;
    };

    auto voice3 = [] (int channel, int stepCount = 0, bool muted = false, int frozen = 0)
    {
        return [=] (OutputRouting::ChannelUse& use) { use.voices[3] = { channel, muted, frozen, stepCount }; };
    };

    const Case cases[] = {
        { "nothing in use", [] (auto&) {}, {}, -1, 0 },
        { "a voice with a hit adds its channel", voice3 (5), { { 3, 2 } }, -1, bit (5) },
        { "a voice without a hit adds nothing", voice3 (5), { { 4, 2 } }, -1, 0 },
        { "a muted voice adds nothing", voice3 (5, 0, true), { { 3, 2 } }, -1, 0 },
        { "a frozen voice adds nothing", voice3 (5, 0, false, 1), { { 3, 2 } }, -1, 0 },
        { "a hit beyond the voice's own length adds nothing", voice3 (5, 8), { { 3, 10 } }, -1, 0 },
        { "a hit inside the voice's own length", voice3 (5, 8), { { 3, 7 } }, -1, bit (5) },
        { "own length 0 follows the rhythm length", voice3 (5, 0), { { 3, 15 } }, -1, bit (5) },
        { "an own length above the rhythm length follows it", voice3 (5, 40), { { 3, 15 } }, -1, bit (5) },
        { "no step beyond the rhythm length is asked", voice3 (5, 40), { { 3, 16 } }, -1, 0 },
        { "a negative own length follows the rhythm length", voice3 (5, -3), { { 3, 12 } }, -1, bit (5) },
        { "a voice without a channel adds nothing", voice3 (0), { { 3, 2 } }, -1, 0 },
        { "a voice channel out of range adds nothing", voice3 (17), { { 3, 2 } }, -1, 0 },
        { "a voice channel far out of range adds nothing", voice3 (intMin), { { 3, 2 } }, -1, 0 },
        { "no rhythm steps: no voice adds its channel",
          [] (auto& use) { use.voices[3] = { 5, false, 0, 0 }; use.rhythmStepCount = 0; }, { { 3, 0 } }, -1, 0 },
        { "the rhythm channel always counts", [] (auto& use) { use.rhythmChannel = 10; }, {}, -1, bit (10) },
        { "the rhythm channel counts with no rhythm steps",
          [] (auto& use) { use.rhythmChannel = 10; use.rhythmStepCount = 0; }, {}, -1, bit (10) },
        { "rhythm channel 0 is none", [] (auto& use) { use.rhythmChannel = 0; }, {}, -1, 0 },
        { "device A on its channel", [] (auto& use) { use.channelA = 3; }, {}, -1, bit (3) },
        { "device A spreading its notes", [] (auto& use) { use.channelA = 3; use.distributeA = 2; }, {}, -1, 0 },
        { "a negative spread is none", [] (auto& use) { use.channelA = 3; use.distributeA = -1; }, {}, -1, bit (3) },
        { "device B on channel 16", [] (auto& use) { use.channelB = 16; }, {}, -1, bit (16) },
        { "device B spreading its notes", [] (auto& use) { use.channelB = 16; use.distributeB = 31; }, {}, -1, 0 },
        { "an empty chord pattern adds nothing", [] (auto& use) { use.chordChannel = 4; }, {}, -1, 0 },
        { "the stored chord channel", [] (auto& use) { use.chordChannel = 4; use.chordStepCount = 8; }, {}, -1, bit (4) },
        { "the given chord channel wins", [] (auto& use) { use.chordChannel = 4; use.chordStepCount = 8; }, {}, 6, bit (6) },
        { "a given chord channel 0 is none", [] (auto& use) { use.chordChannel = 4; use.chordStepCount = 8; }, {}, 0, 0 },
        { "a stored chord channel 17 is none", [] (auto& use) { use.chordChannel = 17; use.chordStepCount = 8; }, {}, -1, 0 },
        { "everything together",
          [] (auto& use)
          {
              use.voices[0] = { 1, false, 0, 0 };
              use.voices[20] = { 12, false, 0, 4 };
              use.voices[7] = { 2, true, 0, 0 };
              use.rhythmChannel = 10;
              use.channelA = 3;
              use.channelB = 16;
              use.distributeB = 1;
              use.chordChannel = 4;
              use.chordStepCount = 1;
          },
          { { 0, 0 }, { 20, 3 }, { 7, 0 } }, -1,
          static_cast<std::uint16_t> (bit (1) | bit (12) | bit (10) | bit (3) | bit (4)) },
    };

    for (const auto& c : cases)
    {
        auto use = quietUse();
        c.setUp (use);
        Firing firing { c.hits };

        EXPECT_EQ (OutputRouting::computeChannelMask (use, c.chordChannel, firing), c.expected) << c.what;
    }
}

TEST (OutputRoutingMask, AHugeRhythmLengthAsksNoMoreThanAPatternsSteps)
{
    auto use = quietUse();
    use.rhythmStepCount = intMax;

    for (auto& voice : use.voices)
        voice = { 1, false, 0, intMax };

    Firing firing;
    EXPECT_EQ (OutputRouting::computeChannelMask (use, -1, firing), 0);
    EXPECT_EQ (firing.highestStepAsked, OutputRouting::maxRhythmSteps - 1);
    EXPECT_EQ (firing.calls, RhythmTree::voiceCount * OutputRouting::maxRhythmSteps);
}

TEST (OutputRoutingMask, RefreshReportsOnlyAChangedMask)
{
    OutputRouting routing;
    auto use = quietUse();
    Firing firing;

    EXPECT_FALSE (routing.refreshChannelMask (use, -1, firing)) << "an empty mask over the empty start";

    use.rhythmChannel = 10;
    EXPECT_TRUE (routing.refreshChannelMask (use, -1, firing));
    EXPECT_EQ (routing.channelsInUse(), bit (10));
    EXPECT_FALSE (routing.refreshChannelMask (use, -1, firing)) << "unchanged";

    use.channelA = 2;
    EXPECT_TRUE (routing.refreshChannelMask (use, -1, firing));
    EXPECT_EQ (routing.channelsInUse(), bit (10) | bit (2));
}

TEST (OutputRoutingMask, TwoChangesBeforeTheRefreshRunsPostOneRefresh)
{
    OutputRouting routing;
    auto use = quietUse();
    Firing firing;
    int posted = 0;

    // What the engine does with every mask change: claim the request, post when it is its own.
    auto maskChanged = [&]
    {
        if (routing.refreshChannelMask (use, -1, firing) && routing.claimRefreshRequest())
            ++posted;
    };

    use.rhythmChannel = 5;
    maskChanged();
    use.rhythmChannel = 6;
    maskChanged();
    maskChanged(); // unchanged: asks for nothing
    EXPECT_EQ (posted, 1);
    EXPECT_TRUE (routing.refreshRequestPending());

    routing.releaseRefreshRequest(); // the posted refresh starts
    EXPECT_FALSE (routing.refreshRequestPending());
    maskChanged();
    EXPECT_EQ (posted, 1) << "the mask did not change";

    use.rhythmChannel = 7;
    maskChanged();
    EXPECT_EQ (posted, 2);
}

TEST (OutputRoutingMask, RhythmChannelComesFromTheTreeOrTheSetting)
{
    juce::TemporaryFile file;
    ostrel::SettingsFile settings (file.getFile(), -1, true);
    juce::ValueTree rhythm ("rhythm");

    EXPECT_EQ (OutputRouting::rhythmChannelOf ({}, nullptr), 16);
    EXPECT_EQ (OutputRouting::rhythmChannelOf ({}, &settings), 16) << "no key";

    struct Case { juce::var setting; int expected; };
    const Case cases[] = { { 7, 7 }, { 20, 16 }, { -3, 0 }, { "12", 12 }, { "junk", 0 } };

    for (const auto& c : cases)
    {
        settings.setValue ("rhythm/channel", c.setting);
        EXPECT_EQ (OutputRouting::rhythmChannelOf ({}, &settings), c.expected) << c.setting.toString();
        EXPECT_EQ (OutputRouting::rhythmChannelOf (rhythm, &settings), c.expected) << "a tree without the property";
    }

    rhythm.setProperty ("rhythmChannel", 3, nullptr);
    EXPECT_EQ (OutputRouting::rhythmChannelOf (rhythm, &settings), 3);
    rhythm.setProperty ("rhythmChannel", 40, nullptr);
    EXPECT_EQ (OutputRouting::rhythmChannelOf (rhythm, &settings), 16);
}
