// The controller definitions the automation lanes' library reads ship as a database built from a
// readable source; these tests hold the shipped file to its source and to the MIDI facts it states.

#include "ResourceTools.h"

#include <juce_core/juce_core.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace midi_definitions_tests
{
using Rows = std::vector<std::vector<juce::String>>;

struct Database
{
    explicit Database (const juce::File& file)
    {
        if (sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        {
            sqlite3_close (handle);
            handle = nullptr;
        }
    }
    ~Database() { sqlite3_close (handle); }

    /** Every row of a query, each value as its type's initial ("N" for NULL, "I", "T") and text. */
    Rows rows (const char* statement) const
    {
        Rows result;
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2 (handle, statement, -1, &query, nullptr) != SQLITE_OK)
            return { { "error", sqlite3_errmsg (handle) } };
        while (sqlite3_step (query) == SQLITE_ROW)
        {
            auto& row = result.emplace_back();
            for (int c = 0; c < sqlite3_column_count (query); ++c)
            {
                const int type = sqlite3_column_type (query, c);
                const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (query, c));
                row.push_back (juce::String (type == SQLITE_NULL ? "N" : type == SQLITE_INTEGER ? "I" : "T")
                               + (text != nullptr ? juce::String::fromUTF8 (text) : juce::String()));
            }
        }
        sqlite3_finalize (query);
        return result;
    }

    sqlite3* handle = nullptr;
};

juce::File shippedDatabase()
{
    return juce::File (OSTREL_SOURCE_DIR).getChildFile ("Resources/midi-definitions.db");
}

TEST (MidiDefinitionsDatabase, TheShippedFileHoldsTheRowsItsSourceBuilds)
{
    if (! resourcetools::canRunTools())
        GTEST_SKIP() << "no /usr/bin/python3 on this machine";

    const juce::TemporaryFile built ("midi-definitions.db");
    const auto build = resourcetools::rebuildInto ("midi-definitions/build_midi_definitions.py", built.getFile());
    ASSERT_EQ (build.exitCode, 0) << build.output;

    // Rows, not bytes: SQLite stamps its own version into the file.
    const Database fresh (built.getFile()), shipped (shippedDatabase());
    ASSERT_NE (fresh.handle, nullptr);
    ASSERT_NE (shipped.handle, nullptr);
    for (const auto* statement : { "SELECT * FROM info", "SELECT * FROM manufacturers ORDER BY id",
                                   "SELECT * FROM devices ORDER BY id", "SELECT * FROM sections ORDER BY id",
                                   "SELECT * FROM parameters ORDER BY id", "SELECT sql FROM sqlite_master ORDER BY name" })
    {
        SCOPED_TRACE (statement);
        EXPECT_EQ (shipped.rows (statement), fresh.rows (statement))
            << "rebuild the database: tools/midi-definitions/build_midi_definitions.py";
    }
}

TEST (MidiDefinitionsDatabase, OpensInAReadOnlyFolderWithoutAWriteAheadLog)
{
    // Bytes 18 and 19 of an SQLite file are 1 for the rollback journal and 2 for write-ahead
    // logging, which would need side files beside the database even to read it.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (shippedDatabase().loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 100u);
    EXPECT_EQ (juce::String (static_cast<const char*> (bytes.getData()), 15), "SQLite format 3");
    EXPECT_EQ ((int) static_cast<const juce::uint8*> (bytes.getData())[18], 1);
    EXPECT_EQ ((int) static_cast<const juce::uint8*> (bytes.getData())[19], 1);
}

TEST (MidiDefinitionsDatabase, StatesTheControllerFactsOfMidi)
{
    const Database db (shippedDatabase());
    ASSERT_NE (db.handle, nullptr);

    struct Fact
    {
        const char* name;
        const char* ccMsb;
        const char* ccLsb;
        const char* defaultValue;
        const char* orientation;
        const char* usage;
    };
    // Controller numbers and resting values of MIDI 1.0 and General MIDI: a 14-bit controller's
    // fine partner is its number + 32; pan and balance rest in the middle.
    const Fact facts[] {
        { "Modulation Wheel", "I1", "I33", "I0", "N", "N" },
        { "Channel Volume", "I7", "I39", "I100", "N", "N" },
        { "Pan", "I10", "I42", "I64", "Tcentered", "N" },
        { "Expression Controller", "I11", "I43", "I127", "N", "N" },
        { "Damper Pedal (Sustain)", "I64", "N", "I0", "N", "T0-63: Off; 64-127: On" },
        { "Sostenuto", "I66", "N", "I0", "N", "T0-63: Off; 64-127: On" },
        { "Brightness", "I74", "N", "I64", "Tcentered", "N" },
    };
    for (const auto& fact : facts)
    {
        SCOPED_TRACE (fact.name);
        const auto rows = db.rows (("SELECT cc_msb, cc_lsb, cc_default_value, orientation, usage FROM parameters WHERE name = '"
                                    + juce::String (fact.name) + "'").toRawUTF8());
        ASSERT_EQ (rows.size(), 1u);
        EXPECT_EQ (rows[0], (std::vector<juce::String> { fact.ccMsb, fact.ccLsb, fact.defaultValue, fact.orientation, fact.usage }));
    }

    // The common vibrato, filter and envelope NRPNs all sit under MSB 1.
    const auto nrpns = db.rows ("SELECT DISTINCT nrpn_msb FROM parameters WHERE nrpn_lsb IS NOT NULL");
    EXPECT_EQ (nrpns, (Rows { { "I1" } }));
    EXPECT_EQ (db.rows ("SELECT nrpn_lsb FROM parameters WHERE name = 'Filter Cutoff'"), (Rows { { "I32" } }));

    // Every id can serve as a menu item id; sections of a group share their "Group:" prefix.
    EXPECT_EQ (db.rows ("SELECT count(*) FROM parameters WHERE id < 1"), (Rows { { "I0" } }));
    EXPECT_GE (db.rows ("SELECT id FROM sections WHERE name LIKE 'Group: %'").size(), 3u);
    EXPECT_EQ (db.rows ("SELECT count(*) FROM parameters WHERE section_id IS NULL"), (Rows { { "I1" } }));
    EXPECT_EQ (db.rows ("SELECT `commit` FROM info").size(), 1u);
}
} // namespace midi_definitions_tests
