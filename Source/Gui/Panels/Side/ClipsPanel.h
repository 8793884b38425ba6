#pragma once

// The clips side panel: prepares the piece, as it is when the user asks, into MIDI clip files
// that the user drags into a host or saves into a folder. Any later edit or option change dims
// the rows until the clips are prepared again, so a dragged clip is always what the user hears.
//
// Threads: message thread only (the timer runs the preparation in slices of a few
// milliseconds; the engine's change counter is only read).

#include "Gui/TextSpotCache.h"
#include "Service/Export/ClipPreparation.h"
#include "Style/LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class OstrelEngine;

namespace Gui
{
struct TutorialStep;

class ClipsPanel : public juce::Component,
                   private juce::Timer
{
public:
    explicit ClipsPanel (OstrelEngine& engine);
    ~ClipsPanel() override;

    /** The tour's walk over the panel's controls; the first row only while there is one. */
    std::vector<TutorialStep> tutorialSteps();

    /** One prepared clip as a row: tick box, colour bar, name, detail line and drag handle. */
    class Chip : public juce::Component
    {
    public:
        Chip (ClipsPanel& panel, size_t index);
        ~Chip() override;

        void refresh();
        float opacity() const;
        juce::String detailText() const;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void parentHierarchyChanged() override;
        void paint (juce::Graphics&) override;
        void resized() override;

        ClipsPanel& panel;
        const size_t index;
        juce::ToggleButton includeBox;
        juce::Point<int> downPosition;
        bool dragStarted = false;
        TextSpotCache textSpots;
    };

    /** Drags every ticked clip at once. */
    class DragAllChip : public juce::Component
    {
    public:
        explicit DragAllChip (ClipsPanel& panel);
        float opacity() const;
        juce::String text() const;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        ClipsPanel& panel;
        juce::Point<int> downPosition;
        bool dragStarted = false;
    };

    void startPreparation();
    void cancelPreparation (const juce::String& message);
    void markStale();
    void refreshStatus();
    void saveSettings();
    /** Takes the finished preparation's rows, rebuilds the chips and says what came out. */
    void finishPreparation();
    void saveAll();
    /** What the Save all chooser's completion does with the folder it was given. */
    void saveAllInto (const juce::File& folder, const juce::Array<juce::File>& files);
    void layoutChips();
    void importMidi();
    /** Runs one tick of the timer (tests drive the preparation through it). */
    void tick() { timerCallback(); }

    /** True when the rows can be dragged: prepared, not stale and not preparing. */
    bool clipsCurrent() const noexcept { return prepared && ! stale && ! preparing; }
    juce::StringArray collectDragFiles() const;
    void startDrag (juce::Component& source, const juce::StringArray& paths);
    const std::vector<Service::Export::ClipRow>& rows() const noexcept { return preparation.rows(); }
    const Service::Export::ClipRenderResult& result() const noexcept { return preparation.result(); }
    juce::Colour barColour (const juce::String& key) const;

    /** Asks once whether files of the same names in the folder may be replaced; the answer comes
        to the callback. Tests replace it. */
    std::function<void (const juce::StringArray& names, std::function<void (bool)> answer)> confirmReplace;
    /** Starts an external drag of files; tests replace it. */
    std::function<void (juce::Component&, const juce::StringArray&)> performFileDrag;

    void visibilityChanged() override { refreshStatus(); }
    void paint (juce::Graphics&) override;
    void resized() override;

    OstrelEngine& engine;
    ostrel::SliderLookAndFeel_V4 sliderLook;
    juce::Label barsCaption { {}, "bars" }, barsValue;
    juce::Slider barsSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Label transposeCaption { {}, "transpose" }, transposeValue;
    juce::Slider transposeSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::ToggleButton combineMelodic { "Combine Melodic" }, combineRhythm { "Combine Rhythm" };
    DragAllChip dragAll;
    juce::Viewport viewport;
    juce::Component rowsContainer;
    std::vector<std::unique_ptr<Chip>> chips;
    juce::Label emptyLabel, statusLabel;
    juce::TextButton prepareButton { "Prepare" }, importButton { "Import..." }, saveAllButton { "Save all..." };
    juce::String statusText;
    bool statusIsMessage = false;
    std::unique_ptr<juce::Drawable> dragIcon;
    Service::Export::ClipPreparation preparation;
    std::uint64_t startRevision = 0;
    bool prepared = false, stale = false, preparing = false, restoringOptions = false;

    static constexpr int rowHeight = 30, rowPitch = 32, dragThreshold = 6;
    static constexpr int idleIntervalMs = 100, busyIntervalMs = 16;
    static constexpr int maxBars = 4096, maxTranspose = 24;

private:
    void timerCallback() override;
    void barsChanged();
    void transposeChanged();
    void optionChanged();
    void copyInto (const juce::File& folder, const juce::Array<juce::File>& files);

    JUCE_DECLARE_WEAK_REFERENCEABLE (ClipsPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipsPanel)
};
} // namespace Gui
