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
