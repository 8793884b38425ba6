// Side panels as view state: opening, showing and closing them as undo steps of their own, the
// side-panel menu, and the change messages that reach them from the toolbars.

#include "EditorFixture.h"

#include "Editor/EditorCommandIds.h"
#include "Style/Menus.h"

using namespace editortest;

namespace
{
struct SidePanels : EditorTest
{
    void closeAll()
    {
        for (const auto* flag : { "showAlgorithmicGenerator", "showClips", "showHistory", "showManual", "showOrigin",
                                  "showPlugins", "showHardware", "showPrivate" })
            engine.state.setProperty (flag, 0, nullptr);
        editor->refreshAllViews();
    }

    juce::StringArray menuTexts (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().isSeparator ? juce::String ("--") : it.getItem().text);
        return texts;
    }


    void sendBottom (const char* action)
    {
        editor->bottomToolbarFactory.lastAction = action;
        editor->bottomToolbarFactory.sendChangeMessage();
    }
};
} // namespace

TEST_F (SidePanels, ToggleOpensAndClosesAsNamedSteps)
{
    open();
    closeAll();
    const auto steps = undoSteps();

    ASSERT_TRUE (perform (ostrel::commands::clipsPanel));
    EXPECT_EQ ((int) engine.state["showClips"], 1);
    EXPECT_EQ (newestTransaction(), named ("view-toggle-clips-panel", "on"));
    EXPECT_NE (editor->rightDock.dock.findEntry ("clips"), nullptr);

    ASSERT_TRUE (perform (ostrel::commands::clipsPanel));
    EXPECT_EQ ((int) engine.state["showClips"], 0);
    EXPECT_EQ (newestTransaction(), named ("view-toggle-clips-panel", "off"));
    EXPECT_EQ (editor->rightDock.dock.findEntry ("clips"), nullptr);
    EXPECT_EQ (undoSteps(), steps + 2);
    EXPECT_EQ (editor->layoutChangeDepth, 0);

    const std::pair<int, const char*> commands[] = {
        { ostrel::commands::generatorPanel, "view-toggle-algorithmic-generator-panel" },
        { ostrel::commands::historyPanel, "view-toggle-history-panel" },
        { ostrel::commands::manualPanel, "view-toggle-manual-panel" },
        { ostrel::commands::creditsPanel, "view-toggle-origin-panel" },
    };
    for (const auto& [command, transaction] : commands)
    {
        perform (command);
        EXPECT_EQ (newestTransaction(), named (transaction, "on"));
    }
}

TEST_F (SidePanels, ACollapsedOrParkedPanelIsBroughtIntoViewNotClosed)
{
    open();
    closeAll();
    perform (ostrel::commands::clipsPanel);
    perform (ostrel::commands::historyPanel);
    const auto* clips = editor->rightDock.dock.findEntry ("clips");
    ASSERT_NE (clips, nullptr);
    editor->rightDock.dock.concertina.setPanelSize (clips->content, 0, false);
    ASSERT_EQ (clips->content->getHeight(), 0);

    const auto steps = undoSteps();
    perform (ostrel::commands::clipsPanel);
    EXPECT_EQ ((int) engine.state["showClips"], 1);
    EXPECT_EQ (undoSteps(), steps) << "no step for bringing a panel into view";
    EXPECT_GT (editor->rightDock.dock.findEntry ("clips")->content->getHeight(), 0);

    // Parked by a narrow window: the panel stays on, no step opens.
    editor->rightDock.sidePanelsHidden = true;
    perform (ostrel::commands::historyPanel);
    EXPECT_EQ ((int) engine.state["showHistory"], 1);
    EXPECT_EQ (undoSteps(), steps);
    editor->rightDock.sidePanelsHidden = false;
}

TEST_F (SidePanels, ShowingWithTheUndoManagerIsAStepOfItsOwn)
{
    open();
    closeAll();
    perform (ostrel::commands::macros);
    const auto macros = (int) engine.state["showMacros"];
    const auto steps = undoSteps();

    editor->openAlgorithmicGeneratorPanel();
    EXPECT_EQ ((int) engine.state["showAlgorithmicGenerator"], 1);
    EXPECT_EQ (undoSteps(), steps + 1);
    EXPECT_EQ (newestTransaction(), named ("view-toggle-algorithmic-generator-panel", "on"));

    // One undo takes the panel back and leaves the user's last step alone.
    engine.undo();
    EXPECT_EQ ((int) engine.state["showAlgorithmicGenerator"], 0);
    EXPECT_EQ ((int) engine.state["showMacros"], macros);

    // Without an undo manager the show is no step at all.
    const auto before = undoSteps();
    editor->showSidepanel (views().showClips_, "clips", nullptr, false);
    EXPECT_EQ ((int) engine.state["showClips"], 1);
    EXPECT_EQ (undoSteps(), before);
}

TEST_F (SidePanels, CloseAllIsOneStepAndNothingWhenNoneIsDocked)
{
    open();
    closeAll();
    const auto steps = undoSteps();
    editor->closeSidepanel();
    EXPECT_EQ (undoSteps(), steps);

    perform (ostrel::commands::clipsPanel);
    perform (ostrel::commands::manualPanel);
    engine.state.setProperty ("showPlugins", 1, nullptr);
    editor->closeSidepanel();
    EXPECT_EQ (newestTransaction(), named ("view-close-sidepanel", ""));
    EXPECT_EQ (undoSteps(), steps + 3);
    for (const auto* flag : { "showClips", "showManual", "showPlugins" })
        EXPECT_EQ ((int) engine.state[flag], 0) << flag;
    EXPECT_TRUE (editor->rightDock.dock.getEntries().empty());

    // A header's close button closes its own panel.
    perform (ostrel::commands::historyPanel);
    editor->closeSidepanelById ("history");
    EXPECT_EQ (newestTransaction(), named ("view-close-history-panel", ""));
    EXPECT_EQ ((int) engine.state["showHistory"], 0);
    const auto unknown = undoSteps();
    editor->closeSidepanelById ("somewhere");
    EXPECT_EQ (undoSteps(), unknown);
}

TEST_F (SidePanels, TheMenuOffersTheFivePanelsAndClosingThemWhileAnyIsDocked)
{
    open();
    closeAll();
    EXPECT_EQ (menuTexts (editor->sidepanelMenu()).joinIntoString ("|"), "Generator|Clips|History|Manual|Credits");

    perform (ostrel::commands::historyPanel);
    auto menu = editor->sidepanelMenu();
    EXPECT_EQ (menuTexts (menu).joinIntoString ("|"), "Generator|Clips|History|Manual|Credits|--|Close the sidepanel");

    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        ids.push_back (it.getItem().isSeparator ? 0 : it.getItem().itemID);
    EXPECT_EQ (ids, (std::vector<int> { 0x202f, 0x2063, 0x2065, 0x206b, 0x2064, 0, 34 }));
}

TEST_F (SidePanels, TheToolbarsButtonsReachThePanelsThroughTheirMessages)
{
    // The keyboard starts hidden: a shown one that the short window parked would be brought
    // back by its button rather than hidden.
    engine.state.setProperty ("showKeyboard", 0, nullptr);
    settings().setValue (ostrel::settings::showKeyboard.name, 0);
    open();
    closeAll();

    // Two clicks before the messages arrive toggle once.
    sendBottom ("clips");
    sendBottom ("clips");
    pumpAll();
    EXPECT_EQ ((int) engine.state["showClips"], 1);
    EXPECT_TRUE (editor->bottomToolbarFactory.lastAction.isEmpty());

    // With panels showing, the side-panel button closes them.
    sendBottom ("sidepanel");
    pumpAll();
    EXPECT_EQ ((int) engine.state["showClips"], 0);
    EXPECT_EQ (newestTransaction(), named ("view-close-sidepanel", ""));

    // With none docked, it offers the menu. Counted as asked for: on a slow virtual display the
    // menu's own window may close itself again before the test looks.
    const auto menusBefore = ostrel::menu::shownCount();
    sendBottom ("sidepanel");
    guitest::pumpUntil ([this] { return editor->bottomToolbarFactory.lastAction.isEmpty(); });
    EXPECT_EQ (ostrel::menu::shownCount(), menusBefore + 1);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpAll();

    sendBottom ("keyboard");
    const auto keyboard = value (views().showKeyboard_);
    pumpAll();
    EXPECT_EQ (value (views().showKeyboard_), keyboard == 0 ? 1 : 0);
    EXPECT_EQ (newestTransaction().first, "view-toggle-keyboard");
    EXPECT_EQ (editor->bottomToolbarFactory.lastAction, "keyboard") << "this word stays";
}

TEST_F (SidePanels, UndoAndRedoButtonsFollowTheHistory)
{
    open();
    HideableToolbarButton undo (11, "undo", std::make_unique<juce::DrawableComposite>(), nullptr),
        redo (12, "redo", std::make_unique<juce::DrawableComposite>(), nullptr);
    editor->topToolbarFactory.undoButton = &undo;
    editor->topToolbarFactory.redoButton = &redo;
    engine.undoManager.clearHistory();

    perform (ostrel::commands::macros);
    engine.undoManager.sealPendingTransaction();
    // The buttons name the step as the history list does: the gesture label, then the detail.
    const auto detail = ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).detail;
    const auto label = detail.isEmpty() ? juce::String ("View: macros") : "View: macros " + detail;
    engine.undoManager.sendChangeMessage();
    pumpAll();
    EXPECT_TRUE (undo.isEnabled());
    EXPECT_EQ (undo.getTooltip(), "Undo");
    EXPECT_EQ (undo.getProperties()["ostrelHolds"].toString(), label);
    EXPECT_FALSE (redo.isEnabled());
    EXPECT_FALSE (redo.getProperties().contains ("ostrelHolds"));

    engine.undo();
    engine.undoManager.sendChangeMessage();
    pumpAll();
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_FALSE (undo.getProperties().contains ("ostrelHolds"));
    EXPECT_TRUE (redo.isEnabled());
    EXPECT_EQ (redo.getTooltip(), "Redo");
    EXPECT_EQ (redo.getProperties()["ostrelHolds"].toString(), label);

    editor->topToolbarFactory.undoButton = nullptr;
    editor->topToolbarFactory.redoButton = nullptr;
}

TEST_F (SidePanels, EngineMessagesRefreshTheLanesOnceAndSetTheTemperature)
{
    open();
    // The temperature item's own change handling applies what the factory hands it.
    juce::Slider temperature;
    temperature.setRange (1.0, 5.0);
    editor->bottomToolbarFactory.setTemperatureValue = [&temperature] (float value)
    { temperature.setValue (value, juce::sendNotificationAsync); };

    engine.changeReason = "lanes-changed";
    engine.changeCount = 0;
    editor->refreshPending = false;
    editor->handleChange (&engine);
    EXPECT_FALSE (editor->refreshPending) << "nothing changed";

    engine.changeCount = 2;
    editor->handleChange (&engine);
    EXPECT_TRUE (editor->refreshPending);
    EXPECT_EQ (engine.changeCount, 0);

    engine.generatorTemperature = 3.5f;
    engine.changeNotice = "temperature-changed";
    editor->handleChange (&engine);
    pumpAll();
    EXPECT_DOUBLE_EQ (temperature.getValue(), 3.5);

    editor->bottomToolbarFactory.setTemperatureValue = nullptr;
    editor->handleChange (&engine);
}

TEST_F (SidePanels, TheTopToolbarsWordsCopyTheStateAndAskForANewPreset)
{
    open();
    auto& top = editor->topToolbarFactory;

    // "copy": the whole state goes to the clipboard as the state's XML (written by a worker, then
    // put on the clipboard on the message thread); the word stays.
    const int writes = clipboard->writeCount;
    top.lastAction = "copy";
    top.sendChangeMessage();
    for (int wait = 0; wait < 500 && clipboard->writeCount == writes; ++wait)
    {
        pumpAll();
        juce::Thread::sleep (10);
    }
    EXPECT_EQ (clipboard->writeCount, writes + 1);
    const auto copied = juce::parseXML (clipboard->text);
    ASSERT_NE (copied, nullptr);
    EXPECT_TRUE (copied->hasTagName (engine.state.getType().toString())) << copied->getTagName();
    EXPECT_EQ (top.lastAction, "copy");

    // "new": the New Preset question, and nothing more until it is answered.
    const auto steps = undoSteps();
    top.lastAction = "new";
    top.sendChangeMessage();
    pumpAll();
    auto* modal = juce::ModalComponentManager::getInstance();
    ASSERT_EQ (modal->getNumModalComponents(), 1);
    auto* alert = dynamic_cast<juce::AlertWindow*> (modal->getModalComponent (0));
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "New Preset");
    EXPECT_EQ (undoSteps(), steps);
    alert->exitModalState (0);
    pumpAll();
    EXPECT_EQ (undoSteps(), steps);
}
