#include "Gui/IconCaches.h"
#include "Ostrel.h"
#include "Style/Icons.h"
#include "Style/LookAndFeel.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace resource_icon_tests
{
TEST (EmbeddedResources, NamesAndLookups)
{
    EXPECT_EQ (BinaryData::namedResourceListSize, 217);

    int discSize = -1;
    EXPECT_NE (BinaryData::getNamedResource ("lumtak_orange_svg", discSize), nullptr) << "the About panel's disc as a shape";

    int size = -1;
    const char* save = BinaryData::getNamedResource ("menusave_svg", size);
    ASSERT_NE (save, nullptr);
    EXPECT_EQ (size, 407);

    size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("menu-save.svg", size), nullptr);
    EXPECT_EQ (size, 0);
    size = -1;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (BinaryData::getNamedResource ("", size), nullptr);
    EXPECT_EQ (BinaryData::getNamedResource ("arrowdown_svg", size), nullptr);
    EXPECT_NE (BinaryData::getNamedResource ("arrowDown_svg", size), nullptr);
    EXPECT_NE (BinaryData::getNamedResource ("ostrel_white_svg", size), nullptr);

    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("menusave_svg"), "menu-save.svg");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("menu-save.svg"), nullptr);
}

TEST (EmbeddedResources, EveryResourceEndsInAZeroByteAndIconsFollowTheConvention)
{
    int icons = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        ASSERT_NE (data, nullptr) << BinaryData::namedResourceList[i];
        ASSERT_GT (size, 0);
        EXPECT_EQ (data[size], 0) << BinaryData::namedResourceList[i];

        const juce::String file (BinaryData::originalFilenames[i]);
        const bool isDevice = file.startsWith ("analog") || file.startsWith ("digit") || file == "octatrack.svg"
                              || file == "syntakt.svg" || file == "tonverk.svg";
        const bool isLogo = file.startsWith ("ostrel") || file.startsWith ("lumtak");
        const bool isDieFace = file.startsWith ("generate-die-");
        if (! file.endsWith (".svg") || isDevice || isLogo || isDieFace)
            continue;

        ++icons;
        const auto xml = juce::parseXML (juce::String::fromUTF8 (data, size));
        ASSERT_NE (xml, nullptr) << file;
        EXPECT_EQ (xml->getStringAttribute ("viewBox"), "0 0 16 16") << file;
        EXPECT_EQ (xml->getStringAttribute ("width"), "16");
        EXPECT_EQ (xml->getStringAttribute ("height"), "16");
        EXPECT_EQ (xml->getStringAttribute ("fill"), "none");
        EXPECT_EQ (xml->getStringAttribute ("stroke-width"), "1.5");
        EXPECT_EQ (xml->getStringAttribute ("stroke-linecap"), "round");
        EXPECT_EQ (xml->getStringAttribute ("stroke-linejoin"), "round");
        if (! file.contains ("-white"))
            EXPECT_EQ (xml->getStringAttribute ("stroke"), "#000000") << file;
    }
    EXPECT_EQ (icons, 216 - 9 - 8 - 3 - 24);
}

namespace
{
// Which way a corner of a die turns: the three visible faces as signed axes (1 and 6 on x,
// 2 and 5 on y, 3 and 4 on z, the lower number positive), and the sign of their determinant.
int cornerHandedness (int top, int left, int right)
{
    auto axis = [] (int pips) -> std::array<int, 3>
    {
        std::array<int, 3> v {};
        const int low = std::min (pips, 7 - pips);
        v[(size_t) (low - 1)] = pips == low ? 1 : -1;
        return v;
    };
    const auto a = axis (top), b = axis (left), c = axis (right);
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}
} // namespace

TEST (EmbeddedResources, TheGenerateDieShowsItsTwentyFourOrientations)
{
    std::set<std::array<int, 3>> seen;
    int firstHandedness = 0;
    for (int face = 0; face < 24; ++face)
    {
        SCOPED_TRACE (face);
        int size = 0;
        const auto* data = BinaryData::getNamedResource (juce::String::formatted ("generatedie%02d_svg", face).toRawUTF8(), size);
        ASSERT_NE (data, nullptr);
        const auto xml = juce::parseXML (juce::String::fromUTF8 (data, size));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("viewBox"), "0 0 100 100");

        // Pips are told apart by the turn of their ellipse: none on top, 60 degrees on the left
        // face, -60 on the right one. The toolbar recolours the black body and the grey pips.
        std::array<int, 4> counted {};
        int bodies = 0;
        for (auto* element : xml->getChildIterator())
        {
            if (element->hasTagName ("path"))
            {
                ++bodies;
                EXPECT_EQ (element->getStringAttribute ("fill"), "#000000");
                continue;
            }
            ASSERT_TRUE (element->hasTagName ("ellipse"));
            EXPECT_EQ (element->getStringAttribute ("fill"), "#808080");
            const auto turn = element->getStringAttribute ("transform");
            counted[turn.isEmpty() ? 0 : turn.startsWith ("rotate(60 ") ? 1 : turn.startsWith ("rotate(-60 ") ? 2 : 3]++;
        }
        EXPECT_EQ (bodies, 1);
        EXPECT_EQ (counted[3], 0) << "a pip on no face";
        const std::array<int, 3> pips { counted[0], counted[1], counted[2] };
        for (auto count : pips)
            EXPECT_TRUE (count >= 1 && count <= 6);
        // Three faces that meet at a corner are never opposite faces.
        EXPECT_NE (pips[0] + pips[1], 7);
        EXPECT_NE (pips[0] + pips[2], 7);
        EXPECT_NE (pips[1] + pips[2], 7);
        EXPECT_TRUE (pips[0] != pips[1] && pips[1] != pips[2] && pips[0] != pips[2]);
        EXPECT_TRUE (seen.insert (pips).second) << "each orientation once";

        // One die turned, never its mirror image.
        const int handedness = cornerHandedness (pips[0], pips[1], pips[2]);
        if (face == 0)
        {
            EXPECT_EQ (pips, (std::array<int, 3> { 1, 4, 2 }));
            firstHandedness = handedness;
        }
        EXPECT_EQ (handedness, firstHandedness);
        if (face == 23)
            EXPECT_EQ (pips, (std::array<int, 3> { 6, 4, 5 }));
    }
    EXPECT_EQ (seen.size(), 24u);
}

TEST (Icons, ResourceNamesAndScales)
{
    struct Case { const char* name; const char* resource; };
    const Case cases[] { { "toolbar-play", "toolbarplay_svg" }, { "menu-select-all", "menuselectall_svg" },
                         { "arrowDown", "arrowDown_svg" }, { "---", "" }, { "", "" } };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::iconResourceName (c.name), c.resource);

    EXPECT_FLOAT_EQ (Gui::iconScale ("toolbar-next"), 0.6678571f);
    EXPECT_FLOAT_EQ (Gui::iconScale ("menu-undo"), 0.6f);
    EXPECT_FLOAT_EQ (Gui::iconScale ("menu-copy"), 1.0f);
}

TEST (Icons, MissingIconsAreReportedOncePerLoader)
{
    juce::StringArray lines;
    const Gui::IconLogger logger = [&lines] (const juce::String& line) { lines.add (line); };

    // A failure while no logger is set leaves the name unreported for loadIcon.
    EXPECT_EQ (Gui::loadIcon ("no-such-icon", {}), nullptr);
    EXPECT_EQ (Gui::loadIcon ("no-such-icon", logger), nullptr);
    EXPECT_EQ (Gui::loadIcon ("no-such-icon", logger), nullptr);
    EXPECT_EQ (Gui::loadIcon ("---", logger), nullptr);
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "icon 'no-such-icon': BinaryData::nosuchicon_svg not found or not parsed, re-save Ostrel.jucer in Projucer");
    EXPECT_EQ (lines[1], "icon '---': BinaryData:: not found or not parsed, re-save Ostrel.jucer in Projucer");

    // The toolbar loader marks a name as reported even without a logger.
    lines.clear();
    EXPECT_EQ (Gui::toolbarIconData ("toolbar-none", {}), nullptr);
    EXPECT_EQ (Gui::toolbarIconData ("toolbar-none", logger), nullptr);
    EXPECT_TRUE (lines.isEmpty());
    EXPECT_EQ (Gui::toolbarIconData ("toolbar-absent", logger), nullptr);
    EXPECT_EQ (lines[0], "toolbar icon 'toolbar-absent': BinaryData::toolbarabsent_svg not found, re-save Ostrel.jucer in Projucer");

    auto empty = Gui::loadTintedIcon ("no-such-icon", juce::Colours::red, logger);
    ASSERT_NE (empty, nullptr);
    EXPECT_TRUE (empty->getDrawableBounds().isEmpty());
    EXPECT_NE (Gui::loadToolbarIcon ("toolbar-absent", juce::Colours::red, logger), nullptr);
}

TEST (Icons, LoadedOnceThenCopied)
{
    auto first = Gui::loadIcon ("menu-copy", {});
    ASSERT_NE (first, nullptr);
    ASSERT_EQ (Gui::iconDrawableCache().count ("menu-copy"), 1u);
    const auto* cached = Gui::iconDrawableCache().at ("menu-copy").get();
    auto second = Gui::loadIcon ("menu-copy", {});
    EXPECT_EQ (Gui::iconDrawableCache().at ("menu-copy").get(), cached);
    EXPECT_NE (second.get(), first.get());
}

TEST (Icons, ToolbarIconScaledDownKeepsFullBounds)
{
    const auto colour = ostrel::palette::accent;
    auto plain = Gui::loadToolbarIcon ("menu-undo", colour, {}, 1.0f);
    auto scaled = Gui::loadToolbarIcon ("menu-undo", colour, {});

    auto* composite = dynamic_cast<juce::DrawableComposite*> (scaled.get());
    ASSERT_NE (composite, nullptr);
    ASSERT_EQ (composite->getNumChildComponents(), 2);
    auto* frame = dynamic_cast<juce::DrawablePath*> (composite->getChildComponent (0));
    auto* inner = dynamic_cast<juce::DrawableComposite*> (composite->getChildComponent (1));
    ASSERT_NE (frame, nullptr);
    ASSERT_NE (inner, nullptr);

    const auto full = plain->getDrawableBounds().transformedBy (plain->getTransform());
    EXPECT_EQ (frame->getPath().getBounds(), full);
    const auto centre = full.getCentre();
    EXPECT_EQ (inner->getTransform(), juce::AffineTransform::scale (0.6f, 0.6f, centre.x, centre.y));

    // The thicker strokes went in before scaling: the inner drawing's strokes are 1.7647 wide.
    auto* firstPath = dynamic_cast<juce::DrawableShape*> (inner->getChildComponent (0)->getChildComponent (0));
    if (firstPath == nullptr)
        firstPath = dynamic_cast<juce::DrawableShape*> (inner->getChildComponent (0));
    ASSERT_NE (firstPath, nullptr);
    EXPECT_NEAR (firstPath->getStrokeType().getStrokeThickness(), 1.7647f, 1e-4f);

    // Scale 1: the recoloured drawing itself, at its own size and stroke weight.
    EXPECT_EQ (plain->getDrawableBounds(), Gui::loadTintedIcon ("menu-undo", colour, {})->getDrawableBounds());
    auto* plainPath = dynamic_cast<juce::DrawableShape*> (plain->getChildComponent (0));
    ASSERT_NE (plainPath, nullptr);
    EXPECT_FLOAT_EQ (plainPath->getStrokeType().getStrokeThickness(), 1.5f);
}

TEST (Icons, HalfAlphaRoundsHalvesToEven)
{
    struct Case { juce::uint8 alpha; juce::uint8 half; };
    const Case cases[] { { 1, 0 }, { 3, 2 }, { 5, 2 }, { 255, 128 }, { 0, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (ostrel::withAlphaScaled (juce::Colour (0xffffff).withAlpha (c.alpha), 0.5).getAlpha(), c.half) << (int) c.alpha;

    // A colour whose half is fully transparent black leaves the grey strokes grey.
    for (auto argb : { 0x00000000u, 0x01000000u })
    {
        auto icon = Gui::loadToolbarIcon ("menu-copy", juce::Colour (argb), {});
        EXPECT_TRUE (icon->replaceColour (ostrel::palette::grey, ostrel::palette::grey));
    }
    auto tinted = Gui::loadToolbarIcon ("menu-copy", juce::Colours::red, {});
    EXPECT_FALSE (tinted->replaceColour (ostrel::palette::grey, ostrel::palette::grey));
}

TEST (Icons, ContrastShade)
{
    struct Case { juce::uint32 colour, shade; };
    const Case cases[] { { 0xffffffff, 0xff8d8d8d }, { 0xff000000, 0xff949494 }, { 0xffffb000, 0xff8d6100 },
                         { 0xff808080, 0xff474747 }, { 0x80ffffff, 0x808d8d8d } };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::contrastShade (juce::Colour (c.colour)).getARGB(), c.shade);

    std::unique_ptr<juce::Drawable> holder = std::make_unique<juce::DrawableComposite>();
    int size = 0;
    Gui::setTwoToneIcon (holder, BinaryData::getNamedResource ("menucopy_svg", size), juce::Colour (0xffffb000));
    ASSERT_NE (holder, nullptr);
    EXPECT_TRUE (holder->replaceColour (juce::Colour (0xff8d6100), juce::Colour (0xff8d6100)));
    EXPECT_TRUE (holder->replaceColour (juce::Colour (0xffffb000), juce::Colour (0xffffb000)));
}

TEST (Icons, GlowPixelScaleIsClamped)
{
    struct Case { float scale; int iconPx; };
    const Case cases[] { { 0.5f, 20 }, { 1.0f, 20 }, { 2.0f, 40 }, { 6.0f, 80 } };
    const auto colour = juce::Colour (0xff123456);
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (c.scale));
        Gui::drawToolbarIconGlow (g, "toolbar-play", colour, {}, { 2.0f, 2.0f, 20.0f, 30.0f });
        EXPECT_EQ (Gui::iconGlowCache().count ({ "toolbar-play", colour.getARGB(), c.iconPx }), 1u) << c.scale;
    }

    // Nothing for an empty area or a missing icon.
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    Gui::drawToolbarIconGlow (g, "toolbar-play", colour, {}, { 2.0f, 2.0f, 0.0f, 30.0f });
    Gui::drawToolbarIconGlow (g, "toolbar-missing", colour, {}, { 2.0f, 2.0f, 20.0f, 20.0f });
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}
} // namespace resource_icon_tests
