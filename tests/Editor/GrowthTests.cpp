// Growing the window for a part that was switched on while the layout had parked it, so that the
// part and the step grid both fit.

#include "EditorFixture.h"

using namespace editortest;

namespace
{
struct Growth : EditorTest
{
    int stepsHeight() { return editor->rightDock.mainPanel.laneChips.stepsPanel.getHeight(); }
    int level (const char* name) { return editor->heightLadder.levels[(size_t) editor->heightLadder.indexOf (name)]; }
    void park (const char* name, int steps) { editor->heightLadder.levels[(size_t) editor->heightLadder.indexOf (name)] = steps; }
    int stamp (const char* name) { return editor->heightLadder.stamps[(size_t) editor->heightLadder.indexOf (name)]; }
};
} // namespace

TEST_F (Growth, AParkedKeyboardGrowsTheWindowByItsRowAndWhatTheGridLacks)
{
    engine.state.setProperty ("showKeyboard", 1, nullptr);
    engine.state.setProperty ("showAspects", 2, nullptr);
    open();
    editor->resized();
    const int available = stepsHeight();
    ASSERT_GT (available, 0);
    park ("keyboard", 1);

    const int before = editor->getHeight();
    editor->growForLadderElement ("keyboard", 1);
    // Its 80-pixel row, and what the grid lacks of 361 pixels (every lane's aspect rows shown).
    EXPECT_EQ (editor->getHeight(), before + 80 + juce::jmax (0, 361 - available));
    EXPECT_EQ (stamp ("keyboard"), editor->heightLadder.stampCounter);
    EXPECT_EQ (editor->layoutChangeDepth, 0);
}

TEST_F (Growth, NothingGrowsForAPartThatGaveUpNothingOrAnUnknownName)
{
    engine.state.setProperty ("showKeyboard", 1, nullptr);
    open();
    const int before = editor->getHeight();
    const int counter = editor->heightLadder.stampCounter;

    editor->growForLadderElement ("keyboard", 1);
    EXPECT_EQ (editor->getHeight(), before) << "the keyboard holds its row";
    EXPECT_EQ (stamp ("keyboard"), counter + 1);

    editor->growForLadderElement ("nothing by this name", 1);
    EXPECT_EQ (editor->getHeight(), before);
    EXPECT_EQ (editor->heightLadder.stampCounter, counter + 1);

    // A switched-off part loses its stamp.
    editor->heightLadder.clearStamp ("keyboard");
    EXPECT_EQ (stamp ("keyboard"), 0);
}

TEST_F (Growth, AProviderThatKeepsAskingStopsAfterEightRounds)
{
    open();
    editor->resized();
    ASSERT_GT (stepsHeight(), 0);
    auto& ladder = editor->heightLadder;
    int asked = 0;
    // Far more than the window has to spare, so the layout keeps it parked.
    ladder.add ({ "greedy", 9, false, [&asked] (int offered)
    {
        asked += offered > 0 ? 1 : 0;
        return std::vector<int> { offered + 10000 };
    } });
    park ("greedy", 1);

    const int before = editor->getHeight();
    editor->growForLadderElement ("greedy", 0);
    EXPECT_EQ (asked, 7) << "each round after the first offers what the previous one grew";
    EXPECT_GT (editor->getHeight(), before);
}

TEST_F (Growth, ViewTogglesStampWhatTheyShowAndClearWhatTheyHide)
{
    open();
    engine.state.setProperty ("showMacros", 0, nullptr);
    perform (0x2023);
    EXPECT_GT (stamp ("macros"), 0);
    perform (0x2023);
    EXPECT_EQ (stamp ("macros"), 0);
    EXPECT_EQ (editor->layoutChangeDepth, 0);
}

TEST_F (Growth, TheWholeWindowStopsAtTheScreensWorkArea)
{
    open();
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto work = display->userArea;

    // A window of our own with a title bar and a frame around the editor, as the app's is.
    juce::DocumentWindow window ("Ostrel", juce::Colours::black, 0, false);
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (26);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (work.getPosition());
    window.addToDesktop (0);
    window.setVisible (true);
    pumpAll();

    const int frame = window.getWidth() - editor->getWidth();
    ASSERT_GT (frame, 0);
    editor->setSize (work.getWidth() - frame - 100, editor->getHeight());
    editor->growWindow (425, 3); // what opening a side panel asks
    EXPECT_LE (window.getWidth(), work.getWidth());
    EXPECT_EQ (editor->getWidth(), work.getWidth() - frame) << "grown as far as the screen lets it";

    editor->setSize (editor->getWidth(), work.getHeight() - (window.getHeight() - editor->getHeight()) - 50);
    editor->growWindow (300, 1);
    EXPECT_LE (window.getHeight(), work.getHeight());

    window.clearContentComponent();
    window.removeFromDesktop();
}

namespace
{
/** What a window shows of its optional rows, and its size. */
struct ShownRows
{
    bool keyboard = false, macros = false;
    int width = 0, height = 0;

    bool operator== (const ShownRows& other) const
    {
        return keyboard == other.keyboard && macros == other.macros && width == other.width && height == other.height;
    }
};

std::ostream& operator<< (std::ostream& out, const ShownRows& rows)
{
    return out << (rows.keyboard ? "keyboard " : "") << (rows.macros ? "macros " : "") << rows.width << "x" << rows.height;
}

ShownRows rowsOf (OstrelEditor& editor)
{
    return { editor.keyboardPanel.isVisible(), editor.macroPanel.isVisible(), editor.getWidth(), editor.getHeight() };
}

struct Reopening : Growth
{
    /** Shows the keyboard and the macro band (the one named last shown last), makes the window
        shorter until one of them gives way, saves the state and restores it into a new
        instance's editor: it shows what the window showed when saved. */
    void expectReopenedAsSaved (bool keyboardLast)
    {
        engine.state.setProperty ("windowHeight", 700, nullptr);
        engine.state.setProperty ("showKeyboard", 0, nullptr);
        engine.state.setProperty ("showMacros", keyboardLast ? 1 : 0, nullptr);
        open();
        perform (0x2026); // the keyboard
        if (! keyboardLast)
            perform (0x2023); // the macro band
        pumpAll();
        ASSERT_TRUE (editor->keyboardPanel.isVisible() && editor->macroPanel.isVisible()) << rowsOf (*editor);
        // The user makes the window shorter until one of them gives way.
        while (editor->keyboardPanel.isVisible() && editor->macroPanel.isVisible() && editor->getHeight() > 400)
            editor->setSize (editor->getWidth(), editor->getHeight() - 10);
        pumpAll();
        const auto saved = rowsOf (*editor);
        // The part shown last keeps its place.
        ASSERT_EQ (saved.keyboard, keyboardLast) << saved;
        ASSERT_EQ (saved.macros, ! keyboardLast) << saved;

        EXPECT_EQ (saveAndReopen(), saved);
    }

    /** Saves the state and closes the editor, then restores the state into a new instance, lets
        adjust change the restored state, and opens its editor: what that editor shows. */
    ShownRows saveAndReopen (const std::function<void (juce::ValueTree&)>& adjust = {})
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        editor.reset();
        pumpAll();

        auto second = std::make_unique<OstrelProcessor>();
        second->setStateInformation (state.getData(), (int) state.getSize());
        pumpAll();
        if (adjust)
            adjust (second->engine.state);
        std::unique_ptr<juce::AudioProcessorEditor> reopened (second->createEditor());
        pumpAll();
        auto* secondEditor = dynamic_cast<OstrelEditor*> (reopened.get());
        EXPECT_NE (secondEditor, nullptr);
        const auto rows = secondEditor != nullptr ? rowsOf (*secondEditor) : ShownRows {};
        reopened.reset();
        pumpAll();
        return rows;
    }

    /** Shows the macro band and the keyboard, the one named last shown last, and saves the state
        while the window holds both; the state reopens into a window too small for both (the
        height at which, made shorter by the user, the first window let one of them go): the one
        shown last keeps its place there too. */
    void expectReopenedIntoLessRoom (bool keyboardLast)
    {
        engine.state.setProperty ("windowHeight", 700, nullptr);
        engine.state.setProperty ("showKeyboard", 0, nullptr);
        engine.state.setProperty ("showMacros", 0, nullptr);
        open();
        // 0x2026 shows the keyboard, 0x2023 the macro band.
        const int first = keyboardLast ? 0x2023 : 0x2026, last = keyboardLast ? 0x2026 : 0x2023;
        perform (first);
        perform (last);
        pumpAll();
        ASSERT_TRUE (editor->keyboardPanel.isVisible() && editor->macroPanel.isVisible()) << rowsOf (*editor);
        const int roomy = editor->getHeight();

        while (editor->keyboardPanel.isVisible() && editor->macroPanel.isVisible() && editor->getHeight() > 400)
            editor->setSize (editor->getWidth(), editor->getHeight() - 10);
        pumpAll();
        const int tight = editor->getHeight();
        ASSERT_NE (editor->keyboardPanel.isVisible(), editor->macroPanel.isVisible()) << rowsOf (*editor);

        // Tall again: both are back, and so they are saved.
        editor->setSize (editor->getWidth(), roomy);
        pumpAll();
        ASSERT_TRUE (editor->keyboardPanel.isVisible() && editor->macroPanel.isVisible()) << rowsOf (*editor);
        const int width = editor->getWidth();

        const auto reopened = saveAndReopen ([roomy, tight] (juce::ValueTree& state)
        {
            EXPECT_EQ ((int) state["windowHeight"], roomy) << "saved while both showed";
            state.setProperty ("windowHeight", tight, nullptr);
        });
        EXPECT_EQ (reopened, (ShownRows { keyboardLast, ! keyboardLast, width, tight }));
    }
};
} // namespace

TEST_F (Reopening, AWindowSavedWithTheKeyboardShownOpensWithIt)
{
    expectReopenedAsSaved (true);
}

TEST_F (Reopening, AWindowSavedWithTheMacroBandShownOpensWithIt)
{
    expectReopenedAsSaved (false);
}

TEST_F (Reopening, IntoAWindowTooSmallForBothTheKeyboardShownAfterTheMacroBandStays)
{
    expectReopenedIntoLessRoom (true);
}

TEST_F (Reopening, IntoAWindowTooSmallForBothTheMacroBandShownAfterTheKeyboardStays)
{
    expectReopenedIntoLessRoom (false);
}
