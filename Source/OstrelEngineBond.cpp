// The engine's side of a bond: its sync and host, membership in the instance's "unifiedLocal"
// tree, the shared transport and the two shared keys.
//
// Threads: message thread, except followBondTransport, which any thread may call (it reads the
// bond page through the sync's lock-free reader).

#include "Ostrel.h"

#include "OstrelProcessor.h"
#include "Service/State/StateTree.h"
#include "Service/State/WrapperProfile.h"

namespace
{
const juce::Identifier roleId { "role" };
const juce::Identifier emitId { "emit" };
const juce::Identifier groupId { "groupId" };
const juce::Identifier groupNameId { "groupName" };
const juce::Identifier lastSeenRevisionId { "lastSeenRevision" };

constexpr std::uint64_t allParts = (std::uint64_t (1) << 48) - 1;

juce::String plainHex (const Service::BondToken& token)
{
    return juce::String::toHexString (token.data(), (int) token.size(), 0);
}

bool isStandalone (const OstrelProcessor& processor)
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}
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
        brainSyncForReaders.store (brainSyncService.get());
    }
    return *brainSyncService;
}

int OstrelEngine::bondRole() const
{
    const auto local = state.getChildWithName (ostrel::ids::unifiedLocal);
    return local.isValid() ? StateTree::readInt (local[roleId], 0) : 0;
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
    return name.isNotEmpty() && name != "Unknown" ? name : juce::String ("Unknown");
}

int OstrelEngine::transportSourceKind (int wrapperType)
{
    if (wrapperType != (int) juce::AudioProcessor::wrapperType_Standalone)
        return 1;
    const auto& profile = wrapperProfileFor (wrapperType);
    const bool external = profile.flags[0]
                       && (profile.firstText.isNotEmpty() || profile.secondText.isNotEmpty() || profile.hasColour);
    return external ? 1 : 2;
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

    // A bond that could not be reached yet is kept until its rejoin gives up.
    if (brainSyncService != nullptr && brainSyncService->isRejoinPending())
        return;

    tree.removeProperty (groupId, nullptr);
    tree.removeProperty (lastSeenRevisionId, nullptr);
    tree.removeProperty (groupNameId, nullptr);
}

void OstrelEngine::reassertBondMembership_()
{
    refreshBondOutput_();
    if (bondRole() == 0)
        bondJoinedMs = juce::Time::currentTimeMillis();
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
    auto mask = allParts;

    if (inBond)
    {
        const auto local = state.getChildWithName (ostrel::ids::unifiedLocal);
        if (local.isValid() && local.hasProperty (emitId))
            mask = (std::uint64_t) StateTree::readInt64 (local[emitId], (juce::int64) allParts) & allParts;
    }

    bondEmitMask.store (mask);
    bool playingNow = false;
    std::int64_t position = -1;
    bondClocked.store (followBondTransport (playingNow, position));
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

//==============================================================================
std::uint64_t OstrelEngine::BrainHost::contentRevision()
{
    return (std::uint64_t) engine.editChangeSerial.load();
}

juce::ValueTree OstrelEngine::BrainHost::captureSnapshot()
{
    auto copy = engine.apvts.copyState();
    copy.removeChild (copy.getChildWithName (ostrel::ids::unifiedLocal), nullptr);
    return copy;
}

bool OstrelEngine::BrainHost::adoptBrainSnapshot (const juce::ValueTree& snapshot)
{
    if (! snapshot.isValid() || ! snapshot.hasType (ostrel::ids::root))
        return false;

    // The repair of an adopted state writes the global macros instead of reading them.
    const bool wasAdopting = engine.adoptingBondState.exchange (true);
    auto tree = snapshot.createCopy();
    engine.load (tree, "brain", "adoptBrainSnapshot", false, false, {}, false, true);
    engine.adoptingBondState.store (wasAdopting);
    return true;
}

bool OstrelEngine::BrainHost::leads() const
{
    return engine.bondRole() != 0;
}

void OstrelEngine::BrainHost::exchangeTransport (Service::BrainSync::Bus& bus)
{
    if (! leads() || ! bus.ownsSlot())
        return;

    Service::BondTransportFields fields;
    fields.playing = engine.running.load();
    fields.step = engine.stepClock.absoluteStep();
    fields.tempo = engine.currentTempo.load();
    bus.view().writeTransport (fields, bus.token);
}

void OstrelEngine::BrainHost::exchangeKeys (Service::BrainSync::Bus& bus)
{
    auto* transpose = engine.apvts.getRawParameterValue ("NOTE:TRANSPOSE");
    auto* rootKey = engine.apvts.getRawParameterValue ("NOTE:ROOTKEY");
    if (transpose == nullptr || rootKey == nullptr)
        return;

    auto view = bus.view();

    if (leads())
    {
        // Written only when they changed, so that followers see a new record only then.
        const auto accepted = engine.acceptedInputNotes.load(), ignored = engine.ignoredInputNotes.load();
        auto& counts = engine.bondPublishedNoteCounts;
        if (! counts.valid || counts.first != accepted || counts.second != ignored)
        {
            view.writeActivity (accepted, ignored, bus.token);
            counts = { accepted, ignored, true };
        }

        const auto t = (std::int32_t) std::lround (transpose->load()), r = (std::int32_t) std::lround (rootKey->load());
        auto& keys = engine.bondPublishedKey;
        if (! keys.valid || keys.first != t || keys.second != r)
        {
            view.writeKeys (t, r, bus.token);
            keys = { t, r, true };
        }
        return;
    }

    const auto record = view.readKeys();
    if (! record.valid || record.seq == engine.bondAdoptedSequence || record.writer == bus.token)
        return;

    engine.bondAdoptedSequence = record.seq;
    for (const auto& [id, value] : { std::pair<const char*, int> { "NOTE:TRANSPOSE", record.first },
                                     std::pair<const char*, int> { "NOTE:ROOTKEY", record.second } })
        if (auto* parameter = engine.apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
}

bool OstrelEngine::BrainHost::driveHostTransport (int requestCode)
{
    if (requestCode == 1)
        engine.requestPlay();
    else if (requestCode == 2 || requestCode == 3)
        engine.requestStop();
    else
        return false;
    return true;
}

void OstrelEngine::BrainHost::reviewMembership()
{
    engine.refreshBondOutput_();
}
