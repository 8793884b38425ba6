#pragma once

// The 128 pattern slots of the instance as a small square block: eight bank buttons above
// sixteen round pads that show the slots of one bank. Each button shows whether its slot (or
// bank) is empty, stored, current or queued; queued buttons blink. A press on a bank shows it; a
// press on a pad starts a drag that switches to it when released on the same pad and copies it
// onto another pad; secondary presses open the bank and pattern menus.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

namespace Gui
{
class VariantsPanel : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::ChangeBroadcaster,
                      public juce::Timer
{
public:
    /** A bank button (text "A" to "H") or a pattern pad (text "A01" to "H16"). */
    class VariantButton : public juce::TextButton, public juce::DragAndDropTarget
    {
    public:
        VariantButton (VariantsPanel& owner, const juce::String& text, bool bank);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override {}
        void mouseUp (const juce::MouseEvent&) override {}

        bool isInterestedInDragSource (const SourceDetails&) override;
        void itemDragEnter (const SourceDetails&) override;
        void itemDragMove (const SourceDetails&) override {}
        void itemDragExit (const SourceDetails&) override;
        void itemDropped (const SourceDetails&) override;

        /** A pad holds a stored pattern when its fill is not (nearly) transparent. */
        bool hasContent() const;

        bool isBank = false, queued = false, isCurrent = false, shown = false, hasPatterns = false,
             dropHighlight = false;
        VariantsPanel* owner = nullptr;
    };

    explicit VariantsPanel (OstrelEngine& engine);
    ~VariantsPanel() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;

    /** A new button's look until the first refresh: the pointing hand and an empty fill. */
    static void styleButton (VariantButton& button);

    /** Re-reads the slots, the current and the queued pattern and the shown bank from the state. */
    void refresh();

    /** The bank the pads show: the picked one, else the current pattern's. */
    int shownBank() const;
    /** Shows bank 0 to 7; picking the current pattern's bank goes back to following it. */
    void showBank (int bank);
    /** Switches to the label's pattern: at once while stopped, at the next pass while playing. */
    void queuePattern (const juce::String& label);
    /** Empties a slot's stored pattern ("variant-clear"); its tree stays. */
    void clearVariant (const juce::String& label);
    /** Copies one slot's stored pattern onto another ("variant-copy"). */
    void copyVariant (const juce::String& source, const juce::String& target);

    void showBankMenu (int bank, juce::Point<int> screenPoint);
    void showVariantContextMenu (const juce::String& label, bool isCurrent, bool hasContent,
                                 juce::Point<int> screenPoint);
    /** The pattern menu's items, apart so that tests can read them. */
    juce::PopupMenu buildVariantMenu (const juce::String& label, bool isCurrent, bool hasContent,
                                      juce::Point<int> screenPoint);

    /** 0 to 7 for a bank button's text "A" to "H", else -1. */
    static int bankIndex (const juce::String& text);
    /** The blink phase for a millisecond counter: on for 200 ms, off for 200 ms. */
    static bool blinkPhase (juce::uint32 milliseconds) noexcept { return (milliseconds / 200) % 2 == 0; }
    /** Whether the slot's stored pattern has content. */
    bool slotHasContent (int slot) const;

    OstrelEngine& engine;
    juce::OwnedArray<VariantButton> bankButtons, patternButtons;
    bool dragging = false;
    bool blinkOn = false;

    static constexpr juce::uint32 amber = 0xFFFFB000, ringGrey = 0xFF444444, labelGrey = 0xFF9A9A9A;

private:
    void changed();

    JUCE_DECLARE_WEAK_REFERENCEABLE (VariantsPanel)
};
} // namespace Gui
