// The guided tour started from a menu takes the keys at once. The menu is opened and its item
// picked with the X server's own pointer, as a person clicks, and Right is pressed on the server's
// own keyboard the moment the card shows: each press moves the card one step when it is pressed,
// and none comes back later.

#include "EditorFixture.h"

#include "XlibKeyboardProbe.h"

using namespace editortest;

namespace
{
struct TourKeys : EditorTest
{
    Gui::TutorialOverlay& overlay() { return editor->tutorialOverlay; }

    /** Where the editor last saw the pointer. */
    PointerSeen seen;

    ~TourKeys() override
    {
        if (editor != nullptr)
            editor->removeMouseListener (&seen);
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        pumpAll();
        if (editor != nullptr && overlay().showsTour())
            overlay().finish();
        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();
    }

    /** The open menu's own window: a modal component outside the editor. */
    juce::Component* menuWindow() const
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        return modal != nullptr && modal != editor.get() && ! editor->isParentOf (modal) ? modal : nullptr;
    }

    /** The row of the open menu that reads `text`, found as a screen reader finds it. */
    juce::Component* menuRow (const juce::String& text) const
    {
        if (auto* menu = menuWindow())
            for (auto* row : menu->getChildren())
                if (auto* handler = row->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                    return row;
        return nullptr;
    }

    static juce::Point<int> centreOnScreen (juce::Component& c) { return c.getScreenBounds().getCentre(); }
};

// Each way into the tour through a real menu: the main menu's "Tutorial" (the tour has been seen,
// so nothing starts it by itself) and "Explain this" on the melodic Device lane's chip, whose tour
// opens paused. Another application's window holds the keys first, as a host's does. The item is
// clicked on the menu's own window, which takes the keys from the editor's window, and the
// editor's window hears only after the tour is up that it holds them again. Every Right pressed
// from the moment the card shows moves it one step; a click on the card then moves it nowhere and
// the next Right one step more, so no press was kept to be taken later. Five times each: the
// window's late news of the keys comes at no fixed moment.
TEST_F (TourKeys, ATourPickedFromAMenuTakesEveryRightPressedAtOnce)
{
    XlibKeyboardProbe x;
    if (const auto* why = x.whyNotDriven())
        GTEST_SKIP() << why;
    open();
    editor->addToDesktop (0);
    editor->setVisible (true);
    // A second after it opens the editor takes the keyboard focus for itself, once: the tours
    // here start later, as a person's does.
    ASSERT_TRUE (waitUntil ([this] { return editor->refreshTicks > 60; }));
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto own = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();

    editor->addMouseListener (&seen, true);
    int moves = 0;
    // The tour grows the editor while it shows; the pointer stays inside the size from before.
    const auto sizeBefore = editor->getLocalBounds();
    const auto seenEverythingSentSoFar = [&]
    {
        // Beside the card, on the dimmed editor, where a move changes nothing.
        const auto card = overlay().cardBounds.expanded (4);
        juce::Point<int> at (sizeBefore.getRight() - 40 - moves % 20, sizeBefore.getBottom() - 40);
        if (card.contains (at))
            at.x = 20 + moves % 20;
        ++moves;
        x.movePointer (own, at.x, at.y);
        const auto onScreen = editor->localPointToGlobal (at);
        return waitUntil ([&] { return seen.at == onScreen; });
    };

    auto& deviceChips = *editor->rightDock.mainPanel.laneChips.deviationChips;
    auto* menuButton = editor->topToolbarFactory.menuButton;
    ASSERT_NE (menuButton, nullptr);
    struct Way
    {
        const char* name;
        std::function<juce::Point<int>()> opener;
        int button;
        const char* item;
        bool startsPaused;
    };
    const Way ways[] = {
        { "main menu, Tutorial", [&] { return centreOnScreen (*menuButton); }, 1, "Tutorial", false },
        { "Device chip, Explain this",
          [&]
          {
              const auto ids = deviceChips.model.ids();
              const auto rects = deviceChips.layoutChips (ids);
              for (int i = 0; i < ids.size(); ++i)
                  if (deviceChips.model.label (ids[i]) == "Device")
                      return deviceChips.localPointToGlobal (rects[i].getCentre().roundToInt());
              return juce::Point<int> (-1, -1);
          },
          3, "Explain this", true },
    };
    constexpr int presses = 5;

    for (const auto& way : ways)
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            SCOPED_TRACE (std::string (way.name) + ", attempt " + std::to_string (attempt));
            const auto host = x.holdKeysIn (0, 40);
            ASSERT_EQ (x.focus(), host);

            const auto opener = way.opener();
            ASSERT_TRUE (editor->getScreenBounds().contains (opener)) << "nothing to click for the menu";
            ASSERT_TRUE (x.clickOnScreen (opener.x, opener.y, way.button));
            ASSERT_TRUE (waitUntil ([&] { return menuRow (way.item) != nullptr; })) << "no menu offers " << way.item;
            // A menu lets no release pick an item in its first quarter second (the release of the
            // click that opened it would): the person's click comes later.
            const auto openedAt = juce::Time::getMillisecondCounter();
            guitest::pumpFor ([&] { return juce::Time::getMillisecondCounter() > openedAt + 300; }, 1000);
            auto* row = menuRow (way.item);
            ASSERT_NE (row, nullptr);
            const auto pick = centreOnScreen (*row);
            ASSERT_TRUE (x.clickOnScreen (pick.x, pick.y, 1));

            ASSERT_TRUE (waitUntil ([&] { return overlay().showsTour(); })) << "the menu started no tour";
            EXPECT_EQ (overlay().paused, way.startsPaused);
            // The tour from the main menu plays on by itself; held, only the keys move it.
            overlay().paused = true;
            // The card's counter, as the musician reads it: "1 / 17" for the first chapter.
            ASSERT_EQ (overlay().steps.size(), 17u);
            ASSERT_FALSE (overlay().inSubSteps);
            const int first = overlay().stepIndex + 1;
            ASSERT_LE (first + presses + 1, 17);
            const auto counterAt = [] (int shown) { return juce::String (shown) + " / 17"; };
            ASSERT_EQ (overlay().counterText(), counterAt (first));

            for (int press = 1; press <= presses; ++press)
            {
                ASSERT_TRUE (x.pressOnKeyboard ("Right"));
                ASSERT_TRUE (seenEverythingSentSoFar());
                EXPECT_EQ (overlay().counterText(), counterAt (first + press)) << "Right number " << press;
            }

            // A click on the card's title changes nothing, and hands over no press held back.
            const auto onCard = editor->localPointToGlobal (overlay().cardBounds.getTopLeft() + juce::Point<int> (24, 12));
            ASSERT_TRUE (x.clickOnScreen (onCard.x, onCard.y, 1));
            ASSERT_TRUE (seenEverythingSentSoFar());
            EXPECT_EQ (overlay().counterText(), counterAt (first + presses)) << "the click moved the card";
            ASSERT_TRUE (x.pressOnKeyboard ("Right"));
            ASSERT_TRUE (seenEverythingSentSoFar());
            EXPECT_EQ (overlay().counterText(), counterAt (first + presses + 1)) << "a Right after the click";

            ASSERT_TRUE (x.pressOnKeyboard ("Escape"));
            ASSERT_TRUE (seenEverythingSentSoFar());
            EXPECT_FALSE (overlay().showsTour()) << "Escape left the tour on screen";
            if (overlay().showsTour())
                overlay().finish();
            x.destroy (host);
            pumpAll();
        }
}
} // namespace
