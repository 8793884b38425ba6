// The editor's command set: every command's name, description, key, tick and reason, and what
// each one does.

#include "OstrelEditor.h"

#include "Editor/EditorCommandIds.h"
#include "OstrelProcessor.h"
#include "Service/Bindings/KeptBindings.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/CopyPaste.h"
#include "Service/State/StateUpgrade.h"
#include "Service/State/VariantManager.h"
#include "Utility/SettingsKeys.h"
#include "Utility/TreeRelease.h"

#include <memory>
#include <utility>

namespace
{
namespace command = ostrel::commands;

constexpr auto commandKey = juce::ModifierKeys::commandModifier;
constexpr auto shiftKey = juce::ModifierKeys::shiftModifier;
constexpr auto altKey = juce::ModifierKeys::altModifier;

struct Plain
{
    int id;
    const char* shortName;
    const char* category;
    int key;
    int modifiers;
    const char* description;
};

/** The commands whose texts never change; the others are described where they are asked for. */
const Plain plainCommands[] = {
    { command::copyPreset, "Copy Preset", "Edit", 'C', commandKey, "Copy current preset" },
    { command::undo, "Undo", "Edit", 'Z', commandKey, "Undo last action" },
    { command::redo, "Redo", "Edit", 'Z', commandKey | shiftKey, "Redo last undone action" },
    { command::savePreset, "Save Preset", "Preset", 'S', commandKey, "Save current preset" },
    { command::deletePreset, "Delete Preset", "Preset", 'X', commandKey, "Delete current preset" },
    { command::previousPreset, "Previous Preset", "Navigation", juce::KeyPress::leftKey, commandKey, "Load the previous preset" },
    { command::nextPreset, "Next Preset", "Navigation", juce::KeyPress::rightKey, commandKey, "Load the next preset" },
    { command::previousPhrase, "Previous Phrase", "Navigation", juce::KeyPress::upKey, commandKey, "Load the previous saved phrase" },
    { command::nextPhrase, "Next Phrase", "Navigation", juce::KeyPress::downKey, commandKey, "Load the next saved phrase" },
    { command::nextPass, "Next Pass", "Navigation", '>', shiftKey, "Show the next pass of the deviation lanes (while stopped)" },
    { command::previousPass, "Previous Pass", "Navigation", '<', shiftKey,
      "Show the previous pass of the deviation lanes (while stopped)" },
    { command::nextPage, "Next Page", "Navigation", juce::KeyPress::pageDownKey, 0, "Turn the step grid to its next page" },
    { command::previousPage, "Previous Page", "Navigation", juce::KeyPress::pageUpKey, 0,
      "Turn the step grid to its previous page" },
    { command::cycleView, "Cycle View", "View", 'R', commandKey, "Cycle the view: Melodic, Rhythm, Chord" },
    { command::generate, "Generate", "Pattern", 'G', commandKey, "Generate the shown sequencer anew (phrase, groove or progression)" },
    { command::newPattern, "New Pattern", "Pattern", 'N', commandKey,
      "Start the shown pattern over; the other patterns and the preset stay" },
    { command::newPreset, "New Preset", "Pattern", 'N', commandKey | shiftKey,
      "Start a new piece: every pattern is emptied and the preset link dropped" },
    { command::doubleSteps, "Double the Steps", "Pattern", ']', commandKey, "Double the shown sequencer's step count" },
    { command::halveSteps, "Halve the Steps", "Pattern", '[', commandKey, "Halve the shown sequencer's step count" },
    { command::phraseTarget, "Phrase Target", "Pattern", 'T', commandKey, "Send the phrase to A, to B, or to both" },
    { command::settings, "Settings", "Settings", 0, 0, "Open settings dialog" },
};

/** A view command that shows or hides a part: ticked, and the first text, while it is on. */
struct Toggle
{
    int id;
    const char* shortName;
    int key;
    const char* whenOn;
    const char* whenOff;
};

const Toggle viewToggles[] = {
    { command::editorView, "Editor", 'E', "Hide the editor panels", "Show the editor panels" },
    { command::automation, "Automation", 'A', "Hide the automation lanes", "Show the automation lanes" },
    { command::deviation, "Deviation", 'D', "Hide the deviation lanes", "Show the deviation lanes" },
    { command::macros, "Macros", 'M', "Hide the macro panel", "Show the macro panel" },
    { command::gutter, "Gutter", 'B', "Hide the gutter", "Show the gutter" },
    { command::rhythmView, "Rhythm", 0, "Leave the rhythm sequencer", "Show the rhythm sequencer" },
    { command::chordView, "Chord", 0, "Leave the chord sequencer", "Show the chord sequencer" },
    { command::flow, "Flow", 0, "Hide the Flow",
      "Show the Flow under the toolbar - Style, Write, Vary, Keep, Send per player, lit as it happens" },
    { command::generatorPanel, "Generator Panel", 0, "Close the Generator panel",
      "Open the Generator panel - the engine switch, the style and its character dials" },
    { command::clipsPanel, "Clips Panel", 0, "Close the Clips panel",
      "Open the Clips panel - every sounding source as a MIDI clip to drag into a DAW" },
    { command::creditsPanel, "Credits Panel", 0, "Close the Credits panel",
      "Open the Credits panel - who made the piece: the style credits, and how much came from a model" },
    { command::historyPanel, "History Panel", 0, "Close the History panel",
      "Open the History panel - every undoable change as a list, click one to go back or forward to it" },
    { command::manualPanel, "Manual Panel", 0, "Close the Manual panel", "Open the Manual panel - the manual, inside Ostrel" },
};

void setInfo (juce::ApplicationCommandInfo& info, const char* shortName, const juce::String& description,
              const char* category, int key, int modifiers)
{
    info.setInfo (shortName, description, category, 0);
    if (key != 0)
        info.addDefaultKeypress (key, juce::ModifierKeys (modifiers));
}
} // namespace

//==============================================================================
Service::CopyPasteManager* OstrelEditor::copyPasteManager()
{
    return engine.copyPaste.get();
}

bool OstrelEditor::windowOnScreen()
{
    juce::Component* top = this;
    for (;; top = top->getParentComponent())
    {
        if (! top->isVisible())
            return false;
        if (top->getParentComponent() == nullptr)
            break;
    }
    auto* peer = top->getPeer();
    if (peer == nullptr)
        return false;

    if (top != watchedTop.getComponent())
    {
        if (auto* old = watchedTop.getComponent())
            old->removeComponentListener (this);
        watchedTop = top;
        top->addComponentListener (this);
        windowStateStale = true;
    }
    if (windowStateStale || peer != shownPeer)
    {
        if (peer != shownPeer)
            fileDragAnswers = std::make_unique<ostrel::platform::XdndFileTarget> (*peer);
        shownPeer = peer;
        windowMinimised = peer->isMinimised();
        windowStateStale = false;
    }
    return ! windowMinimised;
}

void OstrelEditor::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    for (const auto id : ostrel::commands::all)
        commands.add (id);
}

void OstrelEditor::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    for (const auto& command : plainCommands)
        if (command.id == id)
            return setInfo (info, command.shortName, command.description, command.category, command.key,
                            command.modifiers);

    if (engine.stateBindings == nullptr)
        return;
    auto& values = views();
    const auto on = [] (const ostrel::CachedInt& flag) { return flagValue (flag) != 0; };

    const auto pasteInfo = [&] (const char* shortName, const char* description, const char* kind, int key, int modifiers)
    {
        const auto reason = clipboardReason (kind);
        setInfo (info, shortName, reason.isNotEmpty() ? reason : juce::String (description), "Edit", key, modifiers);
        info.setActive (reason.isEmpty());
    };

    switch (id)
    {
        case command::pastePreset:
            return pasteInfo ("Paste Preset", "Paste preset from clipboard", "preset", 'V', commandKey);
        case command::pasteCurrentPattern:
            return pasteInfo ("Paste Current Pattern", "Paste into the current pattern slot from clipboard", "pattern",
                              'V', commandKey | shiftKey);
        case command::pasteTargetPhrase:
            return pasteInfo ("Paste Target Phrase", "Paste phrase from clipboard", "phrase", 'V', commandKey | altKey);

        case command::aspects:
        {
            const int aspects = flagValue (values.showAspects_);
            setInfo (info, "Aspects",
                     aspects == 0 ? "Show the aspect LED rows, one lane"
                                  : aspects == 1 ? "Show the aspect LED rows, every lane" : "Hide the aspect LED rows",
                     "View", 'L', commandKey);
            info.setTicked (aspects != 0);
            return;
        }

        case command::keyboard:
        {
            const bool shown = on (values.showKeyboard_);
            const auto keyboardIndex = heightLadder.indexOf ("keyboard");
            const bool parked = keyboardIndex >= 0 && heightLadder.levels[(size_t) keyboardIndex] > 0;
            setInfo (info, "Keyboard",
                     parked && shown ? "Keyboard parked - the window is too short; press to bring it back now"
                                     : shown ? "Hide the keyboard" : "Show the keyboard",
                     "View", 'K', commandKey);
            info.setTicked (shown);
            return;
        }

        case command::chordSequencer:
            setInfo (info, "Chord", "The chord sequencer", "View", '1', commandKey);
            info.setTicked (on (values.showChord_));
            return;
        case command::melodicSequencer:
            setInfo (info, "Melodic", "The melodic sequencer", "View", '2', commandKey);
            info.setTicked (! on (values.showChord_) && ! on (values.showRhythm_));
            return;
        case command::rhythmSequencer:
            setInfo (info, "Rhythm", "The rhythm sequencer", "View", '3', commandKey);
            info.setTicked (on (values.showRhythm_));
            return;

        case command::flowCompactRow:
        {
            const int flow = flowStripMode();
            setInfo (info, "Flow: Compact Row",
                     flow != 0 ? "Draw the Flow as one row - the stage words with three player LEDs each - instead of "
                                 "the three-row band"
                               : "The Flow is hidden.",
                     "View", 0, 0);
            info.setTicked (flow == 2);
            info.setActive (flow != 0);
            return;
        }

        case command::favourite:
        {
            const auto* phrases = engine.patternManager.get();
            const bool favourite = phrases != nullptr && phrases->isFavourite (phrases->currentName());
            setInfo (info, "Favourite", favourite ? "Take the phrase out of the favourites" : "Make the phrase a favourite",
                     "Pattern", 'F', commandKey);
            return;
        }

        case command::settingsShortcut:
            setInfo (info, "Settings", "Open settings dialog", "Settings", isStandalone() ? ',' : 'W', commandKey);
            return;

        case command::transport:
        {
            const bool playing = transportPlaying();
            setInfo (info, playing ? "Stop" : "Play", playing ? "Stop the transport" : "Start the transport",
                     "Transport", juce::KeyPress::spaceKey, 0);
            if (! isStandalone())
            {
                info.shortName = "Play";
                info.description = "The host runs the transport.";
                info.categoryName = "Transport";
                info.setActive (false);
            }
            return;
        }

        default:
            break;
    }

    const auto flagFor = [&] (int command) -> const ostrel::CachedInt*
    {
        switch (command)
        {
            case command::editorView: return &values.showEditor_;
            case command::automation: return &values.showAutomation_;
            case command::deviation: return &values.showDeviation_;
            case command::macros: return &values.showMacros_;
            case command::gutter: return &values.showGutter_;
            case command::rhythmView: return &values.showRhythm_;
            case command::chordView: return &values.showChord_;
            case command::flow: return &values.showFlowStrip_;
            case command::generatorPanel: return &values.showAlgorithmicGenerator_;
            case command::clipsPanel: return &values.showClips_;
            case command::creditsPanel: return &values.showOrigin_;
            case command::historyPanel: return &values.showHistory_;
            case command::manualPanel: return &values.showManual_;
            default: return nullptr;
        }
    };

    for (const auto& toggle : viewToggles)
        if (toggle.id == id)
        {
            const bool shown = on (*flagFor (id));
            setInfo (info, toggle.shortName, shown ? toggle.whenOn : toggle.whenOff, "View", toggle.key,
                     toggle.key != 0 ? commandKey : 0);
            info.setTicked (shown);
            return;
        }
}

//==============================================================================
juce::String OstrelEditor::clipboardReason (const juce::String& kind)
{
    // A menu asks for every command at once: the clipboard is read once per message-loop turn.
    if (! clipboardTextCached)
    {
        clipboardText = engine.clipboard != nullptr ? engine.clipboard->getText() : juce::String();
        clipboardTextCached = true;
        juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<OstrelEditor> (this)]
        {
            if (weak != nullptr)
                weak->clipboardTextCached = false;
        });
    }
    return Service::CopyPasteManager::clipboardProblemFor (clipboardText, kind);
}

bool OstrelEditor::transportPlaying() const
{
    if (engine.transportFollowsBond())
    {
        const auto record = engine.readBondTransport();
        return record.valid && record.playing;
    }
    return engine.playing.load();
}

//==============================================================================
bool OstrelEditor::perform (const juce::ApplicationCommandTarget::InvocationInfo& invocation)
{
    const auto id = invocation.commandID;
    if (std::find (std::begin (ostrel::commands::all), std::end (ostrel::commands::all), id)
        == std::end (ostrel::commands::all))
        return false;
    if (engine.stateBindings == nullptr)
        return true;

    auto& values = views();
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    const auto modalOpen = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; };
    const auto click = [] (juce::Button* button)
    {
        if (button != nullptr)
            button->triggerClick();
    };

    switch (id)
    {
        case command::copyPreset:
            if (manualPageHasFocus())
                rightDock.manualPanel.copyPageSelection();
            else if (engine.copyPaste != nullptr)
                engine.copyPaste->copy();
            break;

        case command::pastePreset:
            if (! manualPageHasFocus() && engine.copyPaste != nullptr)
                engine.copyPaste->pastePreset();
            break;

        case command::undo: engine.undo(); break;
        case command::redo: engine.redo(); break;
        case command::pasteCurrentPattern: pasteCurrentPattern(); break;
        case command::pasteTargetPhrase: pasteTargetPhrase(); break;

        case command::savePreset:
            if (! modalOpen())
                topToolbarFactory.showSavePresetDialog();
            break;

        case command::deletePreset: deletePresetWithConfirm(); break;

        case command::previousPreset: click (topToolbarFactory.previousButton); break;
        case command::nextPreset: click (topToolbarFactory.nextButton); break;
        case command::previousPhrase: click (bottomToolbarFactory.previousPhraseButton); break;
        case command::nextPhrase: click (bottomToolbarFactory.nextPhraseButton); break;

        case command::nextPass:
        case command::previousPass:
        {
            if (transportPlaying())
                break;
            int cycle = 1, pass = 0;
            steps.passPosition (cycle, pass);
            steps.setPreviewPass (pass + (id == command::nextPass ? 1 : -1));
            break;
        }

        case command::nextPage:
        case command::previousPage:
        {
            const int page = juce::jmax (0, steps.getGrid().shownPage);
            steps.setShownPage (page + (id == command::nextPage ? 1 : -1));
            break;
        }

        case command::editorView: toggleView (values.showEditor_, "view-toggle-editor", "show/editor", "editor", 2); break;
        case command::macros: toggleView (values.showMacros_, "view-toggle-macros", "show/macros", "macros", 0); break;
        case command::gutter: toggleView (values.showGutter_, "view-toggle-gutter", "show/gutter", "gutter", 2); break;
        case command::flow: toggleView (values.showFlowStrip_, "view-toggle-flow-strip", nullptr, "flowStrip", 0); break;

        case command::flowCompactRow:
        {
            const int flow = flowStripMode();
            if (flow == 0)
                break;
            engine.undoManager.beginNamedTransaction ("view-toggle-flow-strip-compact", flow == 2 ? "band" : "compact");
            values.showFlowStrip_.setValue (flow == 2 ? 1 : 2, &engine.undoManager);
            refreshAllViews();
            break;
        }

        case command::aspects: stepAspects(); break;
        case command::automation: chooseLaneView (true); break;
        case command::deviation: chooseLaneView (false); break;

        case command::rhythmView:
        case command::chordView:
        case command::rhythmSequencer:
        case command::chordSequencer:
        case command::melodicSequencer:
            chooseSequencer (id);
            break;

        case command::cycleView:
        {
            const bool away = flagValue (values.showRhythm_) != 0 || flagValue (values.showChord_) != 0;
            commandManager.invokeDirectly (away ? command::chordView : command::rhythmView, false);
            break;
        }

        case command::keyboard: toggleKeyboard (false); break;

        case command::generatorPanel:
            toggleSidepanel (values.showAlgorithmicGenerator_, "algorithmic-generator", "view-toggle-algorithmic-generator-panel");
            break;
        case command::clipsPanel: toggleSidepanel (values.showClips_, "clips", "view-toggle-clips-panel"); break;
        case command::creditsPanel: toggleSidepanel (values.showOrigin_, "origin", "view-toggle-origin-panel"); break;
        case command::historyPanel: toggleSidepanel (values.showHistory_, "history", "view-toggle-history-panel"); break;
        case command::manualPanel: toggleSidepanel (values.showManual_, "manual", "view-toggle-manual-panel"); break;

        case command::generate:
            juce::MouseCursor::showWaitCursor();
            bottomToolbarFactory.throwDie (false);
            juce::MouseCursor::hideWaitCursor();
            break;

        case command::newPreset: newPresetWithConfirm(); break;
        case command::doubleSteps: engine.setFocusedPatternLength (true); break;
        case command::halveSteps: engine.setFocusedPatternLength (false); break;

        case command::favourite:
            if (auto* phrases = engine.patternManager.get())
            {
                phrases->setCurrentFavourite (! phrases->isFavourite (phrases->currentName()));
                refreshToolbarFromDisk();
            }
            break;

        case command::phraseTarget: setPatternTarget ((unsigned int) ((engine.patternTarget + 1) % 3)); break;
        case command::newPattern: newPattern(); break;

        case command::settings:
        case command::settingsShortcut:
            globalSettings();
            break;

        case command::transport:
            if (isStandalone())
                engine.togglePlay();
            break;

        default:
            break;
    }
    return true;
}

bool OstrelEditor::manualPageHasFocus()
{
    return rightDock.manualPanel.hasPageFocus();
}

//==============================================================================
void OstrelEditor::toggleView (ostrel::CachedInt& flag, const char* transaction, const char* settingsKey,
                               const char* ladderElement, int axis)
{
    const bool wasOn = flagValue (flag) != 0;
    engine.undoManager.beginNamedTransaction (transaction, wasOn ? "off" : "on");

    LayoutChangeScope scope (this, axis);
    scope.arm();

    flag.setValue (wasOn ? 0 : 1, &engine.undoManager);
    if (settingsKey != nullptr)
        if (auto* file = settings())
            file->setValue (settingsKey, wasOn ? 0 : 1);

    refreshAllViews();

    auto& ladder = axis >= 2 ? widthLadder : heightLadder;
    if (wasOn)
        ladder.clearStamp (ladderElement);
    else
        growForLadderElement (ladderElement, axis);
}

void OstrelEditor::stepAspects()
{
    auto& values = views();
    LayoutChangeScope scope (this, 0);
    scope.arm();

    const bool editorWasOn = flagValue (values.showEditor_) != 0;
    const int aspects = juce::jlimit (0, 2, flagValue (values.showAspects_));

    bool editorOn = editorWasOn;
    int newAspects = 0;
    const char* detail = "off";
    if (! editorWasOn)
    {
        if (aspects == 0)
            newAspects = 1, detail = "mono lane";
        else if (aspects == 1)
            newAspects = 2, detail = "all lanes";
        else
            editorOn = true, newAspects = 1, detail = "editor, mono lane";
    }
    else if (aspects != 2)
    {
        newAspects = 2, detail = "editor, all lanes";
    }
    else
    {
        editorOn = false, newAspects = 0;
    }

    engine.undoManager.beginNamedTransaction ("view-toggle-aspects", detail);
    if (editorOn != editorWasOn)
        values.showEditor_.setValue (editorOn ? 1 : 0, &engine.undoManager);
    if (newAspects != flagValue (values.showAspects_))
        values.showAspects_.setValue (newAspects, &engine.undoManager);

    if (editorOn && ! editorWasOn)
        growForLadderElement ("editor", 2);

    if (auto* file = settings())
    {
        file->setValue (ostrel::settings::showAspects.name, newAspects);
        file->setValue (ostrel::settings::showEditor.name, editorOn ? 1 : 0);
    }
    refreshAllViews();
}

void OstrelEditor::chooseLaneView (bool automation)
{
    auto& values = views();
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    auto& chosen = automation ? values.showAutomation_ : values.showDeviation_;
    auto& other = automation ? values.showDeviation_ : values.showAutomation_;
    const bool wasOn = flagValue (chosen) != 0;

    // The automation and the deviation lanes never show together.
    if (! wasOn && flagValue (other) != 0)
    {
        if (automation)
            steps.setShowDeviation (false, true);
        else
            steps.setShowAutomation (false, true);
        // An int, not a bare 0, which would pass as a null text and store an empty value.
        constexpr int hidden = 0;
        if (auto* file = settings())
            file->setValue (automation ? ostrel::settings::showDeviation.name : ostrel::settings::showAutomation.name, hidden);
    }

    if (automation)
        steps.setShowAutomation (! wasOn, true);
    else
        steps.setShowDeviation (! wasOn, true);
    if (auto* file = settings())
        file->setValue (automation ? ostrel::settings::showAutomation.name : ostrel::settings::showDeviation.name,
                        wasOn ? 0 : 1);
    refreshAllViews();
}

void OstrelEditor::chooseSequencer (int commandId)
{
    auto& values = views();
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;

    switch (commandId)
    {
        case command::rhythmView: steps.setShowRhythm (flagValue (values.showRhythm_) == 0, true); break;
        case command::chordView: steps.setShowChord (flagValue (values.showChord_) == 0, true); break;
        case command::rhythmSequencer: steps.setShowRhythm (true, true); break;
        case command::chordSequencer: steps.setShowChord (true, true); break;
        case command::melodicSequencer:
            steps.setShowChord (false, false);
            steps.setShowRhythm (false, true);
            break;
        default: break;
    }

    engine.rhythmViewShown = flagValue (values.showRhythm_) != 0;
    engine.chordViewShown = flagValue (values.showChord_) != 0;
    bottomToolbarFactory.refreshDie();
    refreshAllViews();
}

void OstrelEditor::toggleKeyboard (bool refreshLater)
{
    const auto index = heightLadder.indexOf ("keyboard");
    const bool parked = index >= 0 && heightLadder.levels[(size_t) index] > 0;

    if (flagValue (views().showKeyboard_) != 0 && parked)
    {
        growForLadderElement ("keyboard", 1);
        if (refreshLater)
            refreshPending = true;
        else
            refreshAllViews();
        return;
    }
    setKeyboardShown (flagValue (views().showKeyboard_) == 0, refreshLater);
}

void OstrelEditor::setKeyboardShown (bool shown, bool refreshLater)
{
    auto& flag = views().showKeyboard_;
    if ((flagValue (flag) != 0) == shown)
        return;

    engine.undoManager.beginNamedTransaction ("view-toggle-keyboard", shown ? "on" : "off");
    LayoutChangeScope scope (this, 1);
    scope.arm();

    flag.setValue (shown ? 1 : 0, &engine.undoManager);
    if (auto* file = settings())
        file->setValue (ostrel::settings::showKeyboard.name, shown ? 1 : 0);

    if (refreshLater)
        refreshPending = true;
    else
        refreshAllViews();

    if (shown)
        growForLadderElement ("keyboard", 1);
    else
        heightLadder.clearStamp ("keyboard");
}

//==============================================================================
void OstrelEditor::pasteCurrentPattern()
{
    if (engine.clipboard == nullptr)
        return;
    const auto text = engine.clipboard->getText();
    if (! text.contains ("<?xml"))
        return;

    auto tree = Service::CopyPasteManager::parseDocument (text);
    if (! tree.isValid())
        return;

    // The stores are this instance's; the document's are other programs' data.
    for (const auto* store : { &ostrel::ids::rigs, &ostrel::ids::pluginStates })
        if (auto child = tree.getChildWithName (*store); child.isValid())
            tree.removeChild (child, nullptr);

    if (tree.hasProperty (ostrel::ids::schemaVersion))
        ostrel::upgradeState (tree);
    engine.ensureParameters (tree, true, false, false, true);

    {
        const OstrelEngine::EditSourceScope source (engine, "paste", "pattern");
        engine.undoManager.beginNamedTransaction ("paste-variant", {});
        engine.undoManager.perform (new ostrel::WholeTreeMark (engine, false));
        engine.applyWholeState (tree, true, false, false, "clipboard", true, false);
        // Closing the bracket lets a redo bring the engine back in step with the pasted tree.
        engine.undoManager.perform (new ostrel::WholeTreeMark (engine, true));
    }
    engine.refreshRouting();
}

void OstrelEditor::pasteTargetPhrase()
{
    if (engine.clipboard == nullptr)
        return;
    const auto text = engine.clipboard->getText();
    if (! text.contains ("<?xml"))
        return;

    const auto tree = Service::CopyPasteManager::parseDocument (text);
    if (tree.isValid())
        engine.loadPattern (tree, {});
}

//==============================================================================
namespace
{
/** Swaps the whole state tree with a held one: performed, the new tree becomes the state and the
    old is held; undone, the old comes back exactly, whatever the repair that follows the swap
    changed in the new one without undo. The trees are swapped whole, so no node of either is
    visited (on a dense state, taking its children out one by one touched millions of nodes);
    the state's listeners follow the swap and the parameters reconnect to the new tree. */
class StateTreeSwap final : public juce::UndoableAction
{
public:
    StateTreeSwap (OstrelEngine& engineToUse, juce::ValueTree incoming) : engine (engineToUse), held (std::move (incoming)) {}

    ~StateTreeSwap() override
    {
        // The record lets go of its lanes first, so that the worker frees them with their tree.
        kept = nullptr;
        Utility::releaseTreeInBackground (std::move (held), engine.replacedStateRelease);
    }

    bool perform() override { return swap(); }
    bool undo() override { return swap(); }
    int getSizeInUnits() override { return 8 + held.getNumChildren(); }

private:
    bool swap()
    {
        // Nothing may write through a node of the tree that leaves: the parameters reconnecting
        // to the new tree would otherwise store their values into the held one.
        if (engine.stateBindings != nullptr)
            engine.stateBindings->clearParamNodeCache();
        engine.wholeStateMap.clear();

        // What the bindings read from the tree that leaves is kept with it; what was kept with
        // the tree that comes back serves the rebind after this swap, if it is still true.
        std::shared_ptr<Service::KeptBindings> outgoingKept;
        if (engine.stateBindings != nullptr && engine.rhythmBindings != nullptr)
            outgoingKept = std::make_shared<Service::KeptBindings> (engine.apvts.state, *engine.stateBindings,
                                                                    *engine.rhythmBindings);
        engine.keptForRebind = std::exchange (kept, std::move (outgoingKept));

        // The parameters take their values from the new tree; nothing is to follow them back
        // into a tree while the bindings still point at the one that left.
        ++engine.bulkChangeDepth;
        auto outgoing = engine.apvts.state;
        engine.apvts.state = held;
        held = outgoing;
        --engine.bulkChangeDepth;

        // Undo and redo bind again what the tree's shape says changed: all of it.
        ++engine.treeShapeSerial;
        ++engine.otherShapeSerial;
        ++engine.shapeOutsideRhythmSerial;
        return true;
    }

    OstrelEngine& engine;
    juce::ValueTree held;
    std::shared_ptr<Service::KeptBindings> kept; // the bindings' reading of `held`
};
} // namespace

void OstrelEditor::replaceStateChildren (const juce::String& transaction, const juce::String& detail,
                                         std::initializer_list<const char*> keptTypes)
{
    auto& undo = engine.undoManager;
    auto& state = engine.state;

    undo.beginNamedTransaction (transaction, detail);
    undo.perform (new ostrel::WholeTreeMark (engine, false));

    // The new content is made apart: the root's properties, copies of the kept children, and
    // every parameter recreated at its default by the repair.
    juce::ValueTree fresh (state.getType());
    fresh.copyPropertiesFrom (state, nullptr);
    for (const auto& child : state)
        for (const auto* type : keptTypes)
            if (child.hasType (type))
                fresh.appendChild (child.createCopy(), nullptr);
    engine.wholeStateMap.clear();
    engine.ensureParameters (fresh, true, false, false, false);

    undo.perform (new StateTreeSwap (engine, fresh));

    // Binds the values to the new nodes and settles what only the live state has.
    engine.ensureParameters (state, true, false, false, false);
}

void OstrelEditor::newPattern()
{
    const OstrelEngine::ScopedEditLocks locks (engine);

    const int slot = Service::VariantManager::patternSlot (engine.state);
    const auto detail = slot > 127 ? juce::String() : OstrelEngine::patternLabel (juce::jmax (0, slot));

    replaceStateChildren ("variant-new", detail,
                          { "variants", "ledger", "sounds", "rigs", "pluginStates", "unifiedLocal" });
    engine.refreshRouting();
    engine.undoManager.perform (new ostrel::WholeTreeMark (engine, true));

    engine.changeReason = "new-pattern";
    engine.sendChangeMessage();
}
