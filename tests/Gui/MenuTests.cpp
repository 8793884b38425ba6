#include "MenuRendering.h"

#include "Ostrel.h"
#include "Style/LookAndFeel.h"
#include "Style/Menus.h"

#include <gtest/gtest.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace menu_tests
{
namespace menu = ostrel::menu;
namespace marks = ostrel::menu::markIds;

menu::MenuMark* markAt (juce::PopupMenu& m, int index)
{
    int i = 0;
    for (juce::PopupMenu::MenuItemIterator it (m); it.next(); ++i)
        if (i == index)
            return dynamic_cast<menu::MenuMark*> (it.getItem().image.get());
    return nullptr;
}

juce::PopupMenu* subMenuAt (juce::PopupMenu& m, int index)
{
    int i = 0;
    for (juce::PopupMenu::MenuItemIterator it (m); it.next(); ++i)
        if (i == index)
            return it.getItem().subMenu.get();
    return nullptr;
}

int itemCount (const juce::PopupMenu& m)
{
    int n = 0;
    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        ++n;
    return n;
}

TEST (MenuMarks, Colours)
{
    struct Case { int id; juce::uint32 argb; };
    const Case cases[] { { 0, 0xffffffff }, { 76, 0xffffffff }, { 64, 0xffffffff }, { 69, 0xff6c8cff },
                         { 72, 0xffff4d4d }, { 10, 0xffffb000 }, { 45, 0xffb6f04a }, { 7, 0xfff7e45a },
                         { 8, 0xff5ee7ff }, { 66, 0xffc27bff }, { 19, 0xff6c6cff }, { 53, 0xff14c9a6 },
                         { 63, 0xff9a9a9a }, { 65, 0xffff6ec7 }, { 32, 0xff14c9a6 } };
    for (const auto& c : cases)
        EXPECT_EQ (menu::markColour (c.id).getARGB(), c.argb) << c.id;
}

TEST (MenuMarks, HeaderTitles)
{
    struct Case { const char* header; int mark; };
    const Case cases[] { { "Transpose", 46 }, { "Transpose: Octave 3", 46 }, { "  transpose  ", 46 },
                         { "Remove", 0 }, { "Copy to", 2 }, { "Pattern: Bank A", 0 }, { "", 0 },
                         { "Listen on", 53 }, { "Explain this: here", 63 } };
    for (const auto& c : cases)
        EXPECT_EQ (menu::markForHeader (c.header), c.mark) << c.header;
}

TEST (MenuBuilders, EmptyTextsAndMissingManagerAddNothing)
{
    juce::PopupMenu m;
    menu::addItem (m, 1, "", marks::copy);
    menu::addAction (m, "", marks::copy, [] {});
    menu::addToggleItem (m, 2, "", true, true, 0);
    menu::addRadioItem (m, 3, "", true, true, {}, 0);
    menu::addNote (m, "");
    menu::addSubMenu (m, "", {}, 0);
    menu::addCommandItem (m, nullptr, 0x2001, marks::copy);
    EXPECT_EQ (itemCount (m), 0);

    menu::addRadioItem (m, 4, "Red", true, false, juce::Colour (0xffff0000), marks::rhythm, 1);
    menu::addNote (m, "A note");
    auto* radio = markAt (m, 0);
    ASSERT_NE (radio, nullptr);
    EXPECT_EQ (radio->kind, menu::MenuMark::radio);
    EXPECT_EQ (radio->extra, 1);
    EXPECT_FALSE (radio->inGroup10);
    EXPECT_EQ (markAt (m, 1)->kind, menu::MenuMark::noteRow);

    menu::addItem (m, 5, "Preset", marks::preset);
    EXPECT_TRUE (markAt (m, 2)->inGroup10);
}

TEST (MenuPreparation, DropsMarksRepeatedByHeaderOrOpener)
{
    juce::PopupMenu m;
    m.addSectionHeader ("Transpose: up or down");
    menu::addItem (m, 1, "Octave Up", marks::transpose);
    menu::addItem (m, 2, "Copy", marks::copy);

    juce::PopupMenu folders;
    menu::addItem (folders, 10, "Factory", marks::folder);
    menu::addSubMenu (m, "Presets", std::move (folders), marks::folder);

    juce::PopupMenu saves;
    menu::addItem (saves, 20, "Save as", marks::save);
    menu::addItem (saves, 21, "Copy", marks::copy);
    menu::addSubMenu (m, "Save", std::move (saves), marks::save);

    menu::prepare (m);

    EXPECT_EQ (markAt (m, 1)->markId, 0);
    EXPECT_EQ (markAt (m, 2)->markId, marks::copy);
    EXPECT_EQ (markAt (*subMenuAt (m, 3), 0)->markId, marks::folder);
    EXPECT_EQ (markAt (*subMenuAt (m, 4), 0)->markId, 0);
    EXPECT_EQ (markAt (*subMenuAt (m, 4), 1)->markId, marks::copy);
}

TEST (MenuPreparation, ColumnsPerMenu)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::PopupMenu&)> fill;
        bool marks, icons, subMenu;
    };
    const Case cases[] {
        { "plain items", [] (juce::PopupMenu& m) { m.addItem (1, "One"); m.addItem (2, "Two"); }, false, false, false },
        { "ticked plain item", [] (juce::PopupMenu& m) { m.addItem (1, "One", true, true); }, true, false, false },
        { "marked items", [] (juce::PopupMenu& m) { menu::addItem (m, 1, "Copy", marks::copy); }, false, true, false },
        { "toggle without icon", [] (juce::PopupMenu& m) { menu::addToggleItem (m, 1, "On", true, false, 0); }, true, false, false },
        { "notes only", [] (juce::PopupMenu& m) { menu::addNote (m, "Just a note"); }, false, false, false },
        { "favourite", [] (juce::PopupMenu& m) { menu::addRadioItem (m, 1, "Fav", true, false, {}, 0, 1); }, true, false, false },
        { "picture", [] (juce::PopupMenu& m)
          {
              juce::PopupMenu::Item item ("Picture");
              item.itemID = 1;
              item.image = std::make_unique<juce::DrawableComposite>();
              m.addItem (std::move (item));
          }, false, true, false },
        { "header with mark", [] (juce::PopupMenu& m) { m.addSectionHeader ("Copy"); m.addItem (1, "One"); }, false, true, false },
        { "sub-menu", [] (juce::PopupMenu& m) { menu::addSubMenu (m, "More", juce::PopupMenu(), 0); }, false, false, true },
    };

    for (const auto& c : cases)
    {
        juce::PopupMenu m;
        c.fill (m);
        menu::clearRecordedLayoutFlags();
        menu::prepare (m);

        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                continue;
            auto* mark = dynamic_cast<menu::MenuMark*> (item.image.get());
            ASSERT_NE (mark, nullptr) << c.name;
            EXPECT_TRUE (mark->prepared);
            EXPECT_EQ (mark->marksColumn, c.marks) << c.name;
            EXPECT_EQ (mark->iconsColumn, c.icons) << c.name;
            EXPECT_EQ (mark->subMenuColumn, c.subMenu) << c.name;
            const auto recorded = menu::layoutFlagsForText (item.text);
            EXPECT_EQ (recorded.marksColumn, c.marks) << c.name;
            EXPECT_EQ (recorded.iconsColumn, c.icons) << c.name;
        }
    }

    // A picture that was not a mark survives inside its wrapper.
    juce::PopupMenu m;
    juce::PopupMenu::Item item ("Picture");
    item.image = std::make_unique<juce::DrawableComposite>();
    m.addItem (std::move (item));
    menu::prepare (m);
    auto* wrapper = markAt (m, 0);
    EXPECT_EQ (wrapper->kind, menu::MenuMark::wrapper);
    EXPECT_NE (wrapper->wrapped, nullptr);
    auto copy = wrapper->createCopy();
    EXPECT_NE (dynamic_cast<menu::MenuMark&> (*copy).wrapped, nullptr);
}

TEST (MenuPreparation, ShortcutRowsAreRecordedUnderTheirMeasuredText)
{
    juce::PopupMenu m;
    juce::PopupMenu::Item item ("Undo");
    item.itemID = 1;
    item.shortcutKeyDescription = "Ctrl+Z";
    item.image = std::make_unique<menu::MenuMark> (menu::MenuMark::plain, marks::undo);
    m.addItem (std::move (item));
    menu::clearRecordedLayoutFlags();
    menu::prepare (m);

    EXPECT_FALSE (menu::layoutFlagsForText ("Undo   Ctrl+Z").marksColumn);
    EXPECT_TRUE (menu::layoutFlagsForText ("Undo   Ctrl+Z").iconsColumn);
    // A text never recorded reads as all columns.
    const auto unknown = menu::layoutFlagsForText ("never shown");
    EXPECT_TRUE (unknown.marksColumn && unknown.iconsColumn && unknown.subMenuColumn);
}

TEST (MenuShow, ContextMenusOpenAtTheMouseUnlessAimedAtAPoint)
{
    juce::Component live;
    const juce::Point<int> mouse { 300, 200 };
    struct Case { const char* name; juce::PopupMenu::Options options; bool kept; };
    const Case cases[] {
        { "whole button", juce::PopupMenu::Options().withTargetScreenArea ({ 10, 10, 60, 22 }), false },
        { "point", menu::optionsAt ({ 50, 60 }), true },
        { "one pixel", juce::PopupMenu::Options().withTargetScreenArea ({ 50, 60, 1, 1 }), true },
        { "live component of no size", juce::PopupMenu::Options().withTargetComponent (&live), true },
        // JUCE's default options already aim at the mouse position, as a point.
        { "default options", juce::PopupMenu::Options(), true },
        { "component with an area", juce::PopupMenu::Options().withTargetComponent (&live)
                                        .withTargetScreenArea ({ 5, 5, 40, 20 }), false },
    };
    for (const auto& c : cases)
    {
        const auto shown = menu::contextOptions (c.options, mouse);
        if (c.kept)
            EXPECT_EQ (shown.getTargetScreenArea(), c.options.getTargetScreenArea()) << c.name;
        else
            EXPECT_EQ (shown.getTargetScreenArea(), juce::Rectangle<int> (300, 200, 1, 1)) << c.name;
    }
}

//==============================================================================
TEST (MenuMeasure, RowWidthsByColumns)
{
    ostrel::LookAndFeel_V4 laf;
    const juce::PopupMenu::Options plainOptions;
    const auto textWidth = [&] (const char* t) { return (int) std::ceil (laf.getPopupMenuFont().getStringWidthFloat (t)); };

    int w = 0, h = 0;
    laf.getIdealPopupMenuItemSizeWithOptions ("anything", true, 0, w, h, plainOptions);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 7);

    juce::PopupMenu plain;
    plain.addItem (1, "Plain row");
    menu::clearRecordedLayoutFlags();
    menu::prepare (plain);
    laf.getIdealPopupMenuItemSizeWithOptions ("Plain row", false, 0, w, h, plainOptions);
    EXPECT_EQ (w, textWidth ("Plain row") + 26);
    EXPECT_EQ (h, 22);
    laf.getIdealPopupMenuItemSizeWithOptions ("Plain row", false, 30, w, h, plainOptions);
    EXPECT_EQ (h, 30);

    juce::ComboBox combo;
    laf.getIdealPopupMenuItemSizeWithOptions ("Omni", false, 0, w, h, juce::PopupMenu::Options().withTargetComponent (&combo));
    EXPECT_EQ (w, textWidth ("Omni") + 38);

    // JUCE 7 enlarges what the hook answers for a header by half its height: 22 results.
    laf.getIdealPopupMenuItemSizeWithOptions ("Pattern: Bank A", false, -1, w, h, plainOptions);
    EXPECT_EQ (h + h / 2, 22);
    int hw = 0, hh = 0;
    laf.getIdealPopupMenuSectionHeaderSizeWithOptions ("Pattern: Bank A", 0, hw, hh, plainOptions);
    EXPECT_GE (w + w / 4, hw);
    EXPECT_LT (w + w / 4, hw + 2);
}

/** Paints one row and answers the leftmost column holding text-coloured ink. */
int firstInkColumn (ostrel::LookAndFeel_V4& laf, juce::PopupMenu& m, int row, juce::Colour ink)
{
    const juce::PopupMenu::Options options;
    menu::clearRecordedLayoutFlags();
    menu::prepare (m);
    juce::Image image (juce::Image::ARGB, 200, 22, true);
    {
        juce::Graphics g (image);
        int i = 0;
        for (juce::PopupMenu::MenuItemIterator it (m); it.next(); ++i)
            if (i == row)
                laf.drawPopupMenuItemWithOptions (g, { 0, 0, 200, 22 }, false, it.getItem(), options);
    }
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto p = image.getPixelAt (x, y);
            if (p.getAlpha() > 100 && std::abs ((int) p.getRed() - (int) ink.getRed()) < 30
                && std::abs ((int) p.getGreen() - (int) ink.getGreen()) < 30 && std::abs ((int) p.getBlue() - (int) ink.getBlue()) < 30)
                return x;
        }
    return -1;
}

TEST (MenuDrawing, TextStartsAfterTheColumns)
{
    ostrel::LookAndFeel_V4 laf;
    juce::PopupMenu plain;
    plain.addItem (1, "I");
    const auto plainStart = firstInkColumn (laf, plain, 0, juce::Colours::white);
    EXPECT_GE (plainStart, 13);
    EXPECT_LE (plainStart, 15);

    juce::PopupMenu marked;
    menu::addToggleItem (marked, 1, "I", true, false, 0);
    const auto markedStart = firstInkColumn (laf, marked, 0, juce::Colours::white);
    EXPECT_GE (markedStart, 25);
    EXPECT_LE (markedStart, 27);
}

TEST (MenuDrawing, TickedDisabledRowIsNeverHighlighted)
{
    ostrel::LookAndFeel_V4 laf;
    juce::PopupMenu m;
    menu::addToggleItem (m, 1, "Locked", false, true, 0);
    menu::prepare (m);

    juce::Image image (juce::Image::ARGB, 200, 22, true);
    {
        juce::Graphics g (image);
        juce::PopupMenu::MenuItemIterator it (m);
        it.next();
        laf.drawPopupMenuItemWithOptions (g, { 0, 0, 200, 22 }, true, it.getItem(), {});
    }
    // No highlight fill in the row's free right part.
    EXPECT_EQ (image.getPixelAt (180, 2).getAlpha(), 0);
    // The text is drawn in accent at 60 % alpha.
    bool dimAccent = false;
    for (int x = 20; x < 100 && ! dimAccent; ++x)
        for (int y = 0; y < 22 && ! dimAccent; ++y)
        {
            const auto p = image.getPixelAt (x, y);
            dimAccent = p.getRed() > 200 && p.getGreen() > 150 && p.getBlue() < 60 && p.getAlpha() >= 0x90 && p.getAlpha() <= 0xa0;
        }
    EXPECT_TRUE (dimAccent);
}

TEST (MenuDrawing, MissingMarkIconIsReportedOnce)
{
    ostrel::LookAndFeel_V4 laf;
    EXPECT_EQ (laf.markIcon (0, juce::Colours::red, 0), nullptr);
    EXPECT_EQ (laf.markIcon (64, juce::Colours::red, 0), nullptr);
    EXPECT_EQ (laf.markIcon (64, juce::Colours::blue, 1), nullptr);
    ASSERT_EQ (laf.iconErrors.size(), 1);
    EXPECT_EQ (laf.iconErrors[0], "menu icon '': BinaryData:: not found, re-save Ostrel.jucer in Projucer");

    juce::StringArray sunk;
    ostrel::LookAndFeel_V4 withSink;
    withSink.iconErrorSink = [&sunk] (const juce::String& line) { sunk.add (line); };
    withSink.markIcon (64, juce::Colours::red, 0);
    EXPECT_EQ (sunk.size(), 1);
    EXPECT_TRUE (withSink.iconErrors.isEmpty());

    auto* copyIcon = laf.markIcon (marks::copy, juce::Colours::red, 0);
    ASSERT_NE (copyIcon, nullptr);
    EXPECT_EQ (laf.markIcon (marks::copy, juce::Colours::red, 0), copyIcon);
    EXPECT_NE (laf.markIcon (marks::copy, juce::Colours::red, 1), copyIcon);
}

TEST (MenuDrawing, EmptyAreasDrawNothing)
{
    ostrel::LookAndFeel_V4 laf;
    juce::PopupMenu m;
    menu::addItem (m, 1, "Copy", marks::copy);
    m.addSectionHeader ("Copy: things");
    menu::prepare (m);

    juce::Image image (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (image);
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            laf.drawPopupMenuItemWithOptions (g, { 5, 5, 0, 10 }, true, it.getItem(), {});
            laf.drawPopupMenuSectionHeaderWithOptions (g, { 5, 5, 10, 0 }, it.getItem().text, {});
        }
        laf.drawPopupMenuBackgroundWithOptions (g, 0, 10, {});
        laf.drawPopupMenuUpDownArrowWithOptions (g, 10, 0, true, {});
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}
} // namespace menu_tests

namespace menu_window_tests
{
namespace menu = ostrel::menu;

void drainMessages()
{
    for (int idle = 0; idle < 3;)
        idle = juce::dispatchNextMessageOnSystemQueue (true) ? 0 : idle + 1;
}

/** Menus open inside a parent component here, as in a plug-in window: no window manager needed. */
struct MenuHost
{
    MenuHost() { parent.setBounds (0, 0, 800, 600); }
    ~MenuHost()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        drainMessages();
    }

    juce::PopupMenu::Options optionsAt (int x, int y)
    {
        return menu::optionsAt ({ x, y }).withParentComponent (&parent);
    }

    juce::Component parent;
};

TEST (MenuShow, ClosingAnEarlierMenuKeepsTheFlagsOfTheLaterOne)
{
    MenuHost host;
    juce::PopupMenu first, second;
    menu::addToggleItem (first, 1, "First row", true, true, 0);
    menu::addItem (second, 2, "Second row", ostrel::menu::markIds::copy);

    std::vector<int> results;
    // No window of this process has the X focus, so a menu's own timer closes it once it fires,
    // 50 ms or so after it opens; a slow machine may get there before the escape below. The pair
    // is opened again until the second menu outlives the first.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        results.clear();
        menu::show (first, host.optionsAt (10, 10), menu::Trigger::click, [&] (int r) { results.push_back (r); });
        menu::show (second, host.optionsAt (300, 10), menu::Trigger::click, [&] (int r) { results.push_back (r); });
        ASSERT_EQ (host.parent.getNumChildComponents(), 2);

        EXPECT_TRUE (menu::layoutFlagsForText ("Second row").iconsColumn);
        EXPECT_FALSE (menu::layoutFlagsForText ("Second row").marksColumn);

        // Close the first menu only (escape in its window): its completion must leave the second
        // menu's flags in place.
        host.parent.getChildComponent (0)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        drainMessages();
        if (results.size() == 1)
            break;
        juce::PopupMenu::dismissAllActiveMenus();
        drainMessages();
    }
    ASSERT_EQ (results.size(), 1u);
    EXPECT_FALSE (menu::layoutFlagsForText ("Second row").marksColumn);

    juce::PopupMenu::dismissAllActiveMenus();
    drainMessages();
    EXPECT_EQ (results, (std::vector<int> { 0, 0 }));
    // The last menu's close clears what it recorded.
    EXPECT_TRUE (menu::layoutFlagsForText ("Second row").marksColumn);
}

TEST (MenuShow, ContextHookAddsItemsToContextMenusOnly)
{
    MenuHost host;
    int calls = 0;
    menu::contextMenuHook() = [&calls] (juce::PopupMenu& m, const juce::PopupMenu::Options&)
    {
        ++calls;
        menu::addItem (m, 99, "Explain this", ostrel::menu::markIds::tutorial);
    };

    juce::PopupMenu clicked, context;
    menu::addItem (clicked, 1, "Copy", ostrel::menu::markIds::copy);
    menu::addItem (context, 1, "Copy", ostrel::menu::markIds::copy);
    menu::show (clicked, host.optionsAt (10, 10), menu::Trigger::click, {});
    menu::show (context, host.optionsAt (10, 10), menu::Trigger::contextClick, {});
    menu::contextMenuHook() = nullptr;

    EXPECT_EQ (calls, 1);
    EXPECT_EQ (context.getNumItems(), 2);
    EXPECT_EQ (clicked.getNumItems(), 1);
}
} // namespace menu_window_tests
