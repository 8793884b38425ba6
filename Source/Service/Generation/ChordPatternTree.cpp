#include "Service/Generation/ChordPatternTree.h"

namespace ostrel
{
namespace
{
const juce::Identifier chordId { "chord" }, patternId { "pattern" }, stepId { "step" }, holdId { "hold" },
    muteId { "mute" }, intervalsId { "intervals" }, inversionId { "inversion" }, accentId { "accent" },
    slideId { "slide" }, valueId { "value" };

bool flag (const juce::ValueTree& tree, const juce::Identifier& name)
{
    return (bool) tree.getProperty (name, false);
}

juce::ValueTree childOrAppend (juce::ValueTree parent, const juce::Identifier& type, juce::UndoManager* undo)
{
    auto child = parent.getChildWithName (type);
    if (! child.isValid())
    {
        child = juce::ValueTree (type);
        parent.appendChild (child, undo);
    }
    return child;
}

void restChordStep (juce::ValueTree step, juce::UndoManager* undo)
{
    for (auto* id : { &holdId, &intervalsId, &inversionId, &accentId, &slideId })
        step.removeProperty (*id, undo);
    step.setProperty (muteId, true, undo);
}
} // namespace

juce::ValueTree getOrCreateChordPattern (juce::ValueTree root, juce::UndoManager* undo)
{
    if (! root.isValid())
        return {};
    return childOrAppend (childOrAppend (root, chordId, undo), patternId, undo);
}

juce::String formatIntervals (const ChordShape& shape)
{
    const auto normal = normalisedShape (shape);
    juce::StringArray parts;
    for (int i = 0; i < normal.count; ++i)
        parts.add (juce::String ((int) normal.intervals[(size_t) i]));
    return parts.joinIntoString (",");
}

void writeStepIntervals (juce::ValueTree step, const ChordShape& shape, juce::UndoManager* undo)
{
    const auto text = formatIntervals (shape);
    if (text.isEmpty())
        step.removeProperty (intervalsId, undo);
    else
        step.setProperty (intervalsId, text, undo);
}

void normaliseChordHolds (juce::ValueTree pattern, juce::UndoManager* undo)
{
    const auto n = pattern.getNumChildren();
    if (n == 0)
        return;

    int first = 0;
    while (first < n && flag (pattern.getChild (first), holdId))
        ++first;

    if (first == n)
    {
        for (int i = 0; i < n; ++i)
            restChordStep (pattern.getChild (i), undo);
        return;
    }

    bool sounding = false;
    for (int visited = 0; visited < n; ++visited)
    {
        auto step = pattern.getChild ((first + visited) % n);
        const bool muted = flag (step, muteId);
        if (! flag (step, holdId))
        {
            sounding = ! muted;
        }
        else if (! muted && sounding)
        {
            // a valid hold: the chord keeps sounding
        }
        else
        {
            restChordStep (step, undo);
            sounding = false;
        }
    }
}

juce::ValueTree getOrCreateChordDeviationLane (juce::ValueTree root, const juce::String& laneId, juce::UndoManager* undo)
{
    if (! root.isValid())
        return {};
    return childOrAppend (childOrAppend (root, chordId, undo), juce::Identifier ("deviation:" + laneId), undo);
}

void resizeLaneSteps (juce::ValueTree lane, int count)
{
    if (! lane.isValid() || count < 0)
        return;
    while (lane.getNumChildren() > count)
        lane.removeChild (lane.getNumChildren() - 1, nullptr);
    while (lane.getNumChildren() < count)
    {
        juce::ValueTree step (stepId);
        step.setProperty (valueId, 0, nullptr);
        lane.appendChild (step, nullptr);
    }
}

std::pair<int, int> chordBlockBounds (const juce::ValueTree& pattern, int index)
{
    const auto n = pattern.getNumChildren();
    if (index < 0 || index >= n)
        return { -1, 0 };

    auto head = index;
    while (head > 0 && flag (pattern.getChild (head), holdId))
        --head;

    if (flag (pattern.getChild (head), holdId))
    {
        int holds = 0;
        while (holds < n && flag (pattern.getChild (holds), holdId))
            ++holds;
        return { -1, holds };
    }
    if (flag (pattern.getChild (head), muteId))
        return { -1, 0 };

    int length = 1;
    while (head + length < n && flag (pattern.getChild (head + length), holdId))
        ++length;
    return index < head + length ? std::pair { head, length } : std::pair { -1, 0 };
}
} // namespace ostrel
