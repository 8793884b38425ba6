#include "Gui/Panels/Lanes/DeviationPanels.h"

#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Sequencer/PassLanes.h"
#include "Style/LookAndFeel.h"

namespace Gui
{
namespace
{
const std::array<const char*, 4> thresholdRhythmLanes { "trigger", "accent", "ratchet", "humanize" };
const std::array<const char*, 6> thresholdChordLanes { "bright", "add7", "drop5", "invert", "octave", "retrig" };

juce::String thresholdCapitalised (const juce::String& name)
{
    return name.substring (0, 1).toUpperCase() + name.substring (1);
}
} // namespace

DeviationPanel::DeviationPanel (OstrelEngine& e, StepsPanel& owner) : GridLanePanel (e, owner)
{
    // The panel itself takes no clicks; its sliders do.
    setInterceptsMouseClicks (false, true);
    thumbLookAndFeel = std::make_unique<ostrel::PointerThumbLookAndFeel>();

    const int focus = stepsPanel.viewValue ("focusLane");
    const bool laneShown = stepsPanel.viewValue ("showDeviation") != 0 && stepsPanel.viewValue ("showRhythm") == 0
                           && stepsPanel.viewValue ("showChord") == 0;
    const auto& names = engine.passLaneNames;
    for (int i = 0; i < laneSliderCount; ++i)
        addSlider (laneSliders, laneAttachments, juce::String (names.laneIds[(size_t) i]),
                   (juce::isPositiveAndBelow (i, names.displayNames.size()) ? names.displayNames[i] : juce::String()) + " Threshold",
                   laneShown && i == focus);
    for (int i = 0; i < rhythmSliderCount; ++i)
    {
        const auto voiceKey = "L" + juce::String (i / 4 + 1);
        const juce::String lane (thresholdRhythmLanes[(size_t) (i % 4)]);
        addSlider (rhythmSliders, rhythmAttachments, "RHYTHM:" + voiceKey + ":" + lane.toUpperCase(),
                   voiceKey + " " + thresholdCapitalised (lane) + " Threshold", false);
    }
    for (int i = 0; i < chordSliderCount; ++i)
    {
        const juce::String lane (thresholdChordLanes[(size_t) i]);
        addSlider (chordSliders, chordAttachments, "CHORD:" + lane.toUpperCase(), "Chord " + thresholdCapitalised (lane) + " Threshold", false);
    }
}

DeviationPanel::~DeviationPanel()
{
    for (auto* group : { &chordAttachments, &rhythmAttachments, &laneAttachments })
        group->clear();
    chordSliders.clear();
    rhythmSliders.clear();
    laneSliders.clear();
    thumbLookAndFeel.reset();
}

void DeviationPanel::addSlider (std::vector<std::unique_ptr<MacroTarget>>& sliders,
                                std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>>& attachments,
                                const juce::String& prefix, const juce::String& text, bool visible)
{
    sliders.push_back (std::make_unique<MacroTarget> (engine, prefix, "threshold"));
    auto& slider = *sliders.back();
    const auto id = slider.parameterId();
    slider.setLookAndFeel (thumbLookAndFeel.get());
    slider.setTooltip (text);
    slider.setName (id);
    slider.setTitle (text);
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setRange (0.0, 100.0, 1.0);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 60, 20);
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffffb000));
    slider.setTextValueSuffix ("%");
    slider.setVisible (visible);
    // A parameter the state does not hold leaves the slider unbound rather than attaching to nothing.
    attachments.push_back (engine.apvts.getParameter (id) != nullptr
                               ? std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (engine.apvts, id, slider)
                               : nullptr);
    addChildComponent (slider);
}

void DeviationPanel::layoutThresholds (bool showDeviation, int focusLane, bool rhythmView, int rhythmVoice, int rhythmLane,
                                       bool chordView, int chordLane)
{
    const bool laneGroup = showDeviation && ! rhythmView && ! chordView;
    for (int i = 0; i < laneSliderCount; ++i)
    {
        auto& slider = *laneSliders[(size_t) i];
        const bool shown = laneGroup && i == focusLane;
        if (shown)
            slider.setBounds (getLocalBounds());
        slider.setVisible (shown);
    }

    for (int i = 0; i < chordSliderCount; ++i)
    {
        auto& slider = *chordSliders[(size_t) i];
        const bool shown = showDeviation && chordView && i == chordLane;
        if (shown)
            slider.setBounds (getLocalBounds());
        slider.setVisible (shown);
    }

    const bool valid = juce::isPositiveAndBelow (rhythmVoice, 21) && juce::isPositiveAndBelow (rhythmLane, 4);
    const int k = rhythmLane + 4 * rhythmVoice;
    for (int i = 0; i < rhythmSliderCount; ++i)
    {
        auto& slider = *rhythmSliders[(size_t) i];
        const bool shown = showDeviation && rhythmView && valid && i == k;
        if (shown)
        {
            slider.setBounds (getLocalBounds());
            auto name = engine.rhythmVoiceInstrument (rhythmVoice);
            if (name.isEmpty())
                name = "L" + juce::String (rhythmVoice + 1);
            const auto text = name + " " + thresholdCapitalised (thresholdRhythmLanes[(size_t) rhythmLane]) + " Threshold";
            slider.setTooltip (text);
            slider.setTitle (text);
        }
        slider.setVisible (shown);
    }
}

MacroTarget* DeviationPanel::shownSlider() const
{
    for (const auto* group : { &laneSliders, &rhythmSliders, &chordSliders })
        for (const auto& slider : *group)
            if (slider->isVisible())
                return slider.get();
    return nullptr;
}

void DeviationPanel::resized()
{
    for (auto* group : { &laneSliders, &rhythmSliders, &chordSliders })
        for (auto& slider : *group)
            if (slider->isVisible())
                slider->setBounds (getLocalBounds());
}

void DeviationPanel::parentHierarchyChanged()
{
    auto* editor = Gui::EditorServices::of (*this);
    if (editor == nullptr)
        return;
    for (auto* group : { &laneSliders, &rhythmSliders, &chordSliders })
        for (auto& slider : *group)
            editor->hoverBubbles().registerValue (*slider, [s = juce::Component::SafePointer<MacroTarget> (slider.get())]
                                                      { return s != nullptr ? juce::StringArray (juce::String (ostrel::roundHalfEvenToInt (s->getValue())) + "%")
                                                                            : juce::StringArray(); });
}
} // namespace Gui
