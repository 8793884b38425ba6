#pragma once

// The control page of a bond: one shared 4,096-byte file that every member maps read-write and
// reads and writes directly. Processes of other builds may map the same page, so every offset,
// width and constant here is fixed; all integers are little-endian.
//
// Threads: the page is written by other processes at any time. The sequenced records (transport,
// key, activity) may be read from any thread, the audio thread included (no lock, no allocation);
// everything else runs on the message thread. Structural changes (claim, release, header) are
// made only under the bond lock (Service::BrainSync::BondLock).

#include <juce_core/juce_core.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace Service
{
static_assert (std::endian::native == std::endian::little,
               "the control page is little-endian and is accessed in place");

/** A member token or a bond's groupId: 16 bytes in the raw byte order of juce::Uuid. */
using BondToken = std::array<std::uint8_t, 16>;

bool isZeroToken (const BondToken& token) noexcept;
BondToken tokenFromUuid (const juce::Uuid& uuid) noexcept;
/** Lower-case hex in the 8-4-4-4-12 layout, formatted from the bytes (always 36 characters of
    [0-9a-f-]), so it is safe inside a file name. */
juce::String dashedTokenString (const BondToken& token);
/** A token written as 32 hex digits, with or without the dashes of a UUID; nothing otherwise. */
std::optional<BondToken> tokenFromText (const juce::String& text);

/** One sequenced record as read: the transport record of the page. */
struct BondTransportRecord
{
    bool valid = false;
    bool playing = false;
    double tempo = 0.0; // beats per minute
    std::int32_t bar = 0;
    std::int32_t beat = 0;
    std::uint64_t step = 0;
    BondToken writer {};
    std::uint64_t seq = 0;
};

/** The key record (transpose and root key) or the activity record (two note-on counters). */
struct BondPairRecord
{
    bool valid = false;
    std::int32_t first = 0;
    std::int32_t second = 0;
    BondToken writer {};
    std::uint64_t seq = 0;
};

/** The fields a transport writer stores. */
struct BondTransportFields
{
    bool playing = false;
    std::int32_t bar = 0;
    std::int32_t beat = 0;
    std::int64_t step = 0;    // negative values are written as 0
    double tempo = 0.0;       // beats per minute
};

/** What a member writes into the slot it claims. */
struct BondSlotClaim
{
    BondToken token {};
    std::uint8_t kind = 0;
    std::int32_t pid = 0;
    juce::String instanceName;
    std::int64_t nowMs = 0;
};

/** A view of a mapped control page; it does not own the memory. */
class BondControlPage
{
public:
    static constexpr std::size_t pageSize = 4096;
    static constexpr int slotCount = 16;
    static constexpr std::uint32_t currentLayoutVersion = 1;
    static constexpr std::array<char, 4> magicBytes { 'O', 'B', 'U', 'S' };
    static constexpr int staleClaimPauseMs = 300;

    // Header
    static constexpr std::size_t magicOffset = 0x000;
    static constexpr std::size_t layoutVersionOffset = 0x004;
    static constexpr std::size_t groupIdOffset = 0x008;
    static constexpr std::size_t latestRevisionOffset = 0x018;
    static constexpr std::size_t latestWriterOffset = 0x020;
    static constexpr std::size_t headerReservedOffset = 0x030;
    static constexpr std::size_t groupNameOffset = 0x038;
    static constexpr std::size_t groupNameWidth = 32;

    // Member slots
    static constexpr std::size_t slotsOffset = 0x058;
    static constexpr std::size_t slotStride = 96;
    static constexpr std::size_t slotTokenOffset = 0x00;
    static constexpr std::size_t slotKindOffset = 0x10;
    static constexpr std::size_t slotRoleOffset = 0x11;
    static constexpr std::size_t slotDirectorOffset = 0x12;
    static constexpr std::size_t slotPidOffset = 0x14;
    static constexpr std::size_t slotHeartbeatOffset = 0x18;
    static constexpr std::size_t slotLastRevisionOffset = 0x20;
    static constexpr std::size_t slotInstanceNameOffset = 0x28;
    static constexpr std::size_t slotTrackNameOffset = 0x40;
    static constexpr std::size_t slotClaimOffset = 0x58;
    static constexpr std::size_t slotNameWidth = 24;

    // Transport record
    static constexpr std::size_t transportSeqOffset = 0x658;
    static constexpr std::size_t transportPlayingOffset = 0x660;
    static constexpr std::size_t transportBarOffset = 0x664;
    static constexpr std::size_t transportBeatOffset = 0x668;
    static constexpr std::size_t transportStepOffset = 0x670;
    static constexpr std::size_t transportTempoOffset = 0x678;
    static constexpr std::size_t transportWriterOffset = 0x680;
    static constexpr std::uint64_t maxTempoMilli = 1'000'000;

    // Requests and per-slot arrays
    static constexpr std::size_t requestCountOffset = 0x690;
    static constexpr std::size_t requestCodeOffset = 0x698;
    static constexpr std::size_t hostControlOffset = 0x6A0;
    static constexpr std::size_t emitMaskOffset = 0x6B0;
    static constexpr std::size_t slotFlagsOffset = 0x730;
    static constexpr std::size_t joinTimeOffset = 0x780;
    static constexpr std::uint8_t followsBondFlag = 0x01;
    static constexpr std::uint64_t emitMaskBits = 0xFFFF'FFFF'FFFFull;

    // Key and activity records: seq, two i32, writer token
    static constexpr std::size_t keyRecordOffset = 0x740;
    static constexpr std::size_t activityRecordOffset = 0x760;
    static constexpr std::size_t pairFirstOffset = 0x08;
    static constexpr std::size_t pairSecondOffset = 0x0C;
    static constexpr std::size_t pairWriterOffset = 0x10;

    static constexpr int maxReadAttempts = 8;

    BondControlPage() = default;
    /** base must point at pageSize bytes aligned to at least 8. */
    explicit BondControlPage (std::uint8_t* base) noexcept : page (base) {}

    bool isValid() const noexcept { return page != nullptr; }
    std::uint8_t* data() const noexcept { return page; }

    static bool isSlotIndex (int slot) noexcept { return slot >= 0 && slot < slotCount; }
    static std::size_t slotOffset (int slot) noexcept { return slotsOffset + slotStride * (std::size_t) slot; }

    // Header -------------------------------------------------------------------------------
    bool hasMagic() const noexcept;
    bool magicIsZero() const noexcept;
    std::uint32_t layoutVersion() const noexcept;
    BondToken groupId() const noexcept;
    void setGroupId (const BondToken& id) noexcept;
    std::uint64_t latestRevision() const noexcept;
    BondToken latestWriter() const noexcept;
    juce::String groupName() const;
    /** Cut at 32 bytes; called under the bond lock. */
    void setGroupName (const juce::String& name) noexcept;
    /** latestWriter, then latestRevision. Called under the bond lock. */
    void announceRevision (std::uint64_t revision, const BondToken& writer) noexcept;
    /** Magic, layout version, groupId, latestRevision 0, latestWriter and reserved word zero,
        and the name. */
    void writeHeader (const BondToken& id, const juce::String& name) noexcept;

    // Slots --------------------------------------------------------------------------------
    std::uint8_t slotKind (int slot) const noexcept;
    bool isOccupied (int slot) const noexcept { return slotKind (slot) != 0; }
    BondToken slotToken (int slot) const noexcept;
    /** The member with this token owns the slot: the slot is occupied and holds the token. */
    bool ownsSlot (int slot, const BondToken& token) const noexcept;
    std::uint8_t slotRole (int slot) const noexcept;
    bool slotDirector (int slot) const noexcept;
    std::int32_t slotPid (int slot) const noexcept;
    std::uint64_t slotHeartbeat (int slot) const noexcept;
    std::uint64_t slotLastRevision (int slot) const noexcept;
    juce::String slotInstanceName (int slot) const;
    juce::String slotTrackName (int slot) const;
    std::int64_t slotClaim (int slot) const noexcept;
    bool hostControl (int slot) const noexcept;
    std::uint64_t emitMask (int slot) const noexcept;
    std::uint8_t slotFlags (int slot) const noexcept;
    std::int64_t joinTime (int slot) const noexcept;

    // Writes into a member's own slot: each checks ownership first and returns false, writing
    // nothing, when the slot is not the owner's.
    bool setHeartbeat (int slot, const BondToken& owner, std::uint64_t heartbeat) noexcept;
    bool setRole (int slot, const BondToken& owner, std::uint8_t role) noexcept;
    bool setDirector (int slot, const BondToken& owner, bool director) noexcept;
    bool setLastRevision (int slot, const BondToken& owner, std::uint64_t revision) noexcept;
    bool setTrackName (int slot, const BondToken& owner, const juce::String& name) noexcept;
    bool setClaim (int slot, const BondToken& owner, std::int64_t claim) noexcept;
    bool setHostControl (int slot, const BondToken& owner, bool offersControl) noexcept;
    bool setEmitMask (int slot, const BondToken& owner, std::uint64_t mask) noexcept;
    /** Sets or clears bit 0 and leaves bits 1-7 as they are. */
    bool setFollowsBond (int slot, const BondToken& owner, bool follows) noexcept;

    /** Claims the first free slot; when all are occupied and staleThresholdMs is above 0, waits
        300 ms through pause and takes the first slot whose heartbeat did not move and whose
        member is not proved alive by memberLives (a member busy for the pause keeps its slot;
        without memberLives nobody is proved alive). Returns the slot, or -1 when the bond is
        full. Called under the bond lock. */
    int claimSlot (const BondSlotClaim& claim, int staleThresholdMs, const std::function<void (int)>& pause,
                   const std::function<bool (const BondToken&)>& memberLives = {}) noexcept;
    /** Clears the slot's 96 bytes and its entries in the per-slot arrays. Under the bond lock. */
    void releaseSlot (int slot) noexcept;

    // Sequenced records --------------------------------------------------------------------
    // A write returns false, writing nothing, while another writer is inside the record.
    bool writeTransport (const BondTransportFields& fields, const BondToken& writer) noexcept;
    /** Never blocks; values are clamped to their ranges (the page is outside input). */
    BondTransportRecord readTransport() const noexcept;
    bool writeKeys (std::int32_t transpose, std::int32_t rootKey, const BondToken& writer) noexcept;
    BondPairRecord readKeys() const noexcept;
    bool writeActivity (std::int32_t firstCount, std::int32_t secondCount, const BondToken& writer) noexcept;
    BondPairRecord readActivity() const noexcept;

    // Transport requests -------------------------------------------------------------------
    std::uint64_t requestCount() const noexcept;
    std::int32_t requestCode() const noexcept;
    void postRequest (std::int32_t code) noexcept;

    // Text fields --------------------------------------------------------------------------
    /** The bytes up to the first zero or the width, taken as UTF-8 as far as they are valid,
        without control characters. */
    static juce::String readText (const std::uint8_t* field, std::size_t width);
    /** Zero-fills the field, then copies the first width bytes of the UTF-8 text. */
    static void writeText (std::uint8_t* field, std::size_t width, const juce::String& text) noexcept;

    // Page files ---------------------------------------------------------------------------
    /** Writes pageSize zero bytes through a temporary file that then replaces target. */
    static bool createZeroPageFile (const juce::File& target);
    /** A regular file (not a link) of exactly pageSize bytes. */
    static bool isPageSizedRegularFile (const juce::File& file);

private:
    bool writePair (std::size_t offset, std::int32_t first, std::int32_t second, const BondToken& writer) noexcept;
    BondPairRecord readPair (std::size_t offset) const noexcept;
    void clearSlotBytes (int slot) noexcept;

    std::uint8_t* page = nullptr;
};
} // namespace Service
