#include <sqlite3.h>

#include "Utility/SqliteLibrary.h"

#include <dlfcn.h>

#include <optional>

namespace ostrel
{
const SqliteLibrary* sqlite()
{
    static const std::optional<SqliteLibrary> loaded = []() -> std::optional<SqliteLibrary>
    {
        // Never closed: statements and connections may outlive any one caller.
        void* library = dlopen ("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return std::nullopt;

        SqliteLibrary functions;
        bool complete = true;
#define OSTREL_SQLITE_LOOKUP(name) \
    functions.name = reinterpret_cast<decltype (&::name)> (dlsym (library, #name)); \
    complete = complete && functions.name != nullptr;
        OSTREL_SQLITE_FUNCTIONS (OSTREL_SQLITE_LOOKUP)
#undef OSTREL_SQLITE_LOOKUP
        if (! complete)
            return std::nullopt;
        return functions;
    }();
    return loaded.has_value() ? &*loaded : nullptr;
}
} // namespace ostrel
