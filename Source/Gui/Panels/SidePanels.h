#pragma once

#include "Gui/Panels/ClipsPanel.h"
#include "Gui/Panels/GeneratorPanel.h"
#include "Gui/Panels/HistoryPanel.h"
#include "Gui/Panels/ManualPanel.h"
#include "Gui/Widgets/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class OstrelEngine;

namespace Gui
{
/** A filter chip: a toggle button with a colour and a label. */
class ChipToggleButton : public juce::Button
{
public:
    ChipToggleButton (const juce::String& name, juce::Colour colour, std::unique_ptr<juce::Drawable> icon);
    void paintButton (juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

    const juce::Colour colour;

private:
    std::unique_ptr<juce::Drawable> icon;
};

/** A side panel's search field, which its dock header takes in as an accessory when there is
    room. */
class PanelSearchBar : public juce::Component
{
public:
    explicit PanelSearchBar (const juce::String& emptyText, const juce::String& tooltip = {});
    void resized() override;
    TextField field;
};

/** The credits side panel: a search bar (the dock header's accessory), a body and nine filter
    chips, one per kind of credit. */
class OriginPanel : public juce::Component,
                    private juce::Timer
{
public:
    struct SearchBar : PanelSearchBar
    {
        SearchBar();
    };

    struct Kind
    {
        const char* id;
        const char* plural;
    };
    static const std::array<Kind, 9>& kinds();

    explicit OriginPanel (OstrelEngine& engine);
    ~OriginPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onRevealRequest;

    /** Whether the shown page has the keyboard focus; until the page is shown, never. */
    bool pageHasFocus() const { return false; }
    /** Copies the page's selected text. */
    void copyPageSelection() {}

    SearchBar searchBar;
    juce::DrawableButton clearSearchButton { "clear search", juce::DrawableButton::ImageFitted };
    juce::Component body;
    std::array<std::unique_ptr<ChipToggleButton>, 9> chips;

private:
    void timerCallback() override {}
    OstrelEngine& engine;
};
} // namespace Gui
