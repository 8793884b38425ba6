// The guided tour takes the keys at once, whether started from a menu or by itself at the first
// open while the host's window holds them. The menu is opened and its item picked with the X
// server's own pointer, as a person clicks, and Right is pressed on the server's own keyboard the
// moment the card shows: each press moves the card one step when it is pressed, and none comes
// back later.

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

    /** The editor on the screen, listening for where the pointer is; its own X window. */
    unsigned long showOnScreen()
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
        auto* peer = editor->getPeer();
        if (peer == nullptr)
            return 0;
        editor->addMouseListener (&seen, true);
        sizeBefore = editor->getLocalBounds();
        return (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    }

    /** Moves the pointer on the editor's window and waits until the editor saw it there: by then
        it has heard every key sent before. */
    bool seenEverythingSentSoFar (XlibKeyboardProbe& x, unsigned long own)
    {
        // Beside the card, on the dimmed editor, where a move changes nothing. The tour grows the
        // editor while it shows; the pointer stays inside the size from before.
        const auto card = overlay().cardBounds.expanded (4);
        juce::Point<int> at (sizeBefore.getRight() - 40 - moves % 20, sizeBefore.getBottom() - 40);
        if (card.contains (at))
            at.x = 20 + moves % 20;
        ++moves;
        x.movePointer (own, at.x, at.y);
        const auto onScreen = editor->localPointToGlobal (at);
        return waitUntil ([&] { return seen.at == onScreen; });
    }

    /** The card's counter, as the musician reads it: "1 / 17" for the first chapter. */
    static juce::String counterAt (int shown) { return juce::String (shown) + " / 17"; }

    juce::Rectangle<int> sizeBefore;
    int moves = 0;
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
    const auto own = showOnScreen();
    ASSERT_NE (own, 0u);
    // A second after it opens the editor takes the keyboard focus for itself, once: the tours
    // here start later, as a person's does.
    ASSERT_TRUE (waitUntil ([this] { return editor->refreshTicks > 60; }));
    const auto seenEverythingSentSoFar = [&] { return TourKeys::seenEverythingSentSoFar (x, own); };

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
            ASSERT_EQ (overlay().steps.size(), 17u);
            ASSERT_FALSE (overlay().inSubSteps);
            const int first = overlay().stepIndex + 1;
            ASSERT_LE (first + presses + 1, 17);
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

// The tour that starts by itself at the first open in a host: no menu of ours is clicked, and
// the host's window holds the keys when it starts. The tour takes them for its own window; every
// Right from the moment the card shows moves it one step. Five times, each in a new editor: the
// window's news of the keys comes at no fixed moment.
TEST_F (TourKeys, ATourThatStartsByItselfWhileTheHostHoldsTheKeysTakesEveryRight)
{
    XlibKeyboardProbe x;
    if (const auto* why = x.whyNotDriven())
        GTEST_SKIP() << why;
    constexpr int presses = 5;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        SCOPED_TRACE ("attempt " + std::to_string (attempt));
        if (editor != nullptr)
        {
            editor->removeMouseListener (&seen);
            editor->removeFromDesktop();
            editor.reset();
            pumpAll();
        }
        // The tour has never been seen: the editor starts it a second after it opens.
        auto* file = engine.globalSettings.getUserSettings();
        ASSERT_NE (file, nullptr);
        file->setValue ("show/tutorial", false);
        open();
        const auto own = showOnScreen();
        ASSERT_NE (own, 0u);
        const auto host = x.holdKeysIn (0, 40);
        ASSERT_EQ (x.focus(), host);
        ASSERT_LT (editor->refreshTicks, 60) << "the tour may have started before the host took the keys";
        ASSERT_FALSE (overlay().showsTour());

        ASSERT_TRUE (waitUntil ([&] { return overlay().showsTour(); })) << "no tour started by itself";
        EXPECT_FALSE (overlay().paused);
        // It plays on by itself; held, only the keys move it.
        overlay().paused = true;
        ASSERT_EQ (overlay().steps.size(), 17u);
        ASSERT_FALSE (overlay().inSubSteps);
        const int first = overlay().stepIndex + 1;
        ASSERT_EQ (overlay().counterText(), counterAt (first));

        for (int press = 1; press <= presses; ++press)
        {
            ASSERT_TRUE (x.pressOnKeyboard ("Right"));
            ASSERT_TRUE (seenEverythingSentSoFar (x, own));
            EXPECT_EQ (overlay().counterText(), counterAt (first + press)) << "Right number " << press;
        }
        EXPECT_TRUE (x.isInside (x.focus(), own)) << "the keys stayed with the host's window";

        ASSERT_TRUE (x.pressOnKeyboard ("Escape"));
        ASSERT_TRUE (seenEverythingSentSoFar (x, own));
        EXPECT_FALSE (overlay().showsTour()) << "Escape left the tour on screen";
        if (overlay().showsTour())
            overlay().finish();
        x.destroy (host);
        pumpAll();
    }
}
} // namespace
