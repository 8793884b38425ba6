#include "Service/State/ChordPattern.h"

#include "Service/Bindings/ChordBindings.h"
#include "Service/State/DetachedEdit.h"
#include "Utility/ChordIntervalEdits.h"
#include "Utility/PropertyRemoval.h"

#include <algorithm>

namespace ostrel
{
namespace
{
const juce::Identifier chordType { "chord" }, patternType { "pattern" }, stepType { "step" };
const juce::Identifier keyId { "key" }, octaveId { "octave" }, intervalsId { "intervals" }, inversionId { "inversion" },
    accentId { "accent" }, slideId { "slide" }, holdId { "hold" }, muteId { "mute" }, stepsId { "steps" },
    valueId { "value" };

bool flag (const juce::ValueTree& step, const juce::Identifier& id)
{
    return step.isValid() && (bool) step.getProperty (id, false);
}

void setOrRemove (juce::ValueTree& step, const juce::Identifier& id, int value, juce::UndoManager* undo)
{
    if (value != 0)
        step.setProperty (id, value, undo);
    else
        ostrel::removePropertyInPlace (step, id, undo);
}

/** The range of a write or clear: first step and count, empty when nothing lies inside. */
std::pair<int, int> clippedRange (int n, int start, int length)
{
    const int first = std::max (start, 0);
    int count = start < 0 ? length + start : length;
    count = std::min (count, n - first);
    if (n == 0 || first >= n || count <= 0)
        return { 0, 0 };
    return { first, count };
}

void writeHead (juce::ValueTree& step, const ChordStep& value, juce::UndoManager* undo)
{
    step.setProperty (keyId, value.key, undo);
    step.setProperty (octaveId, value.octave, undo);
    setOrRemove (step, inversionId, value.inversion, undo);
    setOrRemove (step, accentId, value.accent, undo);
    setOrRemove (step, slideId, value.slide, undo);
    writeStepIntervals (step, value.intervals, undo);
    ostrel::removePropertyInPlace (step, muteId, undo);
}
} // namespace

juce::ValueTree chordPattern (const juce::ValueTree& root)
{
    return root.getChildWithName (chordType).getChildWithName (patternType);
}

juce::ValueTree getOrCreateChordPattern (juce::ValueTree& root, juce::UndoManager* undo)
{
    auto chord = root.getChildWithName (chordType);
    if (! chord.isValid())
    {
        chord = juce::ValueTree (chordType);
        root.appendChild (chord, undo);
    }
    auto pattern = chord.getChildWithName (patternType);
    if (! pattern.isValid())
    {
        pattern = juce::ValueTree (patternType);
        chord.appendChild (pattern, undo);
    }
    return pattern;
}

int chordStepCount (const juce::ValueTree& root)
{
    const auto pattern = chordPattern (root);
    return pattern.isValid() ? pattern.getNumChildren() : 0;
}

juce::ValueTree chordPatternStep (const juce::ValueTree& root, int index)
{
    const auto pattern = chordPattern (root);
    return pattern.isValid() && index >= 0 && index < pattern.getNumChildren() ? pattern.getChild (index)
                                                                               : juce::ValueTree();
}

bool padChordPattern (juce::ValueTree& pattern, int count, juce::UndoManager* undo)
{
    bool appended = false;
    while (pattern.isValid() && pattern.getNumChildren() < count)
    {
        juce::ValueTree step (stepType);
        step.setProperty (muteId, true, nullptr);
        pattern.appendChild (step, undo);
        appended = true;
    }
    if (appended)
        pattern.setProperty (stepsId, pattern.getNumChildren(), undo);
    return appended;
}

juce::String formatIntervals (const ChordIntervals& chord)
{
    auto canonical = chord;
    Utility::canonicaliseIntervals (canonical);
    juce::String text;
    for (int i = 0; i < canonical.count; ++i)
    {
        if (i > 0)
            text << ",";
        text << (int) canonical.intervals[(size_t) i];
    }
    return text;
}

ChordIntervals parseIntervals (const juce::String& text)
{
    return Service::parseIntervalText (text);
}

void writeStepIntervals (juce::ValueTree& step, const ChordIntervals& chord, juce::UndoManager* undo)
{
    const auto text = formatIntervals (chord);
    if (text.isEmpty())
        ostrel::removePropertyInPlace (step, intervalsId, undo);
    else
        step.setProperty (intervalsId, text, undo);
}

ChordStep readChordStep (const juce::ValueTree& step)
{
    ChordStep value;
    if (! step.isValid())
        return value;
    value.key = (int) step.getProperty (keyId, 0);
    value.octave = (int) step.getProperty (octaveId, 2);
    value.inversion = (int) step.getProperty (inversionId, 0);
    value.accent = (int) step.getProperty (accentId, 0);
    value.slide = (int) step.getProperty (slideId, 0);
    value.intervals = parseIntervals (step.getProperty (intervalsId).toString());
    return value;
}

bool isChordHold (const juce::ValueTree& pattern, int index)
{
    return pattern.isValid() && index >= 0 && index < pattern.getNumChildren() && flag (pattern.getChild (index), holdId);
}

std::pair<int, int> chordBlockBounds (const juce::ValueTree& pattern, int index)
{
    const int n = pattern.isValid() ? pattern.getNumChildren() : 0;
    if (index < 0 || index >= n)
        return { -1, 0 };

    int head = index;
    while (head > 0 && isChordHold (pattern, head))
        --head;

    if (isChordHold (pattern, head))
    {
        int holds = 0;
        while (holds < n && isChordHold (pattern, holds))
            ++holds;
        return { -1, holds };
    }
    if (flag (pattern.getChild (head), muteId))
        return { -1, 0 };

    int length = 1;
    while (head + length < n && isChordHold (pattern, head + length))
        ++length;
    return index < head + length ? std::pair { head, length } : std::pair { -1, 0 };
}

void restChordStep (juce::ValueTree& step, juce::UndoManager* undo)
{
    if (! step.isValid())
        return;
    for (const auto* id : { &holdId, &intervalsId, &inversionId, &accentId, &slideId })
        ostrel::removePropertyInPlace (step, *id, undo);
    step.setProperty (muteId, true, undo);
}

void writeChordStep (juce::ValueTree& pattern, int start, int length, const ChordStep& value, juce::UndoManager* undo)
{
    const int n = pattern.isValid() ? pattern.getNumChildren() : 0;
    const auto [first, count] = clippedRange (n, start, length);
    if (count <= 0)
        return;

    auto head = pattern.getChild (first);
    writeHead (head, value, undo);
    ostrel::removePropertyInPlace (head, holdId, undo);

    for (int i = first + 1; i < first + count; ++i)
    {
        auto step = pattern.getChild (i);
        writeHead (step, value, undo);
        step.setProperty (holdId, true, undo);
    }

    // Holds of a block the new one cut short become rests.
    for (int i = first + count; i < n && isChordHold (pattern, i); ++i)
    {
        auto step = pattern.getChild (i);
        restChordStep (step, undo);
    }
    normaliseChordHolds (pattern, undo);
}

void normaliseChordHolds (juce::ValueTree& pattern, juce::UndoManager* undo)
{
    const int n = pattern.isValid() ? pattern.getNumChildren() : 0;
    if (n == 0)
        return;

    int firstHead = 0;
    while (firstHead < n && isChordHold (pattern, firstHead))
        ++firstHead;
    if (firstHead == n)
    {
        for (int i = 0; i < n; ++i)
        {
            auto step = pattern.getChild (i);
            restChordStep (step, undo);
        }
        return;
    }

    bool sounding = false;
    for (int visit = 0; visit < n; ++visit)
    {
        auto step = pattern.getChild ((firstHead + visit) % n);
        const bool muted = flag (step, muteId);
        if (! flag (step, holdId))
        {
            sounding = ! muted;
            continue;
        }
        if (! muted && sounding)
            continue;
        restChordStep (step, undo);
        sounding = false;
    }
}

void clearChordSteps (juce::ValueTree& pattern, int start, int length, juce::UndoManager* undo)
{
    const int n = pattern.isValid() ? pattern.getNumChildren() : 0;
    const auto [first, count] = clippedRange (n, start, length);
    if (count <= 0)
        return;
    for (int i = first; i < first + count; ++i)
    {
        auto step = pattern.getChild (i);
        restChordStep (step, undo);
    }
    normaliseChordHolds (pattern, undo);
}

juce::ValueTree findChordDeviationLane (const juce::ValueTree& root, const juce::String& laneId)
{
    return root.getChildWithName (chordType).getChildWithName ("deviation:" + laneId);
}

juce::ValueTree getOrCreateChordDeviationLane (juce::ValueTree& root, const juce::String& laneId, juce::UndoManager* undo)
{
    auto chord = root.getChildWithName (chordType);
    if (! chord.isValid())
    {
        chord = juce::ValueTree (chordType);
        root.appendChild (chord, undo);
    }
    const juce::Identifier type ("deviation:" + laneId);
    auto lane = chord.getChildWithName (type);
    if (! lane.isValid())
    {
        lane = juce::ValueTree (type);
        chord.appendChild (lane, undo);
    }
    return lane;
}

void resizeLaneSteps (juce::ValueTree& lane, int count, juce::UndoManager* undo)
{
    if (! lane.isValid() || count < 0 || lane.getNumChildren() == count)
        return;

    editDetached (lane, undo, [count, undo] (juce::ValueTree& detached)
    {
        while (detached.getNumChildren() > count)
            detached.removeChild (detached.getNumChildren() - 1, undo);
        while (detached.getNumChildren() < count)
            detached.appendChild (juce::ValueTree (stepType).setProperty (valueId, 0, nullptr), undo);
    });
}
} // namespace ostrel
