#include "Gui/Widgets/InputChordChip.h"

#include "Ostrel.h"
#include "Style/TextFitting.h"
#include "Utility/ChordIntervalEdits.h"
#include "Utility/ParameterLayout.h"

#include <algorithm>

namespace Gui
{
namespace
{
/** The notes sorted with repeats removed; false for more than eight or one outside 0..127. */
bool sortedDistinct (const int* notes, int count, std::array<int, ostrel::maxChordNotes>& out, int& outCount)
{
    outCount = 0;
    if (notes == nullptr || count <= 0 || count > ostrel::maxChordNotes)
        return false;
    for (int i = 0; i < count; ++i)
    {
        if (notes[i] < 0 || notes[i] > 127)
            return false;
        out[(size_t) outCount++] = notes[i];
    }
    std::sort (out.begin(), out.begin() + outCount);
    outCount = (int) (std::unique (out.begin(), out.begin() + outCount) - out.begin());
    return true;
}

juce::String noteName (int note)
{
    return ostrel::noteNames()[ostrel::pitchClassOf (note)];
}

/** A clamped integer field; huge texts stay in range instead of wrapping. */
int clampedField (const juce::String& text, int low, int high)
{
    return (int) juce::jlimit ((juce::int64) low, (juce::int64) high, text.getLargeIntValue());
}
} // namespace

InputChordChip::InputChordChip()
{
    setTitle ("Input chord");
    getProperties().set (ostrel::props::ostrelContextRoute, 0);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void InputChordChip::setHeldNotes (const int* notes, int count)
{
    std::array<int, ostrel::maxChordNotes> sorted {};
    int sortedCount = 0;
    if (! sortedDistinct (notes, count, sorted, sortedCount))
        sortedCount = 0;
    if (sortedCount == heldCount && std::equal (sorted.begin(), sorted.begin() + sortedCount, held.begin()))
        return;

    held = sorted;
    heldCount = sortedCount;
    name = chordNameForNotes (held.data(), heldCount);
    heldBlock = heldCount > 0 ? chordBlockForNotes (held.data(), heldCount, ostrel::recogniseChord (held.data(), heldCount))
                              : ChordBlock {};
    if (heldBlock.rootNote < 0 && name.isNotEmpty())
    {
        // A chord outside the vocabulary still drags as what it is: the lowest note and the
        // intervals above it.
        heldBlock.rootNote = held[0];
        for (int i = 1; i < heldCount; ++i)
            Utility::addInterval (heldBlock.intervals, held[(size_t) i] - held[0]);
    }
    repaint();
}

void InputChordChip::setLatched (bool isLatched)
{
    if (latched == isLatched)
        return;
    latched = isLatched;
    setTooltip (latched ? "Input chord, held by the pedal\nclick to let it go; drag it onto the chord lane" : juce::String());
    repaint();
}

juce::String InputChordChip::chordNameForNotes (const int* notes, int count)
{
    std::array<int, ostrel::maxChordNotes> sorted {};
    int sortedCount = 0;
    if (! sortedDistinct (notes, count, sorted, sortedCount))
        return {};

    const auto recognised = ostrel::recogniseChord (sorted.data(), sortedCount);
    if (recognised.root >= 0 && recognised.quality >= 0 && recognised.quality < ostrel::chordQualityCount)
    {
        auto text = noteName (recognised.root) + ostrel::chordQualities[(size_t) recognised.quality].name;
        if (recognised.noFifth)
            text << " no5";
        if (recognised.bass >= 0 && recognised.bass != recognised.root)
            text << "/" << noteName (recognised.bass);
        return text;
    }

    // Outside the vocabulary: the block on the lowest note, as a symbol of its intervals.
    ostrel::ChordIntervals intervals;
    for (int i = 1; i < sortedCount; ++i)
        Utility::addInterval (intervals, sorted[(size_t) i] - sorted[0]);
    bool twoClasses = false;
    for (int i = 1; i < sortedCount; ++i)
        twoClasses = twoClasses || ostrel::pitchClassOf (sorted[(size_t) i]) != ostrel::pitchClassOf (sorted[0]);
    if (! twoClasses || intervals.count == 0)
        return {};
    return noteName (sorted[0]) + "(" + ostrel::formatIntervals (intervals) + ")";
}

InputChordChip::ChordBlock InputChordChip::chordBlockForNotes (const int* notes, int count,
                                                             const ostrel::RecognisedChord& recognised)
{
    std::array<int, ostrel::maxChordNotes> pitches {};
    int pitchCount = 0;
    if (! sortedDistinct (notes, count, pitches, pitchCount) || pitchCount < 1 || recognised.root < 0)
        return {};
    const int rootClass = ostrel::pitchClassOf (recognised.root);

    // Undo one inversion at a time (the highest note down an octave) until the root is lowest:
    // a chord over its third is the chord inverted once, not the chord with its root added below.
    std::array<int, ostrel::maxChordNotes> rootPosition = pitches;
    for (int inversion = 0; inversion < pitchCount; ++inversion)
    {
        if (ostrel::pitchClassOf (rootPosition[0]) == rootClass)
        {
            if (rootPosition[0] < 0)
                return {};
            ChordBlock block;
            block.rootNote = rootPosition[0];
            block.inversion = inversion;
            bool fits = true;
            for (int i = 1; i < pitchCount && fits; ++i)
                fits = Utility::addInterval (block.intervals, rootPosition[(size_t) i] - block.rootNote);

            int voiced[ostrel::maxChordNotes] {};
            fits = fits && ostrel::buildChordNotes (block.rootNote, block.intervals, inversion, 0, voiced) == pitchCount
                   && std::equal (pitches.begin(), pitches.begin() + pitchCount, voiced);
            return fits ? block : ChordBlock {};
        }
        const int lowered = rootPosition[(size_t) (pitchCount - 1)] - 12;
        std::copy_backward (rootPosition.begin(), rootPosition.begin() + pitchCount - 1,
                            rootPosition.begin() + pitchCount);
        rootPosition[0] = lowered;
        std::sort (rootPosition.begin(), rootPosition.begin() + pitchCount);
    }
    return {};
}

juce::String InputChordChip::dragDescriptionFor (const ChordBlock& block)
{
    const int root = std::max (block.rootNote, 0);
    return juce::String (dragTag) + ":" + juce::String (root % 12) + ":" + juce::String (std::min (root / 12, 9) - 2)
           + ":" + juce::String (block.inversion) + ":" + ostrel::formatIntervals (block.intervals);
}

bool InputChordChip::parseDragDescription (const juce::DragAndDropTarget::SourceDetails& details, ostrel::ChordStep& out)
{
    if (! details.description.isString())
        return false;
    const auto text = details.description.toString();
    const auto prefix = juce::String (dragTag) + ":";
    if (! text.startsWith (prefix))
        return false;

    const auto afterTag = text.substring (prefix.length());
    const int rootEnd = afterTag.indexOfChar (':');
    if (rootEnd < 0)
        return false;
    const auto rootText = afterTag.substring (0, rootEnd);
    const auto afterRoot = afterTag.substring (rootEnd + 1);
    const int octaveEnd = afterRoot.indexOfChar (':');
    if (octaveEnd < 0)
        return false;
    const auto octaveText = afterRoot.substring (0, octaveEnd);
    const auto rest = afterRoot.substring (octaveEnd + 1);
    if (rootText.isEmpty() || octaveText.isEmpty())
        return false;

    juce::String inversionText, shapeText = rest;
    if (const int inversionEnd = rest.indexOfChar (':'); inversionEnd >= 0)
    {
        inversionText = rest.substring (0, inversionEnd);
        shapeText = rest.substring (inversionEnd + 1);
    }

    ostrel::ChordStep value;
    value.key = clampedField (rootText, 0, 11);
    value.octave = clampedField (octaveText, -2, 7);
    value.inversion = inversionText.isEmpty() ? 0 : clampedField (inversionText, 0, 8);
    value.accent = 0;
    value.slide = 0;
    value.intervals = ostrel::parseIntervals (shapeText);
    out = value;
    return true;
}

void InputChordChip::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().reduced (1.0f);
    const bool live = name.isNotEmpty();
    g.setColour (juce::Colour (ostrel::palette::chipCharcoal));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (live ? juce::Colour (ostrel::palette::chordPurple) : juce::Colour (ostrel::palette::panelTextDim));
    // A chord the pedal keeps is outlined twice as thick, as it stays until let go.
    g.drawRoundedRectangle (box, 4.0f, latched ? 2.0f : 1.0f);
    g.setFont (juce::Font (13.0f));
    drawTextShrunkToFit (g, live ? name : juce::String ("Hold a chord"), juce::Justification::centred, box.getX() + 4.0f,
                         box.getY(), box.getWidth() - 8.0f, box.getHeight(), 13.0f);
}

void InputChordChip::mouseDrag (const juce::MouseEvent& event)
{
    if (heldBlock.rootNote < 0 || event.getDistanceFromDragStart() < 4)
        return;
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        if (! container->isDragAndDropActive())
            container->startDragging (dragDescriptionFor (heldBlock), this);
}

void InputChordChip::mouseUp (const juce::MouseEvent& event)
{
    if (latched && ! event.mouseWasDraggedSinceMouseDown() && ! event.mods.isPopupMenu() && onRelease != nullptr)
        onRelease();
}
} // namespace Gui
