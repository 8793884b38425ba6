#include "OstrelEditor.h"

#include "OstrelProcessor.h"

OstrelEditor::OstrelEditor (OstrelProcessor& owner) : juce::AudioProcessorEditor (owner), processor (owner)
{
    setOpaque (true);
    setSize (defaultWidth, defaultHeight);
    refreshTransportControls();
    startTimerHz (60);
}

void OstrelEditor::refreshTransportControls()
{
    auto& engine = processor.engine;
    juce::String text;

    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        text = "Host transport";
    else if (engine.transportFollowsBond())
        text = "Bond transport";
    else
        text = "Internal clock";

    text << (engine.playing.load() ? " - playing" : " - stopped");

    if (text != transportDescription)
    {
        transportDescription = text;
        repaint();
    }
}

OstrelEditor::~OstrelEditor()
{
    stopTimer();
}

void OstrelEditor::timerCallback()
{
    ++refreshTicks;
}

void OstrelEditor::markPresetModified()
{
    if (presetMarkedModified)
        return;
    presetMarkedModified = true;
    repaint();
}

void OstrelEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15171c));
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.setFont (28.0f);
    auto bounds = getLocalBounds();
    g.drawText (processor.getName(), bounds.removeFromTop (80), juce::Justification::centred);
    g.setFont (14.0f);
    g.drawText (transportDescription, bounds.removeFromTop (24), juce::Justification::centred);

    if (presetMarkedModified)
    {
        const auto name = processor.engine.state["presetName"].toString();
        g.setFont (16.0f);
        g.drawText ((name.isNotEmpty() ? name : juce::String ("Presets")) + " *", bounds.removeFromTop (30),
                    juce::Justification::centred);
    }
}
