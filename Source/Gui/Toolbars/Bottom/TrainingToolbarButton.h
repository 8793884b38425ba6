#pragma once

// The bottom toolbar's generator source button: names what the die draws from for the shown part
// (a training of the trained model, a style of the algorithmic generator, or a chord genre) and
// opens the list to change it. It polls the engine at 10 Hz and redraws, and refreshes the die,
// only when the view, a source or a style moved.
//
// Threads: message thread only.

#include "Style/Menus.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

namespace Gui
{
class TrainingToolbarButton final : public juce::ToolbarItemComponent,
                                    private juce::Timer
{
public:
    TrainingToolbarButton (int id, OstrelEngine& engine);

    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& area) override;

    void refresh();
    void setTraining (int index);
    /** The full name of the current choice (the holds line, and the generator panel's text). */
    juce::String captionText() const;
    juce::PopupMenu buildMenu();
    void showMenu (juce::Component* anchor, ostrel::menu::Trigger trigger);
    void handleResult (int result);
    void timerCallback() override;

    static constexpr int generatorPanelItem = 1000;
    static const char* const rhythmTrainingNames[5];
    static const char* const rhythmTrainingCodes[5];
    static const char* const trainingDescriptions[21];

    juce::TextButton captionButton;
    juce::String caption;
    int chosenIndex = 0;
    bool hidden = false;
    bool shownRhythm = false, shownChord = false, chordTrained = false;
    bool rhythmAlgorithmic = false, melodicAlgorithmic = false;
    OstrelEngine& engine;

private:
    int genreCount() const;
    int clampedGenre() const;
    bool chordModelMissing (int genre) const;
    juce::StringArray trainingChoices() const;
    void setTexts (const juce::String& label, const juce::String& title, const juce::String& tooltip);
    void setCaption (const juce::String& text);

    JUCE_DECLARE_WEAK_REFERENCEABLE (TrainingToolbarButton)
    JUCE_DECLARE_NON_COPYABLE (TrainingToolbarButton)
};
} // namespace Gui
