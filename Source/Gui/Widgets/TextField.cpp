#include "Gui/Widgets/TextField.h"

#include "Style/Icons.h"
#include "Style/Menus.h"
#include "Platform/Clipboard.h"

namespace Gui
{

juce::String TextField::PasteGuard::filterNewText (juce::TextEditor& editor, const juce::String& newInput)
{
    auto text = newInput;
    int limit = maxLength;

    if (editor.isMultiLine())
        limit = juce::jmax (limit, multiLineFloor);
    else
        text = text.replaceCharacter ('\t', ' ');

    // The characters that the highlighted range gives back count as free.
    const int room = limit - (editor.getTotalNumChars() - editor.getHighlightedRegion().getLength());
    return text.substring (0, juce::jmax (room, 0));
}

TextField::TextField (const juce::String& name) : juce::TextEditor (name)
{
    setPopupMenuEnabled (false); // the field shows its own menu
    setInputFilter (&guard, false);
}

TextField::~TextField()
{
    setInputFilter (nullptr, false);
}

bool TextField::isWritable() const
{
    return ! isReadOnly() && isEnabled();
}

void TextField::addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent*)
{
    const bool writable = isWritable();
    const bool hasSelection = ! getHighlightedRegion().isEmpty();

    if (writable)
        ostrel::menu::addItem (menu, cutItem, "Cut", ostrel::menu::markIds::cut, hasSelection);
    ostrel::menu::addItem (menu, copyItem, "Copy", ostrel::menu::markIds::copy, hasSelection);
    if (writable)
    {
        const bool clipboardHoldsText = ostrel::platform::clipboard().getText().isNotEmpty();
        ostrel::menu::addItem (menu, pasteItem, "Paste", ostrel::menu::markIds::paste, clipboardHoldsText);
        ostrel::menu::addItem (menu, deleteItem, "Delete", ostrel::menu::markIds::remove, hasSelection);
    }
    ostrel::menu::addItem (menu, selectAllItem, "Select All", ostrel::menu::markIds::selectAll, getTotalNumChars() > 0);

    if (onAddMenuItems)
    {
        menu.addSeparator();
        onAddMenuItems (menu);
    }
}

void TextField::copySelection()
{
    if (getPasswordCharacter() != 0)
        return;
    const auto selected = getHighlightedText();
    if (selected.isNotEmpty())
        ostrel::platform::clipboard().setText (selected);
}

void TextField::performPopupMenuAction (int itemId)
{
    switch (itemId)
    {
        case cutItem:
            if (isWritable())
            {
                copySelection();
                // The range is removed while it is still selected; moving the caret first
                // would collapse the selection and leave the cut text in place.
                insertTextAtCaret ({});
            }
            return;
        case copyItem:
            copySelection();
            return;
        case pasteItem:
            if (isWritable())
            {
                const auto text = ostrel::platform::clipboard().getText();
                if (text.isNotEmpty())
                    insertTextAtCaret (text);
            }
            return;
        case deleteItem:
            // The editor's insertion does not check read-only itself; a stale menu result must
            // not edit a field that became read-only.
            if (isWritable())
                insertTextAtCaret ({});
            return;
        case selectAllItem:
            selectAll();
            return;
        default:
            break;
    }

    if (onMenuItem && onMenuItem (itemId))
        return;
    juce::TextEditor::performPopupMenuAction (itemId);
}

void TextField::showContextMenu (juce::Point<int> screenPosition)
{
    juce::PopupMenu menu;
    addPopupMenuItems (menu, nullptr);

    juce::Component::SafePointer<TextField> safeThis (this);
    ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPosition), ostrel::menu::Trigger::contextClick,
                        [safeThis] (int result) {
                            if (result != 0 && safeThis != nullptr)
                                safeThis->performPopupMenuAction (result);
                        });
}

void TextField::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
    {
        showContextMenu (event.getScreenPosition());
        return;
    }
    juce::TextEditor::mouseDown (event);
}

void TextField::mouseUp (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        juce::TextEditor::mouseUp (event);
}

void TextField::mouseDrag (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        juce::TextEditor::mouseDrag (event);
}

void styleSearchField (TextField& field, juce::DrawableButton& clearButton, const juce::String& placeholder)
{
    field.setTextToShowWhenEmpty (placeholder, juce::Colour (0xff808080));
    field.setFont (juce::Font (12.0f));
    field.setJustification (juce::Justification::centredLeft);
    // The editor centres its line in the height below its top indent, so the 4 px it keeps by
    // default put the line 2 px low: in a field as short as a panel header's, the descenders of
    // "g" and "p" reached the bottom edge and were cut. Without it the line is centred in the field.
    field.setIndents (field.getLeftIndent(), 0);
    auto normal = loadToolbarIcon ("panel-close", juce::Colour (0xff9a9a9a), {});
    auto over = loadToolbarIcon ("panel-close", juce::Colours::white, {});
    clearButton.setImages (normal.get(), over.get(), over.get());
    clearButton.setTooltip ("Clear the search");
    clearButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}
} // namespace Gui
