#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Gui
{
/** A small dialog shown inside a parent component (the editor) instead of a window of its own:
    a dimming layer over the whole parent, holding one content component centred at a fixed size.
    Once shown it runs modally and owns itself; it is deleted when dismissed.

    Threads: message thread only. */
class InScreenModal : public juce::Component
{
public:
    /** Covers the parent with a new layer holding the content (owned from now on; may be null). */
    static void show (juce::Component& parent, juce::Component* content, int width, int height);

    /** Ends the layer: deleted when it is the foremost modal component, else only hidden. */
    void dismiss();

    /** The layer that holds a component, found by walking up its parents; null when none. */
    static InScreenModal* findFor (juce::Component* component);

    ~InScreenModal() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void parentSizeChanged() override;

    juce::Component* getContent() const noexcept { return content.get(); }

    static constexpr juce::uint8 dimAlpha = 0x8c;

private:
    InScreenModal (juce::Component* content, int width, int height);

    std::unique_ptr<juce::Component> content;
    int contentWidth = 0;
    int contentHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InScreenModal)
};
} // namespace Gui
