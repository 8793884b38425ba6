#include "Gui/Panels/Lanes/AutomationRangeStrip.h"

#include "Gui/ComponentProperties.h"
#include "Ostrel.h"
#include "Sequencer/PassLanes.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/Bindings/StateBindings.h"
#include "Style/LookAndFeel.h"

#include <cmath>

namespace Gui
{
namespace
{
constexpr int rangeFirstLane = 11, rangeLastLane = 42;
/** Step values at or below this mean "no value". */
constexpr float rangeNoStepValue = -1024.0f;
const char* const rangeTooltipTail = " baseline and range\nMiddle pointer: the baseline, the value this lane rests at. "
                                     "Outer pointers: the lowest and highest values it sends.";

int rangeNearest (double v) noexcept
{
    // Halves go to the even neighbour, as the pointers' whole-number values are compared.
    return std::isfinite (v) ? (int) std::nearbyint (juce::jlimit (-1.0e9, 1.0e9, v)) : 0;
}

/** A step's stored value; "no value" for none, empty text or a non-finite number. */
float rangeStepValue (const juce::ValueTree& step)
{
    const auto value = step.getProperty ("value");
    if (value.isVoid() || (value.isString() && value.toString().trim().isEmpty()))
        return rangeNoStepValue;
    const auto x = (double) value;
    return std::isfinite (x) ? (float) juce::jlimit (-1.0e6, 1.0e6, x) : rangeNoStepValue;
}

juce::String rangeLaneId (int lane)
{
    return "automat" + juce::String (lane - 10);
}

juce::String rangeDisplayName (const OstrelEngine& engine, int lane)
{
    const auto& names = engine.passLaneNames.displayNames;
    return juce::isPositiveAndBelow (lane, names.size()) ? names[lane] : juce::String();
}
} // namespace

juce::String rangeStripHoldsText (int baseline, int lowest, int highest)
{
    return "baseline " + juce::String (baseline) + "%, lowest " + juce::String (lowest) + "%, highest "
           + juce::String (highest) + "%";
}

AutomationRangeStrip::AutomationRangeStrip (OstrelEngine& e) : engine (e)
{
    // The strip itself takes no clicks; its sliders do.
    setInterceptsMouseClicks (false, true);
    lookAndFeel = std::make_unique<ostrel::PointerThumbLookAndFeel>();

    for (int i = 0; i < sliderCount; ++i)
    {
        const int lane = rangeFirstLane + i;
        const auto laneId = rangeLaneId (lane);
        sliders.push_back (std::make_unique<MacroTarget> (engine, laneId, "baseline"));
        auto& slider = *sliders.back();
        slider.setLookAndFeel (lookAndFeel.get());

        const auto parameterId = laneId.toUpperCase() + ":BASELINE";
        const auto display = rangeDisplayName (engine, lane);
        slider.setName (parameterId);
        slider.setTitle (display + " baseline and range");
        slider.setTooltip (display + rangeTooltipTail);
        slider.setSliderStyle (juce::Slider::ThreeValueVertical);
        slider.setRange (0.0, 100.0, 1.0);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setColour (juce::Slider::thumbColourId, ostrel::scaledChannels (juce::Colour (0xffffb000), 0.714286));
        slider.setMinValue (0.0, juce::dontSendNotification);
        slider.setMaxValue (100.0, juce::dontSendNotification);

        slider.onDragStart = [this, i] { dragStarted (i, sliders[(size_t) i]->getThumbBeingDragged()); };
        slider.onDragEnd = [this, i] { dragEnded (i); };
        slider.onValueChange = [this, i] { valueChanged (i, sliders[(size_t) i]->isMouseButtonDown()); };

        // A parameter the engine lacks leaves the slider unbound: its pointers still move and
        // carry the steps, but no parameter is written.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (engine.apvts.getParameter (parameterId));
        attachments.push_back (parameter == nullptr ? nullptr
                                                    : std::make_unique<juce::ParameterAttachment> (
                                                          *parameter,
                                                          [this, i] (float value)
                                                          {
                                                              // Host automation, a macro or an undo: shown, never written back.
                                                              const juce::ScopedValueSetter<bool> quiet (updating, true);
                                                              sliders[(size_t) i]->setValue (value, juce::sendNotificationSync);
                                                          },
                                                          &engine.undoManager));
        slider.lastValue = slider.getValue();
        addChildComponent (slider);
        if (attachments.back() != nullptr)
            attachments.back()->sendInitialUpdate();
    }
    startTimerHz (10);
}

AutomationRangeStrip::~AutomationRangeStrip()
{
    stopTimer();
    for (auto& slider : sliders)
        slider->setLookAndFeel (nullptr);
    attachments.clear();
    sliders.clear();
    lookAndFeel.reset();
}

void AutomationRangeStrip::resized()
{
    const juce::Rectangle<int> bounds (4, 8, std::max (0, getWidth() - 8), std::max (0, getHeight() - 16));
    for (auto& slider : sliders)
        slider->setBounds (bounds);
}

MacroTarget* AutomationRangeStrip::sliderFor (int lane) const
{
    return lane >= rangeFirstLane && lane <= rangeLastLane ? sliders[(size_t) (lane - rangeFirstLane)].get() : nullptr;
}

int AutomationRangeStrip::storedRange (int lane, bool upper) const
{
    if (engine.stateBindings == nullptr)
        return upper ? 100 : 0;
    const auto& target = engine.stateBindings->automationTargets_[(size_t) (lane - rangeFirstLane)];
    return ostrel::loadCached (upper ? target.rangeMax : target.rangeMin);
}

int AutomationRangeStrip::cachedBaseline (int lane) const
{
    return engine.stateBindings != nullptr ? ostrel::loadCached (engine.stateBindings->passLaneParams_[(size_t) lane].baseline) : 0;
}

void AutomationRangeStrip::setLane (int lane, MacroTarget& slider)
{
    if (lane < rangeFirstLane || lane > rangeLastLane)
        return;
    const int lo = juce::jlimit (0, 100, storedRange (lane, false));
    const int hi = juce::jlimit (0, 100, storedRange (lane, true));
    const int lowest = std::min (lo, hi), highest = std::max (lo, hi);
    const int b = juce::jlimit (lowest, highest, cachedBaseline (lane));
    if (rangeNearest (slider.getMinValue()) == lowest && rangeNearest (slider.getMaxValue()) == highest
        && rangeNearest (slider.getValue()) == b)
        return;

    const juce::ScopedValueSetter<bool> quiet (updating, true);
    // Opened fully first, so neither outer pointer holds the baseline back on its way in.
    slider.setMinValue (0.0, juce::dontSendNotification);
    slider.setMaxValue (100.0, juce::dontSendNotification);
    slider.setValue (b, juce::dontSendNotification);
    slider.setMinValue (lowest, juce::dontSendNotification);
    slider.setMaxValue (highest, juce::dontSendNotification);
    slider.lastValue = slider.getValue();
    slider.repaint();
}

void AutomationRangeStrip::dragStarted (int index, int pointer)
{
    if (! juce::isPositiveAndBelow (index, sliderCount))
        return;
    draggedPointer = pointer;
    if (pointer == 1 || pointer == 2)
    {
        engine.undoManager.beginNamedTransaction ("automation-range", {});
        rangeGestureOpen = true;
    }
    else if (pointer == 0 && attachments[(size_t) index] != nullptr)
        attachments[(size_t) index]->beginGesture();
}

void AutomationRangeStrip::dragEnded (int index)
{
    if (! juce::isPositiveAndBelow (index, sliderCount))
        return;
    if (draggedPointer == 1 || draggedPointer == 2)
    {
        // Cleared only once the slider's last changes of this drag have been handled.
        juce::MessageManager::callAsync ([weak = juce::WeakReference<AutomationRangeStrip> (this)]
                                         {
                                             if (weak != nullptr)
                                                 weak->rangeGestureOpen = false;
                                         });
    }
    else if (draggedPointer == 0 && attachments[(size_t) index] != nullptr)
        attachments[(size_t) index]->endGesture();
    draggedPointer = -1;
}

void AutomationRangeStrip::valueChanged (int index, bool fromMouse)
{
    if (! juce::isPositiveAndBelow (index, sliderCount))
        return;
    auto& slider = *sliders[(size_t) index];
    if (updating || ! fromMouse || engine.undoManager.isPerformingUndoRedo())
    {
        slider.lastValue = slider.getValue();
        return;
    }

    const int lane = rangeFirstLane + index;
    const auto laneId = rangeLaneId (lane);
    const auto baselineId = laneId.toUpperCase() + ":BASELINE";

    // The range.
    const int storedLo = storedRange (lane, false), storedHi = storedRange (lane, true);
    if (const int lo = rangeNearest (slider.getMinValue()), hi = rangeNearest (slider.getMaxValue());
        lo != storedLo || hi != storedHi)
    {
        const int a = juce::jlimit (0, 100, lo), b = juce::jlimit (0, 100, hi);
        const int lowest = std::min (a, b), highest = std::max (a, b);
        if (! rangeGestureOpen && (lowest != storedLo || highest != storedHi))
            engine.undoManager.beginNamedTransaction ("automation-range", {});
        if (lowest != storedLo)
            engine.setLaneProperty (laneId, "rangeMin", lowest);
        if (highest != storedHi)
            engine.setLaneProperty (laneId, "rangeMax", highest);
        if (const int baseline = cachedBaseline (lane); baseline < lowest || baseline > highest)
            engine.setParameterValue (baselineId, (float) juce::jlimit (lowest, highest, baseline));
    }

    // The baseline, and the steps carried with it.
    const double v = slider.getValue();
    if (rangeNearest (v) != cachedBaseline (lane))
    {
        if (auto* attachment = attachments[(size_t) index].get())
        {
            if (draggedPointer == 0)
                attachment->setValueAsPartOfGesture ((float) v);
            else
                attachment->setValueAsCompleteGesture ((float) v);
        }

        const int a = juce::jlimit (0, 100, storedRange (lane, false)), b = juce::jlimit (0, 100, storedRange (lane, true));
        const int lowest = std::min (a, b), highest = std::max (a, b);
        if (slider.lastValue >= 0.0 && draggedPointer != 1 && draggedPointer != 2 && std::abs (v - slider.lastValue) > 1.0e-9
            && highest > lowest)
        {
            // The baseline's move in units of the lane's range.
            const double d = (v - slider.lastValue) * 100.0 / (double) (highest - lowest);
            // Read from the lane itself: a step stored without a value (empty text) must stay
            // without one, where its bound number would read 0.
            const auto tree = ostrel::laneEdit::findAutomationLane (engine.state, laneId);
            const int count = std::min ({ engine.laneLengthNow_ (lane), tree.getNumChildren(), 128 });
            for (int s = count - 1; s >= 0; --s)
                if (const auto x = rangeStepValue (tree.getChild (s)); x > rangeNoStepValue)
                    ostrel::laneEdit::writeLaneStepValue (engine.state, laneId, s,
                                                          (float) juce::jlimit (0.0, 100.0, (double) x + d),
                                                          &engine.undoManager);
        }
    }
    slider.lastValue = v;
}

void AutomationRangeStrip::timerCallback()
{
    if (! isShowing() || engine.stateBindings == nullptr)
        return;
    const int a = ostrel::loadCached (engine.stateBindings->shownAutomationLane_);
    auto* slider = sliderFor (a);
    if (slider == nullptr || ! slider->isVisible())
        return;
    // Changes made elsewhere (an undo, the automation controls) reach the pointers.
    if (draggedPointer < 0)
        setLane (a, *slider);
    if (! slider->isVisible())
        return;
    if (a < engine.passLaneNames.displayNames.size())
    {
        const auto tooltip = engine.passLaneNames.displayNames[a] + rangeTooltipTail;
        if (slider->getTooltip() != tooltip)
            slider->setTooltip (tooltip);
        const auto line = rangeStripHoldsText (rangeNearest (slider->getValue()), rangeNearest (slider->getMinValue()),
                                               rangeNearest (slider->getMaxValue()));
        // An idle tick writes nothing: the hover line changes only with the pointers or the lane.
        if (line != heldLine || a != heldLane)
        {
            setHolds (*slider, juce::StringArray { line });
            heldLine = line;
            heldLane = a;
        }
    }
}
} // namespace Gui
