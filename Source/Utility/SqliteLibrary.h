#pragma once

// The SQLite calls the MIDI definitions menus make, reached through the library loaded the first
// time a definitions file is opened: a host that only scans the plug-in never loads it.
//
// Include after <sqlite3.h>. Threads: `sqlite()` may be called from any thread; the library is
// loaded once and kept.

namespace ostrel
{
#define OSTREL_SQLITE_FUNCTIONS(call) \
    call (sqlite3_bind_int64) \
    call (sqlite3_clear_bindings) \
    call (sqlite3_close) \
    call (sqlite3_column_bytes) \
    call (sqlite3_column_count) \
    call (sqlite3_column_int64) \
    call (sqlite3_column_name) \
    call (sqlite3_column_text) \
    call (sqlite3_column_type) \
    call (sqlite3_errmsg) \
    call (sqlite3_exec) \
    call (sqlite3_finalize) \
    call (sqlite3_open_v2) \
    call (sqlite3_prepare_v2) \
    call (sqlite3_reset) \
    call (sqlite3_step)

/** SQLite's functions under their own names: `sqlite()->sqlite3_step (statement)`. */
struct SqliteLibrary
{
#define OSTREL_SQLITE_MEMBER(name) decltype (&::name) name = nullptr;
    OSTREL_SQLITE_FUNCTIONS (OSTREL_SQLITE_MEMBER)
#undef OSTREL_SQLITE_MEMBER
};

/** SQLite's functions, or nullptr where the library cannot be loaded. */
const SqliteLibrary* sqlite();
} // namespace ostrel
