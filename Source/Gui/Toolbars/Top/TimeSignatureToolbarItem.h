#pragma once

// The top toolbar's time signature item: a small text button showing the signature in use and a
// menu of thirteen signatures. The signature places beat and bar markers and the Link phase; it
// changes neither the step count nor the speed.
//
// Threads: message thread only (its 4 Hz timer, the menu and the refresh).

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class OstrelEngine;

namespace Gui
{
class TimeSignatureToolbarItem final : public juce::ToolbarItemComponent,
                                       private juce::Timer
{
public:
    TimeSignatureToolbarItem (int itemId, OstrelEngine& engine);
    ~TimeSignatureToolbarItem() override;

    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& area) override;

    /** Shows the signature in use and its holds. */
    void refresh();

    /** The menu as the click shows it, and what a choice does. */
    juce::PopupMenu buildMenu() const;
    void handleChoice (int result);

    static constexpr int signatures[13][2] = { { 2, 2 }, { 2, 4 }, { 3, 4 }, { 4, 4 }, { 5, 4 }, { 6, 4 }, { 3, 8 },
                                               { 5, 8 }, { 6, 8 }, { 7, 8 }, { 9, 8 }, { 11, 8 }, { 12, 8 } };

    OstrelEngine& engine;
    juce::TextButton signatureButton;
    bool hidden = false;
    /** Shared by the button's two actions: whether the menu opens as a context menu. */
    std::shared_ptr<bool> openedByContextClick = std::make_shared<bool> (false);
    /** The trigger the last menu opened with (0 click, 1 context click). */
    int lastTrigger = -1;

private:
    void timerCallback() override { refresh(); }
    void showMenu();
    void currentSignature (int& numerator, int& denominator) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TimeSignatureToolbarItem)
};
} // namespace Gui
