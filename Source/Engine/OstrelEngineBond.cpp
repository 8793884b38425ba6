// The engine's side of a bond: its sync and host, membership in the instance's "unifiedLocal"
// tree, the choice of the bond's lead, the shared transport, the two shared keys, snapshots and
// the review of its own membership.
//
// Threads: message thread, except followBondTransport, which any thread may call (it reads the
// bond page through the sync's lock-free reader).

#include "Ostrel.h"

#include "OstrelProcessor.h"
#include "Service/State/OutputRouting.h"
#include "Service/State/StateTree.h"
#include "Service/State/WrapperProfile.h"
#include "Utility/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace
{
const juce::Identifier roleId { "role" };
const juce::Identifier emitId { "emit" };
const juce::Identifier primaryId { "primary" };
const juce::Identifier primaryClaimId { "primaryClaim" };
const juce::Identifier groupId { "groupId" };
const juce::Identifier groupNameId { "groupName" };
const juce::Identifier lastSeenRevisionId { "lastSeenRevision" };
const juce::Identifier trigSeedId { "trigSeed" };
const juce::Identifier timeSigNumeratorId { "timeSigNumerator" };
const juce::Identifier timeSigDenominatorId { "timeSigDenominator" };

constexpr std::uint64_t allParts = (std::uint64_t (1) << 48) - 1;
constexpr std::uint64_t chordBits = 0xFFFFull, melodicBits = 0xFFFF0000ull, rhythmBits = 0xFFFF00000000ull;
constexpr std::int64_t rejoinGraceMs = 3'000;
constexpr double transpositionTolerance = 0.0005;
constexpr double tickSeconds = 0.016;

// Kept by each member when it adopts a bond snapshot; the key pair is also shared live.
const char* const keptLocalParameters[] = { "MASTER:VOLUME", "NOTE:TRANSPOSE", "NOTE:ROOTKEY" };
const char* const sharedKeyParameters[] = { "NOTE:TRANSPOSE", "NOTE:ROOTKEY" };

juce::String plainHex (const Service::BondToken& token)
{
    return juce::String::toHexString (token.data(), (int) token.size(), 0);
}

bool isStandalone (const OstrelProcessor& processor)
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

int roleOfMask (std::uint64_t mask) noexcept
{
    return ((mask & chordBits) != 0 ? 1 : 0) | ((mask & melodicBits) != 0 ? 2 : 0) | ((mask & rhythmBits) != 0 ? 4 : 0);
}

/** Steps per quarter note of the "SPEED" setting; 4 outside its range. */
double stepsPerBeat (float speed) noexcept
{
    static constexpr double table[] = { 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 };
    if (! std::isfinite (speed) || speed < 0.0f || speed >= 7.0f)
        return 4.0;
    return table[(int) speed];
}

/** Claims and join times compare as unsigned 64-bit values. */
std::uint64_t unsignedOf (std::int64_t value) noexcept { return (std::uint64_t) value; }
} // namespace

//==============================================================================
Service::BrainSync& OstrelEngine::brainSync()
{
    if (brainSyncService == nullptr)
    {
        brainHost = std::make_unique<BrainHost> (*this);
        brainSyncService = std::make_unique<Service::BrainSync> (brainHost.get());
        brainSyncService->onRejoined = [weak = juce::WeakReference<OstrelEngine> (this)]
        {
            if (auto* engine = weak.get())
                engine->reassertBondMembership_();
        };
        // A page that another process cut short ends the membership: this instance plays all
        // its parts again on its own clock.
        brainSyncService->onPageLost = [weak = juce::WeakReference<OstrelEngine> (this)]
        {
            if (auto* engine = weak.get())
            {
                engine->refreshBondOutput_();
                engine->sendChangeMessage();
            }
        };
        brainSyncForReaders.store (brainSyncService.get());
    }
    return *brainSyncService;
}

int OstrelEngine::bondRole() const
{
    const auto local = state.getChildWithName (ostrel::ids::unifiedLocal);
    return local.isValid() ? StateTree::readInt (local[roleId], 0) : 0;
}

std::uint64_t OstrelEngine::bondEmitMask() const
{
    const auto local = state.getChildWithName (ostrel::ids::unifiedLocal);
    if (local.isValid() && local.hasProperty (emitId))
        return (std::uint64_t) StateTree::readInt64 (local[emitId], 0) & allParts;

    const int role = bondRole();
    return ((role & 1) != 0 ? chordBits : 0) | ((role & 2) != 0 ? melodicBits : 0) | ((role & 4) != 0 ? rhythmBits : 0);
}

bool OstrelEngine::bondPrimary() const
{
    const auto local = state.getChildWithName (ostrel::ids::unifiedLocal);
    return local.isValid() && (bool) local.getProperty (primaryId, false);
}

std::int64_t OstrelEngine::bondPrimaryClaim() const
{
    const auto local = state.getChildWithName (ostrel::ids::unifiedLocal);
    return local.isValid() ? StateTree::readInt64 (local[primaryClaimId], 0) : 0;
}

void OstrelEngine::setBondEmit (std::uint64_t mask)
{
    mask &= allParts;
    auto local = unifiedLocalTree();
    const bool changed = ! local.hasProperty (emitId) || (std::uint64_t) StateTree::readInt64 (local[emitId], 0) != mask;
    const int role = roleOfMask (mask);

    local.setProperty (emitId, (juce::int64) mask, nullptr);
    local.setProperty (roleId, role, nullptr);

    if (brainSyncService != nullptr && brainSyncService->isConnected())
    {
        auto& bus = brainSyncService->connection();
        bus.view().setEmitMask (bus.slotIndex, bus.token, mask);
        bus.view().setRole (bus.slotIndex, bus.token, (std::uint8_t) role);
    }

    if (changed)
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));

    refreshBondOutput_();
}

void OstrelEngine::setBondPrimary (bool primary, std::int64_t claim)
{
    auto local = unifiedLocalTree();
    const bool changed = bondPrimary() != primary || bondPrimaryClaim() != claim;

    local.setProperty (primaryId, primary, nullptr);
    local.setProperty (primaryClaimId, (juce::int64) claim, nullptr);

    if (brainSyncService != nullptr && brainSyncService->isConnected())
    {
        auto& bus = brainSyncService->connection();
        bus.view().setDirector (bus.slotIndex, bus.token, primary);
        bus.view().setClaim (bus.slotIndex, bus.token, claim);
    }

    if (changed)
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));

    refreshBondOutput_();
    sendChangeMessage();
}

void OstrelEngine::claimBondPrimary()
{
    if (brainSyncService == nullptr || ! brainSyncService->isConnected())
        return;

    std::int64_t highest = 0;
    for (const auto& member : brainSyncService->members())
        if (! member.stale)
            highest = std::max (highest, member.claim);

    setBondPrimary (true, highest + 1);
}

OstrelEngine::BondLead OstrelEngine::findBondLead() const
{
    BondLead lead;
    if (brainSyncService == nullptr || ! brainSyncService->isConnected())
        return lead;

    const auto members = brainSyncService->members();
    const Service::BrainSync::Member* chosen = nullptr;

    auto strongest = [&] (auto&& eligible)
    {
        const Service::BrainSync::Member* best = nullptr;
        for (const auto& m : members)
            if (eligible (m) && (best == nullptr || unsignedOf (m.claim) > unsignedOf (best->claim)))
                best = &m;
        return best;
    };

    // Tier 1: a free-running standalone member that follows the bond keeps the time.
    chosen = strongest ([] (const auto& m) { return m.alive && ! m.stale && m.follows && m.kind == 2; });
    bool standaloneTier = chosen != nullptr;

    // Tier 2: the strongest director.
    if (chosen == nullptr)
        chosen = strongest ([] (const auto& m) { return m.alive && ! m.stale && m.director; });

    if (chosen == nullptr)
    {
        // Nobody is chosen by age while a member's liveness is still open.
        for (const auto& m : members)
            if (! m.self && ! m.alive && ! m.stale && ! m.silent)
                return lead;

        const auto now = juce::Time::currentTimeMillis();
        const bool selfInGrace = bondRejoinedAt_ != 0 && now - bondRejoinedAt_ < rejoinGraceMs;
        auto age = [] (const Service::BrainSync::Member& m) {
            return m.joinTime == 0 ? std::numeric_limits<std::uint64_t>::max() : unsignedOf (m.joinTime);
        };

        for (const auto& m : members)
        {
            if (! m.alive || m.stale || (m.self && selfInGrace))
                continue;
            if (chosen == nullptr || age (m) < age (*chosen)
                || (age (m) == age (*chosen)
                    && std::strcmp (Service::dashedTokenString (m.token).toRawUTF8(),
                                    Service::dashedTokenString (chosen->token).toRawUTF8()) < 0))
                chosen = &m;
        }

        if (chosen == nullptr)
            return lead;

        lead.found = true;
        lead.self = chosen->self;
        lead.standaloneLead = chosen->kind == 2;
        lead.claim = 0;
        lead.trackName = chosen->trackName;
        lead.instanceName = chosen->instanceName;
        return lead;
    }

    lead.found = true;
    lead.self = chosen->self;
    lead.standaloneLead = standaloneTier || chosen->kind == 2;
    lead.claim = chosen->claim;
    lead.trackName = chosen->trackName;
    lead.instanceName = chosen->instanceName;
    return lead;
}

bool OstrelEngine::leadsBond() const
{
    if (brainSyncService == nullptr || ! brainSyncService->isConnected())
        return bondPrimary();
    const auto lead = findBondLead();
    return lead.found ? lead.self : bondPrimary();
}

int OstrelEngine::firstFreeBondPart() const
{
    if (brainSyncService == nullptr || ! brainSyncService->isConnected())
        return 0;

    const auto members = brainSyncService->members();
    if (members.empty())
        return 2;

    int sent = 0;
    for (const auto& m : members)
        if (! m.self && ! m.stale)
            sent |= m.role;

    for (const int part : { 2, 1, 4 })
        if ((sent & part) == 0)
            return part;
    return 0;
}

namespace enginebond
{
/** How many consecutive channels a melodic device spreads its notes over for a distribute
    setting: its own channel alone, then one more channel per step in each of the setting's
    three ranges; never more than the 16 there are. */
int spreadChannelCount (int distribute) noexcept
{
    int count = 1;
    if (distribute >= 1 && distribute <= 15)
        count = distribute + 1;
    else if (distribute >= 16 && distribute <= 30)
        count = distribute - 14;
    else if (distribute > 30)
        count = distribute - 29;
    return std::min (count, 16);
}
} // namespace enginebond

juce::Array<int> OstrelEngine::partOutputChannels (int part) const
{
    std::uint16_t used = 0;
    auto add = [&used] (int channel) {
        if (channel >= 1 && channel <= 16)
            used = (std::uint16_t) (used | (1u << (channel - 1)));
    };

    if (part == 2 && routing != nullptr)
    {
        for (int voice = 0; voice < Service::OutputRouting::voiceCount; ++voice)
            add (routing->voiceRoute (voice).routedChannel);
    }
    else if (part == 1)
    {
        const std::pair<int, int> devices[] = { { channelA.load(), distributeA.load() },
                                                { channelB.load(), distributeB.load() } };
        for (const auto& [channel, distribute] : devices)
        {
            if (channel <= 0)
                continue; // the device does not send
            const int first = std::min (channel, 16);
            const int count = enginebond::spreadChannelCount (distribute);
            for (int i = 0; i < count; ++i)
                add (((first - 1 + i) % 16) + 1);
        }
    }
    else if (part == 0 && routing != nullptr)
    {
        add (routing->chordChannel());
    }

    juce::Array<int> channels;
    for (int channel = 1; channel <= 16; ++channel)
        if ((used & (1u << (channel - 1))) != 0)
            channels.add (channel);
    return channels;
}

Service::BrainSync::Transport OstrelEngine::readBondTransport() const
{
    if (brainSyncService == nullptr)
        return {};
    return brainSyncService->readTransport();
}

std::int64_t OstrelEngine::contentSignature() const
{
    auto piece = [] (const juce::ValueTree& tree) -> juce::String {
        if (! tree.isValid())
            return "-";
        const auto xml = tree.createXml();
        return xml != nullptr ? xml->toString() : juce::String ("-");
    };

    const auto melodic = state.getChildWithName ("melodic");
    const auto text = piece (melodic.getChildWithName ("pattern")) + "|" + piece (melodic.getChildWithName ("antiPattern"))
                      + "|" + piece (state.getChildWithName ("rhythm")) + "|" + piece (state.getChildWithName ("chord")) + "|";
    return text.hashCode64();
}

juce::String OstrelEngine::instanceName() const
{
    const auto& profile = wrapperProfileFor ((int) processor.wrapperType);
    if (profile.instanceName.isNotEmpty())
        return profile.instanceName;
    if (isStandalone (processor))
        return "Ostrel App";

    const juce::PluginHostType host;
    const juce::String name (host.getHostDescription());
    return name != "Unknown" ? name : juce::String();
}

int OstrelEngine::transportSourceKind (int wrapperType)
{
    if (wrapperType != (int) juce::AudioProcessor::wrapperType_Standalone)
        return 1;
    return wrapperProfileFor (wrapperType).overridesBondTransport() ? 1 : 2;
}

void OstrelEngine::storeBondMembership (juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    if (brainSyncService != nullptr && brainSyncService->isConnected())
    {
        const auto& bus = brainSyncService->connection();
        tree.setProperty (groupId, plainHex (bus.groupId), nullptr);
        tree.setProperty (lastSeenRevisionId, (juce::int64) brainSyncService->lastKnownRevision(), nullptr);
        tree.setProperty (groupNameId, bus.view().groupName(), nullptr);
        return;
    }

    // A bond that could not be reached yet is kept until its rejoin succeeds.
    if (brainSyncService != nullptr && brainSyncService->isRejoinPending())
        return;

    tree.removeProperty (groupId, nullptr);
    tree.removeProperty (lastSeenRevisionId, nullptr);
    tree.removeProperty (groupNameId, nullptr);
}

void OstrelEngine::restoreBrainMembership()
{
    const auto local = state.getChildWithName (ostrel::ids::unifiedLocal);
    const auto id = local.isValid() ? Service::tokenFromText (local[groupId].toString()) : std::nullopt;
    if (! id.has_value() || Service::isZeroToken (*id))
        return;

    auto& sync = brainSync();
    if (sync.isConnected())
        return;

    const auto revision = (std::uint64_t) std::max<std::int64_t> (0, StateTree::readInt64 (local[lastSeenRevisionId], 0));
    const int kind = transportSourceKind ((int) processor.wrapperType);

    auto status = sync.join (*id, kind, instanceName(), revision);
    if (status == Service::BrainSync::noSuchGroup)
    {
        // A free-running app waits for the bond to come back; a plug-in instance whose bond
        // ended with the session (its last member left and the page went) starts it again under
        // the same id and name, so the other members find it when they are restored.
        if (kind == 2)
        {
            sync.scheduleRejoin (*id, revision, instanceName(), kind);
            return;
        }
        const auto name = local[groupNameId].toString().fromLastOccurrenceOf ("/", false, false);
        status = sync.start (name, 1, instanceName(), *id, revision);
    }

    if (status == Service::BrainSync::joined)
        reassertBondMembership_();
    else
        std::fprintf (stderr, "OstrelEngine: could not rejoin brain group %s (status %d)\n",
                      local[groupId].toString().toRawUTF8(), status);
}

void OstrelEngine::reassertBondMembership_()
{
    setBondEmit (bondEmitMask());
    setBondPrimary (bondPrimary(), bondPrimaryClaim());
    bondRejoinedAt_ = bondPrimary() ? 0 : juce::Time::currentTimeMillis();
    publishTrackName_();
    auto local = unifiedLocalTree();
    storeBondMembership (local);
}

void OstrelEngine::publishTrackName_()
{
    if (brainSyncService == nullptr || ! brainSyncService->isConnected())
        return;

    const auto name = trackName.load();
    const auto published = publishedTrackName.load();
    if (name == nullptr || (published != nullptr && *published == *name))
        return;

    publishedTrackName.store (name);
    auto& bus = brainSyncService->connection();
    bus.view().setTrackName (bus.slotIndex, bus.token, *name);
}

void OstrelEngine::refreshBondOutput_()
{
    const bool inBond = brainSyncService != nullptr && brainSyncService->isConnected();
    bondEmitCache_.store (inBond ? bondEmitMask() : allParts);

    bool playingNow = false;
    std::int64_t position = -1;
    const bool following = followBondTransport (playingNow, position);
    if (! following && bondTransportActive_.load())
        applyBondTransport_ ({});
    bondClocked.store (following);

    bondReceiving_.store (inBond && ! leadsBond());
}

bool OstrelEngine::followBondTransport (bool& playingOut, std::int64_t& positionOut) const noexcept
{
    const auto* sync = brainSyncForReaders.load();
    if (sync == nullptr || ! sync->isConnected() || ! isStandalone (processor))
        return false;
    if (wrapperProfileFor ((int) processor.wrapperType).overridesBondTransport())
        return false;

    // The role lives in the state tree, which only the message thread may walk; elsewhere the
    // flag that the message thread derived from it stands in.
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    const bool onMessageThread = manager != nullptr && manager->isThisTheMessageThread();
    if (onMessageThread ? bondRole() != 0 : ! bondClocked.load())
        return false;

    const auto record = sync->readTransport();
    playingOut = record.valid && record.playing;
    positionOut = record.valid ? (std::int64_t) record.step : -1;
    return true;
}

void OstrelEngine::applyBondTransport_ (const Service::BrainSync::Transport& record)
{
    auto stopFollowing = [this] {
        if (! bondFollowing_)
            return;
        bondStarted_.store (false);
        bondFollowing_ = false;
        prepareStop();
    };

    // The page is outside input: a tempo that is not a finite positive number is no tempo.
    if (! record.valid || ! (record.tempo > 0.0) || ! std::isfinite (record.tempo))
    {
        stopFollowing();
        bondTransportActive_.store (false);
        return;
    }

    bondTransportCells.tempo.store (record.tempo);
    auto* speed = apvts.getRawParameterValue ("SPEED");
    const double s = stepsPerBeat (speed != nullptr ? speed->load() : 4.0f);
    bondTransportActive_.store (true);

    if (! record.playing)
    {
        stopFollowing();
        return;
    }

    const double lead = record.tempo * tickSeconds / 60.0;

    if (bondFollowing_)
    {
        if (record.bar != bondLastBar_)
        {
            bondLastBar_ = record.bar;
            bondResyncPending_ = true;
        }
        if (record.step == bondLastStep_)
            return;
        bondLastStep_ = record.step;
        if (bondResyncPending_)
        {
            bondResyncPending_ = false;
            bondTransportCells.correctionTarget.store (lead + (double) record.step / s);
        }
        return;
    }

    preparePlay();
    bondTransportCells.startPosition.store (lead + (double) record.step / s);
    bondStarted_.store (true);
    bondFollowing_ = true;
    bondLastBar_ = record.bar;
    bondLastStep_ = record.step;
    bondResyncPending_ = false;
}

//==============================================================================
std::uint64_t OstrelEngine::BrainHost::contentRevision()
{
    return (std::uint64_t) engine.editChangeSerial.load();
}

juce::ValueTree OstrelEngine::BrainHost::captureSnapshot()
{
    if (! engine.state.isValid())
        return {};

    auto copy = engine.state.createCopy();
    copy.removeChild (copy.getChildWithName (ostrel::ids::unifiedLocal), nullptr);
    Service::VariantManager::fillSlotsLeftToParts (copy.getChildWithName (ostrel::ids::variants));

    // What each instance sets up for itself (its window, devices, tempo and routing) stays out
    // of what the bond shares.
    for (const char* name : ostrel::rootProperties::view)
        copy.removeProperty (name, nullptr);
    for (const char* name : ostrel::rootProperties::setup)
        copy.removeProperty (name, nullptr);
    for (const char* name : ostrel::rootProperties::hostState)
        copy.removeProperty (name, nullptr);
    return copy;
}

bool OstrelEngine::BrainHost::adoptBrainSnapshot (const juce::ValueTree& snapshot)
{
    if (! snapshot.isValid() || snapshot.getType() != engine.state.getType())
        return false;

    const auto ownLocal = engine.state.getChildWithName (ostrel::ids::unifiedLocal).createCopy();
    const auto trigSeed = snapshot[trigSeedId];
    const bool hasTrigSeed = snapshot.hasProperty (trigSeedId);

    std::vector<std::pair<const char*, juce::var>> kept;
    for (const char* id : keptLocalParameters)
    {
        const auto param = engine.state.getChildWithProperty (ostrel::ids::id, juce::String (id));
        if (param.isValid() && param.hasProperty (ostrel::ids::value))
            kept.emplace_back (id, param[ostrel::ids::value]);
    }

    // The repair of an adopted state writes the global macros instead of reading them.
    const bool wasAdopting = engine.adoptingBondState.exchange (true);
    auto tree = snapshot.createCopy();
    engine.load (tree, ostrel::editSources::brain, "adoptBrainSnapshot", false, false, {}, false, false);
    engine.adoptingBondState.store (wasAdopting);

    if (hasTrigSeed)
        engine.state.setProperty (trigSeedId, trigSeed, nullptr);

    for (const auto& [id, value] : kept)
    {
        auto param = engine.state.getChildWithProperty (ostrel::ids::id, juce::String (id));
        if (param.isValid())
            param.setProperty (ostrel::ids::value, value, nullptr);
    }

    if (ownLocal.isValid())
    {
        engine.state.removeChild (engine.state.getChildWithName (ostrel::ids::unifiedLocal), nullptr);
        engine.state.appendChild (ownLocal, nullptr);
    }
    return true;
}

void OstrelEngine::BrainHost::writeTransport_ (Service::BrainSync::Bus& bus)
{
    auto* speed = engine.apvts.getRawParameterValue ("SPEED");
    const double s = stepsPerBeat (speed != nullptr ? speed->load() : 4.0f);
    const auto step = engine.stepClock.absoluteStep();

    int numerator = StateTree::readInt (engine.state[timeSigNumeratorId], 4);
    int denominator = StateTree::readInt (engine.state[timeSigDenominatorId], 4);
    if (numerator < 2)
        numerator = 1;
    if (denominator <= 0)
        denominator = 4;

    Service::BondTransportFields fields;
    fields.playing = engine.running.load();
    fields.step = std::max<std::int64_t> (step, 0);
    fields.tempo = engine.currentTempo.load();

    // The position in quarter notes, as the step counter places it.
    const double beatLength = 4.0 / denominator;
    const double barLength = beatLength * numerator;
    const double position = step >= 0 ? (double) step / s : -1.0;
    if (position >= 0.0 && std::isfinite (position) && position < 1.0e15)
    {
        const double bars = std::trunc (position / barLength);
        fields.bar = (std::int32_t) std::min (bars + 1.0, (double) std::numeric_limits<std::int32_t>::max());
        const double intoBar = position - bars * barLength;
        fields.beat = (std::int32_t) std::fmod (std::floor (intoBar / beatLength), (double) numerator) + 1;
    }

    bus.view().writeTransport (fields, bus.token);
}

void OstrelEngine::BrainHost::exchangeTransport (Service::BrainSync::Bus& bus)
{
    const auto page = bus.view();

    // The member with its transport from outside in the lowest occupied slot writes.
    int writer = -1;
    for (int i = 0; i < Service::BondControlPage::slotCount && writer < 0; ++i)
        if (page.slotKind (i) == 1)
            writer = i;

    if (writer >= 0 && writer == bus.slotIndex && bus.ownsSlot())
    {
        writeTransport_ (bus);
        return;
    }

    bool playing = false;
    std::int64_t position = -1;
    if (! engine.followBondTransport (playing, position))
        return;

    const auto record = page.readTransport();
    if (record.valid && record.tempo > 0.0 && std::abs (record.tempo - engine.currentTempo.load()) > transpositionTolerance)
        engine.updateBpm (record.tempo);
    engine.applyBondTransport_ (record);
}

void OstrelEngine::BrainHost::exchangeKeys (Service::BrainSync::Bus& bus)
{
    const bool lead = engine.leadsBond();
    engine.bondReceiving_.store (! lead);

    auto rounded = [this] (const char* id) {
        auto* value = engine.apvts.getRawParameterValue (id);
        const float v = value != nullptr ? value->load() : 0.0f;
        return std::isfinite (v) ? (std::int32_t) std::lround (std::clamp (v, -1.0e6f, 1.0e6f)) : 0;
    };

    auto view = bus.view();

    if (lead)
    {
        if (! bus.ownsSlot())
            return;

        // Written only when they changed, so that followers see a new record only then; a
        // write that met another writer inside the record is tried again on the next tick.
        const auto accepted = engine.acceptedInputNotes.load(), ignored = engine.ignoredInputNotes.load();
        auto& counts = engine.bondPublishedNoteCounts;
        if ((! counts.valid || counts.first != accepted || counts.second != ignored)
            && view.writeActivity (accepted, ignored, bus.token))
            counts = { accepted, ignored, true };

        const auto t = rounded ("NOTE:TRANSPOSE"), r = rounded ("NOTE:ROOTKEY");
        auto& keys = engine.bondPublishedKey;
        if ((! keys.valid || keys.first != t || keys.second != r) && view.writeKeys (t, r, bus.token))
            keys = { t, r, true };
        return;
    }

    const auto record = view.readKeys();
    if (! record.valid || record.seq == engine.bondAdoptedSequence)
        return;
    engine.bondAdoptedSequence = record.seq;

    // Taking the lead's keys is no edit of this instance's: the sync is told, so the echo does
    // not go back out as a whole snapshot.
    const auto before = contentRevision();
    const std::int32_t values[] = { record.first, record.second };
    for (int i = 0; i < 2; ++i)
    {
        auto param = engine.state.getChildWithProperty (ostrel::ids::id, juce::String (sharedKeyParameters[i]));
        if (param.isValid() && (! param.hasProperty (ostrel::ids::value) || rounded (sharedKeyParameters[i]) != values[i]))
            param.setProperty (ostrel::ids::value, values[i], nullptr);
    }
    if (engine.brainSyncService != nullptr)
        engine.brainSyncService->absorbHostRevision (before, contentRevision());
}

bool OstrelEngine::BrainHost::driveHostTransport (int requestCode)
{
    if (isStandalone (engine.processor) || requestCode < 1 || requestCode > 3)
        return false;

    const auto control = engine.processor.hostTransportControl();
    if (control.host == nullptr)
        return false;

    if (requestCode == 1)
    {
        if (auto* start = control.requestStart != nullptr ? control.requestStart : control.requestContinue)
        {
            start (control.host);
            return true;
        }
        return false;
    }

    if (auto* stop = control.requestStop != nullptr ? control.requestStop : control.requestPause)
    {
        stop (control.host);
        return true;
    }
    return false;
}

void OstrelEngine::BrainHost::reviewMembership()
{
    auto* sync = engine.brainSyncService.get();
    if (sync == nullptr)
        return;

    // A member whose slot was taken while its message thread stalled takes a new one.
    if (sync->isConnected() && ! sync->connection().ownsSlot())
    {
        const int kind = transportSourceKind ((int) engine.processor.wrapperType);
        if (sync->reclaimSlot (kind, engine.instanceName()))
        {
            Utility::log ("%s", "bond: lost our slot and took a new one - the message thread must have stalled past the stale threshold");
            engine.setBondEmit (engine.bondEmitMask());
            engine.setBondPrimary (engine.bondPrimary(), engine.bondPrimaryClaim());
            engine.publishedTrackName.store (std::make_shared<const juce::String>());
            engine.publishTrackName_();
            engine.refreshBondOutput_();
        }
        else if (! sync->connection().ownsSlot())
        {
            Utility::log ("%s", "bond: evicted and the bond is full - this instance is no longer a member");
        }
    }

    engine.publishTrackName_();

    if (! sync->isConnected())
        return;

    const auto members = sync->members();

    if (! engine.bondPrimary())
    {
        // Succession: nobody live holds the flag, and the choice by age falls on this instance.
        const bool directed = std::any_of (members.begin(), members.end(),
                                           [] (const auto& m) { return m.director && ! m.stale; });
        if (! directed)
        {
            const auto lead = engine.findBondLead();
            if (lead.found && lead.self && lead.claim == 0)
            {
                engine.setBondPrimary (true, 0);
                Utility::log ("%s", "bond: no Director held the flag; succeeded to it by age (tier 3)");
            }
        }
    }
    else
    {
        // Yielding: a stronger director elsewhere keeps the flag.
        const auto ownClaim = unsignedOf (engine.bondPrimaryClaim());
        const auto& bus = sync->connection();
        std::uint64_t ownJoin = 0;
        for (const auto& m : members)
            if (m.self)
                ownJoin = unsignedOf (m.joinTime);
        const auto ownToken = Service::dashedTokenString (bus.token);

        for (const auto& m : members)
        {
            if (m.self || m.stale || ! m.director)
                continue;
            const auto claim = unsignedOf (m.claim), join = unsignedOf (m.joinTime);
            const bool stronger = claim > ownClaim
                               || (claim == ownClaim && join > ownJoin)
                               || (claim == ownClaim && join == ownJoin
                                   && std::strcmp (Service::dashedTokenString (m.token).toRawUTF8(), ownToken.toRawUTF8()) < 0);
            if (stronger)
            {
                Utility::log ("%s", "bond: yielding the Lead - another member holds a stronger claim");
                engine.setBondPrimary (false, 0);
                break;
            }
        }
    }

    auto& bus = sync->connection();
    if (bus.ownsSlot())
    {
        const auto control = engine.processor.hostTransportControl();
        const bool offers = control.host != nullptr
                         && (control.requestStart != nullptr || control.requestStop != nullptr
                             || control.requestContinue != nullptr || control.requestPause != nullptr);
        bus.view().setHostControl (bus.slotIndex, bus.token, offers);

        bool playing = false;
        std::int64_t position = -1;
        bus.view().setFollowsBond (bus.slotIndex, bus.token, engine.followBondTransport (playing, position));
    }

    // A following member runs only as the bond runs: its own clock, started before it followed,
    // stops.
    bool playing = false;
    std::int64_t position = -1;
    if (engine.followBondTransport (playing, position) && engine.internalClock.playing.load())
    {
        engine.internalClock.playing.store (false);
        if (! engine.bondFollowing_)
            engine.prepareStop();
    }

    engine.refreshBondOutput_();
}
