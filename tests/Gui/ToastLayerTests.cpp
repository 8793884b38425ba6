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
