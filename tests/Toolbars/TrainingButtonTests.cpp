// The generator source button over a real engine: its texts per view and source, the rhythm
// trainings and their holds, the melodic choices with their descriptions, a chord genre beyond
// the list, and a trained choice without the settings file still reaching the engine.

#include "FactoryFixture.h"

#include "Gui/Toolbars/Bottom/TrainingToolbarButton.h"
#include "Utility/SettingsKeys.h"

#include <gtest/gtest.h>

namespace
{
struct TrainingButtonTest : toolbartest::FactoryFixture
{
    void view (int which) // 0 melodic, 1 rhythm, 2 chord
    {
        engine.chordViewShown = which == 2;
        engine.rhythmViewShown = which == 1;
    }

    std::unique_ptr<Gui::TrainingToolbarButton> make()
    {
        return std::unique_ptr<Gui::TrainingToolbarButton> (
            dynamic_cast<Gui::TrainingToolbarButton*> (factory.createItem (1)));
    }

    static juce::String holds (Gui::TrainingToolbarButton& b)
    {
        return b.captionButton.getProperties()["ostrelHolds"].toString();
    }

    static juce::StringArray itemTexts (const juce::PopupMenu& menu, juce::Array<int>* ticked = nullptr)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.itemID != 0)
            {
                texts.add (item.text);
                if (ticked != nullptr && item.isTicked)
                    ticked->add (item.itemID);
            }
        }
        return texts;
    }
};
} // namespace

TEST_F (TrainingButtonTest, RhythmTrainsetsShowTheirNamesAndCodes)
{
    view (1);
    auto* settings = engine.globalSettings.getUserSettings();
    ASSERT_NE (settings, nullptr);

    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "A", "Legacy", "Legacy (training A)" }, { "D", "606", "606 (training D)" },
        { "Q", "All", "All (training X)" },       { "", "All", "All (training X)" },
    };
    for (const auto& [code, caption, line] : cases)
    {
        settings->setValue (ostrel::settings::rhythmTrainset.name, code);
        auto button = make();
        if (! button->rhythmAlgorithmic)
        {
            EXPECT_EQ (button->captionButton.getButtonText(), caption) << code;
            EXPECT_EQ (holds (*button), line) << code;
            EXPECT_EQ (button->getButtonText(), "training");
            EXPECT_EQ (button->captionButton.getTitle(), "Rhythm training");
        }
    }
    settings->removeValue (ostrel::settings::rhythmTrainset.name);
}

TEST_F (TrainingButtonTest, MelodicTrainedChoiceAddsTheDescriptionOnlyInHoldsAndMenu)
{
    view (0);
    if (! engine.melodicSourceIsTrained())
        GTEST_SKIP() << "melodic source is algorithmic in a fresh state";

    auto button = make();
    EXPECT_EQ (button->getButtonText(), "training");
    EXPECT_EQ (button->captionButton.getTitle(), "Training");

    const auto* definition = engine.findParameterDef ("GENERATOR:TRAINING");
    ASSERT_NE (definition, nullptr);
    const auto choices = definition->choices;
    ASSERT_GE (choices.size(), 21);

    button->setTraining (3);
    EXPECT_EQ (button->captionButton.getButtonText(), choices[3]);
    EXPECT_EQ (holds (*button), choices[3] + " - Classical (Bach)");

    juce::Array<int> ticked;
    const auto texts = itemTexts (button->buildMenu(), &ticked);
    ASSERT_EQ (texts.size(), choices.size());
    EXPECT_EQ (texts[0], choices[0] + " - random style");
    EXPECT_EQ (texts[20], choices[20] + " - Non-acid combined");
    if (choices.size() > 21)
        EXPECT_EQ (texts[21], choices[21]);
    EXPECT_EQ (ticked, juce::Array<int> ({ 4 }));
}

TEST_F (TrainingButtonTest, TrainedChoiceReachesTheEngineAndTheDie)
{
    view (0);
    if (! engine.melodicSourceIsTrained())
        GTEST_SKIP() << "melodic source is algorithmic in a fresh state";

    auto button = make();
    engine.trainingIndex = 0;
    button->handleResult (6); // choice 5
    EXPECT_EQ (engine.trainingIndex, 5);
    EXPECT_EQ (button->chosenIndex, 5);
    button->handleResult (0); // dismissed: nothing
    EXPECT_EQ (button->chosenIndex, 5);
}

TEST_F (TrainingButtonTest, ChordGenreBeyondTheListShowsAndTicksTheLast)
{
    view (2);
    ASSERT_NE (engine.styleLoader, nullptr);
    const auto count = (int) engine.styleLoader->getChordGenres().size();
    ASSERT_GT (count, 0);
    engine.chordGenreIndex = count + 5;

    auto button = make();
    const auto last = engine.styleLoader->chordGenre (count - 1).label;
    if (! button->chordTrained)
    {
        EXPECT_EQ (button->captionButton.getButtonText(), last);
        EXPECT_EQ (button->captionText(), last);
        juce::Array<int> ticked;
        itemTexts (button->buildMenu(), &ticked);
        EXPECT_TRUE (ticked.contains (count));
    }
    EXPECT_EQ (button->chosenIndex, count - 1);
}

TEST_F (TrainingButtonTest, ShortCaptionWidensTheItem)
{
    view (1);
    auto button = make();
    int preferred = 0, minimum = 0, maximum = 0;

    button->captionButton.setButtonText ("Legacy, the first of them");
    ASSERT_TRUE (button->getToolbarItemSizes (50, false, preferred, minimum, maximum));
    EXPECT_GE (preferred, 50);
    EXPECT_GE (maximum, preferred);

    button->hidden = true;
    ASSERT_TRUE (button->getToolbarItemSizes (50, false, preferred, minimum, maximum));
    EXPECT_EQ (preferred + minimum + maximum, 0);
    EXPECT_FALSE (make()->getToolbarItemSizes (50, true, preferred, minimum, maximum));
}
