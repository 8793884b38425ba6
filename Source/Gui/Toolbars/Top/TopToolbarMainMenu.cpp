// The top toolbar's main menu: preset, edit, phrase and view commands, the rhythm note maps and
// bulk voice visibility, the chord part's sources, settings, the tour and About. It is built
// anew at every opening.

#include "Editor/EditorCommandIds.h"
#include "Gui/AlertWindow.h"
#include "Gui/Panels/Melodic/PasteSpecial.h"
#include "Gui/Toolbars/Bottom/BottomToolbarItemFactory.h"
#include "Gui/Toolbars/Bottom/PhraseToolbarItems.h"
#include "Gui/Toolbars/Top/TopToolbarItemFactory.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "OstrelProcessor.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/VoiceMaps.h"
#include "Service/State/WrapperProfile.h"
#include "Style/Menus.h"
#include "Utility/Log.h"

namespace Gui
{
namespace
{
namespace id
{
constexpr int cleanup = 12, firstMap = 23, lastMap = 28, firstTarget = 35, lastTarget = 37, about = 52;
constexpr int hideEmpty = 57, hideUntrained = 58, hideUnused = 59, showAll = 60, clearTriggers = 65;
constexpr int firstScaleSource = 10200, lastScaleSource = 10202, firstChordSource = 10210, lastChordSource = 10211;
} // namespace id

constexpr juce::uint32 phraseAColour = 0xFFFF0000, phraseBColour = 0xFF6C6CFF, bothColour = 0xFFFFB000;

/** The choice index of a choice parameter; 0 when it is missing or not a choice. */
int choiceIndex (OstrelEngine& engine, const juce::String& parameterId)
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (engine.apvts.getParameter (parameterId));
    return choice != nullptr ? choice->getIndex() : 0;
}

juce::String choiceName (OstrelEngine& engine, const juce::String& parameterId, int index)
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (engine.apvts.getParameter (parameterId));
    return choice != nullptr && juce::isPositiveAndBelow (index, choice->choices.size()) ? choice->choices[index]
                                                                                          : juce::String (index);
}
} // namespace

juce::PopupMenu TopToolbarItemFactory::buildMainMenu()
{
    namespace cmd = ostrel::commands;
    namespace mark = ostrel::menu::markIds;
    auto* ostrelEditor = dynamic_cast<Gui::EditorServices*> (editor);
    auto* commands = ostrelEditor != nullptr ? &ostrelEditor->editorCommands() : nullptr;
    juce::PopupMenu menu;

    if (commands != nullptr)
    {
        juce::PopupMenu preset;
        ostrel::menu::addCommandItem (preset, commands, cmd::newPreset, mark::newItem, "New");
        ostrel::menu::addCommandItem (preset, commands, cmd::savePreset, mark::save, "Save...");
        ostrel::menu::addCommandItem (preset, commands, cmd::deletePreset, 73, "Delete...");
        menu.addSubMenu ("Preset", preset);

        juce::PopupMenu edit, paste;
        ostrel::menu::addCommandItem (edit, commands, cmd::undo, mark::undo);
        ostrel::menu::addCommandItem (edit, commands, cmd::redo, mark::redo);
        edit.addSeparator();
        ostrel::menu::addCommandItem (edit, commands, cmd::copyPreset, mark::copy, "Copy");
        ostrel::menu::addCommandItem (paste, commands, cmd::pastePreset, 0, "Preset");
        ostrel::menu::addCommandItem (paste, commands, cmd::pasteCurrentPattern, 0, "Current Pattern");
        ostrel::menu::addCommandItem (paste, commands, cmd::pasteTargetPhrase, 0, "Target Phrase");
        if (menuButton != nullptr)
            PasteSpecial::appendToPasteMenu (paste, engine, *menuButton);
        ostrel::menu::addSubMenu (edit, "Paste", paste, mark::paste);
        menu.addSubMenu ("Edit", edit);

        const int target = engine.patternTarget;
        juce::PopupMenu phrase;
        ostrel::menu::addCommandItem (phrase, commands, cmd::newPattern, mark::newItem, "New");
        ostrel::menu::addRadioItem (phrase, 35, "Generate A", true, target == 0, juce::Colour (phraseAColour), mark::dice);
        ostrel::menu::addRadioItem (phrase, 36, "Generate B", true, target == 1, juce::Colour (phraseBColour), mark::dice);
        ostrel::menu::addRadioItem (phrase, 37, "Generate A+B", true, target == 2, juce::Colour (bothColour), mark::dice);
        ostrel::menu::addCommandItem (phrase, commands, cmd::generate, mark::dice, "Generate Target");
        phrase.addSeparator();
        ostrel::menu::addCommandItem (phrase, commands, cmd::doubleSteps, mark::steps, "Double the Steps");
        ostrel::menu::addCommandItem (phrase, commands, cmd::halveSteps, mark::steps, "Halve the Steps");
        phrase.addSeparator();
        ostrel::menu::addItem (phrase, id::cleanup, "Cleanup...", mark::setup);
        menu.addSubMenu ("Phrase", phrase);

        using Kind = ostrel::menu::MenuMark;
        juce::PopupMenu view, panels;
        ostrel::menu::addCommandItem (view, commands, cmd::chordSequencer, mark::chord, "Chord", Kind::radio);
        ostrel::menu::addCommandItem (view, commands, cmd::melodicSequencer, mark::note, "Melodic", Kind::radio);
        ostrel::menu::addCommandItem (view, commands, cmd::rhythmSequencer, mark::rhythm, "Rhythm", Kind::radio);
        view.addSeparator();
        ostrel::menu::addCommandItem (view, commands, cmd::editorView, mark::editor, "Editor", Kind::toggle);
        ostrel::menu::addCommandItem (view, commands, cmd::automation, mark::automation, "Automation", Kind::toggle);
        ostrel::menu::addCommandItem (view, commands, cmd::cycleView, 0, "Cycle Melodic/Rhythm/Chord");
        ostrel::menu::addCommandItem (view, commands, cmd::macros, mark::macros, "Macros", Kind::toggle);
        ostrel::menu::addCommandItem (view, commands, cmd::aspects, mark::aspect, "Aspects", Kind::toggle);
        ostrel::menu::addCommandItem (view, commands, cmd::deviation, mark::deviation, "Deviation", Kind::toggle);
        ostrel::menu::addCommandItem (view, commands, cmd::gutter, mark::gutter, "Gutter", Kind::toggle);
        ostrel::menu::addCommandItem (view, commands, cmd::keyboard, mark::keyboard, "Keyboard", Kind::toggle);
        ostrelEditor->addSidepanelItems (panels);
        ostrel::menu::addSubMenu (view, "Panels", panels, mark::sidepanel);
        ostrel::menu::addCommandItem (view, commands, cmd::flow, mark::flowStrip, "Flow", Kind::toggle);
        menu.addSubMenu ("View", view);
    }

    juce::PopupMenu rhythm, maps;
    const int ticked = tickedNoteMapRow();
    const auto& drumMaps = VoiceMaps::drumMaps();
    for (int row = 0; row < (int) drumMaps.size(); ++row)
        ostrel::menu::addRadioItem (maps, id::firstMap + row, drumMaps[(size_t) row].name, true, row == ticked, {}, 0);
    rhythm.addSubMenu ("Maps", maps);
    rhythm.addSeparator();
    using Sets = RhythmVoiceSets;
    const auto sets = rhythmVoiceSets();
    ostrel::menu::addToggleItem (rhythm, id::hideEmpty, "Hide All Empty", true, sets.allHidden (Sets::emptySet), mark::hide);
    ostrel::menu::addToggleItem (rhythm, id::hideUntrained, "Hide All Untrained", true, sets.allHidden (Sets::untrainedSet),
                                 mark::hide);
    ostrel::menu::addToggleItem (rhythm, id::hideUnused, "Hide All Unused", true, sets.allHidden (Sets::unusedSet), mark::hide);
    rhythm.addSeparator();
    ostrel::menu::addToggleItem (rhythm, id::showAll, "Show All", true, ! sets.anyHidden, mark::show);
    rhythm.addSeparator();
    ostrel::menu::addItem (rhythm, id::clearTriggers, "Clear all Triggers", 72);
    menu.addSubMenu ("Rhythm", rhythm);

    juce::PopupMenu chord, scaleSource, chordSource;
    const int scale = choiceIndex (engine, "SCALE:SOURCE");
    ostrel::menu::addRadioItem (scaleSource, 10200, "Local", true, scale == 0, {}, 0);
    ostrel::menu::addRadioItem (scaleSource, 10201, "Chord", true, scale == 1, {}, 0);
    ostrel::menu::addRadioItem (scaleSource, 10202, "Chord Loose", true, scale == 2, {}, 0);
    chord.addSubMenu ("Melodic Scale Source", scaleSource);
    const int source = choiceIndex (engine, "CHORD:SOURCE");
    ostrel::menu::addRadioItem (chordSource, 10210, "Algorithmic", true, source == 0, {}, 0);
    ostrel::menu::addRadioItem (chordSource, 10211, "Trained", true, source == 1, {}, 0);
    ostrel::menu::addSubMenu (chord, "Generate Source", chordSource, mark::dice);
    menu.addSubMenu ("Chord", chord);

    const bool hostRunsTransport = wrapperProfileFor ((int) engine.processor.wrapperType).externalTransport;
    if (commands != nullptr && engine.processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone
        && ! hostRunsTransport)
        ostrel::menu::addCommandItem (menu, commands, cmd::transport, 0, "Play/Stop");

    menu.addSeparator();
    if (commands != nullptr)
        ostrel::menu::addCommandItem (menu, commands, cmd::settingsShortcut, mark::setup, "Settings...");
    menu.addSeparator();
    if (ostrelEditor != nullptr)
    {
        juce::Component::SafePointer<juce::Component> weak (&ostrelEditor->editorComponent());
        ostrel::menu::addAction (menu, "Tutorial", mark::tutorial, [weak]
                                 {
                                     if (auto* services = weak != nullptr ? Gui::EditorServices::of (*weak) : nullptr)
                                         services->startTutorial();
                                 });
    }
    ostrel::menu::addItem (menu, id::about, "About", mark::tutorial);

    // Where the host runs the transport, Ctrl+W opens the settings, as the shortcut shows.
    if (hostRunsTransport)
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().commandManager != nullptr && it.getItem().itemID == cmd::settingsShortcut)
                it.getItem().shortcutKeyDescription = juce::KeyPress ('w', juce::ModifierKeys::commandModifier, 0).getTextDescription();

    return menu;
}

void TopToolbarItemFactory::showMainMenu()
{
    if (menuButton == nullptr)
        return;
    auto menu = buildMainMenu();
    juce::WeakReference<TopToolbarItemFactory> self (this);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (menuButton), ostrel::menu::Trigger::click,
                        [self] (int result)
                        {
                            if (self != nullptr)
                                self->handleMainMenuResult (result);
                        });
}

void TopToolbarItemFactory::handleMainMenuResult (int result)
{
    auto* ostrelEditor = dynamic_cast<Gui::EditorServices*> (editor);

    if (result >= id::firstTarget && result <= id::lastTarget)
    {
        if (ostrelEditor != nullptr)
            ostrelEditor->setPatternTarget ((unsigned int) (result - id::firstTarget));
    }
    else if (result == id::cleanup)
    {
        if (juce::Component::getCurrentlyModalComponent() != nullptr)
            return;
        auto* alert = new ostrel::AlertWindow ("Cleanup Phrases", "Are you sure you want to delete all non-favourite Phrases?",
                                               juce::MessageBoxIconType::NoIcon, editor);
        alert->addOkCancelButtons();
        juce::WeakReference<TopToolbarItemFactory> self (this);
        alert->enterModalState (true, juce::ModalCallbackFunction::create ([self] (int answer)
                                {
                                    if (answer != 1 || self == nullptr || self->engine.patternManager == nullptr)
                                        return;
                                    auto& phrases = *self->engine.patternManager;
                                    for (const auto& name : phrases.names())
                                        if (! phrases.isFavourite (name))
                                        {
                                            Utility::log ("delete %s", name.toRawUTF8());
                                            phrases.remove (name);
                                        }
                                    if (auto* owner = dynamic_cast<Gui::EditorServices*> (self->editor))
                                        if (auto* list = dynamic_cast<PatternListToolbarComboBox*> (owner->bottomToolbarItems().phraseList))
                                            list->reloadList();
                                }),
                                true);
    }
    else if (result == id::about)
    {
        announce ("about");
    }
    else if (result >= id::firstScaleSource && result <= id::lastScaleSource)
    {
        const int index = result - id::firstScaleSource;
        engine.undoManager.beginNamedTransaction ("melodic-scale-source", choiceName (engine, "SCALE:SOURCE", index));
        engine.setParameterValue ("SCALE:SOURCE", (float) index);
    }
    else if (result >= id::firstChordSource && result <= id::lastChordSource)
    {
        const int index = result - id::firstChordSource;
        engine.undoManager.beginNamedTransaction ("chord-source", choiceName (engine, "CHORD:SOURCE", index));
        engine.setParameterValue ("CHORD:SOURCE", (float) index);
        if (ostrelEditor != nullptr)
        {
            if (index == 0)
                ostrelEditor->openAlgorithmicGeneratorPanel();
            ostrelEditor->bottomToolbarItems().refreshDie();
        }
    }
    else if (result >= id::firstMap && result <= id::lastMap)
    {
        applyNoteMapRow (result - id::firstMap);
    }
    else if (result == id::hideEmpty || result == id::hideUntrained || result == id::hideUnused || result == id::showAll
             || result == id::clearTriggers)
    {
        bulkRhythmEdit (result == id::clearTriggers ? clearTriggersEdit : result - id::hideEmpty);
    }
}
} // namespace Gui
