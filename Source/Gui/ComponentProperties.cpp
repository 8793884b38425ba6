#include "Gui/ComponentProperties.h"

#include "Ostrel.h"

namespace ostrel::detail
{
void attachContextItems (juce::Component& component, std::function<void (juce::PopupMenu&)> addItems)
{
    component.getProperties().set (ostrel::props::ostrelContextItems,
                                   juce::var (new ContextItemsHolder (std::move (addItems))));
}

void attachContextOpener (juce::Component& component, std::function<void()> open)
{
    // An empty opener gives the component back its ordinary context menu.
    if (! open)
    {
        component.getProperties().remove (ostrel::props::ostrelContextOpener);
        return;
    }

    component.getProperties().set (ostrel::props::ostrelContextOpener,
                                   juce::var (new ContextOpenerHolder (std::move (open))));
}
} // namespace ostrel::detail

namespace Gui
{
void setHolds (juce::Component& component, const juce::StringArray& lines, const juce::Array<int>& severities)
{
    juce::StringArray kept;
    juce::String digits;
    bool severe = false;

    // An empty line keeps its position, so a severity given for it is not passed to the next line.
    for (int i = 0; i < lines.size(); ++i)
    {
        if (lines[i].isEmpty())
            continue;
        const int value = juce::jlimit (0, 9, severities[i]);
        severe |= value != 0;
        kept.add (lines[i]);
        digits << juce::String::charToString ((juce::juce_wchar) ('0' + value));
    }

    // Unchanged values are not written again: a write would notify listeners and repaint, and
    // some controls set their holds on every refresh tick.
    auto& properties = component.getProperties();
    const auto text = kept.joinIntoString ("\n");
    if (text.isEmpty())
        properties.remove (ostrel::props::ostrelHolds);
    else if (! properties.contains (ostrel::props::ostrelHolds) || properties[ostrel::props::ostrelHolds].toString() != text)
        properties.set (ostrel::props::ostrelHolds, text);

    if (severe && text.isNotEmpty())
    {
        if (! properties.contains (ostrel::props::ostrelHoldsSeverity)
            || properties[ostrel::props::ostrelHoldsSeverity].toString() != digits)
            properties.set (ostrel::props::ostrelHoldsSeverity, digits);
    }
    else
    {
        properties.remove (ostrel::props::ostrelHoldsSeverity);
    }
}

void setGestures (juce::Component& component, const juce::StringArray& lines)
{
    if (lines.isEmpty())
        component.getProperties().remove (ostrel::props::ostrelGestures);
    else
        component.getProperties().set (ostrel::props::ostrelGestures, lines.joinIntoString ("\n"));
}

void setLongForm (juce::Component& component, const juce::String& text)
{
    if (text.isEmpty())
        component.getProperties().remove (ostrel::props::ostrelLongForm);
    else
        component.getProperties().set (ostrel::props::ostrelLongForm, text);
}

juce::StringArray splitHelpLines (const juce::String& text)
{
    juce::StringArray lines;
    auto rest = text;
    for (;;)
    {
        const int breakAt = rest.indexOfChar ('\n');
        if (breakAt < 0)
        {
            lines.add (rest);
            return lines;
        }
        auto line = rest.substring (0, breakAt);
        if (line.endsWithChar ('\r'))
            line = line.dropLastCharacters (1);
        lines.add (line);
        rest = rest.substring (breakAt + 1);
    }
}

int severityOfCharacter (juce::juce_wchar c) noexcept
{
    if (c < '0')
        return 0;
    if (c > '9')
        return 9;
    return (int) (c - '0');
}

juce::StringArray readLinesProperty (juce::Component* start, const juce::Identifier& property,
                                     juce::Component* stopAt, juce::Component** holder)
{
    for (auto* c = start; c != nullptr; c = c->getParentComponent())
    {
        const auto text = c->getProperties()[property].toString();
        if (text.isNotEmpty())
        {
            if (holder != nullptr)
                *holder = c;
            return splitHelpLines (text);
        }
        if (c == stopAt)
            break;
    }
    return {};
}

juce::Array<int> readSeverities (const juce::Component& holder)
{
    juce::Array<int> severities;
    const auto text = holder.getProperties()[ostrel::props::ostrelHoldsSeverity].toString();
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        severities.add (severityOfCharacter (*p));
    return severities;
}

namespace componentproperties
{
juce::String ownLabelText (const juce::Component& c)
{
    const auto longForm = c.getProperties()[ostrel::props::ostrelLongForm].toString();
    return longForm.isNotEmpty() ? longForm : c.getProperties()[ostrel::props::ostrelFullText].toString();
}
} // namespace componentproperties

juce::String labelTextAt (juce::Component* component, juce::Point<int> point, juce::Component* editor)
{
    for (auto* c = component; c != nullptr;)
    {
        auto text = componentproperties::ownLabelText (*c);
        if (text.isNotEmpty())
            return text;

        for (auto* child : c->getChildren())
        {
            bool allowsClicks = false, allowsClicksOnChildren = false;
            child->getInterceptsMouseClicks (allowsClicks, allowsClicksOnChildren);
            if (child->isVisible() && ! allowsClicks && child->getBounds().contains (point))
            {
                text = componentproperties::ownLabelText (*child);
                if (text.isNotEmpty())
                    return text;
            }
        }

        if (c == editor)
            return {};
        point += c->getPosition();
        c = c->getParentComponent();
    }
    return {};
}

int contextRouteFor (juce::Component* clicked, juce::Component* editor)
{
    for (auto* c = clicked; c != nullptr && c != editor; c = c->getParentComponent())
    {
        const auto* value = c->getProperties().getVarPointer (ostrel::props::ostrelContextRoute);
        if (value != nullptr)
            return juce::jlimit (0, 2, (int) *value);
    }
    return -1;
}

ostrel::detail::ContextItemsHolder* contextItemsFor (juce::Component* clicked, juce::Component* editor)
{
    for (auto* c = clicked; c != nullptr && c != editor; c = c->getParentComponent())
    {
        auto* holder = dynamic_cast<ostrel::detail::ContextItemsHolder*> (
            c->getProperties()[ostrel::props::ostrelContextItems].getObject());
        if (holder != nullptr && holder->addItems)
            return holder;
    }
    return nullptr;
}

ostrel::detail::ContextOpenerHolder* contextOpenerFor (juce::Button& button)
{
    auto* holder = dynamic_cast<ostrel::detail::ContextOpenerHolder*> (
        button.getProperties()[ostrel::props::ostrelContextOpener].getObject());
    return holder != nullptr && holder->open ? holder : nullptr;
}
} // namespace Gui
