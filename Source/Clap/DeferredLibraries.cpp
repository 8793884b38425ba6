#include "Clap/DeferredLibraries.h"

#if OSTREL_DEFERRED_BINDING

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace
{
enum Library : unsigned char
{
#define OSTREL_LIBRARY_ENUM(library, soname) library,
    OSTREL_DEFERRED_LIBRARIES (OSTREL_LIBRARY_ENUM)
#undef OSTREL_LIBRARY_ENUM
    libraryCount
};

constexpr const char* libraryNames[] = {
#define OSTREL_LIBRARY_NAME(library, soname) soname,
    OSTREL_DEFERRED_LIBRARIES (OSTREL_LIBRARY_NAME)
#undef OSTREL_LIBRARY_NAME
};

struct Function
{
    Library library;
    const char* name;
};

// In the stubs' order (DeferredLibraries.S numbers them as it meets them in the same list).
constexpr Function functions[] = {
#define OSTREL_FUNCTION_ENTRY(library, name) { library, #name },
    OSTREL_DEFERRED_FUNCTIONS (OSTREL_FUNCTION_ENTRY)
#undef OSTREL_FUNCTION_ENTRY
};
constexpr auto functionCount = std::size (functions);

/** The libraries this binary opened. They stay loaded after the binary is unloaded (they keep
    their own allocations, which a leak checker run at exit could not attribute otherwise), so
    the binary takes back what it handed them: ALSA's error handler, which points into it.
    Made before every other object of the binary, so destroyed after all of them. */
struct OpenLibraries
{
    std::mutex lock;
    std::array<void*, libraryCount> handles {};

    ~OpenLibraries();
};
OpenLibraries openLibraries __attribute__ ((init_priority (101)));
} // namespace

/** Where each stub jumps; empty until its function is found. Written once (under the lock),
    read by the stubs without it: an aligned pointer is read whole. */
extern "C"
{
__attribute__ ((visibility ("hidden"))) void* ostrelDeferredAddresses[functionCount] {};
}

namespace
{
/** The function's address, or nullptr with the reason on standard error. */
void* findDeferred (unsigned index) noexcept
{
    if (auto* known = __atomic_load_n (&ostrelDeferredAddresses[index], __ATOMIC_ACQUIRE))
        return known;

    const auto& function = functions[index];
    const std::scoped_lock guard (openLibraries.lock);
    auto& handle = openLibraries.handles[function.library];
    if (handle == nullptr)
        handle = dlopen (libraryNames[function.library], RTLD_NOW | RTLD_LOCAL);
    void* address = handle != nullptr ? dlsym (handle, function.name) : nullptr;
    if (address == nullptr)
    {
        const char* reason = dlerror();
        std::fprintf (stderr, "Ostrel: cannot use %s from %s: %s\n", function.name, libraryNames[function.library],
                      reason != nullptr ? reason : "not found");
        return nullptr;
    }
    __atomic_store_n (&ostrelDeferredAddresses[index], address, __ATOMIC_RELEASE);
    return address;
}

OpenLibraries::~OpenLibraries()
{
    if (handles[alsa] == nullptr)
        return;
    if (auto* setHandler = reinterpret_cast<void (*) (void*)> (dlsym (handles[alsa], "snd_lib_error_set_handler")))
        setHandler (nullptr);
}
} // namespace

/** Called by a stub whose function was not bound yet. An instance binds every function before it
    starts, so this runs only for a call made without one; a library that cannot be loaded then
    leaves nothing sensible to return to. */
extern "C" __attribute__ ((visibility ("hidden"))) void* ostrelDeferredResolve (unsigned index)
{
    if (auto* address = findDeferred (index))
        return address;
    std::abort();
}

namespace ostrel::clapentry
{
bool bindDeferredLibraries()
{
    for (unsigned index = 0; index < functionCount; ++index)
        if (findDeferred (index) == nullptr)
            return false;
    return true;
}
} // namespace ostrel::clapentry

#else

namespace ostrel::clapentry
{
bool bindDeferredLibraries()
{
    return true;
}
} // namespace ostrel::clapentry

#endif
