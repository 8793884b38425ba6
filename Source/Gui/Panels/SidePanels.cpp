#include "Gui/Panels/SidePanels.h"

#include "Gui/ComponentProperties.h"
#include "Ostrel.h"
#include "Style/Icons.h"

namespace Gui
{
namespace sidepanels
{
std::unique_ptr<juce::Drawable> iconNamed (const juce::String& name)
{
    return Gui::loadIcon (name, {});
}
} // namespace sidepanels

//==============================================================================
ChipToggleButton::ChipToggleButton (const juce::String& name, juce::Colour c, std::unique_ptr<juce::Drawable> i)
    : juce::Button (name), colour (c), icon (std::move (i))
{
    setButtonText (name);
}

void ChipToggleButton::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (getToggleState() ? colour.withAlpha (0.35f) : ostrel::palette::chipCharcoal);
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (isMouseOver ? colour : colour.withAlpha (0.6f));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
    auto textArea = getLocalBounds().reduced (4, 0);
    if (icon != nullptr)
        icon->drawWithin (g, textArea.removeFromLeft (getHeight() - 6).toFloat().reduced (1.0f),
                          juce::RectanglePlacement::centred, 1.0f);
    g.setColour (ostrel::palette::panelText);
    g.setFont (juce::Font (12.0f));
    g.drawText (getButtonText(), textArea, juce::Justification::centred, false);
}

//==============================================================================
ClipsPanel::ClipsPanel (OstrelEngine& e) : engine (e) {}

void ClipsPanel::paint (juce::Graphics& g)
{
    g.fillAll (ostrel::palette::panelBlack);
}

//==============================================================================
HistoryPanel::Body::Body()
{
    setTitle ("History");
}

void HistoryPanel::Body::setRowCount (int rows, int viewportWidth)
{
    int height = rows * rowHeight + 4;
    if (height < 7)
        height = 10;
    setSize (viewportWidth < 23 ? 10 : viewportWidth - 12, height);
}

HistoryPanel::HistoryPanel (OstrelEngine& e) : engine (e)
{
    editsButton.setButtonText ("Edits only");
    editsButton.setTooltip ("Edits\nList the changes to the music");
    editsButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    allButton.setButtonText ("Everything");
    allButton.setTooltip ("All\nAlso list view changes (panels opened and closed); they are undoable too");
    allButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    for (auto* button : { &editsButton, &allButton })
    {
        button->setColour (juce::TextButton::textColourOnId, ostrel::palette::highlightedText);
        button->setColour (juce::TextButton::buttonOnColourId, ostrel::palette::accent);
        addAndMakeVisible (button);
    }
    editsButton.onClick = [this] { setMode (false); };
    allButton.onClick = [this] { setMode (true); };
    setMode (false);

    ostrel::detail::attachContextItems (body, [] (juce::PopupMenu&) {});
    viewport.setViewedComponent (&body, false);
    addAndMakeVisible (viewport);
    startTimer (250);
}

HistoryPanel::~HistoryPanel()
{
    stopTimer();
}

void HistoryPanel::setMode (bool everything)
{
    allButton.setToggleState (everything, juce::dontSendNotification);
    editsButton.setToggleState (! everything, juce::dontSendNotification);
}

void HistoryPanel::paint (juce::Graphics& g)
{
    g.fillAll (ostrel::palette::panelBlack);
}

void HistoryPanel::resized()
{
    auto area = getLocalBounds().reduced (4);
    auto buttons = area.removeFromTop (22);
    editsButton.setBounds (buttons.removeFromLeft (buttons.getWidth() / 2));
    allButton.setBounds (buttons);
    area.removeFromTop (4);
    viewport.setBounds (area);
    body.setRowCount (0, viewport.getWidth());
}

//==============================================================================
PanelSearchBar::PanelSearchBar (const juce::String& emptyText, const juce::String& tooltip)
{
    field.setTextToShowWhenEmpty (emptyText, ostrel::palette::panelTextDim);
    field.setTooltip (tooltip);
    addAndMakeVisible (field);
}

void PanelSearchBar::resized()
{
    field.setBounds (getLocalBounds());
}

//==============================================================================
OriginPanel::SearchBar::SearchBar() : PanelSearchBar ("Search the credits") {}

const std::array<OriginPanel::Kind, 9>& OriginPanel::kinds()
{
    static const std::array<Kind, 9> table { { { "hand", "by hand" },
                                               { "knob", "parameter moves" },
                                               { "style", "from a style" },
                                               { "trained", "trained rolls" },
                                               { "model", "from a model" },
                                               { "paste", "pastes" },
                                               { "undo", "undos" },
                                               { "redo", "redos" },
                                               { "import", "imports" } } };
    return table;
}

OriginPanel::OriginPanel (OstrelEngine& e) : engine (e)
{
    addAndMakeVisible (searchBar);
    addAndMakeVisible (clearSearchButton);
    addAndMakeVisible (body);
    for (size_t i = 0; i < chips.size(); ++i)
    {
        const auto& kind = kinds()[i];
        auto chip = std::make_unique<ChipToggleButton> (kind.id, ostrel::palette::originColours[i],
                                                         sidepanels::iconNamed (juce::String ("menu-") + kind.id));
        chip->setClickingTogglesState (true);
        chip->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        chip->setWantsKeyboardFocus (false);
        chip->setTooltip (juce::String (kind.plural) + " credits\nShow only the credits for: " + kind.plural);
        addAndMakeVisible (*chip);
        chips[i] = std::move (chip);
    }
    startTimer (500);
}

OriginPanel::~OriginPanel()
{
    stopTimer();
}

void OriginPanel::paint (juce::Graphics& g)
{
    g.fillAll (ostrel::palette::panelBlack);
}

void OriginPanel::resized()
{
    auto area = getLocalBounds().reduced (4);
    if (searchBar.getParentComponent() == this)
    {
        searchBar.setBounds (area.removeFromTop (22));
        area.removeFromTop (4);
    }
    // The chips wrap over as many rows of 20 as the width needs.
    const int chipWidth = 70, perRow = juce::jmax (1, area.getWidth() / chipWidth);
    const int rows = ((int) chips.size() + perRow - 1) / perRow;
    auto chipArea = area.removeFromTop (rows * 22);
    for (size_t i = 0; i < chips.size(); ++i)
        chips[i]->setBounds (chipArea.getX() + (int) (i % (size_t) perRow) * chipWidth,
                             chipArea.getY() + (int) (i / (size_t) perRow) * 22, chipWidth - 4, 20);
    body.setBounds (area);
}
} // namespace Gui
