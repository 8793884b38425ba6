// The toast layer's banners: their sizes from the detail and the action, how long each kind
// stays, the fade, the action run only from its label, and clicks that must not dismiss.

#include "GuiTestRuntime.h"
#include "Gui/Overlays/ToastLayer.h"

#include <gtest/gtest.h>

namespace
{
struct ToastBanners : ::testing::Test, guitest::GuiRuntime
{
    Gui::ToastLayer layer;
    double now = 1000.0;

    ToastBanners()
    {
        layer.setSize (1140, 520);
        layer.clock = [this] { return now; };
    }

    /** Ticks until the clock reaches the time, 33 ms apart. */
    void runUntil (double t)
    {
        while (now < t)
        {
            now += 33.0;
            layer.advance();
        }
    }
};
} // namespace

TEST_F (ToastBanners, HeightsFollowTheDetailAndTheActionWithTheDetailCapped)
{
    juce::String longDetail;
    for (int i = 0; i < 200; ++i)
        longDetail << "word ";
    struct Case
    {
        const char* name;
        juce::String detail, action;
        int height; // -1: checked by range
    };
    for (const auto& c : { Case { "plain", {}, {}, 38 }, Case { "action", {}, "Undo", 58 },
                           Case { "long detail", longDetail, {}, 76 + 4 + 38 },
                           Case { "long detail and action", longDetail, "Open", 76 + 4 + 38 + 20 } })
    {
        Gui::ToastLayer::Banner banner ({ 0, "Title", c.detail, c.action, {} }, now);
        EXPECT_EQ (banner.getHeight(), c.height) << c.name;
        EXPECT_EQ (banner.getWidth(), 320) << c.name;
    }
}

TEST_F (ToastBanners, EachKindStaysItsOwnTimeThenFadesOut)
{
    struct Case
    {
        int kind;
        const char* action;
        int lifeMs;
    };
    for (const auto& c : { Case { 0, "", 4000 }, Case { 1, "", 4000 }, Case { 2, "", 6000 }, Case { 3, "", 8000 },
                           Case { 0, "Do it", 8000 }, Case { 7, "", 4000 } })
    {
        const double start = now;
        layer.add ({ c.kind, "t", {}, c.action, {} });
        auto* banner = layer.shownBanners().front();
        runUntil (start + 5 * 33.0 + 1.0);
        EXPECT_FLOAT_EQ (banner->fade, 1.0f) << "faded in within five ticks";
        runUntil (start + c.lifeMs - 40.0);
        EXPECT_FALSE (banner->leaving) << c.kind << " " << c.action;
        runUntil (start + c.lifeMs + 33.0);
        EXPECT_TRUE (banner->leaving) << c.kind;
        runUntil (start + c.lifeMs + 9 * 33.0);
        EXPECT_TRUE (layer.shownBanners().empty()) << "gone within eight ticks of fading";
    }
    EXPECT_FALSE (layer.isAnimating()) << "the timer stops once nothing is left";
}

TEST_F (ToastBanners, TheActionRunsOnlyFromItsLabelAndPopupClicksAreIgnored)
{
    int runs = 0;
    layer.add ({ 2, "Saved", "detail", "Show me", [&] { ++runs; } });
    auto* banner = layer.shownBanners().front();
    juce::Image image (juce::Image::ARGB, 320, banner->getHeight(), true);
    {
        juce::Graphics g (image);
        banner->paint (g); // places the action label
    }
    ASSERT_FALSE (banner->actionBounds.isEmpty());
    EXPECT_EQ (banner->actionBounds.getRight(), 320 - 10);

    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto click = [&] (juce::Point<int> at, juce::ModifierKeys mods)
    {
        banner->mouseUp (juce::MouseEvent (mouse, at.toFloat(), mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, banner, banner,
                                           juce::Time(), at.toFloat(), juce::Time(), 1, false));
    };
    click (banner->actionBounds.getCentre(), juce::ModifierKeys::rightButtonModifier);
    click (banner->actionBounds.getCentre(), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (runs, 0);
    EXPECT_FALSE (banner->leaving) << "a popup click does not dismiss";
    click ({ 30, 12 }, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (runs, 0) << "a click beside the label only dismisses";
    EXPECT_TRUE (banner->leaving);

    layer.add ({ 2, "Again", {}, "Show me", [&] { ++runs; } });
    banner = layer.shownBanners().front();
    {
        juce::Graphics g (image);
        banner->paint (g);
    }
    click (banner->actionBounds.getCentre(), juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (runs, 1);
    EXPECT_TRUE (banner->leaving);
}

TEST_F (ToastBanners, ALeavingBannerMakesRoomAndAWaitingOneTakesItsPlace)
{
    for (int i = 0; i < 5; ++i)
        layer.add ({ 0, "Toast " + juce::String (i), {}, {}, {} });
    ASSERT_EQ (layer.shownBanners().size(), 4u);
    ASSERT_EQ (layer.waitingToasts().size(), 1u);
    runUntil (now + 4000.0 + 10 * 33.0);
    ASSERT_FALSE (layer.shownBanners().empty());
    EXPECT_EQ (layer.shownBanners().front()->toast.title, "Toast 4") << "the waiting one shows once a place is free";
}

TEST_F (ToastBanners, StackedNewestFirstEightApartAndSixteenWaitAtMost)
{
    // Four banners of 38 px from the top at 62: newest at 62, then 108, 154 and 200, all with
    // their right edge 12 px inside the layer.
    for (int i = 0; i < 24; ++i)
        layer.add ({ 0, "Toast " + juce::String (i), {}, {}, {} });
    layer.resized(); // places every banner at its target at once
    ASSERT_EQ (layer.shownBanners().size(), 4u);
    const int ys[] = { 62, 108, 154, 200 };
    for (size_t i = 0; i < 4; ++i)
    {
        const auto* banner = layer.shownBanners()[i];
        EXPECT_EQ (banner->toast.title, "Toast " + juce::String (3 - (int) i));
        EXPECT_EQ (banner->getBounds(), juce::Rectangle<int> (1140 - 332, ys[i], 320, 38)) << i;
    }
    // Twenty waited; the oldest four of them were dropped.
    ASSERT_EQ (layer.waitingToasts().size(), 16u);
    EXPECT_EQ (layer.waitingToasts().front().title, "Toast 8");
    EXPECT_EQ (layer.waitingToasts().back().title, "Toast 23");
}

TEST_F (ToastBanners, TheKeepClearAreaMovesTheColumnAtOnceAndANewTopSlides)
{
    layer.add ({ 1, "One", {}, {}, {} });
    layer.add ({ 1, "Two", {}, {}, {} });
    layer.resized();
    auto* newest = layer.shownBanners()[0];
    auto* older = layer.shownBanners()[1];
    struct Case
    {
        const char* name;
        juce::Rectangle<int> keepClear;
        int x;
    };
    for (const auto& c : { Case { "reaching into the column", { 700, 0, 200, 100 }, 700 - 332 },
                           Case { "left of the column", { 0, 0, 800, 100 }, 1140 - 332 },
                           Case { "right of the column", { 1130, 0, 10, 100 }, 1140 - 332 },
                           Case { "near the left edge", { 100, 0, 1000, 100 }, 12 } })
    {
        layer.setKeepClear (c.keepClear);
        EXPECT_EQ (newest->getX(), c.x) << c.name;
        EXPECT_EQ (older->getX(), c.x) << c.name;
        EXPECT_EQ (newest->getY(), 62) << "no slide: " << c.name;
    }

    // A new top: the targets move and the banners slide there over the next ticks.
    layer.setBaseY (100);
    EXPECT_EQ (newest->targetY, 100);
    EXPECT_EQ (older->targetY, 100 + 38 + 8);
    EXPECT_EQ (newest->getY(), 62) << "not yet";
    runUntil (now + 33.0);
    EXPECT_GT (newest->getY(), 62);
    EXPECT_LT (newest->getY(), 100);
    runUntil (now + 30 * 33.0);
    EXPECT_EQ (newest->getY(), 100);
    EXPECT_EQ (older->getY(), 146);
}

TEST_F (ToastBanners, TheBannersStayLeftOfAShownNativeView)
{
    // The layer covers a window in which a view (the manual's page) is laid out on the right.
    juce::Component window, dock, view;
    window.setSize (1140, 520);
    window.addAndMakeVisible (dock);
    dock.setBounds (860, 30, 280, 490);
    dock.addAndMakeVisible (view);
    view.setBounds (10, 10, 260, 300);
    window.addAndMakeVisible (layer);
    layer.setBounds (window.getLocalBounds());
    window.addToDesktop (0);
    window.setVisible (true);
    layer.add ({ 0, "Saved", {}, {}, {} });
    auto* banner = layer.shownBanners().front();

    layer.keepClearOf (&view);
    EXPECT_EQ (layer.keepClearArea(), juce::Rectangle<int> (870, 40, 260, 300)) << "in the layer's coordinates";
    EXPECT_EQ (banner->getX(), 870 - 332);

    view.setVisible (false);
    layer.keepClearOf (&view);
    EXPECT_TRUE (layer.keepClearArea().isEmpty()) << "a hidden view covers nothing";
    EXPECT_EQ (banner->getX(), 1140 - 332);
    view.setVisible (true);
    view.setSize (0, 300);
    layer.keepClearOf (&view);
    EXPECT_TRUE (layer.keepClearArea().isEmpty()) << "nor one without a width";
    layer.keepClearOf (nullptr);
    EXPECT_TRUE (layer.keepClearArea().isEmpty());
    window.removeChildComponent (&layer);
    window.removeFromDesktop();
}

TEST_F (ToastBanners, EachKindPaintsItsLedColourAndAHaloButThePlainNotice)
{
    // The halo is the kind's colour at alpha 0x47 over the banner's 0xFF222222; the plain notice
    // (kind 0, and a kind outside 0 to 3 draws its colours) has none. A kind outside the table
    // still gets a halo.
    struct Row
    {
        int kind;
        juce::uint32 led;
        bool halo;
    };
    const Row rows[] = {
        { 0, 0xFF9A9A9A, false }, { 1, 0xFF32CD32, true }, { 2, 0xFFFFB000, true },
        { 3, 0xFFFF0000, true },  { 7, 0xFF9A9A9A, true },
    };
    const juce::Colour ground (0xFF222222);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.kind);
        EXPECT_EQ (Gui::ToastLayer::kindColour (row.kind), juce::Colour (row.led));
        Gui::ToastLayer::Banner banner ({ row.kind, "Saved", {}, {}, {} }, now);
        juce::Image image (juce::Image::ARGB, banner.getWidth(), banner.getHeight(), true);
        {
            juce::Graphics g (image);
            banner.paint (g);
        }
        // Column 8 crosses the halo (x 7.5 to 19.5) left of the LED (x 10 to 17): its most
        // coloured pixel within the title row is the halo, or the plain ground.
        juce::Colour haloPixel = ground;
        for (int y = 10; y < 28; ++y)
        {
            const auto c = image.getPixelAt (8, y);
            const auto distance = [&ground] (juce::Colour p)
            { return std::abs (p.getRed() - ground.getRed()) + std::abs (p.getGreen() - ground.getGreen()) + std::abs (p.getBlue() - ground.getBlue()); };
            if (distance (c) > distance (haloPixel))
                haloPixel = c;
        }
        const auto expected = row.halo ? ground.interpolatedWith (juce::Colour (row.led), 0x47 / 255.0f) : ground;
        EXPECT_NEAR (haloPixel.getRed(), expected.getRed(), 6) << haloPixel.toDisplayString (false);
        EXPECT_NEAR (haloPixel.getGreen(), expected.getGreen(), 6) << haloPixel.toDisplayString (false);
        EXPECT_NEAR (haloPixel.getBlue(), expected.getBlue(), 6) << haloPixel.toDisplayString (false);

        // The LED's middle is nearer its own kind's colour than any other kind's.
        const auto led = image.getPixelAt (13, 19);
        const auto near = [&led] (juce::Colour c)
        { return std::abs (led.getRed() - c.getRed()) + std::abs (led.getGreen() - c.getGreen()) + std::abs (led.getBlue() - c.getBlue()); };
        for (const juce::uint32 other : { 0xFF9A9A9Au, 0xFF32CD32u, 0xFFFFB000u, 0xFFFF0000u })
            if (other != row.led)
                EXPECT_LT (near (juce::Colour (row.led)), near (juce::Colour (other))) << led.toDisplayString (false);
    }
}
