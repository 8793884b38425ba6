// Gallery sheets of the bond's controls: the chip in every state, the bond and join menus, both
// dialogs, the band on light and dark track colours and compact, and the veil as it ages and
// fades; with the pixel checks that can be made (dot colours, outline alpha, text inside the
// chip, the dialogs' parts where they belong, the veil's pill centred, nothing outside bounds).

#include "BondGuiSupport.h"
#include "DockTestSupport.h"
#include "GallerySupport.h"
#include "MenuRendering.h"

#include "Gui/Bond/BondBand.h"
#include "Gui/Bond/BondMenu.h"
#include "Gui/Bond/ReceivingVeil.h"
#include "Gui/Overlays/InScreenModal.h"
#include "OstrelEditor.h"
#include "Style/LookAndFeel.h"
#include "Style/Menus.h"

using bondgui::chordField;
using bondgui::melodicField;
using bondgui::rhythmField;

namespace
{
constexpr float galleryScales[] = { 1.0f, 2.0f };
constexpr int chipAreaHeight = 28; // a toolbar 32 high less its item's indent

struct BondGallery : bondgui::BondInstance, docktest::GuiRuntime
{
    BondGallery() { juce::LookAndFeel::setDefaultLookAndFeel (laf.get()); }
    ~BondGallery() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        docktest::pumpAll();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** The chip's button area painted at its preferred width, as the toolbar gives it. */
    gallery::CheckedRender renderChip (Gui::BondChip& chip, bool over, float scale)
    {
        int preferred = 0, minimum = 0, maximum = 0;
        chip.getToolbarItemSizes (32, false, preferred, minimum, maximum);
        return gallery::renderChecked (preferred, chipAreaHeight, scale,
                                       [&] (juce::Graphics& g) { chip.paintButtonArea (g, preferred, chipAreaHeight, over, false); });
    }

    void addMenuTiles (gallery::Sheet& sheet, const juce::PopupMenu& source, const juce::String& caption)
    {
        juce::PopupMenu menu (source);
        ostrel::menu::prepare (menu);
        const juce::PopupMenu::Options options;
        const auto layout = menu_rendering::layoutMenu (*laf, menu, options);
        for (auto scale : galleryScales)
        {
            const auto render = gallery::renderChecked (layout.width, layout.height, scale, [&] (juce::Graphics& g)
                                                        { menu_rendering::paintMenu (g, *laf, layout, options); });
            EXPECT_EQ (render.outside, 0) << caption;
            sheet.add (caption + " x" + juce::String (scale, 0), render.image);
        }
    }

    std::shared_ptr<ostrel::LookAndFeel_V4> laf = ostrel::sharedLookAndFeel();
};

juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }
} // namespace

TEST_F (BondGallery, TheChipInEveryState)
{
    gallery::Sheet sheet ("bond-chip", 4);
    const juce::Colour purple (0xffa563f0u), red (0xffff0000u), amber (0xffffb000u);

    struct State
    {
        const char* caption;
        const char* name; // nullptr: outside a bond
        std::uint64_t emit;
        int others;
        juce::Array<juce::Colour> dots;
    };
    const State states[] = {
        { "outside", nullptr, 0, 0, { juce::Colour (0x40ffffffu) } },
        { "chord", "Keys", chordField, 1, { purple } },
        { "melodic", "Lead", melodicField, 2, { red } },
        { "rhythm", "Drums", rhythmField, 3, { amber } },
        { "chord and rhythm", "Drums", chordField | rhythmField, 2, { purple, amber } },
        { "every part", "Whole Band", chordField | melodicField | rhythmField, 4, { purple, red, amber } },
        { "no part", "Drums", 0, 1, { juce::Colour (0x8cffffffu) } },
        { "long name", "Northern Percussion Section 42", rhythmField, 5, { amber } },
    };

    for (const auto& s : states)
    {
        SCOPED_TRACE (s.caption);
        if (s.name != nullptr)
        {
            startBond (s.name, s.emit);
            addMembers (s.others);
        }
        bondgui::ChipInToolbar item (engine);
        auto& chip = *item.chip;
        chip.refresh();
        ASSERT_EQ (chip.shownColours(), s.dots);

        for (const bool over : { false, true })
        {
            for (auto scale : galleryScales)
            {
                const auto render = renderChip (chip, over, scale);
                EXPECT_EQ (render.outside, 0);
                sheet.add (juce::String (s.caption) + (over ? " hover" : "") + " x" + juce::String (scale, 0), render.image);
            }

            // At scale 1, by the chip's painting rule for a 28-high area: the box is 24 high from
            // y 3; the dots 8 by 10 from x 6 and y 9, 10 apart; the text from x 6 + dots + 5.
            const auto image = renderChip (chip, over, 1.0f).image;
            const int w = image.getWidth();
            for (int i = 0; i < s.dots.size(); ++i)
            {
                // A translucent dot reads back unpremultiplied, a step or two off in its RGB.
                const auto dot = pixel (image, 6 + 10 * i + 4, 14);
                EXPECT_EQ (dot.getAlpha(), s.dots[i].getAlpha()) << "dot " << i;
                EXPECT_NEAR (dot.getRed(), s.dots[i].getRed(), 3) << "dot " << i;
                EXPECT_NEAR (dot.getGreen(), s.dots[i].getGreen(), 3) << "dot " << i;
                EXPECT_NEAR (dot.getBlue(), s.dots[i].getBlue(), 3) << "dot " << i;
            }
            const auto edge = pixel (image, 1, 15);
            EXPECT_EQ (edge.getAlpha(), over ? 0x61 : 0x40) << "the outline's alpha";
            EXPECT_EQ (edge.withAlpha ((juce::uint8) 255).getARGB(), 0xffffffffu);

            // Text only inside its box: nothing inked right of it within the outline.
            const int dotsWidth = 10 * std::max (1, s.dots.size()) - 2;
            const int textX = 6 + dotsWidth + 5, textRight = w - 6;
            int inText = 0, pastText = 0;
            for (int y = 8; y < 21; ++y) // clear of the outline's rounded corners
                for (int x = textX; x < w - 2; ++x)
                    if (pixel (image, x, y).getAlpha() != 0)
                        ++(x < textRight ? inText : pastText);
            EXPECT_GT (inText, 20) << "the label is drawn";
            EXPECT_EQ (pastText, 0);
        }

        others.clear();
        if (engine.brainSyncService != nullptr)
            engine.brainSyncService->disconnect();
    }
    sheet.write();
}

TEST_F (BondGallery, TheBondMenuAndTheJoinMenu)
{
    gallery::Sheet sheet ("bond-menus", 4);
    bondgui::ChipInToolbar item (engine);
    auto& menu = item.chip->menu;

    juce::PopupMenu outside;
    menu.addItems (outside, true);
    addMenuTiles (sheet, outside, "outside");

    startBond ("Drums", melodicField | rhythmField);
    addMembers (1);
    juce::PopupMenu inBond;
    menu.addItems (inBond, true);
    addMenuTiles (sheet, inBond, "in a bond");
    for (juce::PopupMenu::MenuItemIterator it (inBond); it.next();)
        if (it.getItem().subMenu != nullptr)
        {
            addMenuTiles (sheet, *it.getItem().subMenu, "cast as");
            for (juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu); sub.next();)
                if (sub.getItem().subMenu != nullptr)
                    addMenuTiles (sheet, *sub.getItem().subMenu, sub.getItem().text);
        }

    Service::BrainSync keys (nullptr), future (nullptr);
    ASSERT_EQ (keys.start ("Keys", 1, "Bitwig", {}, 0), Service::BrainSync::joined);
    addMenuTiles (sheet, Gui::BondMenu::buildJoinMenu (Service::BrainSync::listGroups (0)), "join");
    sheet.write();
}

TEST_F (BondGallery, TheNameAndJoinDialogs)
{
    gallery::Sheet sheet ("bond-dialogs", 2);
    // The menu is what these tests look at: the editor opens on a state that has been opened before.
    processor->engine.state.removeProperty (ostrel::ids::virgin, nullptr);
    OstrelEditor editor (processor->engine);
    bondgui::ChipInToolbar item (engine);
    editor.addAndMakeVisible (item.toolbar);
    startBond ("Drum Section", rhythmField);
    engine.ensureRhythmVoices();

    auto shownDialog = [&editor]() -> juce::Component*
    {
        for (auto* child : editor.getChildren())
            if (auto* layer = dynamic_cast<Gui::InScreenModal*> (child); layer != nullptr && layer->isVisible())
                return layer->getContent();
        return nullptr;
    };

    Service::BrainSync keys (nullptr);
    ASSERT_EQ (keys.start ("Keys", 1, "Bitwig", {}, 0), Service::BrainSync::joined);

    const std::function<void()> openers[] = {
        [&] { item.chip->menu.editBondName(); },
        [&] { item.chip->menu.confirmThenJoin (keys.connection().groupId, "Keys"); },
    };
    const char* captions[] = { "name", "join" };

    for (int i = 0; i < 2; ++i)
    {
        openers[i]();
        auto* dialog = shownDialog();
        ASSERT_NE (dialog, nullptr) << captions[i];
        for (auto scale : galleryScales)
        {
            const auto render = gallery::renderChecked (*dialog, scale);
            EXPECT_EQ (render.outside, 0);
            sheet.add (juce::String (captions[i]) + " x" + juce::String (scale, 0), render.image);
        }

        // The frame: black, the rule under the title from x 12 to W - 12 at y 38, the title's
        // ink inside its band (12, 10, W - 24, 22).
        const auto image = gallery::renderComponent (*dialog, 1.0f);
        const int w = image.getWidth();
        EXPECT_EQ (pixel (image, 5, 5).getARGB(), 0xff000000u);
        EXPECT_EQ (pixel (image, 12, 38).getARGB(), 0xff555555u);
        EXPECT_EQ (pixel (image, w / 2, 38).getARGB(), 0xff555555u);
        EXPECT_EQ (pixel (image, w - 13, 38).getARGB(), 0xff555555u);
        EXPECT_EQ (pixel (image, 11, 38).getARGB(), 0xff000000u);
        EXPECT_EQ (pixel (image, w - 12, 38).getARGB(), 0xff000000u);
        EXPECT_EQ (pixel (image, w / 2, 37).getARGB(), 0xff000000u);
        int titleInk = 0, strayInk = 0;
        for (int y = 0; y < 38; ++y)
            for (int x = 0; x < w; ++x)
                if (pixel (image, x, y).getARGB() != 0xff000000u)
                    ++(x >= 11 && x < w - 12 && y >= 10 && y < 32 ? titleInk : strayInk); // a "J" overhangs by a pixel
        EXPECT_GT (titleInk, 30);
        EXPECT_EQ (strayInk, 0) << "nothing above the rule but the title";

        dynamic_cast<Gui::InScreenModal*> (dialog->getParentComponent())->dismiss();
        docktest::pumpAll();
    }
    sheet.write();
}

TEST_F (BondGallery, TheBandOnLightAndDarkTracksAndCompact)
{
    gallery::Sheet sheet ("bond-band", 1);
    startBond ("Drums", rhythmField);
    addMembers (1, "Bitwig");

    // The other member directs, from its track "Drums".
    auto& director = others.back()->connection();
    director.view().setDirector (director.slotIndex, director.token, true);
    director.view().setTrackName (director.slotIndex, director.token, "Drums");
    engine.brainSync().timerCallback();
    others.back()->timerCallback();
    engine.brainSync().timerCallback();

    struct State
    {
        const char* caption;
        std::optional<juce::Colour> colour;
        int height;
        juce::uint32 text;
    };
    const State states[] = {
        { "light track", juce::Colour (0xffe8e8e8u), 100, 0xff000000u },
        { "dark track", juce::Colour (0xff283593u), 100, 0xffffffffu },
        { "no track colour", std::nullopt, 100, 0xff9a9a9au },
        { "compact", juce::Colour (0xffffb74du), 48, 0xff000000u },
    };

    for (const auto& s : states)
    {
        SCOPED_TRACE (s.caption);
        processor->applyTrackProperties ({ juce::String ("Drum Bus"), s.colour });
        Gui::BondBand band (engine);
        band.setBounds (0, 0, 640, s.height);
        band.update();
        for (auto scale : galleryScales)
        {
            const auto render = gallery::renderChecked (band, scale);
            EXPECT_EQ (render.outside, 0);
            sheet.add (juce::String (s.caption) + " x" + juce::String (scale, 0), render.image);
        }

        const auto image = gallery::renderComponent (band, 1.0f);
        const auto ground = s.colour.value_or (juce::Colour (0xff000000u));
        EXPECT_EQ (pixel (image, 320, 1).getARGB(), ground.getARGB()) << "the track band's ground";
        EXPECT_EQ (pixel (image, 320, s.height - 1).getARGB(), 0xff000000u) << "the band's black";

        // The track band's texts are in the colour chosen for its ground.
        // The track band's texts are in the colour chosen for its ground: the glyphs' cores come
        // close to it (antialiased edges lie between it and the ground).
        const juce::Colour text (s.text);
        int textPixels = 0, nearText = 0;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 640; ++x)
            {
                const auto p = pixel (image, x, y);
                if (p == ground)
                    continue;
                ++textPixels;
                if (std::abs (p.getRed() - text.getRed()) < 48 && std::abs (p.getGreen() - text.getGreen()) < 48
                    && std::abs (p.getBlue() - text.getBlue()) < 48)
                    ++nearText;
            }
        EXPECT_GT (textPixels, 100);
        EXPECT_GT (nearText, 40) << "the glyphs' cores in the text colour";
    }
    sheet.write();
}

TEST_F (BondGallery, TheVeilAsItAgesAndFades)
{
    gallery::Sheet sheet ("bond-veil", 2);

    struct State
    {
        const char* caption;
        int age, countdown;
        bool highlighted;
    };
    const State states[] = {
        { "age 0", 0, 0, false }, { "age 20", 20, 0, false }, { "age 30", 30, 0, false },
        { "age 30 highlighted", 30, 0, true }, { "countdown 5", 0, 5, false },
    };

    for (const auto& s : states)
    {
        Gui::ReceivingVeil veil;
        veil.setBounds (0, 0, 480, 160);
        veil.caption = Gui::ReceivingVeil::captionFor ([] { Gui::SoundSituation t; t.kind = Gui::SoundSituation::hostedDevice; t.deviceName = "TR-8"; t.portName = "USB MIDI 1"; return t; }(), 1);
        veil.age = s.age;
        veil.countdown = s.countdown;
        veil.highlighted = s.highlighted;

        // On a steady ground, as it lies over the editor.
        for (auto scale : galleryScales)
        {
            const auto image = gallery::renderPainter (480, 160, scale, [&] (juce::Graphics& g)
                                                       {
                                                           g.fillAll (juce::Colour (0xff1a1a1au));
                                                           veil.paintEntireComponent (g, false);
                                                       });
            sheet.add (juce::String (s.caption) + " x" + juce::String (scale, 0), image);
        }
        EXPECT_EQ (gallery::pixelsOutside (veil, 1.0f, 24), 0) << "the shadow stays inside the veil";

        // The pill is centred: its first and last inked columns on the middle row are as far
        // from the veil's edges (within a pixel).
        const auto image = gallery::renderComponent (veil, 1.0f);
        int left = -1, right = -1;
        for (int x = 0; x < 480; ++x)
            if (pixel (image, x, 80).getAlpha() > 100)
            {
                if (left < 0)
                    left = x;
                right = x;
            }
        ASSERT_GE (left, 0) << s.caption;
        EXPECT_LE (std::abs (left - (479 - right)), 1) << s.caption;
        EXPECT_EQ (veil.labelBounds().getCentreX(), 240);
    }
    sheet.write();
}
