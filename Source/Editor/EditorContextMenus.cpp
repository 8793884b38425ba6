// Right clicks anywhere in the window: which control gets them, and the one context menu the
// editor composes for a control from its own items, its action and the tour's "Explain this".

#include "OstrelEditor.h"

#include "Editor/EditorCommandIds.h"
#include "Gui/ComponentProperties.h"
#include "Service/Bindings/StateBindings.h"

namespace
{
bool modalActive()
{
    auto* modal = juce::ModalComponentManager::getInstance();
    return modal->getNumModalComponents() > 0 && modal->getModalComponent (0) != nullptr;
}

/** The event as the component would have received it: positions in its coordinates, the
    component as both its target and its originator, everything else as it came. */
juce::MouseEvent retargeted (const juce::MouseEvent& e, juce::Component& to)
{
    const auto position = to.getLocalPoint (e.eventComponent, e.position);
    const auto downPosition = to.getLocalPoint (e.eventComponent, e.mouseDownPosition);
    return juce::MouseEvent (e.source, position, e.mods, e.pressure, e.orientation, e.rotation, e.tiltX, e.tiltY, &to, &to,
                             e.eventTime, downPosition, e.mouseDownTime, e.getNumberOfClicks(),
                             e.mouseWasDraggedSinceMouseDown());
}

bool routesToMenu (juce::Component& component)
{
    return dynamic_cast<juce::Slider*> (&component) != nullptr || dynamic_cast<juce::ScrollBar*> (&component) != nullptr
           || dynamic_cast<juce::MidiKeyboardComponent*> (&component) != nullptr;
}

bool holdsItem (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            return true;
    return false;
}

bool endsWithSeparator (const juce::PopupMenu& menu)
{
    bool last = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        last = it.getItem().isSeparator;
    return last;
}
} // namespace

//==============================================================================
OstrelEditor::ContextClickCatcher::ContextClickCatcher (OstrelEditor* owner) : editor (owner)
{
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

OstrelEditor::ContextClickCatcher::~ContextClickCatcher()
{
    target = nullptr;
}

bool OstrelEditor::ContextClickCatcher::hitTest (int, int)
{
    // Ordinary clicks pass through to the components below.
    return ! busy && juce::ModifierKeys::currentModifiers.isPopupMenu() && ! modalActive();
}

void OstrelEditor::ContextClickCatcher::mouseDown (const juce::MouseEvent& e)
{
    const auto position = editor->getLocalPoint (this, e.position).roundToInt();

    busy = true;
    auto* clicked = editor->getComponentAt (position);
    busy = false;
    if (clicked == nullptr || clicked == this)
        clicked = editor;
    target = clicked;

    if (editor->tourShowing())
    {
        route = 2;
        return;
    }

    route = 0;
    for (auto* c = clicked; c != nullptr && c != editor; c = c->getParentComponent())
    {
        if (const auto* value = c->getProperties().getVarPointer (ostrel::props::ostrelContextRoute))
        {
            route = juce::jlimit (0, 2, (int) *value);
            break;
        }
        if (routesToMenu (*c))
        {
            route = 1;
            break;
        }
    }

    if (route == 0)
    {
        const auto event = retargeted (e, *clicked);
        clicked->mouseDown (event);
        editor->tutorialContextClicks.mouseDown (event);
    }
}

void OstrelEditor::ContextClickCatcher::mouseUp (const juce::MouseEvent& e)
{
    auto* clicked = target.getComponent();
    target = nullptr;
    if (clicked == nullptr)
        return;

    if (route == 1)
    {
        if (! e.mouseWasDraggedSinceMouseDown() && ! modalActive())
            editor->composeContextMenu (clicked, e.getScreenPosition());
    }
    else if (route == 0)
    {
        const auto event = retargeted (e, *clicked);
        clicked->mouseUp (event);
        editor->tutorialContextClicks.mouseUp (event);
    }
}

//==============================================================================
void OstrelEditor::TutorialContextClicks::mouseDown (const juce::MouseEvent& e)
{
    claimedButton = nullptr;

    auto* clicked = e.eventComponent;
    if (clicked == nullptr || clicked == &editor->contextClickCatcher || ! e.mods.isPopupMenu() || editor->tourShowing())
        return;

    auto* button = dynamic_cast<juce::Button*> (clicked);
    if (button == nullptr || button->getState() != juce::Button::buttonDown || button->getTriggeredOnMouseDown())
        return;

    // A claimed button is set back to "over", so that the release does not click it.
    const auto* opener = Gui::contextOpenerFor (*button);
    if ((opener != nullptr && opener->open) || editor->hasTutorialStepFor (button, e.getScreenPosition()))
    {
        button->setState (juce::Button::buttonOver);
        claimedButton = button;
    }
}

void OstrelEditor::TutorialContextClicks::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent == &editor->contextClickCatcher)
        return;

    // The button's own drag handling would press it again while the mouse is over it.
    if (auto* button = dynamic_cast<juce::Button*> (claimedButton.getComponent()))
        if (button->getState() == juce::Button::buttonDown)
            button->setState (juce::Button::buttonOver);
}

void OstrelEditor::TutorialContextClicks::mouseUp (const juce::MouseEvent& e)
{
    const bool claimed = claimedButton != nullptr;
    claimedButton = nullptr;

    auto* clicked = e.eventComponent;
    if (clicked == nullptr || clicked == &editor->contextClickCatcher || ! e.mods.isPopupMenu()
        || e.mouseWasDraggedSinceMouseDown() || editor->tourShowing())
        return;

    if (modalActive())
    {
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        if (clicked != modal && ! modal->isParentOf (clicked))
            return;
    }

    if (auto* button = dynamic_cast<juce::Button*> (clicked))
    {
        if (! claimed)
            return;
        if (const auto* opener = Gui::contextOpenerFor (*button); opener != nullptr && opener->open)
        {
            opener->open();
            return;
        }
    }

    editor->composeContextMenu (clicked, e.getScreenPosition());
}

//==============================================================================
void OstrelEditor::childrenChanged()
{
    if (contextClickCatcher.getParentComponent() == this && getChildren().getLast() != &contextClickCatcher)
        contextClickCatcher.toFront (false);
}

void OstrelEditor::composeContextMenu (juce::Component* component, juce::Point<int> screenPoint)
{
    if (component == nullptr)
        return;

    juce::PopupMenu probe;
    const bool tourHasStep = Gui::addTutorialItem (probe, *component, screenPoint);

    juce::PopupMenu menu;
    bool supplied = false;
    if (auto* holder = Gui::contextItemsFor (component, this); holder != nullptr && holder->addItems)
    {
        holder->addItems (menu);
        supplied = true;
    }

    if (! supplied && tourHasStep)
    {
        // The control's own action, named by its help title, else its title, else its text.
        juce::String label;
        std::function<void (juce::Component&)> act;
        if (auto* button = dynamic_cast<juce::Button*> (component))
        {
            label = button->getTitle().isNotEmpty() ? button->getTitle() : button->getButtonText();
            act = [] (juce::Component& c)
            {
                if (auto* stillButton = dynamic_cast<juce::Button*> (&c))
                    stillButton->triggerClick();
            };
        }
        else if (auto* combo = dynamic_cast<juce::ComboBox*> (component); combo != nullptr && combo->isEnabled())
        {
            label = combo->getTitle().isNotEmpty() ? combo->getTitle() : combo->getName();
            act = [] (juce::Component& c)
            {
                if (auto* stillCombo = dynamic_cast<juce::ComboBox*> (&c))
                    stillCombo->showPopup();
            };
        }

        if (act != nullptr)
        {
            const auto title = hoverBubbleManager.contentAt (component, component->getLocalPoint (nullptr, screenPoint)).title;
            if (title.isNotEmpty())
                label = title;
            if (label.isNotEmpty())
                menu.addItem (juce::PopupMenu::Item (label).setAction (
                    [weak = juce::Component::SafePointer<juce::Component> (component), act]
                    {
                        if (auto* stillThere = weak.getComponent())
                            act (*stillThere);
                    }));
        }
    }

    if (tourHasStep)
        Gui::addTutorialItem (menu, *component, screenPoint);

    if (holdsItem (menu))
        ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPoint), ostrel::menu::Trigger::contextClick, {});
}

void OstrelEditor::addFlowFocusItem (juce::PopupMenu& menu, Gui::FlowStrip::Row row, Gui::FlowStrip::Stage stage)
{
    const int rowIndex = juce::jmax (0, (int) row);
    const juce::String part = rowIndex == 0 ? "Melodic" : rowIndex == 1 ? "Rhythm" : "Chord";

    juce::String text;
    switch ((int) stage)
    {
        case 0: case 3: case 5: case 7: text = "Show the " + part + " sequencer"; break;
        case 1: text = "Open the Generator panel"; break;
        case 2: text = "Show the keyboard"; break;
        case 4: text = "Show the " + part + " deviation lanes"; break;
        case 6: text = "Open the Clips panel"; break;
        default: break;
    }

    if (text.isNotEmpty())
        ostrel::menu::addAction (menu, text, ostrel::menu::markIds::show,
                                 [weak = juce::Component::SafePointer<OstrelEditor> (this), row, stage]
                                 {
                                     if (weak != nullptr && weak->flowStrip.onStageClick)
                                         weak->flowStrip.onStageClick (row, stage);
                                 });

    if (holdsItem (menu) && ! endsWithSeparator (menu))
        menu.addSeparator();
}

void OstrelEditor::flowStageClicked (Gui::FlowStrip::Row row, Gui::FlowStrip::Stage stage)
{
    auto& values = views();
    const bool chordShown = flagValue (values.showChord_) != 0;
    const bool rhythmShown = flagValue (values.showRhythm_) != 0;

    if (row == Gui::FlowStrip::chord && ! chordShown)
        commandManager.invokeDirectly (ostrel::commands::chordView, false);
    else if (row == Gui::FlowStrip::rhythm && ! rhythmShown)
        commandManager.invokeDirectly (ostrel::commands::rhythmView, false);
    else if (row == Gui::FlowStrip::melodic && (chordShown || rhythmShown))
        commandManager.invokeDirectly (chordShown ? ostrel::commands::chordView : ostrel::commands::rhythmView, false);

    switch (stage)
    {
        case Gui::FlowStrip::style:
            openAlgorithmicGeneratorPanel();
            break;

        case Gui::FlowStrip::receive:
        {
            const auto index = heightLadder.indexOf ("keyboard");
            const bool parked = index >= 0 && heightLadder.levels[(size_t) index] > 0;
            if (flagValue (values.showKeyboard_) == 0)
            {
                setKeyboardShown (true, false);
            }
            else if (parked)
            {
                growForLadderElement ("keyboard", 1);
                refreshAllViews();
            }
            break;
        }

        case Gui::FlowStrip::vary:
            if (flagValue (values.showDeviation_) == 0)
                commandManager.invokeDirectly (ostrel::commands::deviation, false);
            break;

        case Gui::FlowStrip::send:
            showSidepanel (values.showClips_, "clips", nullptr, false);
            break;

        default:
            break;
    }
}
