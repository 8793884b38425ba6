// The picture vocabulary: ramp colours, smooth paths, the SVG number text and the SVG document.
// Expected values are worked by hand from the colour tables and the writer's rules.

#include "Gui/Fingerprint/Figures.h"

#include <gtest/gtest.h>

using namespace Gui::fingerprint;

namespace
{
struct Rgb
{
    int r, g, b;
};

Rgb unpack (std::uint32_t packed)
{
    return { (int) (packed & 0xff), (int) ((packed >> 8) & 0xff), (int) ((packed >> 16) & 0xff) };
}
} // namespace

TEST (FigureColours, RampsMutesAndFixedTones)
{
    struct Case
    {
        FigureColour colour;
        Rgb expected;
    };
    const Case cases[] {
        { FigureColour::ramp (0, -1.0f, 0.0f), { 0, 217, 192 } },
        { FigureColour::ramp (0, 1.0f, 0.0f), { 165, 99, 240 } },
        // On a row bound the lower segment ends exactly on the row: the caption's amber.
        { FigureColour::ramp (0, 0.0f, 0.0f), { 255, 176, 0 } },
        // Palette 1 at its top, fully muted: each channel 45 % of the way to 140.
        { FigureColour::ramp (1, 1.0f, 1.0f), { 203, 160, 63 } },
        // A mute of 2 counts as 1, a mute below 0 as 0.
        { FigureColour::ramp (1, 1.0f, 2.0f), { 203, 160, 63 } },
        { FigureColour::ramp (0, -1.0f, -0.3f), { 0, 217, 192 } },
        // Palette 7 is palette 0; positions outside [-1, 1] are clamped.
        { FigureColour::ramp (7, 5.0f, 0.0f), { 165, 99, 240 } },
        // Halfway between palette 2's rows -1 (20, 20, 255) and -0.35 (120, 90, 230): t = 0.5.
        { FigureColour::ramp (2, -0.675f, 0.0f), { 70, 55, 242 } },
        { FigureColour::grey(), { 140, 140, 140 } },
        { FigureColour::dark(), { 26, 26, 26 } },
    };
    for (const auto& c : cases)
    {
        const auto rgb = unpack (figureColour (c.colour));
        EXPECT_EQ (rgb.r, c.expected.r) << c.colour.palette << " " << c.colour.position;
        EXPECT_EQ (rgb.g, c.expected.g) << c.colour.palette << " " << c.colour.position;
        EXPECT_EQ (rgb.b, c.expected.b) << c.colour.palette << " " << c.colour.position;
    }
}

TEST (FigureColours, SmoothPathPassesThroughItsPoints)
{
    Figure f;
    smoothPath (f, { { 0, 0 }, { 10, 0 } }, FigureColour::grey(), 0.9f, 0.5f, 2.0f);
    ASSERT_EQ (f.kind, (int) Figure::pathKind);
    ASSERT_EQ (f.segments.size(), 2u);
    EXPECT_EQ (f.segments[0].op, (int) PathSegment::moveTo);
    // C1 = P0 + 0.9 (P1 - P0) / 3 = (3, 0); C2 = P1 - 0.9 (P1 - P0) / 3 = (7, 0).
    EXPECT_FLOAT_EQ (f.segments[1].x1, 3.0f);
    EXPECT_FLOAT_EQ (f.segments[1].x2, 7.0f);
    EXPECT_FLOAT_EQ (f.segments[1].x3, 10.0f);
    EXPECT_FALSE (f.filled);

    Figure single;
    smoothPath (single, { { 4, 4 } }, FigureColour::grey(), 0.5f, 1.0f, 1.0f);
    EXPECT_EQ (single.kind, (int) Figure::pathKind);
    EXPECT_TRUE (single.segments.empty());
}

TEST (FigureColours, FindPropertyPointsIntoTheObject)
{
    auto document = juce::JSON::parse (R"({"meta": {"tempoDefault": 98}})");
    const auto* meta = findProperty (document, "meta");
    ASSERT_NE (meta, nullptr);
    EXPECT_EQ (meta, document.getDynamicObject()->getProperties().getVarPointer ("meta"));
    EXPECT_EQ (findProperty (document, "missing"), nullptr);
    EXPECT_EQ (findProperty (juce::var (3), "meta"), nullptr);
}

TEST (SvgWriter, NumbersAreRoundedToHundredthsAndTrimmed)
{
    const std::pair<float, const char*> cases[] { { 12.5f, "12.5" }, { 3.0f, "3" },     { 0.004f, "0" },
                                                  { 0.125f, "0.12" }, { -0.5f, "-0.5" }, { 100.0f, "100" },
                                                  { 10.005f, "10" } };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (svgNumber (value), text) << value;
}

TEST (SvgWriter, EscapesAmpersandFirst)
{
    EXPECT_EQ (escapeXml ("a & <b> \"c\" 'd' &amp;"), "a &amp; &lt;b&gt; &quot;c&quot; 'd' &amp;amp;");
}

TEST (SvgWriter, DocumentsOfTheCaptionCases)
{
    Caption none;
    none.title = {};
    EXPECT_EQ (writeSvg ({}, "#1a1a1a", none, 260, 150),
               "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 260 150\" width=\"260\" height=\"150\">"
               "<rect width=\"260\" height=\"150\" fill=\"#1a1a1a\"/></svg>");

    Caption titleOnly;
    titleOnly.bandHeight = 4;
    const auto withTitle = writeSvg ({}, "#000", titleOnly, 100, 50);
    EXPECT_TRUE (withTitle.contains ("height=\"60\"")) << withTitle;
    EXPECT_TRUE (withTitle.contains ("<rect x=\"0\" y=\"50\" width=\"100\" height=\"10\" fill=\"#101010\"/>"));
    // No glyph: the title starts at the pad, 0.28 x 10.
    EXPECT_TRUE (withTitle.contains ("<text x=\"2.8\" y=\"56.8\"")) << withTitle;

    Caption labelOnly;
    labelOnly.title = {};
    labelOnly.styleLabel = "rhythm style";
    const auto noBand = writeSvg ({}, "#000", labelOnly, 100, 50);
    EXPECT_FALSE (noBand.contains ("rhythm style"));
    EXPECT_TRUE (noBand.contains ("height=\"50\""));

    Caption both;
    both.title = "A & <B>";
    both.subtitle = "a";
    both.styleLabel = "b";
    const auto text = writeSvg ({}, "#000", both, 100, 50);
    EXPECT_TRUE (text.contains (">a  |  b</text>")) << text;
    EXPECT_TRUE (text.contains (">A &amp; &lt;B&gt;</text>")) << text;
}

TEST (SvgWriter, FigureElements)
{
    auto open = Figure::line ({ { 0, 0 }, { 10.005f, 3 } }, FigureColour::ramp (0, 0.0f, 0.0f), 1.7f, 1.0f);
    auto closed = open;
    closed.closed = true;
    auto filled = open;
    filled.filled = true;
    Caption none;
    none.title = {};
    const auto text = writeSvg ({ open, closed, filled }, "#000", none, 20, 20);
    EXPECT_TRUE (text.contains ("<polyline points=\"0,0 10,3\" fill=\"none\" stroke=\"#ffb000\" stroke-opacity=\"1.7\" "
                                "stroke-width=\"1\" stroke-linejoin=\"miter\"/>"))
        << text;
    EXPECT_TRUE (text.contains ("<polygon points=\"0,0 10,3\" fill=\"none\" stroke=\"#ffb000\""));
    EXPECT_TRUE (text.contains ("<polygon points=\"0,0 10,3\" fill=\"#ffb000\" fill-opacity=\"1.7\"/>"));

    Figure path;
    smoothPath (path, { { 0, 0 }, { 10, 0 } }, FigureColour::grey(), 0.9f, 0.5f, 2.0f);
    const auto withPath = writeSvg ({ path }, "#000", none, 20, 20);
    EXPECT_TRUE (withPath.contains ("<path d=\"M 0 0 C 3 0, 7 0, 10 0\" fill=\"none\" stroke=\"#8c8c8c\" "
                                    "stroke-opacity=\"0.5\" stroke-width=\"2\" stroke-linecap=\"round\"/>"))
        << withPath;
}

TEST (SvgWriter, PathDataBoundsFollowRelativeAndRepeatedCommands)
{
    // m 10 10 then repeated pairs are relative lines: (10,10) (15,10) (15,20).
    const auto box = pathDataBounds ("m 10 10 5 0 0 10 z");
    EXPECT_FLOAT_EQ (box.getX(), 10.0f);
    EXPECT_FLOAT_EQ (box.getY(), 10.0f);
    EXPECT_FLOAT_EQ (box.getWidth(), 5.0f);
    EXPECT_FLOAT_EQ (box.getHeight(), 10.0f);

    // H and V move one coordinate; C widens by its control points too.
    const auto curve = pathDataBounds ("M0,0 C -4,2 8,9 6,6 H 12 V -3");
    EXPECT_FLOAT_EQ (curve.getX(), -4.0f);
    EXPECT_FLOAT_EQ (curve.getRight(), 12.0f);
    EXPECT_FLOAT_EQ (curve.getY(), -3.0f);
    EXPECT_FLOAT_EQ (curve.getBottom(), 9.0f);

    EXPECT_TRUE (pathDataBounds ("no numbers").isEmpty());
    EXPECT_TRUE (pathDataBounds ("").isEmpty());
}
