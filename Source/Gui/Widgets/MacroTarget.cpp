#include "Gui/Widgets/MacroTarget.h"

#include "Gui/Panels/Device/MacroPanel.h"
#include "Ostrel.h"
#include "Utility/MacroSettings.h"

#include <cmath>

MacroTarget::MacroTarget (OstrelEngine& e, const juce::String& idPrefix, const juce::String& idSuffix)
    : engine (e), prefix (idPrefix), suffix (idSuffix)
{
    setName (parameterId());
    getProperties().set (ostrel::props::ostrelContextRoute, 0);
}

int MacroTarget::macroOfSource (const SourceDetails& details)
{
    auto* handle = dynamic_cast<MacroDrag*> (details.sourceComponent.get());
    if (handle == nullptr || handle->macroNumber < 1 || handle->macroNumber > ostrel::macroCount)
        return -1;
    return handle->macroNumber - 1;
}

bool MacroTarget::isInterestedInDragSource (const SourceDetails& details)
{
    return macroOfSource (details) >= 0;
}

void MacroTarget::itemDragEnter (const SourceDetails& details)
{
    if (macroOfSource (details) < 0)
        return;
    if (auto* host = findParentComponentOfClass<MacroDragHost>())
        host->macroTargetHovered (parameterId());
}

void MacroTarget::itemDragExit (const SourceDetails&)
{
    if (auto* host = findParentComponentOfClass<MacroDragHost>())
        host->macroTargetHovered ({});
}

void MacroTarget::itemDropped (const SourceDetails& details)
{
    const int macro = macroOfSource (details);
    auto* host = findParentComponentOfClass<MacroDragHost>();
    if (host != nullptr)
        host->macroTargetHovered ({});
    if (macro < 0)
        return;

    auto label = getTitle();
    if (label.isEmpty())
        if (const auto* def = engine.findParameterDef (parameterId()))
            label = def->name;
    if (! Gui::assignMacro (engine, macro, parameterId(), label))
        return;
    assignedMacro = macro;
    if (host != nullptr)
        host->macroAssigned();
}

namespace Gui
{
juce::String macroTarget (OstrelEngine& engine, int macroIndex)
{
    if (macroIndex < 0 || macroIndex >= ostrel::macroCount)
        return {};
    const auto node = engine.paramNodeFor_ (ostrel::macroParameterId (macroIndex + 1));
    if (node.hasProperty ("target"))
        return node["target"].toString();
    return ostrel::macroDefaultTarget (macroIndex);
}

bool assignMacro (OstrelEngine& engine, int macroIndex, const juce::String& parameterId, const juce::String& label)
{
    if (macroIndex < 0 || macroIndex >= ostrel::macroCount || parameterId.isEmpty())
        return false;
    auto node = engine.paramNodeFor_ (ostrel::macroParameterId (macroIndex + 1));
    if (! node.isValid())
        return false;

    engine.undoManager.beginNamedTransaction ("macro-assign-target", "Macro " + juce::String (macroIndex + 1));
    node.setProperty ("target", parameterId, &engine.undoManager);
    node.setProperty ("label", label, &engine.undoManager);
    engine.refreshMacroMasks();
    engine.snapshotDirty.store (true);
    return true;
}

juce::String macroInfluenceText (OstrelEngine& engine, const juce::String& parameterId, const juce::String& extra)
{
    if (parameterId.isEmpty())
        return {};

    juce::StringArray numbers;
    for (int m = 0; m < ostrel::macroCount; ++m)
        if (macroTarget (engine, m).equalsIgnoreCase (parameterId))
            numbers.add (juce::String (m + 1));
    if (numbers.isEmpty())
        return {};

    const bool one = numbers.size() == 1;
    juce::String text = one ? "Macro " + numbers[0] : "Macros ";
    if (! one)
    {
        const auto last = numbers[numbers.size() - 1];
        numbers.remove (numbers.size() - 1);
        text << numbers.joinIntoString (", ") << " and " << last;
    }

    // What the macros make of the parameter's own value, in the parameter's own words.
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (engine.apvts.getParameter (parameterId.toUpperCase()));
    if (parameter == nullptr)
        parameter = dynamic_cast<juce::RangedAudioParameter*> (engine.apvts.getParameter (parameterId));
    juce::String valueText;
    if (parameter != nullptr)
    {
        const float base = parameter->convertFrom0to1 (parameter->getValue());
        const auto id = parameter->getParameterID().toStdString();
        const float moved = engine.effectiveParameter (id.c_str(), base);
        const auto& range = parameter->getNormalisableRange();
        if (std::isfinite (moved))
            valueText = parameter->getText (parameter->convertTo0to1 (juce::jlimit (range.start, range.end, moved)), 32);
    }
    if (valueText.isEmpty())
        text << (one ? " drives" : " drive") << " this";
    else
        text << (one ? " sets" : " set") << " this to " << valueText;

    if (extra.isNotEmpty())
        text << "\n" << extra;
    return text;
}

juce::Colour baselineDragColour (juce::Colour laneColour)
{
    // Just under five sevenths, so a distance that is a multiple of seven lands on its whole value.
    constexpr double keptDistance = 0.7142857;
    const auto lighten = [] (juce::uint8 c) { return (juce::uint8) (255.0 - (255 - c) * keptDistance); };
    return juce::Colour (lighten (laneColour.getRed()), lighten (laneColour.getGreen()), lighten (laneColour.getBlue()),
                         laneColour.getAlpha());
}
} // namespace Gui
