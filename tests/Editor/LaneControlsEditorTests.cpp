// The lanes' controls as a user meets them in the real editor on the desktop, driven through its
// window with mouse events as the windowing system sends them: the generator panel's impact
// quarters (a click and a drag, each one undo step), the threshold line's hover along its whole
// length, the automation form's changes (one undo step and one ledger event each), and the
// automation type button, which shows every type name whole at the default size; pictures of the
// lane views at the default and the minimum size.

#include "EditorFixture.h"

#include "EditorRenders.h"
#include "Gui/GestureLabel.h"
#include "Gui/Panels/Lanes/AutomationPanels.h"
#include "Gui/Panels/Lanes/DeviationPanels.h"
#include "Gui/Panels/Lanes/MidiDefinitionsLibrary.h"
#include "Gui/Panels/MainPanel.h"
#include "Gui/Panels/Side/GeneratorPanel.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Service/Bindings/LaneValues.h"

using namespace editortest;

namespace
{
/** The id of the item named text, found in the submenus along path ("Maker/Device/") and below;
    0 when there is none. */
int itemIdAt (const juce::PopupMenu& menu, const juce::String& path, const juce::String& text)
{
    const auto head = path.upToFirstOccurrenceOf ("/", false, false);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (path.isNotEmpty() && item.text != head)
            continue;
        if (item.subMenu != nullptr)
        {
            if (const auto id = itemIdAt (*item.subMenu, path.fromFirstOccurrenceOf ("/", false, false), text); id != 0)
                return id;
        }
        else if (path.isEmpty() && item.text == text)
            return item.itemID;
    }
    return 0;
}

struct LanesInEditor : EditorTest
{
    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }
    Gui::AlgorithmicGeneratorPanel& generator() { return editor->rightDock.generatorPanel; }

    /** The editor at its default size, on the desktop, its start-up reactions done. */
    void openOnDesktop()
    {
        // The step editor's columns shown, as a fresh instance shows them.
        engine.state.setProperty ("showEditor", 1, nullptr);
        open();
        clearOverlays();
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpAll();
        ASSERT_TRUE (waitUntil ([this] { return ! engine.delayedClearUndoHistory.isPending(); }));
        engine.publishEngineSnapshot_ (false);
        pumpAll();
    }

    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = {};
        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();
    }

    void click (juce::Component& target, juce::Point<float> local)
    {
        mouseAt (target, local, true);
        mouseAt (target, local, false);
        pumpAll();
    }

    void drag (juce::Component& target, juce::Point<float> from, juce::Point<float> to)
    {
        mouseAt (target, from, true);
        mouseAt (target, (from + to) / 2.0f, true);
        mouseAt (target, to, true);
        mouseAt (target, to, false);
        pumpAll();
    }

    /** The pointer rests at the point: the text of the hover bubble shown then, empty when none
        is. The move goes through the window; the bubbles' clock and the pointer they read are
        the test's own, and the ticks past the 400 ms delay run at once, with no message in
        between: the display's one pointer is shared with other test programs, whose windows
        coming and going send this window moves to wherever it rests, and a loaded machine keeps
        no timer on time. */
    juce::String hoverAt (juce::Component& target, juce::Point<float> local)
    {
        auto& bubbles = editor->hoverBubbleManager;
        if (! bubblesOnTestClock)
        {
            // Going on from the real clock, a hover begun before still reads as begun.
            bubbleClock = bubbles.clock();
            bubbles.clock = [this] { return bubbleClock; };
            bubbles.mouseScreenPosition = [this] { return pointer; };
            bubblesOnTestClock = true;
        }
        pointer = target.localPointToGlobal (local);
        mouseAt (target, local, false);
        using Bubbles = Gui::HoverBubbleManager;
        for (int tick = 0; tick < Bubbles::hoverDelayMs / Bubbles::tickMs + 2; ++tick)
        {
            bubbleClock += (juce::uint32) Bubbles::tickMs;
            bubbles.timerCallback();
        }
        return bubbles.isHoverShown() ? bubbles.hoverBubble.getAttributedText().getText() : juce::String();
    }

    bool bubblesOnTestClock = false;
    juce::uint32 bubbleClock = 0;
    juce::Point<float> pointer;

    int parameter (const juce::String& id)
    {
        auto* p = engine.apvts.getParameter (id);
        return p == nullptr ? -1 : juce::roundToInt (p->convertFrom0to1 (p->getValue()));
    }

    void setParameter (const juce::String& id, float value)
    {
        auto* p = engine.apvts.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** Automation lane n of the melodic part, shown under the grid with its form. */
    void showAutomationLane (int n)
    {
        const auto id = "automat" + juce::String (n);
        engine.setLaneProperty (id, "sequencer", 0);
        steps().setShowDeviation (false, false);
        steps().setShowAutomation (true, false);
        steps().setShownAutomationLane (10 + n, false);
        for (int i = 0; i < 3; ++i)
            editor->timerCallback();
        steps().resized();
        steps().updateGridGeometry();
        pumpAll();
    }
};
} // namespace

TEST_F (LanesInEditor, ImpactQuartersFollowAClickAndADragEachAsOneStep)
{
    openOnDesktop();
    editor->showSidepanel (views().showAlgorithmicGenerator_, "algorithmic-generator", nullptr, true);
    steps().setFocusLane (7, false); // the Phrase lane, PATTERN
    steps().setShowDeviation (true, false);
    for (int i = 0; i < 3; ++i)
    {
        generator().tick();
        editor->timerCallback();
    }
    pumpAll();
    auto& body = generator().passLaneBody;
    ASSERT_EQ (body.prefix, "PATTERN");
    auto& canvas = body.impact;
    // The pass controls lie below the dials: scrolled into view, as the user scrolls there.
    auto* viewport = canvas.findParentComponentOfClass<juce::Viewport>();
    ASSERT_NE (viewport, nullptr);
    viewport->setViewPosition (0, body.getY());
    pumpAll();
    ASSERT_TRUE (canvas.isShowing());
    ASSERT_EQ (editor->getComponentAt (editor->getLocalPoint (&canvas, canvas.getLocalBounds().getCentre())), &canvas);
    ASSERT_GE (canvas.getWidth(), 40);
    ASSERT_EQ (parameter ("PATTERN:IMPACT"), 15);
    engine.undoManager.clearHistory();

    const float y = (float) canvas.getHeight() / 2.0f;
    const auto quarter = [&canvas, y] (int q) { return juce::Point<float> (((float) q + 0.5f) * (float) canvas.getWidth() / 4.0f, y); };

    struct Stroke
    {
        const char* what;
        int from, to; // quarters 0 to 3; a click when equal
        int mask;     // worked by hand: the pressed quarter flips, the drag carries its new state
    };
    const Stroke strokes[] {
        { "a click on quarter 2 switches it off", 1, 1, 0b1101 },
        { "a drag from quarter 3 to 4 switches both off", 2, 3, 0b0001 },
        { "a drag from quarter 3 back to 1 switches 3 and 2 on, 1 stays on", 2, 0, 0b0111 },
        { "a click on quarter 4 switches it on", 3, 3, 0b1111 },
    };
    std::vector<int> masks { 15 };
    for (const auto& s : strokes)
    {
        const int before = undoSteps();
        if (s.from == s.to)
            click (canvas, quarter (s.from));
        else
            drag (canvas, quarter (s.from), quarter (s.to));
        EXPECT_EQ (parameter ("PATTERN:IMPACT"), s.mask) << s.what;
        EXPECT_EQ (canvas.quarterMask(), s.mask) << s.what;
        EXPECT_EQ (undoSteps(), before + 1) << s.what;
        EXPECT_EQ (newestTransaction().first, "melodic-change-param") << s.what;
        masks.push_back (s.mask);
    }
    EXPECT_EQ (engine.knobGestureDepth, 0) << "every press ended its gesture";
    click (canvas, quarter (1));
    writeRender (*editor, "editor-lanes-impact-quarters-1-3-4");
    ASSERT_TRUE (engine.undoManager.undo());

    // Each undo takes back one stroke.
    for (size_t i = masks.size() - 1; i > 0; --i)
    {
        ASSERT_TRUE (engine.undoManager.undo());
        pumpAll();
        EXPECT_EQ (parameter ("PATTERN:IMPACT"), masks[i - 1]) << "undo to step " << (int) i - 1;
    }

    // A right press belongs to the context menu: no quarter changes.
    auto* peer = editor->getPeer();
    const auto at = peer->getComponent().getLocalPoint (&canvas, quarter (0));
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    juce::ModifierKeys::currentModifiers = right;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, right, 0.0f, 0.0f, juce::Time::currentTimeMillis());
    juce::ModifierKeys::currentModifiers = {};
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, 0.0f, 0.0f, juce::Time::currentTimeMillis());
    pumpAll();
    juce::PopupMenu::dismissAllActiveMenus();
    pumpAll();
    EXPECT_EQ (parameter ("PATTERN:IMPACT"), 15);
}

TEST_F (LanesInEditor, TheThresholdLineAnswersHoverAlongItsWholeLength)
{
    openOnDesktop();
    engine.setLaneProperty ("automat1", "name", "Cutoff");

    struct Case
    {
        const char* what;
        std::function<juce::Component&()> show;
        const char* thresholdId;
        int lane;
        const char* title;
    };
    const Case cases[] {
        { "the deviation editor on the Velocity lane",
          [this]() -> juce::Component&
          {
              steps().setShowAutomation (false, false);
              steps().setFocusLane (9, false);
              steps().setShowDeviation (true, false);
              return steps().deviationEditor;
          },
          "VELOCITY:THRESHOLD", 9, "Velocity" },
        { "the automation lane named Cutoff",
          [this]() -> juce::Component&
          {
              showAutomationLane (1);
              return steps().automationPanel;
          },
          "AUTOMAT1:THRESHOLD", 11, "Cutoff" },
    };

    for (const auto& c : cases)
    {
        auto& panel = c.show();
        setParameter (c.thresholdId, 40.0f);
        // The lanes draw from the published snapshot, which the engine's own timer publishes.
        ASSERT_TRUE (waitUntil ([this, &c]
        {
            const auto context = engine.messageThreadLaneContext_();
            return context.snapshot != nullptr && context.snapshot->laneParams[(size_t) c.lane].pass.threshold == 40;
        })) << c.what;
        for (int i = 0; i < 3; ++i)
            editor->timerCallback();
        steps().resized();
        pumpAll();
        ASSERT_TRUE (panel.isShowing()) << c.what;
        ASSERT_GT (panel.getHeight(), 40) << c.what;

        // Value 40 sits at 60 % of the drawing height H = height - 8, which starts 4 px down.
        const float H = (float) (panel.getHeight() - 8);
        const float yT = 0.6f * H + 4.0f;
        const float farRight = (float) panel.getWidth() - 6.0f;
        const juce::String expected = juce::String (c.title) + " threshold\n";

        for (const float dy : { 0.0f, 3.0f, -3.0f })
        {
            const auto text = hoverAt (panel, { farRight, yT + dy });
            EXPECT_TRUE (text.startsWith (expected)) << c.what << ", " << dy << " px off the line: [" << text << "]";
        }
        const auto below = hoverAt (panel, { farRight, yT + 12.0f });
        EXPECT_FALSE (below.startsWith (expected)) << c.what << ", 12 px under the line: [" << below << "]";
    }
}

TEST_F (LanesInEditor, EachAutomationTargetChangeIsOneStepAndOneLedgerEvent)
{
    openOnDesktop();
    showAutomationLane (1);
    auto& form = steps().getAutomationControls();
    ASSERT_TRUE (form.typeButton.isShowing());
    engine.undoManager.clearHistory();
    const auto eventsBefore = engine.originLedger.events.size();
    const auto handBefore = engine.originLedger.counts[0];

    // The library's own definitions, as its button lists them: Brightness (controller 74) of
    // the MIDI 1.0 controllers.
    const auto database = Gui::MidiLibrary::databaseFile();
    const auto brightness = itemIdAt (Gui::MidiLibrary::buildMenu (database, {}), "General MIDI/MIDI 1.0 Controllers/", "Brightness");
    ASSERT_GE (brightness, 1) << database.getFullPathName();

    // The six changes a user makes from the form's menus: Channel 5, Device Channel, the type
    // Aftertouch (menu id type + 1), then the library's Brightness from its definitions, its
    // generic Control 7 and Pitchbend.
    const std::function<void()> changes[] {
        [&form] { form.handleChannelChoice (5); },
        [&form] { form.handleChannelChoice (17); },
        [&form] { form.handleTypeChoice (6); },
        [this, &form, &database, brightness]
        {
            form.handleLibraryChoice (brightness, database);
            const auto lane = ostrel::laneEdit::findAutomationLane (engine.state, "automat1");
            EXPECT_EQ (lane.getProperty ("name").toString(), "Brightness");
            EXPECT_EQ ((int) lane.getProperty ("number"), 74);
        },
        [&form] { form.handleLibraryChoice (Gui::MidiLibrary::ItemIds::firstGeneric - 7, {}); },
        [&form] { form.handleLibraryChoice (Gui::MidiLibrary::ItemIds::pitchbend, {}); },
    };
    int n = 0;
    for (const auto& change : changes)
    {
        change();
        pumpAll();
        ++n;
        EXPECT_EQ (undoSteps(), n) << "change " << n;
        EXPECT_EQ (engine.originLedger.events.size(), eventsBefore + (size_t) n) << "change " << n;
        if (! engine.originLedger.events.empty())
        {
            const auto& newest = engine.originLedger.events.back();
            EXPECT_EQ (newest.kind, 0) << "by hand, change " << n;
            EXPECT_EQ (newest.detail, "automation-change") << "change " << n;
        }
        // The History lists the step as the form's change.
        EXPECT_EQ (Gui::gestureLabel (newestTransaction().first, newestTransaction().second), "Automation: change") << "change " << n;
    }
    EXPECT_EQ (engine.originLedger.counts[0], handBefore + 6);

    const auto lane = ostrel::laneEdit::findAutomationLane (engine.state, "automat1");
    EXPECT_EQ ((int) lane.getProperty ("type"), 6);
    EXPECT_EQ (lane.getProperty ("name").toString(), "Pitchbend");
}

TEST_F (LanesInEditor, TheTypeButtonShowsEveryTypeNameWholeAtTheDefaultSize)
{
    openOnDesktop();
    showAutomationLane (1);
    auto& form = steps().getAutomationControls();
    ASSERT_TRUE (form.typeButton.isShowing());

    for (int type = 0; type <= 6; ++type)
    {
        engine.setLaneProperty ("automat1", "type", type);
        form.channelText (11);
        editor->timerCallback();
        pumpAll();
        const juce::String name (Gui::AutomationControlsPanel::typeNames[(size_t) type]);
        ASSERT_EQ (form.typeButton.getButtonText(), name);
        // The look-and-feel notes the full text on a button whose shown text it shortened.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, form.typeButton.getWidth()), juce::jmax (1, form.typeButton.getHeight()), true);
        juce::Graphics g (image);
        form.typeButton.paintEntireComponent (g, false);
        EXPECT_FALSE (form.typeButton.getProperties().contains ("ostrelFullText"))
            << name << " is shortened in a button " << form.typeButton.getWidth() << " px wide";
    }
    writeRender (*editor, "editor-automation-type-default");
}

TEST_F (LanesInEditor, LaneViewsAtTheDefaultAndTheMinimumSize)
{
    // Pictures for the eye ($OSTREL_RENDER_DIR, else the build's gallery folder): the automation
    // view with its form, and a deviation lane with the generator panel's pass controls.
    openOnDesktop();
    engine.setLaneProperty ("automat1", "name", "Cutoff");
    engine.setLaneProperty ("automat1", "type", 6);
    const juce::Point<int> defaultSize (editor->getWidth(), editor->getHeight());
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    const juce::Point<int> minimumSize (constrainer->getMinimumWidth(), constrainer->getMinimumHeight());

    for (const auto& [size, name] : { std::pair { defaultSize, juce::String ("default") }, std::pair { minimumSize, juce::String ("minimum") } })
    {
        editor->setSize (size.x, size.y);
        pumpAll();
        showAutomationLane (1);
        // The settings column, and the form in it, give way at the smallest sizes.
        if (auto& form = steps().getAutomationControls(); form.typeButton.isShowing())
            EXPECT_TRUE (form.getLocalBounds().contains (form.typeButton.getBounds())) << name;
        writeRender (*editor, "editor-lanes-automation-" + name);

        editor->showSidepanel (views().showAlgorithmicGenerator_, "algorithmic-generator", nullptr, true);
        steps().setShowAutomation (false, false);
        steps().setFocusLane (7, false);
        steps().setShowDeviation (true, false);
        for (int i = 0; i < 3; ++i)
        {
            generator().tick();
            editor->timerCallback();
        }
        pumpAll();
        writeRender (*editor, "editor-lanes-deviation-" + name);
        editor->closeSidepanel();
        pumpAll();
    }
}


