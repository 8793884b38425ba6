// What the commands do: view toggles as named undo steps with their settings keys, the lane and
// sequencer views, grid navigation, the pastes, New Pattern and the phrase commands.

#include "EditorFixture.h"

#include "Service/Presets/PresetManager.h"
#include "Service/State/StateTree.h"

using namespace editortest;

namespace
{
struct Perform : EditorTest
{
    Gui::StepsPanel& stepsPanel() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }

    /** The melodic view over a pattern of that many pages of the default page size. */
    void showMelodicPages (int pages)
    {
        engine.state.setProperty ("showChord", 0, nullptr);
        engine.state.setProperty ("showRhythm", 0, nullptr);
        stepsPanel().setPatternSteps (pages * stepsPanel().getGrid().pageSize);
        engine.publishEngineSnapshot_ (false);
        stepsPanel().updateGridGeometry();
    }

    /** The page the grid shows: it takes a new page at its next layout. */
    int shownPage()
    {
        stepsPanel().updateGridGeometry();
        return stepsPanel().getGrid().shownPage;
    }

    /** A state whose own document is on the clipboard, as a copy of another instance would be. */
    juce::String documentOf (const juce::ValueTree& tree)
    {
        const auto xml = tree.createXml();
        return xml->toString();
    }
};
} // namespace

TEST_F (Perform, EachViewToggleIsOneNamedStepThatWritesItsSetting)
{
    open();
    struct Row
    {
        int id;
        const char* flag;
        const char* transaction;
        const char* settingsKey; // empty: none
    };
    const Row rows[] = {
        { 0x2020, "showEditor", "view-toggle-editor", "show/editor" },
        { 0x2023, "showMacros", "view-toggle-macros", "show/macros" },
        { 0x2025, "showGutter", "view-toggle-gutter", "show/gutter" },
        { 0x2066, "showFlowStrip", "view-toggle-flow-strip", "" },
    };
    for (const auto& row : rows)
    {
        engine.state.setProperty (row.flag, 0, nullptr);
        const auto steps = undoSteps();

        ASSERT_TRUE (perform (row.id));
        EXPECT_EQ ((int) engine.state[row.flag], 1) << row.flag;
        EXPECT_EQ (newestTransaction(), named (row.transaction, "on"));
        EXPECT_EQ (undoSteps(), steps + 1);
        if (juce::String (row.settingsKey).isNotEmpty())
            EXPECT_EQ (settings().getIntValue (row.settingsKey, -1), 1) << row.settingsKey;

        ASSERT_TRUE (perform (row.id));
        EXPECT_EQ ((int) engine.state[row.flag], 0);
        EXPECT_EQ (newestTransaction(), named (row.transaction, "off"));
        EXPECT_EQ (undoSteps(), steps + 2);
        if (juce::String (row.settingsKey).isNotEmpty())
            EXPECT_EQ (settings().getIntValue (row.settingsKey, -1), 0);

        // Undo brings the flag back; the setting keeps what the toggle wrote.
        engine.undo();
        EXPECT_EQ ((int) engine.state[row.flag], 1) << row.flag;
        if (juce::String (row.settingsKey).isNotEmpty())
            EXPECT_EQ (settings().getIntValue (row.settingsKey, -1), 0);
        EXPECT_EQ (editor->layoutChangeDepth, 0);
    }
}

TEST_F (Perform, AspectsStepThroughFiveStatesOneUndoStepEach)
{
    open();
    engine.state.setProperty ("showEditor", 0, nullptr);
    engine.state.setProperty ("showAspects", 0, nullptr);
    const auto steps = undoSteps();

    struct Step
    {
        const char* detail;
        int editor, aspects;
    };
    const Step expected[] = {
        { "mono lane", 0, 1 }, { "all lanes", 0, 2 }, { "editor, mono lane", 1, 1 }, { "editor, all lanes", 1, 2 }, { "off", 0, 0 },
    };
    int n = 0;
    for (const auto& step : expected)
    {
        ASSERT_TRUE (perform (0x2021));
        ++n;
        EXPECT_EQ (newestTransaction(), named ("view-toggle-aspects", step.detail));
        EXPECT_EQ ((int) engine.state["showEditor"], step.editor) << step.detail;
        EXPECT_EQ ((int) engine.state["showAspects"], step.aspects) << step.detail;
        EXPECT_EQ (undoSteps(), steps + n);
        // The setting holds every state, 2 ("every lane") included.
        EXPECT_EQ (settings().getIntValue ("show/aspects", -1), step.aspects);
        EXPECT_EQ (settings().getIntValue ("show/editor", -1), step.editor);
    }
}

TEST_F (Perform, TheAspectsSettingReadsBackEveryLane)
{
    settings().setValue ("show/aspects", 2);
    EXPECT_EQ (engine.globalSettings.getUserSettings()->get (ostrel::settings::showAspects), 2);
    settings().setValue ("show/aspects", 7);
    EXPECT_EQ (engine.globalSettings.getUserSettings()->get (ostrel::settings::showAspects), 2);
    settings().setValue ("show/aspects", -3);
    EXPECT_EQ (engine.globalSettings.getUserSettings()->get (ostrel::settings::showAspects), 0);
    settings().removeValue ("show/aspects");
}

TEST_F (Perform, TheFlowComesBackAsABandAndItsCompactRowNeedsItShown)
{
    open();
    engine.state.setProperty ("showFlowStrip", 2, nullptr);
    perform (0x2066);
    EXPECT_EQ ((int) engine.state["showFlowStrip"], 0);
    perform (0x2066);
    EXPECT_EQ ((int) engine.state["showFlowStrip"], 1);

    perform (0x2067);
    EXPECT_EQ ((int) engine.state["showFlowStrip"], 2);
    EXPECT_EQ (newestTransaction(), named ("view-toggle-flow-strip-compact", "compact"));
    perform (0x2067);
    EXPECT_EQ ((int) engine.state["showFlowStrip"], 1);
    EXPECT_EQ (newestTransaction().second, "band");

    // Hidden: nothing changes and no step opens.
    engine.state.setProperty ("showFlowStrip", 0, nullptr);
    const auto steps = undoSteps();
    EXPECT_TRUE (perform (0x2067));
    EXPECT_EQ ((int) engine.state["showFlowStrip"], 0);
    EXPECT_EQ (undoSteps(), steps);
}

TEST_F (Perform, AutomationAndDeviationLanesNeverShowTogether)
{
    open();
    engine.state.setProperty ("showAutomation", 0, nullptr);
    engine.state.setProperty ("showDeviation", 1, nullptr);
    const auto steps = undoSteps();

    perform (0x2022);
    EXPECT_EQ ((int) engine.state["showAutomation"], 1);
    EXPECT_EQ ((int) engine.state["showDeviation"], 0);
    EXPECT_EQ (settings().getIntValue ("show/automation", -1), 1);
    EXPECT_EQ (settings().getIntValue ("show/deviation", -1), 0);

    perform (0x2024);
    EXPECT_EQ ((int) engine.state["showAutomation"], 0);
    EXPECT_EQ ((int) engine.state["showDeviation"], 1);
    EXPECT_EQ (settings().getIntValue ("show/automation", -1), 0);

    perform (0x2024);
    EXPECT_EQ ((int) engine.state["showDeviation"], 0);
    EXPECT_EQ (undoSteps(), steps) << "the lane views are not undo steps";
}

TEST_F (Perform, SequencerChoiceAndCycle)
{
    open();
    engine.state.setProperty ("showRhythm", 0, nullptr);
    engine.state.setProperty ("showChord", 0, nullptr);
    const auto shown = [this]
    {
        return juce::String ((int) engine.state["showRhythm"]) + juce::String ((int) engine.state["showChord"]);
    };

    // Melodic, rhythm, chord, melodic.
    perform (0x202c);
    EXPECT_EQ (shown(), "10");
    perform (0x202c);
    EXPECT_EQ (shown(), "01");
    perform (0x202c);
    EXPECT_EQ (shown(), "00");

    perform (0x206a);
    EXPECT_EQ (shown(), "10");
    EXPECT_EQ (settings().getIntValue ("show/rhythm", -1), 1);
    perform (0x2068);
    EXPECT_EQ (shown(), "01");
    perform (0x2069);
    EXPECT_EQ (shown(), "00");
    perform (0x2029);
    EXPECT_EQ (shown(), "10");
    perform (0x2029);
    EXPECT_EQ (shown(), "00");
    EXPECT_TRUE (engine.rhythmViewShown == false && engine.chordViewShown == false);
}

TEST_F (Perform, PassesTurnOnlyWhileStoppedAndPagesStopAtTheFirst)
{
    open();
    auto& steps = editor->rightDock.mainPanel.laneChips.stepsPanel;
    // The pass shown moves within the lanes' cycle, and only while the transport is stopped.
    int cycle = 1, pass = 0;
    steps.passPosition (cycle, pass);
    ASSERT_EQ (pass, 0);
    const int next = cycle > 1 ? 1 : 0;

    engine.playing.store (true);
    perform (0x2014);
    steps.passPosition (cycle, pass);
    EXPECT_EQ (pass, 0) << "the transport runs";

    engine.playing.store (false);
    perform (0x2014);
    steps.passPosition (cycle, pass);
    EXPECT_EQ (pass, next);
    perform (0x2015);
    steps.passPosition (cycle, pass);
    EXPECT_EQ (pass, 0);

    // Two pages to turn through.
    showMelodicPages (2);
    ASSERT_EQ (steps.getGrid().pageCount, 2);
    perform (0x2017);
    EXPECT_EQ (shownPage(), 0);
    perform (0x2016);
    EXPECT_EQ (shownPage(), 1);
}

TEST_F (Perform, ThePageCommandsTurnOnePageEachWayAndStopAtTheEnds)
{
    open();
    // Three pages: a turn back from the last lands on the middle one, not on the first, and the
    // ends hold.
    showMelodicPages (3);
    ASSERT_EQ (stepsPanel().getGrid().pageCount, 3);

    const struct
    {
        int command;
        int page;
    } turns[] = { { 0x2016, 1 }, { 0x2016, 2 }, { 0x2016, 2 }, { 0x2017, 1 }, { 0x2017, 0 }, { 0x2017, 0 }, { 0x2016, 1 } };
    int turn = 0;
    for (const auto& t : turns)
    {
        ASSERT_TRUE (perform (t.command));
        EXPECT_EQ (shownPage(), t.page) << "turn " << turn << (t.command == 0x2016 ? ": next" : ": previous");
        ++turn;
    }
}

TEST_F (Perform, DeletePresetWithoutAPresetOpensNothing)
{
    open();
    engine.presetManager->setCurrentName ({}, nullptr);
    EXPECT_TRUE (perform (0x2008));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (Perform, NewPatternKeepsWhatLivesBesideThePatternAndOneUndoGivesBackTheOldTree)
{
    open();
    auto& state = engine.state;
    for (const auto* type : { "ledger", "sounds" })
        if (! state.getChildWithName (type).isValid())
            state.appendChild (juce::ValueTree (type).setProperty ("mark", type, nullptr), nullptr);
    state.getOrCreateChildWithName ("unifiedLocal", nullptr).setProperty ("role", 2, nullptr);
    auto variants = state.getOrCreateChildWithName ("variants", nullptr);
    juce::ValueTree stored ("variant:B03");
    stored.appendChild (juce::ValueTree ("rhythm"), nullptr);
    variants.appendChild (stored, nullptr);
    state.setProperty ("presetName", "Night Drive", nullptr);
    StateTree::findParam (state, "NOTE:LENGTH").setProperty ("value", 77, nullptr);
    // The rigs and plug-in states live in the engine's stores, beside the tree.
    engine.rigStore = juce::ValueTree ("rigs").setProperty ("mark", "rig", nullptr);
    engine.pluginStates = juce::ValueTree ("pluginStates").setProperty ("mark", "plugin", nullptr);
    engine.undoManager.clearHistory();
    const auto before = textOf (state);

    const char* keptTypes[] = { "ledger", "sounds", "unifiedLocal" };
    juce::StringArray keptBefore;
    for (const auto* type : keptTypes)
        keptBefore.add (textOf (state.getChildWithName (type)));
    const auto storedB03 = textOf (variants.getChildWithName ("variant:B03"));

    ASSERT_TRUE (perform (0x2037));
    EXPECT_EQ (newestTransaction(), named ("variant-new", "A01"));
    EXPECT_EQ (undoSteps(), 1);
    for (int i = 0; i < (int) std::size (keptTypes); ++i)
        EXPECT_EQ (firstDifference (textOf (state.getChildWithName (keptTypes[i])), keptBefore[i]), "") << keptTypes[i];
    EXPECT_EQ (textOf (state.getChildWithName ("variants").getChildWithName ("variant:B03")), storedB03)
        << "the other patterns stay";
    EXPECT_EQ (engine.rigStore["mark"].toString(), "rig");
    EXPECT_EQ (engine.pluginStates["mark"].toString(), "plugin");
    EXPECT_EQ (state["presetName"].toString(), "Night Drive") << "the preset link stays";
    EXPECT_NE ((int) StateTree::findParam (state, "NOTE:LENGTH")["value"], 77) << "the parameters start over";
    EXPECT_EQ (engine.changeReason, "new-pattern");
    const auto after = textOf (state);

    const auto lengthNow = [this]
    {
        auto* parameter = engine.apvts.getParameter ("NOTE:LENGTH");
        return std::pair (value (views().noteLength_), juce::roundToInt (parameter->convertFrom0to1 (parameter->getValue())));
    };
    const auto newLength = lengthNow();
    EXPECT_NE (newLength.first, 77);

    engine.undo();
    EXPECT_EQ (firstDifference (textOf (state), before), "");
    EXPECT_EQ (lengthNow(), std::pair (77, 77)) << "the engine and the parameter follow the tree back";
    engine.redo();
    EXPECT_EQ (firstDifference (textOf (state), after), "");
    EXPECT_EQ (lengthNow(), newLength);
}

TEST_F (Perform, PastingAWholeStateKeepsThisInstancesOwnBondMembership)
{
    open();
    auto document = engine.state.createCopy();
    document.getOrCreateChildWithName ("unifiedLocal", nullptr).setProperty ("groupId", "someone-elses-bond", nullptr);
    document.setProperty ("presetName", "Pasted", nullptr);
    clipboard->setText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + documentOf (document));

    auto own = engine.state.getOrCreateChildWithName ("unifiedLocal", nullptr);
    own.setProperty ("groupId", "my-own-bond", nullptr);
    const auto ownText = textOf (own);

    const auto steps = undoSteps();
    ASSERT_TRUE (perform (0x2005));
    EXPECT_EQ (newestTransaction().first, "paste-variant");
    EXPECT_EQ (undoSteps(), steps + 1);
    EXPECT_EQ (textOf (engine.state.getChildWithName ("unifiedLocal")), ownText);

    ASSERT_TRUE (perform (0x2002));
    EXPECT_EQ (newestTransaction().first, "paste-preset");
    EXPECT_EQ (textOf (engine.state.getChildWithName ("unifiedLocal")), ownText);
}

TEST_F (Perform, AnyOtherClipboardTextChangesNothing)
{
    open();
    juce::String deep ("<?xml version=\"1.0\"?><Ostrel>");
    for (int i = 0; i < 5000; ++i)
        deep << "<a>";
    const juce::String cases[] = {
        "",
        "plain words",
        "<?xml version=\"1.0\"?><NotOstrel/>",
        "<?xml version=\"1.0\"?><!DOCTYPE Ostrel [<!ENTITY a \"aaaa\">]><Ostrel x=\"&a;\"/>",
        deep,
        "<?xml version=\"1.0\"?><Other>" + juce::String::repeatedString ("<PARAM id=\"x\" value=\"1\"/>", 400000) + "</Other>",
        "<?xml version=\"1.0\"?><Ostrel><unclosed>",
    };
    for (const auto& text : cases)
    {
        clipboard->setText (text);
        const auto before = textOf (engine.state);
        const auto steps = undoSteps();
        for (const auto id : { 0x2005, 0x2006 })
            EXPECT_TRUE (perform (id));
        EXPECT_EQ (undoSteps(), steps) << text.substring (0, 60);
        EXPECT_EQ (firstDifference (textOf (engine.state), before), "") << text.substring (0, 60);
    }
}

TEST_F (Perform, PhraseTargetStepsThroughABAndBoth)
{
    open();
    engine.patternTarget = 0;
    for (const int expected : { 1, 2, 0, 1 })
    {
        perform (0x2036);
        EXPECT_EQ (engine.patternTarget, expected);
        EXPECT_EQ (settings().getIntValue ("pattern/target", -1), expected);
    }

    // The same target, or one above 2, changes nothing and writes nothing.
    settings().setValue ("pattern/target", 9);
    editor->setPatternTarget (1);
    editor->setPatternTarget (3);
    EXPECT_EQ (engine.patternTarget, 1);
    EXPECT_EQ (settings().getIntValue ("pattern/target", -1), 9);
}

TEST_F (Perform, FavouriteFlipsTheCurrentPhraseInTheFavouritesFile)
{
    open();
    auto& phrases = *engine.patternManager;
    phrases.setCurrentName ("Low Tide", nullptr);
    phrases.favourites.clear();
    phrases.favouritesFile().deleteFile();

    perform (0x2035);
    EXPECT_TRUE (phrases.isFavourite ("Low Tide"));
    EXPECT_TRUE (phrases.favouritesFile().existsAsFile());
    perform (0x2035);
    EXPECT_FALSE (phrases.isFavourite ("Low Tide"));
}
