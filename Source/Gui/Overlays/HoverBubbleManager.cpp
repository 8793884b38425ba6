#include "Gui/Overlays/HoverBubbleManager.h"

#include "Gui/ComponentProperties.h"
#include "Ostrel.h"

namespace Gui
{
namespace hoverbubbles
{
bool isInside (juce::Component* c, juce::Component& editor)
{
    return c == &editor || editor.isParentOf (c);
}

juce::String tooltipOf (juce::Component* c)
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (c))
        return client->getTooltip();
    return {};
}

juce::ToolbarItemComponent* enclosingToolbarItem (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (auto* item = dynamic_cast<juce::ToolbarItemComponent*> (c))
            return item;
    return nullptr;
}

juce::Component* firstTooltipChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (tooltipOf (child).isNotEmpty())
            return child;
        if (auto* found = firstTooltipChild (*child))
            return found;
    }
    return nullptr;
}

/** Elapsed milliseconds between two readings of the 32-bit counter, across its wrap. */
int elapsedMs (juce::uint32 now, juce::uint32 since)
{
    return (int) (juce::int32) (now - since);
}
} // namespace hoverbubbles

HoverBubbleManager::HoverBubbleManager (juce::Component& editor)
    : hoverBubble (juce::Font (15.0f, juce::Font::bold), Bubble::hoverMaxWidth), owner (editor)
{
    hoverBubble.setColour (juce::BubbleComponent::backgroundColourId, ostrel::palette::overlayBackground);
    hoverBubble.setColour (juce::BubbleComponent::outlineColourId, ostrel::palette::outlineGrey);
    hoverBubble.setInterceptsMouseClicks (false, false);
    owner.addChildComponent (hoverBubble);

    juce::Desktop::getInstance().addGlobalMouseListener (this);
    startTimer (tickMs);
}

HoverBubbleManager::~HoverBubbleManager()
{
    stopTimer();
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void HoverBubbleManager::registerInfo (juce::Component& component, std::function<Info (juce::Point<int>)> provider,
                                       int mode)
{
    for (auto& entry : entries)
        if (entry.component.get() == &component)
        {
            entry.provider = std::move (provider);
            entry.mode = mode;
            return;
        }
    for (auto& entry : entries)
        if (entry.component.get() == nullptr)
        {
            entry = { &component, std::move (provider), mode };
            return;
        }
    entries.push_back ({ &component, std::move (provider), mode });
}

void HoverBubbleManager::registerValue (juce::Component& component, std::function<juce::StringArray()> valueLines)
{
    juce::WeakReference<juce::Component> weak (&component);
    registerInfo (
        component,
        [this, weak, valueLines = std::move (valueLines)] (juce::Point<int>)
        {
            Info info;
            auto* c = weak.get();
            if (c == nullptr)
                return info;
            info.title = hoverbubbles::tooltipOf (c);
            if (valueLines)
                info.holds = valueLines();
            if (valueLineHook)
            {
                const auto line = valueLineHook (*c);
                if (line.isNotEmpty())
                {
                    if (info.holds.isEmpty())
                        info.holds.add (line);
                    else
                        info.holds.set (0, line);
                }
            }
            return info;
        },
        1);
}

const HoverBubbleManager::Entry* HoverBubbleManager::registeredEntryFor (juce::Component* component) const
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        for (auto& entry : entries)
            if (entry.component.get() == c && entry.provider)
                return &entry;

    if (auto* item = hoverbubbles::enclosingToolbarItem (component))
        for (auto& entry : entries)
            if (auto* c = entry.component.get(); c != nullptr && entry.provider && item->isParentOf (c))
                return &entry;
    return nullptr;
}

juce::Component* HoverBubbleManager::findTooltipClientFor (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (hoverbubbles::tooltipOf (c).isNotEmpty() && hoverbubbles::isInside (c, owner))
            return c;

    if (auto* item = hoverbubbles::enclosingToolbarItem (component))
        if (auto* found = hoverbubbles::firstTooltipChild (*item); found != nullptr && hoverbubbles::isInside (found, owner))
            return found;
    return nullptr;
}

juce::Component* HoverBubbleManager::helpTargetOf (juce::Component* component, juce::Point<int> pointInComponent)
{
    if (component == nullptr)
        return nullptr;
    if (auto* entry = registeredEntryFor (component))
        return entry->component.get();
    if (auto* client = findTooltipClientFor (component))
        return client;
    if (labelTextAt (component, pointInComponent, &owner).isNotEmpty())
        return component;
    return nullptr;
}

HoverBubbleManager::Content HoverBubbleManager::contentFor (juce::Component* target, juce::Point<int> p,
                                                            juce::Component* hovered, juce::Point<int> q, Info* infoOut)
{
    Info info;
    if (auto* entry = registeredEntryFor (target))
        info = entry->provider (p);
    else
        info.title = hoverbubbles::tooltipOf (target);

    juce::Component* holder = nullptr;
    const auto holdLines = readLinesProperty (hovered, ostrel::props::ostrelHolds, &owner, &holder);
    if (! holdLines.isEmpty() && holder != nullptr)
    {
        info.holdSeverities.resize (info.holds.size());
        info.holds.addArray (holdLines);
        info.holdSeverities.addArray (readSeverities (*holder));
    }
    info.gestures.addArray (readLinesProperty (hovered, ostrel::props::ostrelGestures, &owner));

    const auto label = labelTextAt (hovered, q, &owner);

    Content content;
    for (auto& line : splitHelpLines (info.title))
    {
        if (line.trim().isEmpty())
            continue;
        if (content.title.isEmpty())
            content.title = line;
        else
            content.body.add (line);
    }
    content.holds = info.holds;
    content.holdSeverities = info.holdSeverities;

    const auto trimmedLabel = label.trim();
    bool shown = trimmedLabel.isEmpty() || trimmedLabel == content.title.trim() || info.title.contains (label);
    for (auto& line : content.body)
        shown = shown || trimmedLabel == line.trim();
    for (auto& line : info.holds)
        shown = shown || trimmedLabel == line.trim();
    if (! shown)
        content.holds.add (label);

    content.gestures = info.gestures;
    info.title = content.joinedText();
    if (infoOut != nullptr)
        *infoOut = info;
    return content;
}

HoverBubbleManager::Content HoverBubbleManager::contentAt (juce::Component* component, juce::Point<int> point)
{
    auto* target = helpTargetOf (component, point);
    if (target == nullptr)
        return {};
    const auto p = target->getLocalPoint (component, point);
    return contentFor (target, p, component, point);
}

void HoverBubbleManager::hideHoverBubble()
{
    if (hoverShown || hoverBubble.isVisible())
        hoverBubble.setVisible (false);
    hoverShown = false;
}

bool HoverBubbleManager::helpMayShowFor (const juce::Component* target)
{
    auto* modal = juce::Component::getCurrentlyModalComponent();
    return modal == nullptr || (target != nullptr && (modal == target || modal->isParentOf (target)));
}

juce::Array<juce::Rectangle<int>> HoverBubbleManager::fieldsBeside (const juce::Component& target) const
{
    juce::Array<juce::Rectangle<int>> fields;
    if (auto* parent = target.getParentComponent())
        for (auto* sibling : parent->getChildren())
            if (sibling != &target && sibling->isShowing() && dynamic_cast<juce::TextEditor*> (sibling) != nullptr)
                fields.add (owner.getLocalArea (parent, sibling->getBounds()));
    return fields;
}

void HoverBubbleManager::refreshHoverBubble()
{
    auto* target = hoverTarget.get();
    if (! hoverBubblesEnabled.load() || target == nullptr || ! target->isShowing() || ! helpMayShowFor (target))
    {
        hideHoverBubble();
        return;
    }

    auto* hovered = lastUnderMouse.get();
    if (hovered == nullptr
        || ! (hovered == target || target->isParentOf (hovered) || hovered->isParentOf (target)))
        hovered = target;

    const auto screen = mouseScreenPosition();
    const auto p = target->getLocalPoint (nullptr, screen).roundToInt();
    const auto q = hovered->getLocalPoint (nullptr, screen).roundToInt();

    // The hover was last heard of, not seen: a window that closed under a resting pointer hands
    // the target a move at the old place, and a pointer that left meanwhile sends no exit. The
    // help shows only while the pointer really is over what it explains.
    if (! target->getLocalBounds().contains (p) && ! hovered->getLocalBounds().contains (q))
    {
        hoverTarget = nullptr;
        hideHoverBubble();
        return;
    }

    Info info;
    const auto content = contentFor (target, p, hovered, q, &info);
    if (content.isEmpty())
    {
        hideHoverBubble();
        return;
    }

    // The provider's anchor, when it gave one, else the whole target.
    const auto anchor = info.anchor.getWidth() > 0 && info.anchor.getHeight() > 0 ? info.anchor : target->getLocalBounds();

    hoverBubble.setContent (content);
    hoverBubble.placeNear (owner.getWidth(), owner.getHeight(), owner.getLocalArea (target, anchor), fieldsBeside (*target));
    if (! hoverShown)
    {
        hoverBubble.setVisible (true);
        hoverShown = true;
    }
    // Over whatever came up since, an in-window dialog that holds the target included.
    if (owner.getIndexOfChildComponent (&hoverBubble) != owner.getNumChildComponents() - 1)
        hoverBubble.toFront (false);
}

void HoverBubbleManager::placeBubble (Flash& f)
{
    auto* target = f.target.get();
    if (target != nullptr && target->isShowing() && helpMayShowFor (target))
    {
        f.bubble->placeNear (owner.getWidth(), owner.getHeight(), owner.getLocalArea (target, target->getLocalBounds()));
        f.bubble->setVisible (true);
        f.bubble->toFront (false);
    }
    else
    {
        f.bubble->setVisible (false);
    }
}

void HoverBubbleManager::flash (juce::Component& target, const juce::String& text, juce::Font font)
{
    const auto expiry = clock() + (juce::uint32) flashLifeMs;
    for (auto& f : flashes)
        if (f.target.get() == &target)
        {
            f.bubble->setText (text);
            f.expiryMs = expiry;
            placeBubble (f);
            return;
        }

    auto bubble = std::make_unique<Bubble> (font, Bubble::flashMaxWidth);
    bubble->setColour (juce::BubbleComponent::backgroundColourId, ostrel::palette::overlayBackground);
    bubble->setColour (juce::BubbleComponent::outlineColourId, ostrel::palette::borderGrey);
    bubble->setInterceptsMouseClicks (false, false);
    owner.addChildComponent (*bubble);
    bubble->setText (text);
    flashes.push_back ({ std::move (bubble), &target, expiry });
    placeBubble (flashes.back());
}

void HoverBubbleManager::timerCallback()
{
    const auto now = clock();
    if (! flashes.empty())
    {
        flashes.erase (std::remove_if (flashes.begin(), flashes.end(),
                                       [now] (const Flash& f)
                                       { return f.target.get() == nullptr || hoverbubbles::elapsedMs (f.expiryMs, now) <= 0; }),
                       flashes.end());
        for (auto& f : flashes)
            placeBubble (f);
    }

    if (hoverTarget.get() != nullptr)
    {
        if (! hoverShown && hoverbubbles::elapsedMs (now, hoverStartMs) < hoverDelayMs)
            return;
        refreshHoverBubble();
    }
    else if (hoverShown)
    {
        hideHoverBubble();
    }
}

void HoverBubbleManager::mouseMove (const juce::MouseEvent& event)
{
    auto* c = event.originalComponent;
    juce::Component* target = nullptr;
    if (c != nullptr)
        target = helpTargetOf (c, event.getEventRelativeTo (c).getPosition());

    auto* previous = lastUnderMouse.get();
    lastUnderMouse = c;

    if (c != previous && target != nullptr && target == hoverTarget.get() && hoverShown)
        refreshHoverBubble();

    if (target != hoverTarget.get())
    {
        hoverTarget = target;
        hoverStartMs = clock();
        if (hoverShown)
        {
            if (target != nullptr)
                refreshHoverBubble(); // no second delay while a bubble is up
            else
                hideHoverBubble();
        }
    }
}

void HoverBubbleManager::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        flashes.clear();

    if (auto* entry = registeredEntryFor (event.originalComponent); entry != nullptr && entry->mode == 1)
    {
        hoverTarget = entry->component.get();
        refreshHoverBubble();
        return;
    }
    hideHoverBubble();
    hoverTarget = nullptr;
}

void HoverBubbleManager::mouseExit (const juce::MouseEvent& event)
{
    if (auto* target = hoverTarget.get(); target != nullptr && target == event.originalComponent)
    {
        hoverTarget = nullptr;
        hideHoverBubble();
    }
}
} // namespace Gui
