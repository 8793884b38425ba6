#include "Gui/Panels/PanelDock.h"

#include <cmath>

namespace paneldock
{
const juce::String& expandedArrow()
{
    static const juce::String arrow = juce::String::fromUTF8 ("\xe2\x96\xbe"); // U+25BE
    return arrow;
}

const juce::String& collapsedArrow()
{
    static const juce::String arrow = juce::String::fromUTF8 ("\xe2\x96\xb8"); // U+25B8
    return arrow;
}

juce::Colour stepTowardWhite (juce::Colour c)
{
    auto channel = [] (juce::uint8 v) { return (juce::uint8) (int) (255.0 - (255 - v) * 0.89285713); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

juce::Colour buttonStroke (bool active)
{
    return active ? ostrel::palette::white : ostrel::palette::grey;
}
} // namespace paneldock

//==============================================================================
void PanelDock::Header::MenuButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float spanX = juce::jmax (0.0f, w - 14.0f), spanY = juce::jmax (0.0f, h - 14.0f);
    g.setColour (paneldock::buttonStroke (isMouseOver || isMouseDown));
    for (const float y : { 7.75f, 7.0f + spanY / 2.0f, spanY + 6.25f })
        g.drawLine (7.0f, y, 7.0f + spanX, y, 1.5f);
}

void PanelDock::Header::CloseButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float spanX = juce::jmax (0.0f, w - 14.0f), spanY = juce::jmax (0.0f, h - 14.0f);
    g.setColour (paneldock::buttonStroke (isMouseOver || isMouseDown));
    g.drawLine (7.0f, 7.0f, 7.0f + spanX, 7.0f + spanY, 1.5f);
    g.drawLine (7.0f, 7.0f + spanY, 7.0f + spanX, 7.0f, 1.5f);
}

PanelDock::Header::Header (const juce::String& titleText, int markId) : title (titleText), mark (markId)
{
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, ostrel::palette::panelText);
    titleLabel.setInterceptsMouseClicks (false, false);
    titleLabel.getProperties().set (ostrel::props::abbreviate, true);
    addAndMakeVisible (titleLabel);

    for (juce::Button* button : { (juce::Button*) &closeButton, (juce::Button*) &menuButton })
    {
        button->setWantsKeyboardFocus (false);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (button);
    }
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    closeButton.onClick = [this]
    {
        // The close action may remove this very panel: never run it inside the click.
        juce::WeakReference<Header> weakHeader (this);
        juce::MessageManager::callAsync ([weakHeader]
        {
            if (auto* header = weakHeader.get(); header != nullptr && header->onClose)
                header->onClose();
        });
    };
    menuButton.onClick = [this]
    {
        if (onMenu)
            onMenu (menuButton.getScreenBounds(), ostrel::menu::Trigger::click);
    };

    setTooltip (title + " panel");
    closeButton.setTooltip ("Close " + title);
    menuButton.setTooltip ("Panels");
}

PanelDock::Header::~Header()
{
    if (auto* a = accessory.get(); a != nullptr && a->getParentComponent() == this)
    {
        removeChildComponent (a);
        notifyAccessoryPlaced (false);
    }
}

void PanelDock::Header::setExpanded (bool shouldBeExpanded)
{
    expanded = shouldBeExpanded;
    titleLabel.setColour (juce::Label::textColourId, expanded ? ostrel::palette::panelText : ostrel::palette::panelTextDim);
    titleLabel.setText ((expanded ? paneldock::expandedArrow() : paneldock::collapsedArrow()) + " " + title,
                        juce::dontSendNotification);
    resized();
    repaint();
}

int PanelDock::Header::titleWidth() const
{
    const auto font = getLookAndFeel().getLabelFont (const_cast<juce::Label&> (titleLabel));
    const auto border = titleLabel.getBorderSize();
    return (int) std::ceil (ostrel::textWidth (font, paneldock::collapsedArrow() + " " + title)) + border.getLeft()
           + border.getRight() + (mark != 0 ? 38 : 18);
}

void PanelDock::Header::notifyAccessoryPlaced (bool placed)
{
    if (! onAccessoryPlaced)
        return;
    juce::MessageManager::callAsync ([callback = onAccessoryPlaced, weakAccessory = accessory, placed]
    {
        if (weakAccessory.get() != nullptr)
            callback (placed);
    });
}

void PanelDock::Header::resized()
{
    const int w = getWidth(), h = getHeight();
    const int closeSide = juce::jmin (w, h);
    closeButton.setBounds (w - closeSide, 0, closeSide, closeSide);
    int remaining = w - closeSide;
    const int menuSide = juce::jmax (0, juce::jmin (remaining, h));
    menuButton.setBounds (remaining - menuSide, 0, menuSide, menuSide);
    remaining -= menuSide;

    titleArea = remaining;
    if (auto* a = accessory.get())
    {
        const int accessoryHeight = h < 5 ? 0 : h - 4;
        const int extra = accessoryExtraWidth ? juce::jmax (0, accessoryExtraWidth (w, accessoryHeight)) : 0;
        const int free = remaining - titleWidth() - extra - 4;
        int shared = juce::jmin (free, maximumSharedAccessoryWidth);
        if (sharedAccessoryWidth)
            shared = juce::jmin (shared, sharedAccessoryWidth (remaining, w));

        if (shared < minimumAccessoryWidth)
        {
            if (a->getParentComponent() == this)
                removeChildComponent (a);
        }
        else
        {
            if (a->getParentComponent() != this)
                addChildComponent (a);
            a->setVisible (true);
            const int span = juce::jmin (remaining, extra + shared);
            const int x = remaining - span;
            a->setBounds (x, 2, juce::jmax (0, span), juce::jmax (0, h - 4));
            titleArea = juce::jmax (0, x - 4);
        }
        notifyAccessoryPlaced (shared >= minimumAccessoryWidth);
    }

    const int labelX = mark != 0 ? 38 : 18;
    titleLabel.setBounds (labelX, 0, juce::jmax (0, titleArea - labelX), h);
}

void PanelDock::Header::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    auto background = expanded ? ostrel::palette::chipCharcoal : ostrel::palette::dockBackground;
    if (hovered)
        background = paneldock::stepTowardWhite (background);
    g.fillAll (background);

    const float cy = h / 2.0f;
    if (expanded)
    {
        g.setColour (ostrel::palette::accent.withAlpha ((juce::uint8) 0x47));
        g.fillEllipse (5.5f, cy - 5.5f, 11.0f, 11.0f);
    }
    Gui::paintLed (g, expanded ? ostrel::palette::accent : ostrel::palette::accent.withMultipliedBrightness (0.3f),
                   false, 8.0f, cy - 3.0f, 6.0f, 6.0f);

    g.setColour (ostrel::palette::headerBlack);
    g.fillRect (0.0f, h - 1.0f, w, 1.0f);
}

void PanelDock::Header::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void PanelDock::Header::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void PanelDock::Header::mouseUp (const juce::MouseEvent& event)
{
    if (event.mouseWasDraggedSinceMouseDown())
    {
        if (onDragged)
            onDragged();
    }
    else if (event.mods.isPopupMenu())
    {
        if (onMenu)
            onMenu ({ event.getScreenX(), event.getScreenY(), 1, 1 }, ostrel::menu::Trigger::contextClick);
    }
    else if (onClick)
    {
        onClick();
    }
}

//==============================================================================
PanelDock::PanelDock()
{
    addAndMakeVisible (concertina);
}

PanelDock::~PanelDock()
{
    // The contents are not ours: take them out (which deletes the headers) before they go.
    for (auto& entry : entries)
        if (entry.content != nullptr)
            concertina.removePanel (entry.content);
}

PanelDock::Entry* PanelDock::entryWithId (const juce::String& id)
{
    for (auto& entry : entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

const PanelDock::Entry* PanelDock::findEntry (const juce::String& id) const
{
    for (auto& entry : entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

void PanelDock::addPanel (const juce::String& id, const juce::String& title, int mark, juce::Component* content,
                          std::function<void()> onClose, juce::Component* accessory,
                          std::function<void (bool)> onAccessoryPlaced, std::function<int (int, int)> accessoryExtraWidth)
{
    if (auto* existing = entryWithId (id))
    {
        existing->onClose = onClose;
        if (existing->header != nullptr)
            existing->header->onClose = std::move (onClose);
        if (existing->content != nullptr)
            expandPanel (id, true);
        return;
    }

    const bool wasEmpty = entries.empty();
    entries.push_back ({ id, title, mark, content, accessory, std::move (onAccessoryPlaced),
                         std::move (accessoryExtraWidth), nullptr, std::move (onClose) });
    auto& entry = entries.back();

    if (content != nullptr)
    {
        concertina.addPanel (-1, content, false);
        attachHeader (entry);
    }

    if (wasEmpty)
    {
        setVisible (true);
        if (onShownChanged)
            onShownChanged();
    }
    expandPanel (id, true);
}

void PanelDock::attachHeader (Entry& entry)
{
    auto* header = new Header (entry.title, entry.mark);
    header->setExpanded (header->expanded);

    const auto id = entry.id;
    header->onClick = [this, id] { expandPanel (id, true); };
    header->onClose = entry.onClose;
    header->onMenu = [this, content = entry.content] (juce::Rectangle<int> area, ostrel::menu::Trigger trigger)
    {
        if (onPanelMenu)
            onPanelMenu (area, content, trigger);
    };
    header->onDragged = [this]
    {
        refreshArrows();
        if (onLayoutChanged)
            onLayoutChanged();
    };

    concertina.setCustomPanelHeader (entry.content, header, true);
    concertina.setPanelHeaderSize (entry.content, headerHeight);
    // The concertina's holder lays out its header and content only when its own bounds change,
    // which a new header size alone does not do.
    if (auto* holder = entry.content->getParentComponent())
        holder->resized();
    entry.header = header;

    if (entry.accessory != nullptr)
    {
        header->accessoryExtraWidth = entry.accessoryExtraWidth;
        // All accessories of the dock get the same width, so that they line up.
        header->sharedAccessoryWidth = [this] (int remaining, int headerWidth)
        {
            int result = maximumSharedAccessoryWidth;
            for (auto& other : entries)
            {
                if (other.accessory == nullptr || other.header == nullptr)
                    continue;
                const int extra = other.accessoryExtraWidth ? juce::jmax (0, other.accessoryExtraWidth (headerWidth, 18)) : 0;
                result = juce::jmin (result, remaining - extra - other.header->titleWidth() - 4);
            }
            return result;
        };
        if (auto* previous = header->accessory.get(); previous != nullptr && previous != entry.accessory
                                                      && previous->getParentComponent() == header)
            header->removeChildComponent (previous);
        header->accessory = entry.accessory;
        header->onAccessoryPlaced = entry.onAccessoryPlaced;
        header->resized();
    }
}

void PanelDock::refreshArrows()
{
    for (auto& entry : entries)
        if (entry.header != nullptr)
            entry.header->setExpanded (entry.content != nullptr && entry.content->getHeight() > 0);
}

void PanelDock::expandPanel (const juce::String& id, bool notify)
{
    auto* entry = entryWithId (id);
    if (entry == nullptr || entry->content == nullptr)
        return;
    concertina.setPanelSize (entry->content, concertina.getHeight(), false);
    refreshArrows();
    if (notify && onLayoutChanged)
        onLayoutChanged();
}

void PanelDock::removePanel (const juce::String& id)
{
    auto it = std::find_if (entries.begin(), entries.end(), [&id] (const Entry& e) { return e.id == id; });
    if (it == entries.end())
        return;
    if (it->content != nullptr)
        concertina.removePanel (it->content);
    entries.erase (it);

    if (entries.empty())
    {
        setVisible (false);
        if (onShownChanged)
            onShownChanged();
        return;
    }
    if (entries.front().content != nullptr)
        expandPanel (entries.front().id, true);
}

int PanelDock::totalContentHeight() const
{
    int total = 0;
    for (auto& entry : entries)
        if (entry.content != nullptr)
            total += entry.content->getHeight();
    return total;
}

juce::String PanelDock::heightsToString() const
{
    const int total = totalContentHeight();
    if (entries.empty() || total <= 0)
        return {};
    juce::StringArray pairs;
    for (auto& entry : entries)
        if (entry.content != nullptr)
            pairs.add (entry.id + ":" + juce::String ((double) entry.content->getHeight() / total, 4));
    return pairs.joinIntoString (",");
}

void PanelDock::applyHeights (const juce::String& text)
{
    const int total = totalContentHeight();
    if (text.isEmpty() || entries.size() < 2 || total <= 0)
        return;

    int start = 0;
    for (int piece = 0; piece < maximumHeightPieces && start <= text.length(); ++piece)
    {
        int end = text.indexOfChar (start, ',');
        if (end < 0)
            end = text.length();
        const auto part = text.substring (start, end);
        start = end + 1;

        const int colon = part.indexOfChar (':');
        const auto id = (colon >= 0 ? part.substring (0, colon) : part).trim();
        const double fraction = colon >= 0 ? part.substring (colon + 1).getDoubleValue() : 0.0;
        auto* entry = entryWithId (id);
        // A height from the settings file is outside input: only a finite share of the column.
        if (entry == nullptr || entry->content == nullptr || ! std::isfinite (fraction))
            continue;
        const int height = juce::roundToInt (juce::jlimit (0.0, 1.0, fraction) * total);
        concertina.setPanelSize (entry->content, height, false);
    }
    refreshArrows();
}

void PanelDock::addHeaderPrimaryItems (juce::PopupMenu& menu, const juce::Component* content)
{
    for (auto& entry : entries)
    {
        if (entry.content != content || content == nullptr)
            continue;
        juce::WeakReference<PanelDock> weakDock (this);
        ostrel::menu::addAction (menu, "Expand " + entry.title, ostrel::menu::markIds::show,
                                 [weakDock, id = entry.id]
                                 {
                                     if (auto* dock = weakDock.get())
                                         dock->expandPanel (id, true);
                                 },
                                 true);
        menu.addSeparator();
        return;
    }
}

void PanelDock::paint (juce::Graphics& g)
{
    g.fillAll (ostrel::palette::black);
}

void PanelDock::resized()
{
    concertina.setBounds (getLocalBounds());
}
