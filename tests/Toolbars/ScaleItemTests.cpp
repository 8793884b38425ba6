// The scale and key combos over a real engine: binding per view, the disabled chord scales, the
// key orders, the genre presets' ids and their one undo step, and the house combo menu copy.

#include "FactoryFixture.h"

#include "Gui/Toolbars/Bottom/ScaleToolbarItems.h"

#include <gtest/gtest.h>

namespace
{
struct ScaleItemTest : toolbartest::FactoryFixture
{
    std::unique_ptr<Gui::ScaleToolbarComboBox> scale { dynamic_cast<Gui::ScaleToolbarComboBox*> (factory.createItem (6)) };
    std::unique_ptr<Gui::ScaleToolbarComboBox> key { dynamic_cast<Gui::ScaleToolbarComboBox*> (factory.createItem (7)) };

    int choice (const char* id)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (engine.apvts.getParameter (id));
        return p != nullptr ? (int) std::lround (p->convertFrom0to1 (p->getValue())) : -1;
    }
};
} // namespace

TEST_F (ScaleItemTest, BindingPerViewRebuildsOnlyOnAChangeAndGreysTheChordEnds)
{
    ASSERT_NE (scale, nullptr);
    ASSERT_NE (key, nullptr);
    EXPECT_EQ (scale->getItemId(), 6);
    EXPECT_EQ (scale->combo.getNumItems(), 38);
    EXPECT_EQ (scale->combo.getItemText (0), "Chromatic");
    EXPECT_EQ (scale->combo.getItemText (37), "Custom / External Chords");
    EXPECT_NE (scale->attachment, nullptr);

    // The same id again keeps the items as they are.
    scale->combo.changeItemText (2, "marker");
    scale->refresh ("SCALE:MODE");
    EXPECT_EQ (scale->combo.getItemText (1), "marker");

    scale->refresh ("CHORD:SCALE");
    EXPECT_FALSE (scale->combo.isItemEnabled (1));
    EXPECT_FALSE (scale->combo.isItemEnabled (38));
    EXPECT_TRUE (scale->combo.isItemEnabled (2));
    EXPECT_TRUE (scale->combo.getTooltip().startsWith ("Scale\nthe chord sequencer's own scale"));

    scale->refresh ("SCALE:MODE");
    EXPECT_TRUE (scale->combo.isItemEnabled (1));
    EXPECT_TRUE (scale->combo.isItemEnabled (38));

    scale->refresh ("NO:SUCH");
    EXPECT_EQ (scale->combo.getNumItems(), 0);
    EXPECT_EQ (scale->attachment, nullptr);
}

TEST_F (ScaleItemTest, MelodicKeysDescendAndChordKeysAscend)
{
    EXPECT_EQ (key->combo.getNumItems(), 12);
    EXPECT_EQ (key->combo.getItemText (0), "B");
    EXPECT_EQ (key->combo.getItemText (11), "C");
    key->refresh ("CHORD:KEY");
    EXPECT_EQ (key->combo.getItemText (0), "C");
    EXPECT_EQ (key->combo.getItemText (11), "B");
    EXPECT_TRUE (key->combo.isItemEnabled (1));
}

TEST_F (ScaleItemTest, GenrePresetIdsCountAcrossGenresAndTickTheCurrentOne)
{
    juce::PopupMenu menu;
    // Scale popup: 38 scales, so the first preset is 39; "C Major" is key 11, scale 1.
    const auto pairs = Gui::buildGenrePresetMenu (menu, 39, 11, 1);
    ASSERT_EQ (pairs.size(), 6u + 5 + 5 + 7 + 7 + 3 + 5 + 5);
    EXPECT_EQ (pairs[5], std::make_pair (7, 2)); // Pop > E Minor
    EXPECT_EQ (pairs[6], std::make_pair (2, 7)); // Dance > A Dorian follows Pop's last

    juce::StringArray genres;
    juce::Array<int> tickedGenres;
    int firstDanceId = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        genres.add (it.getItem().text);
        if (it.getItem().isTicked)
            tickedGenres.add (genres.size() - 1);
        if (it.getItem().text == "Dance" && it.getItem().subMenu != nullptr)
        {
            juce::PopupMenu::MenuItemIterator inner (*it.getItem().subMenu);
            if (inner.next())
                firstDanceId = inner.getItem().itemID;
        }
    }
    EXPECT_EQ (genres, juce::StringArray ({ "Pop", "Dance", "Trance / Acid", "Classical", "Irish", "Gypsy",
                                            "Jewish / Klezmer", "Flamenco" }));
    EXPECT_EQ (tickedGenres, juce::Array<int> ({ 0, 3 })); // C Major is in Pop and Classical
    EXPECT_EQ (firstDanceId, 39 + 6);
}

TEST_F (ScaleItemTest, AGenrePresetIsOneUndoStep)
{
    engine.setParameterValue ("SCALE:KEY", 11.0f);
    engine.setParameterValue ("SCALE:MODE", 1.0f);
    engine.undoManager.beginNewTransaction();

    Gui::applyGenrePreset (engine, 7, 2); // Pop > E Minor
    EXPECT_EQ (choice ("SCALE:KEY"), 7);
    EXPECT_EQ (choice ("SCALE:MODE"), 2);
    EXPECT_EQ (key->combo.getText(), "E");
    EXPECT_EQ (scale->combo.getText(), "Minor");
    EXPECT_TRUE (engine.undoManager.getUndoDescription().startsWith ("melodic-genre-preset|"));

    engine.undoManager.undo();
    EXPECT_EQ (choice ("SCALE:KEY"), 11);
    EXPECT_EQ (choice ("SCALE:MODE"), 1);
}

TEST_F (ScaleItemTest, HouseMenuCopyTicksTheSelectedIdInsideSubmenus)
{
    juce::PopupMenu source, sub, copy;
    source.addSectionHeader ("head");
    source.addItem (3, "three");
    source.addSeparator();
    sub.addItem (7, "seven", false);
    source.addSubMenu ("more", sub);

    EXPECT_TRUE (Gui::copyComboMenu (source, copy, 7));
    juce::Array<int> ticked;
    for (juce::PopupMenu::MenuItemIterator it (copy, true); it.next();)
        if (it.getItem().isTicked)
            ticked.add (it.getItem().itemID);
    EXPECT_TRUE (ticked.contains (7));
    EXPECT_FALSE (ticked.contains (3));
    juce::PopupMenu none;
    EXPECT_FALSE (Gui::copyComboMenu (source, none, 99));
}

TEST_F (ScaleItemTest, VariantComboGreysEmptySlotsHoldsCurrentAndQueuedAndQueuesOnlyAnotherSlot)
{
    auto variants = engine.state.getOrCreateChildWithName ("variants", nullptr);
    variants.setProperty ("current", "B03", nullptr);
    variants.setProperty ("future", "C04", nullptr);
    auto stored = variants.getOrCreateChildWithName ("variant:A02", nullptr);
    stored.appendChild (juce::ValueTree ("melodic"), nullptr);

    std::unique_ptr<Gui::VariantToolbarComboBox> item (dynamic_cast<Gui::VariantToolbarComboBox*> (factory.createItem (11)));
    ASSERT_NE (item, nullptr);
    EXPECT_EQ (factory.variantCombo, item.get());

    // Enabled exactly where "variants" holds a slot with content (the fresh state may hold A01).
    for (int id = 1; id <= 128; ++id)
    {
        const auto slot = variants.getChildWithName ("variant:" + OstrelEngine::patternLabel (id - 1));
        EXPECT_EQ (item->combo.isItemEnabled (id), slot.getNumChildren() > 0) << id;
    }
    EXPECT_FALSE (item->combo.isItemEnabled (128));
    EXPECT_TRUE (item->combo.isItemEnabled (2));
    EXPECT_EQ (item->combo.getSelectedId(), 16 + 3); // B03 is slot 18
    EXPECT_EQ (item->combo.getText(), "B03");
    EXPECT_EQ (item->combo.getProperties()["ostrelHolds"].toString(), "bank B, pattern 3\nqueued: C04");

    // The playing slot queues nothing; the state-apply guard queues nothing.
    variants.setProperty ("future", "", nullptr);
    item->combo.setSelectedId (19, juce::sendNotificationSync);
    EXPECT_TRUE (variants.getProperty ("future").toString().isEmpty());

    engine.applyingWholeState = true;
    item->combo.setSelectedId (2, juce::sendNotificationSync);
    engine.applyingWholeState = false;
    EXPECT_TRUE (variants.getProperty ("future").toString().isEmpty());
    EXPECT_EQ (engine.state.getChildWithName ("variants").getProperty ("current").toString(), "B03");
}

TEST_F (ScaleItemTest, APopupClickOpensWithTheContextTriggerAndADisabledComboOpensNothing)
{
    std::vector<ostrel::menu::Trigger> opened;
    scale->combo.menuOpener = [&opened] (ostrel::menu::Trigger trigger) { opened.push_back (trigger); };
    scale->setBounds (0, 0, 170, 40);
    scale->contentAreaChanged ({ 0, 0, 170, 40 });

    const auto press = [this] (int mods)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent event (source, { 10.0f, 10.0f }, juce::ModifierKeys (mods), 0.0f, 0.0f, 0.0f, 0.0f,
                                      0.0f, &scale->combo, &scale->combo, juce::Time::getCurrentTime(),
                                      { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 1, false);
        scale->combo.mouseDown (event);
    };

    press (juce::ModifierKeys::leftButtonModifier);
    press (juce::ModifierKeys::rightButtonModifier);
    press (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (opened, (std::vector<ostrel::menu::Trigger> { ostrel::menu::Trigger::click,
                                                             ostrel::menu::Trigger::contextClick,
                                                             ostrel::menu::Trigger::contextClick }));

    scale->setEnabled (false);
    press (juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (opened.size(), 3u);
}
