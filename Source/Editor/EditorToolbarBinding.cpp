// The toolbars' share of the refresh tick: the bottom toolbar's items bound to the part the steps
// panel shows, the keyboard button's texts, and the top toolbar's items and the flow strip kept
// in step with what changes without a tree event (the Fill switch, the bond, the logo's display).
//
// Threads: message thread only.

#include "OstrelEditor.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Toolbars/Bottom/GeneratorSliderItems.h"
#include "Gui/Toolbars/Bottom/PlaybackToolbarItems.h"
#include "Gui/Toolbars/Bottom/ScaleToolbarItems.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/Bond/BrainSync.h"

namespace
{
/** An item and the controls it holds take the same enablement. */
void enableToolbarItemAndControl (juce::Component* item, bool enabled)
{
    if (item == nullptr)
        return;
    item->setEnabled (enabled);
    for (auto* child : item->getChildren())
        child->setEnabled (enabled);
}

void holdToolbarLine (juce::Component& component, const juce::String& line)
{
    Gui::setHolds (component, juce::StringArray { line }, juce::Array<int> { 0 });
}
} // namespace

OstrelEditor::ShownPart OstrelEditor::shownPart() const
{
    ShownPart part;
    if (engine.stateBindings == nullptr)
        return part;
    part.rhythm = flagValue (views().showRhythm_) != 0;
    part.chord = flagValue (views().showChord_) != 0;
    part.automation = flagValue (views().showAutomation_) != 0;
    return part;
}

bool OstrelEditor::bindBottomToolbarToView()
{
    auto& items = bottomToolbarFactory;
    const auto part = shownPart();
    const auto same = [] (int stored, bool now) { return stored >= 0 && (stored != 0) == now; };
    if (same (items.shownRhythm, part.rhythm) && same (items.shownAutomation, part.automation)
        && same (items.shownChord, part.chord))
        return false;
    items.shownRhythm = part.rhythm ? 1 : 0;
    items.shownAutomation = part.automation ? 1 : 0;
    items.shownChord = part.chord ? 1 : 0;

    const bool melodic = ! part.chord && ! part.rhythm;
    const bool chordView = part.chord && ! part.rhythm;
    // The engine's copy of the shown part, which the items' own texts read, follows the view
    // however it changed (a command, an undo, a loaded state).
    engine.chordViewShown = part.chord;
    engine.rhythmViewShown = part.rhythm;

    enableToolbarItemAndControl (items.temperatureSlider, melodic);
    if (auto* temperature = dynamic_cast<Gui::TemperatureToolbarSlider*> (items.temperatureSlider))
        temperature->refreshHolds();

    for (juce::Component* phraseItem : { (juce::Component*) items.phraseTargetToggle, (juce::Component*) items.phraseList,
                                         (juce::Component*) items.previousPhraseButton,
                                         (juce::Component*) items.nextPhraseButton,
                                         (juce::Component*) items.favouriteButton,
                                         (juce::Component*) items.unfavouriteButton })
        enableToolbarItemAndControl (phraseItem, melodic);
    // Back in the melodic view the phrase items' own rules apply again (nothing to favour
    // without a phrase, no step without a side).
    if (melodic)
        refreshToolbarFromDisk();

    enableToolbarItemAndControl (items.rootKeyCombo, melodic);

    if (auto* scale = dynamic_cast<Gui::ScaleModeToolbarComboBox*> (items.scaleCombo))
    {
        scale->refresh (chordView ? "CHORD:SCALE" : "SCALE:MODE");
        enableToolbarItemAndControl (scale, ! part.rhythm);
    }
    if (auto* key = dynamic_cast<Gui::ScaleKeyToolbarComboBox*> (items.keyCombo))
    {
        key->refresh (chordView ? "CHORD:KEY" : "SCALE:KEY");
        enableToolbarItemAndControl (key, ! part.rhythm);
    }

    enableToolbarItemAndControl (items.transposeCombo, ! part.rhythm);

    if (auto* speed = dynamic_cast<Gui::SpeedToolbarComboBox*> (items.speedCombo))
    {
        const int mode = part.chord ? 2 : part.rhythm ? 1 : 0;
        if (mode != speed->boundMode)
        {
            speed->boundMode = mode;
            static const char* const ids[] = { "SPEED", "RHYTHM:SPEED", "CHORD:SPEED" };
            static const char* const titles[] = { "Melodic speed", "Rhythm speed", "Chord speed" };
            static const char* const tooltips[] = { "Melodic Speed", "Rhythm Speed", "Chord Speed" };
            speed->bind (ids[mode]);
            speed->combo.setTitle (titles[mode]);
            // The combo hands its tooltip on to its label as well.
            speed->combo.setTooltip (tooltips[mode]);
        }
    }

    if (auto* swing = dynamic_cast<Gui::SwingToolbarSlider*> (items.swingSlider))
    {
        if (part.rhythm != swing->rhythmFlag)
        {
            swing->bind (part.rhythm);
            swing->slider.setTitle (part.rhythm ? "Rhythm swing" : "Melodic swing");
            swing->slider.setTooltip (juce::String (part.rhythm ? "Rhythm swing" : "Melodic swing")
                                      + "\n50% straight, 66.7% triplet, below 50% pushes ahead. Context menu for the "
                                        "swing grid.");
            swing->refresh();
        }
        enableToolbarItemAndControl (swing, ! part.chord);
        swing->refresh();
    }

    items.refreshStepsSlider();
    items.refreshDie();
    return true;
}

void OstrelEditor::refreshKeyboardButtonTexts()
{
    auto* button = bottomToolbarFactory.keyboardButton;
    if (button == nullptr || engine.stateBindings == nullptr)
        return;

    const bool shown = flagValue (views().showKeyboard_) != 0;
    const char* tooltip = ! shown          ? "Keyboard\nShow the keyboard"
                          : keyboardParked ? "Keyboard\nParked: the window is too short. Press to bring it back now."
                                           : "Keyboard\nHide the keyboard";
    if (button->juce::ToolbarButton::getTooltip() != tooltip)
        button->setTooltip (tooltip);
    holdToolbarLine (*button, ! shown ? "hidden" : keyboardParked ? "parked" : "shown");
}

//==============================================================================
bool OstrelEditor::bondTrackCanDrive() const
{
    auto* sync = engine.brainSyncService.get();
    if (sync == nullptr || ! sync->isConnected())
        return false;
    // Each member says in its slot whether its host takes start and stop requests; a host
    // without transport control would leave "Play there" doing nothing.
    const auto page = sync->connection().view();
    for (const auto& member : sync->members())
        if (! member.stale && page.hostControl (member.slot))
            return true;
    return false;
}

void OstrelEditor::refreshBondTransportItems()
{
    auto& items = topToolbarFactory;
    if (items.playButton == nullptr && items.stopButton == nullptr)
        return;

    const bool follows = engine.transportFollowsBond();
    const bool canDrive = follows && bondTrackCanDrive();
    const bool enabled = ! follows || canDrive;

    const auto dress = [&] (HideableToolbarButton* item, const char* there)
    {
        if (item == nullptr)
            return;
        item->setEnabled (enabled);
        if (! follows)
            return;
        if (item->getTitle() != there)
            item->setTitle (there);
        if (item->getTooltip() != there)
            item->setTooltip (there);
        if (canDrive)
            Gui::setHolds (*item, juce::StringArray());
        else
            holdToolbarLine (*item, "No bonded track can drive its host");
    };
    dress (items.playButton, "Play there");
    dress (items.stopButton, "Stop there");

    if (! follows)
    {
        shownBondTransport = -1;
        return;
    }

    const auto record = engine.readBondTransport();
    const int playing = record.valid && record.playing ? 1 : 0;
    if (playing == shownBondTransport)
        return;
    shownBondTransport = playing;
    if (auto* play = items.playButton)
    {
        play->hidden = playing != 0;
        play->setVisible (playing == 0);
    }
    if (auto* stop = items.stopButton)
    {
        stop->hidden = playing == 0;
        stop->setVisible (playing != 0);
    }
    topToolbar.resized();
}

void OstrelEditor::refreshFlowStripBond()
{
    auto* sync = engine.brainSyncService.get();
    std::uint64_t mask = ~std::uint64_t (0);
    if (sync != nullptr && sync->isConnected())
    {
        if (const auto role = (std::uint8_t) engine.bondRole(); role != flowStrip.bondRole)
        {
            flowStrip.bondRole = role;
            flowStrip.repaint();
        }
        mask = engine.bondEmitMask();
    }
    else if (flowStrip.bondRole != 0)
    {
        flowStrip.bondRole = 0;
        flowStrip.repaint();
    }

    if (mask != flowStrip.emitMask)
    {
        flowStrip.emitMask = mask;
        flowStrip.refresh();
        flowStrip.repaint();
    }
}

void OstrelEditor::refreshTopToolbarItems()
{
    if (auto* fill = topToolbarFactory.fillSwitch)
        fill->refresh();
    refreshBondTransportItems();
    refreshFlowStripBond();
}

//==============================================================================
namespace
{
constexpr juce::uint32 chordRuleViolet = 0xFFA563F0;

juce::String signedSemitones (int n)
{
    return (n > 0 ? "+" : "") + juce::String (n);
}

juce::String semitoneUnit (int n)
{
    return n == 1 || n == -1 ? " semitone" : " semitones";
}

juce::String currentChoiceName (OstrelEngine& engine, const char* id)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (engine.apvts.getParameter (id)))
        return choice->getCurrentChoiceName();
    return {};
}

int chordRuleChoiceIndex (OstrelEngine& engine, const char* id)
{
    return engine.apvts.getParameter (id) != nullptr ? juce::jmax (0, engine.choiceIndex (id)) : 0;
}
} // namespace

bool OstrelEditor::showChordRule()
{
    auto& items = bottomToolbarFactory;
    const auto part = shownPart();
    const bool melodic = ! part.chord && ! part.rhythm;
    const bool chordView = part.chord && ! part.rhythm;
    const int rule = engine.chordRuleActive.load() != 0 ? engine.chordRuleKind.load() : 0;
    const int transpose = engine.chordTranspose.load();
    const bool applied = engine.chordTransposeApplied.load() != 0;

    const int keyPart = engine.apvts.getParameter ("SCALE:KEY") != nullptr ? (chordRuleChoiceIndex (engine, "SCALE:KEY") + 1) * 65536 : 0;
    const int key = keyPart + transpose + rule * 8192 + (melodic ? 4096 : 0) + (applied ? 2048 : 0) + 512;
    if (key == items.chordRuleKey)
        return false;
    items.chordRuleKey = key;

    const juce::String ruleLine = juce::String ("a ") + (rule == 1 ? "strict" : rule == 2 ? "loose" : "auto")
                                  + " chord row rules the scale";

    if (auto* scale = dynamic_cast<Gui::ScaleToolbarComboBox*> (items.scaleCombo))
    {
        auto& combo = scale->combo;
        if (chordView)
        {
            enableToolbarItemAndControl (scale, true);
        }
        else
        {
            enableToolbarItemAndControl (scale, melodic && rule != 1 && rule != 3);
            if (rule != 0)
            {
                combo.setColour (juce::ComboBox::textColourId, juce::Colour (chordRuleViolet));
                combo.setText ("Custom", juce::dontSendNotification);
                const auto name = currentChoiceName (engine, "SCALE:MODE");
                Gui::setHolds (combo, juce::StringArray { ruleLine, name.isEmpty() ? juce::String() : "your scale: " + name });
            }
            else
            {
                combo.removeColour (juce::ComboBox::textColourId);
                combo.setSelectedId (chordRuleChoiceIndex (engine, "SCALE:MODE") + 1, juce::dontSendNotification);
                Gui::setHolds (combo, juce::StringArray { combo.getText() });
            }
        }
    }

    if (auto* keyItem = dynamic_cast<Gui::ScaleToolbarComboBox*> (items.keyCombo))
    {
        auto& combo = keyItem->combo;
        enableToolbarItemAndControl (keyItem, chordView || (melodic && rule == 0));
        const bool ruled = melodic && rule != 0;
        if (ruled != keyItem->ruled)
        {
            keyItem->ruled = ruled;
            const juce::String empty = ruled ? juce::String() : juce::String ("No Key");
            if (combo.getTextWhenNothingSelected() != empty)
            {
                combo.setTextWhenNothingSelected (empty);
                combo.repaint();
            }
            if (ruled)
            {
                keyItem->attachment.reset();
                combo.setText ({}, juce::dontSendNotification);
            }
            else if (keyItem->parameterId.isNotEmpty() && engine.apvts.getParameter (keyItem->parameterId) != nullptr)
            {
                keyItem->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
                    engine.apvts, keyItem->parameterId, combo);
            }
        }
        if (ruled)
        {
            const auto name = currentChoiceName (engine, "SCALE:KEY");
            Gui::setHolds (combo, juce::StringArray { ruleLine, name.isEmpty() ? juce::String() : "your key: " + name });
        }
        else
        {
            Gui::setHolds (combo, juce::StringArray());
        }
    }

    if (auto* transposeItem = dynamic_cast<Gui::ChoiceToolbarComboBox*> (items.transposeCombo))
    {
        auto& combo = transposeItem->combo;
        enableToolbarItemAndControl (transposeItem, ! part.rhythm && ! applied);
        const int index = chordRuleChoiceIndex (engine, "NOTE:TRANSPOSE");
        if (applied)
        {
            // The choices run from "+36" at index 0 down to "-24".
            const int user = 36 - index, total = transpose + user;
            combo.setColour (juce::ComboBox::textColourId, juce::Colour (chordRuleViolet));
            combo.setText (signedSemitones (total), juce::dontSendNotification);
            Gui::setHolds (combo, juce::StringArray { "applied " + signedSemitones (total) + semitoneUnit (total),
                                                      "your " + signedSemitones (user) + semitoneUnit (user),
                                                      "chord " + signedSemitones (transpose) + semitoneUnit (transpose) });
        }
        else
        {
            combo.removeColour (juce::ComboBox::textColourId);
            combo.setSelectedId (index + 1, juce::dontSendNotification);
            Gui::setHolds (combo, juce::StringArray { Gui::semitonesText (combo.getText()) });
        }
    }
    return true;
}
