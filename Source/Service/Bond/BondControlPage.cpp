#include "Service/Bond/BondControlPage.h"

#include "Utility/Log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace Service
{
namespace
{
constexpr std::uint32_t magicWord = (std::uint32_t) 'O' | ((std::uint32_t) 'B' << 8)
                                    | ((std::uint32_t) 'U' << 16) | ((std::uint32_t) 'S' << 24);

static_assert (BondControlPage::slotsOffset + BondControlPage::slotStride * BondControlPage::slotCount
                   == BondControlPage::transportSeqOffset,
               "the transport record follows the sixteenth slot");
static_assert (BondControlPage::joinTimeOffset + 8 * BondControlPage::slotCount == 0x800,
               "the spare area begins after the join times");

// Fields are shared with other threads and processes, so every scalar is accessed atomically in
// place; the page is mapped at a page boundary and every field lies at its natural alignment.
template <typename T>
std::atomic_ref<T> field (std::uint8_t* page, std::size_t offset) noexcept
{
    return std::atomic_ref<T> (*reinterpret_cast<T*> (page + offset));
}

template <typename T>
T load (std::uint8_t* page, std::size_t offset) noexcept
{
    return field<T> (page, offset).load (std::memory_order_relaxed);
}

template <typename T>
void store (std::uint8_t* page, std::size_t offset, T value) noexcept
{
    field<T> (page, offset).store (value, std::memory_order_relaxed);
}

BondToken loadToken (std::uint8_t* page, std::size_t offset) noexcept
{
    const std::uint64_t words[2] { load<std::uint64_t> (page, offset), load<std::uint64_t> (page, offset + 8) };
    BondToken token;
    std::memcpy (token.data(), words, token.size());
    return token;
}

void storeToken (std::uint8_t* page, std::size_t offset, const BondToken& token) noexcept
{
    std::uint64_t words[2];
    std::memcpy (words, token.data(), token.size());
    store (page, offset, words[0]);
    store (page, offset + 8, words[1]);
}

void zeroWords (std::uint8_t* page, std::size_t offset, std::size_t bytes) noexcept
{
    for (std::size_t i = 0; i < bytes; i += 8)
        store<std::uint64_t> (page, offset + i, 0);
}

// Sequenced records: the counter is odd while a writer is inside. Writers take the counter from
// even to odd with a compare-and-swap, so two members that both think they lead never write one
// record at once: the loser skips its write and tries again on its next tick. An odd counter that
// stays unchanged for a long time belongs to a writer that died inside; the next writer takes it
// over (it stays odd) and its closing store makes it even again. A live writer is inside for a
// few stores, yet a loaded machine may hold its thread off for milliseconds: taken over then, its
// late stores would land in a record that reads as consistent. So the wait is measured in time,
// not in turns, and only a writer that died (once per death) ever makes another wait it out.
constexpr auto deadWriterWait = std::chrono::milliseconds (100);

template <typename WriteFields>
bool writeSequenced (std::uint8_t* page, std::size_t seqOffset, WriteFields&& writeFields) noexcept
{
    auto seq = field<std::uint64_t> (page, seqOffset);
    auto s = seq.load (std::memory_order_acquire);

    if ((s & 1u) != 0)
    {
        const auto giveUpAt = std::chrono::steady_clock::now() + deadWriterWait;
        while (std::chrono::steady_clock::now() < giveUpAt)
        {
            std::this_thread::yield();
            if (seq.load (std::memory_order_acquire) != s)
                return false; // a live writer is inside
        }
    }

    const auto odd = s + (s & 1u) + 1u;
    if (! seq.compare_exchange_strong (s, odd, std::memory_order_acq_rel, std::memory_order_relaxed))
        return false;

    std::atomic_thread_fence (std::memory_order_release);
    writeFields();
    auto expected = odd;
    return seq.compare_exchange_strong (expected, odd + 1u, std::memory_order_release, std::memory_order_relaxed);
}

template <typename Record, typename ReadFields>
Record readSequenced (std::uint8_t* page, std::size_t seqOffset, ReadFields&& readFields) noexcept
{
    auto seq = field<std::uint64_t> (page, seqOffset);

    for (int attempt = 0; attempt < BondControlPage::maxReadAttempts; ++attempt)
    {
        const auto first = seq.load (std::memory_order_acquire);
        if ((first & 1u) != 0)
            continue;

        Record copy;
        readFields (copy);
        std::atomic_thread_fence (std::memory_order_acquire);

        if (seq.load (std::memory_order_relaxed) == first)
        {
            copy.seq = first;
            copy.valid = first != 0;
            return copy;
        }
    }

    return {};
}
} // namespace

bool isZeroToken (const BondToken& token) noexcept
{
    return std::all_of (token.begin(), token.end(), [] (std::uint8_t b) { return b == 0; });
}

BondToken tokenFromUuid (const juce::Uuid& uuid) noexcept
{
    BondToken token;
    std::memcpy (token.data(), uuid.getRawData(), token.size());
    return token;
}

juce::String dashedTokenString (const BondToken& token)
{
    static constexpr char digits[] = "0123456789abcdef";
    char text[37];
    int n = 0;

    for (int i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[n++] = '-';
        text[n++] = digits[token[(std::size_t) i] >> 4];
        text[n++] = digits[token[(std::size_t) i] & 0x0F];
    }

    text[n] = 0;
    return juce::String (text);
}

std::optional<BondToken> tokenFromText (const juce::String& text)
{
    const auto digits = text.removeCharacters ("-").toLowerCase();
    if (digits.length() != 32 || ! digits.containsOnly ("0123456789abcdef"))
        return std::nullopt;

    BondToken token;
    for (int i = 0; i < 16; ++i)
        token[(std::size_t) i] = (std::uint8_t) digits.substring (2 * i, 2 * i + 2).getHexValue32();
    return token;
}

// Header --------------------------------------------------------------------------------------

bool BondControlPage::hasMagic() const noexcept { return load<std::uint32_t> (page, magicOffset) == magicWord; }
bool BondControlPage::magicIsZero() const noexcept { return load<std::uint32_t> (page, magicOffset) == 0; }
std::uint32_t BondControlPage::layoutVersion() const noexcept { return load<std::uint32_t> (page, layoutVersionOffset); }
BondToken BondControlPage::groupId() const noexcept { return loadToken (page, groupIdOffset); }
void BondControlPage::setGroupId (const BondToken& id) noexcept { storeToken (page, groupIdOffset, id); }
std::uint64_t BondControlPage::latestRevision() const noexcept { return load<std::uint64_t> (page, latestRevisionOffset); }
BondToken BondControlPage::latestWriter() const noexcept { return loadToken (page, latestWriterOffset); }
juce::String BondControlPage::groupName() const { return readText (page + groupNameOffset, groupNameWidth); }

void BondControlPage::setGroupName (const juce::String& name) noexcept
{
    writeText (page + groupNameOffset, groupNameWidth, name);
}

void BondControlPage::announceRevision (std::uint64_t revision, const BondToken& writer) noexcept
{
    storeToken (page, latestWriterOffset, writer);
    field<std::uint64_t> (page, latestRevisionOffset).store (revision, std::memory_order_release);
}

void BondControlPage::writeHeader (const BondToken& id, const juce::String& name) noexcept
{
    store (page, layoutVersionOffset, currentLayoutVersion);
    setGroupId (id);
    store<std::uint64_t> (page, latestRevisionOffset, 0);
    storeToken (page, latestWriterOffset, {});
    store<std::uint64_t> (page, headerReservedOffset, 0);
    setGroupName (name);
    // The magic last: a page with magic is a complete page.
    field<std::uint32_t> (page, magicOffset).store (magicWord, std::memory_order_release);
}

// Slots ---------------------------------------------------------------------------------------

std::uint8_t BondControlPage::slotKind (int slot) const noexcept
{
    return isSlotIndex (slot) ? field<std::uint8_t> (page, slotOffset (slot) + slotKindOffset).load (std::memory_order_acquire) : 0;
}

BondToken BondControlPage::slotToken (int slot) const noexcept
{
    return isSlotIndex (slot) ? loadToken (page, slotOffset (slot) + slotTokenOffset) : BondToken {};
}

bool BondControlPage::ownsSlot (int slot, const BondToken& token) const noexcept
{
    return isValid() && isSlotIndex (slot) && slotKind (slot) != 0 && slotToken (slot) == token;
}

std::uint8_t BondControlPage::slotRole (int slot) const noexcept
{
    return isSlotIndex (slot) ? load<std::uint8_t> (page, slotOffset (slot) + slotRoleOffset) : 0;
}

bool BondControlPage::slotDirector (int slot) const noexcept
{
    return isSlotIndex (slot) && load<std::uint8_t> (page, slotOffset (slot) + slotDirectorOffset) != 0;
}

std::int32_t BondControlPage::slotPid (int slot) const noexcept
{
    return isSlotIndex (slot) ? load<std::int32_t> (page, slotOffset (slot) + slotPidOffset) : 0;
}

std::uint64_t BondControlPage::slotHeartbeat (int slot) const noexcept
{
    return isSlotIndex (slot) ? load<std::uint64_t> (page, slotOffset (slot) + slotHeartbeatOffset) : 0;
}

std::uint64_t BondControlPage::slotLastRevision (int slot) const noexcept
{
    return isSlotIndex (slot) ? load<std::uint64_t> (page, slotOffset (slot) + slotLastRevisionOffset) : 0;
}

juce::String BondControlPage::slotInstanceName (int slot) const
{
    return isSlotIndex (slot) ? readText (page + slotOffset (slot) + slotInstanceNameOffset, slotNameWidth) : juce::String();
}

juce::String BondControlPage::slotTrackName (int slot) const
{
    return isSlotIndex (slot) ? readText (page + slotOffset (slot) + slotTrackNameOffset, slotNameWidth) : juce::String();
}

std::int64_t BondControlPage::slotClaim (int slot) const noexcept
{
    return isSlotIndex (slot) ? load<std::int64_t> (page, slotOffset (slot) + slotClaimOffset) : 0;
}

bool BondControlPage::hostControl (int slot) const noexcept
{
    return isSlotIndex (slot) && load<std::uint8_t> (page, hostControlOffset + (std::size_t) slot) != 0;
}

std::uint64_t BondControlPage::emitMask (int slot) const noexcept
{
    return isSlotIndex (slot) ? load<std::uint64_t> (page, emitMaskOffset + 8 * (std::size_t) slot) & emitMaskBits : 0;
}

std::uint8_t BondControlPage::slotFlags (int slot) const noexcept
{
    return isSlotIndex (slot) ? load<std::uint8_t> (page, slotFlagsOffset + (std::size_t) slot) : 0;
}

std::int64_t BondControlPage::joinTime (int slot) const noexcept
{
    return isSlotIndex (slot) ? load<std::int64_t> (page, joinTimeOffset + 8 * (std::size_t) slot) : 0;
}

bool BondControlPage::setHeartbeat (int slot, const BondToken& owner, std::uint64_t heartbeat) noexcept
{
    if (! ownsSlot (slot, owner))
        return false;
    store (page, slotOffset (slot) + slotHeartbeatOffset, heartbeat);
    return true;
}

bool BondControlPage::setRole (int slot, const BondToken& owner, std::uint8_t role) noexcept
{
    if (! ownsSlot (slot, owner))
        return false;
    store (page, slotOffset (slot) + slotRoleOffset, role);
    return true;
}

bool BondControlPage::setDirector (int slot, const BondToken& owner, bool director) noexcept
{
    if (! ownsSlot (slot, owner))
        return false;
    store<std::uint8_t> (page, slotOffset (slot) + slotDirectorOffset, director ? 1 : 0);
    return true;
}

bool BondControlPage::setLastRevision (int slot, const BondToken& owner, std::uint64_t revision) noexcept
{
    if (! ownsSlot (slot, owner))
        return false;
    store (page, slotOffset (slot) + slotLastRevisionOffset, revision);
    return true;
}

bool BondControlPage::setTrackName (int slot, const BondToken& owner, const juce::String& name) noexcept
{
    if (! ownsSlot (slot, owner))
        return false;
    writeText (page + slotOffset (slot) + slotTrackNameOffset, slotNameWidth, name);
    return true;
}

bool BondControlPage::setClaim (int slot, const BondToken& owner, std::int64_t claim) noexcept
{
    if (! ownsSlot (slot, owner))
        return false;
    store (page, slotOffset (slot) + slotClaimOffset, claim);
    return true;
}

bool BondControlPage::setHostControl (int slot, const BondToken& owner, bool offersControl) noexcept
{
    if (! ownsSlot (slot, owner))
        return false;
    store<std::uint8_t> (page, hostControlOffset + (std::size_t) slot, offersControl ? 1 : 0);
    return true;
}

bool BondControlPage::setEmitMask (int slot, const BondToken& owner, std::uint64_t mask) noexcept
{
    if (! ownsSlot (slot, owner))
        return false;
    store (page, emitMaskOffset + 8 * (std::size_t) slot, mask & emitMaskBits);
    return true;
}

bool BondControlPage::setFollowsBond (int slot, const BondToken& owner, bool follows) noexcept
{
    if (! ownsSlot (slot, owner))
        return false;
    auto flags = field<std::uint8_t> (page, slotFlagsOffset + (std::size_t) slot);
    if (follows)
        flags.fetch_or (followsBondFlag, std::memory_order_relaxed);
    else
        flags.fetch_and ((std::uint8_t) ~followsBondFlag, std::memory_order_relaxed);
    return true;
}

void BondControlPage::clearSlotBytes (int slot) noexcept
{
    // The kind byte first, so that nobody takes the half-cleared slot for an occupied one.
    field<std::uint8_t> (page, slotOffset (slot) + slotKindOffset).store (0, std::memory_order_release);
    zeroWords (page, slotOffset (slot), slotStride);
    store<std::uint8_t> (page, hostControlOffset + (std::size_t) slot, 0);
    store<std::uint64_t> (page, emitMaskOffset + 8 * (std::size_t) slot, 0);
    store<std::uint8_t> (page, slotFlagsOffset + (std::size_t) slot, 0);
}

int BondControlPage::claimSlot (const BondSlotClaim& claim, int staleThresholdMs, const std::function<void (int)>& pause,
                                const std::function<bool (const BondToken&)>& memberLives) noexcept
{
    int chosen = -1;

    for (int i = 0; i < slotCount && chosen < 0; ++i)
        if (! isOccupied (i))
            chosen = i;

    if (chosen < 0 && staleThresholdMs > 0)
    {
        // Every slot is taken: a member whose heartbeat stands still over the pause has died.
        std::array<std::uint64_t, slotCount> before {};
        for (int i = 0; i < slotCount; ++i)
            before[(std::size_t) i] = slotHeartbeat (i);

        const int pauseMs = std::min (staleThresholdMs, staleClaimPauseMs);
        if (pause)
            pause (pauseMs);
        else
            juce::Thread::sleep (pauseMs);

        // A member whose message thread was busy over the pause still lives: only a slot whose
        // member is not proved alive may be taken here. Any other standstill is left to the
        // members' stale rule, which watches a heartbeat for the whole stale threshold.
        for (int i = 0; i < slotCount && chosen < 0; ++i)
            if (slotHeartbeat (i) == before[(std::size_t) i] && ! (memberLives && memberLives (slotToken (i))))
                chosen = i;
    }

    if (chosen < 0)
        return -1;

    clearSlotBytes (chosen);
    store (page, joinTimeOffset + 8 * (std::size_t) chosen, claim.nowMs);

    const auto base = slotOffset (chosen);
    storeToken (page, base + slotTokenOffset, claim.token);
    store<std::uint8_t> (page, base + slotRoleOffset, 0);
    store (page, base + slotPidOffset, claim.pid);
    store<std::uint64_t> (page, base + slotHeartbeatOffset, 1);
    writeText (page + base + slotInstanceNameOffset, slotNameWidth, claim.instanceName);
    // The kind last: it is what makes the slot occupied.
    field<std::uint8_t> (page, base + slotKindOffset).store (claim.kind, std::memory_order_release);
    return chosen;
}

void BondControlPage::releaseSlot (int slot) noexcept
{
    if (! isSlotIndex (slot))
        return;
    clearSlotBytes (slot);
    store<std::int64_t> (page, joinTimeOffset + 8 * (std::size_t) slot, 0);
}

// Sequenced records ---------------------------------------------------------------------------

bool BondControlPage::writeTransport (const BondTransportFields& fields, const BondToken& writer) noexcept
{
    const double milli = std::isfinite (fields.tempo) ? fields.tempo * 1000.0 : 0.0;
    const auto tempoMilli = (std::uint64_t) std::clamp (milli, 0.0, (double) maxTempoMilli);

    return writeSequenced (page, transportSeqOffset, [&] {
        store<std::uint32_t> (page, transportPlayingOffset, fields.playing ? 1u : 0u);
        store (page, transportBarOffset, fields.bar);
        store (page, transportBeatOffset, fields.beat);
        store<std::uint32_t> (page, transportBarOffset + 8, 0); // reserved word at 0x66C
        store<std::uint64_t> (page, transportStepOffset, fields.step > 0 ? (std::uint64_t) fields.step : 0u);
        store (page, transportTempoOffset, tempoMilli);
        storeToken (page, transportWriterOffset, writer);
    });
}

BondTransportRecord BondControlPage::readTransport() const noexcept
{
    std::uint32_t playing = 0;
    std::int32_t bar = 0, beat = 0;
    std::uint64_t step = 0, tempoMilli = 0;
    BondToken writer {};

    auto record = readSequenced<BondTransportRecord> (page, transportSeqOffset, [&] (BondTransportRecord&) {
        playing = load<std::uint32_t> (page, transportPlayingOffset);
        bar = load<std::int32_t> (page, transportBarOffset);
        beat = load<std::int32_t> (page, transportBeatOffset);
        step = load<std::uint64_t> (page, transportStepOffset);
        tempoMilli = load<std::uint64_t> (page, transportTempoOffset);
        writer = loadToken (page, transportWriterOffset);
    });

    if (! record.valid)
        return {};

    // Another build or a damaged page may hold anything: keep each value inside its range, and
    // the step inside what a signed 64-bit position can hold.
    record.playing = playing != 0;
    record.bar = std::max (bar, 0);
    record.beat = std::max (beat, 0);
    record.step = std::min (step, (std::uint64_t) std::numeric_limits<std::int64_t>::max());
    record.tempo = (double) std::min (tempoMilli, maxTempoMilli) / 1000.0;
    record.writer = writer;
    return record;
}

bool BondControlPage::writePair (std::size_t offset, std::int32_t first, std::int32_t second, const BondToken& writer) noexcept
{
    return writeSequenced (page, offset, [&] {
        store (page, offset + pairFirstOffset, first);
        store (page, offset + pairSecondOffset, second);
        storeToken (page, offset + pairWriterOffset, writer);
    });
}

BondPairRecord BondControlPage::readPair (std::size_t offset) const noexcept
{
    return readSequenced<BondPairRecord> (page, offset, [&] (BondPairRecord& copy) {
        copy.first = load<std::int32_t> (page, offset + pairFirstOffset);
        copy.second = load<std::int32_t> (page, offset + pairSecondOffset);
        copy.writer = loadToken (page, offset + pairWriterOffset);
    });
}

bool BondControlPage::writeKeys (std::int32_t transpose, std::int32_t rootKey, const BondToken& writer) noexcept
{
    return writePair (keyRecordOffset, transpose, rootKey, writer);
}

BondPairRecord BondControlPage::readKeys() const noexcept { return readPair (keyRecordOffset); }

bool BondControlPage::writeActivity (std::int32_t firstCount, std::int32_t secondCount, const BondToken& writer) noexcept
{
    return writePair (activityRecordOffset, firstCount, secondCount, writer);
}

BondPairRecord BondControlPage::readActivity() const noexcept { return readPair (activityRecordOffset); }

// Requests ------------------------------------------------------------------------------------

std::uint64_t BondControlPage::requestCount() const noexcept
{
    return field<std::uint64_t> (page, requestCountOffset).load (std::memory_order_acquire);
}

std::int32_t BondControlPage::requestCode() const noexcept { return load<std::int32_t> (page, requestCodeOffset); }

void BondControlPage::postRequest (std::int32_t code) noexcept
{
    // The code before the count: a reader that sees the new count sees its code.
    store (page, requestCodeOffset, code);
    field<std::uint64_t> (page, requestCountOffset).fetch_add (1, std::memory_order_release);
}

// Text fields ---------------------------------------------------------------------------------

juce::String BondControlPage::readText (const std::uint8_t* fieldBytes, std::size_t width)
{
    if (fieldBytes == nullptr || width == 0)
        return {};

    // A copy first: another process may change the field while it is being read.
    const std::string copy (reinterpret_cast<const char*> (fieldBytes), width);

    std::size_t length = 0;
    while (length < width && copy[length] != 0)
        ++length;

    // A writer cuts at a byte limit, and another process may have put anything here: keep the
    // longest valid UTF-8 prefix.
    length = Utility::validUtf8PrefixLength (copy.data(), length);

    // Names go straight into menus, chips and bubbles: control characters (C0, DEL and the C1
    // range U+0080..U+009F, whose UTF-8 form is 0xC2 0x80..0x9F) are dropped here, once.
    std::string printable;
    printable.reserve (length);
    for (std::size_t i = 0; i < length; ++i)
    {
        const auto byte = (unsigned char) copy[i];
        if (byte < 0x20 || byte == 0x7F)
            continue;
        if (byte == 0xC2 && i + 1 < length && (unsigned char) copy[i + 1] >= 0x80 && (unsigned char) copy[i + 1] <= 0x9F)
        {
            ++i;
            continue;
        }
        printable.push_back ((char) byte);
    }

    return juce::String::fromUTF8 (printable.data(), (int) printable.size());
}

void BondControlPage::writeText (std::uint8_t* fieldBytes, std::size_t width, const juce::String& text) noexcept
{
    std::memset (fieldBytes, 0, width);
    const auto* utf8 = text.toRawUTF8();
    std::memcpy (fieldBytes, utf8, std::min (width, std::strlen (utf8)));
}

// Page files ----------------------------------------------------------------------------------

bool BondControlPage::createZeroPageFile (const juce::File& target)
{
    juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream out (temporary.getFile());
        if (out.failedToOpen())
            return false;
        if (! out.writeRepeatedByte (0, pageSize))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

bool BondControlPage::isPageSizedRegularFile (const juce::File& file)
{
    struct stat info {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return S_ISREG (info.st_mode) && info.st_size == (off_t) pageSize;
}
} // namespace Service
