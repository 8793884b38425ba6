// Every key of the editor's command set pressed through its command manager's key mappings: the
// command the key reaches, what it changes in the state's root, the global settings and the
// phrase target, in which direction, under which undo step, and that it changes nothing else.
// Expected values are the command table's, typed here.

#include "EditorFixture.h"

#include "Service/Presets/PresetManager.h"
#include "Service/State/VariantManager.h"

#include <map>

using namespace editortest;

namespace
{
struct KeyCommands : EditorTest
{
    static constexpr int cmd = juce::ModifierKeys::commandModifier;
    static constexpr int shift = juce::ModifierKeys::shiftModifier;
    static constexpr int alt = juce::ModifierKeys::altModifier;

    using Values = std::map<juce::String, juce::String>;

    /** Where a test starts: every view flag that a key reaches, at a known value. */
    static constexpr std::pair<const char*, int> startFlags[] = {
        { "showEditor", 0 },    { "showAspects", 0 },    { "showMacros", 0 },    { "showGutter", 0 },
        { "showFlowStrip", 0 }, { "showAutomation", 0 }, { "showDeviation", 0 }, { "showRhythm", 0 },
        { "showChord", 0 },     { "showKeyboard", 0 },    { "focusLane", 7 },     { "monoLane", 7 },
    };

    /** Every global setting a key may write; a test starts with none of them stored. */
    static constexpr const char* writtenSettings[] = {
        "show/editor",    "show/aspects",  "show/macros", "show/gutter", "show/automation",
        "show/deviation", "show/keyboard", "show/rhythm", "show/chord",  "pattern/target",
    };

    /** One key of the table: what it reaches and everything it changes. */
    struct Row
    {
        const char* what;
        juce::KeyPress key;
        int command;
        std::initializer_list<std::pair<const char*, int>> start; // flags beside the start flags
        Values expected;                                          // every change, nothing more
        const char* transaction;                                  // empty: no undo step
        const char* detail;
    };

    /** The state root's properties, every global setting and the phrase target, as texts. The
        window's size follows growth, which has tests of its own. */
    Values snapshot()
    {
        Values values;
        const auto& state = engine.state;
        for (int i = 0; i < state.getNumProperties(); ++i)
        {
            const auto name = state.getPropertyName (i).toString();
            if (name != "windowWidth" && name != "windowHeight")
                values["state " + name] = state[state.getPropertyName (i)].toString();
        }
        const auto& all = settings().getAllProperties();
        for (const auto& key : all.getAllKeys())
            if (! key.startsWith ("window/"))
                values["setting " + key] = all[key];
        values["phrase target"] = juce::String (engine.patternTarget);
        return values;
    }

    /** What differs between two snapshots, with the new value ("-" where the entry went away). */
    static Values changes (const Values& before, const Values& after)
    {
        Values changed;
        for (const auto& [key, value] : after)
            if (auto found = before.find (key); found == before.end() || found->second != value)
                changed[key] = value;
        for (const auto& [key, value] : before)
            if (after.find (key) == after.end())
                changed[key] = "-";
        return changed;
    }

    static juce::String describe (const Values& values)
    {
        juce::String text;
        for (const auto& [key, value] : values)
            text << "\n  " << key << " = " << value;
        return text.isEmpty() ? "\n  (nothing)" : text;
    }

    void startOver (std::initializer_list<std::pair<const char*, int>> flags = {})
    {
        for (const auto& [flag, value] : startFlags)
            engine.state.setProperty (flag, value, nullptr);
        for (const auto& [flag, value] : flags)
            engine.state.setProperty (flag, value, nullptr);
        for (auto* key : writtenSettings)
            settings().removeValue (key);
        engine.patternTarget = 0;
        auto melodic = engine.state.getChildWithName ("melodic");
        melodic.getChildWithName ("pattern").setProperty ("name", "Side A", nullptr);
        melodic.getChildWithName ("antiPattern").setProperty ("name", "Side B", nullptr);
        engine.state.setProperty ("patternName", "Side A", nullptr);
        engine.playing.store (false);
        editor->refreshAllViews();
        pumpAll();
        engine.undoManager.clearUndoHistory();
    }

    /** Presses the key where the editor listens for it: its command manager's key mappings. */
    bool press (const juce::KeyPress& key)
    {
        return editor->commandManager.getKeyMappings()->keyPressed (key, editor.get());
    }

    int commandFor (const juce::KeyPress& key)
    {
        return editor->commandManager.getKeyMappings()->findCommandForKeyPress (key);
    }
};
} // namespace

TEST_F (KeyCommands, EachKeyChangesItsFlagItsSettingAndNothingElse)
{
    open();
    const Row rows[] = {
        { "editor on", juce::KeyPress ('E', cmd, 0), 0x2020, {},
          { { "state showEditor", "1" }, { "setting show/editor", "1" } }, "view-toggle-editor", "on" },
        { "editor off", juce::KeyPress ('E', cmd, 0), 0x2020, { { "showEditor", 1 } },
          { { "state showEditor", "0" }, { "setting show/editor", "0" } }, "view-toggle-editor", "off" },
        { "macros on", juce::KeyPress ('M', cmd, 0), 0x2023, {},
          { { "state showMacros", "1" }, { "setting show/macros", "1" } }, "view-toggle-macros", "on" },
        { "macros off", juce::KeyPress ('M', cmd, 0), 0x2023, { { "showMacros", 1 } },
          { { "state showMacros", "0" }, { "setting show/macros", "0" } }, "view-toggle-macros", "off" },
        { "gutter on", juce::KeyPress ('B', cmd, 0), 0x2025, {},
          { { "state showGutter", "1" }, { "setting show/gutter", "1" } }, "view-toggle-gutter", "on" },
        { "gutter off", juce::KeyPress ('B', cmd, 0), 0x2025, { { "showGutter", 1 } },
          { { "state showGutter", "0" }, { "setting show/gutter", "0" } }, "view-toggle-gutter", "off" },
        { "aspects, one lane", juce::KeyPress ('L', cmd, 0), 0x2021, {},
          { { "state showAspects", "1" }, { "setting show/aspects", "1" }, { "setting show/editor", "0" } },
          "view-toggle-aspects", "mono lane" },
        // Leaving every lane for one: the single lane shown is the focused one.
        { "aspects with the editor, then off", juce::KeyPress ('L', cmd, 0), 0x2021, { { "showEditor", 1 }, { "showAspects", 2 } },
          { { "state showEditor", "0" }, { "state showAspects", "0" }, { "setting show/aspects", "0" },
            { "setting show/editor", "0" }, { "state monoLane", "7" } },
          "view-toggle-aspects", "off" },
        { "aspects bring the editor", juce::KeyPress ('L', cmd, 0), 0x2021, { { "showAspects", 2 } },
          { { "state showEditor", "1" }, { "state showAspects", "1" }, { "setting show/aspects", "1" },
            { "setting show/editor", "1" }, { "state monoLane", "7" } },
          "view-toggle-aspects", "editor, mono lane" },
        { "automation on", juce::KeyPress ('A', cmd, 0), 0x2022, {},
          { { "state showAutomation", "1" }, { "setting show/automation", "1" } }, "", "" },
        { "automation takes over from deviation", juce::KeyPress ('A', cmd, 0), 0x2022, { { "showDeviation", 1 } },
          { { "state showAutomation", "1" }, { "state showDeviation", "0" }, { "setting show/automation", "1" },
            { "setting show/deviation", "0" } },
          "", "" },
        { "automation off", juce::KeyPress ('A', cmd, 0), 0x2022, { { "showAutomation", 1 } },
          { { "state showAutomation", "0" }, { "setting show/automation", "0" } }, "", "" },
        { "deviation takes over from automation", juce::KeyPress ('D', cmd, 0), 0x2024, { { "showAutomation", 1 } },
          { { "state showAutomation", "0" }, { "state showDeviation", "1" }, { "setting show/automation", "0" },
            { "setting show/deviation", "1" } },
          "", "" },
        { "deviation off", juce::KeyPress ('D', cmd, 0), 0x2024, { { "showDeviation", 1 } },
          { { "state showDeviation", "0" }, { "setting show/deviation", "0" } }, "", "" },
        { "keyboard on", juce::KeyPress ('K', cmd, 0), 0x2026, {},
          { { "state showKeyboard", "1" }, { "setting show/keyboard", "1" } }, "view-toggle-keyboard", "on" },
        { "keyboard off", juce::KeyPress ('K', cmd, 0), 0x2026, { { "showKeyboard", 1 } },
          { { "state showKeyboard", "0" }, { "setting show/keyboard", "0" } }, "view-toggle-keyboard", "off" },
        { "cycle: melodic to rhythm", juce::KeyPress ('R', cmd, 0), 0x202c, {},
          { { "state showRhythm", "1" }, { "setting show/rhythm", "1" }, { "setting show/chord", "0" } }, "", "" },
        { "cycle: rhythm to chord", juce::KeyPress ('R', cmd, 0), 0x202c, { { "showRhythm", 1 } },
          { { "state showRhythm", "0" }, { "state showChord", "1" }, { "setting show/rhythm", "0" },
            { "setting show/chord", "1" } },
          "", "" },
        { "cycle: chord to melodic", juce::KeyPress ('R', cmd, 0), 0x202c, { { "showChord", 1 } },
          { { "state showChord", "0" }, { "setting show/rhythm", "0" }, { "setting show/chord", "0" } }, "", "" },
        { "the chord sequencer", juce::KeyPress ('1', cmd, 0), 0x2068, { { "showRhythm", 1 } },
          { { "state showRhythm", "0" }, { "state showChord", "1" }, { "setting show/rhythm", "0" },
            { "setting show/chord", "1" } },
          "", "" },
        { "the melodic sequencer", juce::KeyPress ('2', cmd, 0), 0x2069, { { "showRhythm", 1 } },
          { { "state showRhythm", "0" }, { "setting show/rhythm", "0" }, { "setting show/chord", "0" } }, "", "" },
        { "the rhythm sequencer", juce::KeyPress ('3', cmd, 0), 0x206a, { { "showChord", 1 } },
          { { "state showRhythm", "1" }, { "state showChord", "0" }, { "setting show/rhythm", "1" },
            { "setting show/chord", "0" } },
          "", "" },
        // The phrase list follows the side the phrases now go to.
        { "the phrase goes to B", juce::KeyPress ('T', cmd, 0), 0x2036, {},
          { { "phrase target", "1" }, { "setting pattern/target", "1" }, { "state patternName", "Side B" } }, "", "" },
        // The plug-in leaves the transport to its host; the key still belongs to the command.
        { "space in a plug-in", juce::KeyPress (juce::KeyPress::spaceKey), 0x2050, {}, {}, "", "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        ASSERT_EQ (commandFor (row.key), row.command);
        startOver (row.start);
        const auto before = snapshot();

        press (row.key);
        EXPECT_EQ (describe (changes (before, snapshot())), describe (row.expected));
        if (juce::String (row.transaction).isEmpty())
        {
            EXPECT_EQ (undoSteps(), 0) << "no undo step";
        }
        else
        {
            EXPECT_EQ (undoSteps(), 1);
            EXPECT_EQ (newestTransaction(), named (row.transaction, row.detail));
        }
        EXPECT_EQ (editor->layoutChangeDepth, 0);
    }
}

TEST_F (KeyCommands, EveryDefaultKeyReachesItsOwnCommand)
{
    open();
    const std::pair<juce::KeyPress, int> keys[] = {
        { juce::KeyPress ('C', cmd, 0), 0x2001 },
        { juce::KeyPress ('V', cmd, 0), 0x2002 },
        { juce::KeyPress ('V', cmd | shift, 0), 0x2005 },
        { juce::KeyPress ('V', cmd | alt, 0), 0x2006 },
        { juce::KeyPress ('Z', cmd, 0), 0x2003 },
        { juce::KeyPress ('Z', cmd | shift, 0), 0x2004 },
        { juce::KeyPress ('S', cmd, 0), 0x2007 },
        { juce::KeyPress ('X', cmd, 0), 0x2008 },
        { juce::KeyPress (juce::KeyPress::leftKey, cmd, 0), 0x2010 },
        { juce::KeyPress (juce::KeyPress::rightKey, cmd, 0), 0x2011 },
        { juce::KeyPress (juce::KeyPress::upKey, cmd, 0), 0x2012 },
        { juce::KeyPress (juce::KeyPress::downKey, cmd, 0), 0x2013 },
        { juce::KeyPress ('>', shift, 0), 0x2014 },
        { juce::KeyPress ('<', shift, 0), 0x2015 },
        { juce::KeyPress (juce::KeyPress::pageDownKey), 0x2016 },
        { juce::KeyPress (juce::KeyPress::pageUpKey), 0x2017 },
        { juce::KeyPress ('E', cmd, 0), 0x2020 },
        { juce::KeyPress ('L', cmd, 0), 0x2021 },
        { juce::KeyPress ('A', cmd, 0), 0x2022 },
        { juce::KeyPress ('D', cmd, 0), 0x2024 },
        { juce::KeyPress ('M', cmd, 0), 0x2023 },
        { juce::KeyPress ('B', cmd, 0), 0x2025 },
        { juce::KeyPress ('K', cmd, 0), 0x2026 },
        { juce::KeyPress ('R', cmd, 0), 0x202c },
        { juce::KeyPress ('1', cmd, 0), 0x2068 },
        { juce::KeyPress ('2', cmd, 0), 0x2069 },
        { juce::KeyPress ('3', cmd, 0), 0x206a },
        { juce::KeyPress ('G', cmd, 0), 0x2030 },
        { juce::KeyPress ('N', cmd, 0), 0x2037 },
        { juce::KeyPress ('N', cmd | shift, 0), 0x2031 },
        { juce::KeyPress (']', cmd, 0), 0x2033 },
        { juce::KeyPress ('[', cmd, 0), 0x2034 },
        { juce::KeyPress ('F', cmd, 0), 0x2035 },
        { juce::KeyPress ('T', cmd, 0), 0x2036 },
        { juce::KeyPress ('W', cmd, 0), 0x2041 }, // in a plug-in
        { juce::KeyPress (juce::KeyPress::spaceKey), 0x2050 },
    };
    for (const auto& [key, id] : keys)
        EXPECT_EQ (commandFor (key), id) << key.getTextDescription();
    // Without its modifier a letter is no command.
    for (const auto letter : { 'C', 'E', 'M', 'Z', 'N', 'G' })
        EXPECT_EQ (commandFor (juce::KeyPress (letter)), 0) << letter;
}

TEST_F (KeyCommands, UndoRedoAndTheToolbarButtonsByKey)
{
    open();
    startOver();

    // Cmd+Z takes the last step back, Cmd+Shift+Z does it again.
    press (juce::KeyPress ('M', cmd, 0));
    ASSERT_EQ ((int) engine.state["showMacros"], 1);
    press (juce::KeyPress ('Z', cmd, 0));
    EXPECT_EQ ((int) engine.state["showMacros"], 0);
    press (juce::KeyPress ('Z', cmd | shift, 0));
    EXPECT_EQ ((int) engine.state["showMacros"], 1);

    // The arrows with Cmd click the preset buttons of the top toolbar and the phrase buttons of
    // the bottom one (the click arrives a moment later).
    juce::StringArray clicked;
    struct Button
    {
        juce::Button* button;
        const char* name;
        juce::KeyPress key;
    };
    const Button buttons[] = {
        { editor->topToolbarFactory.previousButton, "previous preset", juce::KeyPress (juce::KeyPress::leftKey, cmd, 0) },
        { editor->topToolbarFactory.nextButton, "next preset", juce::KeyPress (juce::KeyPress::rightKey, cmd, 0) },
        { editor->bottomToolbarFactory.previousPhraseButton, "previous phrase", juce::KeyPress (juce::KeyPress::upKey, cmd, 0) },
        { editor->bottomToolbarFactory.nextPhraseButton, "next phrase", juce::KeyPress (juce::KeyPress::downKey, cmd, 0) },
    };
    for (const auto& b : buttons)
    {
        ASSERT_NE (b.button, nullptr) << b.name;
        b.button->setEnabled (true); // with no saved phrases the phrase buttons rest disabled
        b.button->onClick = [&clicked, name = b.name] { clicked.add (name); };
    }
    for (const auto& b : buttons)
    {
        clicked.clear();
        press (b.key);
        ASSERT_TRUE (waitUntil ([&clicked] { return ! clicked.isEmpty(); })) << b.name;
        pumpAll();
        EXPECT_EQ (clicked.joinIntoString (","), b.name);
    }
}

TEST_F (KeyCommands, DoubleAndHalveTurnTheShownSequencersStepCountAndItsPages)
{
    open();
    startOver();
    auto& steps = editor->rightDock.mainPanel.laneChips.stepsPanel;
    const auto stepCount = [&]
    {
        engine.publishEngineSnapshot_ (false);
        steps.updateGridGeometry();
        return steps.getGrid().stepCount;
    };
    steps.setPatternSteps (16);
    ASSERT_EQ (stepCount(), 16);
    const int pageSize = steps.getGrid().pageSize;

    for (const auto& [key, expected] : { std::pair (juce::KeyPress (']', cmd, 0), 32), std::pair (juce::KeyPress (']', cmd, 0), 64),
                                          std::pair (juce::KeyPress ('[', cmd, 0), 32), std::pair (juce::KeyPress ('[', cmd, 0), 16) })
    {
        press (key);
        pumpAll();
        EXPECT_EQ (stepCount(), expected) << key.getTextDescription();
        EXPECT_EQ (steps.getGrid().pageCount, (expected + pageSize - 1) / pageSize);
    }
}

TEST_F (KeyCommands, PasteCurrentPatternStoresIntoThePlayingSlotAndStaysThere)
{
    open();
    startOver();
    auto& variants = *engine.variants;
    const auto rhythmName = [this] { return engine.state.getChildWithName ("rhythm")["name"].toString(); };
    const auto current = [this] { return engine.state.getChildWithName ("variants")["current"].toString(); };
    const auto settle = [this]
    {
        for (int tick = 0; tick < 4; ++tick)
        {
            engine.snapshotTimer.timerCallback();
            pumpAll();
        }
    };

    engine.state.getOrCreateChildWithName ("rhythm", nullptr).setProperty ("name", "first", nullptr);

    // A pattern in B05, copied there.
    variants.queueVariant ("B05");
    settle();
    ASSERT_EQ (current(), "B05");
    engine.state.getChildWithName ("rhythm").setProperty ("name", "copied in B05", nullptr);
    ASSERT_TRUE (press (juce::KeyPress ('C', cmd, 0)));
    // The copy reaches the clipboard a moment later.
    ASSERT_TRUE (waitUntil ([this] { return clipboard->getText().contains ("copied in B05"); }));
    engine.state.getChildWithName ("rhythm").setProperty ("name", "B05 later", nullptr);

    // Back to A01, and the copy pasted into it.
    variants.queueVariant ("A01");
    settle();
    ASSERT_EQ (current(), "A01");
    ASSERT_EQ (rhythmName(), "first");
    ASSERT_TRUE (press (juce::KeyPress ('V', cmd | shift, 0)));
    settle();

    EXPECT_EQ (rhythmName(), "copied in B05");
    EXPECT_EQ (current(), "A01");
    EXPECT_EQ (Service::VariantManager::patternSlot (engine.state), 0);
    EXPECT_EQ (variants.pendingSlot.load(), -1);
    EXPECT_FALSE (engine.state.getChildWithName ("variants").hasProperty ("future"));
    EXPECT_EQ (newestTransaction().first, "paste-variant");

    // The pasted pattern is A01's: away to B05 and back, each slot plays its own.
    variants.queueVariant ("B05");
    settle();
    EXPECT_EQ (rhythmName(), "B05 later");
    variants.queueVariant ("A01");
    settle();
    EXPECT_EQ (rhythmName(), "copied in B05");
}
