#pragma once

// The input-chord chip of the settings column: names the chord the player holds on the notes
// input and, dragged onto the chord lane, hands that chord over as "input-chord:root:octave:
// inversion:shape". Its naming and fitting are also what the rhythm tree's chord labels and the
// MIDI import use, so that a chord reads and fits the same everywhere.
//
// Threads: the component on the message thread; the static functions are pure (any thread).

#include "Sequencer/ChordTones.h"
#include "Service/State/ChordPattern.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace Gui
{
class InputChordChip : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** A chord block that plays given notes: the root note (-1 when none fits), the inversion
        that puts the lowest note in the bass, and the intervals above the root. */
    struct ChordBlock
    {
        int rootNote = -1;
        int inversion = 0;
        ostrel::ChordIntervals intervals;
    };

    /** The tag a chord drag description starts with. */
    static constexpr const char* dragTag = "input-chord";

    InputChordChip();

    /** Shows these held notes (at most eight, each 0 to 127); repaints on change only. */
    void setHeldNotes (const int* notes, int count);
    /** Marks the shown chord as kept under the sustain pedal after its keys went up; a click then
        lets it go through onRelease. Repaints on change only. */
    void setLatched (bool isLatched);
    bool isLatched() const noexcept { return latched; }
    /** Called when a click lets a latched chord go. */
    std::function<void()> onRelease;
    const juce::String& chordName() const noexcept { return name; }
    const ChordBlock& block() const noexcept { return heldBlock; }

    /** The name of the chord the notes form: root name, quality, " no5" when the fifth is left
        out, "/" and the bass when it is not the root; for notes the vocabulary does not hold, the
        lowest note's name with the intervals above it; empty for fewer than two pitch classes,
        more than eight notes or a note outside 0..127. */
    static juce::String chordNameForNotes (const int* notes, int count);

    /** The block that voices exactly these notes (at most eight, below 128) for the recognised
        chord: the root in the bass undone inversion by inversion; root -1 when none does. */
    static ChordBlock chordBlockForNotes (const int* notes, int count, const ostrel::RecognisedChord& recognised);

    /** "input-chord:" + root pitch class + ":" + octave + ":" + inversion + ":" + shape. */
    static juce::String dragDescriptionFor (const ChordBlock& block);

    /** Reads a drag description back into a chord step; false (values untouched) for anything
        that is not a well-formed input-chord description. */
    static bool parseDragDescription (const juce::DragAndDropTarget::SourceDetails& details, ostrel::ChordStep& out);

    void paint (juce::Graphics&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    std::array<int, ostrel::maxChordNotes> held {};
    int heldCount = 0;
    juce::String name;
    ChordBlock heldBlock;
    bool dragging = false;
    bool latched = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputChordChip)
};
} // namespace Gui
