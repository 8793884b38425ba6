#pragma once

// Proof that a bond member lives: each member holds an exclusive lock on a small file of its own
// beside the bond's page, named after the bond and its member token, for as long as it owns a
// slot. The kernel lets the lock go the moment the member's process ends, however it ends, so a
// lock that is held proves the member alive where a process id cannot: ids are reused, and a
// process in another PID namespace has another id here.
//
// Threads: message thread (joins, claims and leaves run there). Defined in BondPageMapping.cpp,
// beside the rest of the page's file handling.

#include "Service/Bond/BondControlPage.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace Service
{
class BondMemberLock
{
public:
    /** Creates the member's file in folder and locks it; nullptr when either fails. */
    static std::unique_ptr<BondMemberLock> acquire (const juce::File& folder, const BondToken& groupId,
                                                    const BondToken& token);
    /** Deletes the file, then lets the lock go. */
    ~BondMemberLock();

    BondMemberLock (const BondMemberLock&) = delete;
    BondMemberLock& operator= (const BondMemberLock&) = delete;

    /** The member with this token holds its lock. A missing file, or one whose lock is free,
        proves nothing alive. Never creates a file and never waits. */
    static bool isHeld (const juce::File& folder, const BondToken& groupId, const BondToken& token) noexcept;

    /** Deletes the file of a member whose lock nobody holds (its slot was freed). */
    static void removeIfAbandoned (const juce::File& folder, const BondToken& groupId, const BondToken& token);

    /** Deletes every member file of the bond whose lock nobody holds (the bond ended). */
    static void removeAbandonedFiles (const juce::File& folder, const BondToken& groupId);

    /** groupId + "." + token + ".member", both as dashed hex. */
    static juce::File fileFor (const juce::File& folder, const BondToken& groupId, const BondToken& token);
    static constexpr const char* fileSuffix = ".member";

private:
    BondMemberLock (juce::File file, int descriptor) noexcept : path (std::move (file)), fd (descriptor) {}

    juce::File path;
    int fd = -1;
};
} // namespace Service
