#include "Gui/DockTestSupport.h"

#include "Gui/Panels/Side/PanelDock.h"

#include <gtest/gtest.h>

namespace
{
struct PanelDockTest : ::testing::Test, docktest::GuiRuntime
{
    juce::Component a, b, c; // the dock's contents outlive it
    PanelDock dock;
    std::vector<juce::String> calls;
    int closed = 0;
    juce::TextEditor accessory;

    PanelDockTest()
    {
        dock.setVisible (false);
        dock.setBounds (0, 0, 300, 444); // two headers and 400 pixels of content
        dock.onShownChanged = [this] { calls.push_back (dock.isVisible() ? "shown" : "hidden"); };
        dock.onLayoutChanged = [this] { calls.push_back ("layout"); };
    }

    void add (const juce::String& id, juce::Component& content, juce::String title = {})
    {
        dock.addPanel (id, title.isEmpty() ? id : title, 0, &content, [this] { ++closed; });
    }
};

TEST_F (PanelDockTest, TheFirstPanelShowsTheDockAndTheLastHidesIt)
{
    add ("history", a);
    EXPECT_TRUE (dock.isVisible());
    EXPECT_EQ (calls, (std::vector<juce::String> { "shown", "layout" }));
    EXPECT_EQ (a.getHeight(), 444 - 22);

    calls.clear();
    add ("manual", b);
    EXPECT_EQ (calls, (std::vector<juce::String> { "layout" }));
    EXPECT_GT (b.getHeight(), 0);

    calls.clear();
    dock.removePanel ("manual");
    EXPECT_EQ (calls, (std::vector<juce::String> { "layout" })) << "the other panel is expanded";
    EXPECT_EQ (a.getHeight(), 444 - 22);

    calls.clear();
    dock.removePanel ("unknown");
    dock.removePanel ("history");
    EXPECT_FALSE (dock.isVisible());
    EXPECT_EQ (calls, (std::vector<juce::String> { "hidden" }));
}

TEST_F (PanelDockTest, AddingAnIdAgainOnlyReplacesItsCloseActionAndExpandsIt)
{
    add ("history", a, "History");
    add ("manual", b);
    int newCloses = 0;
    dock.addPanel ("history", "Another title", 5, &c, [&] { ++newCloses; });
    ASSERT_EQ (dock.getEntries().size(), 2u);
    auto* entry = dock.findEntry ("history");
    EXPECT_EQ (entry->title, "History");
    EXPECT_EQ (entry->content, &a);
    EXPECT_EQ (entry->header->title, "History");
    EXPECT_GT (a.getHeight(), b.getHeight());
    entry->header->onClose();
    EXPECT_EQ (newCloses, 1);
    EXPECT_EQ (closed, 0);
}

TEST_F (PanelDockTest, HeightsTextRoundTrips)
{
    EXPECT_EQ (dock.heightsToString(), "");
    add ("a", a);
    add ("b", b);
    dock.concertina.setPanelSize (&a, 300, false);
    ASSERT_EQ (a.getHeight() + b.getHeight(), 400);
    ASSERT_EQ (a.getHeight(), 300);
    EXPECT_EQ (dock.heightsToString(), "a:0.7500,b:0.2500");

    dock.applyHeights ("b:0.1, a:0.5");
    EXPECT_EQ (a.getHeight(), 200);

    dock.setSize (300, 44); // every content at height 0
    EXPECT_EQ (dock.heightsToString(), "");
}

TEST_F (PanelDockTest, ApplyingHeightsNeedsTwoPanelsAndSurvivesHostileText)
{
    add ("a", a);
    dock.applyHeights ("a:0.1");
    EXPECT_EQ (a.getHeight(), 444 - 22) << "one panel: nothing happens";

    add ("b", b);
    const char* hostile[] = { "a:nan", "a:inf,b:-inf", "a:1e308", "a:-7", ":", ",,,,", "a", "a:0.5:9", "zz:0.3" };
    for (auto* text : hostile)
    {
        dock.applyHeights (text);
        EXPECT_GE (a.getHeight(), 0) << text;
        EXPECT_GE (b.getHeight(), 0) << text;
        EXPECT_EQ (a.getHeight() + b.getHeight(), 400) << text;
    }

    // A huge text is read only as far as a dock can use, so it cannot stall the layout.
    juce::StringArray pieces;
    for (int i = 0; i < 20000; ++i)
        pieces.add (i % 2 == 0 ? "a:0.9" : "b:0.9");
    dock.applyHeights (pieces.joinIntoString (","));
    EXPECT_EQ (a.getHeight() + b.getHeight(), 400);
}

/** A dock of several panels with 400 pixels of content, for restoring saved heights. */
struct PanelDockHeightsTest : ::testing::Test, docktest::GuiRuntime
{
    static constexpr int contentHeight = 400;
    juce::Component contents[5];
    PanelDock dock;

    void build (size_t count)
    {
        dock.setBounds (0, 0, 300, PanelDock::headerHeight * (int) count + contentHeight);
        for (size_t i = 0; i < count; ++i)
            dock.addPanel (juce::String::charToString ((juce::juce_wchar) ('a' + i)), "Panel", 0, &contents[i], {});
    }

    std::vector<int> heights (size_t count) const
    {
        std::vector<int> result;
        for (size_t i = 0; i < count; ++i)
            result.push_back (contents[i].getHeight());
        return result;
    }
};

TEST_F (PanelDockHeightsTest, SavedHeightsOfManyPanelsComeBackExactly)
{
    // Each text is what the dock saves for those heights (height / 400 with four decimals).
    struct Row
    {
        const char* text;
        std::vector<int> heights;
    };
    const Row rows[] {
        { "a:0.6250,b:0.0000,c:0.3750", { 250, 0, 150 } },
        { "a:0.0000,b:0.0000,c:1.0000", { 0, 0, 400 } },
        { "a:0.0000,b:1.0000,c:0.0000", { 0, 400, 0 } },
        { "a:0.2500,b:0.5000,c:0.2500", { 100, 200, 100 } },
        { "a:0.0250,b:0.0000,c:0.7500,d:0.2250", { 10, 0, 300, 90 } },
        { "a:0.0000,b:0.3075,c:0.0000,d:0.6925", { 0, 123, 0, 277 } },
        { "a:1.0000,b:0.0000,c:0.0000,d:0.0000", { 400, 0, 0, 0 } },
        { "a:0.2000,b:0.2000,c:0.2000,d:0.2000,e:0.2000", { 80, 80, 80, 80, 80 } },
        { "a:0.0000,b:0.0025,c:0.9950,d:0.0000,e:0.0025", { 0, 1, 398, 0, 1 } },
        { "a:0.1000,b:0.4000,c:0.0000,d:0.3000,e:0.2000", { 40, 160, 0, 120, 80 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        const auto count = row.heights.size();
        for (size_t i = 0; i < std::size (contents); ++i)
            dock.removePanel (juce::String::charToString ((juce::juce_wchar) ('a' + i)));
        build (count); // the last panel added is expanded, the others sit at their headers

        dock.applyHeights (row.text);
        EXPECT_EQ (heights (count), row.heights);
        EXPECT_EQ (dock.heightsToString(), row.text) << "saving gives back the text it was restored from";

        // From another layout (the first panel expanded) the same text gives the same heights.
        dock.expandPanel ("a", false);
        dock.applyHeights (row.text);
        EXPECT_EQ (heights (count), row.heights);
    }
}

TEST_F (PanelDockHeightsTest, HeightsThatDoNotFitAreGivenInTheTextsOrder)
{
    build (4);
    dock.applyHeights ("a:0.2500,b:0.2500,c:0.2500,d:0.2500");
    ASSERT_EQ (heights (4), (std::vector<int> { 100, 100, 100, 100 }));

    // Panels the text does not name keep their heights while the column lasts.
    dock.applyHeights ("c:0.5000,a:0.2500");
    EXPECT_EQ (heights (4), (std::vector<int> { 100, 100, 200, 0 }));

    // More than the whole column: the first named panels get theirs, the later ones what is left.
    dock.applyHeights ("b:0.7,d:0.7,a:0.7,c:0.7");
    EXPECT_EQ (heights (4), (std::vector<int> { 0, 280, 0, 120 }));

    // Less than the whole column: the rest goes to the last panel.
    dock.applyHeights ("a:0.1,b:0.1,c:0.1,d:0.1");
    EXPECT_EQ (heights (4), (std::vector<int> { 40, 40, 40, 280 }));

    // A text naming no panel of the dock changes nothing.
    dock.applyHeights ("x:0.5,y:0.5");
    EXPECT_EQ (heights (4), (std::vector<int> { 40, 40, 40, 280 }));
}

TEST_F (PanelDockTest, TheAccessorySitsInTheHeaderWhileThereIsRoom)
{
    juce::TextEditor& search = accessory;
    std::vector<bool> placed;
    dock.addPanel ("manual", "Manual", 0, &a, {}, &search, [&] (bool p) { placed.push_back (p); });
    auto* header = dock.findEntry ("manual")->header;
    ASSERT_NE (header, nullptr);

    // Close and menu buttons take 22 each; the free width is the rest less the title and 4.
    const int titleWidth = header->titleWidth();
    header->setSize (titleWidth + 180, 22);
    const int remaining = titleWidth + 180 - 44;
    EXPECT_EQ (search.getParentComponent(), header);
    EXPECT_EQ (search.getBounds(), juce::Rectangle<int> (remaining - 132, 2, 132, 18));
    EXPECT_EQ (header->getTitleAreaWidth(), remaining - 132 - 4);

    header->setSize (titleWidth + 44 + 4 + 89, 22); // 89 < 90: the accessory leaves
    EXPECT_NE (search.getParentComponent(), header);
    docktest::pumpAll();
    ASSERT_FALSE (placed.empty());
    EXPECT_FALSE (placed.back()) << "the owner learns it later";
}

TEST_F (PanelDockTest, HeaderClicksMenusDragsAndDeferredClose)
{
    juce::Component window;
    window.setBounds (10, 10, 300, 444);
    window.addToDesktop (0);
    window.setVisible (true);
    window.addAndMakeVisible (dock);
    add ("a", a);
    add ("b", b);

    std::vector<std::pair<juce::Rectangle<int>, ostrel::menu::Trigger>> menus;
    dock.onPanelMenu = [&] (juce::Rectangle<int> area, juce::Component* content, ostrel::menu::Trigger trigger)
    {
        EXPECT_EQ (content, &a);
        menus.push_back ({ area, trigger });
    };
    auto* header = dock.findEntry ("a")->header;

    calls.clear();
    header->mouseUp (docktest::mouseEventOn (*header, { 50.0f, 5.0f }, docktest::rightButton));
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (menus[0].second, ostrel::menu::Trigger::contextClick);
    EXPECT_EQ (menus[0].first.getWidth() * menus[0].first.getHeight(), 1);
    EXPECT_EQ (menus[0].first.getPosition(), header->localPointToGlobal (juce::Point<int> (50, 5)));

    header->menuButton.triggerClick();
    docktest::pumpAll();
    ASSERT_EQ (menus.size(), 2u);
    EXPECT_EQ (menus[1].second, ostrel::menu::Trigger::click);
    EXPECT_EQ (menus[1].first, header->menuButton.getScreenBounds());

    header->mouseUp (docktest::mouseEventOn (*header, { 50.0f, 5.0f }, docktest::leftButton, true));
    EXPECT_EQ (calls, (std::vector<juce::String> { "layout" })) << "a drag runs onDragged, which reports the layout";

    // The close action runs after the click, and not at all once the panel is gone.
    header->closeButton.triggerClick();
    docktest::pumpAll();
    EXPECT_EQ (closed, 1);
    dock.findEntry ("b")->header->closeButton.triggerClick();
    dock.removePanel ("b");
    docktest::pumpAll();
    EXPECT_EQ (closed, 1);

    juce::PopupMenu menu;
    dock.addHeaderPrimaryItems (menu, &c);
    EXPECT_EQ (menu.getNumItems(), 0);
    dock.addHeaderPrimaryItems (menu, &a);
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "Expand a");
}
} // namespace
