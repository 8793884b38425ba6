#include <X11/Xlib.h>

#include "Platform/XlibLibrary.h"

#include <dlfcn.h>

#include <optional>

namespace ostrel::platform
{
const Xlib* xlib()
{
    static const std::optional<Xlib> loaded = []() -> std::optional<Xlib>
    {
        // Never closed: Xlib keeps per-process state (its locks, its error handlers) that an
        // open display may still use, and JUCE holds the same library for its own windows.
        void* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return std::nullopt;

        Xlib functions;
        bool complete = true;
#define OSTREL_XLIB_LOOKUP(name) \
    functions.name = reinterpret_cast<decltype (&::name)> (dlsym (library, #name)); \
    complete = complete && functions.name != nullptr;
        OSTREL_XLIB_FUNCTIONS (OSTREL_XLIB_LOOKUP)
#undef OSTREL_XLIB_LOOKUP
        if (! complete)
            return std::nullopt;
        return functions;
    }();
    return loaded.has_value() ? &*loaded : nullptr;
}
} // namespace ostrel::platform
