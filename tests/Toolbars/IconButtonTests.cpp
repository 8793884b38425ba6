// The toolbar icon buttons: label ladders, sizes in wide and narrow bars, hiding, the nudge of
// scaled-down icons and the icon colours.

#include "ToolbarTestItems.h"

#include "Gui/Toolbars/ToolbarIconButtons.h"
#include "Style/Abbreviation.h"
#include "Style/TextFitting.h"

#include <gtest/gtest.h>

using namespace toolbartest;

TEST (AbbreviationLadder, ShortensTheLongestWordFirst)
{
    struct Case
    {
        const char* text;
        std::vector<juce::String> ladder;
    };
    const Case cases[] = {
        { "Previous Pattern", { "Previous Pattern", "prev Pattern", "prev Pttrn", "prev Ptrn", "prev Ptr", "prev Pt" } },
        { "Pattern", { "Pattern", "Pttrn", "Ptrn", "Ptr", "Pt" } },
        { "A1", { "A1" } },
        { "", { "" } },
    };

    for (const auto& c : cases)
    {
        const auto ladder = Gui::abbreviationLadder (c.text);
        ASSERT_EQ ((size_t) ladder.size(), c.ladder.size()) << c.text << ": " << ladder.joinIntoString ("|");
        for (int i = 0; i < ladder.size(); ++i)
            EXPECT_EQ (ladder[i], c.ladder[(size_t) i]) << c.text;
    }

    // The numeric suffix of a word is the same in every form.
    for (const auto& form : Gui::abbreviationLadder ("Step 16"))
        EXPECT_TRUE (form.endsWith (" 16")) << form;
}

namespace
{
BarIconButton* barButton (int id, const juce::String& label, bool compact, int level = -1)
{
    auto* button = new BarIconButton (id, label, compact, "toolbar-keyboard", {});
    button->shedLevel = level;
    return button;
}
} // namespace

TEST (BarIconButtonSizes, FullLabelWithRoomShortestFormWhenNarrow)
{
    constexpr int depth = 40;
    const auto fullFloor = ostrel::toolbar::labelledItemWidth ("Previous Pattern", depth);
    const auto shortestFloor = ostrel::toolbar::labelledItemWidth ("prev Pt", depth);
    const auto iconOnlyCompact = 2 * 3 + 26; // nearest(40 x 0.08) = 3
    ASSERT_GT (shortestFloor, iconOnlyCompact);

    Bar bar;
    bar.add (1, [] { return barButton (1, "Previous Pattern", true); });
    bar.add (2, [] { return barButton (2, "", true); });
    bar.add (3, [] { return barButton (3, "keyboard", false); });

    const auto sizes = [&bar] (int index)
    {
        int p = 1, mn = 1, mx = 1;
        bar.item (index)->getToolbarItemSizes (depth, false, p, mn, mx);
        return std::array<int, 3> { p, mn, mx };
    };

    bar.layout (2000, depth);
    EXPECT_EQ (sizes (0), (std::array<int, 3> { fullFloor, fullFloor, fullFloor }));
    // No label: a square that may shrink to the icon with its margins.
    EXPECT_EQ (sizes (1), (std::array<int, 3> { depth, iconOnlyCompact, depth }));
    EXPECT_EQ (bar.item (0)->getWidth(), fullFloor);

    bar.layout (120, depth); // narrower than the three label floors
    EXPECT_EQ (sizes (0)[1], shortestFloor);
    EXPECT_EQ (sizes (1)[1], iconOnlyCompact);
    const auto keyboardShortest = ostrel::toolbar::labelledItemWidth (
        Gui::abbreviationLadder ("keyboard")[Gui::abbreviationLadder ("keyboard").size() - 1], depth);
    EXPECT_EQ (sizes (2)[1], juce::jmax (2 * 3 + 32, keyboardShortest));

    auto* hiddenOne = dynamic_cast<BarIconButton*> (bar.item (0));
    hiddenOne->hidden = true;
    EXPECT_EQ (sizes (0), (std::array<int, 3> { 0, 0, 0 }));
    bar.layout (2000, depth);
    EXPECT_EQ (bar.item (0)->getWidth(), 0);
}

TEST (BarIconButtonPaint, NudgeAndColours)
{
    BarIconButton button (24, {}, true, "toolbar-previous", {});
    button.iconScale = 0.668f;

    // Compact: a 22-pixel square, centred at x = 29 in an 80-pixel area.
    EXPECT_EQ (button.iconSquare (80, 40), (juce::Rectangle<float> (29.0f, 9.0f, 22.0f, 22.0f)));

    // Nudged left: shift = min((1 - 0.668) x 11 + 29 - 3, 29) = 29.
    button.nudge = 1;
    EXPECT_FLOAT_EQ (button.iconSquare (80, 40).getX(), 0.0f);
    button.nudge = 2;
    EXPECT_FLOAT_EQ (button.iconSquare (80, 40).getX(), 58.0f);

    // No room to move in a button no wider than its icon.
    EXPECT_FLOAT_EQ (button.iconSquare (22, 40).getX(), 0.0f);

    // Full scale with a wide margin: shift = 0 + 29 - 3 = 26.
    button.iconScale = 1.0f;
    button.nudge = 1;
    EXPECT_FLOAT_EQ (button.iconSquare (80, 40).getX(), 3.0f);

    // Colours: compact base, lightened under the mouse or when lit; subdued greys.
    button.nudge = 0;
    EXPECT_EQ (button.iconColour (false).getARGB(), 0xffeeeeeeu);
    EXPECT_EQ (button.iconColour (true).getARGB(), 0xfff0f0f0u); // trunc(255 - 17 x 0.8333333) = 240
    button.compact = false;
    EXPECT_EQ (button.iconColour (false).getARGB(), 0xffffb000u);
    EXPECT_EQ (button.iconColour (true).getARGB(), 0xffffbd2au); // 176 -> 189, 0 -> 42
    button.iconTone = 1;
    EXPECT_EQ (button.iconColour (false).getARGB(), 0xff444444u);
    EXPECT_EQ (button.iconColour (true).getARGB(), 0xff808080u);
}

TEST (HideableToolbarButtons, PopupClicksGoToTheHandler)
{
    BarIconButton button (30, "sidepanel", true, "menu-sidepanel", {});
    int own = 0, shared = 0, clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    button.contextHandler = [&shared] (const juce::MouseEvent&) { ++shared; };
    button.setBounds (0, 0, 40, 40);

    const auto press = [&button] (juce::ModifierKeys mods)
    {
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, mods, 1.0f, 0.0f, 0.0f,
                                      0.0f, 0.0f, &button, &button, juce::Time::getCurrentTime(), {},
                                      juce::Time::getCurrentTime(), 1, false);
        button.mouseDown (event);
    };

    press (juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (shared, 1);
    button.ownContextHandler = [&own] (const juce::MouseEvent&) { ++own; };
    press (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (own, 1);
    EXPECT_EQ (shared, 1);

    button.tooltipProvider = [] { return juce::String ("asked"); };
    EXPECT_EQ (button.getTooltip(), "asked");

    // An overlay ignores the mouse; removing it leaves the button's own children.
    const auto ownChildren = button.getNumChildComponents();
    auto overlay = std::make_unique<juce::DrawablePath>();
    juce::Path square;
    square.addRectangle (0.0f, 0.0f, 100.0f, 100.0f);
    overlay->setPath (square);
    button.setOverlay (std::move (overlay));
    ASSERT_NE (button.overlayComponent, nullptr);
    bool self = true, children = true;
    button.overlayComponent->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    button.setOverlay (nullptr);
    EXPECT_EQ (button.overlayComponent, nullptr);
    EXPECT_EQ (button.getNumChildComponents(), ownChildren);
}
