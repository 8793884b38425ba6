// The real editor rendered at 1140 by 520 for a person to look at (editor-*.png in
// $OSTREL_RENDER_DIR, else build/<folder>/gallery): fresh after its first open, on the densest
// state with macros, keyboard and two side panels, with the New Preset and Settings alerts, with
// the side-panel menu, and in band mode. Pixel checks: the window's margin shows its background,
// alerts and menus draw nothing outside their boxes.

#include "EditorFixture.h"

#include "DenseState.h"
#include "Gui/AlertWindow.h"
#include "Gui/GallerySupport.h"
#include "Gui/MenuRendering.h"
#include "SavedStates.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/MelodicEditing.h"
#include "Style/Menus.h"

using namespace editortest;

namespace
{
struct Snapshots : EditorTest
{
    static juce::File write (const juce::Image& image, const juce::String& name)
    {
        return gallery::writeRender (image, "editor-" + name);
    }

    /** The editor with its children, as its window shows it. */
    juce::Image render() { return gallery::renderComponent (*editor, 1.0f); }

    static ostrel::AlertWindow* openAlert()
    {
        auto* modal = juce::ModalComponentManager::getInstance();
        return modal->getNumModalComponents() > 0 ? dynamic_cast<ostrel::AlertWindow*> (modal->getModalComponent (0))
                                                  : nullptr;
    }

    static void dismissAlert()
    {
        if (auto* alert = openAlert())
            alert->exitModalState (0);
        pumpAll();
    }

    /** The background shows in the 4-pixel margin around the panels. */
    static void expectMargin (const juce::Image& image)
    {
        const juce::Colour background (OstrelEditor::backgroundColour);
        for (const auto& p : { juce::Point<int> (1, 1), juce::Point<int> (image.getWidth() - 2, image.getHeight() - 2),
                               juce::Point<int> (1, image.getHeight() / 2), juce::Point<int> (image.getWidth() - 2, 60) })
            EXPECT_EQ (image.getPixelAt (p.x, p.y), background) << p.toString();
    }
};
} // namespace

TEST_F (Snapshots, FreshAfterTheFirstOpen)
{
    open (true);
    ASSERT_EQ (editor->getWidth(), 1140);
    ASSERT_EQ (editor->getHeight(), 520);
    const auto image = render();
    expectMargin (image);
    EXPECT_TRUE (write (image, "fresh").existsAsFile());
}

TEST_F (Snapshots, DenseWithMacrosKeyboardAndTwoSidePanels)
{
    auto tree = savedstates::savedTree (*processor);
    densestate::makeDense (tree, 128, 16);
    densestate::addAllParts (tree, 128);
    tree.removeProperty ("virgin", nullptr);
    for (const auto* flag : { "showMacros", "showKeyboard", "showClips", "showHistory", "showEditor" })
        tree.setProperty (flag, 1, nullptr);
    // Tall enough that neither the macros nor the keyboard give up their rows to the grid.
    tree.setProperty ("windowWidth", 1140, nullptr);
    tree.setProperty ("windowHeight", 720, nullptr);
    ASSERT_TRUE (savedstates::restore (*processor, tree));
    engine.visualKeyboard.getKeyboardState().noteOn (1, 60, 1.0f);
    engine.visualKeyboard.getKeyboardState().noteOn (16, 64, 1.0f);

    open();
    editor->setSize (1140, 720);
    EXPECT_TRUE (editor->macroPanel.isVisible());
    EXPECT_TRUE (editor->keyboardPanel.isVisible());
    EXPECT_EQ (editor->rightDock.dock.getEntries().size(), 2u);

    const auto image = render();
    expectMargin (image);
    EXPECT_TRUE (write (image, "dense").existsAsFile());
}

TEST_F (Snapshots, TheNewPresetAndSettingsAlerts)
{
    open();
    engine.presetManager->setCurrentName ("Night Drive", nullptr);

    for (const auto& [command, name] : { std::pair (0x2031, "new-preset"), std::pair (0x2040, "settings") })
    {
        perform (command);
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr) << name;
        EXPECT_TRUE (editor->getLocalBounds().contains (alert->getBounds())) << name;
        EXPECT_EQ (gallery::pixelsOutside (*alert, 1.0f), 0) << name;
        EXPECT_EQ (gallery::pixelsOutside (*alert, 2.0f), 0) << name;
        EXPECT_TRUE (write (render(), name).existsAsFile());
        dismissAlert();
    }
}

TEST_F (Snapshots, TheSidePanelMenu)
{
    open();
    engine.state.setProperty ("showHistory", 1, nullptr);
    editor->refreshAllViews();

    auto menu = editor->sidepanelMenu();
    ostrel::menu::prepare (menu);
    auto& look = *editor->lookAndFeel;
    const juce::PopupMenu::Options options;
    const auto layout = menu_rendering::layoutMenu (look, menu, options);
    ASSERT_GT (layout.width, 0);

    const auto painter = [&] (juce::Graphics& g) { menu_rendering::paintMenu (g, look, layout, options, 2); };
    EXPECT_EQ (gallery::pixelsOutside (layout.width, layout.height, 1.0f, painter), 0);
    EXPECT_EQ (gallery::pixelsOutside (layout.width, layout.height, 2.0f, painter), 0);

    // Over the window, under the side-panel button's place at the bottom right.
    auto image = render();
    {
        juce::Graphics g (image);
        g.setOrigin (image.getWidth() - layout.width - 40, image.getHeight() - layout.height - 50);
        painter (g);
    }
    EXPECT_TRUE (write (image, "sidepanel-menu").existsAsFile());
}

TEST_F (Snapshots, DenseAtTheDefaultSizeNarrowShortAndWithSixToasts)
{
    auto tree = savedstates::savedTree (*processor);
    densestate::makeDense (tree, 128, 16);
    densestate::addAllParts (tree, 128);
    tree.removeProperty ("virgin", nullptr);
    for (const auto* flag : { "showMacros", "showKeyboard", "showClips", "showEditor" })
        tree.setProperty (flag, 1, nullptr);
    tree.setProperty ("showFlowStrip", 1, nullptr);
    ASSERT_TRUE (savedstates::restore (*processor, tree));

    open();
    editor->stopTimer();
    struct Case
    {
        int width, height;
        const char* name;
    };
    for (const auto& c : { Case { 1140, 520, "dense-default" }, Case { 700, 520, "dense-narrow" },
                           Case { 1140, 400, "dense-short" } })
    {
        editor->setSize (c.width, c.height);
        editor->timerCallback();
        const auto image = render();
        expectMargin (image);
        // What the layout placed stays inside the window.
        for (auto* child : editor->getChildren())
            if (child->isVisible())
                EXPECT_TRUE (editor->getLocalBounds().contains (child->getBounds())) << c.name << " " << child->getName();
        EXPECT_GE (editor->rightDock.mainPanel.laneChips.stepsPanel.getHeight(), 211) << c.name;
        EXPECT_TRUE (write (image, c.name).existsAsFile());
    }

    editor->setSize (1140, 520);
    for (int i = 0; i < 6; ++i)
        engine.postToast (i % 4, "Toast number " + juce::String (i + 1), i % 2 == 0 ? "A line of detail for this toast" : "",
                          i == 2 ? "Open" : "");
    editor->timerCallback();
    // Let the banners fade in and slide into place, as the layer's own timer would.
    for (int i = 0; i < 20; ++i)
        editor->toastLayer.advance();
    const auto image = render();
    expectMargin (image);
    // Four banners show, opaque: the fill of each shows beside its text.
    const auto& banners = editor->toastLayer.shownBanners();
    EXPECT_EQ (banners.size(), 4u);
    for (auto* banner : banners)
    {
        const auto inside = editor->getLocalPoint (banner, juce::Point<int> (banner->getWidth() - 4, banner->getHeight() / 2));
        EXPECT_EQ (image.getPixelAt (inside.x, inside.y), juce::Colour (0xFF222222)) << banner->toast.title;
    }
    EXPECT_TRUE (write (image, "toasts").existsAsFile());
    // The newest banner shows: its title row is drawn in the banner's own grey, not the window's.
    ASSERT_FALSE (editor->toastLayer.shownBanners().empty());
    const auto* newest = editor->toastLayer.shownBanners().front();
    EXPECT_EQ (newest->getAlpha(), 1.0f);
    EXPECT_EQ (image.getPixelAt (newest->getX() + 4, newest->getY() + 4), juce::Colour (0xFF222222));
}

TEST_F (Snapshots, TheSoundVeilOverTheGridAndTheAboutPanel)
{
    open();
    editor->stopTimer();
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpAll();

    // A muted melodic part that has steps, after the transport ran once.
    auto pattern = ostrel::getOrCreateMelodicPattern (engine.state, nullptr);
    if (pattern.getNumChildren() == 0)
        pattern.appendChild (juce::ValueTree ("step"), nullptr);
    engine.setParameterValue ("MELODIC:MUTE", 1.0f);
    engine.playing.store (true);
    editor->checkSoundStatus();
    engine.playing.store (false);
    auto* veil = editor->receivingVeil.get();
    ASSERT_TRUE (veil != nullptr && veil->isVisible());
    const auto withVeil = render();
    expectMargin (withVeil);
    EXPECT_EQ (gallery::pixelsOutside (*veil, 1.0f), 0);
    EXPECT_TRUE (write (withVeil, "sound-veil").existsAsFile());

    editor->showAboutWindow();
    pumpAll();
    const auto withAbout = render();
    EXPECT_TRUE (write (withAbout, "about").existsAsFile());
    // The panel is opaque black, centred in the window.
    EXPECT_EQ (withAbout.getPixelAt (1140 / 2 + 245, 520 / 2 - 145), juce::Colours::black);
    while (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState (0);
    pumpAll();
    editor->removeFromDesktop();
}
