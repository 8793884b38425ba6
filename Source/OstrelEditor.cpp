#include "OstrelEditor.h"

#include "OstrelProcessor.h"

OstrelEditor::OstrelEditor (OstrelProcessor& owner) : juce::AudioProcessorEditor (owner), processor (owner)
{
    setOpaque (true);
    setSize (defaultWidth, defaultHeight);
}

OstrelEditor::~OstrelEditor() = default;

void OstrelEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15171c));
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.setFont (28.0f);
    g.drawText (processor.getName(), getLocalBounds().removeFromTop (80), juce::Justification::centred);
}
