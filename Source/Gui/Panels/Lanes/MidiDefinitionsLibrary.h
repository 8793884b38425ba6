#pragma once

// The library behind the automation controls' library button: reading the controller
// definitions database (makers, devices, sections, parameters), building its menu with the
// generic controls, and turning a picked parameter into the lane's definition and target.
// The database lies in the resources folder, where anyone may replace it: every read copes
// with a missing, corrupt or hostile file, and bounds what it shows.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <limits>
#include <map>
#include <optional>
#include <vector>

class OstrelEngine;

namespace Gui::MidiLibrary
{
/** The columns of a controller definition; on a lane each is the property "parameter_" + name. */
extern const std::array<const char*, 18> definitionColumns;

/** The lane property that holds a definition column. */
juce::Identifier definitionProperty (const char* column);

/** The MIDI 1.0 name of controller 0-127; empty outside. */
juce::String genericControllerName (int controller);

/** The file the library reads: "midi-definitions.db" in the resources folder. */
juce::File databaseFile();

/** Menu item ids besides the parameters' own ids (1 or more). */
namespace ItemIds
{
inline constexpr int removeSelection = -256;
inline constexpr int datasetLine = -257;
inline constexpr int aftertouch = -1;
inline constexpr int pitchbend = -2;
inline constexpr int firstGeneric = -3; // generic controller k is -3 - k
inline constexpr int lastGeneric = -130;
} // namespace ItemIds

/** What the shown lane holds of its definition, for the menu's ticks. */
struct LaneDefinition
{
    juce::String manufacturer, device, section, name;
};

/** How many rows of one level (makers, devices of a maker, sections, parameters) a menu lists;
    a line says how many more there were. */
inline constexpr int maxRowsPerLevel = 1000;

/** The library menu. Without a readable database it still offers "Remove Selection" and the
    generic controls, and a disabled line saying why the rest is missing. */
juce::PopupMenu buildMenu (const juce::File& database, const LaneDefinition& lane);

/** A definition read from the database and the lane target it gives. */
struct DefinitionTarget
{
    /** The definition columns as the lane stores them, in column order. */
    std::vector<std::pair<juce::String, juce::String>> properties;
    juce::String name;
    int type = 1; // 1 CC, 2 CC high-res, 3 NRPN
    int number = -1;
    int min = 0, max = 127, defaultValue = -1;
    int baseline = -1; // the lane's resting value in per cent; -1: leave it
    juce::String typeText;
};

/** The target of one row of the definition query (column name to text, NULL as empty). */
DefinitionTarget deriveTarget (const std::map<juce::String, juce::String>& row);

/** Reads parameter id from the database; nothing when the file cannot be read or holds no such
    parameter. */
std::optional<DefinitionTarget> readDefinition (const juce::File& database, juce::int64 id);
//==============================================================================
/** One value label of a definition's usage text: a single value (to is the lowest int and
    separator 0) or a range joined by "-" or "~". */
struct ValueLabel
{
    int from = 0;
    int to = std::numeric_limits<int>::min();
    char separator = 0;
    juce::String label;
};

/** The labels of a usage text such as "0-63: Off; 64-127: On". A text of one entry gives none:
    one label says nothing about the values around it. */
std::vector<ValueLabel> parseUsage (const juce::String& usage);

/** What the shown automation lane holds of its target and definition; numbers absent are -1. */
struct LaneTarget
{
    int type = 0;
    int ccMsb = -1, ccLsb = -1, ccMin = -1, ccMax = -1, ccDefault = -1;
    int nrpnMsb = -1, nrpnLsb = -1, nrpnMin = -1, nrpnMax = -1, nrpnDefault = -1;
    juce::String manufacturer, device, section, name, usage, orientation;
};

/** The value range a lane's steps are worded in, the number its definition implies, and the
    read-only summary lines of its definition. */
struct TargetSummary
{
    int valueMin = 0, valueMax = 127, valueCentre = 0;
    int number = -1; // -1: the lane's number stays
    std::vector<ValueLabel> valueLabels;
    juce::String summary;
};

TargetSummary summariseTarget (const LaneTarget& lane);

/** The undo step of every change of an automation lane's target, from the form or from this
    library. It is the user's own edit of the lane, so its name must not end in "-param": the
    origin ledger takes a step so named for a parameter's, which only a knob under the user's hand
    makes theirs, and would leave these changes uncredited. */
inline constexpr const char* targetChangeStep = "automation-change";

/** Carries out a chosen menu item on automation lane 1-32 as one undo step
    (targetChangeStep): a generic control, "Remove Selection" or a database parameter
    (its definition, type, number, range, default and, where known, baseline). A parameter that
    cannot be read leaves the lane untouched. False when nothing was written. */
bool applyChoice (OstrelEngine& engine, int automationLane, int itemId, const juce::File& database);
} // namespace Gui::MidiLibrary
