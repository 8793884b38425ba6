#pragma once

// The guided tour: its step record, the host interface the editor implements, the overlay that
// presents a tour, and the "Explain this" item that context menus end with.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace Gui
{
/** One step of the tour: the component the card points at, its texts and its hooks. Moved,
    never copied. */
struct TutorialStep
{
    juce::WeakReference<juce::Component> target;
    juce::String title;
    juce::String body;
    std::function<void()> onEnter;
    std::vector<TutorialStep> subSteps;
    std::function<juce::Rectangle<int>()> area;
    std::function<juce::Component*()> findTarget;
    std::function<void()> onLeave;
    std::function<juce::String()> liveBody;
    std::function<juce::String()> tag;
    juce::String chapterId;
    juce::String chapterTitle;
};

/** Appends a step on the component with its title and body; a null component appends nothing,
    so a panel's missing control simply drops its step. */
void appendTutorialStep (std::vector<TutorialStep>& steps, juce::Component* component, const juce::String& title,
                         const juce::String& body);

/** What the editor window offers the tour: whether a step explains a component, and starting
    the tour there. Any component finds it up its parent chain. */
class TutorialHost
{
public:
    virtual ~TutorialHost() = default;
    virtual bool hasTutorialStepFor (juce::Component* component, juce::Point<int> screenPoint) = 0;
    virtual void explainComponent (juce::Component* component, juce::Point<int> screenPoint) = 0;
};

/** The component that presents a tour over the whole window: it dims everything but the shown
    step's target, rings the target and shows a card beside it with the step's texts and the
    tour's controls. It runs the steps' hooks and nothing else: whatever it does to the editor
    happens through them and through the four members the editor sets before `start`. */
class TutorialOverlay : public juce::Component,
                        public juce::TooltipClient,
                        private juce::Timer
{
public:
    /** A place in the tour: a chapter step and a sub-step of it (-1: the chapter step). */
    struct Anchor
    {
        int step = -1;
        int subStep = -1;

        bool operator== (const Anchor& other) const noexcept { return step == other.step && subStep == other.subStep; }
        /** The pair as one value, the step in the low word. */
        std::int64_t packed() const noexcept
        {
            return (std::int64_t) (std::uint32_t) step | ((std::int64_t) subStep << 32);
        }
    };

    /** The explore chip: an amber pill with an icon and its text. */
    class ChipButton : public juce::Button
    {
    public:
        ChipButton() : juce::Button ("explore") {}
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        int preferredWidth() const;
        std::unique_ptr<juce::Drawable> icon;
    };

    TutorialOverlay();
    ~TutorialOverlay() override;

    /** Ends a shown tour (its owed leave hook, then onFinished), replaces the steps and starts the
        tour at the anchor; an empty list changes nothing else. */
    void start (std::vector<TutorialStep> newSteps, Anchor anchor, bool startPaused);
    /** Ends the tour: hidden, the owed leave hook run, then onFinished. */
    void finish();
    void next();
    void previous();
    void toggleExplore();
    void togglePaused();
    void openManual();
    void refreshButtons();
    void layoutCard();
    /** One 40 ms tick: the reading time runs on unless paused, then the next step. */
    void tick();

    /** The step that explains the component at the screen point: the smallest ringed area that
        holds it; {-1, -1} when none. */
    static Anchor findAnchor (const std::vector<TutorialStep>& tour, juce::Component* component,
                              juce::Point<int> screenPoint);
    /** Reading time of a body: 5000 ms under seven words, else 320 ms a word up to 13000, plus 3000. */
    static int readingTimeMs (const juce::String& body);

    /** Whether a tour is showing: visible, with steps. */
    bool showsTour() const noexcept { return isVisible() && ! steps.empty(); }
    bool isSubStepAvailable (int index) const;
    juce::String manualLink() const;
    juce::String manualLinkText() const;
    juce::String counterText() const;
    const TutorialStep* shownStep() const;

    // juce::Component, juce::TooltipClient
    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    /** While a tour shows it takes every key of its window: a window that hears only now that it
        holds the keys hands the focus to its top-level component, and the tour takes it back. */
    void focusLost (FocusChangeType) override;
    void parentSizeChanged() override;
    juce::String getTooltip() override;

    // Set by the editor before each start.
    std::function<void()> onFinished;
    std::function<bool (const juce::String&)> openManualAt;
    juce::String manualAddress;
    std::function<void (const juce::String&)> logLine;
    /** Opens an address outside (the system's browser); tests replace it. */
    std::function<bool (const juce::String&)> openAddress;

    std::vector<TutorialStep> steps;
    int stepIndex = 0;
    bool inSubSteps = false;
    int subStepIndex = 0;
    int enteredStep = -1;
    bool paused = false;
    juce::String tagText;
    int elapsedMs = 0, durationMs = 6000;
    juce::Rectangle<int> ringBounds, cardBounds;
    juce::Point<int> cardBase, dragOffset, dragStartOffset;
    int stepKey = -1;
    juce::Point<float> arrowTip;
    juce::TextLayout titleLayout, bodyLayout, linkLayout;
    int titleHeight = 0;
    juce::Rectangle<int> linkBounds, counterBounds;
    /** The tag chip left of the close control; empty without a tag. */
    juce::Rectangle<int> tagBounds;
    bool dragArmed = false, dragging = false, linkPressed = false, linkHovered = false;

    juce::DrawableButton backButton { "back", juce::DrawableButton::ImageFitted };
    juce::DrawableButton pauseButton { "pause", juce::DrawableButton::ImageFitted };
    juce::DrawableButton nextButton { "next", juce::DrawableButton::ImageFitted };
    juce::DrawableButton closeButton { "close", juce::DrawableButton::ImageFitted };
    ChipButton exploreChip;

    static constexpr int cardWidth = 320, edge = 8, tickMs = 40;

private:
    void timerCallback() override { tick(); }
    void showCurrentStep();
    juce::Component* componentOf (const TutorialStep& step) const;
    const TutorialStep* linkSource() const;
    void setHovered (bool hovered);

    JUCE_DECLARE_WEAK_REFERENCEABLE (TutorialOverlay)
};

/** The item id of "Explain this", by which a menu that already offers it is recognised. */
inline constexpr int explainThisItemId = (int) 0xFFF00000u;

/** Appends "Explain this" for the component (after a separator when the menu already holds an
    item) when its tutorial host has a step for it; false, the menu unchanged, otherwise. */
bool addTutorialItem (juce::PopupMenu& menu, juce::Component& component, juce::Point<int> screenPoint);

/** The hook every context menu passes through: unless the menu already offers the tour, adds
    "Explain this" for the options' target component, else for the component under the mouse. */
void tutorialMenuHook (juce::PopupMenu& menu, const juce::PopupMenu::Options& options);

/** addTutorialItem for the topmost component at the screen point, when there is one. */
void addTutorialItemAt (juce::PopupMenu& menu, juce::Point<int> screenPoint);
} // namespace Gui
