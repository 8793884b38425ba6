// The chip strip driven by a model of its own: layout, minimum width, clicks, keys, the chip menu,
// the poll and the drawn fill; and the lane colours. Expected values are worked by hand.

#include "GuiTestRuntime.h"

#include "Gui/Led.h"
#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "Gui/Widgets/ChipStrip.h"
#include "Style/Menus.h"

#include <gtest/gtest.h>

namespace
{
juce::MouseEvent rightClickOn (juce::Component& c, juce::Point<float> position)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, position, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 0.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(),
                             1, false);
}

struct ChipStripTest : ::testing::Test, guitest::GuiRuntime
{
    juce::Array<int> ids { 0, 1, 2 };
    juce::Array<int> groups { 0, 0, 0 };
    int selectedId = -1;
    std::vector<int> clicks;
    juce::String signature = "a";

    Gui::ChipModel model (bool withGroups = false)
    {
        Gui::ChipModel m;
        m.ids = [this] { return ids; };
        m.label = [] (int id) { return "Lane " + juce::String (id); };
        if (withGroups)
            m.group = [this] (int id) { return groups[id]; };
        m.isSelected = [this] (int id) { return id == selectedId; };
        m.onClick = [this] (int id) { clicks.push_back (id); };
        m.signature = [this] { return signature; };
        return m;
    }
};

TEST_F (ChipStripTest, OneChipIsCentredWithEqualGaps)
{
    ids = { 7 };
    Gui::ChipStrip strip (model());
    strip.setBounds (0, 0, 400, 20);
    const auto r = strip.layoutChips (ids);
    ASSERT_EQ (r.size(), 1);
    EXPECT_NEAR (r[0].getX() - 2.0f, 398.0f - r[0].getRight(), 1e-3f);
    EXPECT_FLOAT_EQ (r[0].getY(), 2.0f);
    EXPECT_FLOAT_EQ (r[0].getHeight(), 16.0f);
    EXPECT_EQ (strip.minimumWidth(), 18);
}

TEST_F (ChipStripTest, GroupsAddAGapAndCountInTheMinimumWidth)
{
    groups = { 0, 0, 1 };
    Gui::ChipStrip strip (model (true));
    strip.setBounds (0, 0, 600, 20);
    const auto r = strip.layoutChips (ids);
    ASSERT_EQ (r.size(), 3);
    const float gap01 = r[1].getX() - r[0].getRight();
    const float gap12 = r[2].getX() - r[1].getRight();
    EXPECT_NEAR (gap12 - gap01, 12.0f, 1e-3f);
    EXPECT_EQ (strip.minimumWidth(), 14 * 3 + 12 + 4);
}

TEST_F (ChipStripTest, ACrowdedRowShrinksEveryChipToAtLeastOnePixel)
{
    for (int i = 3; i < 12; ++i)
        ids.add (i);
    Gui::ChipStrip strip (model());
    strip.setBounds (0, 0, 30, 20);
    const auto r = strip.layoutChips (ids);
    float total = 0.0f;
    for (const auto& c : r)
    {
        EXPECT_GE (c.getWidth(), 1.0f);
        total += c.getWidth();
    }
    EXPECT_LE (total, 26.0f + 1e-3f); // the inner width
    // Packed rows keep 4 px gaps from x = 2.
    Gui::ChipStrip packed (model());
    packed.packed = true;
    packed.setBounds (0, 0, 2000, 20);
    const auto p = packed.layoutChips (ids);
    EXPECT_FLOAT_EQ (p[0].getX(), 2.0f);
    EXPECT_NEAR (p[1].getX() - p[0].getRight(), 4.0f, 1e-3f);
    EXPECT_GE (p[0].getWidth(), 84.0f);
}

TEST_F (ChipStripTest, AnEmptyModelDrawsAndDoesNothing)
{
    ids.clear();
    Gui::ChipStrip strip (model());
    strip.setBounds (0, 0, 300, 20);
    EXPECT_EQ (strip.minimumWidth(), 0);
    EXPECT_EQ (strip.chipIndexAt (10.0f), -1);
    EXPECT_FALSE (strip.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (clicks.empty());
}

TEST_F (ChipStripTest, KeysClicksAndTheMenu)
{
    Gui::ChipStrip strip (model());
    strip.setBounds (0, 0, 300, 20);
    EXPECT_TRUE (strip.keyPressed (juce::KeyPress (juce::KeyPress::returnKey))); // no index, none selected: chip 0
    EXPECT_TRUE (strip.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));   // wraps to the last chip
    EXPECT_TRUE (strip.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (strip.keyPressed (juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (clicks, (std::vector<int> { 0, 2 }));

    // Without a context action or a show slot a context click is a plain click.
    const auto r = strip.layoutChips (ids);
    strip.mouseDown (rightClickOn (strip, r[1].getCentre()));
    EXPECT_EQ (clicks.back(), 1);

    // The selected chip's menu without an action text: a disabled "Select" item and the hide item.
    selectedId = 1;
    juce::PopupMenu menu;
    strip.buildChipMenu (menu, 1);
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "Select Lane 1");
    EXPECT_FALSE (it.getItem().isEnabled);
    ASSERT_TRUE (it.next()); // separator
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "Hide lane");
}

int chipMenuMark (const juce::PopupMenu::Item& item)
{
    const auto* mark = dynamic_cast<const ostrel::menu::MenuMark*> (item.image.get());
    return mark != nullptr ? mark->markId : -1;
}

TEST_F (ChipStripTest, ChipMenuItemsCarryTheirMarks)
{
    namespace marks = ostrel::menu::markIds;
    bool hidden = false;
    auto m = model();
    m.isHidden = [&hidden] (int) { return hidden; };
    m.selectedActionText = [] (int) { return juce::String ("Open lane"); };
    Gui::ChipStrip strip (std::move (m));
    const struct
    {
        int selected;
        bool hidden;
        const char* first;
        int firstMark;
        const char* second;
        int secondMark;
    } cases[] = {
        { 1, false, "Open lane", marks::editor, "Hide lane", marks::hide },
        { -1, false, "Select Lane 1", marks::select, "Hide lane", marks::hide },
        { -1, true, "Select Lane 1", marks::select, "Unhide lane", marks::show },
    };
    for (const auto& c : cases)
    {
        selectedId = c.selected;
        hidden = c.hidden;
        juce::PopupMenu menu;
        strip.buildChipMenu (menu, 1);
        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, c.first);
        EXPECT_EQ (it.getItem().itemID, 2);
        EXPECT_EQ (chipMenuMark (it.getItem()), c.firstMark) << c.first;
        ASSERT_TRUE (it.next()); // separator
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, c.second);
        EXPECT_EQ (it.getItem().itemID, 1);
        EXPECT_EQ (chipMenuMark (it.getItem()), c.secondMark) << c.second;
    }
}

TEST_F (ChipStripTest, ACtrlClickIsAContextClick)
{
    std::vector<int> contextClicks;
    auto m = model();
    m.onContextClick = [&contextClicks] (int id) { contextClicks.push_back (id); };
    Gui::ChipStrip strip (std::move (m));
    strip.setBounds (0, 0, 300, 20);
    const auto r = strip.layoutChips (ids);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto at = r[2].getCentre();
    const juce::MouseEvent ctrlClick (source, at,
                                      juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier),
                                      0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &strip, &strip, juce::Time::getCurrentTime(), at,
                                      juce::Time::getCurrentTime(), 1, false);
    strip.mouseDown (ctrlClick);
    EXPECT_EQ (contextClicks, (std::vector<int> { 2 }));
    EXPECT_TRUE (clicks.empty());
}

TEST_F (ChipStripTest, APollWithAnUnchangedSignatureRepaintsNothing)
{
    Gui::ChipStrip strip (model());
    strip.timerCallback();
    EXPECT_EQ (strip.pollRepaints, 1); // the first signature is news
    for (int i = 0; i < 5; ++i)
        strip.timerCallback();
    EXPECT_EQ (strip.pollRepaints, 1);
    signature = "b";
    strip.timerCallback();
    EXPECT_EQ (strip.pollRepaints, 2);
}

TEST_F (ChipStripTest, UnselectedChipsAreFilledCharcoalWithTheirLabelInside)
{
    Gui::ChipStrip strip (model());
    strip.setBounds (0, 0, 300, 20);
    const auto image = strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f);
    const auto r = strip.layoutChips (ids);
    EXPECT_EQ (image.getPixelAt ((int) r[0].getRight() - 4, (int) r[0].getCentreY()).getARGB(), 0xff262626u);
    // The label's pixels (amber) lie inside the chip.
    int amber = 0, outside = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getRed() > 200 && c.getGreen() > 120 && c.getBlue() < 80)
                (r[0].contains ((float) x, (float) y) || r[1].contains ((float) x, (float) y) || r[2].contains ((float) x, (float) y) ? amber : outside)++;
    EXPECT_GT (amber, 0);
    EXPECT_EQ (outside, 0);
}

TEST (LaneColours, Table)
{
    const struct
    {
        int lane;
        juce::uint32 colour;
    } cases[] = { { 0, 0xff32cd32 }, { 1, 0xff4848ff }, { 4, 0xff00b600 }, { 6, 0xffa448a4 }, { 7, 0xffff7a48 },
                  { 10, 0xffff0000 }, { 14, 0xffff0000 }, { 22, 0xffff0000 }, { 43, 0xff808080 }, { -1, 0xff808080 } };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::laneColour (c.lane).getARGB(), c.colour) << c.lane;
}
} // namespace

namespace
{
juce::Image ledImage (bool lit, float size)
{
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);
    Gui::paintLed (g, juce::Colour (0xff2080c0), lit, 0.0f, 0.0f, size, size);
    return image;
}

void expectNear (juce::Colour c, int r, int g, int b, int tolerance, const char* where)
{
    EXPECT_NEAR (c.getRed(), r, tolerance) << where;
    EXPECT_NEAR (c.getGreen(), g, tolerance) << where;
    EXPECT_NEAR (c.getBlue(), b, tolerance) << where;
}
} // namespace

TEST (Led, LitCoreIsDarkerWithABrightCrescentOnItsLowerRight)
{
    // A 100 px LED in 0xff2080c0. The core is the centred 40 px ellipse (30..70) in the colour
    // darker by 0.4: 32 / 1.4 = 22.9, 128 / 1.4 = 91.4, 192 / 1.4 = 137.1, cut to 22, 91, 137.
    const auto lit = ledImage (true, 100.0f);
    expectNear (lit.getPixelAt (50, 50), 22, 91, 137, 0, "centre");
    // (60.5, 60.5) is 14.8 px from the core's centre and 26.2 px from the shifted ellipse's
    // centre (42, 42): in the crescent. Brighter by 0.4: 255 - 223 / 1.4 = 95.7, 255 - 127 / 1.4
    // = 164.3, 255 - 63 / 1.4 = 210, cut to 95, 164, 210; at alpha 0x80 over the core each
    // channel moves 73 x 128 / 255 = 36.6 up: 58.6, 127.6, 173.6.
    expectNear (lit.getPixelAt (60, 60), 59, 128, 174, 2, "crescent");

    // Unlit, the centre is the plain colour: no highlight ellipse reaches it.
    expectNear (ledImage (false, 100.0f).getPixelAt (50, 50), 32, 128, 192, 0, "unlit centre");

    // An empty area draws nothing visible.
    const auto empty = ledImage (true, 0.0f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ (empty.getPixelAt (x, y).getAlpha(), 0);
}
