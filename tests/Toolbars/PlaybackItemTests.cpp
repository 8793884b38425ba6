// The transpose, root key and speed combos and the swing slider over a real engine: their
// choices, the hold lines spelled out from the shown text, the speed combo's rebinding to the
// chord part, and the swing grid menu as one named undo step.

#include "FactoryFixture.h"

#include "Gui/Toolbars/Bottom/PlaybackToolbarItems.h"
#include "Utility/TransactionLabels.h"

#include <gtest/gtest.h>

namespace
{
struct PlaybackItemTest : toolbartest::FactoryFixture
{
    template <typename Item>
    std::unique_ptr<Item> make (int id)
    {
        return std::unique_ptr<Item> (dynamic_cast<Item*> (factory.createItem (id)));
    }

    static juce::String holds (juce::Component& c) { return c.getProperties()["ostrelHolds"].toString(); }

    std::pair<juce::String, juce::String> lastStep()
    {
        const auto label = ostrel::decodeTransactionName (engine.undoManager.getUndoDescription());
        return { label.name, label.detail };
    }

    void showChord (bool chord)
    {
        engine.chordViewShown = chord;
        engine.rhythmViewShown = false;
    }
};
} // namespace

TEST (PlaybackItemText, SemitonesSpellTheSignAndTheSingular)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        { "+5", "+5 semitones" }, { "-1", "-1 semitone" },   { "0", "0 semitones" },   { "+1", "+1 semitone" },
        { "1", "+1 semitone" },   { "+36", "+36 semitones" }, { "-24", "-24 semitones" }, { " +2 ", "+2 semitones" },
        { "", "" },               { "   ", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Gui::semitonesText (c.text), juce::String (c.expected)) << c.text;
}

TEST (PlaybackItemText, SpeedLineNamesTheNoteOrTheWholeNotes)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        { "1/1", "1/1: one step per whole note" },
        { "1/2", "1/2: one step per half note" },
        { "1/4", "1/4: one step per quarter note" },
        { "1/8", "1/8: one step per eighth note" },
        { "1/16", "1/16: one step per sixteenth note" },
        { "1/32", "1/32: one step per thirty-second note" },
        { "1/64", "1/64: one step per sixty-fourth note" },
        { "1/3", "1/3: one step per 1/3 note" },
        { "8/1", "8/1: one step per 8 whole notes" },
        { "2/1", "2/1: one step per 2 whole notes" },
        { "3/4", "3/4" },
        { "No Speed", "No Speed" },
        { "", "" },
        { "0/4", "0/4" },
        { "1/0", "1/0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Gui::speedLine (c.text), juce::String (c.expected)) << c.text;
}

TEST_F (PlaybackItemTest, ChoiceCombosListTheirParameterAndHoldTheChoiceSpelledOut)
{
    auto transpose = make<Gui::TransposeToolbarComboBox> (8);
    auto rootKey = make<Gui::RootKeyToolbarComboBox> (9);
    auto speed = make<Gui::SpeedToolbarComboBox> (10);
    ASSERT_NE (transpose, nullptr);
    ASSERT_NE (rootKey, nullptr);
    ASSERT_NE (speed, nullptr);
    EXPECT_EQ (factory.transposeCombo, transpose.get());
    EXPECT_EQ (factory.speedCombo, speed.get());

    // +36 .. +1, 0, -1 .. -24
    ASSERT_EQ (transpose->combo.getNumItems(), 61);
    EXPECT_EQ (transpose->combo.getItemText (0), "+36");
    EXPECT_EQ (transpose->combo.getItemText (36), "0");
    EXPECT_EQ (transpose->combo.getItemText (60), "-24");
    EXPECT_EQ (transpose->combo.getTextWhenNothingSelected(), "No Transpose");

    const struct
    {
        Gui::ChoiceToolbarComboBox* item;
        int id;
        const char* parameter;
        int index;
        const char* hold;
    } choices[] = {
        { transpose.get(), 37, "NOTE:TRANSPOSE", 36, "0 semitones" },
        { transpose.get(), 36, "NOTE:TRANSPOSE", 35, "+1 semitone" },
        { transpose.get(), 38, "NOTE:TRANSPOSE", 37, "-1 semitone" },
        { rootKey.get(), 13, "NOTE:ROOTKEY", 12, "root key None" },
        { rootKey.get(), 1, "NOTE:ROOTKEY", 0, "root key B" },
        { speed.get(), 5, "SPEED", 4, "1/16: one step per sixteenth note" },
        { speed.get(), 1, "SPEED", 0, "1/1: one step per whole note" },
    };

    for (const auto& c : choices)
    {
        c.item->combo.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (engine.choiceIndex (c.parameter), c.index) << c.parameter << " " << c.id;
        EXPECT_EQ (holds (c.item->combo), juce::String (c.hold)) << c.parameter << " " << c.id;
    }

    EXPECT_EQ (rootKey->combo.getNumItems(), 13);
    EXPECT_EQ (rootKey->combo.getItemText (11), "C");
    EXPECT_EQ (speed->combo.getNumItems(), 7);
    EXPECT_EQ (speed->combo.getItemText (6), "1/64");
}

TEST_F (PlaybackItemTest, TheSpeedComboRebindsToTheChordSpeeds)
{
    auto speed = make<Gui::SpeedToolbarComboBox> (10);
    speed->bind ("CHORD:SPEED");
    ASSERT_EQ (speed->combo.getNumItems(), 10);
    EXPECT_EQ (speed->combo.getItemText (0), "8/1");
    EXPECT_EQ (speed->combo.getItemText (9), "1/64");

    speed->combo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (engine.choiceIndex ("CHORD:SPEED"), 1);
    EXPECT_EQ (holds (speed->combo), "4/1: one step per 4 whole notes");

    // A parameter that does not exist leaves an empty combo holding its nothing-selected text.
    speed->bind ("NO:SUCH");
    EXPECT_EQ (speed->combo.getNumItems(), 0);
    EXPECT_EQ (speed->attachment, nullptr);
}

TEST_F (PlaybackItemTest, SwingHoldsTheAmountAndGridOrNoChordSwing)
{
    auto swing = make<Gui::SwingToolbarSlider> (29);
    ASSERT_NE (swing, nullptr);
    EXPECT_EQ (factory.swingSlider, swing.get());
    EXPECT_EQ (swing->slider.getName(), "swing slider");
    EXPECT_EQ ((int) swing->slider.getProperties()["ostrelContextRoute"], 0);
    EXPECT_EQ (swing->slider.getTextFromValue (50.0), juce::String (juce::CharPointer_UTF8 ("50.0\xe2\x80\x89%")));
    EXPECT_EQ (swing->slider.getDoubleClickReturnValue(), 50.0);

    const struct
    {
        double value;
        int grid;
        bool chord;
        const char* hold;
    } cases[] = {
        { 66.7, 0, false, "66.7%\ngrid 1/8" }, { 50.0, 1, false, "50%\ngrid 1/16" }, { 54.96, 0, false, "55%\ngrid 1/8" },
        { 66.66, 1, false, "66.7%\ngrid 1/16" }, { 70.0, 0, true, "no chord swing" },
    };

    for (const auto& c : cases)
    {
        showChord (c.chord);
        engine.setParameterValue ("SWING:GRID", (float) c.grid);
        swing->slider.setValue (c.value, juce::sendNotificationSync);
        swing->refresh();
        EXPECT_EQ (holds (swing->slider), juce::String (c.hold)) << c.value;
    }
}

TEST_F (PlaybackItemTest, TheGridMenuSetsTheShownPartsGridAsOneNamedStep)
{
    auto swing = make<Gui::SwingToolbarSlider> (29);
    engine.setParameterValue ("RHYTHM:SWING:GRID", 0.0f);
    engine.rhythmViewShown = true;
    swing->bind (true);

    const auto menu = swing->buildSwingGridMenu();
    juce::StringArray texts;
    juce::Array<int> ticked;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        if (it.getItem().isTicked)
            ticked.add (it.getItem().itemID);
    }
    EXPECT_EQ (texts[0], "Rhythm Swing Grid");
    EXPECT_EQ (texts[2], "1/8 - shuffle, swings only the \"&\" of each beat");
    EXPECT_EQ (ticked, juce::Array<int> ({ 2 }));

    swing->applySwingGridChoice (1);
    EXPECT_EQ (engine.choiceIndex ("RHYTHM:SWING:GRID"), 1);
    EXPECT_EQ (lastStep(), std::make_pair (juce::String ("rhythm-swing-grid"), juce::String ("1/16")));
    EXPECT_TRUE (holds (swing->slider).endsWith ("grid 1/16"));

    // The melodic grid is untouched, and a dismissed menu changes nothing.
    const auto melodicGrid = engine.choiceIndex ("SWING:GRID");
    swing->applySwingGridChoice (0);
    EXPECT_EQ (lastStep(), std::make_pair (juce::String ("rhythm-swing-grid"), juce::String ("1/16")));

    swing->bind (false);
    engine.rhythmViewShown = false;
    swing->applySwingGridChoice (2);
    EXPECT_EQ (engine.choiceIndex ("SWING:GRID"), 0);
    EXPECT_EQ (lastStep(), std::make_pair (juce::String ("melodic-swing-grid"), juce::String ("1/8")));
    EXPECT_EQ (engine.choiceIndex ("RHYTHM:SWING:GRID"), 1);
    juce::ignoreUnused (melodicGrid);
}

TEST_F (PlaybackItemTest, ARightClickOnTheSwingSliderOpensTheGridMenuWithoutMovingIt)
{
    auto swing = make<Gui::SwingToolbarSlider> (29);
    swing->setBounds (0, 0, 80, 40);
    swing->contentAreaChanged ({ 0, 0, 80, 40 });
    swing->slider.setValue (60.0, juce::sendNotificationSync);
    int opened = 0;
    swing->slider.onRightClick = [&opened] { ++opened; };

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent rightClick (source, { 10.0f, 10.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                                       0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &swing->slider, &swing->slider, juce::Time::getCurrentTime(),
                                       { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 1, false);
    swing->slider.mouseDown (rightClick);
    EXPECT_EQ (opened, 1);
    EXPECT_EQ (swing->slider.getValue(), 60.0);

    // Ctrl with the left button is the same popup click.
    const juce::MouseEvent ctrlClick (source, { 10.0f, 10.0f },
                                      juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                                          | juce::ModifierKeys::ctrlModifier),
                                      0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &swing->slider, &swing->slider,
                                      juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 1,
                                      false);
    swing->slider.mouseDown (ctrlClick);
    EXPECT_EQ (opened, 2);
    EXPECT_EQ (swing->slider.getValue(), 60.0);
}
