// The phrase items: display names of phrase files, the target toggle's cycle, texts and holds,
// and its context items.

#include "FactoryFixture.h"
#include "Gui/ComponentProperties.h"
#include "Gui/Toolbars/Bottom/BottomToolbarItemFactory.h"
#include "Gui/Toolbars/Bottom/PhraseToolbarItems.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Service/Presets/PresetManager.h"

#include <gtest/gtest.h>

TEST (PhraseDisplayName, Table)
{
    const juce::String longName = juce::String::repeatedString ("x", 300);
    const std::pair<juce::String, juce::String> cases[] = {
        { "Ostrel - 2026-12-15 14.05 #3", "12-15 14:05 #3" },
        { "Ostrel - 2026-12-15 14.05 #12345", "12-15 14:05 #12345" },
        { "Ostrel - 2026-12-15 14.05.33", "12-15 14:05" },
        { "Ostrel - 2026-12-15 14.05.33 take two", "12-15 14:05" },
        { "Ostrel - 2026-12-15 14.05 #3x", "2026-12-15 14.05 #3x" },
        { "Ostrel - my riff", "my riff" },
        { "Ostrel - ", "" },
        { "riff.v2", "riff.v2" },
        { "\"quoted\" $(rm -rf ~)", "\"quoted\" $(rm -rf ~)" },
        { longName, longName },
        { "", "" },
    };

    for (const auto& [name, shown] : cases)
        EXPECT_EQ (Gui::phraseDisplayName (name), shown) << name;
}

using PhraseItemTest = toolbartest::FactoryFixture;

TEST_F (PhraseItemTest, TheTargetCyclesAndHolds)
{
    std::unique_ptr<juce::ToolbarItemComponent> item (factory.createItem (22));
    auto* toggle = dynamic_cast<Gui::PatternTargetToolbarToggle*> (item.get());
    ASSERT_NE (toggle, nullptr);
    EXPECT_EQ (factory.phraseTargetToggle, item.get());

    const char* texts[] = { "A", "B", "A+B" };
    const char* holds[] = { "phrase A", "phrase B", "phrases A and B" };
    int refreshes = 0;
    factory.hooks.refreshToolbarFromDisk = [&refreshes] { ++refreshes; };

    // A click cycles A -> B -> A+B -> A.
    toggle->setTarget (0);
    for (int click = 1; click <= 4; ++click)
    {
        toggle->button.onClick();
        EXPECT_EQ (engine.patternTarget, click % 3);
    }
    for (int t = 0; t < 3; ++t)
    {
        toggle->setTarget (t);
        EXPECT_EQ (engine.patternTarget, t);
        EXPECT_EQ (toggle->button.getButtonText(), texts[t]);
        EXPECT_EQ (Gui::readLinesProperty (&toggle->button, "ostrelHolds", nullptr), juce::StringArray (holds[t]));
    }
    EXPECT_GE (refreshes, 3);

    toggle->setTarget (7); // clamped
    EXPECT_EQ (engine.patternTarget, 2);
    toggle->setTarget (-3);
    EXPECT_EQ (engine.patternTarget, 0);

    // Its context items pick a target.
    juce::PopupMenu menu;
    toggle->addTargetRadio (menu);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == 3)
            it.getItem().action();
    EXPECT_EQ (engine.patternTarget, 2);
}

TEST_F (PhraseItemTest, TheListNamesMultipleSidesAndSheds)
{
    std::unique_ptr<juce::ToolbarItemComponent> item (factory.createItem (23));
    auto* list = dynamic_cast<Gui::PatternListToolbarComboBox*> (item.get());
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->shedGroup, 1);

    engine.patternTarget = 2;
    if (engine.patternManager != nullptr)
        engine.patternManager->setCurrentName ({}, nullptr);
    list->refresh();
    EXPECT_EQ (list->button.getButtonText(), "multiple");
    EXPECT_EQ (list->button.findColour (juce::TextButton::textColourOffId).getARGB(), 0x66FFFFFFu);

    // Results outside the listed names do nothing.
    list->handleResult (0, { "a" });
    list->handleResult (2, { "a" });

    int p = 1, mn = 1, mx = 1;
    EXPECT_TRUE (list->shedItemSizes (40, false, p, mn, mx));
    EXPECT_GE (p, 120);
    EXPECT_FALSE (list->shedItemSizes (40, true, p, mn, mx));
}

TEST_F (PhraseItemTest, TargetingBothSidesNamesAPhraseOnlyWhenTheySharedIt)
{
    ASSERT_NE (engine.patternManager, nullptr);
    std::unique_ptr<juce::ToolbarItemComponent> toggleItem (factory.createItem (22));
    std::unique_ptr<juce::ToolbarItemComponent> listItem (factory.createItem (23));
    auto* toggle = dynamic_cast<Gui::PatternTargetToolbarToggle*> (toggleItem.get());
    auto* list = dynamic_cast<Gui::PatternListToolbarComboBox*> (listItem.get());
    ASSERT_NE (toggle, nullptr);
    ASSERT_NE (list, nullptr);

    auto melodic = engine.state.getChildWithName ("melodic");
    ASSERT_TRUE (melodic.isValid());
    melodic.getOrCreateChildWithName ("pattern", nullptr).setProperty ("name", "riff", nullptr);
    melodic.getOrCreateChildWithName ("antiPattern", nullptr).setProperty ("name", "answer", nullptr);

    struct Case
    {
        int target;
        const char* current;
        const char* shown;
    };
    // Different names on the two sides: both targeted reads "multiple"; one side names its own.
    const Case cases[] = { { 0, "riff", "riff" }, { 1, "answer", "answer" }, { 2, "", "multiple" } };
    for (const auto& c : cases)
    {
        toggle->setTarget (c.target);
        EXPECT_EQ (engine.patternManager->currentName(), juce::String (c.current)) << c.target;
        EXPECT_EQ (list->button.getButtonText(), juce::String (c.shown)) << c.target;
    }

    // The same phrase on both sides: both targeted names it.
    melodic.getChildWithName ("antiPattern").setProperty ("name", "riff", nullptr);
    toggle->setTarget (2);
    EXPECT_EQ (engine.patternManager->currentName(), "riff");
    EXPECT_EQ (list->button.getButtonText(), "riff");
}
