#pragma once

#include "Gui/Panels/MainPanel.h"
#include "Gui/Panels/Side/PanelDock.h"
#include "Gui/Panels/Side/SidePanels.h"

#include <functional>
#include <vector>

/** The editor's working area under its toolbars: the main panel, a resizer bar and the column
    of side panels, which holds exactly the panels whose show flag is set. It keeps the column's
    width share and the panels' heights in the global settings.

    Threads: message thread only. */
class RightDockPanel : public juce::Component
{
public:
    class DockResizerBar : public juce::StretchableLayoutResizerBar
    {
    public:
        DockResizerBar (juce::StretchableLayoutManager* manager, std::function<void()> moved);
        void hasBeenMoved() override;

    private:
        std::function<void()> onMoved;
    };

    RightDockPanel (OstrelEngine& engine, ostrel::SliderLookAndFeel_V4& sliderLook);
    ~RightDockPanel() override;

    void resized() override { syncPanels(); }
    void syncPanels();

    int sidePanelsWidthFor (int width) const;
    std::vector<int> widthLadder (int width) const;

    /** The column ratio read from the settings: negative, at most 0.75 in magnitude. */
    static double sanitisedRatio (double stored);

    std::function<void (const juce::String& id)> onClosePanel;
    std::function<void (juce::Rectangle<int>, juce::Component*, ostrel::menu::Trigger)> onPanelMenu;

    MainPanel mainPanel;
    Gui::AlgorithmicGeneratorPanel generatorPanel;
    Gui::ClipsPanel clipsPanel;
    Gui::HistoryPanel historyPanel;
    Gui::ManualPanel manualPanel;
    Gui::OriginPanel originPanel;
    PanelDock dock;
    OstrelEngine& engine;

    bool sidePanelsHidden = false;
    bool mainColumnsHidden = false;
    int sidePanelsSqueeze = 0;

    juce::StretchableLayoutManager sidePanelsLayout;
    DockResizerBar sidePanelsResizerBar;
    bool userMovedBar = false;
    bool inSync = false;
    juce::String savedHeights;
    juce::String panelSignature;
    bool suppressSave = false;

    static constexpr int barWidth = 5, minimumDockWidth = 320;
    static constexpr double defaultRatio = -0.25;
    static constexpr const char* ratioKey = "layout/privatePanelRatio";
    static constexpr const char* heightsKey = "layout/sidePanelsHeights";

private:
    struct SidePanel
    {
        const char* id;
        const char* title;
        int mark;
        juce::Component* content;
        const char* flag;
    };
    std::vector<SidePanel> sidePanels() ;
    bool isShown (const char* flag) const;
    void addSidePanel (const SidePanel& panel);
    void saveHeights();
    juce::PropertySet* settings() const;
    static bool heightsUsable (const juce::String& text);
    int dockMinimumFor (int width) const;
};
