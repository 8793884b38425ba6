// Gallery sheet of the alert box in the main look-and-feel, without an icon and with each icon
// type, at scale 1 and 2, with pixel checks: nothing outside the alert, the maker's logo in the
// accent (not its own orange) and inside its square, the text inside its box, long messages
// beside an icon included.

#include "DockTestSupport.h"
#include "GallerySupport.h"

#include "Gui/AlertWindow.h"
#include "Ostrel.h"
#include "Style/LookAndFeel.h"

#include <gtest/gtest.h>

#include <memory>

namespace alert_gallery_tests
{
constexpr float alertGalleryScales[] = { 1.0f, 2.0f };

// The logo's colour at any coverage over the black background keeps its green-to-red ratio:
// 176/255 for the accent FFFFB000, 165/255 for the logo's own orange FFFFA500.
constexpr double accentGreenShare = 176.0 / 255.0;
constexpr double orangeGreenShare = 165.0 / 255.0;

bool isLogoLike (juce::Colour pixel, double greenShare)
{
    if (pixel.getAlpha() < 200 || pixel.getRed() < 128 || pixel.getBlue() > 40)
        return false;
    return std::abs ((double) pixel.getGreen() / pixel.getRed() - greenShare) < 0.015;
}

bool isTextLike (juce::Colour pixel)
{
    const int r = pixel.getRed(), g = pixel.getGreen(), b = pixel.getBlue();
    return pixel.getAlpha() > 200 && r > 60 && std::abs (r - g) < 12 && std::abs (g - b) < 12;
}

struct Ink
{
    int accent = 0;
    int orange = 0;
    int accentOutsideSquare = 0;
    int text = 0;
    juce::Rectangle<int> textBounds; // in image pixels
};

/** Reads the alert's image above its buttons, inside its 2-pixel outline. */
Ink readInk (const juce::Image& image, float scale, int buttonsTop, juce::Rectangle<float> logoSquare)
{
    Ink ink;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const int border = juce::roundToInt (3.0f * scale);
    const auto square = (logoSquare * scale).expanded (1.0f);
    for (int y = border; y < juce::roundToInt ((float) buttonsTop * scale); ++y)
    {
        for (int x = border; x < image.getWidth() - border; ++x)
        {
            const auto pixel = pixels.getPixelColour (x, y);
            if (isLogoLike (pixel, accentGreenShare))
            {
                ++ink.accent;
                if (! square.contains ((float) x, (float) y))
                    ++ink.accentOutsideSquare;
            }
            else if (isLogoLike (pixel, orangeGreenShare))
            {
                ++ink.orange;
            }
            else if (isTextLike (pixel))
            {
                ++ink.text;
                ink.textBounds = ink.textBounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                                          : ink.textBounds.getUnion ({ x, y, 1, 1 });
            }
        }
    }
    return ink;
}

struct AlertGallery : ::testing::Test, docktest::GuiRuntime
{
    std::shared_ptr<ostrel::LookAndFeel_V4> laf = ostrel::sharedLookAndFeel();
};

TEST_F (AlertGallery, AlertBoxOfEachIconType)
{
    gallery::Sheet sheet ("alert-boxes", 2);
    struct Kind
    {
        const char* caption;
        juce::MessageBoxIconType type;
        juce::String message;
        int windowWidth = 800;
    };
    juce::String longMessage;
    for (int i = 0; i < 12; ++i)
        longMessage << "The preset folder could not be written, check the disk. ";
    const Kind kinds[] {
        { "no icon", juce::MessageBoxIconType::NoIcon, "Are you sure you want to delete this preset?" },
        { "info", juce::MessageBoxIconType::InfoIcon, "The pattern was copied to the clipboard." },
        { "warning", juce::MessageBoxIconType::WarningIcon,
          "The preset folder could not be written. Check that the disk has room and that the folder "
          "may be written to, then save again." },
        { "question", juce::MessageBoxIconType::QuestionIcon, "Replace the rhythm pattern with the one on the clipboard?" },
        // Beside an icon a long message is broken into lines that leave room for the icon.
        { "long, editor width", juce::MessageBoxIconType::WarningIcon, longMessage, 1140 },
        { "long, narrow window", juce::MessageBoxIconType::WarningIcon, longMessage, 600 },
        { "long, no icon", juce::MessageBoxIconType::NoIcon, longMessage, 600 },
    };

    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.caption);
        juce::Component window;
        window.setLookAndFeel (laf.get());
        window.setSize (kind.windowWidth, 600);
        auto alert = std::make_unique<ostrel::AlertWindow> ("Ostrel", kind.message, kind.type, &window);
        alert->addOkCancelButtons();
        ASSERT_EQ (alert->getParentComponent(), &window);
        ASSERT_GT (alert->getWidth(), 0);

        const auto* ok = alert->findButton ("OK");
        ASSERT_NE (ok, nullptr);
        const int buttonsTop = ok->getY();
        const bool withIcon = kind.type != juce::MessageBoxIconType::NoIcon;

        // The logo's square, from the alert's height: 124 and more give 64, under 84 give 24.
        const int innerHeight = alert->getHeight() - 2;
        const int side = innerHeight > 83 ? juce::jmin (innerHeight, 124) - 60 : 24;
        const juce::Rectangle<float> square ((float) ((80 - side) / 2 + 1), 23.0f, (float) side, (float) side);

        for (auto scale : alertGalleryScales)
        {
            SCOPED_TRACE (scale);
            const auto render = gallery::renderChecked (*alert, scale);
            EXPECT_EQ (render.outside, 0) << "nothing is drawn outside the alert";

            const auto ink = readInk (render.image, scale, buttonsTop, square);
            EXPECT_EQ (ink.orange, 0) << "the logo is recoloured to the accent";
            if (withIcon)
            {
                EXPECT_GT (ink.accent, juce::roundToInt (side * side * scale * scale / 8.0f)) << "the logo is drawn";
                EXPECT_EQ (ink.accentOutsideSquare, 0) << "the logo stays in its square";
            }
            else
            {
                EXPECT_EQ (ink.accent, 0) << "no logo without an icon";
            }

            // The title and message sit right of the logo, below y = 30, above the buttons and
            // inside the outline.
            ASSERT_GT (ink.text, 50);
            const auto textBox = ink.textBounds.toFloat() / scale;
            if (withIcon)
                EXPECT_GE (textBox.getX(), 81.0f - 1.0f) << "the text starts right of the logo";
            EXPECT_GE (textBox.getY(), 30.0f - 1.0f);
            EXPECT_LE (textBox.getRight(), (float) alert->getWidth() - 3.0f);
            EXPECT_LE (textBox.getBottom(), (float) buttonsTop);
            if (! withIcon)
                EXPECT_NEAR (textBox.getCentreX(), alert->getWidth() / 2.0f, 4.0f) << "without an icon the text is centred";

            sheet.add (juce::String (kind.caption) + " x" + juce::String (scale, 0), render.image);
        }

        alert.reset();
        window.setLookAndFeel (nullptr);
    }
    ASSERT_TRUE (sheet.write().existsAsFile());
}
} // namespace alert_gallery_tests
