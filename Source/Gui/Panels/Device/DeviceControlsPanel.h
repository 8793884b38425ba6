#pragma once

// The settings column at the left of the main panel: where the shown sequencer's notes go (its
// target buttons), how notes come in and go out, and, for the chord part, the chord the player
// holds, ready to be dragged onto the chord lane. While the automation lanes show without their
// deviation lanes, the column holds the automation lane's form instead.
//
// Threads: message thread only.

#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Widgets/InputChordChip.h"
#include "Gui/Widgets/TargetButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class OstrelEngine;
namespace ostrel { class SliderLookAndFeel_V4; }
namespace Gui { class AutomationControlsPanel; }

/** Holds the cell metrics that a side column of the main panel lines its rows up with. */
struct CellMetrics
{
    double cellSize = 0.0, margin = 0.0, rowHeight = 0.0;
};

class DeviceControlsPanel : public juce::Component
{
public:
    /** The sequencer whose settings the column shows: the one the steps panel shows. */
    enum class Sequencer
    {
        melodic,
        rhythm,
        chord
    };

    DeviceControlsPanel (OstrelEngine& engine, ostrel::SliderLookAndFeel_V4& sliderLook);
    ~DeviceControlsPanel() override;

    /** Keeps the automation controls panel whose form this column shows, and lays the column
        out again whenever that form's layout changes. */
    void setAutomationConfig (Gui::AutomationControlsPanel* panel);
    /** Moves the setting controls and the automation form into the middle content. */
    void adoptControls();

    /** Reloads what the column shows from the state. */
    void refreshFromState();
    /** Shows the chord the player holds on the notes input; cheap when nothing changed. */
    void refreshInputChord();
    /** Lets go of the input chord the pedal keeps: asks the MIDI input to drop it and takes its
        keys off the on-screen keyboard. */
    void releaseInputChord();
    /** Shows the colour picker of the current rhythm voice in a call-out box at the colour button. */
    void showVoiceColourPicker();
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The column's tour steps for the shown sequencer: one per control shown. */
    std::vector<Gui::TutorialStep> tutorialSteps();

    Sequencer shownSequencer() const;
    /** Whether the column shows the automation form instead of its settings. */
    bool showsAutomationForm() const;
    /** The column's height at a width. */
    int preferredHeight (int width) const;

    /** Writing these saves nothing; a header click toggles and saves them. */
    bool noteSectionExpanded = true;
    bool deviceSectionExpanded = false;
    bool ioSectionExpanded = false;

    CellMetrics metrics;

    /** A section's header: a click opens or shuts the section. */
    class SectionHeader : public juce::Button
    {
    public:
        SectionHeader (const juce::String& text, const juce::String& hoverTitle);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        bool expanded = false;
    };

    /** The component the column's controls live in. */
    class MiddleContent : public juce::Component
    {
    };

    MiddleContent middle;
    SectionHeader noteHeader { "Note settings", "Note settings" }, deviceHeader { "Device settings", "Device settings" },
        ioHeader { "I/O settings", "I/O settings" };
    /** The velocity of accented notes, 1 to 127. */
    juce::Slider accentVelocity;
    juce::Label accentLabel;
    TargetButton deviceAButton, deviceBButton, voiceButton, rhythmButton, chordButton;
    juce::Label deviceALabel, deviceBLabel, voiceLabel, rhythmLabel, chordLabel;
    /** Names the current rhythm voice's colour; a click shows the colour picker beside it. */
    juce::TextButton voiceColourButton;
    juce::Label voiceColourLabel;
    juce::ComboBox inputChannel, inputMode, outputMode;
    juce::Label inputChannelLabel, inputModeLabel, outputModeLabel;
    Gui::InputChordChip inputChord;

    static constexpr int headerHeight = 20, rowGap = 2, sidePadding = 6, labelWidth = 62;

private:
    std::vector<juce::Component*> settingControls();
    enum class Section
    {
        notes,
        device,
        io
    };
    void toggleSection (Section section);
    /** Writes the accent velocity as one named step, and keeps it as the start-up default. */
    void writeAccentVelocity (int velocity);
    /** Writes a root value from one of the combo boxes as one named step. */
    void writeRootValue (const juce::Identifier& property, int value, const juce::String& transaction);
    int rowHeight() const;
    /** The current rhythm voice, as the steps panel shows it. */
    int currentVoice() const;
    void refreshVoiceColourButton();
    /** The labelled rows shown for the sequencer, in order. */
    std::vector<std::pair<juce::Label*, juce::Component*>> deviceRows (Sequencer sequencer);
    std::vector<std::pair<juce::Label*, juce::Component*>> ioRows();

    OstrelEngine& engine;
    juce::WeakReference<Gui::AutomationControlsPanel> automationConfig;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceControlsPanel)
};
