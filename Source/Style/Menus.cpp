#include "Style/Menus.h"

#include "Ostrel.h"

#include <cmath>
#include <map>

namespace menus_detail
{
std::map<juce::String, ostrel::menu::LayoutFlags>& recordedFlags()
{
    static std::map<juce::String, ostrel::menu::LayoutFlags> flags;
    return flags;
}

int& showCounter()
{
    static int counter = 0;
    return counter;
}

void recordFlags (const juce::String& text, const ostrel::menu::LayoutFlags& flags)
{
    if (text.isEmpty())
        return;

    auto& map = recordedFlags();
    const auto found = map.find (text);

    if (found == map.end())
    {
        map.emplace (text, flags);
        return;
    }

    found->second.marksColumn = found->second.marksColumn || flags.marksColumn;
    found->second.iconsColumn = found->second.iconsColumn || flags.iconsColumn;
    found->second.subMenuColumn = found->second.subMenuColumn || flags.subMenuColumn;
}

ostrel::menu::MenuMark* markOf (const juce::PopupMenu::Item& item)
{
    return dynamic_cast<ostrel::menu::MenuMark*> (item.image.get());
}

std::unique_ptr<ostrel::menu::MenuMark> newMark (int kind, int markId, int extra = 0)
{
    return std::make_unique<ostrel::menu::MenuMark> (kind, markId, extra);
}

/** An item with its text, result id, state and mark; the builders adjust the rest. */
juce::PopupMenu::Item markedItem (const juce::String& text, int itemId, bool enabled, bool ticked,
                                  std::unique_ptr<ostrel::menu::MenuMark> mark)
{
    juce::PopupMenu::Item item (text);
    item.itemID = itemId;
    item.isEnabled = enabled;
    item.isTicked = ticked;
    item.image = std::move (mark);
    return item;
}

/** Decides the columns of one menu (its sub-menus first, each with their own) and stores them
    in every row's mark and under every row's text. */
void prepareLevel (juce::PopupMenu& menu)
{
    ostrel::menu::LayoutFlags flags { false, false, false };

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();

        if (item.subMenu != nullptr)
            prepareLevel (*item.subMenu);

        if (item.isSeparator)
            continue;

        const auto* mark = markOf (item);

        if (! item.isSectionHeader)
        {
            if (mark != nullptr)
            {
                if (mark->kind != ostrel::menu::MenuMark::noteRow
                    && (item.isTicked || mark->kind == 1 || mark->kind == 2 || mark->kind == 4 || mark->extra == 1))
                    flags.marksColumn = true;
            }
            else if (item.isTicked)
            {
                flags.marksColumn = true;
            }
        }

        if (item.isSectionHeader)
        {
            if (ostrel::menu::markForHeader (item.text) != 0)
                flags.iconsColumn = true;
        }
        else if (mark != nullptr)
        {
            if (mark->kind != ostrel::menu::MenuMark::noteRow && (mark->markId != 0 || mark->wrapped != nullptr))
                flags.iconsColumn = true;
        }
        else if (item.image != nullptr)
        {
            flags.iconsColumn = true;
        }

        if (item.subMenu != nullptr)
            flags.subMenuColumn = true;
    }

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();

        if (! item.isSectionHeader && item.customComponent == nullptr)
        {
            if (markOf (item) == nullptr)
            {
                auto wrapper = newMark (ostrel::menu::MenuMark::wrapper, 0);
                wrapper->wrapped = std::move (item.image);
                item.image = std::move (wrapper);
            }

            auto* mark = markOf (item);
            mark->marksColumn = flags.marksColumn;
            mark->iconsColumn = flags.iconsColumn;
            mark->subMenuColumn = flags.subMenuColumn;
            mark->prepared = true;
        }

        if (! item.isSeparator)
        {
            recordFlags (item.text, flags);
            if (item.shortcutKeyDescription.isNotEmpty())
                recordFlags (item.text + "   " + item.shortcutKeyDescription, flags);
        }
    }
}
} // namespace menus_detail

namespace ostrel::menu
{
const std::vector<MarkRow>& marks()
{
    static const std::vector<MarkRow> table {
        { 1, "cut", 1, "Cut", 0 },
        { 2, "copy", 1, "Copy|Copy to", 0 },
        { 3, "move-to", 1, "Move to", 0 },
        { 4, "paste", 1, "Paste", 0 },
        { 5, "paste-from", 1, "Paste from|Import from", 0 },
        { 6, "swap", 1, "Swap", 0 },
        { 7, "undo", 2, "Undo", 0 },
        { 8, "redo", 3, "Redo", 0 },
        { 9, "restore", 2, "Restore|Open a saved file|Thaw", 0 },
        { 10, "dice", 4, "Generate|Re-generate|Regenerate|Re-roll|Re-seed|Random", 0 },
        { 11, "mutate", 4, "Mutate|Spice", 0 },
        { 12, "freeze", 4, "Freeze|Lock", 0 },
        { 13, "straighten", 7, "Straighten", 0 },
        { 14, "new", 5, "New|Add", 0 },
        { 15, "open", 5, "Open|Show Preset in|Show Phrase in", 0 },
        { 16, "save", 5, "Save|Pellion Store", 0 },
        { 17, "import", 5, "Import", 0 },
        { 18, "export", 5, "Export", 0 },
        { 19, "show", 6, "Show|Unhide", 0 },
        { 20, "hide", 6, "Hide", 0 },
        { 21, "library", 6, "Library", 0 },
        { 22, "select", 6, "Select|Switch to", 0 },
        { 23, "select-all", 6, "Select All", 0 },
        { 24, "clips", 6, "Clips", 0 },
        { 25, "history", 6, "History", 0 },
        { 26, "debug", 6, "Private|Debug", 0 },
        { 27, "sidepanel", 6, "Sidepanel|Side panel", 0 },
        { 28, "credits", 6, "Credits", 0 },
        { 29, "editor", 6, "Editor", 0 },
        { 30, "automation", 6, "Automation", 0 },
        { 31, "flow-strip", 6, "Flow", 0 },
        { 32, "hand", 10, "", 8 },
        { 33, "knob", 10, "", 8 },
        { 34, "style", 10, "", 8 },
        { 35, "trained", 10, "", 8 },
        { 36, "model", 10, "", 8 },
        { 37, "keyboard", 6, "Keyboard", 0 },
        { 38, "macros", 6, "Macros", 0 },
        { 39, "deviation", 6, "Deviation", 0 },
        { 40, "gutter", 6, "Gutter", 0 },
        { 41, "page", 6, "Go to page|First page|Last page|Next Page|Previous Page|Follow playing page|Page size", 0 },
        { 42, "steps", 7, "Steps|Double the Steps|Halve the Steps", 0 },
        { 43, "condition", 7, "Condition|Probability|Ratio|Chance", 0 },
        { 44, "micro-timing", 7, "Micro timing", 0 },
        { 45, "metronome", 10, "", 7 },
        { 46, "transpose", 7, "Transpose|Octave Up|Octave Down|Inversion", 0 },
        { 47, "setup", 7, "Configure|Settings|Setup|Audio|Cleanup|Options", 0 },
        { 48, "aspect", 7, "Step|Key|Octave|Velocity|Length|Note|Humanise", 0 },
        { 49, "chord", 7, "Chord", 0 },
        { 50, "note", 7, "Melodic", 0 },
        { 51, "rhythm", 7, "Rhythm", 0 },
        { 52, "voice", 7, "", 0 },
        { 53, "midi-port", 8, "MIDI Ports|Input|Output|Listen on", 0 },
        { 54, "channel", 8, "Channel|Channels|Direct|Device Channel|Single Channel", 0 },
        { 55, "target", 8, "Target", 0 },
        { 56, "clock", 8, "Sync|Listen for clock from|Send clock to|Ableton Link|Internal Clock Out|External Clock In", 0 },
        { 57, "sync", 8, "Pellion Sync Training", 0 },
        { 58, "bond", 8, "Bond|Join bond|Start bond|Cast as", 0 },
        { 59, "director", 8, "Direct from here", 0 },
        { 60, "rig", 8, "Rig|Guest Rig", 0 },
        { 61, "hardware", 8, "Hardware", 0 },
        { 62, "rescan", 8, "Rescan", 0 },
        { 63, "tutorial", 9, "Tutorial|About|Explain this", 0 },
        { 65, "favourite", 10, "", 0 },
        { 66, "preset", 10, "", 5 },
        { 67, "phrase", 10, "", 5 },
        { 68, "pellion-program", 10, "", 8 },
        { 69, "folder", 10, "", 1 },
        { 70, "plugin", 10, "", 8 },
        { 71, "colour", 10, "Colour", 0 },
        { 72, "clear", 11, "Clear|Pellion Clear SD", 0 },
        { 73, "remove", 11, "Remove|Delete", 0 },
        { 74, "reset", 11, "Reset|Roto-Control Reset", 0 },
        { 75, "break", 11, "Break bond|Disconnect", 0 },
    };
    return table;
}

const MarkRow* findMark (int id)
{
    for (const auto& row : marks())
        if (row.id == id)
            return &row;
    return nullptr;
}

//==============================================================================
MenuMark::MenuMark (int kindToUse, int markIdToUse, int extraToUse)
    : kind (kindToUse), markId (markIdToUse), extra (extraToUse)
{
    const auto* row = findMark (markId);
    inGroup10 = row != nullptr && row->group == 10;
}

MenuMark::~MenuMark() = default;

std::unique_ptr<juce::Drawable> MenuMark::createCopy() const
{
    auto copy = std::make_unique<MenuMark> (kind, markId, extra);
    copy->inGroup10 = inGroup10;
    copy->colour = colour;
    copy->prepared = prepared;
    copy->marksColumn = marksColumn;
    copy->iconsColumn = iconsColumn;
    copy->subMenuColumn = subMenuColumn;
    if (wrapped != nullptr)
        copy->wrapped = wrapped->createCopy();
    return copy;
}

juce::Path MenuMark::getOutlineAsPath() const { return {}; }
bool MenuMark::replaceColour (juce::Colour, juce::Colour) { return false; }
juce::Rectangle<float> MenuMark::getDrawableBounds() const { return {}; }

//==============================================================================
void addItem (juce::PopupMenu& menu, int itemId, const juce::String& text, int markId, bool enabled)
{
    if (text.isEmpty())
        return;

    menu.addItem (menus_detail::markedItem (text, itemId, enabled, false, menus_detail::newMark (MenuMark::plain, markId)));
}

void addAction (juce::PopupMenu& menu, const juce::String& text, int markId, std::function<void()> action,
                bool enabled)
{
    if (text.isEmpty())
        return;

    auto item = menus_detail::markedItem (text, -1, enabled, false, menus_detail::newMark (MenuMark::plain, markId));
    item.action = std::move (action);
    menu.addItem (std::move (item));
}

void addSubMenu (juce::PopupMenu& menu, const juce::String& text, juce::PopupMenu subMenu, int markId,
                 bool enabled, bool ticked)
{
    if (text.isEmpty())
        return;

    auto item = menus_detail::markedItem (text, 0, enabled, ticked, menus_detail::newMark (MenuMark::plain, markId));
    item.subMenu = std::make_unique<juce::PopupMenu> (std::move (subMenu));
    menu.addItem (std::move (item));
}

void addCommandItem (juce::PopupMenu& menu, juce::ApplicationCommandManager* commands, juce::CommandID commandId,
                     int markId, const juce::String& displayText, int kind)
{
    if (commands == nullptr)
        return;

    menu.addCommandItem (commands, commandId, displayText, menus_detail::newMark (kind, markId));
}

void addToggleItem (juce::PopupMenu& menu, int itemId, const juce::String& text, bool enabled, bool ticked,
                    int markId)
{
    if (text.isEmpty())
        return;

    menu.addItem (menus_detail::markedItem (text, itemId, enabled, ticked, menus_detail::newMark (MenuMark::toggle, markId)));
}

void addRadioItem (juce::PopupMenu& menu, int itemId, const juce::String& text, bool enabled, bool ticked,
                   juce::Colour colour, int markId, int extra)
{
    if (text.isEmpty())
        return;

    auto item = menus_detail::markedItem (text, itemId, enabled, ticked, menus_detail::newMark (MenuMark::radio, markId, extra));
    if (colour.getAlpha() != 0)
        item.colour = colour;
    menu.addItem (std::move (item));
}

void addNote (juce::PopupMenu& menu, const juce::String& text)
{
    if (text.isEmpty())
        return;

    menu.addItem (menus_detail::markedItem (text, -1, false, false, menus_detail::newMark (MenuMark::noteRow, 0)));
}

//==============================================================================
juce::Colour markColour (int markId)
{
    const auto* row = findMark (markId);
    const auto group = row == nullptr ? 0 : (row->colourGroup != 0 ? row->colourGroup : row->group);

    switch (group)
    {
        case 1: return palette::originColours[5];
        case 2: return palette::originColours[6];
        case 3: return palette::originColours[7];
        case 4: return palette::accent;
        case 5: return palette::originColours[8];
        case 6: return palette::linkBlue;
        case 7: return palette::originColours[1];
        case 8: return palette::originColours[2];
        case 9: return palette::panelTextDim;
        case 10: return palette::menuPink;
        case 11: return palette::destructiveRed;
        default: return palette::panelText;
    }
}

int markForHeader (const juce::String& headerText)
{
    const auto colon = headerText.indexOf (": ");
    const auto title = (colon < 0 ? headerText : headerText.substring (0, colon)).trim();

    for (const auto& row : marks())
    {
        if (row.group == 11 || row.words[0] == 0)
            continue;

        juce::StringArray words;
        words.addTokens (row.words, "|", "");

        for (const auto& word : words)
            if (word.isNotEmpty() && word.equalsIgnoreCase (title))
                return row.id;
    }

    return 0;
}

LayoutFlags layoutFlagsForText (const juce::String& rowText)
{
    const auto& map = menus_detail::recordedFlags();
    const auto found = map.find (rowText);
    return found == map.end() ? LayoutFlags {} : found->second;
}

void clearRecordedLayoutFlags()
{
    menus_detail::recordedFlags().clear();
}

void dropRepeatedMarks (juce::PopupMenu& menu, int inheritedId)
{
    auto current = inheritedId;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();

        if (item.isSectionHeader)
        {
            current = markForHeader (item.text);
            continue;
        }

        if (item.isSeparator)
            continue;

        auto* mark = menus_detail::markOf (item);
        const auto id = mark != nullptr ? mark->markId : 0;

        if (item.subMenu != nullptr)
            dropRepeatedMarks (*item.subMenu, id);

        if (mark != nullptr && id != 0 && id != markIds::folder && id == current)
            mark->markId = 0;
    }
}

void prepare (juce::PopupMenu& menu)
{
    dropRepeatedMarks (menu, 0);
    menus_detail::prepareLevel (menu);
}

std::function<void (juce::PopupMenu&, const juce::PopupMenu::Options&)>& contextMenuHook()
{
    static std::function<void (juce::PopupMenu&, const juce::PopupMenu::Options&)> hook;
    return hook;
}

juce::PopupMenu::Options contextOptions (const juce::PopupMenu::Options& options, juce::Point<int> mouse)
{
    const auto area = options.getTargetScreenArea();
    const bool areaSet = ! (area.getX() == 0 && area.getY() == 0 && area.getWidth() == 0 && area.getHeight() == 0);
    const bool keep = areaSet ? (area.getWidth() < 2 && area.getHeight() < 2)
                              : options.getTargetComponent() != nullptr;

    if (keep)
        return options;

    return options.withTargetScreenArea ({ mouse.x, mouse.y, 1, 1 });
}

void show (juce::PopupMenu& menu, const juce::PopupMenu::Options& options, Trigger trigger,
           std::function<void (int)> callback)
{
    if (trigger == Trigger::contextClick && contextMenuHook())
        contextMenuHook() (menu, options);

    auto shownOptions = options;
    if (trigger == Trigger::contextClick)
    {
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
        shownOptions = contextOptions (options, { juce::roundToInt (mouse.x), juce::roundToInt (mouse.y) });
    }

    clearRecordedLayoutFlags();
    const auto shownAs = ++menus_detail::showCounter();
    prepare (menu);

    menu.showMenuAsync (shownOptions, [shownAs, callback = std::move (callback)] (int result)
    {
        // A menu shown since then has recorded its own flags: leave them.
        if (menus_detail::showCounter() == shownAs)
            clearRecordedLayoutFlags();

        if (callback)
            callback (result);
    });
}

int shownCount()
{
    return menus_detail::showCounter();
}

juce::PopupMenu::Options optionsAt (juce::Point<int> screenPoint)
{
    return juce::PopupMenu::Options().withTargetScreenArea (juce::Rectangle<int> (screenPoint.x, screenPoint.y, 0, 0));
}
} // namespace ostrel::menu
