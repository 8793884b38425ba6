#include "DockTestSupport.h"
#include "GallerySupport.h"

#include "Gui/ComponentProperties.h"
#include "Ostrel.h"
#include "Gui/Overlays/HoverBubbleManager.h"

#include <gtest/gtest.h>

namespace
{
using Bubble = Gui::HoverBubbleManager::Bubble;
using Content = Gui::HoverBubbleManager::Content;

/** A bubble whose text box has a known size, so that placement is plain arithmetic. */
struct FixedSizeBubble : Bubble
{
    FixedSizeBubble (int w, int h) : Bubble (juce::Font (15.0f), 420.0f), width (w), height (h) {}
    void getContentSize (int& w, int& h) override
    {
        w = width;
        h = height;
    }
    int width, height;
};

TEST (BubblePlacement, PlacesAboveBelowAndInsideTheParent)
{
    struct Case
    {
        const char* what;
        int pw, ph;
        juce::Rectangle<int> target;
        juce::Rectangle<int> bounds;
        juce::Point<float> tip;
        int boxHeight = 40;
    };
    // A 100 x 40 text box: the component is 128 x 68, the body 14 px inside it.
    const Case cases[] = {
        { "room above", 800, 600, { 350, 300, 100, 20 }, { 336, 238, 128, 68 }, { 64.0f, 62.0f } },
        { "near the top, more room below", 800, 600, { 350, 30, 100, 20 }, { 336, 44, 128, 68 }, { 64.0f, 6.0f } },
        { "at the right edge", 800, 600, { 760, 300, 40, 20 }, { 672, 238, 128, 68 }, { 108.0f, 62.0f } },
        { "at the left edge", 800, 600, { 0, 300, 10, 20 }, { 0, 238, 128, 68 }, { 5.0f, 62.0f } },
        // 60 high: the box shrinks to 32, and with no more room below it stays above, clamped to 0.
        { "short parent", 800, 60, { 350, 30, 100, 20 }, { 336, 0, 128, 60 }, { 64.0f, 30.0f }, 32 },
    };
    for (auto& c : cases)
    {
        FixedSizeBubble bubble (100, 40);
        bubble.placeNear (c.pw, c.ph, c.target);
        EXPECT_EQ (bubble.getBounds(), c.bounds) << c.what;
        EXPECT_EQ (bubble.getContentArea(), juce::Rectangle<int> (14, 14, 100, c.boxHeight)) << c.what;
        EXPECT_EQ (bubble.getArrowTip(), c.tip) << c.what;
    }
}

TEST (BubblePlacement, ANarrowParentWrapsAtOnePixelAndKeepsTheBoxInside)
{
    FixedSizeBubble bubble (100, 40);
    bubble.placeNear (40, 600, { 0, 300, 40, 20 });
    EXPECT_EQ (bubble.getWrapWidth(), 1.0f);
    EXPECT_EQ (bubble.getContentArea().getWidth(), 12); // max (40, 29) - 28

    bubble.placeNear (2000, 600, { 0, 300, 40, 20 });
    EXPECT_EQ (bubble.getWrapWidth(), 420.0f);
    bubble.placeNear (300, 600, { 0, 300, 40, 20 });
    EXPECT_EQ (bubble.getWrapWidth(), 258.0f);
}

TEST (BubbleText, StylesLinesBySeverityAndRelaysOnlyOnChange)
{
    docktest::GuiRuntime runtime;
    Bubble bubble (juce::Font (15.0f, juce::Font::bold), 420.0f);

    bubble.setText ("one");
    const int layouts = bubble.getLayoutCount();
    bubble.setText ("one");
    EXPECT_EQ (bubble.getLayoutCount(), layouts) << "the same plain text is not laid out again";

    Content content;
    content.body = { "body" };
    content.holds = { "zero", "one", "two", "three", "beyond" };
    content.holdSeverities = { 0, 1, 2, 3 };
    content.gestures = { "gesture" };
    bubble.setContent (content);
    const auto& text = bubble.getAttributedText();
    EXPECT_EQ (text.getText(), "body\nzero\none\ntwo\nthree\nbeyond\ngesture") << "no leading empty line without a title";

    auto colourOfLine = [&text] (const juce::String& line)
    {
        const int at = text.getText().indexOf (line);
        for (int i = 0; i < text.getNumAttributes(); ++i)
            if (text.getAttribute (i).range.contains (at))
                return text.getAttribute (i).colour;
        return juce::Colour {};
    };
    const std::pair<const char*, juce::Colour> expected[] = {
        { "body", ostrel::palette::panelText },  { "zero", ostrel::palette::panelTextDim },
        { "one", ostrel::palette::accent },      { "two", ostrel::palette::warningRed },
        { "three", ostrel::palette::panelTextDim }, { "beyond", ostrel::palette::panelTextDim },
        { "gesture", ostrel::palette::bubbleDim },
    };
    for (auto& [line, colour] : expected)
        EXPECT_EQ (colourOfLine (line), colour) << line;

    const int afterContent = bubble.getLayoutCount();
    bubble.setContent (content);
    EXPECT_EQ (bubble.getLayoutCount(), afterContent);
    content.holdSeverities.set (0, 2);
    bubble.setContent (content);
    EXPECT_EQ (bubble.getLayoutCount(), afterContent + 1) << "a changed severity changes the signature";
}

TEST (BubbleText, BondBandMetricsFollowTheBubbleFont)
{
    docktest::GuiRuntime runtime;
    EXPECT_EQ (Gui::bondBandMetrics(), std::make_pair (28, 45));
}

TEST (HelpProperties, SeveritiesLinesAndLongForms)
{
    EXPECT_EQ (Gui::severityOfCharacter ('0'), 0);
    EXPECT_EQ (Gui::severityOfCharacter ('7'), 7);
    EXPECT_EQ (Gui::severityOfCharacter ('x'), 9);
    EXPECT_EQ (Gui::severityOfCharacter (' '), 0);
    EXPECT_EQ (Gui::splitHelpLines ("a\r\n\nb"), juce::StringArray ({ "a", "", "b" }));

    juce::Component outside, editor, panel, leaf;
    outside.addAndMakeVisible (editor);
    editor.addAndMakeVisible (panel);
    panel.addAndMakeVisible (leaf);

    // Holds: the leaf inherits the panel's lines; a property above the editor is never found.
    const juce::StringArray lines { "off", "", "Locked" };
    Gui::setHolds (panel, lines, { 12 });
    EXPECT_EQ (panel.getProperties()[ostrel::props::ostrelHolds].toString(), "off\nLocked");
    EXPECT_EQ (panel.getProperties()[ostrel::props::ostrelHoldsSeverity].toString(), "90");
    juce::Component* holder = nullptr;
    EXPECT_EQ (Gui::readLinesProperty (&leaf, ostrel::props::ostrelHolds, &editor, &holder),
               juce::StringArray ({ "off", "Locked" }));
    EXPECT_EQ (holder, &panel);
    EXPECT_EQ (Gui::readSeverities (*holder), juce::Array<int> ({ 9, 0 }));
    Gui::setHolds (panel, { lines[1] });
    EXPECT_FALSE (panel.getProperties().contains (ostrel::props::ostrelHolds));
    outside.getProperties().set (ostrel::props::ostrelGestures, "hidden");
    EXPECT_TRUE (Gui::readLinesProperty (&leaf, ostrel::props::ostrelGestures, &editor).isEmpty());

    // Label text: long form wins over full text; a click-through child under the point counts.
    leaf.getProperties().set (ostrel::props::ostrelFullText, "Full");
    EXPECT_EQ (Gui::labelTextAt (&leaf, {}, &editor), "Full");
    Gui::setLongForm (leaf, "Long form");
    EXPECT_EQ (Gui::labelTextAt (&leaf, {}, &editor), "Long form");
    panel.setBounds (0, 0, 100, 100);
    leaf.setBounds (10, 10, 20, 20);
    leaf.setInterceptsMouseClicks (false, false);
    EXPECT_EQ (Gui::labelTextAt (&panel, { 15, 15 }, &editor), "Long form");
    EXPECT_EQ (Gui::labelTextAt (&panel, { 50, 50 }, &editor), "");
    outside.getProperties().set (ostrel::props::ostrelFullText, "above the editor");
    EXPECT_EQ (Gui::labelTextAt (&panel, { 50, 50 }, &editor), "");
}

TEST (HelpProperties, ContextRoutesItemsAndOpeners)
{
    juce::Component editor, parent;
    juce::TextButton button;
    editor.addAndMakeVisible (parent);
    parent.addAndMakeVisible (button);

    EXPECT_EQ (Gui::contextRouteFor (&button, &editor), -1);
    parent.getProperties().set (ostrel::props::ostrelContextRoute, 5);
    EXPECT_EQ (Gui::contextRouteFor (&button, &editor), 2);
    parent.getProperties().set (ostrel::props::ostrelContextRoute, -1);
    EXPECT_EQ (Gui::contextRouteFor (&button, &editor), 0);
    button.getProperties().set (ostrel::props::ostrelContextRoute, 1);
    parent.getProperties().set (ostrel::props::ostrelContextRoute, 0);
    EXPECT_EQ (Gui::contextRouteFor (&button, &editor), 1) << "the clicked component is examined first";
    editor.getProperties().set (ostrel::props::ostrelContextRoute, 2);
    EXPECT_EQ (Gui::contextRouteFor (&parent, &editor), 0);

    EXPECT_EQ (Gui::contextItemsFor (&button, &editor), nullptr);
    ostrel::detail::attachContextItems (button, nullptr); // an empty function counts as absent
    ostrel::detail::attachContextItems (parent, [] (juce::PopupMenu& m) { m.addItem (1, "x"); });
    auto* items = Gui::contextItemsFor (&button, &editor);
    ASSERT_NE (items, nullptr);
    EXPECT_EQ (items, parent.getProperties()[ostrel::props::ostrelContextItems].getObject());
    button.getProperties().set (ostrel::props::ostrelContextItems, juce::var (new juce::DynamicObject()));
    EXPECT_EQ (Gui::contextItemsFor (&button, &editor), items) << "another kind of object counts as absent";

    int opened = 0;
    ostrel::detail::attachContextOpener (parent, [&] { ++opened; });
    EXPECT_EQ (Gui::contextOpenerFor (button), nullptr) << "never read on a button's ancestors";
    ostrel::detail::attachContextOpener (button, [&] { ++opened; });
    ASSERT_NE (Gui::contextOpenerFor (button), nullptr);
    Gui::contextOpenerFor (button)->open();
    EXPECT_EQ (opened, 1);
}

/** An editor on the desktop with a few helped components, a manager with a synthetic clock, and
    the mouse placed where a test says. */
struct HoverManagerTest : ::testing::Test, docktest::GuiRuntime
{
    juce::Component editor;
    juce::TextButton first { "first" }, second { "second" }, plain { "plain" };
    juce::Label shortened;
    juce::uint32 now = 1000;
    juce::Point<float> mouse;
    std::unique_ptr<Gui::HoverBubbleManager> manager;

    HoverManagerTest()
    {
        editor.setBounds (50, 50, 800, 500);
        editor.addToDesktop (0);
        editor.setVisible (true);
        for (auto* c : { (juce::Component*) &first, (juce::Component*) &second, (juce::Component*) &plain,
                         (juce::Component*) &shortened })
            editor.addAndMakeVisible (c);
        first.setBounds (100, 200, 80, 24);
        second.setBounds (300, 200, 80, 24);
        plain.setBounds (500, 200, 80, 24);
        shortened.setBounds (100, 400, 80, 24);
        manager = std::make_unique<Gui::HoverBubbleManager> (editor);
        manager->stopTimer(); // the test ticks it
        manager->clock = [this] { return now; };
        manager->mouseScreenPosition = [this] { return mouse; };
        manager->registerInfo (first, [] (juce::Point<int>) { return Gui::HoverBubbleManager::Info { "First\nbody", {}, {}, {}, {} }; });
        manager->registerInfo (second, [] (juce::Point<int>) { return Gui::HoverBubbleManager::Info { "Second", {}, {}, {}, {} }; });
    }

    ~HoverManagerTest() override { Gui::hoverBubblesEnabled = true; }

    void moveTo (juce::Component& c)
    {
        mouse = c.getScreenBounds().getCentre().toFloat();
        manager->mouseMove (docktest::mouseEventOn (c, c.getLocalBounds().getCentre().toFloat()));
    }

    void tickAfter (int ms)
    {
        now += (juce::uint32) ms;
        manager->timerCallback();
    }

    juce::String shownText() { return manager->hoverBubble.getAttributedText().getText(); }
};

TEST_F (HoverManagerTest, ShowsAfterTheDelayAndSwitchesAtOnceWhileShown)
{
    moveTo (first);
    for (int i = 0; i < 3; ++i)
    {
        tickAfter (100);
        EXPECT_FALSE (manager->isHoverShown()) << "tick " << i;
    }
    tickAfter (100);
    ASSERT_TRUE (manager->isHoverShown()) << "shown at the first tick at 400 ms";
    EXPECT_TRUE (manager->hoverBubble.isVisible());
    EXPECT_EQ (shownText(), "First\nbody");
    EXPECT_TRUE (editor.getLocalBounds().contains (manager->hoverBubble.getBounds()));

    moveTo (second);
    EXPECT_TRUE (manager->isHoverShown());
    EXPECT_EQ (shownText(), "Second") << "no second delay while a bubble is up";

    moveTo (plain); // no help there
    EXPECT_FALSE (manager->isHoverShown());
    EXPECT_FALSE (manager->hoverBubble.isVisible());
}

TEST_F (HoverManagerTest, PressingAValueControlShowsAtOnceAndOtherPressesHide)
{
    manager->registerValue (second, [] { return juce::StringArray ({ "42 %" }); });
    second.setTooltip ("Level");
    manager->valueLineHook = [this] (juce::Component& c) { return &c == &second ? juce::String ("driven by macro 1") : juce::String(); };

    mouse = second.getScreenBounds().getCentre().toFloat();
    manager->mouseDown (docktest::mouseEventOn (second, { 5.0f, 5.0f }, docktest::leftButton));
    ASSERT_TRUE (manager->isHoverShown());
    EXPECT_EQ (shownText(), "Level\ndriven by macro 1");

    manager->mouseDown (docktest::mouseEventOn (first, { 5.0f, 5.0f }, docktest::leftButton));
    EXPECT_FALSE (manager->isHoverShown()) << "a press on a control without mode 1 hides the bubble";
}

TEST_F (HoverManagerTest, FlashesLiveUntilExpiryTheirTargetOrAPlainClick)
{
    const juce::Font font (13.5f);
    manager->flash (first, "Saved", font);
    {
        auto doomed = std::make_unique<juce::TextButton>();
        editor.addAndMakeVisible (*doomed);
        doomed->setBounds (10, 10, 20, 20);
        manager->flash (*doomed, "Gone", font);
    }
    ASSERT_EQ (manager->flashes.size(), 2u);
    tickAfter (100);
    EXPECT_EQ (manager->flashes.size(), 1u) << "a flash on a deleted component is gone at the next tick";

    manager->mouseDown (docktest::mouseEventOn (plain, {}, docktest::rightButton));
    EXPECT_EQ (manager->flashes.size(), 1u) << "a right-click leaves flashes up";
    manager->flash (first, "Saved again", font); // re-armed, not duplicated
    EXPECT_EQ (manager->flashes.size(), 1u);
    tickAfter (700);
    EXPECT_EQ (manager->flashes.size(), 1u);
    tickAfter (100);
    EXPECT_TRUE (manager->flashes.empty()) << "expired 800 ms after it was armed";

    manager->flash (first, "Again", font);
    manager->mouseDown (docktest::mouseEventOn (plain, {}, docktest::leftButton));
    EXPECT_TRUE (manager->flashes.empty());
}

TEST_F (HoverManagerTest, AModalThatDoesNotHoldTheTargetTakesItsHelpAway)
{
    moveTo (first);
    tickAfter (400);
    ASSERT_TRUE (manager->isHoverShown());
    manager->flash (second, "Copied", juce::Font (13.5f));
    ASSERT_TRUE (manager->flashes.front().bubble->isVisible());

    // A popup menu or an alert elsewhere: no bubble stays drawn under it.
    juce::Component alert;
    alert.setBounds (0, 0, 200, 100);
    alert.addToDesktop (0);
    alert.setVisible (true);
    alert.enterModalState (false);
    tickAfter (100);
    EXPECT_FALSE (manager->isHoverShown());
    EXPECT_FALSE (manager->hoverBubble.isVisible());
    EXPECT_FALSE (manager->flashes.front().bubble->isVisible());
    alert.exitModalState (0);
    tickAfter (100);
    EXPECT_TRUE (manager->isHoverShown()) << "back once the modal is gone";

    // An in-window dialog that holds the target: its help shows over it.
    juce::Component dialog;
    editor.addAndMakeVisible (dialog);
    dialog.setBounds (0, 0, 800, 500);
    juce::TextButton inside ("inside");
    dialog.addAndMakeVisible (inside);
    inside.setBounds (100, 300, 80, 24);
    manager->registerInfo (inside, [] (juce::Point<int>) { return Gui::HoverBubbleManager::Info { "Inside", {}, {}, {}, {} }; });
    dialog.enterModalState (false);
    moveTo (inside);
    tickAfter (400);
    EXPECT_TRUE (manager->isHoverShown());
    EXPECT_EQ (editor.getIndexOfChildComponent (&manager->hoverBubble), editor.getNumChildComponents() - 1);
    dialog.exitModalState (0);
}

TEST_F (HoverManagerTest, ABubbleKeepsClearOfATextFieldBesideItsTarget)
{
    // A search field just above a chip: the bubble goes under the chip instead of over the field.
    juce::TextEditor search;
    editor.addAndMakeVisible (search);
    search.setBounds (80, 160, 200, 24);
    moveTo (first);
    tickAfter (400);
    ASSERT_TRUE (manager->isHoverShown());
    const auto body = manager->hoverBubble.getContentArea() + manager->hoverBubble.getPosition();
    EXPECT_FALSE (body.intersects (search.getBounds())) << body.toString();
    EXPECT_GE (body.getY(), first.getBottom());
    gallery::writeRender (gallery::renderComponent (editor, 1.0f), "hover-bubble-beside-field");

    // Without the field it sits above, as before.
    search.setVisible (false);
    moveTo (plain);
    moveTo (first);
    tickAfter (400);
    EXPECT_LT (manager->hoverBubble.getBottom(), first.getBottom());
}

TEST_F (HoverManagerTest, TurnedOffHoverBubblesStillLetFlashesShow)
{
    Gui::hoverBubblesEnabled = false;
    moveTo (first);
    tickAfter (500);
    EXPECT_FALSE (manager->isHoverShown());
    manager->flash (first, "Copied", juce::Font (13.5f));
    EXPECT_TRUE (manager->flashes.front().bubble->isVisible());
}

TEST_F (HoverManagerTest, AShortenedLabelShowsItsFullTextOnce)
{
    shortened.getProperties().set (ostrel::props::ostrelFullText, "Velocity spread");
    auto content = manager->contentAt (&shortened, { 5, 5 });
    EXPECT_TRUE (content.title.isEmpty());
    EXPECT_EQ (content.holds, juce::StringArray ({ "Velocity spread" }));

    manager->registerInfo (shortened, [] (juce::Point<int>) { return Gui::HoverBubbleManager::Info { "Velocity spread\nHow far velocities scatter", {}, {}, {}, {} }; });
    content = manager->contentAt (&shortened, { 5, 5 });
    EXPECT_EQ (content.title, "Velocity spread");
    EXPECT_TRUE (content.holds.isEmpty()) << "not repeated when it already is the title";
}

TEST_F (HoverManagerTest, AToolbarItemShowsItsRegisteredButtonsHelpOnItsMargin)
{
    struct Item : juce::ToolbarItemComponent
    {
        Item() : juce::ToolbarItemComponent (1, "item", false) { addAndMakeVisible (inner); }
        bool getToolbarItemSizes (int, bool, int&, int&, int&) override { return false; }
        void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
        void contentAreaChanged (const juce::Rectangle<int>&) override {}
        juce::TextButton inner;
    } item;
    editor.addAndMakeVisible (item);
    item.setBounds (600, 300, 60, 40);
    item.inner.setBounds (10, 10, 40, 20);
    manager->registerInfo (item.inner, [] (juce::Point<int>) { return Gui::HoverBubbleManager::Info { "Inner help", {}, {}, {}, {} }; });

    EXPECT_EQ (manager->helpTargetOf (&item, { 1, 1 }), &item.inner);
    EXPECT_EQ (manager->contentAt (&item, { 1, 1 }).title, "Inner help");
}

TEST_F (HoverManagerTest, ComponentsOutsideTheEditorHaveNoHelp)
{
    juce::TextButton elsewhere;
    elsewhere.setTooltip ("a tooltip in another window");
    EXPECT_EQ (manager->helpTargetOf (&elsewhere, {}), nullptr);

    moveTo (first);
    tickAfter (400);
    ASSERT_TRUE (manager->isHoverShown());
    manager->mouseMove (docktest::mouseEventOn (elsewhere, {}));
    EXPECT_FALSE (manager->isHoverShown());
}
} // namespace
