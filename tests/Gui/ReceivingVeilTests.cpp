// The receiving veil: its captions, its caption box, which clicks it takes, what a click does,
// its fading and dimming, and the bounds helper the editor places it with.

#include "DockTestSupport.h"
#include "GallerySupport.h"

#include "Gui/Bond/ReceivingVeil.h"
#include "Style/TextMeasure.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A situation of a route kind, numbered as the veil's sentences read them, and a cause. */
Gui::SoundSituation situationOf (int kind, int cause, juce::String plugin = {}, juce::String device = {}, juce::String port = {})
{
    Gui::SoundSituation s;
    s.kind = (Gui::SoundSituation::Kind) kind;
    s.cause = cause;
    s.pluginName = std::move (plugin);
    s.deviceName = std::move (device);
    s.portName = std::move (port);
    return s;
}

/** The alpha of the pixel at a point of the veil painted alone on a transparent image. */
int alphaAt (Gui::ReceivingVeil& veil, juce::Point<int> point)
{
    const auto image = gallery::renderComponent (veil, 1.0f);
    return image.getPixelAt (point.x, point.y).getAlpha();
}

struct ReceivingVeil : ::testing::Test, docktest::GuiRuntime
{
    ReceivingVeil() { veil.setBounds (0, 0, 400, 200); }

    Gui::ReceivingVeil veil;
};
} // namespace

TEST (ReceivingVeilCaptions, EachRouteIsWordedForItsPart)
{
    struct Case
    {
        Gui::SoundSituation situation;
        int part;
        const char* caption;
    };
    const Case cases[] = {
        { situationOf (1, 0, "Diva"), 0, "The melodic part goes to Diva." },
        { situationOf (1, 0), 2, "The chord part goes to the plugin." },
        { situationOf (3, 0, {}, {}, "Port 2"), 1, "The rhythm part goes to the device on Port 2." },
        { situationOf (3, 0, {}, "TR-8"), 1, "The rhythm part goes to TR-8." },
        { situationOf (3, 0, {}, "TR-8", "USB"), 0, "The melodic part goes to TR-8 on USB." },
        { situationOf (5, 0, {}, {}, "IAC Bus 1"), 2, "The chord part goes to IAC Bus 1." },
        { situationOf (6, 0), 0, "The melodic part goes to the virtual MIDI port." },
        { situationOf (0, 0), 1, "The rhythm part is receiving." },
        { situationOf (7, 2), 5, "The melodic part is receiving." }, // any other part index reads as melodic
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::ReceivingVeil::captionFor (c.situation, c.part), juce::String (c.caption));
}

TEST (ReceivingVeilCaptions, OnlyProblemsWithAFixAndRoutesWithOneAreActionable)
{
    struct Case
    {
        int kind, cause;
        bool actionable;
    };
    const Case cases[] = {
        { 1, 2, true }, { 1, 4, true }, { 7, 1, false }, { 2, 3, false },   // problems: 2 and 4 have a fix
        { 2, 0, true }, { 4, 0, true }, { 7, 0, true }, { 10, 0, true },    // no problem: routes with a fix
        { 1, 0, false }, { 3, 0, false }, { 6, 0, false },
        { 7, 5, true }, { 1, 5, false }, { 10, -1, true },                   // a problem outside 1..4 counts as none
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::ReceivingVeil::isActionable (situationOf (c.kind, c.cause)), c.actionable) << c.kind << "/" << c.cause;
}

TEST_F (ReceivingVeil, TheCaptionBoxIsCentredWrappedWithinTheVeilAndBesideTheRowsToKeepClear)
{
    EXPECT_TRUE (veil.labelBounds().isEmpty());

    veil.caption = "The melodic part is receiving.";
    const auto font = juce::Font (14.0f).boldened();
    const int w = (int) std::ceil (font.getStringWidthFloat (veil.caption)) + 32;
    EXPECT_EQ (veil.labelBounds(), juce::Rectangle<int> (200 - w / 2, 100 - 17, w, 34));

    // Wider than the veil: wrapped within its width less 8, as tall as its lines need (with the
    // one-line box's margin), and centred.
    veil.caption = juce::String::repeatedString ("The melodic part goes to a very long device name. ", 4).trim();
    const auto wrapped = [&] (int room)
    {
        juce::AttributedString text;
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (veil.caption, font);
        juce::TextLayout layout;
        layout.createLayout (text, (float) (room - 32));
        float widest = 0.0f;
        for (int i = 0; i < layout.getNumLines(); ++i)
            widest = std::max (widest, layout.getLine (i).getLineBoundsX().getLength());
        EXPECT_GE (layout.getNumLines(), 4);
        return juce::Point<int> ((int) std::ceil (widest) + 32, (int) std::ceil (layout.getHeight()) + 34 - 14);
    };
    auto size = wrapped (392);
    EXPECT_LE (size.x, 392);
    EXPECT_EQ (veil.labelBounds(), juce::Rectangle<int> (200 - size.x / 2, 100 - size.y / 2, size.x, size.y));

    veil.setBounds (0, 0, 401, 201);
    size = wrapped (393);
    EXPECT_EQ (veil.labelBounds(), juce::Rectangle<int> (200 - size.x / 2, 100 - size.y / 2, size.x, size.y)) << "integer halves";

    // Rows to keep clear across the centre: the box goes just below them, or above them when
    // there is no room below, and stays centred when neither has room.
    veil.setBounds (0, 0, 400, 200);
    veil.caption = "The melodic part is receiving.";
    const struct
    {
        int from, to, top;
    } clear[] = { { 80, 120, 126 }, { 90, 180, 50 }, { 30, 190, 83 }, { 0, 60, 83 } };
    for (const auto& c : clear)
    {
        veil.keepClear = { c.from, c.to };
        EXPECT_EQ (veil.labelBounds(), juce::Rectangle<int> (200 - w / 2, c.top, w, 34)) << c.from << ".." << c.to;
    }
    veil.keepClear = {};
}

TEST_F (ReceivingVeil, OnlyTheCaptionTakesClicksAndNothingWhileACountdownRuns)
{
    EXPECT_FALSE (veil.hitTest (200, 100)) << "an empty caption takes no clicks";

    veil.caption = "The rhythm part is receiving.";
    const auto box = veil.labelBounds();
    EXPECT_TRUE (veil.hitTest (box.getCentreX(), box.getCentreY()));
    EXPECT_TRUE (veil.hitTest (box.getX(), box.getY()));
    EXPECT_FALSE (veil.hitTest (box.getRight(), box.getCentreY()));
    EXPECT_FALSE (veil.hitTest (10, 10)) << "clicks elsewhere reach the editor underneath";

    veil.countdown = 5;
    EXPECT_FALSE (veil.hitTest (box.getCentreX(), box.getCentreY()));
    veil.countdown = -1;
    EXPECT_FALSE (veil.hitTest (box.getCentreX(), box.getCentreY())) << "any countdown other than 0";
}

TEST_F (ReceivingVeil, AClickRunsTheFixOrDismissesTheCaption)
{
    int actions = 0;
    Gui::SoundSituation acted;
    veil.onAction = [&] (const Gui::SoundSituation& s)
    {
        ++actions;
        acted = s;
    };
    veil.setVisible (true);
    veil.caption = "The melodic part is muted.";
    veil.noticeKey = "0|2|1|||0";
    veil.situation = situationOf (1, 2);
    const auto centre = veil.labelBounds().getCentre().toFloat();

    // A popup-menu click and a click outside the box do nothing.
    veil.mouseDown (docktest::mouseEventOn (veil, centre, docktest::rightButton));
    veil.mouseDown (docktest::mouseEventOn (veil, centre, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier)));
    veil.mouseDown (docktest::mouseEventOn (veil, { 5.0f, 5.0f }, docktest::leftButton));
    EXPECT_EQ (actions, 0);
    EXPECT_TRUE (veil.isVisible());

    // Muted (a problem with a fix): the editor's action, the veil unchanged.
    veil.mouseDown (docktest::mouseEventOn (veil, centre, docktest::leftButton));
    EXPECT_EQ (actions, 1);
    EXPECT_EQ (acted.cause, 2);
    EXPECT_TRUE (veil.isVisible());
    EXPECT_EQ (veil.caption, "The melodic part is muted.");
    EXPECT_TRUE (veil.dismissedKey.isEmpty());

    // Nothing written (no fix): dismissed.
    veil.situation = situationOf (1, 3);
    veil.mouseDown (docktest::mouseEventOn (veil, centre, docktest::leftButton));
    EXPECT_EQ (actions, 1);
    EXPECT_FALSE (veil.isVisible());
    EXPECT_TRUE (veil.caption.isEmpty());
    EXPECT_EQ (veil.dismissedKey, "0|2|1|||0");
}

TEST (ReceivingVeilFade, ACountdownFadesTheCaptionOverItsLastTenTicks)
{
    struct Case
    {
        int countdown;
        float fade;
    };
    const Case cases[] = { { 0, 1.0f }, { -4, 1.0f }, { 60, 1.0f }, { 10, 1.0f }, { 9, 0.9f }, { 5, 0.5f }, { 1, 0.1f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (Gui::ReceivingVeil::fadeOf (c.countdown), c.fade) << c.countdown;
}

TEST_F (ReceivingVeil, PaintingFadesWithTheCountdownAndDimsWithAge)
{
    veil.caption = "The melodic part is receiving.";
    const auto box = veil.labelBounds();
    const juce::Point<int> body (box.getX() + 8, box.getCentreY()); // inside the pill, left of the text
    const juce::Point<int> outside (20, 20);

    const int opaque = alphaAt (veil, body);
    EXPECT_EQ (opaque, 255);
    EXPECT_EQ (alphaAt (veil, outside), 0);

    // Countdown 5: the body at half opacity over a shadow at half strength. Over nothing, the
    // pixel's alpha is 1 - (1 - body) (1 - shadow), the shadow at most 0.45 x the fade (less
    // where its blur thins out): from 0.5 (128) to 0.6125 (156).
    veil.countdown = 5;
    const int half = alphaAt (veil, body);
    EXPECT_GE (half, 127);
    EXPECT_LE (half, 157);

    // Countdown 1: a tenth, from 0.1 (26) to 0.1405 (36).
    veil.countdown = 1;
    const int tenth = alphaAt (veil, body);
    EXPECT_GE (tenth, 25);
    EXPECT_LE (tenth, 37);

    // Old and not highlighted: the body at half strength (and a weaker shadow); highlighting
    // restores full strength.
    veil.countdown = 0;
    veil.age = 30;
    const int old = alphaAt (veil, body);
    EXPECT_GE (old, 127);
    EXPECT_LE (old, 157);
    veil.highlighted = true;
    EXPECT_EQ (alphaAt (veil, body), 255);

    // Ages up to 15 are not dimmed; 20 lies half way to the dimmest.
    veil.highlighted = false;
    veil.age = 15;
    EXPECT_EQ (alphaAt (veil, body), 255);
    veil.age = 20;
    const int between = alphaAt (veil, body);
    EXPECT_GT (between, old);
    EXPECT_LT (between, 255);

    veil.caption.clear();
    EXPECT_EQ (alphaAt (veil, body), 0) << "an empty caption paints nothing";
}

TEST (SetBoundsIfChanged, SetsOnlyRealChanges)
{
    struct Counter : juce::ComponentListener
    {
        void componentMovedOrResized (juce::Component&, bool, bool) override { ++calls; }
        int calls = 0;
    } counter;

    juce::Component component;
    component.addComponentListener (&counter);
    Gui::setBoundsIfChanged (component, { 10, 20 }, { 300, 200 });
    EXPECT_EQ (component.getBounds(), juce::Rectangle<int> (10, 20, 300, 200));
    EXPECT_EQ (counter.calls, 1);

    Gui::setBoundsIfChanged (component, { 10, 20 }, { 300, 200 });
    Gui::setBoundsIfChanged (component, { 0, 0 }, { 0, 200 });
    Gui::setBoundsIfChanged (component, { 0, 0 }, { 300, -1 });
    EXPECT_EQ (counter.calls, 1);
    EXPECT_EQ (component.getBounds(), juce::Rectangle<int> (10, 20, 300, 200));
    component.removeComponentListener (&counter);
}
