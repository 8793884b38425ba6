// Gallery sheets of the toggle switch, hover bubbles, the text field's menu, the in-window
// modal, a panel dock, the keyboard and the whole editor frame, each at scale 1 and 2, with the
// pixel checks that can be made: nothing drawn outside a widget's bounds, text inside its box.

#include "Gui/DockTestSupport.h"
#include "Gui/GallerySupport.h"
#include "Gui/MenuRendering.h"

#include "Gui/Overlays/HoverBubbleManager.h"
#include "Gui/Overlays/InScreenModal.h"
#include "Gui/Panels/Steps/KeyboardPanel.h"
#include "Gui/Panels/Side/PanelDock.h"
#include "Gui/Widgets/TextField.h"
#include "Gui/Widgets/ToggleSwitch.h"
#include "Ostrel.h"
#include "OstrelEditor.h"
#include "OstrelProcessor.h"
#include "Platform/Clipboard.h"
#include "Style/Icons.h"
#include "Style/LookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
constexpr float dockGalleryScales[] = { 1.0f, 2.0f };

/** Renders a component on its own at both scales, checks it stays inside its bounds and adds it. */
void addComponentTiles (gallery::Sheet& sheet, juce::Component& component, const juce::String& caption)
{
    for (auto scale : dockGalleryScales)
    {
        EXPECT_EQ (gallery::pixelsOutside (component, scale), 0) << caption << " at " << scale;
        sheet.add (caption + " x" + juce::String (scale, 0), gallery::renderComponent (component, scale));
    }
}

struct DockGallery : ::testing::Test, docktest::GuiRuntime
{
    std::shared_ptr<ostrel::LookAndFeel_V4> laf = ostrel::sharedLookAndFeel();
};

TEST_F (DockGallery, ToggleSwitches)
{
    gallery::Sheet sheet ("dock-toggle-switches", 4);
    struct State
    {
        const char* caption;
        bool on;
        const char* reason;
        bool withIcon;
        float knob;
    };
    const State states[] = { { "off", false, "", false, 0.0f },       { "on", true, "", false, 1.0f },
                             { "locked on", true, "Set by the bond", false, 1.0f },
                             { "sliding", true, "", false, 0.5f },    { "icon off", false, "", true, 0.0f },
                             { "icon on", true, "", true, 1.0f },     { "icon locked", false, "Locked", true, 0.0f } };
    for (auto& s : states)
    {
        auto icon = s.withIcon ? Gui::loadIcon ("toolbar-metronome", {}) : nullptr;
        const bool hasIcon = icon != nullptr;
        Gui::ToggleSwitch toggle (1, "Metronome", std::move (icon));
        toggle.setLookAndFeel (laf.get());
        toggle.isOn = [on = s.on] { return on; };
        toggle.lockedReason = [reason = juce::String (s.reason)] { return reason; };
        toggle.refresh();
        for (int i = 0; i < 3 && toggle.getKnobPosition() < s.knob; ++i)
            toggle.timerCallback();
        toggle.setBounds (0, 0, 60, hasIcon ? 40 : 24);
        toggle.contentAreaChanged (toggle.getLocalBounds());

        // The track and knob stay in the content area; a locked switch paints at 40 %.
        for (auto scale : dockGalleryScales)
        {
            auto painter = [&] (juce::Graphics& g) { toggle.paintButtonArea (g, 60, toggle.getHeight(), false, false); };
            EXPECT_EQ (gallery::pixelsOutside (60, toggle.getHeight(), scale, painter), 0) << s.caption;
            const auto image = gallery::renderPainter (60, toggle.getHeight(), scale, painter);
            int maximumAlpha = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    maximumAlpha = juce::jmax (maximumAlpha, (int) image.getPixelAt (x, y).getAlpha());
            // At 40 % two overlapping layers reach at most 1 - 0.6 x 0.6 of full alpha.
            if (juce::String (s.reason).isNotEmpty())
                EXPECT_LE (maximumAlpha, 164) << s.caption << ": locked paints at 40 %";
            else if (s.on)
                EXPECT_GE (maximumAlpha, 250) << s.caption;
            sheet.add (juce::String (s.caption) + " x" + juce::String (scale, 0), image);
        }
        toggle.setLookAndFeel (nullptr);
    }
    ASSERT_TRUE (sheet.write().existsAsFile());
}

TEST_F (DockGallery, HoverBubblesOfEachSeverity)
{
    gallery::Sheet sheet ("dock-hover-bubbles", 2);
    juce::Component editor;
    editor.setSize (420, 170);
    Gui::HoverBubbleManager manager (editor);
    manager.stopTimer();

    juce::Component target;
    editor.addAndMakeVisible (target);
    target.setBounds (150, 120, 120, 24);

    const int severities[] = { 0, 1, 2 };
    for (int severity : severities)
    {
        Gui::HoverBubbleManager::Content content;
        content.title = "Swing";
        content.body = { "Delays every second sixteenth" };
        content.holds = { "Holds 62 % (severity " + juce::String (severity) + ")" };
        content.holdSeverities = { severity };
        content.gestures = { "Drag to change; double-click to reset" };
        auto& bubble = manager.hoverBubble;
        bubble.setContent (content);
        bubble.placeNear (editor.getWidth(), editor.getHeight(), target.getBounds());
        bubble.setVisible (true);

        EXPECT_TRUE (editor.getLocalBounds().contains (bubble.getBounds()));
        int w = 0, h = 0;
        bubble.getContentSize (w, h);
        EXPECT_LE (w, bubble.getContentArea().getWidth() + 1) << "the text fits its box";
        EXPECT_LE (h, bubble.getContentArea().getHeight() + 1);
        addComponentTiles (sheet, bubble, "severity " + juce::String (severity));
    }

    // A flash bubble, and a bubble pushed below a target at the top edge.
    manager.flash (target, "Copied to the clipboard", juce::Font (13.5f));
    auto& flash = *manager.flashes.front().bubble;
    flash.placeNear (editor.getWidth(), editor.getHeight(), target.getBounds()); // the editor is not on screen
    flash.setVisible (true);
    addComponentTiles (sheet, flash, "flash");
    target.setBounds (10, 4, 60, 20);
    Gui::HoverBubbleManager::Content below;
    below.title = "Near the top";
    below.holds = { "the arrow points up" };
    manager.hoverBubble.setContent (below);
    manager.hoverBubble.placeNear (editor.getWidth(), editor.getHeight(), target.getBounds());
    EXPECT_GT (manager.hoverBubble.getY(), target.getY());
    addComponentTiles (sheet, manager.hoverBubble, "below");
    ASSERT_TRUE (sheet.write().existsAsFile());
}

TEST_F (DockGallery, TextFieldMenuAndModal)
{
    gallery::Sheet sheet ("dock-text-field-and-modal", 2);

    struct FixedClipboard final : ostrel::platform::Clipboard
    {
        juce::String getText() override { return "pasted"; }
        void setText (const juce::String&) override {}
    } clipboard;
    ostrel::platform::setClipboardForTesting (&clipboard);
    Gui::TextField field;
    field.setText ("hello world");
    field.setHighlightedRegion ({ 0, 5 });
    field.onAddMenuItems = [] (juce::PopupMenu& m) { ostrel::menu::addItem (m, 1, "Find in page", 0, true); };
    juce::PopupMenu menu;
    field.addPopupMenuItems (menu, nullptr);
    ostrel::platform::setClipboardForTesting (nullptr);
    ostrel::menu::prepare (menu);
    const juce::PopupMenu::Options options;
    auto layout = menu_rendering::layoutMenu (*laf, menu, options);
    for (auto scale : dockGalleryScales)
    {
        auto painter = [&] (juce::Graphics& g) { menu_rendering::paintMenu (g, *laf, layout, options, 1); };
        EXPECT_EQ (gallery::pixelsOutside (layout.width, layout.height, scale, painter), 0);
        sheet.add ("edit menu x" + juce::String (scale, 0), gallery::renderPainter (layout.width, layout.height, scale, painter));
    }

    // The modal over a parent, with a content that draws a title and two buttons.
    juce::Component parent;
    parent.setSize (360, 220);
    parent.setLookAndFeel (laf.get());
    struct Dialog : juce::Component
    {
        Dialog()
        {
            addAndMakeVisible (ok);
            addAndMakeVisible (cancel);
        }
        void paint (juce::Graphics& g) override
        {
            g.fillAll (ostrel::palette::overlayBackground);
            g.setColour (ostrel::palette::panelText);
            g.setFont (15.0f);
            g.drawText ("Import clip", getLocalBounds().removeFromTop (36), juce::Justification::centred);
        }
        void resized() override
        {
            auto row = getLocalBounds().removeFromBottom (36).reduced (10, 6);
            ok.setBounds (row.removeFromRight (70));
            row.removeFromRight (8);
            cancel.setBounds (row.removeFromRight (70));
        }
        juce::TextButton ok { "OK" }, cancel { "Cancel" };
    };
    struct Backdrop : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (OstrelEditor::backgroundColour));
            g.setColour (ostrel::palette::accent);
            g.fillRect (20, 20, 120, 60);
        }
    } backdrop;
    parent.addAndMakeVisible (backdrop);
    backdrop.setBounds (parent.getLocalBounds());
    Gui::InScreenModal::show (parent, new Dialog(), 220, 110);
    auto* layer = dynamic_cast<Gui::InScreenModal*> (parent.getChildren().getLast());
    ASSERT_NE (layer, nullptr);
    addComponentTiles (sheet, parent, "in-window modal");

    // The dimmed area is the background under black at 0x8C.
    const auto image = gallery::renderComponent (parent, 1.0f);
    const auto dimmed = image.getPixelAt (5, 5);
    const auto expected = juce::Colour (OstrelEditor::backgroundColour).overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
    EXPECT_NEAR (dimmed.getRed(), expected.getRed(), 2);
    EXPECT_NEAR (dimmed.getBlue(), expected.getBlue(), 2);
    layer->dismiss();
    docktest::pumpAll();
    parent.setLookAndFeel (nullptr);
    ASSERT_TRUE (sheet.write().existsAsFile());
}

TEST_F (DockGallery, PanelDockWithThreePanels)
{
    gallery::Sheet sheet ("dock-panel-dock", 2);
    struct Content : juce::Component
    {
        explicit Content (juce::Colour c) : colour (c) {}
        void paint (juce::Graphics& g) override { g.fillAll (colour); }
        juce::Colour colour;
    } history (ostrel::palette::panelBlack), manual (ostrel::palette::dockBackground), credits (ostrel::palette::panelBlack);
    juce::TextEditor search;
    search.setTextToShowWhenEmpty ("Search the manual", ostrel::palette::panelTextDim);
    // The dock does not own its contents: they outlive it.
    PanelDock dock;
    dock.setLookAndFeel (laf.get());
    dock.setBounds (0, 0, 320, 360);
    dock.addPanel ("history", "History", ostrel::menu::markIds::history, &history, {});
    dock.addPanel ("manual", "Manual", ostrel::menu::markIds::tutorial, &manual, {}, &search);
    dock.addPanel ("origin", "Credits", ostrel::menu::markIds::credits, &credits, {});
    dock.applyHeights ("history:0.3,manual:0.5,origin:0.2");
    dock.findEntry ("history")->header->hovered = true;
    addComponentTiles (sheet, dock, "three panels");
    EXPECT_EQ (search.getParentComponent(), dock.findEntry ("manual")->header) << "room for the search bar";

    dock.setSize (200, 360); // too narrow for the search bar
    addComponentTiles (sheet, dock, "narrow");
    dock.setLookAndFeel (nullptr);
    docktest::pumpAll();
    ASSERT_TRUE (sheet.write().existsAsFile());
}

TEST_F (DockGallery, KeyboardWithChannelColours)
{
    gallery::Sheet sheet ("dock-keyboard", 1);
    juce::MidiKeyboardState state;
    KeyboardPanel panel (state);
    panel.setLookAndFeel (laf.get());
    panel.setBounds (0, 0, 1140, 80);
    const std::pair<int, int> held[] = { { 1, 48 }, { 2, 52 }, { 1, 55 }, { 2, 55 }, { 13, 60 }, { 14, 64 },
                                         { 16, 67 }, { 5, 70 }, { 1, 72 }, { 16, 72 }, { 14, 61 } };
    for (auto [channel, note] : held)
        state.noteOn (channel, note, 1.0f);
    addComponentTiles (sheet, panel, "channels 1, 2, 1+2, 13, 14, 16, 5, 1+16");

    // Each held white key shows its colour somewhere in its lower half.
    const auto image = gallery::renderComponent (panel, 1.0f);
    auto keyShows = [&] (int note, juce::Colour colour)
    {
        const auto area = panel.keyboard.getRectangleForKey (note).toNearestInt();
        for (int y = area.getCentreY(); y < area.getBottom() - 2; ++y)
            for (int x = area.getX() + 2; x < area.getRight() - 2; ++x)
                if (image.getPixelAt (x, y).getARGB() == colour.getARGB())
                    return true;
        return false;
    };
    EXPECT_TRUE (keyShows (48, juce::Colour (0xffff4848)));
    EXPECT_TRUE (keyShows (52, juce::Colour (0xff4848ff)));
    EXPECT_TRUE (keyShows (67, juce::Colour (0xffffb000)));
    EXPECT_TRUE (keyShows (72, juce::Colour (0xffff4848)));
    panel.setLookAndFeel (nullptr);
    ASSERT_TRUE (sheet.write().existsAsFile());
}

TEST_F (DockGallery, EditorFrame)
{
    gallery::Sheet sheet ("dock-editor-frame", 1);
    auto processor = std::make_unique<OstrelProcessor>();
    auto& engine = processor->engine;
    for (auto* flag : { "showKeyboard", "showEditor", "showHistory", "showManual", "showOrigin" })
        engine.state.setProperty (flag, 1, nullptr);
    engine.visualKeyboard.getKeyboardState().noteOn (1, 60, 1.0f);
    engine.visualKeyboard.getKeyboardState().noteOn (16, 64, 1.0f);
    {
        OstrelEditor editor (processor->engine);
        editor.setSize (1140, 720);
        // Inside a 4-pixel margin: the 50-pixel toolbar and an 8-pixel gap, the 62-pixel flow
        // strip and a gap (y 132), the 42-pixel bottom toolbar and 4 above it at the bottom, the
        // 80-pixel keyboard above them (y 590), the 130-pixel macro band and its 5-pixel bar,
        // and the dock with the rest: 712 - 50 - 8 - 62 - 8 - 42 - 4 - 80 - 130 - 5 = 323. At
        // 520 high the step grid would keep less than its least height, so the window is taller.
        EXPECT_EQ (editor.keyboardPanel.getBounds(), juce::Rectangle<int> (4, 590, 1132, 80));
        EXPECT_EQ (editor.macroPanel.getBounds(), juce::Rectangle<int> (4, 132, 1132, 130));
        EXPECT_EQ (editor.rightDock.getBounds(), juce::Rectangle<int> (4, 267, 1132, 323));
        EXPECT_EQ (editor.rightDock.dock.getEntries().size(), 3u);
        addComponentTiles (sheet, editor, "1140 x 720");
    }
    ASSERT_TRUE (sheet.write().existsAsFile());
}
} // namespace
