// The editor's construction and destruction, and the look-and-feels every open editor shares.

#include "OstrelEditor.h"

#include "Editor/BondSurfaces.h"
#include "Editor/EditorCommandIds.h"
#include "Gui/Bond/BondBand.h"
#include "Gui/Bond/BondMenu.h"
#include "Gui/Bond/ChannelMenus.h"
#include "Gui/Bond/ReceivingVeil.h"
#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "Gui/Widgets/MacroTarget.h"
#include "OstrelProcessor.h"
#include "Platform/TerminationNotices.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateTree.h"
#include "Utility/Log.h"
#include "Utility/SettingsKeys.h"

#include <atomic>
#include <climits>

namespace ostrel::editor
{
BondSurfaceMakers& bondSurfaceMakers()
{
    // The bond's own surfaces unless a test installs others.
    static BondSurfaceMakers makers = []
    {
        BondSurfaceMakers bond;
        bond.trackBand = [] (OstrelEditor& editor) { return std::make_unique<Gui::BondTrackBand> (editor.engine); };
        bond.receivingVeil = [] (OstrelEditor&) { return std::make_unique<Gui::ReceivingVeil>(); };
        bond.band = [] (OstrelEditor& editor, std::function<void()> onContentChanged)
        {
            auto band = std::make_unique<Gui::BondBand> (editor.engine);
            band->onPreferredSizeChanged = std::move (onContentChanged);
            return band;
        };
        return bond;
    }();
    return makers;
}
} // namespace ostrel::editor

namespace
{
/** The get-or-create of one object that every editor of the process shares: created when the
    first editor asks, destroyed when the last holder lets it go. The spin flag makes two editors
    built at once share one object. */
template <typename Object>
std::shared_ptr<Object> sharedInstance (std::atomic_flag& busy, std::weak_ptr<Object>& kept)
{
    while (busy.test_and_set (std::memory_order_acquire))
        std::this_thread::yield();

    struct Release
    {
        std::atomic_flag& flag;
        ~Release() { flag.clear (std::memory_order_release); }
    } release { busy };

    if (auto existing = kept.lock())
        return existing;

    auto made = std::make_shared<Object>();
    kept = made;
    return made;
}

/** The lane colours a macro takes from the sequencer lane it drives. */
constexpr juce::uint32 sequencerLaneColours[] = { 0xFF4ADE5F, 0xFF5B7CFF, 0xFFFF4FD8, 0xFFFF7A1F,
                                                  0xFF22D39A, 0xFF3EE8FF, 0xFFB85CFF, 0xFFFFB000,
                                                  0xFFFFE83D, 0xFFA6F53D, 0xFFFF3B5C };

int settingInt (ostrel::SettingsFile* settings, const ostrel::settings::IntKey& key)
{
    return settings != nullptr ? settings->get (key) : key.defaultValue;
}

/** A window edge from the state: its property when it holds a finite number (a restored state
    holds it as the text of one), else the user's last size from the settings. */
int rememberedEdge (const juce::ValueTree& state, const juce::Identifier& property, ostrel::SettingsFile* settings,
                    const ostrel::settings::IntKey& key)
{
    const auto& value = state[property];
    if (value.isInt() || value.isInt64() || value.isDouble())
    {
        const auto number = (double) value;
        if (std::isfinite (number))
            return (int) juce::jlimit ((double) INT_MIN, (double) INT_MAX, number);
    }
    if (value.isString() && StateTree::isDecimalNumberText (value.toString(), true))
        return StateTree::readInt (value, key.defaultValue);
    return settingInt (settings, key);
}

/** The RECEIVE cell's menu: the melodic focus item, the input channel and the tour's items. */
void showFlowReceiveMenu (OstrelEditor& editor)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&editor.getLookAndFeel());
    editor.addFlowFocusItem (menu, Gui::FlowStrip::melodic, Gui::FlowStrip::receive);
    Gui::buildInputChannelMenu (editor.engine, menu);

    // The RECEIVE column spans the three rows unless the strip is one compact row.
    auto column = editor.flowStrip.stageX (Gui::FlowStrip::receive);
    if (! editor.flowStrip.compact)
        column = column.withY (14).withHeight (45);
    const auto area = column + editor.flowStrip.getScreenPosition();
    Gui::addTutorialItem (menu, editor.flowStrip, area.getCentre());

    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (&editor.flowStrip).withTargetScreenArea (area),
                        ostrel::menu::Trigger::contextClick,
                        [weak = juce::WeakReference<OstrelEditor> (&editor)] (int result)
                        {
                            if (weak != nullptr && result != 0)
                                Gui::applyInputChannelChoice (weak->engine, result);
                        });
}
} // namespace

//==============================================================================
OstrelEditor::DefaultLookAndFeelInstaller::DefaultLookAndFeelInstaller() : lookAndFeel (ostrel::sharedLookAndFeel())
{
    juce::Desktop::getInstance().setDefaultLookAndFeel (lookAndFeel.get());
}

OstrelEditor::DefaultLookAndFeelInstaller::~DefaultLookAndFeelInstaller()
{
    // Before the look-and-feel itself can go.
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
}

std::shared_ptr<ostrel::SliderLookAndFeel_V4> OstrelEditor::sharedSliderLookAndFeel()
{
    static std::atomic_flag busy = ATOMIC_FLAG_INIT;
    static std::weak_ptr<ostrel::SliderLookAndFeel_V4> kept;
    return sharedInstance (busy, kept);
}

std::shared_ptr<OstrelEditor::DefaultLookAndFeelInstaller> OstrelEditor::sharedLookAndFeelInstaller()
{
    static std::atomic_flag busy = ATOMIC_FLAG_INIT;
    static std::weak_ptr<DefaultLookAndFeelInstaller> kept;
    return sharedInstance (busy, kept);
}

//==============================================================================
OstrelEditor::OstrelEditor (OstrelEngine& engineToShow)
    : juce::AudioProcessorEditor (engineToShow.processor),
      engine (engineToShow),
      contextClickCatcher (this),
      lookAndFeel (ostrel::sharedLookAndFeel()),
      sliderLookAndFeel (sharedSliderLookAndFeel()),
      lookAndFeelInstaller (sharedLookAndFeelInstaller()),
      hoverBubbleManager (*this),
      rightDock (engine, *sliderLookAndFeel),
      macroPanel (engine, *lookAndFeel),
      macroResizer (&macroLayout, 1, false),
      keyboardPanel (engine.visualKeyboard.getKeyboardState()),
      tutorialContextClicks (this),
      flowStrip (engine),
      topToolbarFactory (engine, this),
      bottomToolbarFactory (engine, this)
{
    auto& makers = ostrel::editor::bondSurfaceMakers();
    if (makers.trackBand)
        bondTrackBand = makers.trackBand (*this);
    if (makers.receivingVeil)
        receivingVeil = makers.receivingVeil (*this);
    if (receivingVeil != nullptr)
        receivingVeil->setTitle ("Nothing is receiving");

    ++constructionDepth;
    setOpaque (true);
    setWantsKeyboardFocus (true);

    // Commands and their keys.
    commandManager.registerAllCommandsForTarget (this);
    commandManager.setFirstCommandTarget (this);
    addKeyListener (commandManager.getKeyMappings());
    addMouseListener (this, true);

    topToolbarFactory.addChangeListener (this);
    bottomToolbarFactory.addChangeListener (this);

    // What the bottom toolbar's items ask of the window; the factory lives and dies with it.
    auto& hooks = bottomToolbarFactory.hooks;
    hooks.refreshToolbarFromDisk = [this] { refreshToolbarFromDisk(); };
    hooks.markPresetModified = [this] { markPresetModified(); };
    hooks.setPatternTarget = [this] (int target) { setPatternTarget ((unsigned int) juce::jmax (0, target)); };
    hooks.openAlgorithmicGeneratorPanel = [this] { openAlgorithmicGeneratorPanel(); };
    hooks.syncDieFace = [this] (int face) { rightDock.mainPanel.laneChips.stepsPanel.getAutomationControls().syncDieFace (face); };
    hooks.sidePanelState = [this]
    {
        if (rightDock.dock.getEntries().empty())
            return 0;
        return rightDock.sidePanelsHidden ? 1 : 2;
    };
    // A lane is in use while it is assigned to a part; its steps are the pass lane's length.
    hooks.automationLaneSteps = [this] (int lane)
    {
        if (lane < 1 || lane > 32)
            return 0;
        const auto tree = ostrel::laneEdit::findAutomationLane (engine.state, "automat" + juce::String (lane));
        if (! tree.isValid() || (int) tree.getProperty ("sequencer", 127) == 127)
            return 0;
        return engine.laneLengthNow_ (lane + 10);
    };

    topToolbar.addDefaultItems (topToolbarFactory);
    topToolbarFactory.refreshTransportTexts();
    topToolbar.setStyle (juce::Toolbar::iconsWithText);
    addAndMakeVisible (topToolbar);
    addAndMakeVisible (flowStrip);

    setUpHeightLadder();
    setUpWidthLadder();
    restoreShownOrder();

    if (bondTrackBand != nullptr)
        addChildComponent (*bondTrackBand);
    Gui::hoverBubblesEnabled = settings() == nullptr
                               || settings()->getBoolValue (ostrel::settings::hoverBubbles.name,
                                                            ostrel::settings::hoverBubbles.defaultValue);

    hoverBubbleManager.valueLineHook = [this] (juce::Component& component) -> juce::String
    {
        if (auto* target = dynamic_cast<MacroTarget*> (&component))
            return Gui::macroInfluenceText (engine, target->parameterId(), {});
        return {};
    };
    hoverBubbleManager.registerInfo (flowStrip, [this] (juce::Point<int> point)
    {
        Gui::HoverBubbleManager::Info info;
        int row = 0, stage = 0;
        if (flowStrip.cellAt (point, row, stage))
        {
            info.title = flowStrip.routeDescription (row, stage, info.holds, info.holdSeverities);
            info.anchor = flowStrip.cellArea (row, stage);
        }
        return info;
    });

    flowStrip.onStageMenu = [this] (juce::Point<int> screenPoint, Gui::FlowStrip::Row row, Gui::FlowStrip::Stage stage)
    {
        juce::PopupMenu menu;
        addFlowFocusItem (menu, row, stage);
        ostrel::menu::addCommandItem (menu, &commandManager, ostrel::commands::flowCompactRow,
                                      ostrel::menu::markIds::none, "Compact row");
        ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPoint), ostrel::menu::Trigger::contextClick, {});
    };
    // A popup click on RECEIVE offers the input channel; on SEND, in a bond, the part's bond
    // channels. A plain click goes on to the cell click.
    flowStrip.onReceiveClick = [this] (bool popup)
    {
        if (! popup)
            return false;
        showFlowReceiveMenu (*this);
        return true;
    };
    flowStrip.onSendClick = [this] (Gui::FlowStrip::Row row, bool popup)
    {
        if (! popup || ! Gui::isInBond (engine))
            return false;
        showBondChannelMenu (row, ostrel::menu::Trigger::contextClick);
        return true;
    };
    flowStrip.onStageClick = [this] (Gui::FlowStrip::Row row, Gui::FlowStrip::Stage stage) { flowStageClicked (row, stage); };
    // Fill the strip's texts now, so its first second does not read "nothing yet" on every row.
    flowStrip.refresh();

    bottomToolbar.addDefaultItems (bottomToolbarFactory);
    bottomToolbar.setStyle (juce::Toolbar::iconsWithText);
    refreshTransportControls();
    refreshToolbarFromDisk();
    addAndMakeVisible (bottomToolbar);

    engine.undoManager.addChangeListener (this);
    engine.addChangeListener (this);
    engine.state.addListener (this);
    engine.addViewListener (*this);

    addAndMakeVisible (macroPanel);
    macroPanel.onMacroTouched = [this] (int macro, bool clicked, int clicks) { macroTouched (macro, clicked, clicks); };
    macroPanel.laneColourFor = [] (int lane)
    {
        if (lane >= 0 && lane < (int) std::size (sequencerLaneColours))
            return juce::Colour (sequencerLaneColours[lane]);
        return Gui::laneColour (lane);
    };
    for (int n = 1; n <= MacroPanel::macroCount; ++n)
        macroPanel.dragHandles[(size_t) (n - 1)].setup (this, n, &engine);

    addAndMakeVisible (macroResizer);
    macroPanelHeight = settings() != nullptr ? settingInt (settings(), ostrel::settings::macroPanelHeight) : 130;
    macroLayout.setItemLayout (0, 20, 146, macroPanelHeight);
    macroLayout.setItemLayout (1, 5, 5, 5);
    macroLayout.setItemLayout (2, -0.1, -1.0, -1.0);

    addAndMakeVisible (rightDock);
    if (receivingVeil != nullptr)
        addChildComponent (*receivingVeil);
    if (auto* veil = dynamic_cast<Gui::ReceivingVeil*> (receivingVeil.get()))
    {
        veil->part = -1;
        veil->situationOf = [this] (int part) { return soundSituationOf (part); };
        veil->onAction = [this] (const Gui::SoundSituation& situation) { fixSoundSituation (situation); };
        hoverBubbleManager.registerInfo (*veil, [veil] (juce::Point<int>)
                                         {
                                             Gui::HoverBubbleManager::Info info;
                                             info.title = veil->getTooltip();
                                             if (info.title.isNotEmpty())
                                                 info.anchor = veil->labelBounds();
                                             return info;
                                         });
    }

    rightDock.onClosePanel = [this] (const juce::String& id) { closeSidepanelById (id); };
    // A chapter the tour's link asks for is shown in the manual's own side panel, opened if it
    // was closed; a view change, like the tour's other panels, that takes no undo step. It comes
    // after the tour has ended and put the window back, so the panel makes its room as the menu's
    // would, from the window the user had.
    rightDock.manualPanel.onRevealRequest = [this] { revealSidepanel (views().showManual_, "manual"); };
    rightDock.onPanelMenu = [this] (juce::Rectangle<int> area, juce::Component* content, ostrel::menu::Trigger trigger)
    { showPanelHeaderMenu (area, content, trigger); };

    addAndMakeVisible (keyboardPanel);
    keyboardPanel.keyboard.channel13Colour = [&keys = engine.visualKeyboard] (int note) -> std::optional<juce::Colour>
    {
        if (note < 0 || note > 127)
            return std::nullopt;
        if (const auto argb = keys.getKeyColour (note); argb != 0)
            return juce::Colour (argb);
        return std::nullopt;
    };

    addChildComponent (tutorialOverlay);
    // The tour takes every key while it shows, also when it starts as a menu closes and the
    // window hears only later that it holds the keys again.
    keyboardFocus.keepFocusOf (tutorialOverlay);
    addMouseListener (&tutorialContextClicks, true);

    ostrel::menu::contextMenuHook() = Gui::tutorialMenuHook;

    // Texts the look-and-feel queued while no editor listened come out first, in order.
    lookAndFeel->iconErrorSinkOwner = this;
    lookAndFeel->iconErrorSink = [] (const juce::String& text) { Utility::log ("%s", text.toRawUTF8()); };
    for (const auto& queued : lookAndFeel->iconErrors)
        lookAndFeel->iconErrorSink (queued);
    lookAndFeel->iconErrors.clear();

    addAndMakeVisible (toastLayer);
    addAndMakeVisible (contextClickCatcher);

    wireStepsPanel();
    refreshPanelsFromState();

    engine.repaintRequested.store (true);
    // A size from outside is taken within what a window edge can be; the limits below raise it.
    const auto remembered = rememberedSize();
    const int width = juce::jlimit (ostrel::settings::windowWidth.minimum, ostrel::settings::windowWidth.maximum, remembered.x);
    const int height = juce::jlimit (ostrel::settings::windowHeight.minimum, ostrel::settings::windowHeight.maximum, remembered.y);
    setSize (width, height);
    setResizable (true, true);
    applyResizeLimits();

    updateBondSurface();
    if (getWidth() != width || getHeight() != height)
        refreshAllViews();

    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0x00FFFFFFu));
    startTimerHz (refreshRateHz);

    // The app saves its state and settings after the quit notice: a tour still on screen ends
    // first, so what is saved is the user's own view, not the tour's demonstration of it.
    tourQuitNoticeId = ostrel::platform::registerTerminationCallback ([weak = juce::Component::SafePointer<OstrelEditor> (this)]
    {
        if (weak != nullptr)
            weak->endTourBeforeSaving();
    });

    if (isStandalone())
    {
        // The standalone window holds the editor only after it was built.
        juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<OstrelEditor> (this)]
        {
            if (weak != nullptr)
                if (auto* top = weak->getTopLevelComponent(); top != nullptr && top != weak.getComponent())
                    top->toFront (true);
        });
    }

    // The material a first open writes is the editor's own, not an edit of the preset.
    if (StateTree::intProperty (engine.state, ostrel::ids::virgin, 0) == 1)
        initialiseFirstOpen();

    --constructionDepth;
}

OstrelEditor::~OstrelEditor()
{
    ostrel::platform::removeTerminationCallback (tourQuitNoticeId);
    // A tour closed with the editor puts its view back while every panel it touched still lives.
    endTourBeforeSaving();

    if (lookAndFeel->iconErrorSinkOwner == this)
    {
        lookAndFeel->iconErrorSinkOwner = nullptr;
        lookAndFeel->iconErrorSink = nullptr;
    }

    if (auto* top = watchedTop.getComponent())
        top->removeComponentListener (this);
    removeMouseListener (&tutorialContextClicks);
    removeKeyListener (commandManager.getKeyMappings());
    if (auto* host = keyMappingsHost.getComponent())
        host->removeKeyListener (commandManager.getKeyMappings());
    removeMouseListener (this);

    engine.undoManager.removeChangeListener (this);
    engine.removeChangeListener (this);
    topToolbarFactory.removeChangeListener (this);
    bottomToolbarFactory.removeChangeListener (this);
    unwireStepsPanel();
    engine.removeViewListener (*this);

    engine.state.removeListener (this);

    // The items refer to their factories, which are still alive here.
    topToolbar.clear();
    bottomToolbar.clear();
    stopTimer();
}

//==============================================================================
void OstrelEditor::setUpHeightLadder()
{
    heightLadder.add ({ "keyboard", 1, false, [this] (int)
    {
        return flagValue (views().showKeyboard_) != 0 ? std::vector<int> { 80 } : std::vector<int>();
    } });
    heightLadder.add ({ "macros", 4, false, [this] (int)
    {
        if (flagValue (views().showMacros_) == 0)
            return std::vector<int>();
        return std::vector<int> { macroPanelHeight < 2 ? 6 : macroPanelHeight + 5 };
    } });
    heightLadder.add ({ "leds", 7, true, [this] (int)
    {
        if (flagValue (views().showAspects_) == 2 || flagValue (views().monoLane_) < 0)
            return std::vector<int> { 150, 15 };
        return std::vector<int> { 15 };
    } });
    heightLadder.add ({ "flowStrip", 5, false, [this] (int)
    {
        switch (flowStripMode())
        {
            case 0: return std::vector<int>();
            case 2: return std::vector<int> { 34 };
            default: return std::vector<int> { 28, 34 };
        }
    } });
}

void OstrelEditor::setUpWidthLadder()
{
    widthLadder.add ({ "sidePanel", 2, false, [this] (int offered)
    {
        return rightDock.widthLadder (rightDock.getWidth() + offered);
    } });
    widthLadder.add ({ "gutter", 6, false, [this] (int)
    {
        const bool shown = flagValue (views().showEditor_) != 0 || flagValue (views().showGutter_) != 0;
        return shown ? std::vector<int> { 140 } : std::vector<int>();
    } });
    widthLadder.add ({ "editor", 4, false, [this] (int)
    {
        return flagValue (views().showEditor_) != 0 ? std::vector<int> { 355 } : std::vector<int>();
    } });
}

void OstrelEditor::applyResizeLimits()
{
    setResizeLimits (minimumWindowWidth(), minimumHeight, INT_MAX, INT_MAX);
}

juce::Point<int> OstrelEditor::rememberedSize() const
{
    return { rememberedEdge (engine.state, "windowWidth", settings(), ostrel::settings::windowWidth),
             rememberedEdge (engine.state, "windowHeight", settings(), ostrel::settings::windowHeight) };
}

//==============================================================================
Service::StateBindings& OstrelEditor::views() const
{
    jassert (engine.stateBindings != nullptr);
    return *engine.stateBindings;
}

int OstrelEditor::flowStripMode() const
{
    return juce::jlimit (0, 2, flagValue (views().showFlowStrip_));
}

ostrel::SettingsFile* OstrelEditor::settings() const
{
    return engine.globalSettings.getUserSettings();
}

bool OstrelEditor::isStandalone() const
{
    return engine.processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

