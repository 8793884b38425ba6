#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace Gui
{
/** False while the user turned hover bubbles off; flash bubbles show regardless. Written by the
    settings code, read on the message thread. */
inline std::atomic<bool> hoverBubblesEnabled { true };

/** The two fixed extents of the bond band: 28, and 30 plus the height of the bubble font. */
std::pair<int, int> bondBandMetrics();

/** Shows help next to whatever the mouse rests on, inside the editor, and owns the editor's
    short-lived flash bubbles. It listens to every mouse event of the process.

    Threads: message thread only (timer and mouse callbacks). */
class HoverBubbleManager : public juce::Timer,
                           public juce::MouseListener
{
public:
    /** What a help provider answers for a point of its component. */
    struct Info
    {
        juce::String title;
        juce::Rectangle<int> anchor; // in the target's coordinates; empty means the whole target
        juce::StringArray holds, gestures;
        juce::Array<int> holdSeverities;
    };

    /** What the bubble shows. */
    struct Content
    {
        juce::String title;
        juce::StringArray body, holds, gestures;
        juce::Array<int> holdSeverities;

        bool isEmpty() const { return title.isEmpty() && body.isEmpty() && holds.isEmpty() && gestures.isEmpty(); }
        juce::String joinedText() const;
    };

    /** The speech bubble of every help popup: a rounded body with an arrow, styled lines, and a
        placement of its own next to a target inside a parent area. */
    class Bubble : public juce::BubbleComponent
    {
    public:
        Bubble (juce::Font font, float maxWidth);
        ~Bubble() override;

        void setText (const juce::String& plainText);
        void setContent (const Content& shown);

        void paint (juce::Graphics& g) override;
        void getContentSize (int& width, int& height) override;
        void paintContent (juce::Graphics& g, int width, int height) override;

        /** Above the target, or below it when there is no room above; the other side when the
            first would cover one of the areas to keep clear and the other covers none. */
        void placeNear (int parentWidth, int parentHeight, juce::Rectangle<int> target,
                        const juce::Array<juce::Rectangle<int>>& keepClear = {});

        juce::Rectangle<int> getContentArea() const noexcept { return contentArea; }
        juce::Point<float> getArrowTip() const noexcept { return arrowTip; }
        float getWrapWidth() const noexcept { return wrapWidth; }
        const juce::AttributedString& getAttributedText() const noexcept { return attributed; }
        /** How many times the text was laid out; layouts are the costly step. */
        int getLayoutCount() const noexcept { return layoutCount; }

        static constexpr float hoverMaxWidth = 420.0f, flashMaxWidth = 280.0f;

    private:
        void relayout();

        juce::Font font;
        float maxWidth;
        float wrapWidth = 100000.0f;
        juce::String text;
        juce::AttributedString attributed;
        juce::TextLayout layout;
        juce::Rectangle<int> contentArea;
        juce::Point<float> arrowTip;
        int layoutCount = 0;
    };

    struct Entry
    {
        juce::WeakReference<juce::Component> component;
        std::function<Info (juce::Point<int>)> provider;
        int mode = 0; // 1: the help shows at once when the component is pressed
    };

    struct Flash
    {
        std::unique_ptr<Bubble> bubble;
        juce::WeakReference<juce::Component> target;
        juce::uint32 expiryMs = 0;
    };

    explicit HoverBubbleManager (juce::Component& editor);
    ~HoverBubbleManager() override;

    void registerInfo (juce::Component& component, std::function<Info (juce::Point<int>)> provider, int mode = 0);
    void registerValue (juce::Component& component, std::function<juce::StringArray()> valueLines);

    Content contentAt (juce::Component* component, juce::Point<int> point);
    juce::Component* findTooltipClientFor (juce::Component* component);
    void placeBubble (Flash& flash);

    /** Shows, or re-arms, a flash bubble on the target for 800 ms. */
    void flash (juce::Component& target, const juce::String& text, juce::Font font);

    void timerCallback() override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

    /** Resolves the help target of a component (the registered, toolbar, tooltip and label rules). */
    juce::Component* helpTargetOf (juce::Component* component, juce::Point<int> pointInComponent);

    std::function<juce::String (juce::Component&)> valueLineHook;
    /** The millisecond clock and the mouse position; tests put synthetic ones in their place. */
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };
    std::function<juce::Point<float>()> mouseScreenPosition = []
    { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition(); };

    Bubble hoverBubble;
    std::vector<Flash> flashes;
    bool isHoverShown() const noexcept { return hoverShown; }
    juce::Component* getHoverTarget() const noexcept { return hoverTarget.get(); }

    static constexpr int tickMs = 100, hoverDelayMs = 400, flashLifeMs = 800;

    /** False while a modal component (a popup menu, an alert, an in-window dialog) is up that
        the target does not belong to: its help would lie under, or beside, what has the user's
        attention. */
    static bool helpMayShowFor (const juce::Component* target);

private:
    const Entry* registeredEntryFor (juce::Component* component) const;
    /** The text fields beside the target (its parent's other children), in the owner's
        coordinates: a bubble over a search field would hide what is typed there. */
    juce::Array<juce::Rectangle<int>> fieldsBeside (const juce::Component& target) const;
    Content contentFor (juce::Component* target, juce::Point<int> p, juce::Component* hovered, juce::Point<int> q,
                        Info* infoOut = nullptr);
    void refreshHoverBubble();
    void hideHoverBubble();

    juce::Component& owner;
    std::vector<Entry> entries;
    juce::WeakReference<juce::Component> hoverTarget, lastUnderMouse;
    juce::uint32 hoverStartMs = 0;
    bool hoverShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverBubbleManager)
};
} // namespace Gui
