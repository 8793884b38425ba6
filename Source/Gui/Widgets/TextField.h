#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Gui
{
/** The text-entry widget: a juce::TextEditor with its own edit menu (written through the system
    clipboard), two hooks with which the owner extends that menu, and an input filter that keeps
    inserted text within a length limit.

    Threads: message thread only. */
class TextField : public juce::TextEditor
{
public:
    enum MenuItemId { cutItem = 9100, copyItem = 9101, pasteItem = 9102, deleteItem = 9103, selectAllItem = 9104 };

    /** Limits every insertion (typing, pasting, the menu's edits) to the room the limit leaves;
        a single-line field turns tabs into spaces. */
    class PasteGuard : public juce::TextEditor::InputFilter
    {
    public:
        juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override;

        static constexpr int multiLineFloor = 16384;
        int maxLength = 256;
    };

    explicit TextField (const juce::String& name = {});
    ~TextField() override;

    /** Called last while the edit menu is built, after a separator. */
    std::function<void (juce::PopupMenu&)> onAddMenuItems;
    /** Offered every menu result that is not one of the five edit items; true when handled. */
    std::function<bool (int)> onMenuItem;

    void addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent* event) override;
    void performPopupMenuAction (int itemId) override;
    void showContextMenu (juce::Point<int> screenPosition);

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;

    /** Neither read-only nor disabled (itself or any parent). */
    bool isWritable() const;

private:
    void copySelection();

    PasteGuard guard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextField)
};

/** Styles a field as the side panels' search fields: the placeholder in grey, 12 px text
    left-aligned and vertically centred, and the clear button's cross (grey, white under the
    pointer) with its tooltip and pointing hand. */
void styleSearchField (TextField& field, juce::DrawableButton& clearButton, const juce::String& placeholder);
} // namespace Gui
