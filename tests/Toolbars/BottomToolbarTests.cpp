// The bottom toolbar's factory over a real engine: its item sets, the die's faces, target,
// colours and texts, the change messages, the generate menu per view, and pictures of the bar.

#include "FactoryFixture.h"
#include "ToolbarTestItems.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Toolbars/Bottom/BottomToolbarItemFactory.h"
#include "GuiTestRuntime.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Style/Icons.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct BottomToolbarTest : toolbartest::FactoryFixture
{
    void show (const char* key, int value) { engine.state.setProperty (key, value, nullptr); }

    void view (int which) // 0 melodic, 1 rhythm, 2 chord
    {
        engine.chordViewShown = which == 2;
        engine.rhythmViewShown = which == 1;
    }

    static juce::Colour pixelAtCentre (juce::Component& c)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
    }
};
} // namespace

TEST_F (BottomToolbarTest, ItemSets)
{
    juce::Array<int> defaults, all;
    factory.getDefaultItemSet (defaults);
    factory.getAllToolbarItemIds (all);

    EXPECT_EQ (defaults.size(), 36);
    EXPECT_EQ (defaults.getFirst(), -2);
    EXPECT_EQ (defaults.getLast(), -2);
    EXPECT_EQ (all.size(), 26);
    EXPECT_EQ (all[23], -1);
    EXPECT_EQ (all[24], -2);
    EXPECT_EQ (all[25], -3);

    EXPECT_EQ (factory.createItem (5), nullptr);
    EXPECT_EQ (factory.createItem (99), nullptr);
}

TEST_F (BottomToolbarTest, DieFaceTableIsEveryOrientationOnce)
{
    std::set<std::array<int, 3>> seen;
    for (const auto& face : Gui::BottomToolbarItemFactory::dieFaceTable)
    {
        // The three faces seen from a corner are never opposite ones (which sum to 7).
        EXPECT_NE (face[0] + face[1], 7);
        EXPECT_NE (face[0] + face[2], 7);
        EXPECT_NE (face[1] + face[2], 7);
        seen.insert ({ face[0], face[1], face[2] });
    }
    EXPECT_EQ (seen.size(), 24u);
    EXPECT_EQ (seen.count ({ 1, 4, 2 }), 1u);
    EXPECT_EQ (Gui::BottomToolbarItemFactory::dieFaceTable[0][1], 4);
}

TEST_F (BottomToolbarTest, EachNewDieShowsTheNextFaceAndTheFactoryKeepsTheLatest)
{
    std::vector<std::unique_ptr<juce::ToolbarItemComponent>> dice;
    for (int i = 0; i < 25; ++i)
    {
        dice.emplace_back (factory.createItem (4));
        EXPECT_EQ (factory.generateDie, dice.back().get());
        EXPECT_EQ (factory.shownDieFace(), i % 24) << i;
    }
}

TEST_F (BottomToolbarTest, DieTargetColoursAndTexts)
{
    std::unique_ptr<juce::ToolbarItemComponent> die (factory.createItem (4));

    struct Case
    {
        int view, deviation, automation, focus, voice, rhythmLane;
        int kind, lane;
        const char* titleStart;
    };
    const Case cases[] = {
        { 0, 0, 1, -1, -1, -1, 1, -1, "Generate Automation values" },
        { 0, 1, 0, 12, -1, -1, 2, 12, "Re-roll " },
        { 0, 1, 1, -1, -1, -1, 1, -1, "Generate Automation values" }, // no focused lane
        { 0, 1, 0, -1, -1, -1, 0, -1, "Generate the melodic line" },
        { 0, 1, 0, 43, -1, -1, 0, -1, "Generate the melodic line" }, // beyond the lanes
        { 1, 1, 0, -1, 21, 0, 0, -1, "Generate Rhythm" },            // voice out of range
        { 1, 1, 1, -1, 21, 0, 1, -1, "Generate Automation values" },
        { 1, 1, 0, -1, 3, 2, 2, 2, "Re-roll " },
        { 2, 0, 0, -1, -1, -1, 0, -1, "Generate Chord progression" },
    };

    for (const auto& c : cases)
    {
        view (c.view);
        show ("showDeviation", c.deviation);
        show ("showAutomation", c.automation);
        show ("focusLane", c.focus);
        show ("currentRhythmVoice", c.voice);
        show ("currentRhythmDeviation", c.rhythmLane);

        const auto target = factory.dieTarget();
        EXPECT_EQ (target.kind, c.kind) << c.view << " " << c.focus;
        EXPECT_EQ (target.lane, c.lane) << c.view << " " << c.focus;
        const auto [tooltip, holds] = factory.dieTexts();
        EXPECT_TRUE (tooltip.startsWith (c.titleStart)) << tooltip;
        EXPECT_TRUE (tooltip.endsWith (" Undo or the History panel takes it back.")) << tooltip;
    }

    // An automation lane, or the automation lanes: the neutral colour, with its shade.
    view (0);
    show ("showDeviation", 1);
    show ("focusLane", 12);
    EXPECT_EQ (factory.dieColours().first, 0xFF9C27B0u);
    show ("showDeviation", 0);
    show ("showAutomation", 1);
    EXPECT_EQ (factory.dieColours().first, 0xFF9C27B0u);
    EXPECT_EQ (factory.dieColours().second, Gui::contrastShade (juce::Colour (0xFF9C27B0u)).getARGB());

    // The die's body shows that colour at its centre; the step grid, not the whole window, is
    // asked to redraw.
    engine.stepsViewDirty.store (false);
    engine.repaintRequested.store (false);
    factory.refreshDie();
    EXPECT_TRUE (engine.stepsViewDirty.load());
    EXPECT_FALSE (engine.repaintRequested.load());
    die->setBounds (0, 0, 40, 40);
    EXPECT_EQ (pixelAtCentre (*die).getARGB(), 0xFF9C27B0u);

    // Phrase lines of the melodic die.
    show ("showAutomation", 0);
    const char* lines[] = { "phrase A", "phrase B", "phrases A and B" };
    for (int t = 0; t < 3; ++t)
    {
        engine.patternTarget = t;
        EXPECT_TRUE (factory.dieTexts().second.endsWith (juce::String ("\n") + lines[t]));
    }
}

TEST_F (BottomToolbarTest, AnAutomationThrowWithNoLaneInUseStillTurnsTheFace)
{
    std::unique_ptr<juce::ToolbarItemComponent> die (factory.createItem (4));
    view (0);
    show ("showAutomation", 1);
    const auto before = engine.undoManager.getUndoDescription();
    factory.throwDie (true);
    EXPECT_EQ (factory.shownDieFace(), 1);
    // Nothing written: no step of its own.
    EXPECT_EQ (engine.undoManager.getUndoDescription().upToFirstOccurrenceOf ("|", false, false),
               before.upToFirstOccurrenceOf ("|", false, false));

    // One lane of 4 steps in use: four values in one "automation-generate" step.
    factory.hooks.automationLaneSteps = [] (int lane) { return lane == 3 ? 4 : 0; };
    factory.throwDie (true);
    EXPECT_EQ (factory.shownDieFace(), 2);
    EXPECT_TRUE (engine.undoManager.getUndoDescription().startsWith ("automation-generate"))
        << engine.undoManager.getUndoDescription();
}

TEST_F (BottomToolbarTest, ASingleLaneThrowRollsThatLaneAndKeepsTheFace)
{
    std::unique_ptr<juce::ToolbarItemComponent> die (factory.createItem (4));
    view (0);
    show ("showDeviation", 1);
    show ("focusLane", 12); // automation lane 2
    factory.throwDie (true);
    EXPECT_EQ (factory.shownDieFace(), 0);
    EXPECT_TRUE (engine.undoManager.getUndoDescription().startsWith ("automation-randomise"))
        << engine.undoManager.getUndoDescription();
    EXPECT_TRUE (factory.dieThrown);
}

TEST_F (BottomToolbarTest, ChangeMessagesCoalesce)
{
    struct Listener : juce::ChangeListener
    {
        juce::StringArray seen;
        Gui::BottomToolbarItemFactory* factory = nullptr;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { seen.add (factory->lastAction); }
    } listener;
    listener.factory = &factory;
    factory.addChangeListener (&listener);

    std::unique_ptr<juce::ToolbarItemComponent> clips (factory.createItem (16));
    std::unique_ptr<juce::ToolbarItemComponent> keyboard (factory.createItem (21));
    dynamic_cast<juce::Button*> (clips.get())->triggerClick();
    dynamic_cast<juce::Button*> (keyboard.get())->triggerClick();
    guitest::pumpAll();
    factory.removeChangeListener (&listener);

    EXPECT_EQ (listener.seen, juce::StringArray ("keyboard"));
}

TEST_F (BottomToolbarTest, SidePanelTooltip)
{
    std::unique_ptr<juce::ToolbarItemComponent> item (factory.createItem (30));
    auto* button = dynamic_cast<BarIconButton*> (item.get());
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getTooltip(), "Choose a panel to open");

    int state = 1;
    factory.hooks.sidePanelState = [&state] { return state; };
    EXPECT_EQ (button->getTooltip(), "Show the sidepanel");
    state = 2;
    EXPECT_EQ (button->getTooltip(), "Close the sidepanel");
    state = 0;
    EXPECT_EQ (button->getTooltip(), "Choose a panel to open");
}

TEST_F (BottomToolbarTest, GenerateMenuIdsPerView)
{
    const auto idsOf = [] (const juce::PopupMenu& menu)
    {
        std::set<int> ids;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID > 0) // the action item carries an id of its own
                ids.insert (it.getItem().itemID);
        return ids;
    };

    view (0);
    EXPECT_EQ (idsOf (factory.buildGenerateMenu()),
               (std::set<int> { 10, 11, 12, 20, 21, 22, 23, 24, 30, 31, 32, 33, 75, 76 }));
    view (1);
    EXPECT_EQ (idsOf (factory.buildGenerateMenu()), (std::set<int> { 20, 21, 22, 23, 24, 72, 73, 74 }));
    view (2);
    EXPECT_EQ (idsOf (factory.buildGenerateMenu()),
               (std::set<int> { 20, 21, 22, 23, 24, 30, 31, 32, 33, 60, 70, 71 }));

    // Temperature ticks: 1.0 conservative, 4.0 chaos, 0.9 none.
    const auto ticked = [&] (float t)
    {
        engine.generatorTemperature = t;
        const auto menu = factory.buildGenerateMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID >= 30 && it.getItem().itemID <= 33 && it.getItem().isTicked)
                return it.getItem().itemID;
        return 0;
    };
    EXPECT_EQ (ticked (1.0f), 30);
    EXPECT_EQ (ticked (4.0f), 33);
    EXPECT_EQ (ticked (0.9f), 0);
}

TEST_F (BottomToolbarTest, StepAndTemperatureChoicesChangeTheEngine)
{
    view (1);
    engine.generatorSteps = 16;
    factory.handleGenerateResult (23); // 64 steps in the rhythm view: not the melodic count
    EXPECT_EQ (engine.generatorSteps, 16);

    view (0);
    factory.handleGenerateResult (23);
    EXPECT_EQ (engine.generatorSteps, 64);
    factory.handleGenerateResult (33);
    EXPECT_FLOAT_EQ (engine.generatorTemperature, 5.0f);
}

TEST_F (BottomToolbarTest, TheDieCarriesAContextOpenerAndAnEmptyOneRemovesIt)
{
    std::unique_ptr<juce::ToolbarItemComponent> die (factory.createItem (4));
    const auto hasOpener = [&die] { return die->getProperties().contains (ostrel::props::ostrelContextOpener); };
    EXPECT_TRUE (hasOpener());

    // Storing an empty opener gives the component back its ordinary context menu.
    ostrel::detail::attachContextOpener (*die, {});
    EXPECT_FALSE (hasOpener());
    ostrel::detail::attachContextOpener (*die, {});
    EXPECT_FALSE (hasOpener());
}
