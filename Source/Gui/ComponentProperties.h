#pragma once

// Help and context behaviour that panels attach to their components through the components' own
// property sets, and the look-ups that the hover help and the context menus use to read them.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ostrel::detail
{
/** Appends a component's own items to a context menu. */
struct ContextItemsHolder : juce::ReferenceCountedObject
{
    explicit ContextItemsHolder (std::function<void (juce::PopupMenu&)> f) : addItems (std::move (f)) {}
    std::function<void (juce::PopupMenu&)> addItems;
};

/** Opens a component's own menu or action. */
struct ContextOpenerHolder : juce::ReferenceCountedObject
{
    explicit ContextOpenerHolder (std::function<void()> f) : open (std::move (f)) {}
    std::function<void()> open;
};

void attachContextItems (juce::Component& component, std::function<void (juce::PopupMenu&)> addItems);
void attachContextOpener (juce::Component& component, std::function<void()> open);
} // namespace ostrel::detail

namespace Gui
{
/** Stores the non-empty lines as "ostrelHolds" and, when one of them is severe, one digit per
    stored line as "ostrelHoldsSeverity": the severity at the line's own position (clamped to
    0..9; 0 where none is given). Removes what is no longer held; writes nothing unchanged. */
void setHolds (juce::Component& component, const juce::StringArray& lines, const juce::Array<int>& severities = {});
void setGestures (juce::Component& component, const juce::StringArray& lines);
void setLongForm (juce::Component& component, const juce::String& text);

/** Lines split at "\n" or "\r\n"; a blank line counts as a line. */
juce::StringArray splitHelpLines (const juce::String& text);

/** A severity character: below '0' reads 0, above '9' reads 9, a digit its value. */
int severityOfCharacter (juce::juce_wchar c) noexcept;

/** The lines of a text property, searched from the component upward: the first component whose
    text is not empty wins and is reported as the holder. The search ends at `stopAt` (included)
    or at a component without a parent. */
juce::StringArray readLinesProperty (juce::Component* start, const juce::Identifier& property,
                                     juce::Component* stopAt, juce::Component** holder = nullptr);

/** The severities the holder of "ostrelHolds" gives, one per character. */
juce::Array<int> readSeverities (const juce::Component& holder);

/** The long form, else the full text, of the component or of a click-through child under the
    point, else of its ancestors up to `editor`. */
juce::String labelTextAt (juce::Component* component, juce::Point<int> point, juce::Component* editor);

/** Route of a context click: the first component from `clicked` upward (stopping before
    `editor`) that has "ostrelContextRoute" decides, clamped to 0..2; -1 when none has it. */
int contextRouteFor (juce::Component* clicked, juce::Component* editor);

/** The first holder of context items with a function, from `clicked` upward before `editor`. */
ostrel::detail::ContextItemsHolder* contextItemsFor (juce::Component* clicked, juce::Component* editor);

/** The opener that a button itself carries; never read on its ancestors. */
ostrel::detail::ContextOpenerHolder* contextOpenerFor (juce::Button& button);
} // namespace Gui
