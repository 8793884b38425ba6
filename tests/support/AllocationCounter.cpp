#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(OSTREL_SANITIZED)
// The sanitizer runtimes export it; GCC ships no header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*allocated) (const volatile void*, std::size_t),
                                                          void (*released) (const volatile void*));
#endif

// The replacements must be visible to the dynamic linker so that calls from shared libraries and
// a loaded plug-in bind to them; the project builds with hidden visibility by default.
#define OSTREL_EXPORTED __attribute__ ((visibility ("default")))

namespace
{
// Constant-initialised, so touching them never runs a TLS constructor or allocates.
thread_local bool armed = false;
thread_local std::uint64_t allocations = 0;
thread_local std::uint64_t releases = 0;

inline void countAllocation() noexcept
{
    if (armed)
        ++allocations;
}

inline void countRelease (const volatile void* pointer) noexcept
{
    if (armed && pointer != nullptr)
        ++releases;
}
} // namespace

void allocationCounter::arm() noexcept
{
    allocations = 0;
    releases = 0;
    armed = true;
}

allocationCounter::Counts allocationCounter::disarmCounts() noexcept
{
    armed = false;
    return { allocations, releases };
}

long allocationCounter::disarm() noexcept
{
    const auto counts = disarmCounts();
    return (long) (counts.allocations + counts.releases);
}

#if ! defined(OSTREL_SANITIZED)
//==============================================================================
// The C allocator, every entry point glibc's own allocator has, forwarded to it.

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void* __libc_valloc (std::size_t);
void* __libc_pvalloc (std::size_t);
void __libc_free (void*);

OSTREL_EXPORTED void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

OSTREL_EXPORTED void* calloc (std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

OSTREL_EXPORTED void* realloc (void* pointer, std::size_t size)
{
    countAllocation();
    return __libc_realloc (pointer, size);
}

OSTREL_EXPORTED void free (void* pointer)
{
    countRelease (pointer);
    __libc_free (pointer);
}

OSTREL_EXPORTED void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

OSTREL_EXPORTED void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

OSTREL_EXPORTED void* valloc (std::size_t size)
{
    countAllocation();
    return __libc_valloc (size);
}

OSTREL_EXPORTED void* pvalloc (std::size_t size)
{
    countAllocation();
    return __libc_pvalloc (size);
}

OSTREL_EXPORTED int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    countAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr || size == 0 ? 0 : 12; // ENOMEM
}
}

namespace
{
// operator new and delete count once themselves and go to glibc directly.
inline void countNew() noexcept { countAllocation(); }
inline void countDelete (void* pointer) noexcept { countRelease (pointer); }
inline void* rawAllocate (std::size_t size) noexcept { return __libc_malloc (size == 0 ? 1 : size); }
inline void* rawAllocateAligned (std::size_t size, std::size_t alignment) noexcept
{
    return __libc_memalign (alignment, size == 0 ? 1 : size);
}
inline void rawRelease (void* pointer) noexcept { __libc_free (pointer); }
} // namespace
#else
//==============================================================================
// The sanitizer's allocator runs these for every allocation and free it serves: the C allocator,
// and operator new and delete below, which go through it.

namespace
{
void sanitizerAllocated (const volatile void*, std::size_t) { countAllocation(); }
void sanitizerReleased (const volatile void* pointer) { countRelease (pointer); }

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (sanitizerAllocated, sanitizerReleased);

inline void countNew() noexcept {}
inline void countDelete (void*) noexcept {}
inline void* rawAllocate (std::size_t size) noexcept { return std::malloc (size == 0 ? 1 : size); }
inline void* rawAllocateAligned (std::size_t size, std::size_t alignment) noexcept
{
    return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
}
inline void rawRelease (void* pointer) noexcept { std::free (pointer); }
} // namespace
#endif

//==============================================================================
// The C++ allocator: every replaceable form, each counted once.

namespace
{
void* allocateOrThrow (std::size_t size)
{
    countNew();
    if (auto* pointer = rawAllocate (size))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    countNew();
    if (auto* pointer = rawAllocateAligned (size, static_cast<std::size_t> (alignment)))
        return pointer;
    throw std::bad_alloc();
}

void* allocateOrNull (std::size_t size) noexcept
{
    countNew();
    return rawAllocate (size);
}

void* allocateAlignedOrNull (std::size_t size, std::align_val_t alignment) noexcept
{
    countNew();
    return rawAllocateAligned (size, static_cast<std::size_t> (alignment));
}

void release (void* pointer) noexcept
{
    countDelete (pointer);
    rawRelease (pointer);
}
} // namespace

OSTREL_EXPORTED void* operator new (std::size_t size) { return allocateOrThrow (size); }
OSTREL_EXPORTED void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
OSTREL_EXPORTED void* operator new (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
OSTREL_EXPORTED void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
OSTREL_EXPORTED void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
OSTREL_EXPORTED void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
OSTREL_EXPORTED void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAlignedOrNull (size, a); }
OSTREL_EXPORTED void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAlignedOrNull (size, a); }

OSTREL_EXPORTED void operator delete (void* p) noexcept { release (p); }
OSTREL_EXPORTED void operator delete[] (void* p) noexcept { release (p); }
OSTREL_EXPORTED void operator delete (void* p, std::size_t) noexcept { release (p); }
OSTREL_EXPORTED void operator delete[] (void* p, std::size_t) noexcept { release (p); }
OSTREL_EXPORTED void operator delete (void* p, std::align_val_t) noexcept { release (p); }
OSTREL_EXPORTED void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
OSTREL_EXPORTED void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
OSTREL_EXPORTED void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
OSTREL_EXPORTED void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
OSTREL_EXPORTED void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
OSTREL_EXPORTED void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
OSTREL_EXPORTED void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
