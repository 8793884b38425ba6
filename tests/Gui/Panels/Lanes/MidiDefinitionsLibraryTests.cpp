// The library menu and the targets of picked definitions, read from a small fixture that the
// database tool builds, and from damaged or hostile files put in its place. Expected targets are
// worked by hand from the fixture's source (tests/Gui/fixtures/midi-definitions-fixture.txt).

#include "Gui/Panels/Lanes/MidiDefinitionsLibrary.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "ResourceTools.h"
#include "Service/Bindings/LaneValues.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace midi_library_tests
{
namespace lib = Gui::MidiLibrary;

struct Row
{
    int id = 0;
    juce::String text;
    bool separator = false, ticked = false, enabled = true;
    const juce::PopupMenu* sub = nullptr;
};

std::vector<Row> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<Row> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        rows.push_back ({ item.itemID, item.text, item.isSeparator, item.isTicked, item.isEnabled, item.subMenu.get() });
    }
    return rows;
}

const Row& rowNamed (const std::vector<Row>& rows, const juce::String& text)
{
    for (const auto& row : rows)
        if (row.text == text)
            return row;
    static const Row none;
    ADD_FAILURE() << "no row " << text;
    return none;
}

/** "text" per row, "-" for a separator, "*" after a ticked one. */
std::vector<juce::String> outline (const juce::PopupMenu& menu)
{
    std::vector<juce::String> lines;
    for (const auto& row : rowsOf (menu))
        lines.push_back (row.separator ? juce::String ("-") : row.text + (row.ticked ? "*" : ""));
    return lines;
}

class MidiDefinitionsLibrary : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (! resourcetools::canRunTools())
            return;
        fixture = std::make_unique<juce::TemporaryFile> ("midi-definitions.db");
        const auto source = juce::File (OSTREL_SOURCE_DIR).getChildFile ("tests/Gui/fixtures/midi-definitions-fixture.txt");
        const auto script = juce::File (OSTREL_SOURCE_DIR).getChildFile ("tools/midi-definitions/build_midi_definitions.py");
        const auto run = miditest::runProgram ({ miditest::debianPython, script.getFullPathName().toStdString(), "--source",
                                                 source.getFullPathName().toStdString(), "--out",
                                                 fixture->getFile().getFullPathName().toStdString() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }

    static void TearDownTestSuite() { fixture.reset(); }

    void SetUp() override
    {
        if (fixture == nullptr)
            GTEST_SKIP() << "no /usr/bin/python3 to build the fixture";
    }

    static juce::File file() { return fixture->getFile(); }

    static inline std::unique_ptr<juce::TemporaryFile> fixture;
};

TEST_F (MidiDefinitionsLibrary, MenuListsMakersDevicesSectionsAndGroups)
{
    const auto menu = lib::buildMenu (file(), { "Alpha", "Synth A", "Group: Osc", "Osc: Tune" });
    const auto rows = rowsOf (menu);

    EXPECT_EQ (outline (menu), (std::vector<juce::String> { "Remove Selection", "-", "Generic Controls", "-", "Alpha*",
                                                            "Zeta", "-", "MIDI definitions: fixture-7" }));
    EXPECT_EQ (rows[0].id, -256);
    EXPECT_TRUE (rows[0].enabled);
    EXPECT_EQ (rows.back().id, -257);
    EXPECT_FALSE (rows.back().enabled);

    const auto devices = rowsOf (*rowNamed (rows, "Alpha").sub);
    ASSERT_EQ (devices.size(), 1u);
    EXPECT_TRUE (devices[0].ticked);

    // Sections of one group stand together; an empty section starts no group of its own; the
    // loose parameter follows the sections.
    const auto& device = *devices[0].sub;
    EXPECT_EQ (outline (device), (std::vector<juce::String> { "Group: Osc*", "Group: Env", "Empty", "Other", "Loose Cutoff" }));

    const auto deviceRows = rowsOf (device);
    EXPECT_EQ (outline (*deviceRows[0].sub), (std::vector<juce::String> { "Osc: Wave", "Osc: Tune*", "-", "Mix" }));
    EXPECT_EQ (rowsOf (*deviceRows[0].sub)[1].id, 3);
    EXPECT_EQ (rowsOf (*deviceRows[2].sub).size(), 0u);
    EXPECT_EQ (outline (*deviceRows[3].sub), (std::vector<juce::String> { "Both Equal", "Both Unequal", "Flat" }));
    EXPECT_EQ (deviceRows[4].id, 9);
}

TEST_F (MidiDefinitionsLibrary, ALooseParameterIsTickedWhereverItsNameAppears)
{
    const auto menu = lib::buildMenu (file(), { "Zeta", "Synth B", "", "Loose Cutoff" });
    const auto rows = rowsOf (menu);
    const auto alpha = rowsOf (*rows[4].sub);
    const auto zeta = rowsOf (*rows[5].sub);
    EXPECT_FALSE (rows[4].ticked);
    EXPECT_TRUE (rows[5].ticked);
    EXPECT_TRUE (rowsOf (*zeta[0].sub)[0].ticked);
    EXPECT_EQ (rowsOf (*zeta[0].sub)[0].id, 1);
    EXPECT_TRUE (rowsOf (*alpha[0].sub).back().ticked);
}

TEST_F (MidiDefinitionsLibrary, GenericControlsAndRemoveSelection)
{
    const auto menu = lib::buildMenu (file(), { "", "Generic Controls", "", "Control 7" });
    const auto rows = rowsOf (menu);
    EXPECT_TRUE (rows[2].ticked);

    const auto generic = rowsOf (*rows[2].sub);
    ASSERT_EQ (generic.size(), 131u);
    EXPECT_EQ (generic[0].id, -1);
    EXPECT_EQ (generic[0].text, "Aftertouch");
    EXPECT_EQ (generic[1].id, -2);
    EXPECT_EQ (generic[1].text, "Pitchbend");
    EXPECT_TRUE (generic[2].separator);
    EXPECT_EQ (generic[3].text, "Control 0 - Bank Select");
    EXPECT_EQ (generic[3].id, -3);
    EXPECT_EQ (generic[10].text, "Control 7 - Channel Volume");
    EXPECT_EQ (generic[10].id, -10);
    EXPECT_TRUE (generic[10].ticked);
    EXPECT_EQ (generic[130].text, "Control 127 - Poly Mode On");
    EXPECT_EQ (generic[130].id, -130);

    EXPECT_FALSE (rowsOf (lib::buildMenu (file(), {}))[0].enabled);

    const std::pair<int, const char*> names[] { { 3, "Undefined" }, { 6, "Data Entry MSB" }, { 38, "LSB for Control 6 (Data Entry)" },
                                                { 44, "LSB for Control 12 (Effect control 1)" }, { 55, "LSB for Control 23 (Undefined)" },
                                                { 64, "Damper Pedal on/off (Sustain)" }, { 79, "Sound Controller 10" },
                                                { 83, "General Purpose Controller 8" }, { 95, "Effects 5 Depth" },
                                                { 119, "Undefined" }, { 128, "" }, { -1, "" } };
    for (const auto& [number, name] : names)
        EXPECT_EQ (lib::genericControllerName (number), name) << number;
}

TEST_F (MidiDefinitionsLibrary, PickedDefinitionsGiveTheirTargets)
{
    struct Case { int id; int type, number, min, max, defaultValue, baseline; const char* typeText; };
    const Case cases[] {
        { 1, 1, 74, 0, 127, -1, -1, "CC" },           // no default, not centred: the baseline stays
        { 3, 1, 21, 0, 127, 63, 50, "CC" },           // centred: 0 + 127 / 2; 100 / 127 x 63 = 49.6
        { 4, 1, 22, 0, 127, 64, 50, "CC" },           // 50.39
        { 5, 2, 161, 0, 16383, -1, -1, "CC high-res" }, // 1 x 128 + 33, max 127 widened
        { 6, 1, 30, 0, 127, -1, -1, "CC" },           // equal spans
        { 7, 3, 134, 0, 16383, -1, -1, "NRPN" },      // unequal spans: 1 x 128 + 6
        { 8, 1, 32, 5, 5, 5, -1, "CC" },              // one value: no baseline
        { 9, 3, 259, 0, 16383, 64, 0, "NRPN" },       // 100 / 16383 x 64 = 0.39
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto target = lib::readDefinition (file(), c.id);
        ASSERT_TRUE (target.has_value());
        EXPECT_EQ (target->type, c.type);
        EXPECT_EQ (target->number, c.number);
        EXPECT_EQ (target->min, c.min);
        EXPECT_EQ (target->max, c.max);
        EXPECT_EQ (target->defaultValue, c.defaultValue);
        EXPECT_EQ (target->baseline, c.baseline);
        EXPECT_EQ (target->typeText, c.typeText);
    }

    EXPECT_FALSE (lib::readDefinition (file(), 99).has_value());
    EXPECT_FALSE (lib::readDefinition (file(), 0).has_value());
}

TEST_F (MidiDefinitionsLibrary, OnlyTheDefinitionColumnsArriveOnTheLane)
{
    const auto target = lib::readDefinition (file(), 1);
    ASSERT_TRUE (target.has_value());
    ASSERT_EQ (target->properties.size(), 18u);

    const std::pair<const char*, const char*> expected[] {
        { "manufacturer", "Zeta" }, { "device", "Synth B" }, { "section", "" }, { "cc_msb", "74" }, { "cc_lsb", "-1" },
        { "cc_min_value", "0" }, { "cc_max_value", "127" }, { "cc_default_value", "-1" }, { "nrpn_msb", "-1" },
        { "nrpn_lsb", "-1" }, { "nrpn_min_value", "-1" }, { "nrpn_max_value", "-1" }, { "nrpn_default_value", "-1" },
        { "name", "Loose Cutoff" }, { "code", "" }, { "description", "" }, { "orientation", "" }, { "usage", "" },
    };

    for (size_t i = 0; i < 18; ++i)
    {
        EXPECT_EQ (target->properties[i].first, expected[i].first);
        EXPECT_EQ (target->properties[i].second, expected[i].second) << expected[i].first;
    }

    EXPECT_EQ (lib::readDefinition (file(), 8)->properties.back().second, "5: Fixed");
}

//==============================================================================
struct LaneFixture
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;

    juce::ValueTree lane (int n) const { return ostrel::laneEdit::findAutomationLane (engine.state, "automat" + juce::String (n)); }

    juce::var property (int n, const char* name) const { return lane (n).getProperty (name); }

    double baseline (int n) const
    {
        const juce::String id (engine.passLaneNames.parameterId (ostrel::firstAutomationLane + n - 1, ostrel::baselineParameter));
        for (const auto& child : engine.state)
            if (child.hasType (ostrel::ids::param) && child[ostrel::ids::id].toString() == id)
                return (double) child[ostrel::ids::value];
        return -1.0;
    }

    int definitionCount (int n) const
    {
        int count = 0;
        const auto tree = lane (n);
        for (int i = 0; i < tree.getNumProperties(); ++i)
            count += tree.getPropertyName (i).toString().startsWith ("parameter_") ? 1 : 0;
        return count;
    }
};

TEST_F (MidiDefinitionsLibrary, AGenericControlIsOneUndoStep)
{
    LaneFixture f;
    ASSERT_TRUE (lib::applyChoice (f.engine, 3, -10, file())); // "Control 7 - Channel Volume"

    EXPECT_EQ (f.property (3, "parameter_device").toString(), "Generic Controls");
    EXPECT_EQ (f.property (3, "parameter_name").toString(), "Control 7");
    EXPECT_EQ ((int) f.property (3, "parameter_cc_msb"), 7);
    EXPECT_EQ (f.definitionCount (3), 3);
    EXPECT_EQ ((int) f.property (3, "type"), 1);
    EXPECT_EQ ((int) f.property (3, "min"), 0);
    EXPECT_EQ ((int) f.property (3, "max"), 127);
    EXPECT_EQ ((int) f.property (3, "default"), 0);
    EXPECT_EQ ((int) f.property (3, "number"), 7);
    EXPECT_EQ (f.property (3, "name").toString(), "Control 7");
    EXPECT_TRUE (f.engine.undoManager.getUndoDescription().startsWith ("automation-change|"));

    ASSERT_TRUE (f.engine.undoManager.undo());
    EXPECT_EQ (f.definitionCount (3), 0);
    EXPECT_NE (f.property (3, "name").toString(), "Control 7");

    ASSERT_TRUE (lib::applyChoice (f.engine, 3, -2, file()));
    EXPECT_EQ ((int) f.property (3, "type"), 6);
    EXPECT_EQ ((int) f.property (3, "max"), 16383);
    EXPECT_EQ ((int) f.property (3, "default"), 8191);
    EXPECT_EQ ((int) f.property (3, "number"), -1);
    EXPECT_FALSE (f.lane (3).hasProperty ("parameter_cc_msb"));
    EXPECT_DOUBLE_EQ (f.baseline (3), 50.0);

    for (const auto ignored : { 0, -131, -255, -257, -9999 })
        EXPECT_FALSE (lib::applyChoice (f.engine, 3, ignored, file())) << ignored;
    EXPECT_FALSE (lib::applyChoice (f.engine, 0, -10, file()));
    EXPECT_FALSE (lib::applyChoice (f.engine, 33, -10, file()));
}

TEST_F (MidiDefinitionsLibrary, APickWritesTheDefinitionAndRemoveSelectionKeepsTheTarget)
{
    LaneFixture f;
    ASSERT_TRUE (lib::applyChoice (f.engine, 5, 3, file())); // "Osc: Tune", centred, no default
    EXPECT_EQ (f.definitionCount (5), 18);
    EXPECT_FALSE (f.lane (5).hasProperty ("parameter_id"));
    EXPECT_FALSE (f.lane (5).hasProperty ("parameter_device_id"));
    EXPECT_EQ (f.property (5, "parameter_section").toString(), "Group: Osc");
    EXPECT_EQ (f.property (5, "parameter_cc_lsb").toString(), "-1");
    EXPECT_EQ ((int) f.property (5, "number"), 21);
    EXPECT_EQ ((int) f.property (5, "default"), 63);
    EXPECT_EQ (f.property (5, "name").toString(), "Osc: Tune");
    EXPECT_DOUBLE_EQ (f.baseline (5), 50.0);

    ASSERT_TRUE (lib::applyChoice (f.engine, 5, -256, file()));
    EXPECT_EQ (f.definitionCount (5), 0);
    EXPECT_EQ ((int) f.property (5, "number"), 21);
    EXPECT_EQ ((int) f.property (5, "type"), 1);
    EXPECT_EQ (f.property (5, "name").toString(), "Osc: Tune");

    // A parameter that is gone, or a file that cannot be read, leaves the lane as it was.
    ASSERT_TRUE (lib::applyChoice (f.engine, 5, 5, file()));
    EXPECT_FALSE (lib::applyChoice (f.engine, 5, 99, file()));
    EXPECT_FALSE (lib::applyChoice (f.engine, 5, 1, juce::File()));
    EXPECT_EQ (f.property (5, "parameter_name").toString(), "Attack");
    EXPECT_EQ ((int) f.property (5, "number"), 161);
}

//==============================================================================
/** Writes a database by hand, for files the tool would never build. */
juce::File writeDatabase (const juce::File& folder, const char* script)
{
    const auto path = folder.getChildFile ("midi-definitions.db");
    sqlite3* db = nullptr;
    EXPECT_EQ (sqlite3_open (path.getFullPathName().toRawUTF8(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ (sqlite3_exec (db, script, nullptr, nullptr, &error), SQLITE_OK) << (error != nullptr ? error : "");
    sqlite3_free (error);
    sqlite3_close (db);
    return path;
}

std::vector<juce::String> topRows (const juce::File& database)
{
    return outline (lib::buildMenu (database, {}));
}

TEST (MidiDefinitionsLibraryBadFiles, MissingFolderEmptyCorruptOrForeignFilesKeepTheGenericMenu)
{
    const juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const std::vector<juce::String> generic { "Remove Selection", "-", "Generic Controls", "-" };

    const auto withNote = [&] (const juce::String& note)
    {
        auto rows = generic;
        rows.push_back (note);
        return rows;
    };

    EXPECT_EQ (topRows (folder.getChildFile ("absent.db")), withNote ("The MIDI definitions file is missing"));
    EXPECT_EQ (topRows (folder), withNote ("The MIDI definitions file is missing"));

    const auto empty = folder.getChildFile ("empty.db");
    ASSERT_TRUE (empty.create());
    EXPECT_EQ (topRows (empty), withNote ("The MIDI definitions file cannot be read"));

    const auto corrupt = folder.getChildFile ("corrupt.db");
    juce::MemoryBlock noise;
    for (int i = 0; i < 4096; ++i)
        noise.append (&i, 1);
    ASSERT_TRUE (corrupt.replaceWithData (noise.getData(), noise.getSize()));
    EXPECT_EQ (topRows (corrupt), withNote ("The MIDI definitions file cannot be read"));
    EXPECT_FALSE (lib::readDefinition (corrupt, 1).has_value());

    const auto foreign = writeDatabase (folder, "CREATE TABLE manufacturers (id INTEGER, title TEXT);"
                                                "INSERT INTO manufacturers VALUES (1, 'x');");
    EXPECT_EQ (topRows (foreign), withNote ("The MIDI definitions file cannot be read"));
    EXPECT_FALSE (lib::readDefinition (foreign, 1).has_value());
}

TEST (MidiDefinitionsLibraryBadFiles, NullsHugeTextsAndIdsBeyondIntAreBounded)
{
    const juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    ASSERT_TRUE (folder.createDirectory());

    const auto database = writeDatabase (folder,
        "CREATE TABLE info (`commit` TEXT);"
        "CREATE TABLE manufacturers (id INTEGER, name TEXT);"
        "CREATE TABLE devices (id INTEGER, name TEXT, manufacturer_id INTEGER);"
        "CREATE TABLE sections (id INTEGER, name TEXT, device_id INTEGER);"
        "CREATE TABLE parameters (id INTEGER, name TEXT, manufacturer_id INTEGER, device_id INTEGER, section_id INTEGER,"
        " cc_msb, cc_lsb, cc_min_value, cc_max_value, cc_default_value, nrpn_msb, nrpn_lsb, nrpn_min_value,"
        " nrpn_max_value, nrpn_default_value, code TEXT, description TEXT, orientation TEXT, usage TEXT);"
        "INSERT INTO manufacturers VALUES (1, NULL);"
        "INSERT INTO devices VALUES (1, printf('%.*c', 100000, 'd'), 1);"
        "INSERT INTO parameters (id, name, manufacturer_id, device_id) VALUES (0, 'menu item id', 1, 1);"
        "INSERT INTO parameters (id, name, manufacturer_id, device_id) VALUES (-4, 'negative', 1, 1);"
        "INSERT INTO parameters (id, name, manufacturer_id, device_id) VALUES (4294967298, 'beyond int', 1, 1);"
        "INSERT INTO parameters (id, name, manufacturer_id, device_id, cc_msb, cc_lsb, cc_min_value, cc_max_value)"
        " VALUES (5, 'huge', 1, 1, 99999999999, 'x', -50, 1e300);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)"
        " INSERT INTO sections SELECT i, 'S' || i, 1 FROM n;");

    const auto menu = lib::buildMenu (database, {});
    const auto rows = rowsOf (menu);
    ASSERT_EQ (rows.size(), 5u);
    EXPECT_EQ (rows[4].text, "NULL");
    ASSERT_NE (rows[4].sub, nullptr);
    const auto devices = rowsOf (*rows[4].sub);
    ASSERT_EQ (devices.size(), 1u);
    const auto& device = devices[0];
    EXPECT_EQ (device.text.length(), 200);

    // 1,000 sections, a line for the rest, and only the parameter whose id can be an item id.
    const auto inDevice = rowsOf (*device.sub);
    ASSERT_EQ (inDevice.size(), 1002u);
    EXPECT_EQ (inDevice[1000].text, "More entries are not listed");
    EXPECT_EQ (inDevice[1001].text, "huge");
    EXPECT_EQ (inDevice[1001].id, 5);

    // Numbers are held to what a message carries; a text where a number belongs is absent.
    const auto huge = lib::readDefinition (database, 5);
    ASSERT_TRUE (huge.has_value());
    EXPECT_EQ (huge->type, 1);
    EXPECT_EQ (huge->number, 127);
    EXPECT_EQ (huge->min, -1);
    EXPECT_EQ (huge->max, 1); // 1e300 reads "1.0e+300": its leading integer
    EXPECT_FALSE (lib::readDefinition (database, 4294967298LL).has_value());
}
} // namespace midi_library_tests

namespace midi_library_tests
{
TEST (AutomationTargetSummary, UsageTexts)
{
    struct Case { const char* usage; std::vector<std::tuple<int, int, char, const char*>> labels; };
    constexpr auto single = std::numeric_limits<int>::min();
    const Case cases[] {
        { "0-63: Off; 64-127: On", { { 0, 63, '-', "Off" }, { 64, 127, '-', "On" } } },
        { " 0 : Off ;127:On ", { { 0, single, 0, "Off" }, { 127, single, 0, "On" } } },
        { "0~63: Low; -10-5: Mid; -3: Neg; :skipped; no colon", { { 0, 63, '~', "Low" }, { -10, 5, '-', "Mid" }, { -3, single, 0, "Neg" } } },
        { "1~2-3: Both; x: Text", { { 1, 3, '-', "Both" }, { 0, single, 0, "Text" } } }, // "-" wins; "1~2" reads 1
        { "0: Only", {} },
        { "", {} },
    };

    for (const auto& c : cases)
    {
        const auto labels = lib::parseUsage (c.usage);
        ASSERT_EQ (labels.size(), c.labels.size()) << c.usage;
        for (size_t i = 0; i < labels.size(); ++i)
        {
            EXPECT_EQ (labels[i].from, std::get<0> (c.labels[i])) << c.usage;
            EXPECT_EQ (labels[i].to, std::get<1> (c.labels[i])) << c.usage;
            EXPECT_EQ (labels[i].separator, std::get<2> (c.labels[i])) << c.usage;
            EXPECT_EQ (labels[i].label, std::get<3> (c.labels[i])) << c.usage;
        }
    }
}

TEST (AutomationTargetSummary, RangesNumbersAndSummaryLines)
{
    lib::LaneTarget generic7;
    generic7.type = 1;
    generic7.ccMsb = 7;
    generic7.device = "Generic Controls";
    generic7.name = "Control 7";
    auto s = lib::summariseTarget (generic7);
    EXPECT_EQ (s.summary, "Generic Controls\nControl 7\nCC 7\n");
    EXPECT_EQ (s.number, 7);
    EXPECT_EQ (s.valueMax, 127);

    lib::LaneTarget pitchbend;
    pitchbend.type = 6;
    pitchbend.device = "Generic Controls";
    pitchbend.name = "Pitchbend";
    s = lib::summariseTarget (pitchbend);
    EXPECT_EQ (s.summary, "Generic Controls\nPitchbend\n(default 0)\n");
    EXPECT_EQ (s.valueMax, 16383);
    EXPECT_EQ (s.valueCentre, 8191);
    EXPECT_EQ (s.number, -1);

    lib::LaneTarget pedal;
    pedal.type = 1;
    pedal.ccMsb = 64;
    pedal.ccMin = 0;
    pedal.ccMax = 127;
    pedal.ccDefault = 0;
    pedal.name = "Sustain";
    pedal.usage = "0: Off; 127: On";
    EXPECT_EQ (lib::summariseTarget (pedal).summary, "Sustain\nCC 64\n(default Off)\n");
    pedal.usage = "0: Off";
    EXPECT_EQ (lib::summariseTarget (pedal).summary, "Sustain\nCC 64\n(default 0)\n");

    // A 14-bit definition on a CC lane is read at 7 bits; on a high-res lane, 127 widens.
    lib::LaneTarget fine;
    fine.type = 1;
    fine.ccMsb = 1;
    fine.ccLsb = 33;
    fine.ccMin = 0;
    fine.ccMax = 16383;
    fine.ccDefault = 8192;
    fine.orientation = "Centered";
    s = lib::summariseTarget (fine);
    EXPECT_EQ (s.valueMax, 127);
    EXPECT_EQ (s.number, 1);
    EXPECT_EQ (s.summary, "CC 1\n(default 64)\n");
    fine.type = 2;
    fine.ccMax = 127;
    fine.ccDefault = -1;
    s = lib::summariseTarget (fine);
    EXPECT_EQ (s.valueMax, 16383);
    EXPECT_EQ (s.number, 161);
    EXPECT_EQ (s.summary, "CC high-res 161\n"); // "Centered" is not exactly "centered"
    fine.orientation = "centered";
    EXPECT_EQ (lib::summariseTarget (fine).summary, "CC high-res 161\n(default 8191)\n");

    lib::LaneTarget aftertouch;
    aftertouch.type = 5;
    aftertouch.name = "Aftertouch";
    EXPECT_EQ (lib::summariseTarget (aftertouch).summary, "Aftertouch\n(default 0)\n");
    aftertouch.name = "Pressure";
    EXPECT_EQ (lib::summariseTarget (aftertouch).summary, "Pressure\nAftertouch\n(default 0)\n");

    lib::LaneTarget program;
    program.type = 4;
    s = lib::summariseTarget (program);
    EXPECT_EQ (s.valueCentre, 0);
    EXPECT_EQ (s.summary, "Program Change\n");

    lib::LaneTarget nrpn;
    nrpn.type = 3;
    nrpn.nrpnMsb = 1;
    nrpn.nrpnLsb = 8;
    nrpn.nrpnMax = 127;
    s = lib::summariseTarget (nrpn);
    EXPECT_EQ (s.number, 136);
    EXPECT_EQ (s.valueMax, 16383);
}
} // namespace midi_library_tests
