// The MIDI definitions library: its menu built from the shipped database and from a file of
// 10,000 parameters (40 makers x 5 devices x 5 sections x 10 parameters), and one pick read back.
// The menu is rebuilt from the file on every click, so its cost is paid each time it opens.

#include "Gui/Panels/Lanes/MidiDefinitionsLibrary.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

namespace midi_library_bench
{
juce::File bigLibrary()
{
    static const juce::TemporaryFile file ("midi-definitions.db");
    static const bool built = []
    {
        sqlite3* db = nullptr;
        sqlite3_open (file.getFile().getFullPathName().toRawUTF8(), &db);
        sqlite3_exec (db,
            "CREATE TABLE info (`commit` TEXT); INSERT INTO info VALUES ('bench');"
            "CREATE TABLE manufacturers (id INTEGER PRIMARY KEY, name TEXT);"
            "CREATE TABLE devices (id INTEGER PRIMARY KEY, name TEXT, manufacturer_id INTEGER);"
            "CREATE TABLE sections (id INTEGER PRIMARY KEY, name TEXT, device_id INTEGER);"
            "CREATE TABLE parameters (id INTEGER PRIMARY KEY, name TEXT, manufacturer_id INTEGER, device_id INTEGER,"
            " section_id INTEGER, cc_msb, cc_lsb, cc_min_value, cc_max_value, cc_default_value, nrpn_msb, nrpn_lsb,"
            " nrpn_min_value, nrpn_max_value, nrpn_default_value, code TEXT, description TEXT, orientation TEXT, usage TEXT);"
            "CREATE INDEX d ON devices (manufacturer_id); CREATE INDEX s ON sections (device_id);"
            "CREATE INDEX p ON parameters (section_id); CREATE INDEX q ON parameters (device_id, section_id);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)"
            " INSERT INTO manufacturers SELECT i, 'Maker ' || i FROM n WHERE i <= 40;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
            " INSERT INTO devices SELECT i, 'Device ' || i, (i - 1) / 5 + 1 FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
            " INSERT INTO sections SELECT i, 'Group ' || (i % 2) || ': Section ' || i, (i - 1) / 5 + 1 FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)"
            " INSERT INTO parameters (id, name, manufacturer_id, device_id, section_id, cc_msb, cc_min_value, cc_max_value)"
            " SELECT i, 'Parameter ' || i, (i - 1) / 250 + 1, (i - 1) / 50 + 1, (i - 1) / 10 + 1, i % 128, 0, 127 FROM n;",
            nullptr, nullptr, nullptr);
        sqlite3_close (db);
        return true;
    }();
    juce::ignoreUnused (built);
    return file.getFile();
}

void BM_LibraryMenuShipped (benchmark::State& state)
{
    const auto file = juce::File (OSTREL_SOURCE_DIR).getChildFile ("Resources/midi-definitions.db");
    for (auto _ : state)
        benchmark::DoNotOptimize (Gui::MidiLibrary::buildMenu (file, { "General MIDI", "MIDI 1.0 Controllers", "", "Pan" }));
}
BENCHMARK (BM_LibraryMenuShipped)->Unit (benchmark::kMillisecond);

void BM_LibraryMenu10000Parameters (benchmark::State& state)
{
    const auto file = bigLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize (Gui::MidiLibrary::buildMenu (file, { "Maker 7", "Device 33", "", "Parameter 1640" }));
}
BENCHMARK (BM_LibraryMenu10000Parameters)->Unit (benchmark::kMillisecond);

void BM_LibraryPick (benchmark::State& state)
{
    const auto file = bigLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize (Gui::MidiLibrary::readDefinition (file, 5000));
}
BENCHMARK (BM_LibraryPick)->Unit (benchmark::kMillisecond);
} // namespace midi_library_bench
