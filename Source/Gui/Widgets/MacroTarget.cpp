#include "Gui/Widgets/MacroTarget.h"

namespace Gui
{
juce::String macroInfluenceText (OstrelEngine&, const juce::String&, const juce::String&)
{
    return {};
}
} // namespace Gui
