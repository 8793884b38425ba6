// The command vocabulary: the ids in their order, each command's texts, key, tick and
// enablement as the state decides them. Expected texts are the command table's, typed here.

#include "EditorFixture.h"

#include "ProcessorKinds.h"
#include "Service/Presets/PresetManager.h"

using namespace editortest;

namespace
{
struct CommandSet : EditorTest
{
};

constexpr int cmd = juce::ModifierKeys::commandModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int alt = juce::ModifierKeys::altModifier;

/** Counts the reads of a clipboard held in memory. */
struct CountingClipboard final : Service::Clipboard
{
    juce::String getText() override
    {
        ++reads;
        return text;
    }
    void setText (const juce::String& newText) override { text = newText; }

    juce::String text;
    int reads = 0;
};
} // namespace

TEST_F (CommandSet, ListsTheFortySixIdsInTheirOrderAndAppendsOnEveryAsk)
{
    open();
    const int expected[] = { 0x2040, 0x2001, 0x2002, 0x2005, 0x2006, 0x2007, 0x2008, 0x2003, 0x2004, 0x2010, 0x2011, 0x2012,
                             0x2013, 0x2014, 0x2015, 0x2016, 0x2017, 0x2020, 0x2021, 0x2022, 0x2029, 0x202b, 0x202c, 0x2023,
                             0x2024, 0x2025, 0x2026, 0x2041, 0x2030, 0x2037, 0x2031, 0x2033, 0x2034, 0x2035, 0x2036, 0x2050,
                             0x202f, 0x2068, 0x2069, 0x206a, 0x2063, 0x2065, 0x206b, 0x2066, 0x2067, 0x2064 };
    juce::Array<juce::CommandID> ids;
    editor->getAllCommands (ids);
    editor->getAllCommands (ids);
    ASSERT_EQ (ids.size(), 92);
    for (int i = 0; i < 92; ++i)
        EXPECT_EQ (ids[i], expected[i % 46]) << i;

    // The editor ends the command chain; ids in the range that are not commands are neither
    // described nor performed.
    EXPECT_EQ (editor->getNextCommandTarget(), nullptr);
    for (const auto id : { 0x2009, 0x2018, 0x2027, 0x2038, 0x2042, 0x2051, 0x206c, 0x2000 })
    {
        EXPECT_FALSE (perform (id)) << id;
        juce::ApplicationCommandInfo untouched (id);
        untouched.shortName = "as given";
        editor->getCommandInfo (id, untouched);
        EXPECT_EQ (untouched.shortName, "as given") << id;
    }
}

TEST_F (CommandSet, FixedCommandsCarryTheirNamesKeysAndDescriptions)
{
    open();
    struct Row
    {
        int id;
        const char* shortName;
        const char* category;
        juce::KeyPress key;
        const char* description;
    };
    const Row rows[] = {
        { 0x2001, "Copy Preset", "Edit", juce::KeyPress ('C', cmd, 0), "Copy current preset" },
        { 0x2003, "Undo", "Edit", juce::KeyPress ('Z', cmd, 0), "Undo last action" },
        { 0x2004, "Redo", "Edit", juce::KeyPress ('Z', cmd | shift, 0), "Redo last undone action" },
        { 0x2007, "Save Preset", "Preset", juce::KeyPress ('S', cmd, 0), "Save current preset" },
        { 0x2008, "Delete Preset", "Preset", juce::KeyPress ('X', cmd, 0), "Delete current preset" },
        { 0x2010, "Previous Preset", "Navigation", juce::KeyPress (juce::KeyPress::leftKey, cmd, 0), "Load the previous preset" },
        { 0x2011, "Next Preset", "Navigation", juce::KeyPress (juce::KeyPress::rightKey, cmd, 0), "Load the next preset" },
        { 0x2012, "Previous Phrase", "Navigation", juce::KeyPress (juce::KeyPress::upKey, cmd, 0), "Load the previous saved phrase" },
        { 0x2013, "Next Phrase", "Navigation", juce::KeyPress (juce::KeyPress::downKey, cmd, 0), "Load the next saved phrase" },
        { 0x2014, "Next Pass", "Navigation", juce::KeyPress ('>', shift, 0), "Show the next pass of the deviation lanes (while stopped)" },
        { 0x2015, "Previous Pass", "Navigation", juce::KeyPress ('<', shift, 0), "Show the previous pass of the deviation lanes (while stopped)" },
        { 0x2016, "Next Page", "Navigation", juce::KeyPress (juce::KeyPress::pageDownKey), "Turn the step grid to its next page" },
        { 0x2017, "Previous Page", "Navigation", juce::KeyPress (juce::KeyPress::pageUpKey), "Turn the step grid to its previous page" },
        { 0x202c, "Cycle View", "View", juce::KeyPress ('R', cmd, 0), "Cycle the view: Melodic, Rhythm, Chord" },
        { 0x2030, "Generate", "Pattern", juce::KeyPress ('G', cmd, 0), "Generate the shown sequencer anew (phrase, groove or progression)" },
        { 0x2037, "New Pattern", "Pattern", juce::KeyPress ('N', cmd, 0), "Start the shown pattern over; the other patterns and the preset stay" },
        { 0x2031, "New Preset", "Pattern", juce::KeyPress ('N', cmd | shift, 0), "Start a new piece: every pattern is emptied and the preset link dropped" },
        { 0x2033, "Double the Steps", "Pattern", juce::KeyPress (']', cmd, 0), "Double the shown sequencer's step count" },
        { 0x2034, "Halve the Steps", "Pattern", juce::KeyPress ('[', cmd, 0), "Halve the shown sequencer's step count" },
        { 0x2036, "Phrase Target", "Pattern", juce::KeyPress ('T', cmd, 0), "Send the phrase to A, to B, or to both" },
        { 0x2040, "Settings", "Settings", juce::KeyPress(), "Open settings dialog" },
        { 0x2041, "Settings", "Settings", juce::KeyPress ('W', cmd, 0), "Open settings dialog" },
        { 0x2068, "Chord", "View", juce::KeyPress ('1', cmd, 0), "The chord sequencer" },
        { 0x2069, "Melodic", "View", juce::KeyPress ('2', cmd, 0), "The melodic sequencer" },
        { 0x206a, "Rhythm", "View", juce::KeyPress ('3', cmd, 0), "The rhythm sequencer" },
    };
    for (const auto& row : rows)
    {
        const auto got = info (row.id);
        EXPECT_EQ (got.shortName, row.shortName) << row.id;
        EXPECT_EQ (got.categoryName, row.category) << row.id;
        EXPECT_EQ (got.description, row.description) << row.id;
        EXPECT_EQ (got.flags & juce::ApplicationCommandInfo::isDisabled, 0) << row.id;
        if (row.key.isValid())
        {
            ASSERT_EQ (got.defaultKeypresses.size(), 1) << row.id;
            EXPECT_EQ (got.defaultKeypresses[0], row.key) << row.id;
        }
        else
        {
            EXPECT_TRUE (got.defaultKeypresses.isEmpty()) << row.id;
        }
    }
}

TEST_F (CommandSet, ViewCommandsTickAndNameTheWayTheyWouldGo)
{
    open();
    struct Row
    {
        int id;
        const char* flag;
        const char* whenOn;
        const char* whenOff;
        juce::KeyPress key;
    };
    const Row rows[] = {
        { 0x2020, "showEditor", "Hide the editor panels", "Show the editor panels", juce::KeyPress ('E', cmd, 0) },
        { 0x2022, "showAutomation", "Hide the automation lanes", "Show the automation lanes", juce::KeyPress ('A', cmd, 0) },
        { 0x2024, "showDeviation", "Hide the deviation lanes", "Show the deviation lanes", juce::KeyPress ('D', cmd, 0) },
        { 0x2023, "showMacros", "Hide the macro panel", "Show the macro panel", juce::KeyPress ('M', cmd, 0) },
        { 0x2025, "showGutter", "Hide the gutter", "Show the gutter", juce::KeyPress ('B', cmd, 0) },
        { 0x2029, "showRhythm", "Leave the rhythm sequencer", "Show the rhythm sequencer", juce::KeyPress() },
        { 0x202b, "showChord", "Leave the chord sequencer", "Show the chord sequencer", juce::KeyPress() },
        { 0x2066, "showFlowStrip", "Hide the Flow",
          "Show the Flow under the toolbar - Style, Write, Vary, Keep, Send per player, lit as it happens", juce::KeyPress() },
        { 0x202f, "showAlgorithmicGenerator", "Close the Generator panel",
          "Open the Generator panel - the engine switch, the style and its character dials", juce::KeyPress() },
        { 0x2063, "showClips", "Close the Clips panel",
          "Open the Clips panel - every sounding source as a MIDI clip to drag into a DAW", juce::KeyPress() },
        { 0x2064, "showOrigin", "Close the Credits panel",
          "Open the Credits panel - who made the piece: the style credits, and how much came from a model", juce::KeyPress() },
        { 0x2065, "showHistory", "Close the History panel",
          "Open the History panel - every undoable change as a list, click one to go back or forward to it", juce::KeyPress() },
        { 0x206b, "showManual", "Close the Manual panel", "Open the Manual panel - the manual, inside Ostrel", juce::KeyPress() },
    };
    for (const auto& row : rows)
    {
        for (const int on : { 1, 0 })
        {
            engine.state.setProperty (row.flag, on, nullptr);
            const auto got = info (row.id);
            EXPECT_EQ (got.description, on ? row.whenOn : row.whenOff) << row.id;
            EXPECT_EQ ((got.flags & juce::ApplicationCommandInfo::isTicked) != 0, on == 1) << row.id;
            EXPECT_EQ (got.categoryName, "View");
            if (row.key.isValid())
                EXPECT_EQ (got.defaultKeypresses[0], row.key) << row.id;
            else
                EXPECT_TRUE (got.defaultKeypresses.isEmpty()) << row.id;
        }
    }

    const char* aspectTexts[] = { "Show the aspect LED rows, one lane", "Show the aspect LED rows, every lane",
                                  "Hide the aspect LED rows" };
    for (int aspects = 0; aspects < 3; ++aspects)
    {
        engine.state.setProperty ("showAspects", aspects, nullptr);
        const auto got = info (0x2021);
        EXPECT_EQ (got.description, aspectTexts[aspects]);
        EXPECT_EQ ((got.flags & juce::ApplicationCommandInfo::isTicked) != 0, aspects != 0);
        EXPECT_EQ (got.defaultKeypresses[0], juce::KeyPress ('L', cmd, 0));
    }
}

TEST_F (CommandSet, TheCompactRowFollowsTheFlowStrip)
{
    open();
    struct Row
    {
        int flow;
        bool enabled, ticked;
        const char* description;
    };
    const Row rows[] = {
        { 0, false, false, "The Flow is hidden." },
        { 1, true, false, "Draw the Flow as one row - the stage words with three player LEDs each - instead of the three-row band" },
        { 2, true, true, "Draw the Flow as one row - the stage words with three player LEDs each - instead of the three-row band" },
    };
    for (const auto& row : rows)
    {
        engine.state.setProperty ("showFlowStrip", row.flow, nullptr);
        const auto got = info (0x2067);
        EXPECT_EQ ((got.flags & juce::ApplicationCommandInfo::isDisabled) == 0, row.enabled) << row.flow;
        EXPECT_EQ ((got.flags & juce::ApplicationCommandInfo::isTicked) != 0, row.ticked) << row.flow;
        EXPECT_EQ (got.description, row.description);
        EXPECT_EQ (got.shortName, "Flow: Compact Row");
    }
}

TEST_F (CommandSet, OnlyTheShownSequencerIsTicked)
{
    open();
    const auto ticked = [this] (int id) { return (info (id).flags & juce::ApplicationCommandInfo::isTicked) != 0; };

    engine.state.setProperty ("showRhythm", 0, nullptr);
    engine.state.setProperty ("showChord", 0, nullptr);
    EXPECT_FALSE (ticked (0x2068));
    EXPECT_TRUE (ticked (0x2069));
    EXPECT_FALSE (ticked (0x206a));

    engine.state.setProperty ("showChord", 1, nullptr);
    EXPECT_TRUE (ticked (0x2068));
    EXPECT_TRUE (ticked (0x202b));
    EXPECT_FALSE (ticked (0x2069));

    engine.state.setProperty ("showChord", 0, nullptr);
    engine.state.setProperty ("showRhythm", 1, nullptr);
    EXPECT_TRUE (ticked (0x206a));
    EXPECT_FALSE (ticked (0x2069));
}

TEST_F (CommandSet, PastesSayWhyTheClipboardCannotBePastedAndReadItOncePerMenu)
{
    auto counting = std::make_unique<CountingClipboard>();
    auto* clip = counting.get();
    engine.copyPaste.reset();
    engine.clipboard = std::move (counting);
    engine.copyPaste = std::make_unique<Service::CopyPasteManager> (engine.copyPasteHooks, *engine.clipboard);
    open();

    struct Case
    {
        const char* text;
        const char* preset;
        const char* pattern;
        const char* phrase;
    };
    const Case cases[] = {
        { "", "The clipboard is empty.", "The clipboard is empty.", "The clipboard is empty." },
        { "  \n\t ", "The clipboard is empty.", "The clipboard is empty.", "The clipboard is empty." },
        { "some notes", "The clipboard doesn't hold a Ostrel preset.", "The clipboard doesn't hold a Ostrel pattern.",
          "The clipboard doesn't hold a Ostrel phrase." },
        { "<?xml version=\"1.0\"?><Ostrel/>", "Paste preset from clipboard",
          "Paste into the current pattern slot from clipboard", "Paste phrase from clipboard" },
    };
    for (const auto& c : cases)
    {
        clip->text = c.text;
        pumpAll(); // a new menu: the text is read again
        clip->reads = 0;

        juce::Array<juce::CommandID> ids;
        editor->getAllCommands (ids);
        juce::ApplicationCommandInfo preset (0), pattern (0), phrase (0);
        for (const auto id : ids)
        {
            juce::ApplicationCommandInfo got (id);
            editor->getCommandInfo (id, got);
            (id == 0x2002 ? preset : id == 0x2005 ? pattern : id == 0x2006 ? phrase : got) = got;
        }
        EXPECT_EQ (clip->reads, 1) << "one read for the whole menu";

        const bool pastable = juce::String (c.text).contains ("<Ostrel");
        for (auto [got, expected] : { std::pair (preset, c.preset), std::pair (pattern, c.pattern), std::pair (phrase, c.phrase) })
        {
            EXPECT_EQ (got.description, expected) << c.text;
            EXPECT_EQ ((got.flags & juce::ApplicationCommandInfo::isDisabled) == 0, pastable) << c.text;
        }
        EXPECT_EQ (preset.defaultKeypresses[0], juce::KeyPress ('V', cmd, 0));
        EXPECT_EQ (pattern.defaultKeypresses[0], juce::KeyPress ('V', cmd | shift, 0));
        EXPECT_EQ (phrase.defaultKeypresses[0], juce::KeyPress ('V', cmd | alt, 0));
        EXPECT_EQ (pattern.shortName, "Paste Current Pattern");
    }
}

TEST_F (CommandSet, TheKeyboardSaysWhenItIsParked)
{
    open();
    const auto keyboard = (size_t) editor->heightLadder.indexOf ("keyboard");
    struct Row
    {
        int shown, level;
        const char* description;
        bool ticked;
    };
    const Row rows[] = {
        { 1, 1, "Keyboard parked - the window is too short; press to bring it back now", true },
        { 1, 0, "Hide the keyboard", true },
        { 0, 1, "Show the keyboard", false },
        { 0, 0, "Show the keyboard", false },
    };
    for (const auto& row : rows)
    {
        engine.state.setProperty ("showKeyboard", row.shown, nullptr);
        editor->heightLadder.levels[keyboard] = row.level;
        const auto got = info (0x2026);
        EXPECT_EQ (got.description, row.description);
        EXPECT_EQ ((got.flags & juce::ApplicationCommandInfo::isTicked) != 0, row.ticked);
        EXPECT_EQ (got.defaultKeypresses[0], juce::KeyPress ('K', cmd, 0));
    }
}

TEST_F (CommandSet, FavouriteNamesWhatAPressWouldDo)
{
    open();
    auto& phrases = *engine.patternManager;
    phrases.setCurrentName ("Night Walk", nullptr);
    phrases.favourites.removeString ("Night Walk");
    EXPECT_EQ (info (0x2035).description, "Make the phrase a favourite");
    phrases.favourites.add ("Night Walk");
    EXPECT_EQ (info (0x2035).description, "Take the phrase out of the favourites");
    EXPECT_EQ (info (0x2035).defaultKeypresses[0], juce::KeyPress ('F', cmd, 0));
}

TEST_F (CommandSet, ThePlugInLeavesTheTransportToItsHost)
{
    open();
    engine.playing.store (true);
    const auto got = info (0x2050);
    EXPECT_EQ (got.shortName, "Play");
    EXPECT_EQ (got.description, "The host runs the transport.");
    EXPECT_EQ (got.categoryName, "Transport");
    EXPECT_NE (got.flags & juce::ApplicationCommandInfo::isDisabled, 0);
    EXPECT_EQ (got.defaultKeypresses[0], juce::KeyPress (juce::KeyPress::spaceKey));
    engine.playing.store (false);
}

TEST (CommandSetStandalone, TheStandaloneAppRunsItsOwnTransportAndTakesCtrlCommaForSettings)
{
    guitest::GuiRuntime gui;
    auto processor = processorkinds::makeStandaloneProcessor();
    processor->engine.state.removeProperty ("virgin", nullptr);
    auto editor = std::make_unique<OstrelEditor> (processor->engine);

    const auto info = [&] (int id)
    {
        juce::ApplicationCommandInfo result (id);
        editor->getCommandInfo (id, result);
        return result;
    };

    processor->engine.playing.store (true);
    EXPECT_EQ (info (0x2050).shortName, "Stop");
    EXPECT_EQ (info (0x2050).description, "Stop the transport");
    EXPECT_EQ (info (0x2050).flags & juce::ApplicationCommandInfo::isDisabled, 0);
    processor->engine.playing.store (false);
    EXPECT_EQ (info (0x2050).shortName, "Play");
    EXPECT_EQ (info (0x2050).description, "Start the transport");

    EXPECT_EQ (info (0x2041).defaultKeypresses[0], juce::KeyPress (',', cmd, 0));
    editor.reset();
    guitest::pumpAll();
}
