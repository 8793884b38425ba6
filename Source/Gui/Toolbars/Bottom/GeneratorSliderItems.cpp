#include "Gui/Toolbars/Bottom/GeneratorSliderItems.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Toolbars/ToolbarShedding.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Sequencer/EngineSnapshot.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/ChordPattern.h"
#include "Service/State/RhythmTree.h"
#include "Style/TextMeasure.h"
#include "Utility/SettingsKeys.h"

#include <cmath>

namespace Gui
{
namespace
{
/** The automation lane (11..42) whose length the melodic view shows, or -1. */
int shownAutomationLane (OstrelEngine& engine)
{
    if (engine.chordViewShown || engine.rhythmViewShown || engine.stateBindings == nullptr)
        return -1;

    const auto& view = *engine.stateBindings;
    if (ostrel::loadCached (view.showAutomation_) == 0 || ostrel::loadCached (view.showDeviation_) != 0)
        return -1;

    const int lane = ostrel::loadCached (view.shownAutomationLane_);
    return lane >= ostrel::firstAutomationLane && lane < ostrel::passLaneCount ? lane : -1;
}
} // namespace

int shownStepCount (OstrelEngine& engine, bool* automationWord)
{
    if (automationWord != nullptr)
        *automationWord = false;

    if (engine.rhythmViewShown)
    {
        const auto steps = RhythmTree::numSteps (engine.rhythmTree());
        return steps > 0 ? steps : engine.generatorSteps;
    }

    if (engine.chordViewShown)
    {
        const auto steps = ostrel::chordStepCount (engine.state);
        return steps > 0 ? steps : engine.generatorSteps;
    }

    const auto lane = shownAutomationLane (engine);
    if (lane < 0)
        return engine.generatorSteps;

    if (automationWord != nullptr)
        *automationWord = true;
    return engine.laneLengthNow_ (lane);
}

bool stepsSliderBound (OstrelEngine& engine)
{
    // The lane under the grid counts whether or not the deviation lanes are shown too: its
    // length is its voice's or the chord part's, never the melodic length a drag would set.
    if (engine.chordViewShown || engine.rhythmViewShown || engine.stateBindings == nullptr)
        return false;

    const auto& view = *engine.stateBindings;
    const int lane = ostrel::loadCached (view.shownAutomationLane_);
    if (ostrel::loadCached (view.showAutomation_) == 0 || lane < ostrel::firstAutomationLane
        || lane >= ostrel::passLaneCount)
        return false;

    const auto tree = ostrel::laneEdit::findAutomationLane (
        engine.state, "automat" + juce::String (lane - ostrel::firstAutomationLane + 1));
    return ostrel::laneEdit::followsSequencer ((int) tree.getProperty ("sequencer", 127));
}

void applyBarSliderSettings (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearBarVertical);
    slider.setVelocityBasedMode (true);
    slider.setVelocityModeParameters (0.4, 1, 0.09, false);
    slider.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::StringArray valueTextsForWidth (juce::Slider& slider)
{
    const auto low = slider.getMinimum(), high = slider.getMaximum();
    return { slider.getTextFromValue (low), slider.getTextFromValue (high),
             slider.getTextFromValue ((low + high) / 2.0) };
}

bool generatorSliderSizes (juce::ToolbarItemComponent& item, juce::Slider& slider, int depth, bool vertical,
                           int extra, int& preferred, int& minimum, int& maximum, int basePreferred)
{
    if (vertical)
        return false;

    // Rounds half to even, so a 50-px bar gives 4.
    const auto padding = std::min ((int) std::nearbyint (0.08 * depth), (int) std::nearbyint (0.08 * basePreferred));
    const auto chrome = 12 + 2 * padding;
    const juce::Font font (15.4f);
    float widest = 0.0f;

    for (const auto& text : valueTextsForWidth (slider))
        widest = std::max (widest, ostrel::textWidth (font, text));

    minimum = chrome + (int) std::ceil (widest);
    preferred = std::max (basePreferred, minimum);
    maximum = preferred + extra;
    ostrel::toolbar::applyLabelFloor (item, depth, vertical, preferred, maximum, minimum);
    return true;
}

//==============================================================================
StepsToolbarSlider::StepsToolbarSlider (int id, OstrelEngine& e)
    : juce::ToolbarItemComponent (id, "steps", false), engine (e)
{
    slider.setName ("steps slider");
    slider.setRange (1.0, 128.0, 1.0);
    applyBarSliderSettings (slider);
    slider.setValue (shownStepCount (engine), juce::dontSendNotification);
    slider.onDragStart = [this] { dragStarted(); };
    slider.onDragEnd = [this] { dragEnded(); };
    slider.onValueChange = [this] { valueChanged(); };
    addAndMakeVisible (slider);
}

void StepsToolbarSlider::parentHierarchyChanged()
{
    juce::ToolbarItemComponent::parentHierarchyChanged();

    auto* owner = Gui::EditorServices::of (*this);
    if (owner == nullptr)
        return;

    owner->hoverBubbles().registerInfo (
        slider,
        [&engine = engine] (juce::Point<int>)
        {
            bool automation = false;
            const auto steps = shownStepCount (engine, &automation);
            const auto word = engine.rhythmViewShown ? "rhythm"
                              : engine.chordViewShown ? "chord"
                              : automation ? "automation"
                                           : "melodic";
            HoverBubbleManager::Info info;
            info.title = "Steps";
            info.holds.add (juce::String (word) + " length: " + juce::String (steps));
            return info;
        },
        0);
}

bool StepsToolbarSlider::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    return generatorSliderSizes (*this, slider, depth, vertical, 20, preferred, minimum, maximum);
}

void StepsToolbarSlider::contentAreaChanged (const juce::Rectangle<int>& area)
{
    ostrel::toolbar::placeInContentArea (slider, area);
}

void StepsToolbarSlider::refresh()
{
    if (! slider.isMouseButtonDown())
        slider.setValue (shownStepCount (engine), juce::dontSendNotification);
}

void StepsToolbarSlider::dragStarted()
{
    dragging = true;
    if (stepsSliderBound (engine))
        return;

    if (engine.chordViewShown)
        engine.beginChordLengthEdit();
    else if (engine.rhythmViewShown)
        engine.beginRhythmLengthEdit();
    else
        engine.beginMelodicLengthEdit();
}

void StepsToolbarSlider::valueChanged()
{
    if (stepsSliderBound (engine))
        return;

    const auto n = (int) slider.getValue();

    if (engine.chordViewShown || engine.rhythmViewShown)
    {
        const auto chord = engine.chordViewShown;

        if (! dragging)
            chord ? engine.beginChordLengthEdit() : engine.beginRhythmLengthEdit();

        chord ? engine.setChordLength (n) : engine.setRhythmLength (n);

        // A click, a key or a value from the generate menu is a whole gesture of its own.
        if (! dragging)
            chord ? engine.endChordLengthEdit() : engine.endRhythmLengthEdit();
        return;
    }

    if (dragging)
    {
        // Stores the count (the file only when open) and grows from the copies kept at the start.
        engine.setMelodicLengthDuringEdit (n);
        return;
    }

    // The engine takes the count with or without a settings file, so generation follows the
    // slider either way; only the file write needs the file.
    engine.generatorSteps = juce::jlimit (ostrel::settings::generatorSteps.minimum,
                                          ostrel::settings::generatorSteps.maximum, n);
    if (auto* settings = engine.globalSettings.getUserSettings())
        settings->setValue (ostrel::settings::generatorSteps.name, engine.generatorSteps);
    engine.setMelodicLength (engine.generatorSteps);
}

void StepsToolbarSlider::dragEnded()
{
    dragging = false;
    if (stepsSliderBound (engine))
        return;

    if (engine.chordViewShown)
        engine.endChordLengthEdit();
    else if (engine.rhythmViewShown)
        engine.endRhythmLengthEdit();
    else
        engine.endMelodicLengthEdit();
}

//==============================================================================
TemperatureToolbarSlider::TemperatureToolbarSlider (int id, OstrelEngine& e)
    : juce::ToolbarItemComponent (id, "temperature", false), engine (e)
{
    slider.setName ("temperature slider");
    slider.setRange (1.0, 5.0, 0.1);
    slider.setTitle ("temperature");
    slider.setTooltip ("Temperature\nHow adventurous the next roll is: low stays close to the training, high gets wild.");
    applyBarSliderSettings (slider);
    slider.setValue (engine.generatorTemperature, juce::dontSendNotification);
    slider.onValueChange = [this] { valueChanged(); };
    addAndMakeVisible (slider);
    refreshHolds();
}

bool TemperatureToolbarSlider::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum,
                                                    int& maximum)
{
    return generatorSliderSizes (*this, slider, depth, vertical, 10, preferred, minimum, maximum);
}

void TemperatureToolbarSlider::contentAreaChanged (const juce::Rectangle<int>& area)
{
    ostrel::toolbar::placeInContentArea (slider, area);
}

void TemperatureToolbarSlider::refreshHolds()
{
    const auto line = engine.rhythmViewShown ? juce::String ("not used by the rhythm generator")
                      : engine.chordViewShown ? juce::String ("not used by the chord generator")
                                              : juce::String (slider.getValue(), 1);
    setHolds (slider, { line });
}

void TemperatureToolbarSlider::valueChanged()
{
    refreshHolds();

    // As with the steps: the engine always takes the value; only the file write needs the file.
    const auto value = slider.getValue();
    engine.generatorTemperature = (float) value;
    if (auto* settings = engine.globalSettings.getUserSettings())
        settings->setValue (ostrel::settings::generatorTemperature.name, value);
}
} // namespace Gui
