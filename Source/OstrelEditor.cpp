#include "OstrelEditor.h"

#include "OstrelProcessor.h"

OstrelEditor::OstrelEditor (OstrelProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processor (owner),
      rightDock (owner.engine, sliderLookAndFeel),
      keyboardPanel (owner.engine.visualKeyboard.getKeyboardState())
{
    setOpaque (true);
    setLookAndFeel (lookAndFeel.get());
    keyboardPanel.keyboard.channel13Colour = [&engine = owner.engine] (int note) -> std::optional<juce::Colour>
    {
        if (note < 0 || note > 127)
            return std::nullopt;
        if (const auto argb = engine.visualKeyboard.getKeyColour (note); argb != 0)
            return juce::Colour (argb);
        return std::nullopt;
    };
    addAndMakeVisible (rightDock);
    addChildComponent (keyboardPanel);
    Gui::hoverBubblesEnabled = owner.engine.globalSettings.getUserSettings() == nullptr
                               || owner.engine.globalSettings.getUserSettings()->getBoolValue ("ui/hoverBubbles", true);
    setSize (defaultWidth, defaultHeight);
    refreshTransportControls();
    owner.engine.addViewListener (*this);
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
    processor.engine.removeViewListener (*this);
    setLookAndFeel (nullptr);
}

void OstrelEditor::timerCallback()
{
    ++refreshTicks;
    if (viewSignature() != laidOutViews)
        resized();
}

juce::String OstrelEditor::viewSignature() const
{
    juce::String signature;
    for (auto* flag : { "showKeyboard", "showEditor", "showRhythm", "showChord", "showAlgorithmicGenerator", "showClips",
                        "showHistory", "showManual", "showOrigin" })
        signature << ((int) processor.engine.state.getProperty (flag, 0) != 0 ? '1' : '0');
    return signature;
}

void OstrelEditor::resized()
{
    laidOutViews = viewSignature();
    auto area = getLocalBounds();
    const bool keyboardShown = (int) processor.engine.state.getProperty ("showKeyboard", 0) != 0;
    keyboardPanel.setVisible (keyboardShown);
    if (keyboardShown)
        keyboardPanel.setBounds (area.removeFromBottom (juce::jmin (keyboardHeight, area.getHeight())));
    rightDock.setBounds (area);
    rightDock.syncPanels();
}

void OstrelEditor::flashBubble (juce::Component& target, const juce::String& text)
{
    hoverBubbles.flash (target, text, juce::Font (13.5f));
}

void OstrelEditor::presetEdited()
{
    // An edit right after the editor opened comes from its own construction, not from the user.
    if (refreshTicks > 120)
        markPresetModified();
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
    g.setColour (juce::Colour (backgroundColour));
    g.fillRect (getLocalBounds());
}
