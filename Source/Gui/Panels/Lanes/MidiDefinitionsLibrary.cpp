#include "Gui/Panels/Lanes/MidiDefinitionsLibrary.h"

#include "Ostrel.h"
#include "Sequencer/PassLanes.h"
#include "Service/Bindings/LaneValues.h"
#include "Style/Menus.h"
#include "Utility/Log.h"

#include <sqlite3.h>

#include "Utility/SqliteLibrary.h"

#include <cmath>
#include <functional>
#include <limits>

namespace Gui::MidiLibrary
{
namespace
{
constexpr const char* genericDevice = "Generic Controls";
constexpr const char* datasetShortName = "MIDI definitions";

// A hostile file may hold texts of any length; menus show a readable part of them.
constexpr int maxShownTextLength = 200;

// Beyond this many menu rows in all, the rest of the database is left out of the menu.
constexpr int maxMenuRows = 20000;

constexpr std::array<const char*, 10> numberColumns { "cc_msb", "cc_lsb", "cc_min_value", "cc_max_value",
                                                      "cc_default_value", "nrpn_msb", "nrpn_lsb", "nrpn_min_value",
                                                      "nrpn_max_value", "nrpn_default_value" };

constexpr int maxCcValue = 127;
constexpr int maxWideValue = 16383;

/** A database opened read-only for one menu or one pick, closed when it goes. */
class Database
{
public:
    explicit Database (const juce::File& file)
    {
        if (! file.existsAsFile())
        {
            problem = "The MIDI definitions file is missing";
            return;
        }

        const auto* library = ostrel::sqlite();
        if (library == nullptr)
        {
            logError ("the SQLite library cannot be loaded");
            problem = "The MIDI definitions file cannot be opened";
            return;
        }
        if (library->sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &handle, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK)
        {
            logError (handle != nullptr ? library->sqlite3_errmsg (handle) : "out of memory");
            library->sqlite3_close (handle);
            handle = nullptr;
            problem = "The MIDI definitions file cannot be opened";
            return;
        }

        // One read transaction for all the statements: otherwise each one takes and drops the
        // file's lock and checks the file again, which costs more than a menu's rows.
        library->sqlite3_exec (handle, "BEGIN", nullptr, nullptr, nullptr);
    }

    ~Database()
    {
        if (handle == nullptr)
            return;
        const auto* library = ostrel::sqlite();
        for (auto& [text, statement] : statements)
            library->sqlite3_finalize (statement);
        library->sqlite3_exec (handle, "COMMIT", nullptr, nullptr, nullptr);
        library->sqlite3_close (handle);
    }

    bool isOpen() const noexcept { return handle != nullptr; }

    /** Runs the statement with the ids bound to its "?" in order; each row goes to the visitor,
        which returns false to stop. False when the statement failed (the rows read before the
        failure were visited). */
    bool run (const char* sql, std::initializer_list<juce::int64> ids,
              const std::function<bool (sqlite3_stmt*)>& visit) const
    {
        if (handle == nullptr)
            return false;

        auto* statement = prepared (sql);

        if (statement == nullptr)
            return false;

        int index = 1;
        for (const auto id : ids)
            ostrel::sqlite()->sqlite3_bind_int64 (statement, index++, id);

        int result = SQLITE_ROW;

        while ((result = ostrel::sqlite()->sqlite3_step (statement)) == SQLITE_ROW)
            if (! visit (statement))
            {
                result = SQLITE_DONE;
                break;
            }

        if (result != SQLITE_DONE)
            logError (ostrel::sqlite()->sqlite3_errmsg (handle));

        ostrel::sqlite()->sqlite3_reset (statement);
        ostrel::sqlite()->sqlite3_clear_bindings (statement);
        return result == SQLITE_DONE;
    }

    juce::String problem;

private:
    /** The statement of this text, prepared once: a menu runs the same few listings for every
        maker, device and section, and preparing costs more than the rows they return. */
    sqlite3_stmt* prepared (const char* sql) const
    {
        const auto found = statements.find (sql);

        if (found != statements.end())
            return found->second;

        sqlite3_stmt* statement = nullptr;

        if (ostrel::sqlite()->sqlite3_prepare_v2 (handle, sql, -1, &statement, nullptr) != SQLITE_OK)
        {
            logError (ostrel::sqlite()->sqlite3_errmsg (handle));
            ostrel::sqlite()->sqlite3_finalize (statement);
            return nullptr;
        }

        statements.emplace (sql, statement);
        return statement;
    }

    static void logError (const char* message) { Utility::log ("Error: %s", message); }

    sqlite3* handle = nullptr;
    // Keyed by the text's address: every caller passes a literal.
    mutable std::map<const char*, sqlite3_stmt*> statements;
};

juce::String columnText (sqlite3_stmt* statement, int column)
{
    const auto* library = ostrel::sqlite();
    const auto* text = library->sqlite3_column_text (statement, column);
    return text != nullptr ? juce::String::fromUTF8 ((const char*) text, library->sqlite3_column_bytes (statement, column))
                           : juce::String();
}

int columnIndex (sqlite3_stmt* statement, const char* name)
{
    for (int i = 0; i < ostrel::sqlite()->sqlite3_column_count (statement); ++i)
        if (juce::String (ostrel::sqlite()->sqlite3_column_name (statement, i)) == name)
            return i;
    return -1;
}

struct NamedRow
{
    juce::String name;
    juce::int64 id = 0;
};

/** The rows of a listing statement ("id" and "name" columns): NULL names read "NULL", NULL ids
    0. At most the cap is kept; overflow counts whether there were more. */
std::vector<NamedRow> namedRows (const Database& db, const char* sql, std::initializer_list<juce::int64> ids,
                                 bool& overflow, bool* failed = nullptr)
{
    std::vector<NamedRow> rows;
    overflow = false;
    int nameColumn = -1, idColumn = -1;

    const auto ran = db.run (sql, ids, [&] (sqlite3_stmt* statement)
    {
        if ((int) rows.size() >= maxRowsPerLevel)
        {
            overflow = true;
            return false;
        }

        if (rows.empty())
        {
            nameColumn = columnIndex (statement, "name");
            idColumn = columnIndex (statement, "id");
        }

        NamedRow row;
        row.name = nameColumn >= 0 && ostrel::sqlite()->sqlite3_column_type (statement, nameColumn) != SQLITE_NULL
                       ? columnText (statement, nameColumn).substring (0, maxShownTextLength)
                       : juce::String ("NULL");
        row.id = idColumn >= 0 ? ostrel::sqlite()->sqlite3_column_int64 (statement, idColumn) : 0;
        rows.push_back (std::move (row));
        return true;
    });

    if (failed != nullptr)
        *failed = ! ran && ! overflow;

    return rows;
}

/** A parameter id serves as its menu item's id, so only ids from 1 to the largest int do. */
bool isItemId (juce::int64 id)
{
    return id >= 1 && id <= std::numeric_limits<int>::max();
}

juce::String groupOf (const juce::String& name)
{
    return name.containsChar (':') ? name.upToFirstOccurrenceOf (":", false, false) : juce::String();
}

void addMoreLine (juce::PopupMenu& menu, bool overflow)
{
    if (overflow)
        ostrel::menu::addNote (menu, "More entries are not listed");
}

void addRadio (juce::PopupMenu& menu, int id, const juce::String& text, bool ticked)
{
    ostrel::menu::addRadioItem (menu, id, text, true, ticked, juce::Colour(), ostrel::menu::markIds::none);
}

juce::PopupMenu genericControlsMenu (const LaneDefinition& lane)
{
    juce::PopupMenu menu;
    addRadio (menu, ItemIds::aftertouch, "Aftertouch", lane.name == "Aftertouch");
    addRadio (menu, ItemIds::pitchbend, "Pitchbend", lane.name == "Pitchbend");
    menu.addSeparator();

    for (int k = 0; k < 128; ++k)
    {
        const auto control = "Control " + juce::String (k);
        addRadio (menu, ItemIds::firstGeneric - k, control + " - " + genericControllerName (k), lane.name == control);
    }

    return menu;
}

/** The makers, their devices, sections and parameters, as far as the row budget goes. */
class MenuBuilder
{
public:
    MenuBuilder (const Database& database, const LaneDefinition& laneDefinition)
        : db (database), lane (laneDefinition) {}

    /** False when the makers could not be read at all. */
    bool addMakers (juce::PopupMenu& menu)
    {
        bool overflow = false, failed = false;
        const auto makers = namedRows (db, "SELECT id,name FROM manufacturers ORDER BY name", {}, overflow, &failed);

        for (const auto& maker : makers)
        {
            if (! spend())
                break;

            const auto makerTicked = maker.name == lane.manufacturer;
            ostrel::menu::addSubMenu (menu, maker.name, deviceMenus (maker, makerTicked), ostrel::menu::markIds::none,
                                      true, makerTicked);
        }

        addMoreLine (menu, overflow || exhausted);
        return ! failed;
    }

private:
    bool spend()
    {
        exhausted = exhausted || ++rows > maxMenuRows;
        return ! exhausted;
    }

    juce::PopupMenu deviceMenus (const NamedRow& maker, bool makerTicked)
    {
        juce::PopupMenu menu;
        bool overflow = false;

        for (const auto& device : namedRows (db, "SELECT id,name FROM devices WHERE manufacturer_id=? ORDER BY name",
                                             { maker.id }, overflow))
        {
            if (! spend())
                break;

            const auto deviceTicked = makerTicked && device.name == lane.device;
            ostrel::menu::addSubMenu (menu, device.name, deviceMenu (device, deviceTicked), ostrel::menu::markIds::none,
                                      true, deviceTicked);
        }

        addMoreLine (menu, overflow);
        return menu;
    }

    juce::PopupMenu deviceMenu (const NamedRow& device, bool deviceTicked)
    {
        juce::PopupMenu menu;
        bool overflow = false;
        juce::String previousGroup;

        for (const auto& section : namedRows (db, "SELECT id,name FROM sections WHERE device_id=? ORDER BY id",
                                              { device.id }, overflow))
        {
            if (! spend())
                break;

            bool parametersOverflow = false;
            const auto parameters = namedRows (db, "SELECT id,name FROM parameters WHERE section_id=? ORDER BY id",
                                               { section.id }, parametersOverflow);
            const auto group = groupOf (section.name);

            if (! parameters.empty() && group != previousGroup && menu.getNumItems() > 0)
                menu.addSeparator();

            previousGroup = group;
            const auto sectionTicked = deviceTicked && section.name == lane.section;
            juce::PopupMenu sectionMenu;
            juce::String previousParameterGroup;
            bool first = true;

            for (const auto& parameter : parameters)
            {
                if (! isItemId (parameter.id) || ! spend())
                    continue;

                const auto parameterGroup = groupOf (parameter.name);

                if (! first && parameterGroup != previousParameterGroup)
                    sectionMenu.addSeparator();

                first = false;
                previousParameterGroup = parameterGroup;
                addRadio (sectionMenu, (int) parameter.id, parameter.name, sectionTicked && parameter.name == lane.name);
            }

            addMoreLine (sectionMenu, parametersOverflow);
            ostrel::menu::addSubMenu (menu, section.name, std::move (sectionMenu), ostrel::menu::markIds::none, true,
                                      sectionTicked);
        }

        addMoreLine (menu, overflow);
        bool looseOverflow = false;

        for (const auto& parameter : namedRows (
                 db, "SELECT id,name FROM parameters WHERE device_id=? AND section_id IS NULL ORDER BY id",
                 { device.id }, looseOverflow))
            if (isItemId (parameter.id) && spend())
                addRadio (menu, (int) parameter.id, parameter.name, parameter.name == lane.name);

        addMoreLine (menu, looseOverflow);
        return menu;
    }

    const Database& db;
    const LaneDefinition& lane;
    int rows = 0;
    bool exhausted = false;
};

/** The leading integer of a kept number, bounded so that sums of them stay small; -1 when the
    text is empty. */
int keptNumber (const std::map<juce::String, juce::String>& row, const char* column)
{
    const auto found = row.find (column);

    if (found == row.end())
        return -1;

    const auto text = found->second.trimStart();
    const auto digitsFrom = text.startsWithChar ('-') || text.startsWithChar ('+') ? 1 : 0;

    if (! juce::CharacterFunctions::isDigit (text[digitsFrom]))
        return -1;

    // Twelve digits are past any value a message carries, and short of overflowing.
    const auto value = text.substring (0, digitsFrom + 12).getLargeIntValue();
    return (int) juce::jlimit<juce::int64> (-1, maxWideValue, value);
}
} // namespace

//==============================================================================
const std::array<const char*, 18> definitionColumns { "manufacturer", "device", "section", "cc_msb", "cc_lsb",
                                                      "cc_min_value", "cc_max_value", "cc_default_value", "nrpn_msb",
                                                      "nrpn_lsb", "nrpn_min_value", "nrpn_max_value",
                                                      "nrpn_default_value", "name", "code", "description",
                                                      "orientation", "usage" };

juce::Identifier definitionProperty (const char* column)
{
    return juce::Identifier ("parameter_" + juce::String (column));
}

juce::String genericControllerName (int controller)
{
    static const std::array<juce::String, 128> names = []
    {
        std::array<juce::String, 128> table;
        table.fill ("Undefined");
        const std::pair<int, const char*> named[] {
            { 0, "Bank Select" }, { 1, "Modulation Wheel" }, { 2, "Breath Controller" }, { 4, "Foot Controller" },
            { 5, "Portamento Time" }, { 6, "Data Entry MSB" }, { 7, "Channel Volume" }, { 8, "Balance" },
            { 10, "Pan" }, { 11, "Expression Controller" }, { 12, "Effect Control 1" }, { 13, "Effect Control 2" },
            { 16, "General Purpose Controller 1" }, { 17, "General Purpose Controller 2" },
            { 18, "General Purpose Controller 3" }, { 19, "General Purpose Controller 4" },
            { 64, "Damper Pedal on/off (Sustain)" }, { 65, "Portamento On/Off" }, { 66, "Sostenuto On/Off" },
            { 67, "Soft Pedal On/Off" }, { 68, "Legato Footswitch" }, { 69, "Hold 2" }, { 84, "Portamento Control" },
            { 88, "High Resolution Velocity Prefix" }, { 96, "Data Increment" }, { 97, "Data Decrement" },
            { 98, "Non-Registered Parameter Number (NRPN) - LSB" }, { 99, "Non-Registered Parameter Number (NRPN) - MSB" },
            { 100, "Registered Parameter Number (RPN) - LSB" }, { 101, "Registered Parameter Number (RPN) - MSB" },
            { 120, "All Sound Off" }, { 121, "Reset All Controllers" }, { 122, "Local Control On/Off" },
            { 123, "All Notes Off" }, { 124, "Omni Mode Off" }, { 125, "Omni Mode On" }, { 126, "Mono Mode On" },
            { 127, "Poly Mode On" },
        };

        for (const auto& [number, name] : named)
            table[(size_t) number] = name;

        for (int k = 0; k < 10; ++k)
            table[(size_t) (70 + k)] = "Sound Controller " + juce::String (k + 1);

        for (int k = 0; k < 4; ++k)
            table[(size_t) (80 + k)] = "General Purpose Controller " + juce::String (k + 5);

        for (int k = 0; k < 5; ++k)
            table[(size_t) (91 + k)] = "Effects " + juce::String (k + 1) + " Depth";

        // The fine partners name their coarse controller; 6 and 12/13 read as the coarse table
        // has them only in part ("Data Entry", "Effect control").
        const std::pair<int, const char*> partnerNames[] { { 6, "Data Entry" }, { 12, "Effect control 1" },
                                                           { 13, "Effect control 2" } };

        for (int k = 0; k < 32; ++k)
        {
            juce::String coarse = table[(size_t) k];

            for (const auto& [number, name] : partnerNames)
                if (number == k)
                    coarse = name;

            table[(size_t) (32 + k)] = "LSB for Control " + juce::String (k) + " (" + coarse + ")";
        }

        return table;
    }();

    return juce::isPositiveAndBelow (controller, 128) ? names[(size_t) controller] : juce::String();
}

juce::File databaseFile()
{
    return OstrelEngine::bundleResourcesFolder().getChildFile ("midi-definitions.db");
}

juce::PopupMenu buildMenu (const juce::File& database, const LaneDefinition& lane)
{
    juce::PopupMenu menu;
    ostrel::menu::addItem (menu, ItemIds::removeSelection, "Remove Selection", ostrel::menu::markIds::remove,
                           lane.name.isNotEmpty());
    menu.addSeparator();
    ostrel::menu::addSubMenu (menu, genericDevice, genericControlsMenu (lane), ostrel::menu::markIds::none, true,
                              lane.device == genericDevice);
    menu.addSeparator();

    const Database db (database.isDirectory() ? juce::File() : database);

    if (! db.isOpen())
    {
        ostrel::menu::addNote (menu, db.problem);
        return menu;
    }

    juce::String commit;
    db.run ("SELECT `commit` FROM info", {}, [&] (sqlite3_stmt* statement)
    {
        const auto column = columnIndex (statement, "commit");
        if (column >= 0 && commit.isEmpty())
            commit = columnText (statement, column).substring (0, maxShownTextLength);
        return true;
    });

    if (! MenuBuilder (db, lane).addMakers (menu))
        ostrel::menu::addNote (menu, "The MIDI definitions file cannot be read");

    if (commit.isNotEmpty())
    {
        menu.addSeparator();
        ostrel::menu::addItem (menu, ItemIds::datasetLine, juce::String (datasetShortName) + ": " + commit,
                               ostrel::menu::markIds::none, false);
    }

    return menu;
}

DefinitionTarget deriveTarget (const std::map<juce::String, juce::String>& row)
{
    DefinitionTarget target;

    for (const auto* column : definitionColumns)
    {
        const auto found = row.find (column);
        auto value = found != row.end() ? found->second : juce::String();

        if (value.isEmpty() && std::find_if (numberColumns.begin(), numberColumns.end(), [column] (const char* n)
                                             { return juce::String (n) == column; }) != numberColumns.end())
            value = "-1";

        target.properties.emplace_back (column, value);
    }

    const auto ccMsb = keptNumber (row, "cc_msb"), ccLsb = keptNumber (row, "cc_lsb");
    const auto ccMin = keptNumber (row, "cc_min_value"), ccMax = keptNumber (row, "cc_max_value");
    const auto ccDefault = keptNumber (row, "cc_default_value");
    const auto nrpnMsb = keptNumber (row, "nrpn_msb"), nrpnLsb = keptNumber (row, "nrpn_lsb");
    const auto nrpnMin = keptNumber (row, "nrpn_min_value"), nrpnMax = keptNumber (row, "nrpn_max_value");
    const auto nrpnDefault = keptNumber (row, "nrpn_default_value");

    const auto nameFound = row.find ("name");
    target.name = nameFound != row.end() ? nameFound->second : juce::String();
    const auto orientationFound = row.find ("orientation");
    const auto centred = orientationFound != row.end() && orientationFound->second.equalsIgnoreCase ("centered");

    const auto wide = [] (int max) { return max == maxCcValue ? maxWideValue : max; };
    const auto useCc = [&] (int type, int number, bool widen)
    {
        target.type = type;
        target.number = number;
        target.min = ccMin;
        target.max = widen ? wide (ccMax) : ccMax;
        target.defaultValue = ccDefault;
    };
    const auto useNrpn = [&]
    {
        target.type = 3;
        target.number = nrpnMsb * 128 + nrpnLsb;
        target.min = nrpnMin;
        target.max = wide (nrpnMax);
        target.defaultValue = nrpnDefault;
    };

    const auto bothComplete = ccLsb < 0 && ccMsb >= 0 && ccMin >= 0 && ccMax >= 0 && nrpnMsb >= 0 && nrpnLsb >= 0
                              && nrpnMin >= 0 && nrpnMax >= 0;

    if (bothComplete && ccMax - ccMin == nrpnMax - nrpnMin)
        useCc (1, ccMsb, false);
    else if (bothComplete)
        useNrpn();
    else if (ccMsb >= 0 && ccLsb >= 0)
        useCc (2, ccMsb * 128 + ccLsb, true);
    else if (nrpnMsb >= 0 && nrpnLsb >= 0)
        useNrpn();
    else
        useCc (1, ccMsb, false);

    // A number the message cannot carry is held to what the type sends.
    if (target.number >= 0)
        target.number = juce::jmin (target.number, target.type == 1 ? maxCcValue : maxWideValue);

    auto baselineKnown = true;

    if (target.defaultValue < 0 && target.min >= 0 && target.max >= 0)
    {
        if (centred)
            target.defaultValue = target.min + (target.max - target.min) / 2;
        else
            baselineKnown = false;
    }

    // A range of one value has no resting place within it: the baseline stays as it is.
    if (baselineKnown && target.defaultValue >= 0 && target.min >= 0 && target.max > target.min)
        target.baseline = juce::jlimit (0, 100, (int) std::nearbyint (100.0 / (target.max - target.min)
                                                                     * target.defaultValue));

    target.typeText = target.type == 1 ? "CC" : target.type == 2 ? "CC high-res" : "NRPN";
    return target;
}

std::optional<DefinitionTarget> readDefinition (const juce::File& database, juce::int64 id)
{
    if (! isItemId (id) || database.isDirectory())
        return std::nullopt;

    const Database db (database);
    std::optional<DefinitionTarget> result;

    db.run ("SELECT manufacturers.name AS manufacturer, devices.name AS device, sections.name AS section, "
            "parameters.* FROM parameters INNER JOIN manufacturers ON manufacturers.id = parameters.manufacturer_id "
            "INNER JOIN devices ON devices.id = parameters.device_id LEFT JOIN sections ON sections.id = "
            "parameters.section_id WHERE parameters.id=?",
            { id }, [&] (sqlite3_stmt* statement)
    {
        std::map<juce::String, juce::String> row;

        for (int i = 0; i < ostrel::sqlite()->sqlite3_column_count (statement); ++i)
            row[juce::String (ostrel::sqlite()->sqlite3_column_name (statement, i))] = columnText (statement, i);

        result = deriveTarget (row);
        return false;
    });

    return result;
}
//==============================================================================
namespace
{
/** The leading decimal integer of a text, 0 when it has none, held inside int. */
int leadingInt (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto signs = trimmed.startsWithChar ('-') || trimmed.startsWithChar ('+') ? 1 : 0;
    const auto value = trimmed.substring (0, signs + 12).getLargeIntValue();
    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min() + 1, std::numeric_limits<int>::max(), value);
}
} // namespace

std::vector<ValueLabel> parseUsage (const juce::String& usage)
{
    std::vector<ValueLabel> labels;

    for (const auto& entryText : juce::StringArray::fromTokens (usage, ";", {}))
    {
        const auto entry = entryText.trim();
        const auto colon = entry.indexOfChar (':');

        if (colon <= 0)
            continue;

        const auto key = entry.substring (0, colon).trim();
        ValueLabel label;
        label.label = entry.substring (colon + 1).trim();

        // A "-" opening the key is a negative number's sign, not a separator.
        auto at = key.indexOfChar (1, '-');
        label.separator = '-';

        if (at < 0)
        {
            at = key.indexOfChar ('~');
            label.separator = '~';
        }

        if (at < 0)
        {
            label.separator = 0;
            label.from = leadingInt (key);
        }
        else
        {
            label.from = leadingInt (key.substring (0, at));
            label.to = leadingInt (key.substring (at + 1));
        }

        labels.push_back (std::move (label));
    }

    if (labels.size() == 1)
        labels.clear();

    return labels;
}

TargetSummary summariseTarget (const LaneTarget& lane)
{
    TargetSummary result;
    auto defaultValue = -1;
    const auto wideMax = [] (int max) { return max == maxCcValue || max < 0 ? maxWideValue : max; };
    const auto both = [] (int msb, int lsb)
    {
        return msb >= 0 && lsb >= 0 ? (int) juce::jmin<juce::int64> ((juce::int64) msb * 128 + lsb, maxWideValue) : -1;
    };

    switch (lane.type)
    {
        case 1:
        {
            // A 14-bit definition on a 7-bit lane is read at 7 bits.
            const auto narrow = [&lane] (int v) { return lane.ccLsb >= 0 && v > maxCcValue ? v / 128 : v; };
            result.valueMin = juce::jmax (0, narrow (lane.ccMin));
            result.valueMax = narrow (lane.ccMax) < 0 ? maxCcValue : narrow (lane.ccMax);
            defaultValue = juce::jmax (-1, narrow (lane.ccDefault));
            result.number = lane.ccMsb >= 0 ? lane.ccMsb : -1;
            break;
        }
        case 2:
            result.valueMin = juce::jmax (0, lane.ccMin);
            result.valueMax = wideMax (lane.ccMax);
            defaultValue = juce::jmax (-1, lane.ccDefault);
            result.number = both (lane.ccMsb, lane.ccLsb);
            break;
        case 3:
            result.valueMin = juce::jmax (0, lane.nrpnMin);
            result.valueMax = wideMax (lane.nrpnMax);
            defaultValue = juce::jmax (-1, lane.nrpnDefault);
            result.number = both (lane.nrpnMsb, lane.nrpnLsb);
            break;
        case 5:
            defaultValue = 0;
            break;
        case 6:
            result.valueMax = maxWideValue;
            result.valueCentre = 8191;
            defaultValue = 8191;
            break;
        default:
            break;
    }

    result.valueLabels = parseUsage (lane.usage);

    juce::String summary;
    for (const auto* text : { &lane.manufacturer, &lane.device, &lane.section, &lane.name })
        if (text->isNotEmpty())
            summary << *text << "\n";

    juce::String typeLine;
    switch (lane.type)
    {
        case 1: typeLine = "CC " + juce::String (lane.ccMsb); break;
        case 2: typeLine = "CC high-res " + juce::String ((juce::int64) lane.ccMsb * 128 + lane.ccLsb); break;
        case 3: typeLine = "NRPN " + juce::String ((juce::int64) lane.nrpnMsb * 128 + lane.nrpnLsb); break;
        case 4: typeLine = "Program Change"; break;
        case 5: typeLine = "Aftertouch"; break;
        case 6: typeLine = "Pitchbend"; break;
        default: break;
    }

    if (typeLine.isNotEmpty() && typeLine != lane.name)
        summary << typeLine << "\n";

    if (defaultValue < 0 && result.valueMin >= 0 && result.valueMax >= 0 && lane.orientation == "centered")
        defaultValue = result.valueMin + (result.valueMax - result.valueMin) / 2;

    if (defaultValue >= 0)
    {
        juce::String shown ((juce::int64) defaultValue - result.valueCentre);

        for (const auto& label : result.valueLabels)
        {
            const auto holds = label.separator == 0 ? label.from == defaultValue
                                                    : label.from <= defaultValue && defaultValue <= label.to;
            if (holds)
            {
                if (label.label.isNotEmpty())
                    shown = label.label;
                break;
            }
        }

        summary << "(default " << shown << ")\n";
    }

    result.summary = summary;
    return result;
}

//==============================================================================
namespace
{
constexpr float pitchbendBaseline = 50.0f;

void removeDefinition (OstrelEngine& engine, const juce::String& laneId)
{
    for (const auto* column : definitionColumns)
        ostrel::laneEdit::removeLaneProperty (engine.state, laneId, definitionProperty (column), &engine.undoManager);
}

void setBaseline (OstrelEngine& engine, int automationLane, float percent)
{
    const auto lane = ostrel::firstAutomationLane + automationLane - 1;
    engine.setParameterValue (engine.passLaneNames.parameterId (lane, ostrel::baselineParameter), percent);
}

void applyGenericTarget (OstrelEngine& engine, const juce::String& laneId, const juce::String& name, int type,
                         int number, int max, int defaultValue)
{
    removeDefinition (engine, laneId);
    engine.setLaneProperty (laneId, definitionProperty ("device"), genericDevice);
    engine.setLaneProperty (laneId, definitionProperty ("name"), name);

    if (number >= 0)
        engine.setLaneProperty (laneId, definitionProperty ("cc_msb"), number);

    engine.setLaneProperty (laneId, "type", type);
    engine.setLaneProperty (laneId, "min", 0);
    engine.setLaneProperty (laneId, "max", max);
    engine.setLaneProperty (laneId, "default", defaultValue);
    engine.setLaneProperty (laneId, "number", juce::jmax (-1, number));
    engine.setLaneProperty (laneId, "name", name);
}
} // namespace

bool applyChoice (OstrelEngine& engine, int automationLane, int itemId, const juce::File& database)
{
    if (automationLane < 1 || automationLane > ostrel::numAutomationLanes)
        return false;

    const auto laneId = "automat" + juce::String (automationLane);
    const auto generic = itemId <= ItemIds::firstGeneric && itemId >= ItemIds::lastGeneric;

    if (itemId == ItemIds::aftertouch || itemId == ItemIds::pitchbend || generic || itemId == ItemIds::removeSelection)
    {
        const OstrelEngine::ScopedEditLocks locks (engine);
        engine.undoManager.beginNamedTransaction (targetChangeStep, {});

        if (itemId == ItemIds::removeSelection)
            removeDefinition (engine, laneId);
        else if (itemId == ItemIds::aftertouch)
            applyGenericTarget (engine, laneId, "Aftertouch", 5, -1, 127, 0);
        else if (itemId == ItemIds::pitchbend)
            applyGenericTarget (engine, laneId, "Pitchbend", 6, -1, 16383, 8191);
        else
        {
            const auto k = ItemIds::firstGeneric - itemId;
            applyGenericTarget (engine, laneId, "Control " + juce::String (k), 1, k, 127, 0);
        }

        if (itemId == ItemIds::pitchbend)
            setBaseline (engine, automationLane, pitchbendBaseline);

        return true;
    }

    if (itemId < 1)
        return false;

    // Read first, so that a file that fails now leaves the lane's definition as it was.
    const auto target = readDefinition (database, itemId);

    if (! target.has_value())
        return false;

    const OstrelEngine::ScopedEditLocks locks (engine);
    engine.undoManager.beginNamedTransaction (targetChangeStep, {});
    removeDefinition (engine, laneId);

    for (const auto& [column, value] : target->properties)
        engine.setLaneProperty (laneId, definitionProperty (column.toRawUTF8()), value);

    engine.setLaneProperty (laneId, "name", target->name);
    engine.setLaneProperty (laneId, "number", target->number);

    if (target->baseline >= 0)
        setBaseline (engine, automationLane, (float) target->baseline);

    engine.setLaneProperty (laneId, "type", target->type);
    engine.setLaneProperty (laneId, "min", target->min);
    engine.setLaneProperty (laneId, "max", target->max);
    engine.setLaneProperty (laneId, "default", target->defaultValue);
    return true;
}
} // namespace Gui::MidiLibrary
