#include "Gui/Panels/MacroPanel.h"

#include "Ostrel.h"
#include "Style/LookAndFeel.h"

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

void MacroPanel::refreshFromState() {}

void MacroPanel::resized() {}

void MacroPanel::knobValueChanged (int) {}

void MacroPanel::knobPressed (int, int) {}

void MacroPanel::knobMenu (int) {}

juce::String MacroPanel::knobText (int, double value) const
{
    return juce::String (value, 2);
}

void MacroPanel::rangeChanged (int) {}

void MacroPanel::rangeDragStarted (int) {}

juce::String MacroPanel::rangeText (int, double value) const
{
    return juce::String (value, 2);
}
