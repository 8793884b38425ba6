// Right clicks routed before any control sees them, and the one context menu the editor composes,
// driven with synthetic mouse events on real sliders, buttons, combo boxes and flow strip cells.

#include "EditorFixture.h"

#include "Editor/EditorCommandIds.h"
#include "Gui/ComponentProperties.h"

using namespace editortest;

namespace
{
/** The editor with a tour that explains exactly the components it is told. */
struct TourEditor : OstrelEditor
{
    using OstrelEditor::OstrelEditor;

    bool hasTutorialStepFor (juce::Component* component, juce::Point<int>) override
    {
        return ! tourShowing() && explained.contains (component);
    }

    juce::Array<juce::Component*> explained;
};

/** A slider that counts the presses and releases delivered to it. */
struct CountingSlider : juce::Slider
{
    using juce::Slider::Slider;
    void mouseDown (const juce::MouseEvent& e) override
    {
        ++downs;
        juce::Slider::mouseDown (e);
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        ++ups;
        juce::Slider::mouseUp (e);
    }
    int downs = 0, ups = 0;
};

struct ContextClicks : EditorTest
{
    TourEditor& openWithTour()
    {
        engine.state.removeProperty ("virgin", nullptr);
        auto made = std::make_unique<TourEditor> (engine);
        auto& tour = *made;
        editor = std::move (made);

        // Every context menu passes this hook before it shows: the test reads it there.
        ostrel::menu::contextMenuHook() = [this] (juce::PopupMenu& menu, const juce::PopupMenu::Options&)
        {
            shownMenus.add (textsOf (menu));
        };

        // A host shows the window it embeds.
        editor->setVisible (true);
        holder.setBounds (200, 200, 400, 200);
        editor->addAndMakeVisible (holder);
        return tour;
    }

    ~ContextClicks() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        ostrel::menu::contextMenuHook() = nullptr;
        juce::ModifierKeys::currentModifiers = {};
    }

    static juce::String textsOf (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().isSeparator ? juce::String ("--") : it.getItem().text);
        return texts.joinIntoString ("|");
    }

    /** A popup-menu click at a point of the editor: press, then release, through the catcher. */
    void rightClick (juce::Point<int> at, bool dragged = false)
    {
        auto& catcher = editor->contextClickCatcher;
        const auto mods = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
        juce::ModifierKeys::currentModifiers = mods;
        ASSERT_TRUE (catcher.hitTest (at.x, at.y));

        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const auto p = at.toFloat();
        catcher.mouseDown (juce::MouseEvent (source, p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &catcher, &catcher, now, p, now, 1, false));
        catcher.mouseUp (juce::MouseEvent (source, p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &catcher, &catcher, now, p, now, 1, dragged));
        juce::ModifierKeys::currentModifiers = {};
        pumpAll();
        // A menu that opened is modal; the next click comes after it.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpAll();
    }

    juce::Point<int> centreOf (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds()).getCentre(); }

    juce::Component holder;
    juce::StringArray shownMenus;
};
} // namespace

TEST_F (ContextClicks, OnlyPopupClicksReachTheCatcher)
{
    openWithTour();
    auto& catcher = editor->contextClickCatcher;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE (catcher.hitTest (300, 300));
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE (catcher.hitTest (300, 300));
    // Ctrl stands for Cmd here: a Ctrl-click is the Cmd-click of the control below, no popup click.
    juce::ModifierKeys::currentModifiers =
        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    EXPECT_FALSE (catcher.hitTest (300, 300));

    // While a modal window is open the catcher lets popup clicks through.
    juce::Component modal;
    modal.enterModalState (false);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE (catcher.hitTest (300, 300));
    modal.exitModalState (0);
    pumpAll();
}

TEST_F (ContextClicks, ASliderOpensTheMenuOnReleaseAndNeverMoves)
{
    openWithTour();
    CountingSlider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    slider.setRange (0.0, 100.0);
    slider.setValue (40.0);
    slider.setBounds (0, 0, 300, 30);
    holder.addAndMakeVisible (slider);
    ostrel::detail::attachContextItems (slider, [] (juce::PopupMenu& menu) { menu.addItem (1, "Reset"); });

    rightClick (centreOf (slider) + juce::Point<int> (-100, 0));
    EXPECT_EQ (shownMenus.joinIntoString ("/"), "Reset");
    EXPECT_DOUBLE_EQ (slider.getValue(), 40.0);
    EXPECT_EQ (slider.downs, 0);

    // The text box inside it is routed by the slider, its parent.
    shownMenus.clear();
    auto* textBox = slider.getChildComponent (0);
    ASSERT_NE (textBox, nullptr);
    rightClick (centreOf (*textBox));
    EXPECT_EQ (shownMenus.joinIntoString ("/"), "Reset");

    // A right drag opens nothing.
    shownMenus.clear();
    rightClick (centreOf (slider), true);
    EXPECT_TRUE (shownMenus.isEmpty());
}

TEST_F (ContextClicks, ASliderThatCarriesRouteZeroGetsTheClickItself)
{
    openWithTour();
    CountingSlider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setBounds (0, 0, 300, 30);
    slider.getProperties().set ("ostrelContextRoute", 0);
    holder.addAndMakeVisible (slider);

    rightClick (centreOf (slider));
    EXPECT_EQ (slider.downs, 1);
    EXPECT_EQ (slider.ups, 1);
}

TEST_F (ContextClicks, ButtonsRunTheirOpenerOrTheirTourItemOrClickAsUsual)
{
    auto& tour = openWithTour();
    juce::TextButton withOpener ("menu"), withStep ("Undo"), plain ("plain");
    int clicks[3] {}, opened = 0;
    withOpener.onClick = [&] { ++clicks[0]; };
    withStep.onClick = [&] { ++clicks[1]; };
    plain.onClick = [&] { ++clicks[2]; };
    withOpener.setBounds (0, 0, 80, 30);
    withStep.setBounds (100, 0, 80, 30);
    plain.setBounds (200, 0, 80, 30);
    for (auto* b : { &withOpener, &withStep, &plain })
        holder.addAndMakeVisible (b);
    ostrel::detail::attachContextOpener (withOpener, [&] { ++opened; });
    tour.explained.add (&withStep);

    rightClick (centreOf (withOpener));
    EXPECT_EQ (opened, 1);
    EXPECT_EQ (clicks[0], 0);
    EXPECT_TRUE (shownMenus.isEmpty());

    // The tour's button: its own action named by its text, then "Explain this"; no click.
    rightClick (centreOf (withStep));
    EXPECT_EQ (clicks[1], 0);
    EXPECT_EQ (shownMenus.joinIntoString ("/"), "Undo|--|Explain this");

    // A button with neither clicks as a left click would.
    shownMenus.clear();
    rightClick (centreOf (plain));
    EXPECT_EQ (clicks[2], 1);
    EXPECT_TRUE (shownMenus.isEmpty());
}

TEST_F (ContextClicks, AButtonsOwnItemClicksItLaterAndDoesNothingOnceItIsGone)
{
    auto& tour = openWithTour();
    std::function<void()> ownItem;
    ostrel::menu::contextMenuHook() = [&] (juce::PopupMenu& menu, const juce::PopupMenu::Options&)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().action != nullptr)
            {
                ownItem = it.getItem().action;
                return;
            }
    };
    int clicks = 0;
    auto button = std::make_unique<juce::TextButton> ("Undo");
    button->onClick = [&] { ++clicks; };
    button->setBounds (0, 0, 80, 30);
    holder.addAndMakeVisible (*button);
    tour.explained.add (button.get());
    const auto at = button->getScreenBounds().getCentre();

    editor->composeContextMenu (button.get(), at);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpAll();
    ASSERT_NE (ownItem, nullptr);
    ownItem();
    EXPECT_EQ (clicks, 0) << "the click is posted to the button";
    pumpAll();
    EXPECT_EQ (clicks, 1);

    ownItem = nullptr;
    editor->composeContextMenu (button.get(), at);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpAll();
    ASSERT_NE (ownItem, nullptr);
    tour.explained.removeFirstMatchingValue (button.get());
    button.reset();
    ownItem();
    pumpAll();
    EXPECT_EQ (clicks, 1);
}

TEST_F (ContextClicks, ComboBoxesOfferTheirListWhenEnabled)
{
    auto& tour = openWithTour();
    juce::ComboBox combo ("scale");
    combo.setTitle ("Scale");
    combo.addItem ("Major", 1);
    combo.setBounds (0, 0, 120, 30);
    combo.getProperties().set ("ostrelContextRoute", 0);
    holder.addAndMakeVisible (combo);
    tour.explained.add (&combo);

    // Its text label covers it, so the menu is composed for the combo box itself.
    const auto at = combo.getScreenBounds().getCentre();
    editor->composeContextMenu (&combo, at);
    EXPECT_EQ (shownMenus.joinIntoString ("/"), "Scale|--|Explain this");
    juce::PopupMenu::dismissAllActiveMenus();
    pumpAll();

    shownMenus.clear();
    holder.setEnabled (false);
    editor->composeContextMenu (&combo, at);
    EXPECT_EQ (shownMenus.joinIntoString ("/"), "Explain this") << "a disabled combo box gets only the tour";
    holder.setEnabled (true);
}

TEST_F (ContextClicks, AttachedItemsComeFromTheNearestHolderAndTheTourFollowsThem)
{
    auto& tour = openWithTour();
    juce::Component parent, child;
    parent.setBounds (0, 0, 200, 100);
    child.setBounds (10, 10, 50, 50);
    parent.addAndMakeVisible (child);
    holder.addAndMakeVisible (parent);
    ostrel::detail::attachContextItems (parent, [] (juce::PopupMenu& menu) { menu.addItem (7, "Copy lane"); });
    // The editor's own items are never consulted.
    ostrel::detail::attachContextItems (*editor, [] (juce::PopupMenu& menu) { menu.addItem (8, "Editor's own"); });

    rightClick (centreOf (child));
    EXPECT_EQ (shownMenus.joinIntoString ("/"), "Copy lane");

    shownMenus.clear();
    tour.explained.add (&child);
    rightClick (centreOf (child));
    EXPECT_EQ (shownMenus.joinIntoString ("/"), "Copy lane|--|Explain this");

    // Nothing attached and no step: no menu at all.
    shownMenus.clear();
    editor->getProperties().remove ("ostrelContextItems");
    juce::Component bare;
    bare.setBounds (300, 0, 50, 50);
    holder.addAndMakeVisible (bare);
    rightClick (centreOf (bare));
    EXPECT_TRUE (shownMenus.isEmpty());
}

TEST_F (ContextClicks, WhileTheTourShowsRightClicksDoNothing)
{
    openWithTour();
    juce::TextButton button ("plain");
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    button.setBounds (0, 0, 80, 30);
    holder.addAndMakeVisible (button);

    Gui::TutorialStep step;
    step.target = &button;
    editor->tutorialOverlay.steps.push_back (std::move (step));
    editor->tutorialOverlay.setVisible (true);

    rightClick (centreOf (button));
    EXPECT_EQ (clicks, 0);
    EXPECT_TRUE (shownMenus.isEmpty());
    editor->tutorialOverlay.setVisible (false);
}

TEST_F (ContextClicks, TheCatcherStaysOnTopOfPanelsAddedLater)
{
    openWithTour();
    juce::Component late;
    editor->addAndMakeVisible (late);
    EXPECT_EQ (editor->getChildren().getLast(), &editor->contextClickCatcher);
    editor->removeChildComponent (&late);
}

TEST_F (ContextClicks, FlowFocusItemsNameThePartAndTheStage)
{
    openWithTour();
    struct Row
    {
        int row, stage;
        const char* text;
    };
    const Row rows[] = {
        { 1, 4, "Show the Rhythm deviation lanes" }, { 5, 0, "Show the Chord sequencer" }, { 0, 3, "Show the Melodic sequencer" },
        { -2, 7, "Show the Melodic sequencer" },     { 2, 1, "Open the Generator panel" }, { 1, 2, "Show the keyboard" },
        { 0, 6, "Open the Clips panel" },
    };
    for (const auto& row : rows)
    {
        juce::PopupMenu menu;
        editor->addFlowFocusItem (menu, (Gui::FlowStrip::Row) row.row, (Gui::FlowStrip::Stage) row.stage);
        EXPECT_EQ (textsOf (menu), juce::String (row.text) + "|--");
    }

    juce::PopupMenu menu;
    menu.addItem (1, "Something");
    editor->addFlowFocusItem (menu, Gui::FlowStrip::melodic, (Gui::FlowStrip::Stage) 9);
    EXPECT_EQ (textsOf (menu), "Something|--");
    juce::PopupMenu empty;
    editor->addFlowFocusItem (empty, Gui::FlowStrip::melodic, (Gui::FlowStrip::Stage) 9);
    EXPECT_EQ (textsOf (empty), "");
}

TEST_F (ContextClicks, AFlowCellClickBringsThePartIntoView)
{
    openWithTour();
    engine.state.setProperty ("showRhythm", 0, nullptr);
    engine.state.setProperty ("showChord", 0, nullptr);
    engine.state.setProperty ("showDeviation", 0, nullptr);

    editor->flowStrip.onStageClick (Gui::FlowStrip::rhythm, Gui::FlowStrip::vary);
    EXPECT_EQ ((int) engine.state["showRhythm"], 1);
    EXPECT_EQ ((int) engine.state["showDeviation"], 1);

    editor->flowStrip.onStageClick (Gui::FlowStrip::melodic, Gui::FlowStrip::write);
    EXPECT_EQ ((int) engine.state["showRhythm"], 0);

    engine.state.setProperty ("showClips", 0, nullptr);
    const auto steps = undoSteps();
    editor->flowStrip.onStageClick (Gui::FlowStrip::melodic, Gui::FlowStrip::send);
    EXPECT_EQ ((int) engine.state["showClips"], 1);
    EXPECT_EQ (undoSteps(), steps) << "the clips panel opens without a step";

    engine.state.setProperty ("showAlgorithmicGenerator", 0, nullptr);
    editor->flowStrip.onStageClick (Gui::FlowStrip::melodic, Gui::FlowStrip::style);
    EXPECT_EQ ((int) engine.state["showAlgorithmicGenerator"], 1);
    EXPECT_EQ (newestTransaction(), named ("view-toggle-algorithmic-generator-panel", "on"));

    // The flow menu's item does what a click on the cell does.
    engine.state.setProperty ("showChord", 0, nullptr);
    juce::PopupMenu menu;
    editor->addFlowFocusItem (menu, Gui::FlowStrip::chord, Gui::FlowStrip::player);
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    it.getItem().action();
    EXPECT_EQ ((int) engine.state["showChord"], 1);
}

TEST_F (ContextClicks, ARightClickOnTheRealEditorEndsInExplainThisAndTheTourAtItsStep)
{
    // The editor as built, with the tour's own hook: nothing stands in for the plan.
    open();
    editor->addToDesktop (0);
    editor->setVisible (true);
    views().showKeyboard_.setValue (1, nullptr);
    editor->refreshAllViews();
    pumpAll();
    auto& keyboard = editor->keyboardPanel;
    ASSERT_TRUE (keyboard.isShowing());

    std::function<void()> explain;
    const auto editorsHook = ostrel::menu::contextMenuHook();
    ASSERT_TRUE (editorsHook != nullptr) << "the editor installs the tour's hook";
    ostrel::menu::contextMenuHook() = [&] (juce::PopupMenu& menu, const juce::PopupMenu::Options& options)
    {
        editorsHook (menu, options);
        shownMenus.add (textsOf (menu));
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Explain this")
                explain = it.getItem().action;
    };

    rightClick (centreOf (keyboard));
    ASSERT_EQ (shownMenus.size(), 1);
    EXPECT_TRUE (shownMenus[0].endsWith ("Explain this")) << shownMenus[0];
    ASSERT_TRUE (explain != nullptr);
    EXPECT_FALSE (editor->tourShowing());

    // Choosing it opens the tour, paused, at the keyboard's chapter.
    explain();
    pumpAll();
    ASSERT_TRUE (editor->tutorialOverlay.showsTour());
    EXPECT_EQ (editor->tutorialOverlay.stepIndex, 16);
    EXPECT_TRUE (editor->tutorialOverlay.paused);

    // While it shows, a right click opens nothing.
    shownMenus.clear();
    rightClick (centreOf (keyboard));
    EXPECT_TRUE (shownMenus.isEmpty());
    editor->tutorialOverlay.finish();
    editor->removeFromDesktop();
}
