#pragma once

// A button of the settings column that shows where one part sends its notes ("Ch 3", "None") and
// offers None and channels 1 to 16 on a click. A choice is written as one named step of the undo
// history, so that the part's output follows at once and an undo takes it back whole.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

class TargetButton : public juce::TextButton
{
public:
    enum class Role
    {
        rhythmVoice, // voice -1: the rhythm part's own channel
        deviceA,
        deviceB,
        chordPart
    };

    TargetButton (OstrelEngine& engine, Role role, int voice = -1);

    /** The voice a rhythm-voice button stands for (-1: the rhythm channel). */
    void setVoice (int newVoice);
    Role getRole() const noexcept { return role; }
    int getVoice() const noexcept { return voice; }

    /** The effective channel 0 to 16 of the role; 0 means none. */
    static int channelOf (OstrelEngine& engine, Role role, int voice);
    /** "Ch " + the effective channel, or "None" when it is 0 or less. */
    static juce::String channelLabel (OstrelEngine& engine, Role role, int voice);

    /** Writes the channel (0: none, 1 to 16) as one named transaction; out-of-range values are
        clamped. */
    static void writeChannel (OstrelEngine& engine, Role role, int voice, int channel);

    /** Reloads the label from the state. */
    void refreshFromState();

    void clicked() override;

private:
    OstrelEngine& engine;
    Role role;
    int voice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TargetButton)
};
