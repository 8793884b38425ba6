#pragma once

// The guided tour: its step record, the host interface the editor implements, the overlay that
// presents a tour, and the "Explain this" item that context menus end with.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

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

/** The component that presents a tour over the whole window. */
class TutorialOverlay : public juce::Component
{
public:
    /** A place in the tour: a chapter step and a sub-step of it (-1: the chapter step). */
    struct Anchor
    {
        int step = -1;
        int subStep = -1;
    };

    TutorialOverlay();
    ~TutorialOverlay() override;

    /** Whether a tour is showing: visible, with steps. */
    bool showsTour() const noexcept { return isVisible() && ! steps.empty(); }

    std::vector<TutorialStep> steps;
};

/** The item id of "Explain this", by which a menu that already offers it is recognised. */
inline constexpr int explainThisItemId = (int) 0xFFF00000u;

/** Appends "Explain this" for the component (after a separator when the menu already holds an
    item) when its tutorial host has a step for it; false, the menu unchanged, otherwise. */
bool addTutorialItem (juce::PopupMenu& menu, juce::Component& component, juce::Point<int> screenPoint);

/** The hook every context menu passes through: unless the menu already offers the tour, adds
    "Explain this" for the options' target component, else for the component under the mouse. */
void tutorialMenuHook (juce::PopupMenu& menu, const juce::PopupMenu::Options& options);
} // namespace Gui
