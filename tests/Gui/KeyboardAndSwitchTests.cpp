#include "DockTestSupport.h"

#include "Gui/Panels/Steps/KeyboardPanel.h"
#include "Gui/Widgets/ToggleSwitch.h"

#include <gtest/gtest.h>

namespace
{
struct KeyboardTest : ::testing::Test, docktest::GuiRuntime
{
    juce::MidiKeyboardState state;
    KeyboardPanel panel { state };
    ChannelColorMidiKeyboard& keyboard = panel.keyboard;

    juce::Colour colourWith (std::initializer_list<int> channels, int note = 60)
    {
        state.allNotesOff (0);
        for (int channel : channels)
            state.noteOn (channel, note, 1.0f);
        keyboard.refreshShownMask (note);
        return keyboard.keyColour (note);
    }
};

TEST_F (KeyboardTest, KeysShowTheColoursOfTheChannelsHoldingThem)
{
    EXPECT_EQ (colourWith ({}).getARGB(), 0x00ffffffu);
    EXPECT_EQ (colourWith ({ 16 }).getARGB(), 0xffffb000u);
    EXPECT_EQ (colourWith ({ 1, 16 }).getARGB(), 0xffff4848u) << "channel 16 is ignored beside another";
    EXPECT_EQ (colourWith ({ 2 }).getARGB(), 0xff4848ffu);
    EXPECT_EQ (colourWith ({ 5 }).getARGB(), 0xff5b5b5bu);
    EXPECT_EQ (colourWith ({ 14 }).getARGB(), 0xffa563f0u);

    const auto mix = colourWith ({ 1, 2 });
    EXPECT_NEAR (mix.getRed(), (0xff + 0x48) / 2, 1);
    EXPECT_NEAR (mix.getGreen(), 0x48, 1);
    EXPECT_NEAR (mix.getBlue(), (0x48 + 0xff) / 2, 1);

    EXPECT_EQ (colourWith ({ 13 }).getARGB(), 0xff0f931au);
    keyboard.channel13Colour = [] (int note) -> std::optional<juce::Colour>
    {
        if (note == 60)
            return juce::Colour (0xff123456);
        return std::nullopt;
    };
    EXPECT_EQ (colourWith ({ 13 }).getARGB(), 0xff123456u);
    EXPECT_EQ (colourWith ({ 13 }, 61).getARGB(), 0xff0f931au);
}

TEST_F (KeyboardTest, DraggingKeepsOneMouseNoteAndReleasingEndsIt)
{
    const auto event = docktest::mouseEventOn (keyboard, {});
    keyboard.mouseDownOnKey (60, event);
    for (int note : { 61, 62, 62, 64 })
        keyboard.mouseDraggedToKey (note, event);
    int sounding = 0;
    for (int note = 0; note < 128; ++note)
        sounding += state.isNoteOn (16, note) ? 1 : 0;
    EXPECT_EQ (sounding, 1);
    EXPECT_TRUE (state.isNoteOn (16, 64));
    keyboard.mouseUpOnKey (64, event);
    EXPECT_FALSE (state.isNoteOnForChannels (0x8000, 64));
    keyboard.mouseDownOnKey (-1, event); // out of range notes are never played
    keyboard.mouseUpOnKey (200, event);
}

TEST_F (KeyboardTest, ThePanelCentresAKeyboardOfAtMost1200Pixels)
{
    panel.setSize (1000, 80);
    EXPECT_EQ (keyboard.getBounds(), juce::Rectangle<int> (0, 0, 1000, 80));
    panel.setSize (1601, 80);
    EXPECT_EQ (keyboard.getBounds(), juce::Rectangle<int> (200, 0, 1200, 80));
}

struct ToggleSwitchTest : ::testing::Test, docktest::GuiRuntime
{
    bool on = false;
    juce::String reason;
    int toggles = 0;
    Gui::ToggleSwitch toggle { 7, "Metronome" };

    ToggleSwitchTest()
    {
        toggle.isOn = [this] { return on; };
        toggle.lockedReason = [this] { return reason; };
        toggle.onToggle = [this]
        {
            on = ! on;
            ++toggles;
        };
    }

    static std::vector<std::pair<juce::String, bool>> rowsOf (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<juce::String, bool>> rows;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            rows.push_back ({ it.getItem().text, it.getItem().isEnabled });
        return rows;
    }
};

TEST_F (ToggleSwitchTest, ContentAreaLayout)
{
    struct Case
    {
        bool withIcon;
        int w, h;
        juce::Rectangle<int> iconBox, track;
    };
    const Case cases[] = {
        { false, 60, 16, {}, { 13, 1, 34, 14 } },
        { true, 30, 10, {}, { 5, 0, 20, 10 } },          // free counts as 3: no room for the icon
        { true, 30, 40, { 5, 6, 20, 14 }, { 5, 23, 20, 11 } },
        { true, 30, 20, { 5, 0, 20, 6 }, { 5, 9, 20, 11 } },
    };
    for (auto& c : cases)
    {
        Gui::ToggleSwitch item (1, "x", c.withIcon ? std::make_unique<juce::DrawableRectangle>() : nullptr);
        item.contentAreaChanged ({ 0, 0, c.w, c.h });
        EXPECT_EQ (item.getIconBox(), c.iconBox) << c.w << "x" << c.h;
        EXPECT_EQ (item.getTrack(), c.track) << c.w << "x" << c.h;
    }

    int preferred = 0, minimum = 0, maximum = 0;
    EXPECT_FALSE (toggle.getToolbarItemSizes (40, true, preferred, minimum, maximum));
    ASSERT_TRUE (toggle.getToolbarItemSizes (40, false, preferred, minimum, maximum));
    // Off a toolbar the label floor holds: the minimum is raised to the label's width, which the
    // preferred size already is (at least the plain switch's 40).
    EXPECT_GE (preferred, 40);
    EXPECT_EQ (minimum, preferred);
    EXPECT_EQ (maximum, preferred);
}

TEST_F (ToggleSwitchTest, ALockedSwitchIgnoresClicksAndExplainsWhy)
{
    reason = "Set by the bond";
    toggle.refresh();
    toggle.mouseDown (docktest::mouseEventOn (toggle, {}, docktest::leftButton));
    EXPECT_EQ (toggles, 0);
    EXPECT_EQ (rowsOf (toggle.buildOnOffMenu()),
               (std::vector<std::pair<juce::String, bool>> { { "On", false }, { "Off", false }, { "Set by the bond", false } }));
    EXPECT_EQ (toggle.getProperties()["ostrelHolds"].toString(), "off\nSet by the bond");
    toggle.handleOnOffResult (1);
    EXPECT_EQ (toggles, 0);

    reason = {};
    toggle.refresh(); // a click acts on the reason last read
    toggle.mouseDown (docktest::mouseEventOn (toggle, {}, docktest::leftButton));
    EXPECT_EQ (toggles, 1);
    EXPECT_TRUE (toggle.getState());
    EXPECT_EQ (toggle.getProperties()["ostrelHolds"].toString(), "on");
}

TEST_F (ToggleSwitchTest, OnlyTheUntickedMenuItemToggles)
{
    toggle.refresh();
    for (int result : { 0, 2 }) // dismissed, or "Off" while off
        toggle.handleOnOffResult (result);
    EXPECT_EQ (toggles, 0);
    toggle.handleOnOffResult (1);
    EXPECT_EQ (toggles, 1);
    EXPECT_TRUE (toggle.getState());

    int menus = 0;
    toggle.onContextMenu = [&] { ++menus; };
    toggle.mouseDown (docktest::mouseEventOn (toggle, {}, docktest::rightButton));
    EXPECT_EQ (menus, 1);
    EXPECT_EQ (toggles, 1);
}

TEST_F (ToggleSwitchTest, AChangeMadeElsewhereAnimatesTheKnobInThreeTicks)
{
    EXPECT_EQ (toggle.getPollInterval(), 250);
    on = true; // changed by a command, not by the switch
    const float expected[] = { 0.34f, 0.68f, 1.0f };
    for (float position : expected)
    {
        toggle.timerCallback();
        EXPECT_FLOAT_EQ (toggle.getKnobPosition(), position);
        EXPECT_EQ (toggle.getPollInterval(), 16);
    }
    toggle.timerCallback();
    EXPECT_EQ (toggle.getPollInterval(), 250);
}
} // namespace
