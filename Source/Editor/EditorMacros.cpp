// The macros in the window: the line drawn while a macro's handle is dragged toward a control,
// the refresh after a macro was aimed somewhere, and the lane a click on a macro knob reveals.

#include "OstrelEditor.h"

#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "Gui/Widgets/MacroTarget.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateTree.h"
#include "Utility/ParameterLayout.h"

namespace
{
constexpr float dragLineAlpha = 0.4f, dragLineAlphaOverTarget = 1.0f;
constexpr float dragLineThickness = 8.0f;
/** Two clicks on the same knob within this time flip the deviation view of its lane. */
constexpr juce::uint32 repeatRevealMs = 999;
/** Knob clicks in the window's first ticks come from its own set-up, not from the user. */
constexpr int firstUserTick = 121;

/** Whether a drag target's lane drives something: an automation lane ("AUTOMAT" + 1 to 32) with
    no target kind, or with a numbered kind (1 to 3, above 7) and no number, does not. */
bool automationLaneInUse (const juce::ValueTree& state, const juce::String& prefix)
{
    if (! prefix.startsWithIgnoreCase ("AUTOMAT"))
        return true;
    const auto digits = prefix.substring (7);
    const int number = digits.containsOnly ("0123456789") && digits.isNotEmpty() ? digits.getIntValue() : 0;
    if (number < 1 || number > 32)
        return true;
    const auto laneName = juce::String (ostrel::passLaneNames[(size_t) (ostrel::numMelodicPassLanes + number - 1)]);
    const auto lane = state.getChildWithName ("automations").getChildWithName (StateTree::automationPrefix + laneName);
    const int kind = (int) lane.getProperty ("type", 0);
    const int target = (int) lane.getProperty ("number", -1);
    if (kind == 0)
        return false;
    const bool numbered = (kind >= 1 && kind <= 3) || kind > 7;
    return ! (numbered && target < 0);
}
} // namespace

void OstrelEditor::macroDragStarted (juce::Point<float> start, juce::Colour colour)
{
    macroDragActive = true;
    macroDragRepaint = true;
    macroDragAlpha = dragLineAlpha;
    macroDragTarget.clear();
    macroDragStart = start;
    macroDragEnd = start;
    macroDragColour = colour.getARGB();
}

void OstrelEditor::macroDragMoved (juce::Point<float> end)
{
    macroDragEnd = end;
}

void OstrelEditor::macroDragEnded()
{
    macroDragActive = false;
    macroDragRepaint = false;
    repaint();
}

void OstrelEditor::macroTargetHovered (const juce::String& parameterId)
{
    macroDragAlpha = parameterId.isEmpty() ? dragLineAlpha : dragLineAlphaOverTarget;
    macroDragTarget = parameterId;
}

void OstrelEditor::macroAssigned()
{
    refreshAllViews();
}

void OstrelEditor::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    macroDragEnded();
}

void OstrelEditor::paintOverChildren (juce::Graphics& g)
{
    paintDieRipple (g);
    if (! macroDragActive)
        return;

    const juce::Colour startColour (macroDragColour);
    auto endColour = startColour;
    const auto prefix = macroDragTarget.upToFirstOccurrenceOf (":", false, false);
    const auto field = macroDragTarget.fromFirstOccurrenceOf (":", false, false);
    if (macroDragTarget.containsChar (':') && prefix.isNotEmpty())
    {
        const int lane = ostrel::laneIndexOf (engine.passLaneNames, prefix.toRawUTF8());
        if (lane >= 0 && ! automationLaneInUse (engine.state, prefix))
            endColour = juce::Colour (ostrel::palette::grey);
        else if (lane >= 0)
            endColour = macroPanel.laneColourFor ? macroPanel.laneColourFor (lane) : juce::Colour (ostrel::palette::white);
        if (field.equalsIgnoreCase ("baseline"))
            endColour = Gui::baselineDragColour (endColour);
    }
    endColour = endColour.withAlpha (juce::jlimit (0.0f, 1.0f, macroDragAlpha));

    g.setGradientFill (juce::ColourGradient (startColour, macroDragStart, endColour, macroDragEnd, false));
    juce::Path line;
    line.startNewSubPath (macroDragStart);
    line.lineTo (macroDragEnd);
    g.strokePath (line, juce::PathStrokeType (dragLineThickness, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));
}

void OstrelEditor::macroTouched (int macroIndex, bool clicked, int clicks)
{
    if (constructionDepth > 0)
        return;
    const auto node = engine.paramNodeFor_ ("MACRO:" + juce::String (macroIndex + 1));
    if (! node.isValid())
        return;
    const auto target = node["target"].toString();
    if (clicks != 1 || ! clicked || target.isEmpty() || ! target.containsChar (':'))
        return;

    const auto laneName = target.upToFirstOccurrenceOf (":", false, false);
    const auto suffix = target.fromFirstOccurrenceOf (":", false, false);
    const int lane = ostrel::laneIndexOf (engine.passLaneNames, laneName.toRawUTF8());
    if (lane < 0 || refreshTicks < firstUserTick)
        return;

    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    const bool sequencerLane = lane < ostrel::sequencerLaneCount;
    const auto heldLane = [&] { return flagValue (sequencerLane ? views().focusLane_ : views().shownAutomationLane_); };
    const int laneBefore = heldLane();
    const int automationBefore = flagValue (views().showAutomation_);
    const int deviationBefore = flagValue (views().showDeviation_);

    if (sequencerLane)
    {
        steps.setMonoLane (lane, true);
        steps.setFocusLane (lane, true);
        steps.setShowAutomation (false, true);
    }
    else
    {
        steps.setShownAutomationLane (lane, true);
        steps.setShowAutomation (true, true);
        steps.setShowDeviation (! suffix.equalsIgnoreCase ("BASELINE"), true);
    }

    const auto now = juce::Time::getMillisecondCounter();
    if (heldLane() == laneBefore && flagValue (views().showAutomation_) == automationBefore
        && flagValue (views().showDeviation_) == deviationBefore && now - lastMacroReveal <= repeatRevealMs)
        steps.setShowDeviation (deviationBefore == 0, true);

    lastMacroReveal = now;
    refreshAllViews();
}
