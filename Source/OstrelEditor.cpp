// The editor's tick, painting and layout. Its construction, commands, side panels, dialogs,
// context clicks and the bond surface live in Source/Editor/.

#include "OstrelEditor.h"

#include "Gui/Bond/BondBand.h"
#include "Gui/Overlays/InScreenModal.h"
#include "Gui/Toolbars/Bottom/ScaleToolbarItems.h"
#include "OstrelProcessor.h"
#include "Platform/ScreenReader.h"
#include "Platform/WebView.h"
#include "Service/State/WrapperProfile.h"
#include "Gui/Toolbars/ToolbarShedding.h"
#include "Service/Presets/PresetManager.h"
#include "Service/Bindings/StateBindings.h"
#include "Utility/SettingsKeys.h"

#include <cmath>
#include <limits>
#include <tuple>

namespace
{
std::vector<int> levelsOf (const std::vector<std::pair<juce::String, int>>& solved)
{
    std::vector<int> levels;
    levels.reserve (solved.size());
    for (const auto& entry : solved)
        levels.push_back (entry.second);
    return levels;
}

constexpr int toolbarHeight = 50, bottomToolbarHeight = 42, trackBandHeight = 14;
constexpr int flowStripHeight = 62, compactFlowStripHeight = 34;
} // namespace

void OstrelEditor::timerCallback()
{
    const auto step = [this] (const char* name)
    {
        if (tickTrace)
            tickTrace (name);
    };

    ++refreshTicks;
    step ("count");

    updateBondSurface();
    step ("bondSurface");

    // The queue's own pending mark is exchanged by take(), so two posts between ticks are one drain.
    if (auto toasts = engine.takeToasts(); ! toasts.empty())
    {
        showToasts (std::move (toasts));
        step ("toasts");
    }

    // The manual's page is a native window that would draw over an in-window modal. Every modal
    // counts, not only the topmost: a combo's menu opened from an in-window alert is the topmost
    // modal, on the desktop, and the alert under it still needs the page out of its way.
    {
        bool covered = false;
        // The editor's child that holds a modal (an in-window alert or dialog): banners go
        // under it, as everything else of the editor does.
        juce::Component* overlay = nullptr;
        if (auto* modals = juce::ModalComponentManager::getInstanceWithoutCreating())
            for (int i = 0; i < modals->getNumModalComponents(); ++i)
                if (auto* modal = modals->getModalComponent (i))
                {
                    covered = covered || getTopLevelComponent()->isParentOf (modal);
                    for (auto* c = modal; overlay == nullptr && c != nullptr; c = c->getParentComponent())
                        if (c->getParentComponent() == this && c->isVisible())
                            overlay = c;
                }
        for (auto* child : getChildren())
            covered = covered || (child->isVisible() && dynamic_cast<Gui::InScreenModal*> (child) != nullptr);
        rightDock.manualPanel.setHiddenForOverlay (covered);

        if (overlay != nullptr && overlay != &toastLayer)
        {
            toastLayer.setAlwaysOnTop (false);
            if (getIndexOfChildComponent (&toastLayer) > getIndexOfChildComponent (overlay))
                toastLayer.toBehind (overlay);
        }
        else
        {
            toastLayer.setAlwaysOnTop (true);
        }
    }
    step ("overlayGuard");
    // The manual's page covers whatever lies under it, banners included.
    toastLayer.keepClearOf (rightDock.manualPanel.pageView());
    step ("toastKeepClear");

    if (colourChordKey())
        step ("keyboardColour");

    if (refreshTicks == 1 && isStandalone())
    {
        takeKeyMappingsToWindow();
        step ("keyMappings");
    }

    bindBottomToolbarToView();
    step ("bottomToolbarBinding");
    if (showChordRule())
        step ("chordRule");
    refreshKeyboardButtonTexts();
    step ("keyboardTexts");
    advanceDieRipple();
    step ("dieRipple");

    if (refreshTicks % 6 == 0)
    {
        checkSoundStatus();
        step ("soundStatus");
    }

    refreshTransportItems();
    refreshTopToolbarItems();
    step ("topToolbar");

    if (refreshPending)
    {
        refreshPending = false;
        refreshAllViews();
        step ("refreshAllViews");
    }
    if (viewSignature() != laidOutViews)
        resized();

    if (engine.repaintRequested.exchange (false))
    {
        repaint();
        step ("repaint");
    }
    rightDock.mainPanel.deviceControls.refreshInputChord();

    if (refreshPassLabel())
        step ("passLabel");

    const bool gridDirty = engine.stepsViewDirty.exchange (false);
    refreshStepGrid (gridDirty);
    feedPageLeds();
    step ("grid");

    if (auto* logo = topToolbarFactory.logoButton)
    {
        logo->refreshTick();
        step ("logo");
    }

    // Every source of a panels refresh is exchanged, so that none is left standing for a later
    // tick once the refresh it asks for has run.
    // A lane shown, hidden or resized changes the grid's rows: the column is laid out first.
    bool laneRows = engine.laneViewChanged.exchange (0) != 0;
    laneRows |= engine.viewsDirty_.exchange (0) != 0;
    bool panelsRefresh = engine.panelsDirty.exchange (false);
    panelsRefresh |= engine.viewRefreshRequested.exchange (false);
    panelsRefresh |= engine.viewsChanged.exchange (0) != 0;
    panelsRefresh |= engine.controlsRefreshRequested.exchange (false);
    if (panelsRefresh || laneRows)
    {
        if (laneRows)
            rightDock.mainPanel.resized();
        refreshStateDependentPanels();
        step ("panels");
    }

    if (showVariantSlots())
        step ("variants");

    if (openNextDroppedMidiFile())
        step ("midiImport");

    if (refreshTicks == 60)
    {
        grabKeyboardFocus();
        refreshAllViews();
        step ("firstSecond");
        if (considerAutomaticTour())
            step ("tour");
    }

    if (macroDragRepaint)
    {
        repaint();
        step ("dragRepaint");
    }
}

bool OstrelEditor::colourChordKey()
{
    const int genre = juce::jlimit (0, 99, engine.chordGenreIndex);
    const int key = juce::jmax (0, engine.choiceIndex ("CHORD:SOURCE")) * 100 + genre;
    if (key == keyboardColourKey)
        return false;
    keyboardColourKey = key;

    constexpr juce::uint32 violet = 0xFFA563F0;
    const juce::Colour colour (OstrelEngine::harmonisedColour (violet, engine.chordTrainedAvailable()));
    auto& keys = keyboardPanel.keyboard;
    if (keys.channelColours[13] == colour)
        return false;
    keys.channelColours[13] = colour;
    keys.repaint();
    return true;
}

void OstrelEditor::takeKeyMappingsToWindow()
{
    grabKeyboardFocus();

    auto* top = static_cast<juce::Component*> (this);
    while (top->getParentComponent() != nullptr)
        top = top->getParentComponent();
    if (top == this || keyMappingsHost.getComponent() == top)
        return;

    auto* mappings = commandManager.getKeyMappings();
    top->removeKeyListener (mappings);
    top->addKeyListener (mappings);
    keyMappingsHost = top;
}

void OstrelEditor::refreshTransportItems()
{
    // The transport cache keeps this to one look at the engine while nothing changes.
    const int running = engine.playing.load() ? 1 : 0;
    if (running == shownTransportRunning)
        return;
    shownTransportRunning = running;
    refreshTransportControls();
}

void OstrelEditor::refreshStateDependentPanels()
{
    refreshPanelsFromState();
    rightDock.mainPanel.laneParams.variantsPanel.refresh();
    // The whole window follows on the next tick, after the panels have laid themselves out.
    engine.repaintRequested.store (true);
}

bool OstrelEditor::showVariantSlots()
{
    // The engine carries out queued switches itself; the editor only shows the current and queued
    // slots when they move.
    if (engine.variants == nullptr)
        return false;
    const int current = engine.variants->currentSlot.load(), pending = engine.variants->pendingSlot.load();
    if (current == shownCurrentSlot && pending == shownPendingSlot)
        return false;
    shownCurrentSlot = current;
    shownPendingSlot = pending;
    rightDock.mainPanel.laneParams.variantsPanel.refresh();
    if (auto* combo = dynamic_cast<Gui::VariantToolbarComboBox*> (bottomToolbarFactory.variantCombo))
        combo->refresh();
    return true;
}

bool OstrelEditor::considerAutomaticTour()
{
    if (wrapperProfileFor ((int) engine.processor.wrapperType).turnsOffAutomaticTour())
        return false;
    const bool bonded = engine.brainSyncService != nullptr && engine.brainSyncService->isConnected();
    if (bonded && ! engine.leadsBond() && ! engine.transportFollowsBond())
        return false;

    auto* file = settings();
    if (file == nullptr || file->get (ostrel::settings::showTutorial))
        return false;
    // Written before the tour shows, so that a crash inside it never brings it back.
    file->setValue (ostrel::settings::showTutorial.name, true);
    startTutorial();
    return true;
}

void OstrelEditor::showToasts (std::deque<OstrelEngine::Toast> toasts)
{
    using Priority = juce::AccessibilityHandler::AnnouncementPriority;
    for (auto& toast : toasts)
    {
        auto spoken = toast.title;
        if (toast.text.isNotEmpty())
            spoken << ". " << toast.text;
        ostrel::platform::announce (spoken, toast.kind >= 2 ? Priority::high : Priority::medium);
        toastLayer.add (std::move (toast));
    }
}

juce::String OstrelEditor::viewSignature() const
{
    juce::String signature;
    for (auto* flag : { "showKeyboard", "showEditor", "showRhythm", "showChord", "showAlgorithmicGenerator", "showClips",
                        "showHistory", "showManual", "showOrigin", "showMacros", "showFlowStrip", "showAspects",
                        "showGutter" })
        signature << (int) engine.state.getProperty (flag, 0);
    return signature;
}

void OstrelEditor::resized()
{
    laidOutViews = viewSignature();
    const int width = getWidth(), height = getHeight();

    if (bondBandShown && bondBand != nullptr)
    {
        const auto band = bondBandSize();
        if (! bondBandFitted && ! fittingBondBand && juce::Point<int> (width, height) != band)
        {
            fitBondBand();
            return;
        }
        const int top = juce::jmin (height, toolbarHeight);
        placeTopToolbar (0, 0, width, top);
        bondBand->setBounds (0, top, juce::jmin (width, band.x), juce::jmin (height - top, band.y - 50));
        saveWindowSize();
        return;
    }

    const bool bound = engine.stateBindings != nullptr;
    if (bound)
        applyLaneFocusRule();

    contextClickCatcher.setBounds (getLocalBounds());
    toastLayer.setBounds (getLocalBounds());

    const int x = 4, innerWidth = juce::jmax (0, width - 8);
    int y = 4, rest = juce::jmax (0, height - 8);

    const int topHeight = juce::jmin (rest, toolbarHeight);
    placeTopToolbar (x, y, innerWidth, topHeight);
    y += topHeight;
    rest -= topHeight;
    const auto gap = [&] (int pixels)
    {
        const int taken = juce::jmin (rest, pixels);
        y += taken;
        rest -= taken;
    };
    gap (8);

    const int flowMode = shownFlowStripMode (bound ? flowStripMode() : 1, flowStripLevel);

    int toastTop = 62;
    const bool inBond = engine.brainSyncService != nullptr && engine.brainSyncService->isConnected();
    const bool trackBandShown = inBond && OstrelEngine::transportSourceKind ((int) engine.processor.wrapperType) == 1;
    if (bondTrackBand != nullptr)
    {
        bondTrackBand->setVisible (trackBandShown);
        if (trackBandShown)
        {
            if (auto* band = dynamic_cast<Gui::BondTrackBand*> (bondTrackBand.get()))
                band->refresh();
            const int bandHeight = juce::jmin (rest, trackBandHeight);
            bondTrackBand->setBounds (x, y, innerWidth, bandHeight);
            y += bandHeight;
            rest -= bandHeight;
            toastTop = 76;
        }
    }

    flowStrip.setVisible (flowMode != 0);
    if (flowMode != 0)
    {
        const bool compact = flowMode == 2;
        if (flowStrip.compact != compact)
        {
            flowStrip.compact = compact;
            flowStrip.layoutStale = true;
            flowStrip.repaint();
        }
        const int stripHeight = juce::jmin (rest, compact ? compactFlowStripHeight : flowStripHeight);
        flowStrip.setBounds (x, y, innerWidth, stripHeight);
        y += stripHeight;
        rest -= stripHeight;
        gap (8);
        toastTop += compact ? 42 : 70;
    }
    toastLayer.setBaseY (toastTop);

    const int bottomHeight = juce::jmin (rest, bottomToolbarHeight);
    bottomToolbar.setBounds (x, y + rest - bottomHeight, innerWidth, bottomHeight);
    rest -= bottomHeight;
    rest -= juce::jmin (rest, 4);

    const bool keyboardWanted = bound && flagValue (views().showKeyboard_) != 0;
    const bool keyboardShown = keyboardWanted && ! keyboardParked;
    keyboardPanel.setVisible (keyboardShown);
    if (keyboardShown)
    {
        const int keysHeight = juce::jmin (rest, keyboardHeight);
        keyboardPanel.setBounds (x, y + rest - keysHeight, innerWidth, keysHeight);
        rest -= keysHeight;
    }

    const bool macrosShown = bound && flagValue (views().showMacros_) != 0 && ! macrosParked;
    macroPanel.setVisible (macrosShown);
    macroResizer.setVisible (macrosShown);
    if (macrosShown)
    {
        juce::Component* column[] = { &macroPanel, &macroResizer, &rightDock };
        macroLayout.layOutComponents (column, 3, x, y, innerWidth, rest, true, true);
        if (! macroResizer.isMouseButtonDown() && macroPanelHeight != macroPanel.getHeight())
        {
            const int m = macroPanelHeight < 20 ? 20
                                                : juce::jmin (macroPanelHeight, juce::jmin (juce::jmax (rest, 70), 196) - 50);
            macroPanel.setBounds (x, y, innerWidth, m);
            macroResizer.setBounds (x, y + m, innerWidth, 5);
            rightDock.setBounds (x, y + m + 5, innerWidth, rest - m < 6 ? 0 : rest - m - 5);
        }
    }
    else
    {
        rightDock.setBounds (x, y, innerWidth, rest);
    }

    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    if (bound && steps.getWidth() > 0 && ! widthLadderGuard && solveWidthLadder())
    {
        const juce::ScopedValueSetter<bool> guard (widthLadderGuard, true);
        resized();
        return;
    }

    rightDock.sidePanelsHidden = sidePanelsHidden;
    rightDock.mainColumnsHidden = editorColumnParked;
    rightDock.sidePanelsSqueeze = sidePanelsHidden ? 0 : juce::jmax (0, sidePanelSqueeze);
    rightDock.syncPanels();

    if (receivingVeil != nullptr && Gui::EditorServices::isOnScreen (steps))
    {
        const auto grid = visibleStepGrid();
        if (! grid.isEmpty() && grid != receivingVeil->getBounds())
            receivingVeil->setBounds (grid);
    }

    if (bound && steps.getHeight() > 0 && ! heightLadderGuard && solveHeightLadder())
    {
        const juce::ScopedValueSetter<bool> guard (heightLadderGuard, true);
        resized();
        return;
    }

    if (layoutChangeDepth == 0 && width > 0 && height > 0 && juce::Point<int> (width, height) != lastLayoutSize)
    {
        coreHeight = coreExtent (1);
        coreWidth = steps.getWidth();
    }
    lastLayoutSize = { width, height };

    applyMinimumSize();
    saveWindowSize();
}

void OstrelEditor::applyLaneFocusRule()
{
    auto& values = views();
    const int aspects = flagValue (values.showAspects_), mono = flagValue (values.monoLane_);
    if (aspects != 2 && (mono < 0 || mono > 10))
    {
        const int focus = flagValue (values.focusLane_);
        values.monoLane_.setValue (focus < 0 ? 7 : juce::jlimit (0, 10, focus), nullptr);
    }
    else if (aspects == 2 && mono >= 0)
    {
        values.monoLane_.setValue (-1, nullptr);
    }
}

int OstrelEditor::shownFlowStripMode (int stored, int level) noexcept
{
    // A strip the user set to full gives up half its room first (compact), then all of it; one
    // set to compact has only the one step.
    if (level > 0 && stored != 0)
        return stored == 1 && level < 2 ? 2 : 0;
    return stored;
}

void OstrelEditor::placeTopToolbar (int x, int y, int width, int height)
{
    // Moved right by the logo mark's top inset, so the mark stands as far from the window's left
    // edge as from the toolbar's top. The toolbar's own layout can change the logo's content
    // area, so the inset is taken once more after placing it.
    const auto inset = [this] { return Gui::TopToolbarItemFactory::LogoToolbarButton::markTopInset (topToolbarFactory.logoButton); };
    const auto place = [&] (int by) { topToolbar.setBounds (x + by, y, juce::jmax (0, width - by), height); };
    const int first = inset();
    place (first);
    if (const int second = inset(); second != first)
        place (second);
}

juce::Point<int> OstrelEditor::bondBandSize() const
{
    int flowWidth = 0;
    if (bondBand != nullptr)
        for (auto* child : bondBand->getChildren())
            if (auto* strip = dynamic_cast<Gui::FlowStrip*> (child))
                flowWidth = strip->contentWidth();
    const auto [fixedWidth, fixedHeight] = Gui::bondBandMetrics();
    return { fixedWidth + flowWidth + 12, fixedHeight + 132 };
}

int OstrelEditor::minimumWindowWidth()
{
    // The grid's page of steps, or the widest chip row when that needs more.
    auto& chips = rightDock.mainPanel.laneChips;
    const auto count = chips.stepsPanel.getGrid().visibleStepCount;
    int widest = count < 32 ? 240 : count < 64 ? 480 : count < 128 ? 960 : 1920;
    for (const auto* row : { chips.deviationChips.get(), chips.rhythmChips.get(), chips.chordChips.get() })
        if (row != nullptr)
            widest = juce::jmax (widest, row->minimumWidth());
    return widest + 32;
}

int OstrelEditor::minimumCoreWidth()
{
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    const auto count = steps.getGrid().visibleStepCount;
    const int shown = count < 32 ? 16 : count < 64 ? 32 : count < 128 ? 64 : 128;
    return (int) std::ceil (15.0 * shown + steps.labelColumnWidth());
}

int OstrelEditor::minimumCoreHeight() const
{
    const bool oneLane = flagValue (views().showAspects_) != 2 && flagValue (views().monoLane_) >= 0;
    return oneLane ? 211 : 361;
}

int OstrelEditor::coreExtent (int edge)
{
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    if (edge <= 1)
        return steps.getHeight() - (steps.deviationLeds.isVisible() ? steps.deviationLeds.getHeight() : 0);
    return steps.getWidth() - (sidePanelsHidden ? 0 : juce::jmax (0, sidePanelSqueeze));
}

bool OstrelEditor::solveWidthLadder()
{
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    const auto result = widthLadder.solve (steps.getWidth() - widthLadder.heldByAll(), minimumCoreWidth());

    bool hidden = false, parked = false, gutter = false;
    int squeeze = 0;
    for (size_t i = 0; i < result.size(); ++i)
    {
        const auto& [name, level] = result[i];
        if (name == "sidePanel")
        {
            const auto ladder = rightDock.widthLadder (rightDock.getWidth());
            const int n = juce::jlimit (0, (int) ladder.size(), level);
            hidden = ! ladder.empty() && n == (int) ladder.size();
            for (int k = 0; k < n && ! hidden; ++k)
                squeeze += ladder[(size_t) k];
        }
        else if (name == "editor")
            parked = level > 0;
        else if (name == "gutter")
            gutter = level > 0;
    }
    widthLadder.levels = levelsOf (result);
    steps.setGutterSuppressed (gutter);

    auto stored = std::tie (sidePanelsHidden, sidePanelSqueeze, editorColumnParked, gutterParked);
    const auto decided = std::make_tuple (hidden, squeeze, parked, gutter);
    if (stored == decided)
        return false;
    stored = decided;
    return true;
}

bool OstrelEditor::solveHeightLadder()
{
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    const auto result = heightLadder.solve (steps.getHeight() - heightLadder.heldByAll(), minimumCoreHeight());

    bool keyboard = false, macros = false;
    int leds = 0, flow = 0;
    for (const auto& [name, level] : result)
    {
        if (name == "keyboard")
            keyboard = level > 0;
        else if (name == "macros")
            macros = level > 0;
        else if (name == "leds")
            leds = juce::jlimit (0, 2, level);
        else if (name == "flowStrip")
            flow = level;
    }
    heightLadder.levels = levelsOf (result);

    auto stored = std::tie (keyboardParked, macrosParked, ledRowsLevel, flowStripLevel);
    const auto decided = std::make_tuple (keyboard, macros, leds, flow);
    if (stored == decided)
        return false;
    stored = decided;
    return true;
}

void OstrelEditor::applyMinimumSize()
{
    if (settingLimits || getWidth() <= 0 || getHeight() <= 0)
        return;
    const juce::Point<int> wanted (minimumWindowWidth(), minimumHeight);
    if (wanted == minimumSize)
        return;
    minimumSize = wanted;

    const juce::ScopedValueSetter<bool> guard (settingLimits, true);
    int maxWidth = std::numeric_limits<int>::max(), maxHeight = std::numeric_limits<int>::max();
    if (auto* limits = getConstrainer())
    {
        maxWidth = juce::jmax (limits->getMaximumWidth(), wanted.x);
        maxHeight = juce::jmax (limits->getMaximumHeight(), minimumHeight);
    }
    setResizeLimits (wanted.x, minimumHeight, maxWidth, maxHeight);
}

void OstrelEditor::saveWindowSize()
{
    // The tour's grown window is its demonstration, not the user's size: the tour's end puts
    // the window back and saves that.
    if (settleDepth > 0 || bondBandShown || tutorialOverlay.showsTour())
        return;

    const auto store = [this] (const char* property, int value)
    {
        if (! engine.state.hasProperty (property) || (int) engine.state.getProperty (property) != value)
            engine.state.setProperty (property, value, nullptr);
    };
    store ("windowWidth", getWidth());
    store ("windowHeight", getHeight());
    rememberShownOrder();

    if (auto* file = settings())
    {
        if (file->getIntValue (ostrel::settings::windowWidth.name, -1) != getWidth())
            file->setValue (ostrel::settings::windowWidth.name, getWidth());
        if (file->getIntValue (ostrel::settings::windowHeight.name, -1) != getHeight())
            file->setValue (ostrel::settings::windowHeight.name, getHeight());

        if (engine.stateBindings != nullptr && flagValue (views().showMacros_) != 0 && macroResizer.isMouseButtonDown())
        {
            macroPanelHeight = macroPanel.getHeight();
            file->setValue (ostrel::settings::macroPanelHeight.name, macroPanelHeight);
        }
    }
}

void OstrelEditor::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (backgroundColour));
    g.fillRect (getLocalBounds());
}

void OstrelEditor::flashBubble (juce::Component& target, const juce::String& text)
{
    hoverBubbleManager.flash (target, text, juce::Font (13.5f));
}

bool OstrelEditor::refreshPassLabel()
{
    if (! engine.passLabelRefresh.exchange (false))
        return false;
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    const auto text = steps.pagerText();
    steps.pagerLabel.setText (text, juce::dontSendNotification);
    if (engine.passLabelFlash.exchange (false))
        flashBubble (steps.pagerLabel, text);
    return true;
}

void OstrelEditor::presetEdited()
{
    markPresetModified();
}


void OstrelEditor::markPresetModified()
{
    // The editor's own construction and a whole state being applied are not edits.
    if (presetMarkedModified || engine.applyingWholeState || constructionDepth > 0)
        return;

    if (auto* list = topToolbarFactory.presetList; list != nullptr && engine.presetManager != nullptr)
    {
        const auto name = engine.presetManager->currentName();
        if (name.isNotEmpty())
        {
            const auto text = name + " *";
            if (list->nameButton.getButtonText() != text)
            {
                list->nameButton.setButtonText (text);
                list->repaint();
            }
            if (auto* bar = ostrel::toolbar::toolbarOf (*list))
            {
                const int thickness = bar->isVertical() ? bar->getWidth() : bar->getHeight();
                int preferred = 0, minimum = 0, maximum = 0;
                if (thickness > 0 && list->shedItemSizes (thickness, bar->isVertical(), preferred, minimum, maximum)
                    && preferred != list->preferredWidth)
                    bar->resized();
            }
        }
    }
    presetMarkedModified = true;
    repaint();
}

void OstrelEditor::clearPresetModifiedMark()
{
    presetMarkedModified = false;
    if (auto* list = topToolbarFactory.presetList)
        list->refresh();
}
