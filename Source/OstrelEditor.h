#pragma once

#include "Ostrel.h"
#include "Style/LookAndFeel.h"
#include "Style/Menus.h"
#include "Gui/EditorServices.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Gui/Overlays/ToastLayer.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Side/FlowStrip.h"
#include "Gui/Panels/Steps/KeyboardPanel.h"
#include "Gui/Panels/Device/MacroPanel.h"
#include "Gui/Panels/RightDockPanel.h"
#include "Gui/Toolbars/Bottom/BottomToolbarItemFactory.h"
#include "Gui/Toolbars/Top/TopToolbarItemFactory.h"
#include "Gui/Widgets/MacroTarget.h"
#include "Platform/KeyboardFocus.h"
#include "Platform/XdndFileTarget.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class OstrelProcessor;

namespace ostrel
{
class AlertWindow;
}

namespace Gui
{
class ReceivingVeil;
}

/** The plug-in's window: builds every panel, owns the command set and its key mappings, runs the
    commands, routes context clicks and refreshes from the engine 60 times a second.

    Threads: message thread only. */
class OstrelEditor : public juce::AudioProcessorEditor,
                     public juce::Timer,
                     public juce::ChangeListener,
                     public juce::ValueTree::Listener,
                     public juce::DragAndDropContainer,
                     public juce::ApplicationCommandTarget,
                     public juce::FileDragAndDropTarget,
                     public Gui::TutorialHost,
                     public Gui::EditorServices,
                     public MacroDragHost,
                     private juce::ComponentListener,
                     private OstrelEngine::ViewListener
{
public:
    explicit OstrelEditor (OstrelEngine& engine);
    ~OstrelEditor() override;

    //==============================================================================
    // Shared look-and-feels: one of each for every editor of the process, made by the first
    // editor that asks and let go with the last.

    /** Makes the main look-and-feel the desktop's default while it lives. */
    class DefaultLookAndFeelInstaller
    {
    public:
        DefaultLookAndFeelInstaller();
        ~DefaultLookAndFeelInstaller();

        std::shared_ptr<ostrel::LookAndFeel_V4> lookAndFeel;

        JUCE_DECLARE_NON_COPYABLE (DefaultLookAndFeelInstaller)
    };

    static std::shared_ptr<ostrel::SliderLookAndFeel_V4> sharedSliderLookAndFeel();
    static std::shared_ptr<DefaultLookAndFeelInstaller> sharedLookAndFeelInstaller();

    //==============================================================================
    // Layout ladders: the optional rows (height) and columns (width) that give up their room,
    // in steps, when the window is too small; the layout decides the levels.

    struct Ladder
    {
        struct Element
        {
            juce::String name;
            int priority = 0;
            bool collapseLast = false;
            /** The pixels each further step gives up, step 1 first, for an offered extent. */
            std::function<std::vector<int> (int)> steps;
        };

        /** Appends and keeps the elements sorted: collapse-last ones at the end, else by priority. */
        void add (Element element);
        int indexOf (const juce::String& name) const;
        /** Records that the user just showed the element. */
        void stamp (const juce::String& name);
        void clearStamp (const juce::String& name);
        /** The pixels the element's current level gives up. */
        int heldBy (size_t index) const;
        int heldByAll() const;
        /** Each element's level, in element order, that leaves the core at least minimumCore
            when it now has freeExtent (its extent less what the current levels give up).
            Leaves the levels as they are. */
        std::vector<std::pair<juce::String, int>> solve (int freeExtent, int minimumCore) const;

        std::vector<Element> elements;
        std::vector<int> levels;
        std::vector<int> stamps;
        int stampCounter = 0;
    };

    /** Raises layoutChangeDepth while armed; its end restores the core extent along its axis. */
    struct LayoutChangeScope
    {
        LayoutChangeScope (OstrelEditor* owner, int edge) : editor (owner), axis (edge) {}
        ~LayoutChangeScope();
        void arm();

        OstrelEditor* editor = nullptr;
        int axis = 0;
        bool armed = false;

        JUCE_DECLARE_NON_COPYABLE (LayoutChangeScope)
    };

    //==============================================================================
    // Context clicks

    /** Lies over the whole window and catches every popup-menu click first, deciding whether
        the control under it gets the click, the editor's context menu opens on release, or the
        click is dropped. */
    class ContextClickCatcher : public juce::Component
    {
    public:
        explicit ContextClickCatcher (OstrelEditor* owner);
        ~ContextClickCatcher() override;

        bool hitTest (int x, int y) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override {}
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override {}

        OstrelEditor* editor;
        bool busy = false;
        juce::Component::SafePointer<juce::Component> target;
        int route = 0;
        bool moved = false;
    };

    /** Turns popup-menu clicks on buttons into the button's own opener or the context menu,
        and opens the context menu for other components. */
    class TutorialContextClicks : public juce::MouseListener
    {
    public:
        explicit TutorialContextClicks (OstrelEditor* owner) : editor (owner) {}
        ~TutorialContextClicks() override = default;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        OstrelEditor* editor;
        juce::Component::SafePointer<juce::Component> claimedButton;
    };

    /** One tour: the chapter steps and what runs before and after it. */
    struct TutorialPlan
    {
        std::vector<Gui::TutorialStep> steps;
        std::function<void()> onStart;
        std::function<void()> onFinish;
    };

    //==============================================================================
    // juce::Component
    void mouseDown (const juce::MouseEvent&) override {}
    void focusOfChildComponentChanged (FocusChangeType) override { keyboardFocus.focusMovedWithin(); }
    void childrenChanged() override;
    void paint (juce::Graphics& g) override;
    /** The line of a macro drag in flight, over everything else. */
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    // MacroDragHost and juce::DragAndDropContainer: the macro drag line.
    void macroDragStarted (juce::Point<float> start, juce::Colour colour) override;
    void macroDragMoved (juce::Point<float> end) override;
    void macroDragEnded() override;
    void macroTargetHovered (const juce::String& parameterId) override;
    void macroAssigned() override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;
    /** A macro knob touched: one click reveals the lane the macro drives. */
    void macroTouched (int macroIndex, bool clicked, int clicks);

    // Gui::EditorServices: what the panels ask of the editor they lie in.
    juce::Component& editorComponent() override { return *this; }
    Gui::HoverBubbleManager& hoverBubbles() override { return hoverBubbleManager; }
    Gui::BottomToolbarItemFactory& bottomToolbarItems() override { return bottomToolbarFactory; }
    juce::ApplicationCommandManager& editorCommands() override { return commandManager; }
    Service::CopyPasteManager* copyPasteManager() override;
    bool windowOnScreen() override;

    // juce::FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info) override;

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Gui::TutorialHost
    bool hasTutorialStepFor (juce::Component* component, juce::Point<int> screenPoint) override;
    void explainComponent (juce::Component* component, juce::Point<int> screenPoint) override;

    //==============================================================================
    // Refreshes
    /** Shows the standalone transport items after the sync type, the running state and the bond. */
    void refreshTransportControls();
    const juce::String& transportText() const noexcept { return transportDescription; }
    /** The phrase items after the favourites file and the bundle's resource file. */
    void refreshToolbarFromDisk() override;
    /** Switches between the bond band and the full window when the bond situation asks. */
    void updateBondSurface();
    /** Fits the window to the bond band. */
    void fitBondBand();
    /** Brings every state-dependent view up to date and asks for a full repaint. */
    void refreshAllViews();
    /** The steps of the first refresh, which the constructor runs itself. */
    void refreshPanelsFromState();
    /** The step grid's ties: page LED clicks, the variants panel's change messages. */
    void wireStepsPanel();
    void unwireStepsPanel();
    /** Feeds the page LEDs the grid's pages and the playing step, laying the column out again
        when their rows change. */
    void feedPageLeds();
    void startTutorial() override;
    /** The whole tour from the editor's current components and the engine's state; reads only. */
    TutorialPlan buildTutorialPlan();
    /** Runs the plan's start, makes room for the panels the tour opens and starts the overlay at
        the anchor ({-1, -1}: from the beginning, else paused there). */
    void launchTutorial (TutorialPlan plan, Gui::TutorialOverlay::Anchor anchor);
    /** The step of the plan that explains the component at the screen point; the first step
        when none does. */
    Gui::TutorialOverlay::Anchor findAnchorFor (juce::Component* component, juce::Point<int> screenPoint,
                                                const TutorialPlan& plan);
    /** How much wider and taller the window must be for the panels the tour opens. */
    juce::Point<int> tutorialGrowth();
    /** One walk of a toolbar's showing items (top or bottom). */
    std::vector<Gui::TutorialStep> toolbarTourSteps (bool top);
    /** Puts back, among the keys the tour's own actions write, those that differ from the saved
        set; every other key is left as it is. */
    static void restoreTourSettings (juce::PropertySet& file, const juce::StringPairArray& saved);
    /** Ends a tour on screen, which puts back its view, window size and settings; nothing when
        none shows. Run before the state is saved on a quit and when the editor closes. */
    void endTourBeforeSaving();

    /** Fills a fresh state with a first generated pattern, once per state. */
    void initialiseFirstOpen();

    //==============================================================================
    // Views and side panels
    void toggleKeyboard (bool refreshLater);
    void setKeyboardShown (bool shown, bool refreshLater);
    void toggleSidepanel (ostrel::CachedInt& flag, const juce::String& panelId,
                          const juce::String& transactionName) override;
    void showSidepanel (ostrel::CachedInt& flag, const juce::String& panelId, juce::UndoManager* undoManager,
                        bool noGrowth);
    /** Shows a panel with no undo step, making room as the side-panel menu's opening does: into
        an empty or parked column the window grows so that the step grid keeps its width. */
    void revealSidepanel (ostrel::CachedInt& flag, const juce::String& panelId);
    void openAlgorithmicGeneratorPanel() override;
    void closeSidepanel();
    /** Closes one side panel as its own undoable step ("view-close-" + id + "-panel"). */
    void closeSidepanelById (const juce::String& panelId);
    void addSidepanelItems (juce::PopupMenu& menu) override;
    void showSidepanelMenu (juce::Rectangle<int> screenArea, ostrel::menu::Trigger trigger);
    /** The side-panel menu's items: the five panels, and closing them while any is docked. */
    juce::PopupMenu sidepanelMenu();
    /** The dock's header menu: "Expand " + title and the side-panel items. */
    void showPanelHeaderMenu (juce::Rectangle<int> screenArea, juce::Component* content, ostrel::menu::Trigger trigger);
    /** Whether side panels show: docked, and the column not parked. */
    bool sidePanelsShowing() const;

    //==============================================================================
    // Dialogs and change handling
    void globalSettings();
    void globalSettingsResult (int result);
    void newPresetWithConfirm();
    /** The confirmation's text for the state as it is. */
    juce::String newPresetMessage() const;
    void newPresetResult (int result);
    void deletePresetWithConfirm();
    void deletePresetResult (int result);
    void setPatternTarget (unsigned int target) override;
    /** The work of a change message, run later on the message thread. */
    void handleChange (juce::ChangeBroadcaster* source);

    //==============================================================================
    // Window growth after a view change
    void growForLadderElement (const juce::String& name, int axis);
    void endLayoutChange (int axis);
    void growWindow (int pixels, int axis);
    void restoreCoreExtent (int axis);
    /** The next probe's correction after a probe of lastStep pixels moved the core by response
        and left it error pixels short (negative: over). */
    static int probeStep (int lastStep, int error, int response) noexcept;
    /** Remembers the size in the state and the settings, outside probing and the bond band. */
    void saveWindowSize();
    /** The step grid's height less its aspect rows (edges 0, 1) or its width less the side
        column's squeeze (2, 3). */
    int coreExtent (int edge);
    int minimumCoreWidth();
    int minimumCoreHeight() const;
    /** The narrowest window: the grid's page of steps or the widest lane chip row, whichever
        needs more, and the margins. */
    int minimumWindowWidth();
    /** The flow strip's shown mode (0 hidden, 1 band, 2 compact row) for the stored mode and the
        height ladder's level. */
    static int shownFlowStripMode (int stored, int level) noexcept;
    /** Places the top toolbar in the area, moved right by the logo mark's top inset. */
    void placeTopToolbar (int x, int y, int width, int height);
    /** The window size that fits the bond band and its flow strip. */
    juce::Point<int> bondBandSize() const;

    //==============================================================================
    // Context menus
    void composeContextMenu (juce::Component* component, juce::Point<int> screenPoint);
    void addFlowFocusItem (juce::PopupMenu& menu, Gui::FlowStrip::Row row, Gui::FlowStrip::Stage stage);
    /** The flow strip's click on a stage: brings the part into view. */
    void flowStageClicked (Gui::FlowStrip::Row row, Gui::FlowStrip::Stage stage);
    bool tourShowing() const;

    //==============================================================================
    /** A short-lived bubble on a component, for 800 ms. */
    void flashBubble (juce::Component& target, const juce::String& text);
    /** The pass the engine moved to: the pager shows it, and flashes it when the engine asked.
        False when the engine asked nothing. */
    bool refreshPassLabel();

    /** Shows the preset as edited ("name *"), once per change. */
    void markPresetModified();
    bool isPresetMarkedModified() const noexcept { return presetMarkedModified; }
    /** A load, a save or a new preset: the name shows without its mark again. */
    void clearPresetModifiedMark();

    /** The rate of the editor's refresh tick. */
    static constexpr int refreshRateHz = 60;
    /** Ticks of the refresh since the editor opened; edits announced in the first two seconds
        come from the editor's own construction and do not mark the preset. */
    int refreshTicks = 0;
    /** The window's minimised state as last asked of the window system, and what would make it
        stale: another window (peer), or a visibility change of the window's top component,
        which is also how a minimise or restore is announced. */
    bool windowMinimised = false;
    bool windowStateStale = true;
    const juce::ComponentPeer* shownPeer = nullptr;
    /** Answers drag sources over the window with `isInterestedInFileDrag`'s verdict, which JUCE's
        own answer leaves out; made again for each new window. */
    std::unique_ptr<ostrel::platform::XdndFileTarget> fileDragAnswers;
    /** What is typed into a field of ours, or pressed while the tour shows, reaches it, not a
        window embedded beside it nor the control the window hands the focus back to. */
    ostrel::platform::KeyboardFocusKeeper keyboardFocus { *this };
    juce::Component::SafePointer<juce::Component> watchedTop;
    void visibilityChanged() override { windowStateStale = true; }
    void componentVisibilityChanged (juce::Component&) override { windowStateStale = true; }
    void componentParentHierarchyChanged (juce::Component&) override { windowStateStale = true; }

    /** Told the name of each step of the refresh tick that did work, in order; for tests. */
    std::function<void (const char*)> tickTrace;
    /** What the tick last showed; each starts where no first comparison can match. */
    int keyboardColourKey = -1;
    int shownTransportRunning = -1;
    /** What the step grid's picture depends on, as last painted. A difference in any field but
        the playhead's repaints the grid in full; a move of the playhead alone repaints the cells
        it left and entered. */
    struct GridFrame
    {
        bool playing = false;
        std::int64_t changeCount = -1;
        int viewBits = -1, shownPage = -1, width = -1, height = -1, pageSize = -1, stepCursor = -99;
        std::int64_t melodicPass = -1, rhythmPass = -1, chordPass = -1;
        bool fill = false, variantQueued = false;
        juce::uint32 macroHash = 0, parameterHash = 0, chordRuleHash = 0, lanePassHash = 0, trainsetHash = 0;
        std::uint64_t snapshot = 0;

        // The playhead.
        int melodicStep = -1, gridStep = -1;
        std::int64_t rhythmPosition = -1, chordPosition = -1;
        // Where the shown lane panels drew it: the chord panel's column and the playing steps of
        // the chord or rhythm deviation rows, the deviation editor and the automation panel.
        // They move with the repaints that follow them, never by comparison.
        int chordColumn = -1, deviationRowsStep = -1, deviationEditorStep = -1, automationStep = -1;

        void takePanelPlayheads (const GridFrame& o) noexcept
        {
            chordColumn = o.chordColumn;
            deviationRowsStep = o.deviationRowsStep;
            deviationEditorStep = o.deviationEditorStep;
            automationStep = o.automationStep;
        }

        bool sameApartFromPlayhead (const GridFrame& o) const noexcept
        {
            return playing == o.playing && changeCount == o.changeCount && viewBits == o.viewBits
                   && shownPage == o.shownPage && width == o.width && height == o.height && pageSize == o.pageSize
                   && stepCursor == o.stepCursor && melodicPass == o.melodicPass && rhythmPass == o.rhythmPass
                   && chordPass == o.chordPass && fill == o.fill && variantQueued == o.variantQueued
                   && macroHash == o.macroHash && parameterHash == o.parameterHash
                   && chordRuleHash == o.chordRuleHash && lanePassHash == o.lanePassHash
                   && trainsetHash == o.trainsetHash && snapshot == o.snapshot;
        }
        bool samePlayhead (const GridFrame& o) const noexcept
        {
            return melodicStep == o.melodicStep && rhythmPosition == o.rhythmPosition
                   && chordPosition == o.chordPosition && gridStep == o.gridStep;
        }
    };
    GridFrame shownGridFrame;
    /** The grid frame of the state as it is now. */
    GridFrame currentGridFrame();
    /** The parameters whose values the grid shows, looked up on the first tick. */
    std::vector<std::atomic<float>*> gridWatchedParameters;
    bool gridWatchBuilt = false;
    /** Full repaints of the step grid since the editor opened; for tests. */
    int fullGridRepaints = 0;
    /** How a lane panel follows its playing step from one tick to the next: not at all, over the
        columns between the two steps, as a whole, or only with the whole grid. */
    enum class PanelPlayheadRepaint
    {
        none,
        range,
        panel,
        grid
    };
    /** A negative step repaints the grid; a step back repaints the panel when panelWhenBack, else
        the grid; a step forward the columns between. */
    static PanelPlayheadRepaint panelPlayheadRepaint (int before, int now, bool panelWhenBack) noexcept;
    int shownCurrentSlot = -2, shownPendingSlot = -2;

    //==============================================================================
    // Sound status over the step grid
    /** Why a part (0 melodic, 1 rhythm, 2 chord) may not be heard; counts its silent checks. */
    Gui::SoundSituation soundSituationOf (int part);
    /** A click on a clickable status text: unmutes, opens the bond channels, the lanes or the
        settings column. */
    void fixSoundSituation (const Gui::SoundSituation& situation);
    /** One check of the shown part, every sixth tick: the veil's text, its confirmation and hover. */
    void checkSoundStatus();
    /** Tells the veil the rows of the chord blocks when the chord view shows them, none otherwise. */
    void keepChordBlocksClear (Gui::ReceivingVeil& veil);
    /** The step grid (the steps panel less its label column) in the editor's coordinates, as
        far as it can be seen: cut to every enclosing component, the editor included. */
    juce::Rectangle<int> visibleStepGrid();
    /** The status text of a situation; empty when there is nothing to say. */
    static juce::String soundStatusText (const Gui::SoundSituation& situation, int part);
    static bool soundStatusClickable (const Gui::SoundSituation& situation, const juce::String& text);
    /** The transport has been seen running since the editor opened. */
    bool transportSeen = false;
    std::array<int, 3> lastSentSoundCount {}, silentSoundChecks {};
    /** The audio's sample count at each part's last check: a transport that says it plays while
        no audio runs (the app without a device) plays no bar. */
    std::array<std::int64_t, 3> soundCheckSamples {};

    // juce::ValueTree::Listener on the whole state: flags for the tick, the changed step's
    // repaint, root properties shown in the toolbars, and the preset's modified mark.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    static bool isVariantsTree (const juce::Identifier& type);
    /** Repaints one step's columns of the shown grid; nothing off the page or in another view. */
    void repaintChangedStep (const juce::ValueTree& parent, int index);

    /** The About panel, in the window or, in the bond band, in a window of its own; nothing
        while another modal component is up. */
    void showAboutWindow();

    /** A part's bond channels at its SEND cell (row: 0 melodic, 1 rhythm, 2 chord). */
    void showBondChannelMenu (int row, ostrel::menu::Trigger trigger);
    /** A choice in that menu: inverts the channel's bit of the emit mask (ids 500 to 547), unless
        the menu was built while the transport followed the bond. */
    static void bondChannelMenuResult (OstrelEngine& engine, int result, bool followedBond);
    /** The live members that claim a channel of an engine part, joined by ", "; "nobody". */
    juce::String bondChannelClaimants (int enginePart, int channel) const;

    static constexpr int defaultWidth = 1140;
    static constexpr int defaultHeight = 520;
    static constexpr int keyboardHeight = 80;
    static constexpr juce::uint32 backgroundColour = 0xff1a1a1a;
    static constexpr int minimumHeight = 332;

    //==============================================================================
    // Members, in the order they are built
    juce::ApplicationCommandManager commandManager;
    OstrelEngine& engine;
    /** First of the components: childrenChanged reads it whenever a later member adds or removes a
        child, while the window is built and while it is taken down. */
    ContextClickCatcher contextClickCatcher;
    std::shared_ptr<ostrel::LookAndFeel_V4> lookAndFeel;
    std::shared_ptr<ostrel::SliderLookAndFeel_V4> sliderLookAndFeel;
    std::shared_ptr<DefaultLookAndFeelInstaller> lookAndFeelInstaller;
    Gui::HoverBubbleManager hoverBubbleManager;
    RightDockPanel rightDock;
    MacroPanel macroPanel;
    juce::StretchableLayoutManager macroLayout;
    juce::StretchableLayoutResizerBar macroResizer;
    int macroPanelHeight = 130;
    KeyboardPanel keyboardPanel;
    int constructionDepth = 0;
    bool refreshPending = false;
    Gui::TutorialOverlay tutorialOverlay;
    TutorialContextClicks tutorialContextClicks;
    Gui::ToastLayer toastLayer;
    juce::Toolbar topToolbar;
    Gui::FlowStrip flowStrip;
    /** The bond's parts of the window, made by the bond surface makers; null without them. */
    std::unique_ptr<juce::Component> bondTrackBand;
    std::unique_ptr<juce::Component> bondBand;
    bool bondBandShown = false;
    /** The bond's liveness count when the shown Director lines last read the member list. */
    std::uint64_t bondLivenessSeen = 0;
    juce::Array<juce::Component::SafePointer<juce::Component>> stashedChildren;
    bool fittingBondBand = false, bondBandFitted = false;
    std::unique_ptr<juce::Component> aboutWindow;
    std::unique_ptr<juce::Component> receivingVeil;
    Ladder heightLadder, widthLadder;
    int layoutChangeDepth = 0;
    /** Raised while the window's size is being probed; the size is not saved meanwhile. */
    int settleDepth = 0;
    /** The registered quit notice that ends a tour on screen; 0 when none. */
    int tourQuitNoticeId = 0;
    /** The step grid's extent the user last chose, kept through panel toggles. */
    int coreHeight = 0, coreWidth = 0;
    juce::Point<int> lastLayoutSize, minimumSize;
    bool keyboardParked = false, macrosParked = false;
    int flowStripLevel = 0, ledRowsLevel = 0;
    bool sidePanelsHidden = false, editorColumnParked = false, gutterParked = false;
    int sidePanelSqueeze = 0;
    bool widthLadderGuard = false, heightLadderGuard = false, settingLimits = false;
    Gui::TopToolbarItemFactory topToolbarFactory;
    juce::Toolbar bottomToolbar;
    Gui::BottomToolbarItemFactory bottomToolbarFactory;
    bool macroDragRepaint = false;
    float macroDragAlpha = 0.4f;
    juce::String macroDragTarget;
    bool macroDragActive = false;
    juce::Point<float> macroDragStart, macroDragEnd;
    juce::uint32 macroDragColour = 0xFFFFFFFF;
    /** When a knob click last revealed a lane (millisecond counter). */
    juce::uint32 lastMacroReveal = 0;
    juce::Component::SafePointer<juce::Component> keyMappingsHost;
    ostrel::AlertWindow* settingsAlert = nullptr;

private:
    void transportControlsChanged() override { refreshTransportControls(); }
    void presetEdited() override;
    void generatorTemperatureChanged() override;

    void setUpHeightLadder();
    void applyLaneFocusRule();
    /** Take the ladders' decisions; true when one changed, so that the layout runs once more. */
    bool solveWidthLadder();
    bool solveHeightLadder();
    void applyMinimumSize();
    void setUpWidthLadder();
    /** Steps 1 to 7 of the view refresh, shared with the constructor's first refresh. */
    void chooseAutomationLane();
    void applyResizeLimits();
    /** The window size the state remembers ("windowWidth", "windowHeight"), within limits. */
    juce::Point<int> rememberedSize() const;
    /** The optional parts the user showed, in the order they were shown, kept in the instance's
        own part of the state: a window too small for all of them gives way in the same order
        when it is opened again, so it shows what it showed when it was saved. */
    void rememberShownOrder();
    void restoreShownOrder();

    /** The four view toggles with a transaction: Editor, Macros, Gutter, Flow. */
    void toggleView (ostrel::CachedInt& flag, const char* transaction, const char* settingsKey,
                     const char* ladderElement, int axis);
    void stepAspects();
    void chooseLaneView (bool automation);
    void chooseSequencer (int commandId);
    void newPattern();
    /** Replaces the state with a repaired one that keeps only the kept children, as one
        undoable step that an undo takes back exactly. */
    void replaceStateChildren (const juce::String& transaction, const juce::String& detail,
                               std::initializer_list<const char*> keptTypes);
    void pasteCurrentPattern();
    void pasteTargetPhrase();
    bool manualPageHasFocus();
    juce::String clipboardReason (const juce::String& kind);
    bool transportPlaying() const;
    bool isStandalone() const;
    ostrel::SettingsFile* settings() const;

    juce::Rectangle<int> sidepanelButtonArea() const;
    void sidepanelIconClicked();

    /** The view values, once the engine has bound them. */
    Service::StateBindings& views() const;
    static int flagValue (const ostrel::CachedInt& flag) { return ostrel::loadCached (flag); }
    /** The flow strip's mode (0 hidden, 1 band, 2 compact row); a stored value outside reads as
        the nearest. */
    int flowStripMode() const;

    /** The clipboard's text, read once per message-loop turn for the paste commands' reasons. */
    juce::String clipboardText;
    bool clipboardTextCached = false;

    bool presetMarkedModified = false;
    juce::String transportDescription;
    juce::String laidOutViews;
    //==============================================================================
    // Steps of the refresh tick
    /** Recolours the keyboard's chord key when the chord source or genre changed its colour. */
    bool colourChordKey();
    /** The standalone window takes the command keys, once. */
    void takeKeyMappingsToWindow();
    void refreshTransportItems();
    /** Repaints the step grid in full, around the playhead, or not at all. */
    void refreshStepGrid (bool gridDirty);
    /** The cells the playhead left and entered, in the shown part's panels; false where only a
        full repaint is right. */
    bool repaintGridPlayhead (const GridFrame& before, GridFrame& now);
    bool repaintChordPlayhead (const GridFrame& before, GridFrame& now);
    bool repaintRhythmPlayhead (const GridFrame& before, GridFrame& now);
    void repaintMelodicPlayhead (const GridFrame& before, GridFrame& now);
    /** The shown lane panels' playing steps, as a full repaint draws them. */
    void recordPanelPlayheads (GridFrame& frame);
    void refreshStateDependentPanels();
    bool showVariantSlots();
    /** Starts the tour once per user, unless the host or the bond situation rules it out. */
    bool considerAutomaticTour();
    void showToasts (std::deque<OstrelEngine::Toast> toasts);
    /** Opens the import of the next dropped MIDI file once no dialog is open; one at a time. */
    bool openNextDroppedMidiFile();
    /** Copies an own phrase or preset file into its folder and loads it. */
    void takeDroppedDocument (const juce::File& file);
    std::deque<juce::File> droppedMidiFiles;

    //==============================================================================
    // The toolbars' share of the tick
public:
    /** The part the steps panel shows, and whether the automation lanes show. */
    struct ShownPart
    {
        bool rhythm = false, chord = false, automation = false;
    };
    ShownPart shownPart() const;
    /** Binds the bottom toolbar's items to the shown part when it changed; true when it bound. */
    bool bindBottomToolbarToView();
    /** The scale, key and transpose combos while a chord row rules the scale or a held chord
        transposes the part; redone only when its key changed. True when it ran. */
    bool showChordRule();
    /** The keyboard button's tooltip and hold after the keyboard's shown and parked state. */
    void refreshKeyboardButtonTexts();
    /** The Fill switch, the play and stop items while following a bond, the flow strip's bond. */
    void refreshTopToolbarItems();
    void refreshBondTransportItems();
    void refreshFlowStripBond();
    /** Some live bonded member runs in a host that the bond can drive. */
    bool bondTrackCanDrive() const;
    int shownBondTransport = -1;

    /** The die ripple's phase (0 to 1) or -1 for none; the overlay draws it. */
    float dieRippleProgress = -1.0f;
    static float dieRippleAlpha (float progress);
    /** Advances the ripple, watches for the first throw every sixth tick, repaints the die's area. */
    void advanceDieRipple();
    void watchForFirstThrow();
    void paintDieRipple (juce::Graphics& g);

private:
    /** The view flags that decide the layout, read at each tick; a change lays out again. */
    juce::String viewSignature() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OstrelEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelEditor)
};
