// The tour overlay on its own: reading times, navigation and its hooks, the card's placement,
// finding the step for a component, keys, and the pixels of the dimming, card and tag chip.

#include "GuiTestRuntime.h"
#include "Gui/Overlays/TutorialOverlay.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct TourOverlay : ::testing::Test, guitest::GuiRuntime
{
    juce::Component window;
    Gui::TutorialOverlay overlay;
    std::vector<std::unique_ptr<juce::Component>> targets;
    juce::StringArray trace;

    TourOverlay()
    {
        window.setSize (1140, 520);
        window.addChildComponent (overlay);
    }

    juce::Component* target (juce::Rectangle<int> bounds)
    {
        targets.push_back (std::make_unique<juce::Component>());
        auto* c = targets.back().get();
        c->setBounds (bounds);
        window.addAndMakeVisible (c);
        return c;
    }

    /** A chapter step that writes its enter and leave into the trace. */
    Gui::TutorialStep step (const juce::String& name, juce::Component* on = nullptr)
    {
        Gui::TutorialStep s;
        s.target = on;
        s.title = name;
        s.body = "Short body.";
        s.onEnter = [this, name] { trace.add ("enter " + name); };
        s.onLeave = [this, name] { trace.add ("leave " + name); };
        return s;
    }

    /** Chapter steps of those names, without targets. */
    std::vector<Gui::TutorialStep> tourOf (std::initializer_list<const char*> names)
    {
        std::vector<Gui::TutorialStep> tour;
        for (auto* name : names)
            tour.push_back (step (name));
        return tour;
    }

    /** The window is not on the desktop, so "showing" is faked by putting it there. */
    void showWindow() { window.addToDesktop (0); window.setVisible (true); }
};
} // namespace

TEST_F (TourOverlay, ReadingTimeGrowsWithTheWordsUpToSixteenSeconds)
{
    struct Case
    {
        const char* body;
        int ms;
    };
    for (const auto& c : { Case { "one two three four five six", 5000 },
                           Case { "one two three four five six seven", 7 * 320 + 3000 },
                           Case { "a \"quoted run of words\" b c d e", 5000 }, // six tokens: the quote is one
                           Case { "", 5000 } })
        EXPECT_EQ (Gui::TutorialOverlay::readingTimeMs (c.body), c.ms) << c.body;

    juce::String forty, fortyOne;
    for (int i = 0; i < 40; ++i)
        forty << "w ";
    fortyOne = forty + "w";
    EXPECT_EQ (Gui::TutorialOverlay::readingTimeMs (forty), 40 * 320 + 3000);
    EXPECT_EQ (Gui::TutorialOverlay::readingTimeMs (fortyOne), 16000);
}

TEST_F (TourOverlay, LeaveHooksRunOnceOnEachChangeOfChapterAndAtTheEnd)
{
    std::vector<Gui::TutorialStep> tour;
    tour.push_back (step ("a"));
    tour.push_back (step ("b"));
    int finished = 0;
    overlay.onFinished = [&] { trace.add ("finished"); ++finished; };

    overlay.start (std::move (tour), {}, false);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_FALSE (overlay.backButton.isEnabled()) << "the first step has nothing before it";
    overlay.previous(); // shows the same step again
    overlay.next();
    EXPECT_EQ (overlay.nextButton.getTitle(), "Done");
    overlay.next(); // past the last: the end
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (trace, juce::StringArray ({ "enter a", "enter a", "leave a", "enter b", "leave b", "finished" }));
    EXPECT_EQ (finished, 1);
    EXPECT_EQ (overlay.steps.size(), 2u) << "the steps stay until the next start";
}

TEST_F (TourOverlay, ExploreWalksOnlyAvailableSubStepsAndPauses)
{
    showWindow();
    auto tour = std::vector<Gui::TutorialStep>();
    tour.push_back (step ("a"));
    auto gone = std::make_unique<juce::Component>();
    Gui::appendTutorialStep (tour[0].subSteps, target ({ 10, 10, 40, 20 }), "first", "x");
    Gui::appendTutorialStep (tour[0].subSteps, gone.get(), "deleted", "x");
    Gui::appendTutorialStep (tour[0].subSteps, nullptr, "never added", "x");
    Gui::appendTutorialStep (tour[0].subSteps, target ({ 100, 10, 40, 20 }), "second", "x");
    ASSERT_EQ (tour[0].subSteps.size(), 3u) << "a null component appends nothing";
    gone.reset(); // its step holds a weak reference only

    overlay.start (std::move (tour), {}, false);
    EXPECT_TRUE (overlay.exploreChip.isVisible());
    overlay.toggleExplore();
    EXPECT_TRUE (overlay.paused);
    EXPECT_EQ (overlay.subStepIndex, 0);
    EXPECT_EQ (overlay.counterText(), "explore 1 / 2");
    EXPECT_EQ (overlay.exploreChip.getButtonText(), "Back out");
    overlay.next();
    EXPECT_EQ (overlay.subStepIndex, 2) << "the deleted one is skipped";
    EXPECT_EQ (overlay.counterText(), "explore 2 / 2");
    EXPECT_EQ (overlay.nextButton.getTitle(), "Next") << "inside sub-steps of the last step";
    overlay.previous();
    EXPECT_EQ (overlay.subStepIndex, 0);
    overlay.previous();
    EXPECT_FALSE (overlay.inSubSteps);
    EXPECT_TRUE (overlay.paused) << "backing out does not resume";
    EXPECT_EQ (overlay.counterText(), "1 / 1");
    EXPECT_EQ (trace, juce::StringArray ({ "enter a", "enter a" })) << "sub-steps never run the chapter's leave";
}

TEST_F (TourOverlay, TimerAdvancesAfterTheReadingTimeUnlessPaused)
{
    std::vector<Gui::TutorialStep> tour;
    tour.push_back (step ("a"));
    tour.push_back (step ("b"));
    overlay.start (std::move (tour), {}, false);
    ASSERT_EQ (overlay.durationMs, 5000);
    for (int t = 0; t < 5000 / 40 - 1; ++t)
        overlay.tick();
    EXPECT_EQ (overlay.stepIndex, 0);
    overlay.togglePaused();
    for (int t = 0; t < 200; ++t)
        overlay.tick();
    EXPECT_EQ (overlay.stepIndex, 0);
    EXPECT_EQ (overlay.elapsedMs, 4960) << "pausing keeps the time read";
    overlay.togglePaused();
    overlay.tick();
    EXPECT_EQ (overlay.stepIndex, 1);
}

TEST_F (TourOverlay, CardPlacementFollowsTheRing)
{
    showWindow();
    struct Case
    {
        const char* name;
        juce::Rectangle<int> target;
        int width;
        juce::Point<int> corner; // expected card corner; y -1: only x checked
    };
    // The untargeted card is centred: x = (1140 - 16) / 2 - 152. A target in the top left gets
    // the card below it, held 8 px from the left edge: y = ring bottom (30 + 4) + 10.
    for (const auto& c : { Case { "no target", {}, 1140, { 410, -1 } },
                           Case { "top left", { 0, 0, 50, 30 }, 1140, { 8, 44 } },
                           Case { "narrow", {}, 300, { 8, -1 } } })
    {
        window.setSize (c.width, 520);
        std::vector<Gui::TutorialStep> tour;
        tour.push_back (step (c.name, c.target.isEmpty() ? nullptr : target (c.target)));
        overlay.start (std::move (tour), {}, true);
        EXPECT_EQ (overlay.cardBounds.getX(), c.corner.x) << c.name;
        if (c.corner.y >= 0)
            EXPECT_EQ (overlay.cardBounds.getY(), c.corner.y) << c.name;
        EXPECT_EQ (overlay.cardBounds.getWidth(), std::min (320, c.width - 16)) << c.name;
        EXPECT_TRUE (overlay.getLocalBounds().reduced (8).contains (overlay.cardBounds)) << c.name;
        EXPECT_EQ (overlay.nextButton.getX() - overlay.cardBounds.getX(), 284) << "controls keep their places";
    }

    // The top-left card's arrow: on its top edge, at the ring's centre x, up to the ring's bottom.
    window.setSize (1140, 520);
    std::vector<Gui::TutorialStep> tour;
    tour.push_back (step ("arrow", target ({ 0, 0, 50, 30 })));
    overlay.start (std::move (tour), {}, true);
    EXPECT_EQ (overlay.ringBounds, juce::Rectangle<int> (-4, -4, 58, 38));
    EXPECT_FLOAT_EQ (overlay.arrowTip.x, 25.0f);
    EXPECT_FLOAT_EQ (overlay.arrowTip.y, 34.0f);

    // A target at the bottom puts the card above it.
    tour.clear();
    tour.push_back (step ("bottom", target ({ 500, 480, 100, 30 })));
    overlay.start (std::move (tour), {}, true);
    EXPECT_LE (overlay.cardBounds.getBottom(), overlay.ringBounds.getY());
}

TEST_F (TourOverlay, DraggingPausesAndTheOffsetStaysClamped)
{
    showWindow();
    std::vector<Gui::TutorialStep> tour;
    tour.push_back (step ("a"));
    overlay.start (std::move (tour), {}, false);
    const auto card = overlay.cardBounds;
    const auto press = card.getCentre();
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto event = [&] (juce::Point<int> at)
    {
        return juce::MouseEvent (mouse, at.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &overlay, &overlay, juce::Time(),
                                 press.toFloat(), juce::Time(), 1, false);
    };
    overlay.mouseDown (event (press));
    overlay.mouseDrag (event (press + juce::Point<int> (3, 0)));
    EXPECT_FALSE (overlay.paused) << "under 4 px is no drag";
    overlay.mouseDrag (event (press + juce::Point<int> (-2000, 0)));
    EXPECT_TRUE (overlay.paused);
    EXPECT_EQ (overlay.cardBounds.getX(), 8);
    EXPECT_EQ (overlay.dragOffset.x, 8 - overlay.cardBase.x) << "the stored offset is the clamped one";
    overlay.mouseUp (event (press + juce::Point<int> (-2000, 0)));
    EXPECT_TRUE (overlay.isVisible()) << "a drag's release does not advance";
}

TEST_F (TourOverlay, KeysWithModifiersAreLeftAlone)
{
    std::vector<Gui::TutorialStep> tour;
    tour.push_back (step ("a"));
    tour.push_back (step ("b"));
    overlay.start (std::move (tour), {}, false);
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (overlay.stepIndex, 1);
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (overlay.stepIndex, 0);
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress ('x')));
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (overlay.isVisible());
}

TEST_F (TourOverlay, FindAnchorTakesTheSmallestStepHoldingTheComponent)
{
    showWindow();
    auto* outer = target ({ 0, 0, 400, 300 });
    auto* inner = new juce::Component();
    targets.emplace_back (inner);
    inner->setBounds (10, 10, 50, 40);
    outer->addAndMakeVisible (inner);
    auto* elsewhere = target ({ 500, 0, 100, 100 });

    std::vector<Gui::TutorialStep> tour;
    tour.push_back (step ("outer", outer));
    tour.push_back (step ("same size as inner", inner));
    Gui::appendTutorialStep (tour[0].subSteps, inner, "inner sub", "x");
    tour.push_back (step ("elsewhere", elsewhere));

    const auto at = inner->getScreenBounds().getCentre();
    EXPECT_EQ (Gui::TutorialOverlay::findAnchor (tour, inner, at).packed(), (Gui::TutorialOverlay::Anchor { 1, -1 }).packed())
        << "an equal-sized chapter step wins over a sub-step";
    EXPECT_EQ (Gui::TutorialOverlay::findAnchor (tour, outer, at).step, 0);
    juce::Component stranger;
    EXPECT_EQ (Gui::TutorialOverlay::findAnchor (tour, &stranger, at).step, -1);

    // An area narrows the step to a part of its component, which must hold the point.
    tour[2].area = [] { return juce::Rectangle<int> (0, 0, 10, 10); };
    EXPECT_EQ (Gui::TutorialOverlay::findAnchor (tour, elsewhere, elsewhere->getScreenBounds().getCentre()).step, -1);
    EXPECT_EQ (Gui::TutorialOverlay::findAnchor (tour, elsewhere, elsewhere->getScreenPosition() + juce::Point<int> (5, 5)).step, 2);
}

TEST_F (TourOverlay, StartingAtAnAnchorOpensTheSubStepPaused)
{
    showWindow();
    std::vector<Gui::TutorialStep> tour;
    tour.push_back (step ("a"));
    tour.push_back (step ("b"));
    Gui::appendTutorialStep (tour[1].subSteps, target ({ 10, 10, 40, 20 }), "s0", "x");
    Gui::appendTutorialStep (tour[1].subSteps, target ({ 60, 10, 40, 20 }), "s1", "x");
    overlay.start (std::move (tour), { 1, 1 }, true);
    EXPECT_TRUE (overlay.paused);
    EXPECT_EQ (overlay.stepIndex, 1);
    EXPECT_TRUE (overlay.inSubSteps);
    EXPECT_EQ (overlay.subStepIndex, 1);
    EXPECT_EQ (trace, juce::StringArray ({ "enter b" })) << "the chapter's own enter runs once";
}

TEST_F (TourOverlay, ManualLinkComesFromTheChapterAndGoesToTheBrowserWhenThePanelDeclines)
{
    std::vector<Gui::TutorialStep> tour;
    tour.push_back (step ("a"));
    tour[0].chapterId = "deviation-lanes";
    Gui::appendTutorialStep (tour[0].subSteps, target ({ 10, 10, 40, 20 }), "s", "x");
    overlay.start (std::move (tour), {}, true);
    EXPECT_TRUE (overlay.manualLink().isEmpty()) << "no address, no link";
    EXPECT_TRUE (overlay.linkBounds.isEmpty());

    overlay.manualAddress = "https://example.invalid/manual";
    EXPECT_EQ (overlay.manualLink(), "https://example.invalid/manual#deviation-lanes");
    EXPECT_EQ (overlay.manualLinkText(), "deviation-lanes") << "the id stands in for a missing title";

    juce::String asked, opened, logged;
    overlay.openManualAt = [&] (const juce::String& heading) { asked = heading; return false; };
    overlay.openAddress = [&] (const juce::String& address) { opened = address; return false; };
    overlay.logLine = [&] (const juce::String& line) { logged = line; };
    overlay.openManual();
    EXPECT_FALSE (overlay.isVisible()) << "the tour ends first";
    guitest::pumpUntil ([&] { return logged.isNotEmpty(); });
    EXPECT_EQ (asked, "deviation-lanes");
    EXPECT_EQ (opened, "https://example.invalid/manual#deviation-lanes");
    EXPECT_EQ (logged, "tutorial: the browser did not open https://example.invalid/manual#deviation-lanes");
}

TEST_F (TourOverlay, PixelsOfTheDimmingTheCardAndTheChip)
{
    showWindow();
    for (const auto* tag : { "DEMO", "LIVE" })
    {
        std::vector<Gui::TutorialStep> tour;
        tour.push_back (step ("chip", target ({ 40, 40, 200, 100 })));
        tour[0].tag = [tag] { return juce::String (tag); };
        overlay.start (std::move (tour), {}, true);

        const auto image = overlay.createComponentSnapshot (overlay.getLocalBounds(), false);
        // Outside the ring and the card the window is dimmed by 0xBD000000; inside the ring not.
        EXPECT_EQ (image.getPixelAt (1000, 500).getARGB(), 0xBD000000u);
        EXPECT_EQ (image.getPixelAt (140, 90).getAlpha(), 0) << "the ring's inside stays clear";
        const auto card = overlay.cardBounds;
        EXPECT_EQ (image.getPixelAt (card.getX() + 4, card.getCentreY()).getARGB(), 0xFF222222u);

        // The chip's outline and letters are amber for DEMO, grey otherwise.
        const auto close = overlay.closeButton.getBounds();
        bool amber = false, grey = false;
        for (int x = close.getX() - 60; x < close.getX(); ++x)
            for (int y = close.getY(); y < close.getBottom(); ++y)
            {
                const auto p = image.getPixelAt (x, y);
                amber = amber || (p.getRed() > 200 && p.getGreen() > 140 && p.getGreen() < 200 && p.getBlue() < 40);
                grey = grey || (p.getRed() > 120 && p.getRed() == p.getGreen() && p.getGreen() == p.getBlue());
            }
        EXPECT_EQ (amber, juce::String (tag) == "DEMO") << tag;
        EXPECT_EQ (grey, juce::String (tag) == "LIVE") << tag;
    }
}

TEST_F (TourOverlay, AComponentDeletedWhileItsStepShowsIsNeverTouched)
{
    showWindow();
    auto doomed = std::make_unique<juce::Component>();
    doomed->setBounds (100, 100, 80, 40);
    window.addAndMakeVisible (*doomed);
    std::vector<Gui::TutorialStep> tour;
    tour.push_back (step ("a", doomed.get()));
    Gui::appendTutorialStep (tour[0].subSteps, doomed.get(), "sub", "x");
    tour.push_back (step ("b"));
    overlay.start (std::move (tour), { 0, 0 }, true);
    ASSERT_TRUE (overlay.inSubSteps);
    ASSERT_FALSE (overlay.ringBounds.isEmpty());

    doomed.reset();
    overlay.layoutCard();
    EXPECT_TRUE (overlay.ringBounds.isEmpty()) << "no ring for a component that is gone";
    const auto image = overlay.createComponentSnapshot (overlay.getLocalBounds(), false);
    EXPECT_EQ (image.getPixelAt (140, 120).getARGB(), 0xBD000000u) << "its place is dimmed like the rest";
    EXPECT_EQ (Gui::TutorialOverlay::findAnchor (overlay.steps, &window, {}).step, -1);
    overlay.next(); // the sub-step is gone: on to the next chapter
    EXPECT_EQ (overlay.stepIndex, 1);
}

TEST_F (TourOverlay, AStartOverAShownTourEndsItFirst)
{
    int finished = 0;
    overlay.onFinished = [&] { trace.add ("finished"); ++finished; };
    overlay.start (tourOf ({ "a", "b" }), {}, false);
    overlay.next();
    overlay.start (tourOf ({ "x" }), {}, false);
    EXPECT_TRUE (overlay.showsTour());
    EXPECT_EQ (overlay.stepIndex, 0);
    EXPECT_EQ (trace, juce::StringArray ({ "enter a", "leave a", "enter b", "leave b", "finished", "enter x" }))
        << "the replaced tour's owed leave and its end run before the new tour's first step";

    // An empty list ends the shown tour too, and starts nothing.
    overlay.start ({}, {}, false);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (finished, 2);
    EXPECT_EQ (trace[trace.size() - 2], "leave x");
}

TEST_F (TourOverlay, WhenNeitherBelowNorAboveIsFreeTheCardGoesRightThenLeft)
{
    showWindow();
    struct Case
    {
        const char* name;
        juce::Rectangle<int> target;
    };
    // 1140 x 520: the card's corner stays within x 8 to 812 (1140 - 328).
    for (const auto& c : { Case { "right", { 400, 10, 100, 500 } }, Case { "left", { 900, 10, 200, 500 } } })
    {
        std::vector<Gui::TutorialStep> tour;
        tour.push_back (step (c.name, target (c.target)));
        overlay.start (std::move (tour), {}, true);
        const auto ring = c.target.expanded (4);
        ASSERT_EQ (overlay.ringBounds, ring) << c.name;
        const int cardH = overlay.cardBounds.getHeight();
        const int maxY = std::max (520 - 16 - cardH, 0) + 8;
        const int y = juce::jlimit (8, maxY, ring.getY() + ring.getHeight() / 2 - cardH / 2);
        const bool right = juce::String (c.name) == "right";
        // Right of the ring: 396 + 108 + 10. Left of it: 896 - 330.
        EXPECT_EQ (overlay.cardBounds.getPosition(), juce::Point<int> (right ? 514 : 566, y)) << c.name;
        EXPECT_FALSE (overlay.cardBounds.intersects (ring)) << c.name;
        // A sideways card's arrow is horizontal: at the ring's near edge, at the ring's centre height.
        EXPECT_FLOAT_EQ (overlay.arrowTip.x, right ? 504.0f : 896.0f) << c.name;
        EXPECT_FLOAT_EQ (overlay.arrowTip.y, 260.0f) << c.name;
    }

    // Everything overlaps a ring that fills the window: below covers 320 x (cardH - 8) of it, as
    // does above, the sides 312 x cardH. Below is the earliest of the least covered; the card
    // over the ring draws no arrow.
    std::vector<Gui::TutorialStep> tour;
    tour.push_back (step ("everywhere", target ({ 20, 20, 1100, 480 })));
    overlay.start (std::move (tour), {}, true);
    const int cardH = overlay.cardBounds.getHeight();
    ASSERT_LT (cardH, 320) << "below only covers less while the card is shorter than 320";
    EXPECT_EQ (overlay.cardBounds.getPosition(), juce::Point<int> (16 + 554 - 160, std::max (520 - 16 - cardH, 0) + 8));
    EXPECT_EQ (overlay.arrowTip, juce::Point<float>());
}

TEST_F (TourOverlay, TheCardsPartsSitWhereTheLayoutPutsThem)
{
    showWindow();
    auto tour = tourOf ({ "a", "b" });
    Gui::appendTutorialStep (tour[1].subSteps, target ({ 10, 10, 40, 20 }), "s", "x");
    overlay.start (std::move (tour), {}, true);

    const auto card = overlay.cardBounds;
    const int x = card.getX(), b = card.getBottom();
    // The card is as tall as its title, its body and 68 px of controls.
    EXPECT_EQ (card.getHeight(), overlay.titleHeight + (int) std::ceil (overlay.bodyLayout.getHeight()) + 68);
    EXPECT_EQ (overlay.backButton.getBounds(), juce::Rectangle<int> (x + 10, b - 37, 26, 26));
    EXPECT_EQ (overlay.pauseButton.getBounds(), juce::Rectangle<int> (x + 38, b - 37, 26, 26));
    EXPECT_EQ (overlay.nextButton.getBounds(), juce::Rectangle<int> (x + 284, b - 37, 26, 26));
    EXPECT_EQ (overlay.closeButton.getBounds(), juce::Rectangle<int> (card.getRight() - 22, card.getY() + 4, 18, 18));
    EXPECT_FALSE (overlay.exploreChip.isVisible());
    EXPECT_EQ (overlay.counterBounds, juce::Rectangle<int> (x + 64, b - 38, 216, 28)) << "without the chip";

    overlay.next(); // a step with a walk shows the chip, and the counter takes what it leaves
    ASSERT_TRUE (overlay.exploreChip.isVisible());
    const int w = overlay.exploreChip.preferredWidth(), s = std::min (w, 212);
    const int x2 = overlay.cardBounds.getX(), b2 = overlay.cardBounds.getBottom();
    EXPECT_EQ (overlay.exploreChip.getBounds(), juce::Rectangle<int> (x2 + 72 + (s - w) / 2, b2 - 36, w, 24));
    EXPECT_EQ (overlay.counterBounds, juce::Rectangle<int> (x2 + 72 + s, b2 - 38, std::max (212 - s - 4, 0), 28));

    // A long title of short words wraps close to its width: 278 px without a tag, 260 px less
    // the tag's width (at least 24) with one.
    juce::String title;
    for (int i = 0; i < 40; ++i)
        title << "aa ";
    overlay.steps[1].title = title.trim();
    const auto widestTitleLine = [this]
    {
        float widest = 0.0f;
        for (int i = 0; i < overlay.titleLayout.getNumLines(); ++i)
            widest = std::max (widest, overlay.titleLayout.getLine (i).getLineBoundsX().getLength());
        return widest;
    };
    overlay.previous();
    overlay.next();
    EXPECT_GT (widestTitleLine(), 260.0f - 24.0f) << "no tag: the title has 278 px";
    EXPECT_LE (widestTitleLine(), 278.0f);
    overlay.steps[1].tag = [] { return juce::String ("LIVE"); };
    overlay.previous();
    overlay.next();
    EXPECT_EQ (overlay.tagText, "LIVE");
    EXPECT_LE (widestTitleLine(), 260.0f - 24.0f);
    // Its chip: 6 px left of the close control, a pixel inside its height, at least 24 + 12 wide.
    const auto close = overlay.closeButton.getBounds();
    EXPECT_EQ (overlay.tagBounds.getRight(), close.getX() - 6);
    EXPECT_EQ (overlay.tagBounds.getY(), close.getY() + 1);
    EXPECT_EQ (overlay.tagBounds.getHeight(), 16);
    EXPECT_GE (overlay.tagBounds.getWidth(), 36);
    overlay.steps[1].tag = [] { return juce::String ("A MUCH LONGER TAG"); };
    overlay.previous();
    overlay.next();
    EXPECT_LE (widestTitleLine(), 260.0f - 17 * 5.0f) << "a wider tag takes more from the title";
}

TEST_F (TourOverlay, TheBodyWrapsAtTheCardsOwnWidthInsideItsMargins)
{
    // The card is 320 px wide and its body sits 14 px in from its left edge: the body wraps at
    // 292 px, so its widest line comes within a word of that and never past it, tag or not.
    showWindow();
    auto tour = tourOf ({ "a", "b" });
    juce::String body;
    for (int i = 0; i < 60; ++i)
        body << "aa ";
    for (auto& step : tour)
        step.body = body.trim();
    tour[1].tag = [] { return juce::String ("A MUCH LONGER TAG"); };
    overlay.start (std::move (tour), {}, true);
    ASSERT_EQ (overlay.cardBounds.getWidth(), 320);

    const float word = juce::Font (13.5f).getStringWidthFloat ("aa ");
    ASSERT_LT (word, 20.0f);
    const auto widestBodyLine = [this]
    {
        float widest = 0.0f;
        for (int i = 0; i < overlay.bodyLayout.getNumLines(); ++i)
            widest = std::max (widest, overlay.bodyLayout.getLine (i).getLineBoundsX().getEnd());
        return widest;
    };
    EXPECT_GE (overlay.bodyLayout.getNumLines(), 2);
    EXPECT_GT (widestBodyLine(), 292.0f - word);
    EXPECT_LE (widestBodyLine(), 292.0f);

    overlay.next();
    ASSERT_EQ (overlay.tagText, "A MUCH LONGER TAG");
    EXPECT_GT (widestBodyLine(), 292.0f - word) << "a tag narrows the title only";
    EXPECT_LE (widestBodyLine(), 292.0f);
}

TEST_F (TourOverlay, ProgressBarIsEmptyWhilePausedAndFillsWhilePlaying)
{
    showWindow();
    overlay.start (tourOf ({ "a" }), {}, false);
    for (int t = 0; t < 60; ++t)
        overlay.tick(); // 2400 of 5000 ms read
    const auto amberAt = [this] (int dx)
    {
        const auto image = overlay.createComponentSnapshot (overlay.getLocalBounds(), false);
        const auto p = image.getPixelAt (overlay.cardBounds.getX() + dx, overlay.cardBounds.getBottom() - 2);
        return p.getRed() > 200 && p.getGreen() > 140 && p.getGreen() < 200 && p.getBlue() < 40;
    };
    // 2400 / 5000 of a 320 px card: the bar ends at 153.6 px.
    EXPECT_TRUE (amberAt (140));
    EXPECT_FALSE (amberAt (170));
    overlay.togglePaused();
    EXPECT_FALSE (amberAt (140)) << "paused: the bar is empty";
    overlay.togglePaused();
    EXPECT_TRUE (amberAt (140)) << "and fills again from where it stood";
}

TEST_F (TourOverlay, ClicksOutsideTheCardAdvanceAndTheDragOffsetBelongsToOneStep)
{
    showWindow();
    overlay.start (tourOf ({ "a", "b", "c" }), {}, true);
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto event = [&] (juce::Point<int> at, juce::Point<int> press)
    {
        return juce::MouseEvent (mouse, at.toFloat(), juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &overlay, &overlay, juce::Time(), press.toFloat(), juce::Time(), 1, false);
    };
    const auto click = [&] (juce::Point<int> at)
    {
        overlay.mouseDown (event (at, at));
        overlay.mouseUp (event (at, at));
    };

    click (overlay.cardBounds.getCentre());
    EXPECT_EQ (overlay.stepIndex, 0) << "a click on the card does nothing";
    click ({ 2, 2 });
    EXPECT_EQ (overlay.stepIndex, 1) << "a click on the dimmed window moves on";

    // Dragged 50 px right: the offset stays through a new layout of the same step...
    const auto press = overlay.cardBounds.getCentre();
    overlay.mouseDown (event (press, press));
    overlay.mouseDrag (event (press + juce::Point<int> (50, 0), press));
    overlay.mouseUp (event (press + juce::Point<int> (50, 0), press));
    EXPECT_EQ (overlay.stepIndex, 1) << "a drag's release does not advance";
    EXPECT_EQ (overlay.dragOffset, juce::Point<int> (50, 0));
    window.setSize (1100, 520);
    EXPECT_EQ (overlay.dragOffset, juce::Point<int> (50, 0));
    EXPECT_EQ (overlay.cardBounds.getX(), overlay.cardBase.x + 50);
    // ...and is forgotten when another step shows.
    overlay.next();
    EXPECT_EQ (overlay.dragOffset, juce::Point<int>());
    EXPECT_EQ (overlay.cardBounds.getPosition(), overlay.cardBase);
}

TEST_F (TourOverlay, AnAnchoredSubStepWithAnEnterHookIsEnteredEvenWhenItIsNotThereYet)
{
    showWindow();
    std::vector<Gui::TutorialStep> tour;
    tour.push_back (step ("a"));
    auto* hidden = target ({ 10, 10, 40, 20 });
    hidden->setVisible (false);
    Gui::appendTutorialStep (tour[0].subSteps, hidden, "appears", "x");
    Gui::appendTutorialStep (tour[0].subSteps, hidden, "stays away", "x");
    tour[0].subSteps[0].onEnter = [hidden] { hidden->setVisible (true); };

    overlay.start (std::move (tour), { 0, 0 }, true);
    EXPECT_TRUE (overlay.inSubSteps) << "its enter hook may make it appear";
    EXPECT_EQ (overlay.subStepIndex, 0);
    EXPECT_FALSE (overlay.ringBounds.isEmpty());
    overlay.finish();

    hidden->setVisible (false);
    std::vector<Gui::TutorialStep> again;
    again.push_back (step ("a"));
    Gui::appendTutorialStep (again[0].subSteps, hidden, "stays away", "x");
    overlay.start (std::move (again), { 0, 0 }, true);
    EXPECT_FALSE (overlay.inSubSteps) << "without a hook an unavailable sub-step is not entered";
}

TEST_F (TourOverlay, ACardTallerThanTheWindowIsCutToIt)
{
    showWindow();
    window.setSize (1140, 200);
    juce::String body;
    for (int i = 0; i < 300; ++i)
        body << "word ";
    std::vector<Gui::TutorialStep> tour;
    tour.push_back (step ("a"));
    tour[0].body = body;
    overlay.start (std::move (tour), {}, true);
    EXPECT_GT (overlay.bodyLayout.getHeight(), 200.0f) << "the body is laid out in full";
    EXPECT_EQ (overlay.cardBounds, juce::Rectangle<int> ((1140 - 16) / 2 - 152, 8, 320, 184));
}

namespace
{
/** A window that offers the tour for every component inside it while it is not running. */
struct FakeHost : juce::Component, Gui::TutorialHost
{
    bool running = false;
    juce::Array<juce::Component*> explained;

    bool hasTutorialStepFor (juce::Component*, juce::Point<int>) override { return ! running; }
    void explainComponent (juce::Component* component, juce::Point<int>) override { explained.add (component); }
};

juce::StringArray menuTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().isSeparator ? "-" : it.getItem().text);
    return texts;
}
} // namespace

TEST_F (TourOverlay, ExplainThisIsAddedOnceAfterASeparatorAndOnlyInsideAHost)
{
    FakeHost host;
    auto child = std::make_unique<juce::Component>();
    host.addAndMakeVisible (*child);

    juce::PopupMenu empty, separatorsOnly, withItem;
    separatorsOnly.addSeparator();
    withItem.addItem (1, "Copy");
    EXPECT_TRUE (Gui::addTutorialItem (empty, *child, {}));
    EXPECT_TRUE (Gui::addTutorialItem (separatorsOnly, *child, {}));
    EXPECT_TRUE (Gui::addTutorialItem (withItem, *child, {}));
    EXPECT_EQ (menuTexts (empty), juce::StringArray ({ "Explain this" }));
    EXPECT_EQ (menuTexts (separatorsOnly), juce::StringArray ({ "Explain this" })) << "no separator before the item";
    EXPECT_EQ (menuTexts (withItem), juce::StringArray ({ "Copy", "-", "Explain this" }));
    juce::PopupMenu::MenuItemIterator last (withItem);
    while (last.next() && last.getItem().text != "Explain this") {}
    EXPECT_EQ (last.getItem().itemID, (int) 0xFFF00000u);
    EXPECT_EQ (last.getItem().itemID, -1048576);

    // The hook leaves a menu that already offers the tour alone, however it offers it.
    const auto options = juce::PopupMenu::Options().withTargetComponent (child.get());
    Gui::tutorialMenuHook (withItem, options);
    EXPECT_EQ (menuTexts (withItem), juce::StringArray ({ "Copy", "-", "Explain this" }));
    juce::PopupMenu ownTutorial;
    ownTutorial.addItem (7, "Tutorial");
    Gui::tutorialMenuHook (ownTutorial, options);
    EXPECT_EQ (menuTexts (ownTutorial), juce::StringArray ({ "Tutorial" }));
    juce::PopupMenu plain;
    plain.addItem (1, "Paste");
    Gui::tutorialMenuHook (plain, options);
    EXPECT_EQ (menuTexts (plain), juce::StringArray ({ "Paste", "-", "Explain this" })) << "the options' target is asked";

    // While a tour runs the host declines: neither item nor separator.
    host.running = true;
    juce::PopupMenu declined;
    declined.addItem (1, "Copy");
    EXPECT_FALSE (Gui::addTutorialItem (declined, *child, {}));
    EXPECT_EQ (declined.getNumItems(), 1);
    host.running = false;

    // Outside any host nothing is added.
    juce::Component stray;
    juce::PopupMenu outside;
    EXPECT_FALSE (Gui::addTutorialItem (outside, stray, {}));
    EXPECT_EQ (outside.getNumItems(), 0);

    // Choosing the item explains the component; after the component is gone it does nothing.
    const auto choose = [] (juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == Gui::explainThisItemId && it.getItem().action)
                it.getItem().action();
    };
    choose (empty);
    EXPECT_EQ (host.explained, juce::Array<juce::Component*> ({ child.get() }));
    child.reset();
    choose (withItem);
    EXPECT_EQ (host.explained.size(), 1);
}

TEST_F (TourOverlay, EachKeyMovesTheWayItSaysAndAModifierLeavesItToOthers)
{
    // From the middle, the first and the last of three chapter steps: where each key goes.
    // -1 means the tour has ended (hidden, its end reported once).
    struct Row
    {
        const char* what;
        int key, from, to;
    };
    const Row rows[] = {
        { "right: next", juce::KeyPress::rightKey, 1, 2 },
        { "space: next", juce::KeyPress::spaceKey, 1, 2 },
        { "left: back", juce::KeyPress::leftKey, 1, 0 },
        { "escape: close", juce::KeyPress::escapeKey, 1, -1 },
        { "left on the first step: the same step again", juce::KeyPress::leftKey, 0, 0 },
        { "right on the last step: done", juce::KeyPress::rightKey, 2, -1 },
        { "space on the last step: done", juce::KeyPress::spaceKey, 2, -1 },
        { "escape on the first step: close", juce::KeyPress::escapeKey, 0, -1 },
    };
    int finished = 0;
    overlay.onFinished = [&finished] { ++finished; };
    const int modifiers[] = { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier,
                              juce::ModifierKeys::altModifier, juce::ModifierKeys::commandModifier };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        overlay.start (tourOf ({ "a", "b", "c" }), { row.from, -1 }, true);
        ASSERT_EQ (overlay.stepIndex, row.from);
        finished = 0;

        for (const int modifier : modifiers)
        {
            EXPECT_FALSE (overlay.keyPressed (juce::KeyPress (row.key, modifier, 0))) << modifier;
            EXPECT_EQ (overlay.stepIndex, row.from);
            EXPECT_TRUE (overlay.isVisible());
        }

        trace.clear();
        EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (row.key)));
        if (row.to < 0)
        {
            EXPECT_FALSE (overlay.isVisible());
            EXPECT_EQ (finished, 1);
            EXPECT_EQ (trace.joinIntoString (","), "leave " + juce::String::charToString ((juce::juce_wchar) ('a' + row.from)));
        }
        else
        {
            const auto from = juce::String::charToString ((juce::juce_wchar) ('a' + row.from));
            const auto to = juce::String::charToString ((juce::juce_wchar) ('a' + row.to));
            EXPECT_TRUE (overlay.isVisible());
            EXPECT_EQ (finished, 0);
            EXPECT_EQ (overlay.stepIndex, row.to);
            EXPECT_EQ (trace.joinIntoString (","), row.to == row.from ? "enter " + to : "leave " + from + ",enter " + to);
        }
    }
}
