#pragma once

// The generator side panel ("algorithmic-generator"): the source switch, the style, flavour and
// section pickers with the four style actions, the dice and the temperature, eight dials of the
// shown part, the story of its last roll in grey and the Abstract Impression at the foot. It
// follows the part the editor shows 20 times a second; a dial the user lets go regenerates that
// part once it has rested, a change the engine made itself (a roll, a preset, an undo) never does.
//
// Threads: message thread only.

#include "Gui/Fingerprint/StyleFingerprintView.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Widgets/ImpactCanvas.h"
#include "Gui/Widgets/MacroTarget.h"
#include "Style/Abbreviation.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class OstrelEngine;

namespace Gui
{
class AlgorithmicGeneratorPanel : public juce::Component,
                                  private juce::Timer
{
public:
    /** The sequencer a tour step shows. */
    enum class View : int
    {
        chord = 0,
        rhythm = 1,
        melodic = 2
    };

    /** A die button whose popup click opens a menu instead of throwing. */
    class DieButton : public juce::DrawableButton
    {
    public:
        explicit DieButton (const juce::String& name);
        ~DieButton() override;
        void mouseDown (const juce::MouseEvent& e) override;

        std::function<void()> onPopupMenu;
    };

    /** Eight dial rows of one kind: 0 chord, 1 rhythm, 2 melodic. */
    class KnobsContent : public juce::Component
    {
    public:
        KnobsContent (AlgorithmicGeneratorPanel& owner, int kind);
        ~KnobsContent() override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        AlgorithmicGeneratorPanel* panel;
        const int kind;
        std::array<std::unique_ptr<MacroTarget>, 8> knobs;
        std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 8> attachments;
    };

    /** The pass controls of the deviation lane the steps panel's editor shows: a row for each
        of its pass values (iterations, repeats, threshold, pulses, rotation) and the quarters of
        the phrase it evolves in. Rebuilt whenever the shown lane changes. */
    class PassLaneBody : public juce::Component
    {
    public:
        ~PassLaneBody() override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        /** Builds the controls for the lane's parameter prefix ("ACCENT", "RHYTHM:L1:TRIGGER",
            "CHORD:BRIGHT"); an empty prefix leaves the body empty. */
        void rebuild (OstrelEngine& engine, const juce::String& lanePrefix, const juce::String& laneTitle);

        /** The pass values a knob row holds, by row; the impact row follows them. */
        static const std::array<const char*, 5> controls;
        static constexpr int rowHeight = 20;
        /** The height the body needs: a title row and one row per control and the impact. */
        static constexpr int fullHeight = rowHeight * (1 + 5 + 1);

        juce::String prefix, title;
        std::vector<std::unique_ptr<MacroTarget>> knobs;
        std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> attachments;
        ImpactCanvas impact;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> impactAttachment;
    };

    explicit AlgorithmicGeneratorPanel (OstrelEngine& engine);
    ~AlgorithmicGeneratorPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    //==============================================================================
    static constexpr int rowHeight = 26;

    /** The caption of dial row 0..7 of a kind, which is also its macro key. */
    static juce::String caption (int kind, int row);
    /** The parameter id of dial row 0..7 of a kind ("CHORD:GEN:FLOW" ...). */
    static juce::String dialParameterId (int kind, int row);
    /** The caption column of a dial area w pixels wide. */
    static float captionWidth (float w);

    /** 0 chord, 1 rhythm, 2 melodic: the part the editor shows. */
    int shownKind() const;

    /** The tick: follows the engine, rebaselines, runs the rest checks. */
    void tick();

    void syncFromEngine();
    void refreshDeviationBody();
    void refreshSourceSwitch();
    void refreshRhythmStory();
    void refreshMelodicStory();
    void refreshChordSource();
    void refreshChordLabels();
    bool storyNeedsRefresh();
    void rebaselineKnobs();
    void tickGrammarKnobs (int part);
    void paintKnobRows (juce::Graphics& g, int kind);

    //==============================================================================
    // The pickers: each menu with the lists its handler keeps, and the handlers.
    struct Picker
    {
        juce::PopupMenu menu;
        juce::StringArray items; // what the item ids past the fixed ones stand for
        int part = 0;            // 0 chord, 1 rhythm, 2 melodic
        bool opens = true;
    };
    Picker buildStyleMenu() const;
    Picker buildFlavourMenu() const;
    Picker buildSectionMenu() const;
    void showStyleMenu();
    void showFlavourMenu();
    void showSectionMenu();
    void styleChosen (int part, int itemId, const juce::StringArray& ids);
    void flavourChosen (int part, int itemId, const juce::StringArray& flavours);
    void sectionChosen (int part, int itemId, const juce::StringArray& sections);

    void resetToFactory();
    void reloadStyles();
    void setShownSource (bool trained);
    void throwDie();
    void rollGates();
    void temperatureChanged();
    void openTrainingMenu();

    //==============================================================================
    // User styles
    /** The dial values a saved style keeps for a part (0 chord, 1 rhythm, 2 melodic). */
    juce::var userStyleDials (int part) const;
    void saveAsUserStyle();
    void deleteUserStyle();
    /** What the save dialog's Save does; the error text (empty on success). */
    juce::String saveUserStyleNamed (int part, const juce::String& name, const juce::String& kindWord);
    /** What the delete dialog's Delete does; the error text (empty on success). */
    juce::String deleteUserStyleWithId (int part, const juce::String& id);

    //==============================================================================
    // Hover help and the tour
    struct HelpInfo
    {
        juce::String title;
        juce::Rectangle<int> anchor;
        juce::StringArray lines;
    };
    HelpInfo dialCaptionHelp (int kind, juce::Point<int> point);
    static juce::StringArray knobValueHelp (juce::Slider& knob);
    static juce::StringArray temperatureHelp (const juce::Slider& slider);
    static juce::StringArray buttonTextHelp (const juce::Button& button);
    static juce::StringArray passKnobHelp (const juce::String& control, double value);
    static juce::StringArray impactHelp (const ImpactCanvas& canvas);
    /** The parameter prefix and title of the deviation lane the steps panel's editor shows, empty
        when it shows none; lane is its pass-lane number (0 to 42), -1 for a rhythm or chord lane. */
    juce::String shownLanePrefix (juce::String& title, int& lane) const;
    std::vector<TutorialStep> tutorialSteps (std::function<void (View)> showView);
    void styleActionButton (juce::DrawableButton& button, const juce::String& iconName);

    //==============================================================================
    DieButton dieButton { "Generate" }, gateDieButton { "Roll the gate" };
    juce::TextButton trainingButton;
    juce::Slider temperatureSlider;
    juce::TextButton trainedSourceButton { "Trained" }, algorithmicSourceButton { "Algorithmic" };
    juce::TextButton styleButton;
    juce::DrawableButton resetButton { "Reset to factory", juce::DrawableButton::ImageFitted };
    juce::DrawableButton reloadButton { "Reload", juce::DrawableButton::ImageFitted };
    juce::DrawableButton saveStyleButton { "Save as user style", juce::DrawableButton::ImageFitted };
    juce::DrawableButton deleteStyleButton { "Delete user style", juce::DrawableButton::ImageFitted };
    juce::TextButton flavourButton, sectionButton;
    std::array<std::unique_ptr<KnobsContent>, 3> knobAreas; // by kind
    StyleFingerprintView fingerprintView;
    PassLaneBody passLaneBody;

    /** What the panel lays out; it scrolls when the dock is shorter than the panel needs. */
    struct Body : juce::Component
    {
        explicit Body (AlgorithmicGeneratorPanel& p) : panel (p) {}
        void paint (juce::Graphics& g) override { panel.paintBody (g); }
        AlgorithmicGeneratorPanel& panel;
    };
    Body body { *this };
    juce::Viewport scroller;
    /** The height the controls, the dials, the story and the least picture take. */
    static constexpr int leastPictureHeight = 120;
    static int contentHeight();

    ostrel::AbbreviationCache captionCache;

    // The tick's members.
    int seenRegenerations = 0, seenBulkWrites = 0;
    bool showsChord = true, showsRhythm = false, showsMelodic = false;
    juce::String storySignature, captionSignature;
    int storyCalls = 0;
    std::array<std::array<int, 8>, 3> baselines {}; // by kind
    std::array<bool, 3> primed {}, pending {};
    std::array<int, 3> quietTicks {};
    int shownSource = -1;
    int shownLane = -1;
    bool automationInUse = false;
    juce::String storyText;

    /** Rests the dial check saw end, each asking for one regeneration (tests count them). */
    int restRegenerations = 0;

private:
    void timerCallback() override { tick(); }
    juce::Component* editorComponent() const;
    int readDial (const juce::String& parameterId) const;
    void restCheck (int kind, const std::array<int, 8>& values);
    void layoutControls();
    void paintBody (juce::Graphics& g);
    void refreshPickerTexts();
    void showPicker (Picker picker, juce::TextButton& button, int which);
    void showAlert (const juce::String& title, const juce::String& message);
    void registerPassLaneHelp();

    OstrelEngine& engine;
    juce::Rectangle<int> storyArea;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AlgorithmicGeneratorPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlgorithmicGeneratorPanel)
};
} // namespace Gui
