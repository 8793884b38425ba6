#include "Gui/Panels/Device/MacroPanel.h"

#include "Gui/Panels/Melodic/PasteSpecial.h"
#include "Gui/Widgets/MacroTarget.h"
#include "Ostrel.h"
#include "Style/LookAndFeel.h"
#include "Style/Menus.h"
#include "Utility/MacroSettings.h"

#include <cmath>

namespace
{
/** A stored macro bound (-1 to 1); anything that is not a finite number reads as the fallback. */
double rangeEnd (const juce::var& stored, double fallback)
{
    if (stored.isString())
    {
        const auto text = stored.toString().trim();
        if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE"))
            return fallback;
    }
    else if (! (stored.isDouble() || stored.isInt() || stored.isInt64()))
    {
        return fallback;
    }
    const double value = (double) stored;
    return std::isfinite (value) ? juce::jlimit (-1.0, 1.0, value) : fallback;
}

constexpr int clearTargetItem = 1;
} // namespace

MacroDrag::MacroDrag() : juce::DrawableButton ("MacroDrag", juce::DrawableButton::ImageFitted)
{
    getProperties().set (ostrel::props::ostrelContextRoute, 0);
}

void MacroDrag::setup (juce::DragAndDropContainer* dragContainer, int number, OstrelEngine* engineToUse)
{
    container = dragContainer;
    macroNumber = number;
    engine = engineToUse;
}

void MacroDrag::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto box = getLocalBounds().toFloat().reduced (2.0f);
    const auto ring = juce::Rectangle<float>::leftTopRightBottom (box.getCentreX() - box.getHeight() / 2.0f, box.getY(),
                                                                  box.getCentreX() + box.getHeight() / 2.0f, box.getBottom());
    g.setColour (colour.withAlpha (highlighted || down ? 1.0f : 0.7f));
    g.drawEllipse (ring, 1.5f);
    g.fillEllipse (ring.reduced (ring.getWidth() * 0.32f));
}

void MacroDrag::mouseDrag (const juce::MouseEvent& event)
{
    juce::DrawableButton::mouseDrag (event);
    auto* host = findParentComponentOfClass<MacroDragHost>();
    auto* hostComponent = dynamic_cast<juce::Component*> (host);

    if (! dragging)
    {
        if (container == nullptr || event.getDistanceFromDragStart() < 3 || container->isDragAndDropActive())
            return;
        dragging = true;
        if (host != nullptr && hostComponent != nullptr)
            host->macroDragStarted (hostComponent->getLocalPoint (this, getLocalBounds().getCentre()).toFloat(), colour);
        // The line to the pointer is the drag's picture: the image itself stays invisible.
        juce::Image invisible (juce::Image::ARGB, 1, 1, true);
        container->startDragging (dragDescription(), this, juce::ScaledImage (invisible));
    }
    if (host != nullptr && hostComponent != nullptr)
        host->macroDragMoved (hostComponent->getLocalPoint (this, event.position));
}

void MacroDrag::mouseUp (const juce::MouseEvent& event)
{
    juce::DrawableButton::mouseUp (event);
    if (! dragging)
        return;
    dragging = false;
    if (auto* host = findParentComponentOfClass<MacroDragHost>())
        host->macroDragEnded();
}

MacroPanel::MacroPanel (OstrelEngine& engineToUse, ostrel::LookAndFeel_V4& look)
    : engine (engineToUse), lookAndFeel (look)
{
    for (auto& slider : knobs)
        slider.getProperties().set (ostrel::props::ostrelContextRoute, 0);
    for (auto& slider : ranges)
        slider.getProperties().set (ostrel::props::ostrelContextRoute, 0);

    for (int n = 1; n <= macroCount; ++n)
    {
        const auto i = (size_t) (n - 1);
        const auto number = juce::String (n);

        auto& knob = knobs[i];
        knob.colour = 0xFFFFFFFF;
        knob.fromStart = false;
        knob.setLookAndFeel (&lookAndFeel);
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setRange (-1.0, 1.0, 0.0);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 60, 20);
        knob.onValueChange = [this, n] { knobValueChanged (n - 1); };
        knob.onPress = [this, n] (int clicks) { knobPressed (n - 1, clicks); };
        knob.onMenu = [this, n] { knobMenu (n - 1); };
        knob.setTitle ("Macro " + number);
        addAndMakeVisible (knob);
        attachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            engine.apvts, "MACRO:" + number, knob);
        knob.textFromValueFunction = [this, n] (double value) { return knobText (n - 1, value); };

        auto& handle = dragHandles[i];
        handle.setTitle ("Macro " + number + " assign handle");
        addAndMakeVisible (handle);

        auto& label = labels[i];
        label.setFont (juce::Font (14.0f));
        label.setName ("MACRO:LABEL:" + number);
        label.setJustificationType (juce::Justification::centredTop);
        label.getProperties().set (ostrel::props::abbreviate, true);
        addAndMakeVisible (label);

        auto& range = ranges[i];
        range.colour = 0xFFFFFFFF;
        range.fromStart = false;
        range.setSliderStyle (juce::Slider::TwoValueHorizontal);
        range.setRange (-1.0, 1.0, 0.01);
        range.setMinAndMaxValues (-1.0, 1.0, juce::sendNotificationAsync);
        range.setPopupDisplayEnabled (true, true, this, 2000);
        range.setTextBoxStyle (juce::Slider::NoTextBox, true, 60, 20);
        range.textFromValueFunction = [this, n] (double value) { return rangeText (n - 1, value); };
        range.setColour (juce::Slider::thumbColourId, juce::Colour (rangeThumbArgb));
        range.onValueChange = [this, n] { rangeChanged (n - 1); };
        range.onDragStart = [this, n] { rangeDragStarted (n - 1); };
        range.setTitle ("Macro " + number + " range");
        addAndMakeVisible (range);
    }
}

MacroPanel::~MacroPanel()
{
    for (auto& knob : knobs)
        knob.setLookAndFeel (nullptr);
}

int MacroPanel::liveMacroSlots (std::array<bool, macroCount>* live) const
{
    int count = 0;
    for (int i = 0; i < macroCount; ++i)
    {
        const auto target = Gui::macroTarget (engine, i);
        const bool names = target.isNotEmpty() && engine.findParameterDef (target.toUpperCase()) != nullptr;
        if (live != nullptr)
            (*live)[(size_t) i] = names;
        count += names ? 1 : 0;
    }
    return count;
}

juce::String MacroPanel::labelFor (int index) const
{
    const auto node = engine.paramNodeFor_ (ostrel::macroParameterId (index + 1));
    const auto own = node["label"].toString();
    if (own.isNotEmpty())
        return own;
    const auto target = Gui::macroTarget (engine, index);
    if (const auto* def = target.isNotEmpty() ? engine.findParameterDef (target.toUpperCase()) : nullptr)
        return def->name;
    return "Macro " + juce::String (index + 1);
}

void MacroPanel::refreshFromState()
{
    liveMacroSlots (&shownLive);
    for (int i = 0; i < macroCount; ++i)
    {
        const auto slot = (size_t) i;
        const bool live = shownLive[slot];

        labels[slot].setText (labelFor (i), juce::dontSendNotification);
        labels[slot].setColour (juce::Label::textColourId, live ? juce::Colour (ostrel::palette::panelText)
                                                                : juce::Colour (ostrel::palette::panelTextDim));

        const int lane = live ? engine.macroTargetLane (i) : -1;
        auto colour = juce::Colour (ostrel::palette::white);
        if (lane >= 0 && lane < ostrel::passLaneCount && laneColourFor)
            colour = laneColourFor (lane);
        if (knobs[slot].colour != colour.getARGB())
        {
            knobs[slot].colour = colour.getARGB();
            knobs[slot].repaint();
        }
        knobs[slot].setVisible (live);
        dragHandles[slot].colour = colour;
        dragHandles[slot].repaint();

        // Bounds from outside are kept in order and in range, whatever the state holds.
        const auto node = engine.paramNodeFor_ (ostrel::macroParameterId (i + 1));
        double low = rangeEnd (node["min"], -1.0), high = rangeEnd (node["max"], 1.0);
        if (low > high)
            std::swap (low, high);
        auto& range = ranges[slot];
        if (range.getMinValue() != low || range.getMaxValue() != high)
            range.setMinAndMaxValues (low, high, juce::dontSendNotification);
        range.setVisible (live);
    }
    resized();
}

void MacroPanel::paint (juce::Graphics& g)
{
    g.fillAll (ostrel::palette::macroPanelBackground);
}

void MacroPanel::resized()
{
    const int width = getWidth(), height = getHeight();
    const int slotWidth = width / macroCount;
    if (slotWidth <= 0 || height <= 0)
        return;

    for (int i = 0; i < macroCount; ++i)
    {
        const auto slot = (size_t) i;
        auto column = juce::Rectangle<int> (i * slotWidth, 0, slotWidth, height).reduced (slotGap / 2, 2);
        labels[slot].setBounds (column.removeFromTop (juce::jmin (labelHeight, column.getHeight())));
        ranges[slot].setBounds (column.removeFromBottom (juce::jmin (rangeHeight, column.getHeight())));
        const int side = juce::jmax (0, juce::jmin (column.getWidth(), column.getHeight()));
        const auto knobBox = column.withSizeKeepingCentre (side, side);
        knobs[slot].setBounds (knobBox);
        const int handle = juce::jmin (handleSize, column.getWidth(), column.getHeight());
        dragHandles[slot].setBounds (column.getRight() - handle, column.getY(), handle, handle);
    }
}

void MacroPanel::knobValueChanged (int index)
{
    if (onMacroTouched)
        onMacroTouched (index, false, 1);
}

void MacroPanel::knobPressed (int index, int clicks)
{
    if (onMacroTouched)
        onMacroTouched (index, true, clicks);
}

juce::PopupMenu MacroPanel::buildKnobMenu (int index)
{
    const auto target = Gui::macroTarget (engine, index);
    juce::PopupMenu menu;
    ostrel::menu::addNote (menu, target.isEmpty() ? juce::String ("No target") : target);
    menu.addItem (clearTargetItem, "Clear target", target.isNotEmpty());
    // A macro of a copied state, pasted onto this one: offered only when the clipboard holds one.
    if (auto paste = Gui::PasteSpecial::macroMenu (engine, *this, index + 1); Gui::PasteSpecial::countRealItems (paste) > 0)
    {
        menu.addSeparator();
        ostrel::menu::addSubMenu (menu, "Paste macro", std::move (paste), ostrel::menu::markIds::paste);
    }
    return menu;
}

void MacroPanel::knobMenu (int index)
{
    auto menu = buildKnobMenu (index);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (&knobs[(size_t) index]),
                        ostrel::menu::Trigger::contextClick,
                        [safe = juce::Component::SafePointer<MacroPanel> (this), index] (int result)
    {
        if (safe == nullptr || result != clearTargetItem)
            return;
        auto node = safe->engine.paramNodeFor_ (ostrel::macroParameterId (index + 1));
        if (! node.isValid())
            return;
        safe->engine.undoManager.beginNamedTransaction ("macro-assign-target", "Macro " + juce::String (index + 1));
        node.setProperty ("target", juce::String(), &safe->engine.undoManager);
        node.setProperty ("label", juce::String(), &safe->engine.undoManager);
        safe->engine.refreshMacroMasks();
        safe->refreshFromState();
    });
}

juce::String MacroPanel::knobText (int index, double value) const
{
    return labelFor (index) + ": " + juce::String (juce::roundToInt (value * 100.0)) + "%";
}

void MacroPanel::rangeChanged (int index)
{
    auto node = engine.paramNodeFor_ (ostrel::macroParameterId (index + 1));
    if (! node.isValid())
        return;
    // Only the user's own drag writes: the slider's set-up and the reloads from the state do not.
    const auto& range = ranges[(size_t) index];
    if (! range.isMouseButtonDown())
        return;
    const double low = juce::roundToInt (range.getMinValue() * 100.0) / 100.0;
    const double high = juce::roundToInt (range.getMaxValue() * 100.0) / 100.0;
    if ((double) node["min"] != low || ! node.hasProperty ("min"))
        node.setProperty ("min", low, &engine.undoManager);
    if ((double) node["max"] != high || ! node.hasProperty ("max"))
        node.setProperty ("max", high, &engine.undoManager);
    engine.snapshotDirty.store (true);
}

void MacroPanel::rangeDragStarted (int index)
{
    engine.undoManager.beginNamedTransaction ("macro-change-param", "Macro " + juce::String (index + 1));
}

juce::String MacroPanel::rangeText (int, double value) const
{
    return juce::String (juce::roundToInt (value * 100.0)) + "%";
}
