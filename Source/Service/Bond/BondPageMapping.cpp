#include "Service/Bond/BondPageMapping.h"

#include "Service/Bond/BondControlPage.h"
#include "Service/Bond/BondMemberLock.h"
#include "Platform/ScopedSignalHandler.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Service
{
namespace bondpagemapping
{
/** The pages of this process that the SIGBUS handler answers for. More bonded instances than
    this in one process are refused a page rather than left unguarded. */
constexpr int maxMappings = 256;

struct Registered
{
    std::atomic<bool> inUse { false };
    std::atomic<std::uintptr_t> base { 0 };
    std::atomic<bool> damaged { false };
};

std::array<Registered, maxMappings> registry;
std::size_t mappedLength = BondControlPage::pageSize;
std::once_flag handlerInstalled;

static_assert (std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "the signal handler reads the registry");

/** Installed at the first mapping; destroyed with this library (unloaded by its host, or at
    exit), which puts back the handler that was there before: one left behind would point into
    unloaded code. */
ostrel::platform::ScopedSignalHandler busHandler;

void onBusError (int signal, siginfo_t* info, void* context) noexcept
{
    const int savedErrno = errno;
    const auto address = info != nullptr ? reinterpret_cast<std::uintptr_t> (info->si_addr) : 0;

    for (auto& page : registry)
    {
        const auto base = page.base.load (std::memory_order_acquire);
        if (base == 0 || address < base || address - base >= mappedLength)
            continue;

        // Zeroed private memory in place of the file's vanished page; the raw system call, as
        // this runs inside a signal handler.
        const auto replaced = ::syscall (SYS_mmap, base, mappedLength, PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (replaced != -1)
        {
            page.damaged.store (true, std::memory_order_release);
            errno = savedErrno;
            return;
        }
        break;
    }

    errno = savedErrno;
    busHandler.passOn (signal, info, context);
}

void installHandler()
{
    const long systemPage = ::sysconf (_SC_PAGESIZE);
    if (systemPage > 0 && (std::size_t) systemPage > mappedLength)
        mappedLength = (std::size_t) systemPage;

    busHandler.install (SIGBUS, onBusError);
}

int registerPage (std::uint8_t* bytes) noexcept
{
    for (int i = 0; i < maxMappings; ++i)
    {
        auto& page = registry[(std::size_t) i];
        bool expected = false;
        if (page.inUse.compare_exchange_strong (expected, true, std::memory_order_acq_rel))
        {
            page.damaged.store (false, std::memory_order_relaxed);
            page.base.store (reinterpret_cast<std::uintptr_t> (bytes), std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void unregisterPage (int index) noexcept
{
    if (index < 0 || index >= maxMappings)
        return;
    auto& page = registry[(std::size_t) index];
    page.base.store (0, std::memory_order_release);
    page.inUse.store (false, std::memory_order_release);
}
} // namespace bondpagemapping

std::unique_ptr<BondPageMapping> BondPageMapping::map (const juce::File& file, Result& result)
{
    std::call_once (bondpagemapping::handlerInstalled, bondpagemapping::installHandler);

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        result = errno == ENOENT ? Result::missing : (errno == ELOOP ? Result::notAPage : Result::failed);
        return nullptr;
    }

    struct stat info {};
    if (::fstat (fd, &info) != 0)
    {
        ::close (fd);
        result = Result::failed;
        return nullptr;
    }

    if (! S_ISREG (info.st_mode) || info.st_size != (off_t) BondControlPage::pageSize)
    {
        ::close (fd);
        result = Result::notAPage;
        return nullptr;
    }

    // The descriptor stays open, so that the file's length can be checked while it is mapped.
    void* address = ::mmap (nullptr, BondControlPage::pageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
    {
        ::close (fd);
        result = Result::failed;
        return nullptr;
    }

    // Registered before anything touches it: the file may be cut short from here on.
    auto* bytes = static_cast<std::uint8_t*> (address);
    const int index = bondpagemapping::registerPage (bytes);
    if (index < 0)
    {
        ::munmap (address, BondControlPage::pageSize);
        ::close (fd);
        result = Result::failed;
        return nullptr;
    }

    result = Result::mapped;
    return std::unique_ptr<BondPageMapping> (new BondPageMapping (bytes, index, fd));
}

BondPageMapping::~BondPageMapping()
{
    // Out of the registry first, so that the handler never answers for an address that the
    // system may hand to someone else once it is unmapped.
    bondpagemapping::unregisterPage (entry);
    if (bytes != nullptr)
        ::munmap (bytes, BondControlPage::pageSize);
    if (fd >= 0)
        ::close (fd);
}

bool BondPageMapping::fileIsWhole() const noexcept
{
    struct stat info {};
    return fd >= 0 && ::fstat (fd, &info) == 0 && info.st_size == (off_t) BondControlPage::pageSize;
}

bool BondPageMapping::isDamaged() const noexcept
{
    return entry >= 0 && bondpagemapping::registry[(std::size_t) entry].damaged.load (std::memory_order_acquire);
}

// Member locks: the files beside the page that prove its members alive (BondMemberLock.h). They
// live in this file, with the page's own file handling.

namespace bondmemberlock
{
/** Opens an existing regular file without following a link and without blocking on anything
    that another process may have planted under the name; -1 otherwise. */
int openExistingRegular (const juce::File& file) noexcept
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

/** A shared lock is refused while the member holds its exclusive one; probing never waits. */
bool someoneHolds (int fd) noexcept
{
    if (::flock (fd, LOCK_SH | LOCK_NB) == 0)
    {
        ::flock (fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}
} // namespace bondmemberlock

juce::File BondMemberLock::fileFor (const juce::File& folder, const BondToken& groupId, const BondToken& token)
{
    return folder.getChildFile (dashedTokenString (groupId) + "." + dashedTokenString (token) + fileSuffix);
}

std::unique_ptr<BondMemberLock> BondMemberLock::acquire (const juce::File& folder, const BondToken& groupId,
                                                         const BondToken& token)
{
    auto file = fileFor (folder, groupId, token);
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || ::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        return nullptr;
    }

    return std::unique_ptr<BondMemberLock> (new BondMemberLock (std::move (file), fd));
}

BondMemberLock::~BondMemberLock()
{
    // The name goes first: a prober that still finds the file finds it locked.
    ::unlink (path.getFullPathName().toRawUTF8());
    ::close (fd);
}

bool BondMemberLock::isHeld (const juce::File& folder, const BondToken& groupId, const BondToken& token) noexcept
{
    const int fd = bondmemberlock::openExistingRegular (fileFor (folder, groupId, token));
    if (fd < 0)
        return false;
    const bool held = bondmemberlock::someoneHolds (fd);
    ::close (fd);
    return held;
}

void BondMemberLock::removeIfAbandoned (const juce::File& folder, const BondToken& groupId, const BondToken& token)
{
    const auto file = fileFor (folder, groupId, token);
    const int fd = bondmemberlock::openExistingRegular (file);
    if (fd < 0)
        return;

    // Holding the lock while deleting: a member cannot be taking it in the meantime.
    if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink (file.getFullPathName().toRawUTF8());
    ::close (fd);
}

void BondMemberLock::removeAbandonedFiles (const juce::File& folder, const BondToken& groupId)
{
    const auto prefix = dashedTokenString (groupId) + ".";

    for (const auto& child : folder.findChildFiles (juce::File::findFiles, false, prefix + "*" + fileSuffix))
    {
        const auto middle = child.getFileName().substring (prefix.length()).dropLastCharacters ((int) std::strlen (fileSuffix));
        if (const auto token = tokenFromText (middle); token.has_value() && middle.length() == 36)
            removeIfAbandoned (folder, groupId, *token);
    }
}
} // namespace Service
