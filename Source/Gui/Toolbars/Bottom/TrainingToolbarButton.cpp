#include "Gui/Toolbars/Bottom/TrainingToolbarButton.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Toolbars/Bottom/BottomToolbarItemFactory.h"
#include "Gui/Toolbars/ToolbarShedding.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/Generation/CharacterModel.h"
#include "Style/TextFitting.h"
#include "Utility/SettingsKeys.h"

#include <cmath>

namespace Gui
{
const char* const TrainingToolbarButton::rhythmTrainingNames[5] = { "Legacy", "909", "808", "606", "All" };
const char* const TrainingToolbarButton::rhythmTrainingCodes[5] = { "A", "B", "C", "D", "X" };
const char* const TrainingToolbarButton::trainingDescriptions[21] = {
    "random style", "Acid A", "Acid B", "Classical (Bach)", "Baroque ground basses", "Acid legacy", "Flamenco",
    "Gypsy / Hungarian minor", "Irish traditional", "Jewish / Klezmer", "Alberti bass", "Minimalist", "Acid P",
    "Renaissance", "Satie / Impressionist", "Acid T", "Romantic", "Klassik combined (C+D+L+M+S+W)",
    "Everything combined", "Acid combined (A+B+P+T)", "Non-acid combined",
};

namespace
{
/** The shown name of a style: its document's "name" (the id when it has none), displayed. */
juce::String styleDisplayName (OstrelEngine& engine, const juce::String& id)
{
    if (id.isEmpty() || engine.styleLoader == nullptr)
        return {};
    const auto name = engine.styleLoader->document (id).getProperty ("name", id).toString();
    return Service::StyleLoader::displayName (name.isNotEmpty() ? name : id);
}

Gui::EditorServices* editorAbove (juce::Component& c)
{
    return Gui::EditorServices::of (c);
}
} // namespace

TrainingToolbarButton::TrainingToolbarButton (int id, OstrelEngine& e)
    : juce::ToolbarItemComponent (id, "training", false), engine (e)
{
    captionButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    captionButton.onClick = [this] { showMenu (nullptr, ostrel::menu::Trigger::click); };
    ostrel::detail::attachContextOpener (captionButton,
                                         [this] { showMenu (nullptr, ostrel::menu::Trigger::contextClick); });
    addAndMakeVisible (captionButton);
    refresh();
    startTimerHz (10);
}

int TrainingToolbarButton::genreCount() const
{
    return engine.styleLoader != nullptr ? (int) engine.styleLoader->getChordGenres().size() : 0;
}

int TrainingToolbarButton::clampedGenre() const
{
    return juce::jlimit (0, std::max (0, genreCount() - 1), engine.chordGenreIndex);
}

bool TrainingToolbarButton::chordModelMissing (int genre) const
{
    if (engine.styleLoader == nullptr)
        return true;
    const auto info = engine.styleLoader->chordGenre (genre);
    const auto file = Service::chordModelFile (info.genreIndex >= 0 ? info.genreIndex : genre);
    return file.getFullPathName().isEmpty() || ! file.existsAsFile();
}

juce::StringArray TrainingToolbarButton::trainingChoices() const
{
    const auto* definition = engine.findParameterDef ("GENERATOR:TRAINING");
    return definition != nullptr ? definition->choices : juce::StringArray();
}

void TrainingToolbarButton::setTexts (const juce::String& label, const juce::String& title, const juce::String& tooltip)
{
    if (getButtonText() != label)
    {
        setButtonText (label);
        repaint();
    }
    if (captionButton.getTitle() != title)
        captionButton.setTitle (title);
    if (captionButton.getTooltip() != tooltip)
        captionButton.setTooltip (tooltip);
}

void TrainingToolbarButton::setCaption (const juce::String& shown)
{
    caption = shown;
    if (captionButton.getButtonText() != shown)
        captionButton.setButtonText (shown);
}

void TrainingToolbarButton::refresh()
{
    shownRhythm = engine.rhythmViewShown;
    shownChord = engine.chordViewShown;
    chordTrained = engine.choiceIndex ("CHORD:SOURCE") == 1;

    if (shownChord)
    {
        setTraining (clampedGenre());
        if (chordTrained)
            setTexts ("training", "Chord training", "Chord training\nselects the music your generated progression learns from.");
        else
            setTexts ("style", "Chord style", "Chord style\nPicks the style the die writes in; it sets the Generator panel's dials.");
        return;
    }

    if (shownRhythm)
    {
        const auto code = engine.rhythmTrainset();
        const auto index = code == "A" ? 0 : code == "B" ? 1 : code == "C" ? 2 : code == "D" ? 3 : 4;
        rhythmAlgorithmic = ! engine.rhythmSourceIsTrained();
        setTraining (index);
        if (rhythmAlgorithmic)
            setTexts ("style", "Rhythm style",
                      "Rhythm style\nthe style whose rules the algorithmic generator plays; flavours and more in the Generator panel.");
        else
            setTexts ("training", "Rhythm training", "Rhythm training\nselects the music your generated rhythm learns from.");
        return;
    }

    melodicAlgorithmic = ! engine.melodicSourceIsTrained();
    setTraining (engine.trainingIndex);
    if (melodicAlgorithmic)
        setTexts ("style", "Melodic style",
                  "Melodic style\nthe style whose line (a bass or a lead grammar) the algorithmic generator plays; flavours and knobs in the Generator panel.");
    else
        setTexts ("training", "Training",
                  "Training\nSelect the training your newly generated phrase will be based on. The menu spells each style out. Choose 'Any' if you want to leave it to luck.");
}

void TrainingToolbarButton::setTraining (int index)
{
    chosenIndex = std::max (index, 0);
    juce::String holds;

    if (shownChord)
    {
        const auto genre = juce::jlimit (0, std::max (0, genreCount() - 1), chosenIndex);
        const auto name = engine.styleLoader != nullptr ? engine.styleLoader->chordGenre (genre).label : juce::String();

        if (chordTrained && chordModelMissing (genre))
        {
            setCaption ("-");
            holds = name + ": no trained bin on disk";
        }
        else
        {
            setCaption (name);
        }
    }
    else if (shownRhythm)
    {
        if (rhythmAlgorithmic)
        {
            const auto name = styleDisplayName (engine, engine.rhythmStyleId());
            setCaption (name.isNotEmpty() ? name : "-");
        }
        else
        {
            setCaption (rhythmTrainingNames[std::min (chosenIndex, 4)]);
        }
    }
    else if (melodicAlgorithmic)
    {
        const auto name = styleDisplayName (engine, engine.melodicStyleId());
        setCaption (name.isNotEmpty() ? name : "-");
    }
    else
    {
        const auto choices = trainingChoices();
        setCaption (choices.isEmpty() ? juce::String() : choices[std::min (chosenIndex, choices.size() - 1)]);
    }

    if (holds.isEmpty())
    {
        holds = captionText();
        if (shownRhythm && ! rhythmAlgorithmic)
            holds << " (training " << rhythmTrainingCodes[std::min (chosenIndex, 4)] << ")";
    }

    setHolds (captionButton, { holds });
}

juce::String TrainingToolbarButton::captionText() const
{
    if (shownChord && genreCount() > 0)
        return engine.styleLoader->chordGenre (clampedGenre()).label;

    if (shownRhythm)
    {
        if (rhythmAlgorithmic)
            return styleDisplayName (engine, engine.rhythmStyleId());
        if (chosenIndex <= 4)
            return rhythmTrainingNames[chosenIndex];
        return caption;
    }

    if (shownChord)
        return caption;

    if (melodicAlgorithmic)
        return styleDisplayName (engine, engine.melodicStyleId());

    const auto choices = trainingChoices();
    if (chosenIndex < choices.size())
        return choices[chosenIndex]
               + (chosenIndex <= 20 ? " - " + juce::String (trainingDescriptions[chosenIndex]) : juce::String());
    return caption;
}

juce::PopupMenu TrainingToolbarButton::buildMenu()
{
    juce::PopupMenu menu;
    const auto panelShown = engine.stateBindings != nullptr
                            && ostrel::loadCached (engine.stateBindings->showAlgorithmicGenerator_) != 0;
    const auto addPanelToggle = [&]
    {
        menu.addSeparator();
        ostrel::menu::addToggleItem (menu, generatorPanelItem, "Generator panel", true, panelShown, 0);
    };
    const auto addStyles = [&] (const juce::StringArray& ids, const juce::String& current)
    {
        for (int i = 0; i < ids.size(); ++i)
            ostrel::menu::addRadioItem (menu, i + 1, styleDisplayName (engine, ids[i]), true, ids[i] == current, {}, 0);
        addPanelToggle();
    };

    if (shownChord)
    {
        const auto ticked = clampedGenre();
        bool userHeader = false;
        for (int i = 0; i < genreCount(); ++i)
        {
            if (chordTrained && chordModelMissing (i))
                continue;
            const auto info = engine.styleLoader->chordGenre (i);
            if (info.user && ! userHeader)
            {
                userHeader = true;
                menu.addSeparator();
                menu.addSectionHeader ("User styles");
            }
            ostrel::menu::addRadioItem (menu, i + 1, info.label, true, i == ticked, {}, 0);
        }
        addPanelToggle();
    }
    else if (shownRhythm && ! rhythmAlgorithmic)
    {
        for (int i = 0; i < 5; ++i)
            ostrel::menu::addRadioItem (menu, i + 1, rhythmTrainingNames[i], true, i == chosenIndex, {}, 0);
    }
    else if (shownRhythm)
    {
        addStyles (engine.styleLoader != nullptr ? engine.styleLoader->rhythmStyleIds() : juce::StringArray(),
                   engine.rhythmStyleId());
    }
    else if (melodicAlgorithmic)
    {
        addStyles (engine.styleLoader != nullptr ? engine.styleLoader->melodicStyleIds() : juce::StringArray(),
                   engine.melodicStyleId());
    }
    else
    {
        const auto choices = trainingChoices();
        for (int i = 0; i < choices.size(); ++i)
            ostrel::menu::addRadioItem (menu, i + 1,
                                        choices[i] + (i <= 20 ? " - " + juce::String (trainingDescriptions[i]) : juce::String()),
                                        true, i == chosenIndex, {}, 0);
    }

    return menu;
}

void TrainingToolbarButton::showMenu (juce::Component* anchor, ostrel::menu::Trigger trigger)
{
    auto menu = buildMenu();
    juce::WeakReference<TrainingToolbarButton> self (this);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (anchor != nullptr ? anchor : &captionButton),
                        trigger,
                        [self] (int result)
                        {
                            if (self != nullptr)
                                self->handleResult (result);
                        });
}

void TrainingToolbarButton::handleResult (int result)
{
    if (result <= 0)
        return;

    auto* owner = editorAbove (*this);

    if (result == generatorPanelItem)
    {
        if (owner != nullptr && engine.stateBindings != nullptr)
            owner->toggleSidepanel (engine.stateBindings->showAlgorithmicGenerator_, "algorithmic-generator",
                                    "view-toggle-algorithmic-generator-panel");
        return;
    }

    const auto i = result - 1;
    auto* settings = engine.globalSettings.getUserSettings();

    if (shownChord)
    {
        engine.setChordGenre (i);
        engine.regenerateGrammarParts();
        if (owner != nullptr)
            owner->bottomToolbarItems().refreshDie();
        setTraining (i);
    }
    else if (shownRhythm && rhythmAlgorithmic)
    {
        const auto ids = engine.styleLoader != nullptr ? engine.styleLoader->rhythmStyleIds() : juce::StringArray();
        if (i < ids.size())
        {
            engine.pickRhythmStyle (ids[i]);
            engine.regenerateGrammarParts();
        }
        setTraining (0);
    }
    else if (shownRhythm)
    {
        if (settings != nullptr)
            settings->setValue (ostrel::settings::rhythmTrainset.name, rhythmTrainingCodes[std::min (i, 4)]);
        engine.repaintRequested.store (true);
        engine.viewRefreshRequested.store (true);
        setTraining (i);
    }
    else if (melodicAlgorithmic)
    {
        const auto ids = engine.styleLoader != nullptr ? engine.styleLoader->melodicStyleIds() : juce::StringArray();
        if (i < ids.size())
        {
            engine.pickMelodicStyle (ids[i]);
            engine.regenerateGrammarParts();
        }
        setTraining (engine.trainingIndex);
    }
    else
    {
        // The engine takes the choice with or without a settings file, so the die draws from
        // what the button shows; only the file write needs the file.
        engine.trainingIndex = juce::jlimit (ostrel::settings::generatorTraining.minimum,
                                             ostrel::settings::generatorTraining.maximum, i);
        if (settings != nullptr)
            settings->setValue (ostrel::settings::generatorTraining.name, engine.trainingIndex);
        setTraining (i);
    }
}

void TrainingToolbarButton::timerCallback()
{
    bool sourceMoved = false, styleMoved = false, genreMoved = false;

    if (engine.chordViewShown)
    {
        genreMoved = clampedGenre() != chosenIndex;
        sourceMoved = (engine.choiceIndex ("CHORD:SOURCE") == 1) != chordTrained;
    }
    else if (engine.rhythmViewShown)
    {
        sourceMoved = rhythmAlgorithmic == engine.rhythmSourceIsTrained();
        styleMoved = rhythmAlgorithmic && styleDisplayName (engine, engine.rhythmStyleId()) != caption;
    }
    else
    {
        sourceMoved = melodicAlgorithmic == engine.melodicSourceIsTrained();
        styleMoved = melodicAlgorithmic && styleDisplayName (engine, engine.melodicStyleId()) != caption;
    }

    if (shownRhythm == engine.rhythmViewShown && shownChord == engine.chordViewShown && ! sourceMoved
        && ! styleMoved && ! genreMoved)
        return;

    refresh();

    if (sourceMoved)
        if (auto* owner = editorAbove (*this))
            owner->bottomToolbarItems().refreshDie();
}

bool TrainingToolbarButton::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum,
                                                 int& maximum)
{
    if (hidden)
    {
        preferred = minimum = maximum = 0;
        return true;
    }
    if (vertical)
        return false;

    preferred = 50;
    minimum = 30;
    maximum = 70;

    const auto shown = captionButton.getButtonText();
    if (shown.isNotEmpty() && shown.length() <= 3 && dynamic_cast<juce::LookAndFeel_V4*> (&getLookAndFeel()) != nullptr)
    {
        const auto height = depth < 24 ? depth - 2 : 22;
        const auto width = ostrel::toolbar::textButtonWidthFor (getLookAndFeel(), captionButton, shown, height);
        minimum = std::max (30, width + 2 * (int) std::nearbyint (0.08 * depth) + 2);
        preferred = std::max (50, minimum);
    }

    ostrel::toolbar::applyLabelFloor (*this, depth, vertical, preferred, maximum, minimum);
    maximum = std::max (maximum, preferred);
    return true;
}

void TrainingToolbarButton::contentAreaChanged (const juce::Rectangle<int>& area)
{
    ostrel::toolbar::placeInContentArea (captionButton, area);
}
} // namespace Gui
