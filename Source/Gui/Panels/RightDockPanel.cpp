#include "Gui/Panels/RightDockPanel.h"

#include "Ostrel.h"

#include <cmath>

RightDockPanel::DockResizerBar::DockResizerBar (juce::StretchableLayoutManager* manager, std::function<void()> moved)
    : juce::StretchableLayoutResizerBar (manager, 1, true), onMoved (std::move (moved))
{
}

void RightDockPanel::DockResizerBar::hasBeenMoved()
{
    if (onMoved)
        onMoved();
    if (auto* parent = getParentComponent())
        parent->resized();
}

RightDockPanel::RightDockPanel (OstrelEngine& e, ostrel::SliderLookAndFeel_V4& sliderLook)
    : mainPanel (e, sliderLook),
      generatorPanel (e),
      clipsPanel (e),
      historyPanel (e),
      manualPanel (e),
      originPanel (e),
      engine (e),
      sidePanelsResizerBar (&sidePanelsLayout, [this] { userMovedBar = true; })
{
    dock.concertina.setVisible (true);
    dock.setVisible (false);
    addAndMakeVisible (mainPanel);
    addAndMakeVisible (dock);

    auto revealer = [this] (const char* id)
    {
        return [this, id]
        {
            if (auto* entry = dock.findEntry (id); entry != nullptr && entry->content != nullptr
                                                   && entry->content->getHeight() == 0)
                dock.expandPanel (id, true);
        };
    };
    manualPanel.onRevealRequest = revealer ("manual");
    originPanel.onRevealRequest = revealer ("origin");

    addChildComponent (sidePanelsResizerBar);

    double ratio = defaultRatio;
    if (auto* set = settings())
    {
        ratio = sanitisedRatio (set->getDoubleValue (ratioKey, defaultRatio));
        savedHeights = set->getValue (heightsKey, {});
    }

    sidePanelsLayout.setItemLayout (0, -0.1, -0.9, -(1.0 + ratio));
    sidePanelsLayout.setItemLayout (1, barWidth, barWidth, barWidth);
    sidePanelsLayout.setItemLayout (2, minimumDockWidth, -0.9, ratio);

    dock.onShownChanged = [this]
    {
        if (! inSync)
            syncPanels();
    };
    dock.onPanelMenu = [this] (juce::Rectangle<int> area, juce::Component* content, ostrel::menu::Trigger trigger)
    {
        if (onPanelMenu)
            onPanelMenu (area, content, trigger);
    };
    dock.onLayoutChanged = [this] { saveHeights(); };
}

RightDockPanel::~RightDockPanel()
{
    // The dock refers to the side panels and their search bars: take them out first. Taking
    // them out is no layout of the user's: it must neither overwrite the saved heights (each
    // removal expands the first remaining panel) nor lay the column out again.
    dock.onLayoutChanged = nullptr;
    dock.onShownChanged = nullptr;
    dock.onPanelMenu = nullptr;
    suppressSave = true;
    for (auto& panel : sidePanels())
        dock.removePanel (panel.id);
}

double RightDockPanel::sanitisedRatio (double stored)
{
    if (stored == 0.0 || ! std::isfinite (stored) || std::abs (stored) > 0.75)
        return defaultRatio;
    return -std::abs (stored);
}

juce::PropertySet* RightDockPanel::settings() const
{
    return engine.globalSettings.getUserSettings();
}

std::vector<RightDockPanel::SidePanel> RightDockPanel::sidePanels()
{
    using namespace ostrel::menu;
    return { { "algorithmic-generator", "Generator", markIds::dice, &generatorPanel, "showAlgorithmicGenerator" },
             { "clips", "Clips", markIds::clips, &clipsPanel, "showClips" },
             { "history", "History", markIds::history, &historyPanel, "showHistory" },
             { "manual", "Manual", markIds::tutorial, &manualPanel, "showManual" },
             { "origin", "Credits", markIds::credits, &originPanel, "showOrigin" } };
}

bool RightDockPanel::isShown (const char* flag) const
{
    return (int) engine.state.getProperty (flag, 0) != 0;
}

void RightDockPanel::addSidePanel (const SidePanel& panel)
{
    const juce::String id (panel.id);
    auto close = [this, id]
    {
        if (onClosePanel)
            onClosePanel (id);
    };

    if (id == "manual")
    {
        dock.addPanel (id, panel.title, panel.mark, panel.content, close, &manualPanel.searchBar,
                       [this] (bool) { manualPanel.resized(); },
                       [] (int headerWidth, int accessoryHeight) { return headerWidth <= 500 ? accessoryHeight + 2 : 0; });
    }
    else if (id == "origin")
    {
        dock.addPanel (id, panel.title, panel.mark, panel.content, close, &originPanel.searchBar,
                       [this] (bool)
                       {
                           if (originPanel.searchBar.getParentComponent() == nullptr)
                               originPanel.addAndMakeVisible (originPanel.searchBar);
                           originPanel.resized();
                           originPanel.repaint();
                       });
    }
    else
    {
        dock.addPanel (id, panel.title, panel.mark, panel.content, close);
    }
}

bool RightDockPanel::heightsUsable (const juce::String& text)
{
    for (auto& piece : juce::StringArray::fromTokens (text, ",", ""))
    {
        const int colon = piece.indexOfChar (':');
        const double fraction = colon >= 0 ? piece.substring (colon + 1).getDoubleValue() : 0.0;
        if (std::isfinite (fraction) && fraction >= 0.02)
            return true;
    }
    return false;
}

int RightDockPanel::dockMinimumFor (int width) const
{
    if (width <= 0)
        return 0;
    return minimumDockWidth;
}

void RightDockPanel::syncPanels()
{
    const juce::ScopedValueSetter<bool> syncing (inSync, true);
    const int w = getWidth(), h = getHeight();

    {
        const juce::ScopedValueSetter<bool> noSaving (suppressSave, true);
        for (auto& panel : sidePanels())
        {
            const bool wanted = isShown (panel.flag);
            const bool docked = dock.findEntry (panel.id) != nullptr;
            if (wanted && ! docked)
                addSidePanel (panel);
            else if (! wanted && docked)
                dock.removePanel (panel.id);
        }
    }

    const bool columnShown = ! dock.getEntries().empty() && ! sidePanelsHidden;
    if (! columnShown)
    {
        mainPanel.setBounds (0, 0, w, h);
    }
    else
    {
        juce::Component* columns[] = { &mainPanel, &sidePanelsResizerBar, &dock };
        sidePanelsLayout.layOutComponents (columns, 3, 0, 0, w, h, false, true);

        const int squeeze = juce::jmin (dock.getWidth() - dockMinimumFor (w), sidePanelsSqueeze);
        if (squeeze > 0)
        {
            dock.setBounds (dock.getX() + squeeze, 0, juce::jmax (0, dock.getWidth() - squeeze), h);
            sidePanelsResizerBar.setTopLeftPosition (sidePanelsResizerBar.getX() + squeeze, 0);
            mainPanel.setSize (mainPanel.getWidth() + squeeze, h);
        }

        if (userMovedBar)
        {
            userMovedBar = false;
            if (w > 0)
                if (auto* set = settings())
                    set->setValue (ratioKey, -((double) dock.getWidth() / w));
        }
    }

    dock.setVisible (columnShown);
    sidePanelsResizerBar.setVisible (columnShown);

    if (columnShown && w > 0)
    {
        juce::StringArray ids;
        for (auto& entry : dock.getEntries())
            ids.add (entry.id);
        const auto signature = ids.joinIntoString (",");
        if (signature != panelSignature)
        {
            const auto oldIds = juce::StringArray::fromTokens (panelSignature, ",", "");
            const bool hadSignature = panelSignature.isNotEmpty();
            panelSignature = signature;
            if (heightsUsable (savedHeights))
                dock.applyHeights (savedHeights);
            if (hadSignature)
                for (auto& id : ids)
                    if (! oldIds.contains (id))
                        dock.expandPanel (id, true);
        }
    }

    mainPanel.resized();
}

void RightDockPanel::saveHeights()
{
    if (suppressSave || panelSignature.isEmpty())
        return;
    savedHeights = dock.heightsToString();
    if (auto* set = settings())
        set->setValue (heightsKey, savedHeights);
}

int RightDockPanel::sidePanelsWidthFor (int width) const
{
    if (width <= 0)
        return 0;
    juce::StretchableLayoutManager copy;
    for (int item = 0; item < 3; ++item)
    {
        double minimum = 0, maximum = 0, preferred = 0;
        if (! sidePanelsLayout.getItemLayout (item, minimum, maximum, preferred))
            return 0;
        copy.setItemLayout (item, minimum, maximum, preferred);
    }
    juce::Component* none[] = { nullptr, nullptr, nullptr };
    copy.layOutComponents (none, 3, 0, 0, width, 100, false, false);
    return juce::jmax (0, width - copy.getItemCurrentAbsoluteSize (0) - copy.getItemCurrentAbsoluteSize (1));
}

std::vector<int> RightDockPanel::widthLadder (int width) const
{
    const int b = sidePanelsWidthFor (width);
    if (dock.getEntries().empty() || b == 0)
        return {};
    const int m = juce::jlimit (0, b, dockMinimumFor (width));
    std::vector<int> ladder;
    ladder.reserve (33);
    const juce::int64 span = b - m;
    for (int k = 1; k <= 32; ++k)
        ladder.push_back ((int) (k * span / 32 - (k - 1) * span / 32));
    ladder.push_back (m + barWidth);
    return ladder;
}
