#include "Service/State/OutputRouting.h"

#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"

namespace MelodicRouting
{
juce::ValueTree deviceEntry (const juce::ValueTree& state, const juce::String& partId)
{
    if (partId.isEmpty())
        return {};

    for (const auto& child : state.getChildWithName (ids::melodicRouting))
        if (child.hasType (ids::device) && child.getProperty (ids::id).toString() == partId)
            return child;

    return {};
}

bool deviceOwned (const juce::ValueTree& state, const juce::String& partId)
{
    return StateTree::flagProperty (deviceEntry (state, partId), ids::deviceOwned);
}

juce::ValueTree rigSetup (const juce::ValueTree& holder, const juce::String& rigName)
{
    if (rigName.isEmpty())
        return {};

    for (const auto& child : holder)
        if (child.hasType (ids::setup) && child.getProperty (ids::rig).toString() == rigName)
            return child;

    return {};
}

Route resolveRoute (const juce::ValueTree& state, const juce::String& partId, const juce::String& rigName,
                    int defaultChannel)
{
    Route route;
    route.channel = defaultChannel;

    const auto setup = rigSetup (deviceEntry (state, partId), rigName);

    if (setup.isValid())
    {
        route.device = setup.getProperty (ids::device).toString();
        route.part = setup.getProperty (ids::part).toString();

        // A value that is no finite number counts as absent and keeps the part's own channel.
        if (setup.hasProperty (ids::channel))
            route.channel = juce::jlimit (1, 16, StateTree::readInt (setup.getProperty (ids::channel), defaultChannel));
    }

    return route;
}
} // namespace MelodicRouting

namespace Service
{
// The audio thread reads these words; a lock inside an atomic would defeat the point.
static_assert (std::atomic<int>::is_always_lock_free);
static_assert (std::atomic<const void*>::is_always_lock_free);
static_assert (std::atomic<std::uint8_t>::is_always_lock_free);
static_assert (std::atomic<std::uint16_t>::is_always_lock_free);

namespace
{
int clampChannel (int channel) noexcept
{
    return juce::jlimit (OutputRouting::lowestChannel, OutputRouting::highestChannel, channel);
}
} // namespace

OutputRouting::OutputRouting() noexcept
{
    melodic[deviceB].channel.store (2);
}

template <int SlotCount>
void OutputRouting::publish (OutputRoute<SlotCount>& route, int channel, int note) noexcept
{
    route.device.exchange (nullptr);
    route.channel.exchange (channel);
    route.note.exchange (note);
    route.octave.exchange (0);
    route.slotDevices[0].exchange (nullptr);
    route.slotFlags[0].exchange (1);
    route.routeFlag.exchange (1);
    route.channelFilter.exchange (0xffff);
    route.lowestNote.exchange (0);
    route.highestNote.exchange (highestNoteNumber);

    for (size_t slot = 1; slot < static_cast<size_t> (SlotCount); ++slot)
    {
        route.slotDevices[slot].exchange (nullptr);
        route.slotFlags[slot].exchange (1);
    }
}

void OutputRouting::refresh (const juce::ValueTree& root, const Inputs& inputs)
{
    const auto rhythm = StateTree::rhythmTree (root);

    for (int v = 0; v < voiceCount; ++v)
    {
        int channel = 0;
        int note = -1;

        if (rhythm.isValid())
        {
            channel = clampChannel (RhythmTree::effectiveVoiceChannel (rhythm, v, inputs.rhythmChannel));
            note = RhythmTree::voiceNote (rhythm, v);

            const auto setup = MelodicRouting::rigSetup (RhythmTree::findVoice (rhythm, v).getChildWithName (MelodicRouting::ids::routing),
                                                         inputs.rigName);

            if (setup.hasProperty (MelodicRouting::ids::channel))
                channel = clampChannel (StateTree::readInt (setup.getProperty (MelodicRouting::ids::channel), channel));

            // A negative setup note gives the voice no note of the rig's; it keeps its own.
            if (const auto rigNote = StateTree::intProperty (setup, MelodicRouting::ids::note, -1); rigNote >= 0)
                note = juce::jmin (rigNote, highestNoteNumber);
        }
        else
        {
            // Without voices the rhythm channel is all there is; 0 stays "no channel".
            channel = juce::jlimit (0, highestChannel, inputs.rhythmChannel);
        }

        publish (voices[static_cast<size_t> (v)], channel, note);
    }

    const auto routeA = MelodicRouting::resolveRoute (root, MelodicRouting::partA, inputs.rigName, clampChannel (inputs.channelA));
    const auto routeB = MelodicRouting::resolveRoute (root, MelodicRouting::partB, inputs.rigName, clampChannel (inputs.channelB));
    const auto routeChord = MelodicRouting::resolveRoute (root, MelodicRouting::partChord, inputs.rigName, clampChannel (inputs.chordChannel));

    publish (melodic[deviceA], clampChannel (routeA.channel), -1);
    publish (melodic[deviceB], clampChannel (routeB.channel), -1);
    publish (chord, clampChannel (routeChord.channel), -1);

    refreshDeviceOwned (root);
}

bool OutputRouting::refreshDeviceOwned (const juce::ValueTree& root)
{
    const int ownedA = MelodicRouting::deviceOwned (root, MelodicRouting::partA) ? 1 : 0;
    const int ownedB = MelodicRouting::deviceOwned (root, MelodicRouting::partB) ? 1 : 0;
    const bool changedA = deviceOwnedFlags[deviceA].exchange (ownedA) != ownedA;
    const bool changedB = deviceOwnedFlags[deviceB].exchange (ownedB) != ownedB;
    return changedA || changedB;
}

int OutputRouting::rhythmChannelOf (const juce::ValueTree& rhythm, const ostrel::SettingsFile* settings)
{
    auto fallback = defaultRhythmChannel;

    if (settings != nullptr)
        fallback = juce::jlimit (0, highestChannel, settings->getIntValue (ostrel::settings::rhythmChannel.name, defaultRhythmChannel));

    return RhythmTree::rhythmChannel (rhythm, fallback);
}

//==============================================================================
void OutputRouting::addChannel (std::uint16_t& mask, int channel) noexcept
{
    if (channel >= lowestChannel && channel <= highestChannel)
        mask = static_cast<std::uint16_t> (mask | (1u << (channel - 1)));
}

VoiceRoute OutputRouting::voiceRoute (int voice) const noexcept
{
    if (voice < 0 || voice >= voiceCount)
        return {};

    const auto& route = voices[static_cast<size_t> (voice)];
    return { route.channel.load(), route.note.load(), route.octave.load() };
}

MelodicRoute OutputRouting::melodicRoute (int device) const noexcept
{
    const auto& route = melodicRecord (device);
    return { route.channel.load(), route.octave.load(), deviceOwned (device == deviceA ? deviceA : deviceB) };
}

bool OutputRouting::deviceOwned (int device) const noexcept
{
    if (device != deviceA && device != deviceB)
        return false;

    return deviceOwnedFlags[static_cast<size_t> (device)].load() != 0;
}

bool OutputRouting::melodicRoutesDiffer() const noexcept
{
    const auto& a = melodic[deviceA];
    const auto& b = melodic[deviceB];
    return a.device.load() != b.device.load()
        || a.slotDevices[0].load() != b.slotDevices[0].load()
        || a.channel.load() != b.channel.load();
}

const VoiceOutputRoute& OutputRouting::voiceRecord (int voice) const noexcept
{
    return voices[static_cast<size_t> (juce::jlimit (0, voiceCount - 1, voice))];
}

const MelodicOutputRoute& OutputRouting::melodicRecord (int device) const noexcept
{
    return melodic[device == deviceA ? 0u : 1u];
}
} // namespace Service
