#include "Gui/Panels/Side/PanelDock.h"

#include "Gui/Led.h"
#include "Ostrel.h"
#include "Style/LookAndFeel.h"
#include "Style/TextFitting.h"
#include "Style/TextMeasure.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

/** The content heights a height text asks of the docked panels (ids and current heights in
    dock order; total is the sum of their content heights), or nothing when the text names none
    of them. Each named panel gets its share of the total (the last piece naming it wins), as
    far as the total lasts, in the order the text names them; a panel the text does not name
    keeps its height as far as what is left lasts; what is still left goes to the last panel
    that was not named, else to the last panel. A fraction that is not finite is skipped, the
    rest are clamped to 0..1: the text comes from the settings file. */
std::vector<int> restoredHeights (const std::vector<juce::String>& ids, const std::vector<int>& current,
                                  const juce::String& text, int total)
{
    const auto count = ids.size();
    std::vector<int> wanted (count, -1);
    std::vector<size_t> namedOrder;

    int start = 0;
    for (int piece = 0; piece < PanelDock::maximumHeightPieces && start <= text.length(); ++piece)
    {
        int end = text.indexOfChar (start, ',');
        if (end < 0)
            end = text.length();
        const auto part = text.substring (start, end);
        start = end + 1;

        const int colon = part.indexOfChar (':');
        const auto id = (colon >= 0 ? part.substring (0, colon) : part).trim();
        const double fraction = colon >= 0 ? part.substring (colon + 1).getDoubleValue() : 0.0;
        const auto found = std::find (ids.begin(), ids.end(), id);
        if (found == ids.end() || ! std::isfinite (fraction))
            continue;

        const auto index = (size_t) std::distance (ids.begin(), found);
        if (wanted[index] < 0)
            namedOrder.push_back (index);
        wanted[index] = juce::roundToInt (juce::jlimit (0.0, 1.0, fraction) * total);
    }
    if (namedOrder.empty())
        return {};

    std::vector<int> heights (count, -1);
    int left = total;
    for (auto index : namedOrder)
    {
        heights[index] = juce::jmin (wanted[index], left);
        left -= heights[index];
    }

    auto takesTheRest = count - 1;
    for (size_t i = 0; i < count; ++i)
    {
        if (heights[i] >= 0)
            continue;
        heights[i] = juce::jlimit (0, left, current[i]);
        left -= heights[i];
        takesTheRest = i;
    }
    heights[takesTheRest] += left;
    return heights;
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
    juce::Colour background = expanded ? ostrel::palette::chipCharcoal : ostrel::palette::dockBackground;
    if (hovered)
        background = paneldock::stepTowardWhite (background);
    g.fillAll (background);

    // The text's vertical centre, and the icon box left of it, as the look-and-feel places an
    // inline icon beside a label's text.
    auto* ours = dynamic_cast<ostrel::LookAndFeel_V4*> (&getLookAndFeel());
    float cy = h / 2.0f;
    juce::Rectangle<float> iconBox;
    if (ours != nullptr)
    {
        const auto textArea = titleLabel.getBounds().withTrimmedLeft (titleLabel.getBorderSize().getLeft())
                                  .withTrimmedRight (titleLabel.getBorderSize().getRight());
        const auto font = ours->getLabelFont (titleLabel);
        const float scale = (float) juce::Component::getApproximateScaleFactorForComponent (this);
        iconBox = Gui::inlineIconBox (font, textArea, 34.0f, scale);
        cy = iconBox.getCentreY();
    }
    if (expanded)
    {
        g.setColour (ostrel::palette::accent.withAlpha ((juce::uint8) 0x47));
        g.fillEllipse (5.5f, cy - 5.5f, 11.0f, 11.0f);
    }
    Gui::paintLed (g, expanded ? ostrel::palette::accent : ostrel::palette::accent.withMultipliedBrightness (0.3f),
                   false, 8.0f, cy - 3.0f, 6.0f, 6.0f);

    g.setColour (ostrel::palette::headerBlack);
    g.fillRect (0.0f, h - 1.0f, w, 1.0f);

    if (mark != 0 && ours != nullptr && ! iconBox.isEmpty())
        if (auto* icon = ours->markIcon (mark, expanded ? ostrel::palette::panelText : ostrel::palette::panelTextDim, 0))
            icon->drawWithin (g, iconBox, juce::RectanglePlacement::centred, 1.0f);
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

    std::vector<juce::Component*> contents;
    std::vector<juce::String> ids;
    std::vector<int> current;
    for (auto& entry : entries)
    {
        if (entry.content == nullptr)
            continue;
        contents.push_back (entry.content);
        ids.push_back (entry.id);
        current.push_back (entry.content->getHeight());
    }

    const auto heights = paneldock::restoredHeights (ids, current, text, total);
    if (heights.empty())
        return;

    // The concertina gives or takes the difference of a resize from the panels above the
    // resized one first, so setting the heights one by one from the top would undo the earlier
    // ones. Instead the last panel first takes the whole column (the others shrink to their
    // headers), then the others get their heights from the bottom up, each taking its share
    // from the last panel alone; the last panel keeps what is left, which is its own height.
    const auto last = contents.size() - 1;
    concertina.setPanelSize (contents[last], total, false);
    for (auto i = last; i-- > 0;)
        concertina.setPanelSize (contents[i], heights[i], false);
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
    g.setColour (ostrel::palette::black);
    g.fillRect (getLocalBounds());
}

void PanelDock::resized()
{
    concertina.setBounds (getLocalBounds());
    refreshArrows(); // a new height can open or close a panel
}
