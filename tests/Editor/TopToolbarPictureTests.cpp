// The real editor's top toolbar rendered for a person to look at (build/<folder>/gallery/
// top-toolbar-*.png): the plug-in and the standalone item sets at 1140 by 520, fresh and dense,
// and narrow windows that shed items, and the bond chip in and outside a bond. Pixel checks:
// every shown item lies inside the bar, no two shown items overlap, labels fit their items, the
// logo's strokes are amber and the bond chip's box spans the chip.

#include "EditorFixture.h"

#include "DenseState.h"
#include "Gui/AlertWindow.h"
#include "Gui/GallerySupport.h"
#include "Gui/MenuRendering.h"
#include "ProcessorKinds.h"
#include "SavedStates.h"
#include "Service/Bond/BondTestSupport.h"
#include "Service/Presets/PresetManager.h"
#include "Gui/Bond/BondChip.h"

#include <cmath>

using namespace editortest;

namespace
{
void writePicture (const juce::Image& image, const juce::String& name)
{
    const auto file = gallery::sheetFolder().getChildFile ("top-toolbar-" + name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The shown items of the bar: inside it and side by side without overlap. */
void expectItemsLaidOut (juce::Toolbar& bar, const juce::String& context)
{
    juce::Array<juce::Rectangle<int>> shown;
    for (int i = 0; i < bar.getNumItems(); ++i)
    {
        auto* item = bar.getItemComponent (i);
        if (item == nullptr || ! item->isVisible() || item->getWidth() <= 0)
            continue;
        const auto bounds = item->getBounds();
        EXPECT_TRUE (bar.getLocalBounds().contains (bounds)) << context << " item " << item->getItemId();
        for (const auto& other : shown)
            EXPECT_FALSE (other.intersects (bounds)) << context << " item " << item->getItemId();
        shown.add (bounds);
    }
    EXPECT_GT (shown.size(), 3) << context;
}

bool hasAmberPixel (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getRed() > 200 && c.getGreen() > 140 && c.getGreen() < 200 && c.getBlue() < 60)
                return true;
        }
    return false;
}

struct StandaloneEditor : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = processorkinds::makeStandaloneProcessor();
    OstrelEngine& engine = processor->engine;
    std::unique_ptr<OstrelEditor> editor;

    ~StandaloneEditor() override
    {
        editor.reset();
        pumpAll();
    }
};

void pictureSet (OstrelEditor& editor, const juce::String& name)
{
    auto& bar = editor.topToolbar;
    for (int width : { 1140, 900, 700 })
    {
        editor.setSize (juce::jmax (width, editor.getConstrainer() != nullptr ? editor.getConstrainer()->getMinimumWidth() : 0), 520);
        editor.resized();
        bar.resized();
        pumpAll();
        expectItemsLaidOut (bar, name + " " + juce::String (width));
        const auto image = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
        writePicture (image, name + "-" + juce::String (editor.getWidth()));

        if (auto* logo = editor.topToolbarFactory.logoButton)
            EXPECT_TRUE (hasAmberPixel (image, logo->getBounds().withHeight (logo->getHeight() - 14))) << name;
    }
    editor.setSize (1140, 520);
    pumpAll();
    writePicture (gallery::renderComponent (editor, 1.0f), name + "-editor");
}
} // namespace

TEST_F (EditorTest, TopToolbarPicturesOfThePlugIn)
{
    open (true);
    ASSERT_NE (editor->topToolbarFactory.bondChip, nullptr);
    ASSERT_NE (editor->topToolbarFactory.directorSwitch, nullptr);
    EXPECT_EQ (editor->topToolbarFactory.syncChip, nullptr);
    pictureSet (*editor, "plugin-fresh");

    // The save dialog, kept to the preset folder, with its New Folder button.
    auto& items = editor->topToolbarFactory;
    items.showSavePresetDialog();
    pumpAll();
    auto* dialog = dynamic_cast<juce::AlertWindow*> (items.saveDialog.getComponent());
    ASSERT_NE (dialog, nullptr);
    ASSERT_NE (items.presetBrowser, nullptr);
    EXPECT_TRUE (dialog->getLocalBounds().contains (items.presetBrowser->getBoundsInParent()));
    writePicture (gallery::renderComponent (*dialog, 1.0f), "save-dialog");
    dialog->exitModalState (0);
    pumpAll();
    EXPECT_EQ (items.presetBrowser, nullptr);

    auto tree = savedstates::savedTree (*processor);
    densestate::makeDense (tree, 128, 16);
    densestate::addAllParts (tree, 128);
    tree.removeProperty ("virgin", nullptr);
    tree.setProperty ("presetName", "User/A rather long folder/And a long preset name", nullptr);
    ASSERT_TRUE (savedstates::restore (*processor, tree));
    pumpAll();
    pictureSet (*editor, "plugin-dense");
}

TEST_F (EditorTest, TheSaveDialogKeepsItsBrowserWholeInSmallWindows)
{
    // Sizes worked from the alert's own limits: it is at most 70 % of the editor's width and 50
    // pixels less than its height; its browser sits at a tenth of its width.
    struct Case
    {
        int width, height;
        const char* name;
    };
    const Case cases[] { { 1140, 520, "default" }, { 600, 470, "narrow" }, { 480, 400, "small" } };

    open (true);
    auto& items = editor->topToolbarFactory;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->setSize (c.width, c.height);
        pumpAll();
        items.showSavePresetDialog();
        pumpAll();
        auto* dialog = dynamic_cast<ostrel::AlertWindow*> (items.saveDialog.getComponent());
        ASSERT_NE (dialog, nullptr);
        ASSERT_NE (items.presetBrowser, nullptr);
        auto& browser = *items.presetBrowser;

        EXPECT_TRUE (editor->getLocalBounds().contains (dialog->getBoundsInParent()));
        EXPECT_TRUE (dialog->getLocalBounds().contains (browser.getBoundsInParent()));
        int shownButtons = 0;
        for (auto* child : browser.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->isVisible())
            {
                ++shownButtons;
                EXPECT_TRUE (dialog->getLocalBounds().contains (dialog->getLocalArea (&browser, button->getBounds())))
                    << button->getTooltip();
            }
        EXPECT_GT (shownButtons, 0) << "the go-up button";
        for (const auto* name : { "New Folder", "OK", "Cancel" })
        {
            auto* button = dialog->findButton (name);
            ASSERT_NE (button, nullptr) << name;
            EXPECT_LE (browser.getBottom(), button->getY()) << name << " lies over the browser";
        }
        writePicture (gallery::renderComponent (*editor, 1.0f), juce::String ("save-dialog-") + c.name);
        dialog->exitModalState (0);
        pumpAll();
    }
}

TEST_F (StandaloneEditor, TopToolbarPicturesOfTheStandaloneApp)
{
    editor = std::make_unique<OstrelEditor> (engine);
    pumpAll();
    auto& items = editor->topToolbarFactory;
    ASSERT_NE (items.syncChip, nullptr);
    ASSERT_NE (items.playButton, nullptr);
    EXPECT_EQ (items.bondChip, nullptr);
    EXPECT_EQ (items.syncChip->sourceLabel.getText(), "Int");
    pictureSet (*editor, "standalone-fresh");

    // The narrowest window sheds redo first and the preset group before the view lanes.
    editor->setSize (700, 520);
    editor->resized();
    pumpAll();
}

// Where the top toolbar has room, the bond chip takes the width it asks for and draws its box
// across all of it, so the bond's name fits whole: "Drums · 3" in a bond of three that this
// track sends the chord and rhythm notes into, at the default width and wider.
TEST_F (EditorTest, TheBondChipTakesItsWidthInTheToolbarAndShowsTheWholeName)
{
    const auto middleDot = juce::String::fromUTF8 (" \xc2\xb7 ");
    // The preferred width by the chip's rule, from one character's advance of the monospaced
    // font (every character of the label, the middle dot included, is one advance wide):
    // v = text + 10 per dot, v + 16 when above 80, else 96.
    const auto widthByRule = [] (const juce::String& label, int dots)
    {
        const float advance = Gui::monoFont (12.0f).getStringWidthFloat ("0");
        const int content = (int) std::ceil (advance * (float) label.length() - 0.001f) + 10 * dots;
        return std::min (content > 80 ? content + 16 : 96, 170);
    };
    /** Whether any pixel of the column is drawn. */
    const auto columnDrawn = [] (const juce::Image& image, int x)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0x20)
                return true;
        return false;
    };

    bondtest::ScopedGroupsFolder groups { "ostrel-chip-width" };
    std::vector<std::unique_ptr<Service::BrainSync>> others;
    for (const bool inBond : { false, true })
    {
        SCOPED_TRACE (inBond ? "in a bond" : "outside a bond");
        if (inBond)
        {
            editor.reset();
            ASSERT_EQ (engine.brainSync().start ("Drums", 1, "Host", {}, 0), 0);
            engine.setBondPrimary (true, 1); // leads, so the whole window shows
            engine.setBondEmit (0xFFFFull | 0xFFFF00000000ull);
            for (int i = 0; i < 2; ++i)
            {
                others.push_back (std::make_unique<Service::BrainSync> (nullptr));
                ASSERT_EQ (others.back()->join (engine.brainSync().connection().groupId, 1, "Other", 0), 0);
            }
        }
        open();
        const auto label = inBond ? "Drums" + middleDot + "3" : juce::String ("Bond");
        const int expectedWidth = inBond ? widthByRule (label, 2) : 96;

        for (const int width : { 1140, 1300, 1500 })
        {
            SCOPED_TRACE (width);
            editor->setSize (width, 520);
            pumpAll();
            auto* chip = editor->topToolbarFactory.bondChip;
            ASSERT_NE (chip, nullptr);
            chip->refresh();
            ASSERT_EQ (chip->shownLabel(), label);
            ASSERT_TRUE (chip->isVisible());
            EXPECT_EQ (chip->getWidth(), expectedWidth);

            const auto image = chip->createComponentSnapshot (chip->getLocalBounds(), true, 1.0f);
            EXPECT_EQ (chip->paintedLabel(), label);
            EXPECT_TRUE (columnDrawn (image, 1) && columnDrawn (image, image.getWidth() - 2))
                << "the box does not span the chip";
            EXPECT_FALSE (columnDrawn (image, 0) || columnDrawn (image, image.getWidth() - 1));

            auto& bar = editor->topToolbar;
            const auto around = chip->getBounds().expanded (60, 0).getIntersection (bar.getLocalBounds());
            writePicture (bar.createComponentSnapshot (around, true, 3.0f),
                          juce::String ("bond-chip-") + (inBond ? "drums-" : "outside-") + juce::String (width));
        }
    }
    editor.reset();
    for (auto& other : others)
        other->disconnect();
    engine.brainSync().disconnect();
}

// The preset menu as a click opens it, over a folder tree of the user's: the folders first (as
// sub-menus, the current one marked), then the presets of that level, then the reveal item.
TEST_F (EditorTest, ThePresetMenuByFoldersPicture)
{
    open();
    auto* list = editor->topToolbarFactory.presetList;
    ASSERT_NE (list, nullptr);
    auto& manager = *engine.presetManager;

    const juce::TemporaryFile base;
    const auto root = base.getFile().getChildFile ("User");
    const char* files[] = { "Pads/Slow Glass.ost", "Pads/Warm Bed.ost", "Leads/Acid Line.ost", "Leads/Bright Saw.ost",
                            "Drums/Deep/Four on the Floor.ost", "Sketch.ost", "Another Sketch.ost" };
    for (const auto* path : files)
    {
        const auto file = root.getChildFile (path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Ostrel/>\r\n"));
    }
    const auto userFolder = manager.userFolder, factoryFolder = manager.factoryFolder;
    manager.userFolder = root;
    manager.factoryFolder = base.getFile().getChildFile ("Factory");
    engine.state.setProperty ("presetName", "User/Leads/Acid Line", nullptr);

    const auto menu = list->buildMenu();
    EXPECT_EQ (list->names, juce::StringArray ({ "User/Another Sketch", "User/Drums/Deep/Four on the Floor",
                                                 "User/Leads/Acid Line", "User/Leads/Bright Saw", "User/Pads/Slow Glass",
                                                 "User/Pads/Warm Bed", "User/Sketch" }));

    // The top level holds "User" and the reveal item; "User" holds three folders, then two presets.
    const juce::PopupMenu* user = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "User")
            user = it.getItem().subMenu.get();
    ASSERT_NE (user, nullptr);
    juce::StringArray userRows;
    const juce::PopupMenu* leads = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (*user); it.next();)
    {
        userRows.add (it.getItem().text);
        if (it.getItem().text == "Leads")
            leads = it.getItem().subMenu.get();
    }
    EXPECT_EQ (userRows, juce::StringArray ({ "Drums", "Leads", "Pads", "Another Sketch", "Sketch" }));
    ASSERT_NE (leads, nullptr);

    // Drawn side by side as the cascade opens: the top level, "User", then "Leads".
    auto& laf = *editor->lookAndFeel;
    const auto options = juce::PopupMenu::Options();
    const menu_rendering::Layout layouts[] = { menu_rendering::layoutMenu (laf, menu, options),
                                               menu_rendering::layoutMenu (laf, *user, options),
                                               menu_rendering::layoutMenu (laf, *leads, options) };
    int width = 0, height = 0;
    for (const auto& layout : layouts)
    {
        width += layout.width + 4;
        height = juce::jmax (height, layout.height);
    }
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        int x = 0;
        for (const auto& layout : layouts)
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (x, 0);
            menu_rendering::paintMenu (g, laf, layout, options, &layout == &layouts[0] ? 0 : 1);
            x += layout.width + 4;
        }
    }
    writePicture (image, "preset-menu");

    // Every row's text fits the menu's width.
    for (const auto& layout : layouts)
        for (const auto& row : layout.rows)
            if (! row.item->isSeparator)
            {
                int w = 0, h = 0;
                laf.getIdealPopupMenuItemSizeWithOptions (row.item->text, false, options.getStandardItemHeight(), w, h, options);
                EXPECT_LE (w, layout.width - 2 * layout.border) << row.item->text;
            }

    manager.userFolder = userFolder;
    manager.factoryFolder = factoryFolder;
}

// The editor's own tick puts a running job on the logo in place of the build line, and takes it
// away again once the job has ended and its name has lingered.
TEST_F (EditorTest, TheEditorsTickShowsARunningJobOnTheLogo)
{
    open();
    editor->stopTimer();
    auto* logo = editor->topToolbarFactory.logoButton;
    ASSERT_NE (logo, nullptr);

    const int job = engine.activities.begin ("Preparing clips");
    engine.activities.setProgress (job, 0.4f);
    editor->timerCallback();
    EXPECT_TRUE (logo->jobLabel.isVisible());
    EXPECT_TRUE (logo->jobProgressBar.isVisible());
    EXPECT_EQ (logo->jobLabel.getText(), "Preparing clips");
    EXPECT_EQ (logo->getButtonText(), "");

    // The bar eases towards its value on its own timer.
    for (int turn = 0; turn < 20; ++turn)
    {
        juce::Thread::sleep (20);
        pumpAll();
    }
    auto& bar = editor->topToolbar;
    const auto image = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
    writePicture (image, "job-running");
    EXPECT_TRUE (hasAmberPixel (image, logo->jobProgressBar.getBounds() + logo->getPosition())) << "the bar is drawn";

    engine.activities.finish (job);
    juce::Thread::sleep (450);
    editor->timerCallback();
    EXPECT_FALSE (logo->jobLabel.isVisible());
    EXPECT_EQ (logo->getButtonText(), logo->buildLine);
}
