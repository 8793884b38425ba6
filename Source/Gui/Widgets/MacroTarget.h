#pragma once

// A slider that a macro can be dropped on: its parameter id is its prefix and suffix joined by
// ":", in upper case, and its component name is that id. Dropping a macro's handle on it aims that
// macro at the id, as one step of the undo history.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

/** What the window shows while a macro handle is dragged: the line from the handle to the
    pointer, brightened over a target. The editor implements it; handles and targets find it
    among their parents. */
class MacroDragHost
{
public:
    virtual ~MacroDragHost() = default;

    /** A drag began at start (in the host's coordinates), in the macro's colour. */
    virtual void macroDragStarted (juce::Point<float> start, juce::Colour colour) = 0;
    virtual void macroDragMoved (juce::Point<float> end) = 0;
    virtual void macroDragEnded() = 0;
    /** The pointer entered a target (its parameter id) or left it (an empty id). */
    virtual void macroTargetHovered (const juce::String& parameterId) = 0;
    /** A macro was aimed at a new target: everything that shows targets reloads. */
    virtual void macroAssigned() = 0;
};

class MacroTarget : public juce::Slider,
                    public juce::DragAndDropTarget
{
public:
    MacroTarget (OstrelEngine& e, const juce::String& idPrefix, const juce::String& idSuffix);

    void setPrefix (const juce::String& p)
    {
        prefix = p;
        setName (parameterId());
    }
    juce::String parameterId() const { return (prefix + ":" + suffix).toUpperCase(); }

    // juce::DragAndDropTarget: only a macro handle is taken.
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    OstrelEngine& engine;
    /** The macro last dropped here, -1 for none. */
    int assignedMacro = -1;
    /** The value the automation range strip last showed; -1 until it has shown one. */
    double lastValue = -1.0;

private:
    /** The macro (0 to 15) a drag carries, -1 when it is not a macro handle's. */
    static int macroOfSource (const SourceDetails& details);

    juce::String prefix, suffix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroTarget)
};

namespace Gui
{
/** Hover text naming the macros that drive a parameter and what they set it to; empty when
    none does. A non-empty extra text follows on its own line. */
juce::String macroInfluenceText (OstrelEngine& engine, const juce::String& parameterId, const juce::String& extra);

/** The parameter id macro index + 1 drives: its stored "target", else the macro's default. Empty
    for an index outside 0 to 15. */
juce::String macroTarget (OstrelEngine& engine, int macroIndex);

/** Aims macro index + 1 at the parameter, with the label, as one undo step
    ("macro-assign-target"), and rebuilds the engine's macro masks. False (nothing written) for an
    index outside 0 to 15 or an empty id. */
bool assignMacro (OstrelEngine& engine, int macroIndex, const juce::String& parameterId, const juce::String& label);

/** The macro drag line's end over a lane's baseline: each channel keeps five sevenths of its
    distance from white, the result cut to a whole channel value; alpha is kept. */
juce::Colour baselineDragColour (juce::Colour laneColour);
} // namespace Gui
