// The two ladders of optional window parts, and growing the window when a part is switched on so
// that the step grid keeps its size.

#include "OstrelEditor.h"

#include "Service/Bindings/StateBindings.h"

#include <algorithm>
#include <cmath>

//==============================================================================
void OstrelEditor::Ladder::add (Element element)
{
    elements.push_back (std::move (element));
    std::stable_sort (elements.begin(), elements.end(), [] (const Element& a, const Element& b)
    {
        if (a.collapseLast != b.collapseLast)
            return ! a.collapseLast;
        return a.priority < b.priority;
    });
    levels.resize (elements.size(), 0);
    stamps.resize (elements.size(), 0);
}

int OstrelEditor::Ladder::indexOf (const juce::String& name) const
{
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].name == name)
            return (int) i;
    return -1;
}

void OstrelEditor::Ladder::stamp (const juce::String& name)
{
    if (const auto index = indexOf (name); index >= 0)
        stamps[(size_t) index] = ++stampCounter;
}

void OstrelEditor::Ladder::clearStamp (const juce::String& name)
{
    if (const auto index = indexOf (name); index >= 0)
        stamps[(size_t) index] = 0;
}

int OstrelEditor::Ladder::heldBy (size_t index) const
{
    const auto& element = elements[index];
    if (! element.steps)
        return 0;

    const auto steps = element.steps (0);
    const auto count = std::min ((size_t) std::max (levels[index], 0), steps.size());
    int held = 0;
    for (size_t i = 0; i < count; ++i)
        held += steps[i];
    return held;
}

//==============================================================================
OstrelEditor::LayoutChangeScope::~LayoutChangeScope()
{
    if (armed && editor != nullptr)
        editor->endLayoutChange (axis);
}

void OstrelEditor::LayoutChangeScope::arm()
{
    if (armed || editor == nullptr)
        return;
    armed = true;
    ++editor->layoutChangeDepth;
}

void OstrelEditor::endLayoutChange (int axis)
{
    // Lowered also when restoring the extent throws.
    const struct Lower
    {
        int& depth;
        ~Lower() { depth = std::max (0, depth - 1); }
    } lower { layoutChangeDepth };

    restoreCoreExtent (axis);
}

//==============================================================================
void OstrelEditor::growForLadderElement (const juce::String& name, int axis)
{
    ++layoutChangeDepth;
    const struct Lower
    {
        int& depth;
        ~Lower() { depth = std::max (0, depth - 1); }
    } lower { layoutChangeDepth };

    const bool heightAxis = axis <= 1;
    auto& ladder = heightAxis ? heightLadder : widthLadder;
    ladder.stamp (name);

    resized();

    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    const int available = heightAxis ? steps.getHeight() : steps.getWidth();
    if (available < 1)
        return;

    int minimum = 0;
    if (heightAxis)
    {
        const bool monoLaneShown = flagValue (views().showAspects_) != 2 && flagValue (views().monoLane_) >= 0;
        minimum = monoLaneShown ? 211 : 361;
    }
    else
    {
        const auto count = steps.getGrid().visibleStepCount;
        const int shownSteps = count < 32 ? 16 : count < 64 ? 32 : count < 128 ? 64 : 128;
        minimum = (int) std::ceil (15.0 * shownSteps + steps.labelColumnWidth());
    }

    const auto heldByAll = [&ladder]
    {
        int held = 0;
        for (size_t i = 0; i < ladder.elements.size(); ++i)
            held += ladder.heldBy (i);
        return held;
    };
    const int core = available - heldByAll();

    const auto index = ladder.indexOf (name);
    if (index < 0 || ! ladder.elements[(size_t) index].steps)
        return;
    const auto& element = ladder.elements[(size_t) index];

    int growth = 0;
    for (int round = 0; round < 8; ++round)
    {
        const auto rungs = element.steps (growth);
        const int held = std::min ((size_t) std::max (ladder.levels[(size_t) index], 0), rungs.size());
        if (held < 1)
            break;

        const int shortfall = std::max (0, minimum - (heldByAll() + core));
        int need = shortfall;
        for (int i = 0; i < held; ++i)
            need += rungs[(size_t) i];

        if (need <= growth)
            break;
        growth = need;
    }

    if (growth > 0)
        growWindow (growth, axis);
}

void OstrelEditor::growWindow (int pixels, int axis)
{
    // The editor's size carries the window with it: the standalone window holds it as its
    // content, and a host hears it as a resize request.
    auto width = getWidth(), height = getHeight();
    if (axis <= 1)
        height = std::max (0, height + pixels);
    else
        width = std::max (0, width + pixels);

    // Within the display that holds the window; with no display known, as asked.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
    {
        width = std::min (width, std::max (getWidth(), display->userArea.getWidth()));
        height = std::min (height, std::max (getHeight(), display->userArea.getHeight()));
    }

    setSize (width, height);
}

void OstrelEditor::restoreCoreExtent (int) {}
