#include "Gui/Panels/Side/FlowStrip.h"

#include "Ostrel.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/VariantManager.h"
#include "Service/Style/StyleLoader.h"
#include "OstrelProcessor.h"
#include "Service/Bond/BrainSync.h"
#include "Sequencer/DistributedChannels.h"
#include "Sequencer/LaneArithmetic.h"
#include "Sequencer/LaneFiring.h"
#include "Sequencer/PassLanes.h"
#include "Style/Abbreviation.h"
#include "Style/TextMeasure.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Gui/TextSpotCache.h"
#include "Gui/Widgets/TargetButton.h"
#include "Service/State/RhythmTree.h"

namespace Gui
{
namespace
{
constexpr const char* rowWords[] = { "melodic", "rhythm", "chord" };
constexpr const char* stageWords[] = { "", "STYLE", "RECEIVE", "WRITE", "VARY", "KEEP", "SEND" };
constexpr int sharedCellHeight = FlowStrip::rowCount * FlowStrip::rowHeight;

const juce::Colour flowHeaderColour { 0xb2808080 }, flowLightGrey { 0xff9a9a9a }, flowMutedGrey { 0xff808080 }, flowAmber { 0xffffb000 },
    flowHoverWash { 0x0dffffff };
constexpr int flowKeepTop = FlowStrip::headerHeight, flowKeepHeight = FlowStrip::rowCount * FlowStrip::rowHeight;
const juce::juce_wchar flowHeart = 0x2665;

juce::Colour rowColour (int row, bool deviceBOnly)
{
    switch (row)
    {
        case FlowStrip::melodic: return deviceBOnly ? juce::Colour (ostrel::palette::melodicBBlue) : juce::Colour (ostrel::palette::melodicRed);
        case FlowStrip::rhythm: return ostrel::palette::deepGreen;
        default: return ostrel::palette::chordPurple;
    }
}

juce::Colour flowWithAlphaOf (juce::Colour colour, float alpha)
{
    return colour.withAlpha ((juce::uint8) (alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f))));
}

juce::Colour flowAlphaTimes (juce::Colour colour, float factor)
{
    return colour.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (colour.getAlpha() * factor)));
}

/** One step of a light's fade; the area to repaint when its level moved by a 64th. */
void flowFadeLight (float& glow, float factor, juce::Rectangle<int> cell, juce::RectangleList<int>& dirty)
{
    if (glow <= 0.0f)
        return;
    const float old = glow;
    glow = old * factor < FlowStrip::darkBelow ? 0.0f : old * factor;
    if (juce::roundToInt (64.0f * std::min (old, 1.0f)) != juce::roundToInt (64.0f * std::min (glow, 1.0f)))
        dirty.add (cell.expanded (2));
}

bool validRow (int row) noexcept { return row >= 0 && row < FlowStrip::rowCount; }
bool validStage (int stage) noexcept { return stage >= 0 && stage < FlowStrip::stageCount; }

/** The channels (bit c - 1 for channel c) a melodic device sends on; none while it is off. */
std::uint16_t deviceChannels (int deviceChannel, int distribute)
{
    if (deviceChannel <= 0)
        return 0;
    std::uint16_t channels = 0;
    for (const int channel : FlowStrip::deviceChannelList (deviceChannel, distribute))
        channels = (std::uint16_t) (channels | (1u << (channel - 1)));
    return channels;
}

/** A device's channels that its emitted set keeps, or all of them when it keeps none. */
std::vector<int> flowKeptChannels (const FlowStrip::DeviceRoute& route)
{
    auto channels = FlowStrip::deviceChannelList (route.firstChannel, route.distribute);
    std::vector<int> kept;
    for (const int channel : channels)
        if ((route.emittedChannels >> (channel - 1) & 1u) != 0)
            kept.push_back (channel);
    return kept.empty() ? channels : kept;
}

/** Runs of consecutive channels (each one more than the one before), in list order. */
std::vector<std::pair<int, int>> flowChannelRuns (const std::vector<int>& channels)
{
    std::vector<std::pair<int, int>> runs;
    for (const int channel : channels)
    {
        if (! runs.empty() && channel == runs.back().second + 1)
            runs.back().second = channel;
        else
            runs.emplace_back (channel, channel);
    }
    return runs;
}

const char* flowDistributionMode (int distribute)
{
    return distribute <= 15 ? "RR" : (distribute <= 30 ? "RA" : "RO");
}

int flowChipLineWidth (const juce::Font& font, const std::vector<FlowStrip::RouteChip>& chips)
{
    float width = 0.0f;
    for (size_t i = 0; i < chips.size(); ++i)
        width += ostrel::textWidth (font, chips[i].text) + (i > 0 ? 5.0f : 0.0f);
    return (int) std::ceil (width);
}

const juce::String flowLightNote { "The light means Ostrel sent notes on this route - not that an instrument played them." };
} // namespace

FlowStrip::FlowStrip (OstrelEngine& engineToShow) : engine (engineToShow)
{
    startTimerHz (30);
}

FlowStrip::~FlowStrip()
{
    stopTimer();
}

int FlowStrip::displayPosition (int row) noexcept
{
    return row == melodic ? 1 : (row == rhythm ? 2 : 0);
}

int FlowStrip::enginePart (int row) noexcept
{
    return row == melodic ? 1 : (row == rhythm ? 2 : 0);
}

std::uint64_t FlowStrip::melodicBondStatus (const OstrelEngine& engine, std::uint64_t mask)
{
    bool aHeard = false, bHeard = false;
    const auto context = engine.messageThreadLaneContext_();
    const int length = std::max (1, engine.melodicStepCountNow_());

    for (int step = 0; step < length && ! (aHeard && bHeard); ++step)
    {
        if (ostrel::evaluatePassLane (context, ostrel::deviceLane, -1, step, 0, length, nullptr, ostrel::laneMath::firingLevels,
                                      nullptr, -1)
            == 0)
            aHeard = true;
        else
            bHeard = true;
    }

    const auto melodicField = (std::uint16_t) (mask >> 16);
    const auto aChannels = (std::uint16_t) (deviceChannels (engine.channelA.load(), engine.distributeA.load()) & melodicField);
    const auto bChannels = (std::uint16_t) (deviceChannels (engine.channelB.load(), engine.distributeB.load()) & melodicField);

    return (aHeard ? 1ull : 0ull) | (bHeard ? 1ull << 8 : 0ull) | (aChannels != 0 ? 1ull << 16 : 0ull)
           | (bChannels != 0 ? 1ull << 24 : 0ull) | ((std::uint64_t) aChannels << 32) | ((std::uint64_t) bChannels << 48);
}

FlowStrip::DeviceUse FlowStrip::melodicDeviceUse (const OstrelEngine& engine, std::uint64_t mask)
{
    const auto status = melodicBondStatus (engine, mask);
    DeviceUse use;
    use.usesA = (status & 1u) != 0;
    use.usesB = (status >> 8 & 1u) != 0;
    use.aChannels = (std::uint16_t) (status >> 32);
    use.bChannels = (std::uint16_t) (status >> 48);
    use.aEmits = use.aChannels != 0;
    use.bEmits = use.bChannels != 0;
    return use;
}

void FlowStrip::splitChannelLabel (const juce::String& label, juce::String& prefix, bool& hasChannel, int& channel)
{
    prefix = label;
    hasChannel = false;
    channel = 0;
    const int at = label.indexOf ("Ch ");
    if (at < 0)
        return;
    const auto rest = label.substring (at + 3);
    if (rest.isEmpty() || ! rest.containsOnly ("0123456789") || rest.length() > 9)
        return;
    const int number = rest.getIntValue();
    if (number < 1 || number > 16)
        return;
    hasChannel = true;
    channel = number;
    prefix = label.substring (0, at).trimEnd();
}

std::vector<int> FlowStrip::deviceChannelList (int firstChannel, int distribute)
{
    const int first = juce::jlimit (1, 16, firstChannel);
    const int count = std::min (16, ostrel::distributionChannelCount (distribute));
    std::vector<int> channels;
    for (int j = 0; j < count; ++j)
        channels.push_back ((first - 1 + j) % 16 + 1);
    return channels;
}

std::array<std::vector<FlowStrip::RouteChip>, 3> FlowStrip::buildRouteChipLines (const DeviceRoute& a, const DeviceRoute& b)
{
    std::array<std::vector<RouteChip>, 3> lines;
    for (size_t line = 0; line < lines.size(); ++line)
    {
        auto& chips = lines[line];
        for (const int device : { 0, 1 })
        {
            const auto& route = device == 0 ? a : b;
            if (! route.shown)
                continue;
            if (! chips.empty())
                chips.push_back ({ "&", -1, 0 });
            if (route.prefix.isNotEmpty())
            {
                chips.push_back ({ route.prefix, -1, 0 });
                if (route.distribute > 0 && ! route.hasChannel)
                    chips.push_back ({ juce::String::charToString ((juce::juce_wchar) 0x00b7), -1, 0 });
            }
            if (route.distribute <= 0)
            {
                if (route.hasChannel)
                {
                    const int n = juce::jlimit (1, 16, route.channel);
                    chips.push_back ({ "Ch " + juce::String (n), device, n });
                }
                continue;
            }

            const auto kept = flowKeptChannels (route);
            const juce::String mode = flowDistributionMode (route.distribute);
            if (line == 0)
            {
                for (const int k : kept)
                    chips.push_back ({ "Ch " + juce::String (k) + " " + mode, device, k });
            }
            else if (line == 1)
            {
                for (size_t i = 0; i < kept.size(); ++i)
                    chips.push_back ({ (i == 0 ? "Ch " : "") + juce::String (kept[i]), device, kept[i] });
                chips.push_back ({ mode, device, 0 });
            }
            else
            {
                juce::StringArray runs;
                for (const auto& [from, to] : flowChannelRuns (kept))
                    runs.add (from == to ? juce::String (from) : juce::String (from) + "-" + juce::String (to));
                chips.push_back ({ "Ch " + runs.joinIntoString (",") + " " + mode, device, 0 });
            }
        }
    }
    return lines;
}

FlowStrip::DeviceRoute FlowStrip::deviceRoute (OstrelEngine& engine, int device, bool shown, std::uint16_t emittedChannels)
{
    DeviceRoute route;
    route.shown = shown;
    route.emittedChannels = emittedChannels;
    const auto label = TargetButton::channelLabel (engine, device == 0 ? TargetButton::Role::deviceA : TargetButton::Role::deviceB, -1);
    splitChannelLabel (label, route.prefix, route.hasChannel, route.channel);
    // The device's first output channel is the channel it is set to; "None" sends nothing.
    const int channel = device == 0 ? engine.channelA.load() : engine.channelB.load();
    route.firstChannel = juce::jlimit (1, 16, channel);
    route.distribute = label == "None" ? 0 : (device == 0 ? engine.distributeA.load() : engine.distributeB.load());
    return route;
}

juce::String FlowStrip::sendStatusText (int row) const
{
    if (! validRow (row))
        return {};
    const auto& state = rows[(size_t) row];
    if (state.routeText == "None")
        return "None";
    if (silentRoute[(size_t) row] || state.routeText.isEmpty())
        return "nothing yet";
    if (state.sendsNothing)
        return state.nobodyPlays ? "this part sends nothing here, and the role is unclaimed" : "this part sends nothing here";
    return {};
}

bool FlowStrip::noRowSends() const
{
    for (int row = 0; row < rowCount; ++row)
        if (sendStatusText (row).isEmpty())
            return false;
    return true;
}

int FlowStrip::sendTextWidth (const juce::Font& font, int row)
{
    if (! validRow (row))
        return 0;
    const auto status = sendStatusText (row);
    if (row == melodic && status.isEmpty() && ! melodicChips.empty())
        return flowChipLineWidth (font, melodicChips);
    return (int) ostrel::textWidth (font, status.isNotEmpty() ? status : rows[(size_t) row].routeText);
}

void FlowStrip::drawRouteChips (juce::Graphics& g, const juce::Font& font, juce::Rectangle<int> area, float alpha)
{
    g.setFont (font);
    if (melodicChips.empty())
        return;
    const auto alphaByte = (juce::uint8) (alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f)));
    const bool outOfRole = bondRole != 0 && (bondRole & 2u) == 0;
    float x = (float) area.getX();
    for (const auto& chip : melodicChips)
    {
        if (x >= (float) area.getRight())
            break;
        const float w = ostrel::textWidth (font, chip.text);
        juce::Colour colour (154, 154, 154);
        if (chip.device >= 0)
        {
            colour = rows[melodic].muted ? juce::Colour (128, 128, 128)
                                         : (chip.device == 0 ? juce::Colour (255, 0, 0) : juce::Colour (108, 108, 255));
            if (! rows[melodic].muted && outOfRole)
                colour = colour.withMultipliedBrightness (0.35f);
        }
        g.setColour (colour.withAlpha (alphaByte));
        g.drawText (chip.text, juce::Rectangle<float> (x, (float) area.getY(), w + 1.0f, (float) area.getHeight()),
                    juce::Justification::centredLeft, false);
        x += w + 5.0f;
    }
}

bool FlowStrip::anyMemberEmits (const Service::BrainSync* sync, int enginePartIndex, const juce::Array<int>& channels)
{
    if (channels.isEmpty() || sync == nullptr || ! sync->isConnected() || enginePartIndex < 0 || enginePartIndex > 2)
        return false;
    for (const auto& member : sync->members())
    {
        if (member.stale)
            continue;
        for (const int channel : channels)
            if (channel >= 1 && channel <= 16 && (member.emitMask >> (channel - 1 + 16 * enginePartIndex) & 1u) != 0)
                return true;
    }
    return false;
}

SoundSituation FlowStrip::routeOf (const OstrelEngine& engine, int row)
{
    SoundSituation s;
    const auto* sync = engine.brainSyncService.get();
    const bool bonded = sync != nullptr && sync->isConnected();

    if (engine.processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        if (bonded)
            s.kind = SoundSituation::bondPlays;
        else if (engine.demoSoundOn.load())
            s.kind = SoundSituation::demoSound;
        else
        {
            s.kind = SoundSituation::nothingPlays;
            return s;
        }
    }
    else
    {
        s.kind = SoundSituation::instrumentOnTrack;
    }

    if (bonded && ! engine.transportFollowsBond() && engine.bondEmitMask() == 0)
    {
        const int part = enginePart (juce::jlimit (0, rowCount - 1, row));
        if (engine.leadsBond())
        {
            if (anyMemberEmits (sync, part, engine.partOutputChannels (part)))
                return s;
            s.nobodyPlays = true;
        }
        s.sendsNothing = true;
        s.cause = 4;
        return s;
    }

    if (row == melodic && bonded)
    {
        const auto use = melodicDeviceUse (engine, engine.bondEmitMask());
        if (! use.usesB && ! use.aEmits && use.bEmits)
            s.deviceSplit = 1;
        else if (! use.usesA && use.usesB && use.aEmits && ! use.bEmits)
            s.deviceSplit = 2;
        if (s.deviceSplit != 0)
            s.cause = 4;
    }
    return s;
}

void FlowStrip::refresh()
{
    bool changed = false;
    auto update = [&changed] (auto& stored, const auto& value)
    {
        if (stored != value)
        {
            stored = value;
            changed = true;
        }
    };

    // The melodic part is blocked when no device its pattern uses may send.
    const bool follows = engine.transportFollowsBond();
    const auto use = melodicDeviceUse (engine, emitMask);
    const bool aPlays = use.usesA && use.aEmits, bPlays = use.usesB && use.bEmits;
    const bool melodicBlocked = (! use.aEmits && ! use.bEmits)
                                || (((use.usesA && ! use.aEmits) || (! use.usesA && use.usesB)) && ! bPlays);
    if (const bool bOnly = bPlays && ! aPlays; bOnly != deviceBOnly)
    {
        deviceBOnly = bOnly;
        repaintAll = true;
    }

    for (const int row : { melodic, rhythm, chord })
    {
        auto& state = rows[(std::size_t) row];

        const bool trained = row == melodic ? engine.melodicSourceIsTrained()
                                            : (row == rhythm ? engine.rhythmSourceIsTrained() : engine.chordTrainedAvailable());
        juce::String styleText;
        if (trained)
            styleText = "Trained";
        else
        {
            const auto id = row == melodic ? engine.melodicStyleId() : (row == rhythm ? engine.rhythmStyleId() : engine.chordStyleId());
            if (id.isNotEmpty())
            {
                juce::String name;
                if (engine.styleLoader != nullptr)
                {
                    const juce::ScopedReadLock lock (engine.styleLoader->getLock());
                    if (const auto* entry = engine.styleLoader->find (id))
                        name = entry->document.getProperty ("name", {}).toString();
                }
                const auto shown = Service::StyleLoader::displayName (name);
                styleText = shown.isNotEmpty() ? shown : id;
            }
        }
        update (state.styleText, styleText);

        juce::String routeText;
        bool sendsNothing = false;
        if (row == melodic)
        {
            auto a = deviceRoute (engine, 0, ! bPlays || aPlays, use.aChannels);
            auto b = deviceRoute (engine, 1, bPlays, use.bChannels);
            if (a.shown && b.shown && a.prefix == b.prefix && a.hasChannel == b.hasChannel && a.channel == b.channel
                && a.firstChannel == b.firstChannel && a.distribute == b.distribute && a.emittedChannels == b.emittedChannels)
                b.shown = false;
            update (deviceA, a);
            update (deviceB, b);
            juce::StringArray words;
            const auto lines = buildRouteChipLines (deviceA, deviceB);
            for (const auto& chip : lines[2])
                words.add (chip.text);
            routeText = words.joinIntoString (" ");
            sendsNothing = melodicBlocked;
        }
        else
        {
            // The part's label, or only the channels the bond lets out when it blocks some.
            const auto label = TargetButton::channelLabel (engine, row == rhythm ? TargetButton::Role::rhythmVoice : TargetButton::Role::chordPart, -1);
            const int firstBit = row == rhythm ? 32 : 0;
            const auto channels = engine.partOutputChannels (enginePart (row));
            juce::StringArray emitted;
            for (const int channel : channels)
                if (channel >= 1 && channel <= 16 && (emitMask >> (firstBit + channel - 1) & 1u) != 0)
                    emitted.add (juce::String (channel));
            routeText = emitted.isEmpty() || emitted.size() == channels.size() ? label : "Ch " + emitted.joinIntoString (",");
            sendsNothing = ! channels.isEmpty() && emitted.isEmpty();
        }
        update (state.routeText, routeText);

        const auto* mute = row == melodic ? engine.melodicMuteValue : (row == rhythm ? engine.rhythmMuteValue : engine.chordMuteValue);
        update (state.muted, mute != nullptr && mute->load() >= 0.5f);

        sendsNothing = sendsNothing && ! follows;
        bool nobodyPlays = false;
        if (sendsNothing)
            if (const auto channels = engine.partOutputChannels (enginePart (row)); ! channels.isEmpty())
                nobodyPlays = ! anyMemberEmits (engine.brainSyncService.get(), enginePart (row), channels);
        update (state.sendsNothing, sendsNothing);
        update (state.nobodyPlays, nobodyPlays);
    }

    update (keepText, OstrelEngine::patternLabel (juce::jmax (0, Service::VariantManager::patternSlot (engine.state))));
    update (favourite, engine.presetManager != nullptr && engine.presetManager->isFavourite());
    update (currentRow, (int) (engine.chordViewShown ? chord : (engine.rhythmViewShown ? rhythm : melodic)));
    for (const int row : { melodic, rhythm, chord })
        update (silentRoute[(std::size_t) row], routeOf (engine, row).kind == SoundSituation::nothingPlays);

    if (changed)
    {
        layoutStale = true;
        repaintAll = true;
        repaint();
    }
}

void FlowStrip::lightForTransaction (const juce::String& name)
{
    if (name.isEmpty())
        return;
    for (const int row : { melodic, rhythm, chord })
    {
        const auto prefix = juce::String (rowWords[row]) + "-";
        if (! name.startsWith (prefix))
            continue;
        const auto rest = name.substring (prefix.length());
        auto& state = rows[(std::size_t) row];
        if (rest.startsWith ("generate"))
            state.writeGlow = 1.0f;
        else if (rest.startsWith ("style") || rest.startsWith ("flavour"))
            state.styleGlow = 1.0f;
    }
    if (name.startsWith ("variant-") || name.startsWith ("pattern-") || name.contains ("favourite"))
        keepGlow = 1.0f;
}

void FlowStrip::timerCallback()
{
    repaintAll = false;

    const auto serial = engine.undoManager.transactionSerial.load();
    if (serial != lastTransactionSerial)
    {
        lastTransactionSerial = serial;
        if (! transactionSeen)
        {
            transactionSeen = true;
            refresh();
        }
        else if (engine.undoManager.lastTransactionName.isNotEmpty())
        {
            lightForTransaction (engine.undoManager.lastTransactionName);
            refresh();
            repaintAll = true;
        }
    }

    if (tickCount++ == ticksPerRefresh - 1)
    {
        tickCount = 0;
        refresh();
    }

    watchVaryLights();

    // Notes sent: every note-on a part sends raises its counter.
    const std::atomic<int>* sentCounters[] = { &engine.melodicNoteCount, &engine.rhythmNoteCount, &engine.chordNoteCount };
    for (const int row : { melodic, rhythm, chord })
    {
        const auto* counter = sentCounters[row];
        if (counter == nullptr)
            continue;
        auto& state = rows[(std::size_t) row];
        const int count = counter->load();
        if (! state.sentCountSeen)
        {
            state.sentCountSeen = true;
            state.lastSentCount = count;
        }
        else if (count != state.lastSentCount)
        {
            state.lastSentCount = count;
            state.sendGlow = 1.0f;
            repaintAll = true;
        }
    }

    watchInputCounts();

    juce::RectangleList<int> dirty;
    for (const int row : { melodic, rhythm, chord })
    {
        auto& state = rows[(std::size_t) row];
        flowFadeLight (state.styleGlow, styleFade, cellArea (row, style), dirty);
        flowFadeLight (state.writeGlow, writeFade, cellArea (row, write), dirty);
        flowFadeLight (state.varyGlow, varyFade, cellArea (row, vary), dirty);
        flowFadeLight (state.sendGlow, sendFade, cellArea (row, send), dirty);
    }
    flowFadeLight (keepGlow, keepFade, cellArea (melodic, keep), dirty);
    flowFadeLight (receiveGlow, receiveFade, cellArea (melodic, receive), dirty);
    flowFadeLight (strayGlow, receiveFade, cellArea (melodic, receive), dirty);
    flowFadeLight (memberStrayGlow, memberStrayFade, cellArea (melodic, receive), dirty);

    if (repaintAll)
        repaint();
    else
        for (const auto& area : dirty)
            if (const auto cut = area.getIntersection (getLocalBounds()); ! cut.isEmpty())
                repaint (cut);
}

bool FlowStrip::rhythmVaryFires (const ostrel::PassLaneContext& context, int length, int step, int voiceCount,
                                 const juce::Array<int>& shownLanes)
{
    const int realtimeLength = context.snapshot != nullptr ? (int) context.snapshot->rhythmStepCount : 0;
    if (step < 0 || length <= 0 || realtimeLength <= 0)
        return false;
    // The steps macro plays a window of the pattern: its last steps when above 0, its first
    // when below.
    const auto window = ostrel::zoomStepWindow (std::max (length, 1), ostrel::effectiveStepsZoom (context));
    const int played = std::max (window.played, 1);
    const int windowStep = window.skipped + ((step % played) + played) % played;
    const int pass = ostrel::currentRhythmPass (context);
    for (int voice = 0; voice < std::min (voiceCount, 21); ++voice)
    {
        if (ostrel::rhythmLaneFires (context, voice, 0, windowStep, realtimeLength, pass, nullptr, -1, false, step) == 0)
            continue;
        for (const int lane : shownLanes)
            if (lane != 0 && ostrel::rhythmLaneFires (context, voice, lane, windowStep, realtimeLength, pass, nullptr, -1, false, step) != 0)
                return true;
    }
    return false;
}

int FlowStrip::melodicPlayingStep (bool followsBond, bool bondPlaying, std::int64_t bondPosition, bool playing,
                                   std::int64_t stepCounter, int storedPass, int length, int& pass) noexcept
{
    const std::int64_t L = std::max (length, 1);
    if (followsBond)
    {
        if (! bondPlaying || bondPosition < 0)
            return -1;
        pass = (int) (bondPosition / L);
        return (int) (bondPosition % L);
    }
    if (stepCounter < 0)
        return -1;
    pass = playing ? (int) (stepCounter / L) : std::max (storedPass, 0);
    return (int) (stepCounter % L);
}

void FlowStrip::watchVaryLights()
{
    bool bondPlaying = false;
    std::int64_t bondPosition = -1;
    const bool follows = engine.followBondTransport (bondPlaying, bondPosition);
    const bool playing = follows ? bondPlaying : engine.running.load();
    if (! playing)
    {
        for (auto& state : rows)
            state.lastStep = -2;
        return;
    }

    auto context = engine.messageThreadLaneContext_();
    if (follows && bondPosition >= 0)
        context.bondStep = bondPosition;

    // Melodic: the first shown deviation lane that changes the playing step lights VARY.
    const int length = std::max (engine.melodicStepCountNow_(), 1);
    int pass = 0;
    const int step = melodicPlayingStep (follows, bondPlaying, bondPosition, context.playing, context.stepCounter,
                                         context.currentPass, length, pass);
    if (auto& state = rows[melodic]; step >= 0 && step != state.lastStep)
    {
        state.lastStep = step;
        const auto absolute = (std::int64_t) pass * length + step;
        for (const int lane : engine.visibleMelodicDeviationLanes())
        {
            const int kind = lane == 8 ? 12 : lane == 6 ? 4 : 2;
            if (ostrel::laneValue (context, lane, pass, step, 0, length, nullptr, kind, nullptr, absolute) != 0)
            {
                state.varyGlow = 1.0f;
                repaintAll = true;
                break;
            }
        }
    }

    // Rhythm: a voice that fires at the playing step of its window, and one of its shown lanes
    // besides the trigger fires there too.
    const int rhythmSteps = RhythmTree::numSteps (engine.rhythmTree());
    const int rhythmLength = rhythmSteps > 0 ? rhythmSteps : (context.snapshot != nullptr ? (int) context.snapshot->rhythmStepCount : 0);
    const int rhythmStep = rhythmLength > 0 ? rhythmPlayingStep (engine, rhythmLength) : -1;
    if (auto& state = rows[rhythm]; rhythmStep >= 0 && rhythmStep != state.lastStep)
    {
        state.lastStep = rhythmStep;
        if (rhythmVaryFires (context, rhythmLength, rhythmStep, engine.rhythmVoiceCount(), engine.visibleRhythmDeviationLanes()))
        {
            state.varyGlow = 1.0f;
            repaintAll = true;
        }
    }

    // Chord: the step the chord part's own clock plays, as the chord view shows it; before that
    // clock's first step nothing of the chord part plays yet.
    const int chordLength = context.snapshot != nullptr ? juce::jlimit (0, 128, (int) context.snapshot->chordStepCount) : 0;
    const int chordStep = chordLength > 0 ? chordPlayingStep (engine, chordLength) : -1;
    if (auto& state = rows[chord]; chordStep >= 0 && chordStep != state.lastStep)
    {
        state.lastStep = chordStep;
        for (const int lane : engine.visibleChordDeviationLanes())
            if (ostrel::chordLaneFiresNow (context, lane, state.lastStep))
            {
                state.varyGlow = 1.0f;
                repaintAll = true;
                break;
            }
    }
}

/** Lights when a count moved since the last one seen; the first one seen is only the base. */
static void flowCompareCount (int count, int& last, float& glow, bool& repaintAll)
{
    if (count == last)
        return;
    last = count;
    glow = 1.0f;
    repaintAll = true;
}

void FlowStrip::watchInputCounts()
{
    const auto* sync = engine.brainSyncService.get();
    if (sync == nullptr || ! sync->isConnected() || engine.leadsBond())
    {
        directorCountsSeen = memberStrayCountSeen = false;
        memberStrayGlow = 0.0f;
        const int accepted = engine.acceptedInputNotes.load(), stray = engine.ignoredInputNotes.load();
        if (! inputCountsSeen)
        {
            inputCountsSeen = true;
            lastAcceptedCount = accepted;
            lastStrayCount = stray;
            return;
        }
        flowCompareCount (accepted, lastAcceptedCount, receiveGlow, repaintAll);
        flowCompareCount (stray, lastStrayCount, strayGlow, repaintAll);
        return;
    }

    // A member that does not lead: RECEIVE shows what arrives at the Director, which plays for
    // the bond; notes arriving here are lost, and say so on a light of their own.
    const auto director = sync->directorInputCounts();
    if (director.valid && director.seq != 0)
    {
        if (! directorCountsSeen)
        {
            directorCountsSeen = true;
            lastDirectorAccepted = director.first;
            lastDirectorStray = director.second;
        }
        else
        {
            flowCompareCount (director.first, lastDirectorAccepted, receiveGlow, repaintAll);
            flowCompareCount (director.second, lastDirectorStray, strayGlow, repaintAll);
        }
    }

    const int ownStray = engine.ignoredInputNotes.load();
    if (! memberStrayCountSeen)
    {
        memberStrayCountSeen = true;
        lastMemberStrayCount = ownStray;
    }
    else
        flowCompareCount (ownStray, lastMemberStrayCount, memberStrayGlow, repaintAll);
}

void FlowStrip::ensureLayout()
{
    if (! layoutStale)
        return;
    layoutStale = false;

    const juce::Font f11 (11.0f), f12 (12.0f), b11 (11.0f, juce::Font::bold);
    const juce::Font m12 (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain);
    columnWidth.fill (0);

    // The widest rendering of the melodic route that fits; the most compact one otherwise.
    const auto lines = buildRouteChipLines (deviceA, deviceB);
    const auto& chipFont = compact ? f12 : f11;
    melodicChips = lines[2];
    for (const auto& line : lines)
    {
        if (line.empty())
        {
            melodicChips = line;
            break;
        }
        if (flowChipLineWidth (chipFont, line) <= 420)
        {
            melodicChips = line;
            break;
        }
    }

    if (! compact)
    {
        for (const auto* word : rowWords)
            columnWidth[player] = std::max (columnWidth[player], (int) ostrel::textWidth (b11, word) + 10);
        for (const auto& state : rows)
            columnWidth[style] = std::max (columnWidth[style], (int) ostrel::textWidth (f11, state.styleText) + 10);
        columnWidth[receive] = columnWidth[write] = columnWidth[vary] = 40;
        columnWidth[keep] = (int) ostrel::textWidth (m12, favourite ? keepText + " " + juce::String::charToString (flowHeart) : keepText) + 18;
        for (int row = 0; row < rowCount; ++row)
            columnWidth[send] = std::max (columnWidth[send], sendTextWidth (f11, row) + 31);
    }
    else
    {
        const int k = juce::jlimit (0, rowCount - 1, currentRow);
        columnWidth[player] = 34;
        columnWidth[style] = (int) ostrel::textWidth (f12, rows[(size_t) k].styleText) + 79;
        columnWidth[receive] = columnWidth[write] = columnWidth[vary] = 71;
        columnWidth[keep] = (int) ostrel::textWidth (m12, keepText) + 76;
        columnWidth[send] = sendTextWidth (f12, k) + 79;
    }

    for (int stage = style; stage < stageCount; ++stage)
        columnWidth[(std::size_t) stage] = std::max (columnWidth[(std::size_t) stage], (int) ostrel::textWidth (f11, stageWords[stage]) + 8);
}

int FlowStrip::contentWidth()
{
    ensureLayout();
    int total = 0, shown = 0;
    for (const int width : columnWidth)
    {
        if (width <= 0)
            continue;
        total += width;
        ++shown;
    }
    return shown == 0 ? 0 : total + columnGap * (shown - 1);
}

juce::Rectangle<int> FlowStrip::stageX (int stage)
{
    if (! validStage (stage))
        return {};
    ensureLayout();
    if (columnWidth[(std::size_t) stage] <= 0)
        return {};

    int x = std::max (0, (getWidth() - contentWidth()) / 2);
    for (int before = 0; before < stage; ++before)
        if (columnWidth[(std::size_t) before] > 0)
            x += columnWidth[(std::size_t) before] + columnGap;
    return { x, 0, columnWidth[(std::size_t) stage], getHeight() };
}

juce::Rectangle<int> FlowStrip::cellArea (int row, int stage)
{
    if (! validRow (row))
        return {};
    const auto column = stageX (stage);
    if (column.isEmpty() || compact)
        return column;
    if (stage == receive || stage == keep)
        return { column.getX(), headerHeight, column.getWidth(), sharedCellHeight };
    return column.getIntersection ({ 0, headerHeight + rowHeight * displayPosition (row), getWidth(), rowHeight });
}

bool FlowStrip::cellAt (juce::Point<int> point, int& row, int& stage)
{
    for (int s = 0; s < stageCount; ++s)
    {
        for (const int r : { melodic, rhythm, chord })
        {
            if (! cellArea (r, s).contains (point))
                continue;
            stage = s;
            row = compact ? juce::jlimit (0, rowCount - 1, currentRow) : r;
            return true;
        }
    }
    return false;
}

juce::String FlowStrip::routeDescription (int row, int stage, juce::StringArray& lines, juce::Array<int>& heldLines)
{
    if (! validRow (row) || ! validStage (stage))
        return {};
    const juce::String word = stage == player ? juce::String (rowWords[row]) : juce::String (stageWords[stage]).toLowerCase();
    const auto title = word.substring (0, 1).toUpperCase() + word.substring (1);

    if (stage != send)
    {
        const auto help = stageHelp (row, stage);
        // Notes lost at a member that only emits: the warning is held, and the title stands alone.
        const auto* sync = engine.brainSyncService.get();
        if (stage == receive && sync != nullptr && sync->isConnected() && ! engine.leadsBond() && memberStrayGlow > 0.0f
            && help.isNotEmpty())
        {
            heldLines.add (lines.size());
            lines.add (help);
            return title;
        }
        return help.isEmpty() ? title : title + "\n" + help;
    }

    const auto sentence = routeSentence (engine, row);
    const auto status = sendStatusText (row);
    const auto& state = rows[(std::size_t) row];
    if (status.isNotEmpty() && status != "None" && status != "nothing yet")
        lines.add (state.nobodyPlays ? "This part sends nothing from here, and nobody in the bond plays it." : "This part sends nothing from here.");
    lines.add (sentence.main);

    if (row != melodic)
    {
        juce::String prefix;
        bool hasChannel = false;
        int channel = 0;
        splitChannelLabel (state.routeText, prefix, hasChannel, channel);
        if (hasChannel)
            lines.add ("MIDI channel " + juce::String (channel));
    }
    else
    {
        for (const auto* route : { &deviceA, &deviceB })
        {
            if (! route->shown)
                continue;
            if (route->distribute > 0)
            {
                const auto kept = flowKeptChannels (*route);
                if (kept.size() == 1)
                    lines.add ("MIDI channel " + juce::String (kept.front()));
                else
                {
                    juce::StringArray runs;
                    for (const auto& [from, to] : flowChannelRuns (kept))
                        runs.add (from == to ? juce::String (from) : juce::String (from) + " to " + juce::String (to));
                    lines.add ("MIDI channels " + runs.joinIntoString (" and "));
                }
                const auto* distribution = route->distribute <= 15 ? "Round Robin" : (route->distribute <= 30 ? "Random Any" : "Random Other");
                lines.getReference (lines.size() - 1) += ", " + juce::String (distribution);
            }
            else if (route->hasChannel)
                lines.add ("MIDI channel " + juce::String (juce::jlimit (1, 16, route->channel)));
        }
    }

    if (sentence.note.isEmpty() || (sentence.note == flowLightNote && status.isNotEmpty()))
        return title;
    return title + "\n" + sentence.note;
}

FlowStrip::RouteText FlowStrip::routeSentence (const OstrelEngine& engine, int row)
{
    RouteText text;
    switch (routeOf (engine, row).kind)
    {
        case SoundSituation::demoSound: text.main = "The demo sound plays these notes. This app sends no MIDI."; break;
        case SoundSituation::nothingPlays:
            text.main = "Nothing plays these notes here. Switch the demo on to hear them, or bond this app with Ostrel in your DAW.";
            break;
        case SoundSituation::bondPlays: text.main = "Ostrel in your DAW plays these notes in the bond."; break;
        default:
            text.main = "Ostrel plays instruments and makes no sound itself - put a synth after it on this track.";
            text.note = flowLightNote;
            break;
    }
    text.full = text.note.isNotEmpty() ? text.main + " " + text.note : text.main;
    return text;
}

juce::String FlowStrip::stageHelp (int row, int stage) const
{
    switch (stage)
    {
        case player: return "Three players in one: chords, bass and lead, drums - all at once. The tabs pick who you look at, not who is playing.";
        case style: return "Pick a style; the die writes inside it.";
        case write: return "Roll until you like it. You can always go back.";
        case vary: return "It keeps changing the part so the loop never goes stale. The ring lights on a step a lane changed.";
        case keep: return "Keep the takes: a pattern slot holds all three parts, and the History panel has every step of this session.";
        case send: return routeSentence (engine, juce::jlimit (0, rowCount - 1, row)).full;
        case receive: break;
        default: return {};
    }

    const auto* sync = engine.brainSyncService.get();
    if (sync != nullptr && sync->isConnected() && ! engine.leadsBond())
        return memberStrayGlow > 0.0f
                   ? "Notes are arriving at this Ostrel and it cannot use them - the bond receives through its Director, and this member only emits. Play into the Director's track instead."
                   : "The bond receives through its Director, and this member only emits. This light shows what the DIRECTOR is receiving, not this track - notes played into this one do nothing.";
    if (strayGlow > 0.0f && receiveGlow <= 0.0f)
        return engine.channelInputNotes.load() == -1
                   ? "MIDI is arriving, and this Ostrel is set to take none of it. Pick a channel here, or Omni, to let it in."
                   : "MIDI is arriving on a channel this Ostrel does not listen to. Set the incoming note channel to match your keyboard, or choose Omni.";
    if (receiveGlow > 0.0f)
        return "MIDI is coming in. One light for all three players: what arrives is played by whichever of them the notes turn out to be for.";
    return "Notes you play come in here. The light shows arrivals, not which player uses them - Ostrel decides that from the notes themselves.";
}

juce::String FlowStrip::getTooltip()
{
    if (hoverStage < 0)
        return {};
    const int row = compact || hoverRow < 0 ? currentRow : hoverRow;
    return stageHelp (juce::jlimit (0, rowCount - 1, row), hoverStage);
}

void FlowStrip::mouseUp (const juce::MouseEvent& event)
{
    if (event.mouseWasDraggedSinceMouseDown())
        return;

    int row = 0, stage = 0;
    if (! cellAt (event.getPosition(), row, stage))
        return;

    const bool popup = event.mods.isPopupMenu() || event.mods.isCtrlDown();
    if (stage == receive && onReceiveClick && onReceiveClick (popup))
        return;
    if (stage == send && onSendClick && onSendClick ((Row) row, popup))
        return;

    if (popup)
    {
        if (onStageMenu)
            onStageMenu (localPointToGlobal (event.getPosition()), (Row) row, (Stage) stage);
        return;
    }
    if (onStageClick)
        onStageClick ((Row) row, (Stage) stage);
}

void FlowStrip::mouseMove (const juce::MouseEvent& event)
{
    int row = -1, stage = -1;
    if (! cellAt (event.getPosition(), row, stage))
        row = stage = -1;
    if (row != hoverRow || stage != hoverStage)
    {
        hoverRow = row;
        hoverStage = stage;
        repaint();
    }
}

void FlowStrip::mouseExit (const juce::MouseEvent&)
{
    if (hoverRow >= 0 || hoverStage >= 0)
    {
        hoverRow = hoverStage = -1;
        repaint();
    }
}

void FlowStrip::paint (juce::Graphics& g)
{
    ensureLayout();
    if (compact)
        paintCompact (g);
    else
        paintNormal (g);
}

FlowStrip::RowLook FlowStrip::rowLook (int row) const
{
    const auto& state = rows[(std::size_t) row];
    static constexpr std::uint8_t roleBits[] = { 2, 4, 1 };
    RowLook look;
    look.outOfRole = bondRole != 0 && (bondRole & roleBits[row]) == 0;
    look.colour = state.muted ? flowMutedGrey : rowColour (row, row == melodic && deviceBOnly);
    if (! state.muted && look.outOfRole)
        look.colour = look.colour.withMultipliedBrightness (0.35f);
    look.faded = state.muted || (state.sendsNothing && (bondRole == 0 || ! look.outOfRole));
    look.labelAlpha = look.faded ? 0.35f : (row == currentRow ? 1.0f : 0.75f);
    look.ringFloor = look.faded || look.outOfRole ? 0.12f : 0.3f;
    look.dimmed = look.faded || look.outOfRole;
    look.status = sendStatusText (row);
    return look;
}

void FlowStrip::paintNormal (juce::Graphics& g)
{
    const juce::Font f11 (11.0f), b12 (12.0f, juce::Font::bold);
    const float k = noRowSends() ? 0.35f : 1.0f;
    const juce::Colour statusGrey (0xcc808080);

    g.setFont (f11);
    for (int stage = style; stage < stageCount; ++stage)
    {
        const auto column = stageX (stage);
        if (column.isEmpty())
            continue;
        g.setColour (hoverStage == stage ? flowLightGrey : flowHeaderColour);
        g.drawText (stageWords[stage], column.getX(), 0, column.getWidth(), headerHeight, juce::Justification::centred, false);
    }

    const auto receiveColumn = stageX (receive), keepColumn = stageX (keep);
    const juce::Rectangle<float> receiveLight ((float) (receiveColumn.getX() + receiveColumn.getWidth() / 2 - 5),
                                               (float) (flowKeepTop + flowKeepHeight / 2 - 5), 10.0f, 10.0f);
    const float keepCentre = (float) (flowKeepTop + flowKeepHeight / 2);

    for (const int row : { melodic, rhythm, chord })
    {
        const auto& state = rows[(std::size_t) row];
        const auto look = rowLook (row);
        const auto band = cellArea (row, player);
        if (band.isEmpty())
            continue;
        const float centreY = (float) (band.getY() + band.getHeight() / 2);
        const auto lineColour = look.faded ? flowAlphaTimes (flowHeaderColour, 0.35f) : flowHeaderColour;

        g.setFont (b12);
        g.setColour (flowWithAlphaOf (look.colour, look.labelAlpha));
        g.drawFittedText (rowWords[row], band.getX() + 2, band.getY(), band.getWidth() - 4, band.getHeight(),
                          juce::Justification::centredLeft, 1);

        const auto styleCell = cellArea (row, style);
        g.setFont (f11);
        if (look.dimmed)
            g.setColour (juce::Colour (0xff808080).withAlpha ((juce::uint8) (flowHeaderColour.getAlpha() / 2)));
        else
            g.setColour (flowWithAlphaOf (state.styleGlow > 0.0f ? look.colour.interpolatedWith (flowLightGrey, 1.0f - state.styleGlow) : flowLightGrey,
                                          std::max (state.styleGlow, look.labelAlpha)));
        g.drawText (state.styleText, styleCell.getX() + 2, styleCell.getY(), styleCell.getWidth() - 4, styleCell.getHeight(),
                    juce::Justification::centredLeft, false);

        if (row == melodic && ! receiveColumn.isEmpty())
        {
            if (receiveGlow > 0.0f)
            {
                g.setColour (flowWithAlphaOf (flowAmber, receiveGlow * k));
                g.fillEllipse (receiveLight);
            }
            const bool strayOnly = strayGlow > 0.0f && receiveGlow <= 0.0f;
            g.setColour (flowWithAlphaOf (flowAmber, (strayOnly ? std::max (strayGlow, 0.55f) : std::max (look.labelAlpha * 0.6f, 0.3f)) * k));
            g.drawEllipse (receiveLight, strayOnly && strayGlow > 0.35f ? 1.5f : 1.0f);
            if (memberStrayGlow > 0.0f)
            {
                // Notes arriving at a member that cannot use them: a dot at the light's top right.
                g.setColour (flowWithAlphaOf (flowAmber, std::max (memberStrayGlow, 0.6f)));
                g.fillEllipse (receiveLight.getX() + 2.9f + 4.5f, receiveLight.getY() + 2.9f - 4.5f, 4.2f, 4.2f);
            }
        }

        auto previous = receiveLight;
        for (const auto& [stage, glow] : { std::pair<int, float> { write, state.writeGlow }, std::pair<int, float> { vary, state.varyGlow } })
        {
            const auto cell = cellArea (row, stage);
            if (cell.isEmpty())
                continue;
            const juce::Rectangle<float> light ((float) (cell.getX() + cell.getWidth() / 2 - 5), (float) (cell.getY() + cell.getHeight() / 2 - 5),
                                                10.0f, 10.0f);
            if (glow > 0.0f)
            {
                g.setColour (flowWithAlphaOf (look.colour, look.faded ? glow * 0.35f : glow));
                g.fillEllipse (light);
            }
            g.setColour (flowWithAlphaOf (look.colour, std::max (look.labelAlpha * 0.6f, look.ringFloor)));
            g.drawEllipse (light, 1.0f);
            const float from = previous.getX() + 13.0f, to = light.getX() - 3.0f;
            if (to > from)
            {
                g.setColour (lineColour);
                g.drawLine (from, centreY, to, centreY, 1.0f);
            }
            previous = light;
        }

        const auto sendCell = cellArea (row, send);
        const juce::Rectangle<float> sendLight ((float) (sendCell.getX() + 6), centreY - 4.5f, 9.0f, 9.0f);
        const float converge = keepCentre + (centreY - keepCentre) * 0.25f;
        if (const float a = previous.getX() + 13.0f, b = (float) keepColumn.getX() - 3.0f; a < b && ! keepColumn.isEmpty())
        {
            juce::Path path;
            path.startNewSubPath (a, centreY);
            path.lineTo ((a + b) / 2.0f, centreY);
            path.lineTo (b, converge);
            g.setColour (lineColour);
            g.strokePath (path, juce::PathStrokeType (1.0f));
        }
        if (const float a = (float) keepColumn.getRight() + 3.0f, b = sendLight.getX() - 3.0f; a < b && ! sendCell.isEmpty())
        {
            juce::Path path;
            path.startNewSubPath (a, converge);
            path.lineTo ((a + b) / 2.0f, centreY);
            path.lineTo (b, centreY);
            g.setColour (look.faded || look.status.isNotEmpty() ? flowAlphaTimes (flowHeaderColour, 0.35f) : flowHeaderColour);
            g.strokePath (path, juce::PathStrokeType (1.0f));
        }
        if (sendCell.isEmpty())
            continue;
        if (state.sendGlow > 0.0f && look.status.isEmpty())
        {
            g.setColour (flowWithAlphaOf (look.colour, state.sendGlow));
            g.fillEllipse (sendLight);
        }
        g.setColour (flowWithAlphaOf (look.colour, std::max (look.labelAlpha * 0.6f, look.ringFloor)));
        g.drawEllipse (sendLight, 1.0f);

        const auto textArea = sendCell.withTrimmedLeft (std::min (21, sendCell.getWidth()));
        if (look.status.isEmpty())
        {
            if (row == melodic && ! melodicChips.empty())
                drawRouteChips (g, f11, textArea, look.labelAlpha);
            else
            {
                g.setFont (f11);
                g.setColour (flowWithAlphaOf (flowLightGrey, look.labelAlpha));
                g.drawText (state.routeText, textArea, juce::Justification::centredLeft, false);
            }
        }
        else
        {
            // A struck-out light, then the reason in place of the route.
            g.setColour (statusGrey);
            g.drawLine (sendLight.getX(), sendLight.getBottom(), sendLight.getRight(), sendLight.getY(), 1.0f);
            if (state.sendsNothing)
                g.setColour (flowHeaderColour.withAlpha ((juce::uint8) (flowHeaderColour.getAlpha() / 2)));
            g.setFont (f11);
            drawTextAbbreviated (g, look.status, textArea, juce::Justification::centredLeft);
        }
    }

    // The chord part hands its harmony to the melodic part: a link from the chord band down.
    const bool chordLeads = (engine.chordRuleActive.load() != 0 && engine.chordRuleKind.load() != 0) || engine.chordTransposeApplied.load() != 0;
    const auto chordBand = cellArea (chord, player), melodicBand = cellArea (melodic, player), varyColumn = stageX (vary);
    if (chordLeads && ! chordBand.isEmpty() && ! melodicBand.isEmpty() && ! varyColumn.isEmpty())
    {
        const auto chordLook = rowLook (chord);
        g.setColour (chordLook.colour.withAlpha ((juce::uint8) 191));
        const float x = (float) varyColumn.getX() + 2.0f;
        const float from = (float) (chordBand.getY() + chordBand.getHeight() / 2), to = (float) (melodicBand.getY() + melodicBand.getHeight() / 2);
        g.drawLine (x, from, x, to, 1.0f);
        g.drawLine (x, to, x + 5.0f, to, 1.0f);
    }

    const juce::Rectangle<int> keepBox (keepColumn.getX() + 2, flowKeepTop + 1, keepColumn.getWidth() - 4, flowKeepHeight - 2);
    if (! keepColumn.isEmpty() && keepBox.getWidth() > 0 && keepBox.getHeight() > 0)
    {
        if (keepGlow > 0.0f)
        {
            g.setColour (flowWithAlphaOf (flowAmber, keepGlow * 0.5f * k));
            g.fillRoundedRectangle (keepBox.toFloat(), 3.0f);
        }
        g.setColour (flowAlphaTimes (hoverStage == keep ? flowLightGrey : flowHeaderColour, k));
        g.drawRoundedRectangle (keepBox.toFloat(), 3.0f, 1.0f);
        g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::plain));
        g.setColour (flowAlphaTimes (flowLightGrey, k));
        g.drawText (favourite ? keepText + " " + juce::String::charToString (flowHeart) : keepText, keepBox, juce::Justification::centred, false);
    }

    if (hoverRow >= 0 && hoverStage >= 0)
    {
        g.setColour (flowHoverWash);
        g.fillRect (cellArea (hoverRow, hoverStage));
    }
}

void FlowStrip::paintCompact (juce::Graphics& g)
{
    const int h = getHeight();
    const float n = (float) (h - 4) / 3.0f;
    const int k = juce::jlimit (0, rowCount - 1, currentRow);
    const float keepAlpha = noRowSends() ? 0.35f : 1.0f;
    const juce::Colour statusGrey (0xcc808080);
    auto stacked = [n] (int row) { return ((float) displayPosition (row) + 0.5f) * n + 2.0f; };
    const std::array<RowLook, rowCount> looks { rowLook (melodic), rowLook (rhythm), rowLook (chord) };

    const auto playerColumn = stageX (player);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    for (const int row : { melodic, rhythm, chord })
    {
        const auto& look = looks[(std::size_t) row];
        g.setColour (rows[(std::size_t) row].muted ? flowMutedGrey.withAlpha ((juce::uint8) 89)
                                                   : look.colour.withAlpha ((juce::uint8) (look.faded ? 89 : (row == k ? 255 : 178))));
        g.drawText (juce::String::charToString (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) rowWords[row][0])),
                    playerColumn.getX() + 4, (int) (stacked (row) - 6.0f), playerColumn.getWidth() - 4, 12,
                    juce::Justification::centredLeft, false);
    }

    for (int stage = style; stage < stageCount; ++stage)
    {
        const auto column = stageX (stage);
        if (column.isEmpty())
            continue;
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.setColour (hoverStage == stage ? flowLightGrey : flowHeaderColour);
        g.drawText (stageWords[stage], column.getX() + 2, 0, 52, h, juce::Justification::centredLeft, false);
        const int content = column.getX() + 54;
        if (stage == write || stage == vary || stage == keep || stage == send)
        {
            g.setColour (flowAlphaTimes (flowHeaderColour, keepAlpha));
            g.drawLine ((float) column.getX() - 7.0f, (float) h / 2.0f, (float) column.getX() - 1.0f, (float) h / 2.0f, 1.0f);
        }
        if (stage == receive)
        {
            const juce::Rectangle<float> light ((float) content + 2.0f, (float) h / 2.0f - 3.5f, 7.0f, 7.0f);
            if (receiveGlow > 0.0f)
            {
                g.setColour (flowWithAlphaOf (flowAmber, receiveGlow * keepAlpha));
                g.fillEllipse (light);
            }
            const bool strayOnly = strayGlow > 0.0f && receiveGlow <= 0.0f;
            g.setColour (flowWithAlphaOf (flowAmber, (strayOnly ? std::max (strayGlow, 0.55f) : 0.35f) * keepAlpha));
            g.drawEllipse (light, strayOnly ? 2.0f : 1.0f);
            continue;
        }
        if (stage == keep)
        {
            const juce::Rectangle<float> box ((float) content, 3.0f, (float) (column.getRight() - 2 - content), (float) (h - 6));
            if (box.getWidth() > 0.0f && box.getHeight() > 0.0f)
            {
                if (keepGlow > 0.0f)
                {
                    g.setColour (flowWithAlphaOf (flowAmber, keepGlow * 0.5f * keepAlpha));
                    g.fillRoundedRectangle (box, 3.0f);
                }
                g.setColour (flowAlphaTimes (hoverStage == keep ? flowLightGrey : flowHeaderColour, keepAlpha));
                g.drawRoundedRectangle (box, 3.0f, 1.0f);
                g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
                g.setColour (flowAlphaTimes (flowLightGrey, keepAlpha));
                g.drawText (favourite ? keepText + " " + juce::String::charToString (flowHeart) : keepText, box.toNearestInt(),
                            juce::Justification::centred, false);
            }
            continue;
        }
        for (const int row : { melodic, rhythm, chord })
        {
            const auto& state = rows[(std::size_t) row];
            const auto& look = looks[(std::size_t) row];
            const bool struck = stage == send && look.status.isNotEmpty();
            const float glow = stage == style ? state.styleGlow
                                              : (stage == write ? state.writeGlow : (stage == vary ? state.varyGlow : (struck ? 0.0f : state.sendGlow)));
            const juce::Rectangle<float> light ((float) content + 4.0f, stacked (row) - 3.5f, 7.0f, 7.0f);
            if (glow > 0.0f)
            {
                g.setColour (flowWithAlphaOf (look.colour, look.faded ? glow * 0.35f : glow));
                g.fillEllipse (light);
            }
            g.setColour (look.colour.withAlpha ((juce::uint8) (look.faded ? 61 : (row == k ? 242 : 153))));
            g.drawEllipse (light, 1.0f);
            if (struck)
            {
                g.setColour (statusGrey);
                g.drawLine (light.getX(), light.getBottom(), light.getRight(), light.getY(), 1.0f);
            }
        }
        // A strip narrower than its columns (the smallest windows) ends its last text with an
        // ellipsis at its own edge instead of cutting a word in half there.
        const auto textArea = juce::Rectangle<int> (content + 19, 0, std::max (0, column.getRight() - content - 19), h)
                                  .getIntersection (getLocalBounds());
        const juce::Font f12 (12.0f);
        g.setFont (f12);
        if (stage == style)
        {
            g.setColour (looks[(std::size_t) k].colour.withAlpha ((juce::uint8) 230));
            g.drawText (rows[(std::size_t) k].styleText, textArea, juce::Justification::centredLeft, true);
        }
        else if (stage == send)
        {
            const auto& look = looks[(std::size_t) k];
            if (look.status.isNotEmpty())
            {
                g.setColour (rows[(std::size_t) k].sendsNothing ? flowHeaderColour.withAlpha ((juce::uint8) (flowHeaderColour.getAlpha() / 2))
                                                                : statusGrey);
                drawTextAbbreviated (g, look.status, textArea, juce::Justification::centredLeft);
            }
            else if (k == melodic && ! melodicChips.empty())
                drawRouteChips (g, f12, textArea, 1.0f);
            else
            {
                g.setColour (flowLightGrey);
                g.drawText (rows[(std::size_t) k].routeText, textArea, juce::Justification::centredLeft, true);
            }
        }
    }

    if (hoverStage >= 0)
    {
        g.setColour (flowHoverWash);
        g.fillRect (stageX (hoverStage));
    }
}

void FlowStrip::resized()
{
    layoutStale = true;
}
} // namespace Gui
