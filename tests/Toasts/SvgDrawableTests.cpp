#include "Style/SvgDrawable.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct SvgDrawableTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
};

bool isEmptyComposite (const juce::Drawable* drawable)
{
    return dynamic_cast<const juce::DrawableComposite*> (drawable) != nullptr
        && drawable->getNumChildComponents() == 0;
}

/** Draws the drawable at its own coordinates into a transparent image. */
juce::Image render (const juce::Drawable& drawable, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    drawable.draw (g, 1.0f);
    return image;
}

std::string nested (const std::string& open, const std::string& close, int levels, const std::string& inside)
{
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += inside;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

std::string svg (const std::string& body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">" + body + "</svg>";
}

const std::string redRect = "<rect x=\"2\" y=\"4\" width=\"20\" height=\"10\" fill=\"#ff0000\"/>";
} // namespace

TEST_F (SvgDrawableTest, SmallIconBecomesItsShapes)
{
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
                      "<!-- play button -->\n"
                      + svg ("<g id=\"icon\">" + redRect + "<circle cx=\"12\" cy=\"19\" r=\"3\" fill=\"#0000ff\"/></g>");

    const auto drawable = ostrel::drawableFromSvg (text.c_str());
    ASSERT_NE (drawable, nullptr);
    ASSERT_EQ (drawable->getNumChildComponents(), 1);

    auto* group = dynamic_cast<juce::DrawableComposite*> (drawable->getChildComponent (0));
    ASSERT_NE (group, nullptr);
    ASSERT_EQ (group->getNumChildComponents(), 2);

    auto* rect = dynamic_cast<juce::DrawablePath*> (group->getChildComponent (0));
    ASSERT_NE (rect, nullptr);
    EXPECT_EQ (rect->getDrawableBounds(), juce::Rectangle<float> (2.0f, 4.0f, 20.0f, 10.0f));
    EXPECT_EQ (rect->getFill().colour, juce::Colour (0xffff0000));

    // 24 units drawn at 24 pixels: inside the rectangle red, inside the circle blue, the
    // corner untouched.
    const auto image = render (*drawable, 24, 24);
    EXPECT_EQ (image.getPixelAt (12, 8), juce::Colour (0xffff0000));
    EXPECT_EQ (image.getPixelAt (12, 19), juce::Colour (0xff0000ff));
    EXPECT_EQ (image.getPixelAt (0, 23).getAlpha(), 0);
}

TEST_F (SvgDrawableTest, ByteOrderMarkAndEntitiesAreRead)
{
    const auto text = "\xEF\xBB\xBF" + svg ("<text x=\"1\" y=\"10\">A &amp; B &#x263A; &#65;</text>" + redRect);
    const auto drawable = ostrel::drawableFromSvg (text.c_str());
    ASSERT_NE (drawable, nullptr);
    EXPECT_EQ (drawable->getNumChildComponents(), 2);
}

TEST_F (SvgDrawableTest, UnreadableTextGivesAnEmptyDrawable)
{
    const std::string cases[] = {
        "",
        "   \n\t",
        "not XML at all",
        "{\"svg\": true}",
        "<svg",
        "<svg width=\"24\"",
        "<svg><rect/>",                                   // root never closed
        "<svg><g></svg",
        "</svg>",
        "<svg attr=unquoted/>",
        "<svg a=\"1\"b=\"2\"/>",                           // attributes not separated
        "<svg><![CDATA[ never closed </svg>",
        "<svg><!-- never closed </svg>",
        "<svg>&</svg>",
        "<svg>&amp</svg>",
        "<svg>&#;</svg>",
        "<svg>&#x110000;</svg>",
        "<svg>&#xD800;</svg>",
        "<svg x=\"&\"/>",
        "<svg x=\"a<b\"/>",
        "<html><body/></html>",                            // well-formed, but not SVG
        "text before <svg/>",
        "<!DOCTYPE svg><!DOCTYPE svg><svg/>",
        "<svg/>\xF0",                                     // cut inside a multi-byte character
        "<svg>\xC3\x28</svg>",                            // invalid continuation byte
        "<svg>\xED\xA0\x80</svg>",                        // encoded surrogate
        "<svg>\xC0\xAF</svg>",                            // overlong encoding
        std::string ("<svg>\xFF\xFF\xFF</svg>"),
    };

    EXPECT_TRUE (isEmptyComposite (ostrel::drawableFromSvg (nullptr).get())) << "null text";

    for (const auto& text : cases)
        EXPECT_TRUE (isEmptyComposite (ostrel::drawableFromSvg (text.c_str()).get())) << text;
}

TEST_F (SvgDrawableTest, NestingIsLimited)
{
    // Each <g> adds a level below the root <svg>.
    const auto atLimit = svg (nested ("<g>", "</g>", ostrel::maxSvgNestingDepth - 1, redRect));
    const auto drawable = ostrel::drawableFromSvg (atLimit.c_str());

    int levels = 1;
    const juce::Component* node = drawable.get();

    while (node->getNumChildComponents() == 1 && dynamic_cast<const juce::DrawableComposite*> (node->getChildComponent (0)) != nullptr)
    {
        node = node->getChildComponent (0);
        ++levels;
    }

    EXPECT_EQ (levels, ostrel::maxSvgNestingDepth);
    ASSERT_EQ (node->getNumChildComponents(), 1);
    EXPECT_NE (dynamic_cast<const juce::DrawablePath*> (node->getChildComponent (0)), nullptr);

    const std::string tooDeep[] = {
        svg (nested ("<g>", "</g>", ostrel::maxSvgNestingDepth, redRect)),
        svg (nested ("<g>", "</g>", 100000, "")),
        // Closing tags hidden from a naive count inside comments, CDATA and attribute values.
        svg (nested ("<g><!--</g>-->", "</g>", 100000, "")),
        svg (nested ("<g><![CDATA[</g>]]>", "</g>", 100000, "")),
        svg (nested ("<g id=\"</g>\">", "</g>", 100000, "")),
        // Never closed at all.
        svg (nested ("<g>", "", 100000, "")),
    };

    for (const auto& text : tooDeep)
        EXPECT_TRUE (isEmptyComposite (ostrel::drawableFromSvg (text.c_str()).get())) << text.substr (0, 120);
}

TEST_F (SvgDrawableTest, OverlongTextIsRefused)
{
    const auto padding = std::string (ostrel::maxSvgTextBytes, ' ');
    const auto text = svg (redRect) + padding;
    EXPECT_TRUE (isEmptyComposite (ostrel::drawableFromSvg (text.c_str()).get()));
}

TEST_F (SvgDrawableTest, EntityDeclarationsAreRefused)
{
    const std::string cases[] = {
        // Exponential expansion.
        "<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<svg><text>&d;&d;&d;&d;&d;&d;&d;&d;</text></svg>",
        // An entity that names itself.
        "<!DOCTYPE svg [<!ENTITY loop \"&loop;\">]><svg><text>&loop;</text></svg>",
        // An entity that expands to elements.
        "<!DOCTYPE svg [<!ENTITY g \"<g>\">]><svg>&g;&g;&g;</svg>",
    };

    for (const auto& text : cases)
        EXPECT_TRUE (isEmptyComposite (ostrel::drawableFromSvg (text.c_str()).get())) << text;
}

TEST_F (SvgDrawableTest, UseChainsAreBounded)
{
    // A <use> at the top links through a chain of <use> elements kept in <defs> to a shape.
    const auto chain = [] (int links)
    {
        std::string defs = "<defs>" + std::string ("<rect id=\"u") + std::to_string (links - 1)
                         + "\" width=\"24\" height=\"24\" fill=\"#ff0000\"/>";

        for (int i = 0; i < links - 1; ++i)
            defs += "<use id=\"u" + std::to_string (i) + "\" xlink:href=\"#u" + std::to_string (i + 1) + "\"/>";

        return svg (defs + "</defs><use xlink:href=\"#u0\"/>");
    };

    // The shape comes through; its fill is the <use> element's (black by default).
    const auto followed = ostrel::drawableFromSvg (chain (8).c_str());
    ASSERT_EQ (followed->getNumChildComponents(), 1);
    EXPECT_EQ (render (*followed, 24, 24).getPixelAt (12, 12), juce::Colour (0xff000000));

    EXPECT_EQ (ostrel::drawableFromSvg (chain (9).c_str())->getNumChildComponents(), 0);

    // Loops would recurse for ever; the rest of the drawing survives.
    const std::string loops[] = {
        svg (redRect + "<use id=\"a\" xlink:href=\"#a\"/>"),
        svg (redRect + "<use id=\"a\" xlink:href=\"#b\"/><use id=\"b\" xlink:href=\"#a\"/>"),
        svg (redRect + "<text id=\"t\"><use xlink:href=\"#t\"/></text><use id=\"s\" xlink:href=\"#s\"/>"),
    };

    for (const auto& text : loops)
    {
        const auto drawable = ostrel::drawableFromSvg (text.c_str());
        EXPECT_EQ (render (*drawable, 24, 24).getPixelAt (12, 8), juce::Colour (0xffff0000)) << text;
    }
}

TEST_F (SvgDrawableTest, ClipPathsClipButCannotLoop)
{
    // A legitimate clip: the left half of a full red square.
    const auto clipped = svg ("<defs><clipPath id=\"left\"><rect width=\"12\" height=\"24\"/></clipPath></defs>"
                              "<rect width=\"24\" height=\"24\" fill=\"#ff0000\" clip-path=\"url(#left)\"/>");
    const auto image = render (*ostrel::drawableFromSvg (clipped.c_str()), 24, 24);
    EXPECT_EQ (image.getPixelAt (4, 12), juce::Colour (0xffff0000));
    EXPECT_EQ (image.getPixelAt (20, 12).getAlpha(), 0);

    // A group inside the clip path whose content clips with that same clip path.
    const std::string loops[] = {
        svg ("<defs><clipPath id=\"c\"><g><rect width=\"5\" height=\"5\" clip-path=\"url(#c)\"/></g></clipPath></defs>"
             + redRect + "<rect width=\"1\" height=\"1\" clip-path=\"url(#c)\"/>"),
        svg ("<g clip-path=\"url(#c)\"><clipPath id=\"c\"><svg><rect width=\"5\" height=\"5\"/></svg></clipPath>"
             "<rect width=\"1\" height=\"1\"/></g>" + redRect),
    };

    for (const auto& text : loops)
    {
        const auto drawable = ostrel::drawableFromSvg (text.c_str());
        EXPECT_EQ (render (*drawable, 24, 24).getPixelAt (12, 8), juce::Colour (0xffff0000)) << text;
    }
}

TEST_F (SvgDrawableTest, ImagesComeOnlyFromTheTextItself)
{
    // A 4 x 4 opaque green image, as PNG.
    juce::Image green (juce::Image::ARGB, 4, 4, true);
    green.clear (green.getBounds(), juce::Colour (0xff00ff00));
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (green, png));

    const auto embedded = svg ("<image x=\"0\" y=\"0\" width=\"4\" height=\"4\" xlink:href=\"data:image/png;base64,"
                               + juce::Base64::toBase64 (png.getData(), png.getDataSize()).toStdString() + "\"/>");
    const auto shown = ostrel::drawableFromSvg (embedded.c_str());
    ASSERT_EQ (shown->getNumChildComponents(), 1);
    EXPECT_NE (dynamic_cast<juce::DrawableImage*> (shown->getChildComponent (0)), nullptr);

    // The same picture as a file next to nothing in particular: never read.
    const juce::TemporaryFile file (".png");
    {
        juce::FileOutputStream out (file.getFile());
        ASSERT_TRUE (out.openedOk());
        out.write (png.getData(), png.getDataSize());
    }

    const std::string links[] = {
        svg ("<image width=\"4\" height=\"4\" xlink:href=\"" + file.getFile().getFullPathName().toStdString() + "\"/>"),
        svg ("<image width=\"4\" height=\"4\" xlink:href=\"file://" + file.getFile().getFullPathName().toStdString() + "\"/>"),
        svg ("<image width=\"4\" height=\"4\" xlink:href=\"/dev/zero\"/>"),
        svg ("<defs><image id=\"i\" width=\"4\" height=\"4\" xlink:href=\"" + file.getFile().getFullPathName().toStdString()
             + "\"/></defs><use xlink:href=\"#i\"/>"),
    };

    for (const auto& text : links)
        EXPECT_EQ (ostrel::drawableFromSvg (text.c_str())->getNumChildComponents(), 0) << text;

    // An embedded image that asks to be drawn enormous is left out.
    auto huge = embedded;
    huge.replace (huge.find ("width=\"4\" height=\"4\""), 20, "width=\"1e9\" height=\"1e9\"");
    EXPECT_EQ (ostrel::drawableFromSvg (huge.c_str())->getNumChildComponents(), 0);
}
