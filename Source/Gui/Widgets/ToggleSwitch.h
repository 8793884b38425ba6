#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Gui
{
/** A toolbar item showing one on/off setting as a small pill with a sliding knob, optionally
    under an icon. It owns no setting: it polls its owner's functions every 250 ms (16 ms while
    the knob moves), so it follows changes made anywhere, and publishes its state as held lines
    for the hover help.

    Threads: message thread only; the owner's functions run there too. */
class ToggleSwitch : public juce::ToolbarItemComponent,
                     private juce::Timer
{
public:
    ToggleSwitch (int toolbarItemId, const juce::String& label, std::unique_ptr<juce::Drawable> icon = {});
    ~ToggleSwitch() override;

    void setDescription (const juce::String& newDescription);
    void refresh();
    void showOnOffMenu();

    /** The on/off menu as showOnOffMenu shows it, and what a result of it does. */
    juce::PopupMenu buildOnOffMenu();
    void handleOnOffResult (int result);

    std::function<bool()> isOn;
    std::function<juce::String()> lockedReason;
    std::function<void()> onToggle;
    std::function<void()> onContextMenu;

    void mouseDown (const juce::MouseEvent& event) override;
    bool getToolbarItemSizes (int toolbarThickness, bool isToolbarVertical, int& preferredSize, int& minSize,
                              int& maxSize) override;
    void paintButtonArea (juce::Graphics& g, int width, int height, bool isMouseOver, bool isMouseDown) override;
    void contentAreaChanged (const juce::Rectangle<int>& newArea) override;
    void timerCallback() override;

    bool getState() const noexcept { return state; }
    bool isLocked() const noexcept { return lockedText.isNotEmpty(); }
    float getKnobPosition() const noexcept { return knobPosition; }
    int getPollInterval() const noexcept { return getTimerInterval(); }
    juce::Rectangle<int> getIconBox() const noexcept { return iconBox; }
    juce::Rectangle<int> getTrack() const noexcept { return track; }

    static constexpr int idleMs = 250, animationMs = 16;
    static constexpr float knobStep = 0.34f;

private:
    juce::String description;
    std::unique_ptr<juce::Drawable> icon;
    bool state = false;
    juce::String lockedText;
    float knobPosition = 0.0f;
    juce::Rectangle<int> iconBox, track;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ToggleSwitch)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleSwitch)
};
} // namespace Gui
