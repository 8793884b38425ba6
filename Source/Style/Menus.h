#pragma once

// Popup menus: the table of menu marks, the mark that rides on a menu item as its image, the
// builders every menu of the program is made with, and showing a menu (dropping marks that
// repeat their section header, deciding the menu's columns, placing context menus at the mouse).
// The look-and-feel draws the marks from their fields; a mark paints nothing by itself.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ostrel::menu
{
/** How a menu was opened. */
enum class Trigger : int
{
    click = 0,       // by a click on its control
    contextClick = 1 // as a context menu
};

/** One row of the mark table. The icon is the resource "menu" + the name's letters and
    digits + "_svg"; a section header titled by one of the words shows the mark. */
struct MarkRow
{
    int id;
    const char* name;
    int group;
    const char* words; // joined by "|"; empty when the mark is never named by a header
    int colourGroup;   // 0: the group gives the colour
};

/** The mark table, in order. */
const std::vector<MarkRow>& marks();

/** The row with that id, or null. */
const MarkRow* findMark (int id);

/** Marks callers pass by number. */
namespace markIds
{
inline constexpr int none = 0;
inline constexpr int cut = 1, copy = 2, moveTo = 3, paste = 4, pasteFrom = 5, swap = 6, undo = 7, redo = 8;
inline constexpr int restore = 9, dice = 10, mutate = 11, freeze = 12, straighten = 13, newItem = 14;
inline constexpr int open = 15, save = 16, importItem = 17, exportItem = 18, show = 19, hide = 20;
inline constexpr int library = 21, select = 22, selectAll = 23, clips = 24, history = 25, debug = 26;
inline constexpr int sidepanel = 27, credits = 28, editor = 29, automation = 30, flowStrip = 31;
inline constexpr int hand = 32, knob = 33, style = 34, trained = 35, model = 36, keyboard = 37;
inline constexpr int macros = 38, deviation = 39, gutter = 40, page = 41, steps = 42, condition = 43;
inline constexpr int microTiming = 44, metronome = 45, transpose = 46, setup = 47, aspect = 48;
inline constexpr int chord = 49, note = 50, rhythm = 51, voice = 52, midiPort = 53, channel = 54;
inline constexpr int target = 55, clock = 56, sync = 57, bond = 58, director = 59, rig = 60;
inline constexpr int hardware = 61, rescan = 62, tutorial = 63, favourite = 65, preset = 66;
inline constexpr int phrase = 67, pellionProgram = 68, folder = 69, plugin = 70, colour = 71;
inline constexpr int clear = 72, remove = 73, reset = 74, breakBond = 75;
} // namespace markIds

/** The picture of a menu item: names a mark that the look-and-feel draws, or wraps an ordinary
    picture (kind 7). It has no size and paints nothing by itself. */
class MenuMark final : public juce::Drawable
{
public:
    enum Kind : int { plain = 0, toggle = 1, radio = 2, noteRow = 3, bondChannel = 4, wrapper = 7 };

    MenuMark (int kind, int markId, int extra = 0);
    ~MenuMark() override;

    std::unique_ptr<juce::Drawable> createCopy() const override;
    juce::Path getOutlineAsPath() const override;
    bool replaceColour (juce::Colour, juce::Colour) override;
    juce::Rectangle<float> getDrawableBounds() const override;

    int kind = plain;
    int markId = 0;
    bool inGroup10 = false;
    juce::uint32 colour = 0;
    int extra = 0;

    bool prepared = false;
    bool marksColumn = true;
    bool iconsColumn = true;
    bool subMenuColumn = true;

    std::unique_ptr<juce::Drawable> wrapped;
};

/** The three columns a menu needs, recorded per row text for the look-and-feel. */
struct LayoutFlags
{
    bool marksColumn = true;
    bool iconsColumn = true;
    bool subMenuColumn = true;
};

//==============================================================================
void addItem (juce::PopupMenu& menu, int itemId, const juce::String& text, int markId, bool enabled = true);
void addAction (juce::PopupMenu& menu, const juce::String& text, int markId, std::function<void()> action,
                bool enabled = true);
void addSubMenu (juce::PopupMenu& menu, const juce::String& text, juce::PopupMenu subMenu, int markId,
                 bool enabled = true, bool ticked = false);
void addCommandItem (juce::PopupMenu& menu, juce::ApplicationCommandManager* commands, juce::CommandID commandId,
                     int markId, const juce::String& displayText = {}, int kind = MenuMark::plain);
void addToggleItem (juce::PopupMenu& menu, int itemId, const juce::String& text, bool enabled, bool ticked,
                    int markId);
void addRadioItem (juce::PopupMenu& menu, int itemId, const juce::String& text, bool enabled, bool ticked,
                   juce::Colour colour, int markId, int extra = 0);
void addNote (juce::PopupMenu& menu, const juce::String& text);

/** The colour of a mark: its colour group's, else its group's; panelText for no group. */
juce::Colour markColour (int markId);

/** The mark a section header's title (its text before ": ") names, or 0. */
int markForHeader (const juce::String& headerText);

/** The flags recorded for a row text by the last prepare; all set when none were. */
LayoutFlags layoutFlagsForText (const juce::String& rowText);

/** Drops marks that repeat the mark of their section header or of the item that opens their
    sub-menu ("folder" marks always stay). */
void dropRepeatedMarks (juce::PopupMenu& menu, int inheritedId);

/** Drops repeated marks, decides each (sub-)menu's columns and records them per row text. */
void prepare (juce::PopupMenu& menu);

/** Prepares and shows the menu asynchronously; the callback receives the chosen id (0 when
    dismissed). Context menus open at the mouse unless their options name a point. */
void show (juce::PopupMenu& menu, const juce::PopupMenu::Options& options, Trigger trigger,
           std::function<void (int)> callback);

/** How many menus `show` has opened since the process started; a menu's own window may close
    again at once on a display without focus, so this is what says one was asked for. */
int shownCount();

/** Options whose target is the empty rectangle at a screen point. */
juce::PopupMenu::Options optionsAt (juce::Point<int> screenPoint);

/** Lets the editor add items to every context menu before it is shown; empty until set. */
std::function<void (juce::PopupMenu&, const juce::PopupMenu::Options&)>& contextMenuHook();

/** The options a context menu is finally shown with (exposed for tests): kept when they target a
    point or a live component, else a 1-by-1 area at the mouse. */
juce::PopupMenu::Options contextOptions (const juce::PopupMenu::Options& options, juce::Point<int> mouse);

/** Clears the recorded per-text flags (exposed for tests). */
void clearRecordedLayoutFlags();
} // namespace ostrel::menu
