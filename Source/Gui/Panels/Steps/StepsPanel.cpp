#include "Gui/Panels/Steps/StepsPanel.h"

#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "Gui/Panels/MainPanel.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Sequencer/LaneFiring.h"
#include "Sequencer/PassLanes.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/LaneTrees.h"
#include "Service/State/StateTree.h"
#include "Style/Abbreviation.h"
#include "Style/Menus.h"
#include "Style/TextMeasure.h"
#include "Utility/SettingsKeys.h"

#include <cmath>
#include <numeric>

namespace Gui
{
namespace
{
namespace ids = StateTree::ids;

constexpr int firstAutomationLane = 11, lastLane = 42, freeBinding = 127;

const char* const melodicLaneNames[] = { "Mute",   "Device", "Accent", "Slide", "Ratchet", "Length",
                                         "Octave", "Phrase", "Key",    "Velocity", "Entropy" };

int wrapStep (std::int64_t step, int length) noexcept
{
    return (int) (((step % length) + length) % length);
}

constexpr int octaveCellLane = 6, keyCellLane = 8, entropyCellLane = 10;
constexpr juce::uint32 cellDefaultGrey = 0xff808080;

/** How far a cell of strength |v| fades toward its fade colour: 0 at full strength, 1 at a
    hundredth or less, on a logarithmic scale between. */
float cellFade (float v) noexcept
{
    const float a = std::abs (v);
    if (! std::isfinite (a) || a <= 0.01f)
        return 1.0f;
    // log10 (x) / 2 is the logarithm to base 100; in this form a tenth gives exactly one half.
    return 1.0f - std::log10 (100.0f * a) * 0.5f;
}
} // namespace

//==============================================================================
void ScrollBar::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onContextMenu)
            onContextMenu();
        return;
    }
    juce::ScrollBar::mouseDown (e);
}

void ScrollBar::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto sideways = wheel;
    if (sideways.deltaX == 0.0f && sideways.deltaY != 0.0f)
        sideways.deltaX = sideways.deltaY;
    juce::ScrollBar::mouseWheelMove (e, sideways);
}

void PagerLabel::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && onContextMenu)
        onContextMenu();
}

juce::String joinWithAnd (const juce::StringArray& items)
{
    if (items.size() <= 1)
        return items.joinIntoString ({});
    juce::StringArray head (items);
    head.remove (head.size() - 1);
    return head.joinIntoString (", ") + " and " + items[items.size() - 1];
}

//==============================================================================
StepsPanel::StepsPanel (OstrelEngine& e)
    : engine (e),
      deviationLeds (e, *this),
      melodicPanel (e, *this),
      rhythmPanel (e, *this),
      chordPanel (e, *this),
      chordDeviationRows (e, *this),
      automationPanel (e, *this),
      rhythmDeviationRows (e, *this),
      deviationEditor (e, *this),
      deviationPanel (e, *this),
      automationControls (e),
      rangeStrip (e)
{
    scrollBarListener.moved = [this] (juce::ScrollBar* bar, double start)
    {
        if (bar != &scrollBar)
            return;
        const int v = std::max (0, juce::roundToInt (start));
        const int pages = std::max (1, grid.valid ? grid.pageCount : 1);
        pageIndex[(size_t) viewIndex()] = std::min (pages - 1, v % pages);
        bool running = false;
        if (transportPlaying (running))
            followPlaying = false;
        repaint();
        if (! running)
            setPreviewPass (v / pages);
        pagerCache = {};
    };
    scrollBar.addListener (&scrollBarListener);
    scrollBar.onContextMenu = [this] { showPagerMenu (juce::Desktop::getMousePosition(), -1); };
    addAndMakeVisible (scrollBar);
    scrollBar.getProperties().set ("ostrelContextRoute", 0);

    pagerLabel.setName ("current pass");
    pagerLabel.setText ({}, juce::dontSendNotification);
    pagerLabel.setColour (juce::Label::textColourId, juce::Colour (0xff808080));
    pagerLabel.setFont (juce::Font (12.0f));
    pagerLabel.setJustificationType (juce::Justification::centred);
    // The label is as wide as the lane-name column, which a narrow view makes narrower than
    // "page 1 of 8 - pass 1 of 16": the text squeezes before it is cut short.
    pagerLabel.setMinimumHorizontalScale (0.5f);
    pagerLabel.onContextMenu = scrollBar.onContextMenu;
    addAndMakeVisible (pagerLabel);

    for (auto* panel : lanePanels())
        panel->setGrid (&grid);

    addAndMakeVisible (deviationLeds);
    addAndMakeVisible (melodicPanel);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &automationPanel, &rhythmPanel, &chordPanel,
                                                                        &chordDeviationRows, &rhythmDeviationRows,
                                                                        &deviationEditor, &deviationPanel, &rangeStrip })
        addChildComponent (c);
    addChildComponent (automationControls);

    AutomationChipCallbacks callbacks;
    callbacks.onShow = [this] (int lane) { setShownAutomationLane (lane, true); };
    callbacks.onRowChanged = [this] { refreshAddButton(); };
    callbacks.onDisconnect = [this] (int lane) { disconnectAutomationLane (lane); };
    callbacks.pasteHost = this;
    automationChipStrip = std::make_unique<ChipStrip> (makeAutomationChipModel (engine, std::move (callbacks)));
    automationChipStrip->packed = true;
    automationChipStrip->maxChipWidth = 160.0f;
    automationChipStrip->setTitle ("Automation lanes");
    addChildComponent (*automationChipStrip);

    addLaneButton.setName ("Add automation");
    addLaneButton.setButtonText ("Add automation");
    addLaneButton.setTitle ("Add automation lane");
    addLaneButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addLaneButton.setWantsKeyboardFocus (false);
    addLaneButton.onClick = [this] { followSelectionAutomationLane(); };
    addChildComponent (addLaneButton);

    automationPanel.setControls (&automationControls);
    automationControls.channelText (viewValue (ids::shownAutomationLane));
    automationControls.refresh();

    constructing = true;
    int setting = ostrel::settings::pageSteps.defaultValue;
    if (auto* file = engine.globalSettings.getUserSettings())
        setting = file->getIntValue (ostrel::settings::pageSteps.name, setting);
    if (const int snapped = pageSizeFor (setting); snapped != pageSizeSetting)
    {
        pageSizeSetting = snapped;
        pagerCache = {};
    }

    // The view as the state holds it, clamped by the setters and not saved.
    // A stored mono lane past the melodic lanes is brought into range (a caller's is ignored).
    setMonoLane (std::min (viewValue (ids::monoLane), 10), false);
    const bool deviationWasOn = viewValue (ids::showDeviation) != 0;
    setFocusLane (viewValue (ids::focusLane), false);
    setShowAutomation (viewValue (ids::showAutomation) != 0, false);
    setShowDeviation (deviationWasOn, false);
    setShowRhythm (viewValue (ids::showRhythm) != 0, false);
    setShowChord (viewValue (ids::showChord) != 0, false);
    // The selections are clamped in place without touching the settings file.
    auto& b = *engine.stateBindings;
    store (b.shownAutomationLane_, juce::jlimit (-1, lastLane, viewValue (ids::shownAutomationLane) < firstAutomationLane
                                                                    ? -1
                                                                    : viewValue (ids::shownAutomationLane)));
    store (b.currentRhythmVoice_, juce::jlimit (0, 20, viewValue (ids::currentRhythmVoice)));
    store (b.currentRhythmDeviation_, juce::jlimit (0, 3, viewValue (ids::currentRhythmDeviation)));
    store (b.currentChordDeviation_, juce::jlimit (0, 5, viewValue (ids::currentChordDeviation)));
    constructing = false;
    resized();
}

StepsPanel::~StepsPanel()
{
    scrollBar.removeListener (&scrollBarListener);
}

std::vector<GridLanePanel*> StepsPanel::lanePanels()
{
    return { &deviationLeds,   &melodicPanel,        &rhythmPanel,    &chordPanel,
             &chordDeviationRows, &automationPanel, &rhythmDeviationRows, &deviationEditor };
}

void StepsPanel::paint (juce::Graphics&) {}

//==============================================================================
// View values

int StepsPanel::viewValue (const juce::Identifier& property) const
{
    auto& b = *engine.stateBindings;
    for (auto [id, value] : { std::pair { &ids::showEditor, &b.showEditor_ },
                              std::pair { &ids::showGutter, &b.showGutter_ },
                              std::pair { &ids::showAspects, &b.showAspects_ },
                              std::pair { &ids::showAutomation, &b.showAutomation_ },
                              std::pair { &ids::showDeviation, &b.showDeviation_ },
                              std::pair { &ids::showRhythm, &b.showRhythm_ },
                              std::pair { &ids::showChord, &b.showChord_ },
                              std::pair { &ids::monoLane, &b.monoLane_ },
                              std::pair { &ids::focusLane, &b.focusLane_ },
                              std::pair { &ids::shownAutomationLane, &b.shownAutomationLane_ },
                              std::pair { &ids::currentRhythmVoice, &b.currentRhythmVoice_ },
                              std::pair { &ids::currentRhythmDeviation, &b.currentRhythmDeviation_ },
                              std::pair { &ids::currentChordDeviation, &b.currentChordDeviation_ } })
        if (*id == property)
            return ostrel::loadCached (*value);
    jassertfalse;
    return 0;
}

void StepsPanel::store (ostrel::CachedInt& value, int v)
{
    // No undo step: the view is not part of what the user undoes. While the panel is built, a
    // value that already reads the same is left alone, so that showing a state never writes it.
    if (constructing && ostrel::loadCached (value) == v)
        return;
    value.setValue (AtomicWrapper<int> (v), nullptr);
}

void StepsPanel::saveSetting (const char* key, int value, bool save)
{
    if (! save)
        return;
    if (auto* file = engine.globalSettings.getUserSettings())
        file->setValue (key, value);
}

void StepsPanel::relayoutEditorPanels()
{
    // Only inside an editor: the side columns line their rows up with the grid's lanes.
    if (Gui::EditorServices::of (*this) == nullptr)
        return;
    if (auto* main = findParentComponentOfClass<MainPanel>())
    {
        main->deviceControls.resized();
        main->laneParams.resized();
    }
}

void StepsPanel::refreshDeviationAndAutomationControls()
{
    deviationPanel.layoutThresholds (viewValue (ids::showDeviation), viewValue (ids::focusLane),
                                     viewValue (ids::showRhythm), viewValue (ids::currentRhythmVoice),
                                     viewValue (ids::currentRhythmDeviation), viewValue (ids::showChord),
                                     viewValue (ids::currentChordDeviation));
    const bool deviation = viewValue (ids::showDeviation) == 1;
    const int shown = viewValue (ids::shownAutomationLane);
    for (int i = 0; i < 32; ++i)
    {
        auto& slider = *rangeStrip.sliders[(size_t) i];
        const bool on = ! deviation && i + firstAutomationLane == shown;
        if (on && ! slider.isVisible())
            rangeStrip.setLane (shown, slider);
        slider.setVisible (on);
    }
}

int StepsPanel::selectionSequencer() const
{
    if (viewValue (ids::showChord) == 1)
        return 32;
    if (viewValue (ids::showRhythm) == 1)
        return 16 + viewValue (ids::currentRhythmVoice);
    return 0;
}

int StepsPanel::automationBinding (int lane) const
{
    if (lane < firstAutomationLane || lane > lastLane || engine.stateBindings == nullptr)
        return -1;
    return ostrel::loadCached (engine.stateBindings->automationTargets_[(size_t) (lane - firstAutomationLane)].sequencer);
}

int StepsPanel::laneFollowingSelection() const
{
    const int sequencer = selectionSequencer();
    for (int lane = firstAutomationLane; lane <= lastLane; ++lane)
        if (automationBinding (lane) == sequencer)
            return lane;
    return -1;
}

int StepsPanel::freeAutomationLanes() const
{
    int free = 0;
    for (int lane = firstAutomationLane; lane <= lastLane; ++lane)
        free += automationBinding (lane) == freeBinding ? 1 : 0;
    return free;
}

void StepsPanel::refreshAddButton()
{
    addLaneButton.setEnabled (freeAutomationLanes() > 0);
}

void StepsPanel::followSelectionAutomationLane()
{
    if (const int lane = engine.assignAutomationLane (selectionSequencer()); lane >= 0)
        setShownAutomationLane (lane, true);
    refreshAddButton();
}

bool StepsPanel::automationTargetSetUp (int kind, int number) noexcept
{
    return automationLaneHasTarget (kind, number);
}

juce::String StepsPanel::automationLabel (int lane) const
{
    if (automationChipStrip != nullptr && automationChipStrip->model.label)
        return automationChipStrip->model.label (lane);
    return "Auto " + juce::String (lane - 10);
}

bool StepsPanel::automationLaneSetUp (int lane) const
{
    if (lane < firstAutomationLane || lane > lastLane || engine.stateBindings == nullptr)
        return false;
    const auto& target = engine.stateBindings->automationTargets_[(size_t) (lane - firstAutomationLane)];
    return automationTargetSetUp (ostrel::loadCached (target.type), ostrel::loadCached (target.number));
}

juce::String StepsPanel::automationLaneName (int lane, const juce::String& fallback) const
{
    if (lane < firstAutomationLane || lane > lastLane || ! automationLaneSetUp (lane))
        return fallback;
    const auto label = automationLabel (lane);
    return label.isNotEmpty() ? label : fallback;
}

void StepsPanel::disconnectAutomationLane (int lane)
{
    if (lane < firstAutomationLane || lane > lastLane || engine.stateBindings == nullptr)
        return;
    auto& b = *engine.stateBindings;
    auto* undo = &engine.undoManager;
    const juce::String id (engine.passLaneNames.laneIds[(size_t) lane]);
    undo->beginNamedTransaction ("automation-disconnect", {});

    ostrel::removeAutomationLane (engine.state, id, undo);
    ostrel::laneEdit::getOrCreateAutomationLane (engine.state, id, undo);
    b.connectAutomationTarget_ (b.automationTargets_[(size_t) (lane - firstAutomationLane)], id);
    ostrel::removeDeviationLane (engine.state, id, undo);
    ostrel::getOrCreateDeviationLane (engine.state, id, undo);
    b.connectLane_ (lane, id);

    for (int step = 0; step < 128; ++step)
        for (const bool sideB : { false, true })
            engine.setLaneStepValue (step, lane, 0, sideB);

    // The lane's seven pass parameters: the six pass fields and its baseline.
    juce::StringArray parameterIds;
    for (const auto& field : ostrel::passLaneFields)
        parameterIds.add (juce::String (engine.passLaneNames.prefixes[(size_t) lane]) + ":" + field.suffix);
    parameterIds.add (engine.passLaneNames.parameterId (lane, ostrel::baselineParameter));
    for (const auto& parameterId : parameterIds)
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (engine.apvts.getParameter (parameterId)))
            engine.setParameterValue (parameterId, parameter->convertFrom0to1 (parameter->getDefaultValue()));
    // A macro aimed at one of the lane's parameters would keep driving a lane that is gone.
    for (auto& macro : engine.macroValues)
        if (parameterIds.contains (macro.target.get(), true))
        {
            macro.target = juce::String();
            macro.label = juce::String();
        }
    engine.noteTreeChange_ (true);

    if (laneFollowingSelection() != viewValue (ids::shownAutomationLane))
        setShownAutomationLane (laneFollowingSelection(), true);
    automationControls.resized();
    refreshAddButton();
}

HoverBubbleManager::Info StepsPanel::automationChipHoverInfo (juce::Point<int> point)
{
    HoverBubbleManager::Info info;
    if (automationChipStrip == nullptr || ! automationChipStrip->model.ids)
        return info;
    const auto lanes = automationChipStrip->model.ids();
    const int index = automationChipStrip->chipIndexAt ((float) point.x);
    if (index < 0)
        return info;
    const int lane = lanes[index];
    if (lane < firstAutomationLane || lane > lastLane)
        return info;
    const int n = lane - 10;
    const auto plain = "Auto " + juce::String (n);
    const auto label = automationLabel (lane);
    if (label != plain)
        info.holds.add ("automation " + juce::String (n));
    if (lane == viewValue (ids::shownAutomationLane))
        info.holds.add ("shown");
    if (engine.stateBindings != nullptr && ! automationLaneSetUp (lane))
        info.holds.add ("not set up yet");
    info.title = (label == plain ? "Automation " + juce::String (n) : label) + "\ncontext menu: disconnect";
    info.anchor = automationChipStrip->layoutChips (lanes)[index].toNearestInt();
    return info;
}

void StepsPanel::setMonoLane (int lane, bool save)
{
    if (lane > 10)
        return;
    lane = std::max (lane, -1);
    store (engine.stateBindings->monoLane_, lane);
    saveSetting (ostrel::settings::stepsPanelMonoLane, lane, save);
    relayoutEditorPanels();
}

void StepsPanel::setFocusLane (int lane, bool save)
{
    lane = juce::jlimit (-1, lastLane, lane);
    store (engine.stateBindings->focusLane_, lane);
    saveSetting (ostrel::settings::stepsPanelFocusLane, lane, save);
    const int mono = viewValue (ids::monoLane);
    if (lane >= 0 && lane <= 10 && mono >= 0 && mono != lane)
        setMonoLane (lane, save);
    if (lane < 0 && viewValue (ids::showDeviation) == 1)
        setShowDeviation (false, save);
    refreshDeviationAndAutomationControls();
    resized();
    automationControls.channelText (viewValue (ids::shownAutomationLane));
    automationControls.refresh();
}

void StepsPanel::setShowAutomation (bool on, bool save)
{
    store (engine.stateBindings->showAutomation_, on ? 1 : 0);
    saveSetting (ostrel::settings::showAutomation.name, on ? 1 : 0, save);
    const int shown = viewValue (ids::shownAutomationLane);
    if (on && (shown < firstAutomationLane || shown > lastLane || automationBinding (shown) != selectionSequencer()))
        setShownAutomationLane (laneFollowingSelection(), false);
    refreshDeviationAndAutomationControls();
    resized();
    relayoutEditorPanels();
}

void StepsPanel::setShowDeviation (bool on, bool save)
{
    if (on && isMelodicView() && viewValue (ids::focusLane) < 0)
    {
        const auto lanes = engine.visibleMelodicDeviationLanes();
        if (lanes.isEmpty())
            on = false;
        else
            setFocusLane (lanes.getFirst(), save);
    }
    store (engine.stateBindings->showDeviation_, on ? 1 : 0);
    saveSetting (ostrel::settings::showDeviation.name, on ? 1 : 0, save);
    refreshDeviationAndAutomationControls();
    resized();
}

void StepsPanel::setShowRhythm (bool on, bool save)
{
    auto& b = *engine.stateBindings;
    store (b.showRhythm_, on ? 1 : 0);
    if (on)
        store (b.showChord_, 0);
    saveSetting (ostrel::settings::showRhythm.name, on ? 1 : 0, save);
    saveSetting (ostrel::settings::showChord.name, viewValue (ids::showChord), save);
    if (on)
    {
        // Every voice of the part counts, hidden ones too: the view only hides them.
        const int voices = engine.rhythmVoiceCount();
        const int voice = viewValue (ids::currentRhythmVoice);
        if (voices > 0 && (voice < 0 || voice >= voices))
            setCurrentRhythmVoice (0);
    }
    if (viewValue (ids::showAutomation) == 1
        && viewValue (ids::shownAutomationLane) != laneFollowingSelection())
        setShownAutomationLane (laneFollowingSelection(), true);
    resized();
}

void StepsPanel::setShowChord (bool on, bool save)
{
    auto& b = *engine.stateBindings;
    store (b.showChord_, on ? 1 : 0);
    if (on)
        store (b.showRhythm_, 0);
    saveSetting (ostrel::settings::showRhythm.name, viewValue (ids::showRhythm), save);
    saveSetting (ostrel::settings::showChord.name, on ? 1 : 0, save);
    if (viewValue (ids::showAutomation) == 1
        && viewValue (ids::shownAutomationLane) != laneFollowingSelection())
        setShownAutomationLane (laneFollowingSelection(), true);
    resized();
}

void StepsPanel::setShownAutomationLane (int lane, bool save)
{
    lane = lane < firstAutomationLane ? -1 : std::min (lane, lastLane);
    store (engine.stateBindings->shownAutomationLane_, lane);
    saveSetting (ostrel::settings::stepsPanelShownAutomationLane, lane, save);
    refreshDeviationAndAutomationControls();
    resized();
    automationControls.channelText (lane);
    automationControls.refresh();
    automationControls.resized();
    relayoutEditorPanels();
}

void StepsPanel::setCurrentRhythmVoice (int voice)
{
    voice = juce::jlimit (0, 20, voice);
    store (engine.stateBindings->currentRhythmVoice_, voice);
    saveSetting (ostrel::settings::currentRhythmVoice, voice, true);
    if (viewValue (ids::showAutomation) == 1 && viewValue (ids::showRhythm) == 1
        && viewValue (ids::shownAutomationLane) != laneFollowingSelection())
        setShownAutomationLane (laneFollowingSelection(), true);
    resized();
}

void StepsPanel::setCurrentRhythmDeviation (int lane)
{
    lane = juce::jlimit (0, 3, lane);
    store (engine.stateBindings->currentRhythmDeviation_, lane);
    saveSetting (ostrel::settings::currentRhythmDeviation, lane, true);
    resized();
    relayoutEditorPanels();
}

void StepsPanel::setCurrentChordDeviation (int lane)
{
    lane = juce::jlimit (0, 5, lane);
    store (engine.stateBindings->currentChordDeviation_, lane);
    saveSetting (ostrel::settings::currentChordDeviation, lane, true);
    resized();
    relayoutEditorPanels();
}

int StepsPanel::viewIndex() const
{
    if (viewValue (ids::showChord) == 1)
        return 2;
    return viewValue (ids::showRhythm) == 1 ? 1 : 0;
}

bool StepsPanel::isMelodicView() const
{
    return viewIndex() == 0;
}

bool StepsPanel::automationShowsPartLane() const
{
    const int binding = automationBinding (viewValue (ids::shownAutomationLane));
    return viewValue (ids::showAutomation) == 1 && binding >= 16 && binding <= 47;
}

//==============================================================================
// The shared grid

int StepsPanel::pageSizeFor (int setting) noexcept
{
    return setting < 32 ? 16 : setting < 64 ? 32 : setting < 128 ? 64 : 128;
}

juce::Font StepsPanel::laneLabelFont (float rowHeight)
{
    return juce::Font (std::max (0.1f, std::min (0.6f * rowHeight, 13.0f)));
}

float StepsPanel::gutterWidthFor (int panelHeight, int showAspects, int monoLane, float widestLabel) noexcept
{
    const int rows = showAspects == 2 ? 23 : monoLane >= 0 ? 13 : 23;
    const float r = (float) std::max (panelHeight - 16, 1) / (float) rows;
    const float a = std::max (0.0f, std::min (25.2f, r)), b = std::max (0.0f, std::min (56.0f, r));
    const float base = std::max (5.0f * (2.0f / 3.0f) * a + b + 4.0f, 1.5f * b + 6.0f);
    return std::min (140.0f, base + std::max (widestLabel, 0.0f));
}

void StepsPanel::setGutterSuppressed (bool suppressed)
{
    if (suppressed == gutterSuppressed)
        return;
    gutterSuppressed = suppressed;
    resized();
    repaint();
}

float StepsPanel::labelColumnWidth()
{
    if ((viewValue (ids::showEditor) == 0 && viewValue (ids::showGutter) == 0) || gutterSuppressed)
        return 0.0f;
    const int aspects = viewValue (ids::showAspects), mono = viewValue (ids::monoLane);
    const int rows = aspects == 2 ? 23 : mono >= 0 ? 13 : 23;
    const auto font = laneLabelFont ((float) std::max (getHeight() - 16, 1) / (float) rows);
    if (font.getHeight() != gutterCache.fontHeight || gutterCache.names.isEmpty())
    {
        // Measured once per font height: every lane panel's paint asks for the gutter.
        float widest = 0.0f;
        juce::StringArray names;
        for (const auto* name : melodicLaneNames)
        {
            names.add (name);
            const auto ladder = ostrel::abbreviationLadder (name, ostrel::wordByWord);
            widest = std::max (widest, ostrel::textWidth (font, ladder.isEmpty() ? juce::String (name) : ladder[ladder.size() - 1]));
        }
        gutterCache.names = names;
        gutterCache.fontHeight = font.getHeight();
        gutterCache.widest = widest;
    }
    return gutterWidthFor (getHeight(), aspects, mono, gutterCache.widest);
}

int StepsPanel::shownPartLength() const
{
    const auto context = engine.messageThreadLaneContext_();
    if (viewIndex() == 2 && context.snapshot != nullptr)
        return std::max (1, (int) context.snapshot->chordStepCount);
    if (viewIndex() == 1 && context.snapshot != nullptr)
        return context.snapshot->rhythmStepCount > 0 ? (int) context.snapshot->rhythmStepCount : engine.generatorSteps;
    return engine.melodicStepCountNow_();
}

int StepsPanel::playedWindow (int* windowStart) const
{
    int start = 0, length = 0;
    const auto context = engine.messageThreadLaneContext_();
    const auto* snapshot = context.snapshot;
    if (viewValue (ids::showAutomation) == 1 && viewValue (ids::showDeviation) == 0 && isMelodicView()
        && viewValue (ids::shownAutomationLane) > 10)
        length = juce::jlimit (1, 128, engine.melodicStepCountNow_());
    else if (viewIndex() == 2 && snapshot != nullptr && snapshot->chordStepCount > 0)
        length = std::min (128, (int) snapshot->chordStepCount);
    else if (viewIndex() == 1 && snapshot != nullptr && snapshot->rhythmStepCount > 0)
    {
        // The steps macro shortens the rhythm pattern as it does the melodic one.
        const auto window = ostrel::zoomStepWindow (std::min (128, (int) snapshot->rhythmStepCount),
                                                    ostrel::effectiveStepsZoom (context));
        length = window.played;
        start = window.skipped;
    }
    else if (snapshot != nullptr)
        length = ostrel::melodicStepWindow (context, true, &start);
    if (windowStart != nullptr)
        *windowStart = start;
    return std::max (0, length);
}

int StepsPanel::laneRowCount() const
{
    const bool single = viewValue (ids::showAspects) != 2 && viewValue (ids::monoLane) >= 0;
    auto& e = const_cast<OstrelEngine&> (engine);
    if (viewIndex() == 2)
    {
        if (viewValue (ids::showEditor) == 0 && viewValue (ids::showAspects) == 0)
            return 0;
        return single ? 1 : std::max (1, e.visibleChordDeviationLanes().size());
    }
    if (single)
        return 1;
    return std::max (1, viewIndex() == 1 ? e.visibleRhythmDeviationLanes().size() : e.visibleMelodicDeviationLanes().size());
}

bool StepsPanel::transportPlaying (bool& running) const
{
    bool bondPlaying = false;
    std::int64_t position = -1;
    if (engine.followBondTransport (bondPlaying, position))
    {
        running = bondPlaying;
        return bondPlaying;
    }
    running = engine.playing.load();
    return running && engine.running.load();
}

int StepsPanel::playingStep (int length) const
{
    bool running = false;
    if (length <= 0 || ! transportPlaying (running))
        return -1;
    // The chord and rhythm parts scale a bond position by their own speed.
    if (viewIndex() == 2)
        return chordPlayingStep (engine, length);
    if (viewIndex() == 1)
        return rhythmPlayingStep (engine, length);
    bool bondPlaying = false;
    std::int64_t position = -1;
    if (engine.followBondTransport (bondPlaying, position))
        return bondPlaying && position >= 0 ? wrapStep (position, length) : -1;
    const auto step = engine.messageThreadLaneContext_().stepCounter;
    return step >= 0 ? wrapStep (step, length) : -1;
}

namespace
{
int partPlayingStep (const OstrelEngine& engine, int length, bool chord)
{
    if (length <= 0)
        return -1;
    bool bondPlaying = false;
    std::int64_t position = -1;
    if (engine.followBondTransport (bondPlaying, position))
    {
        if (! bondPlaying || position < 0)
            return -1;
        // The bond counts steps at the global speed; the part's own speed scales them.
        const auto* snapshot = engine.messageThreadLaneContext_().snapshot;
        const double rate = chord ? ostrel::chordSpeedFactor (snapshot != nullptr ? snapshot->chordSpeed : -1)
                                  : ostrel::speedFactor (snapshot != nullptr ? snapshot->rhythmSpeed : -1);
        const double speed = ostrel::speedFactor (snapshot != nullptr ? ostrel::speedIndex (snapshot->speed) : -1);
        if (rate != speed && rate > 0.0 && speed > 0.0)
            position = (std::int64_t) std::floor (rate / speed * (double) position);
        return position >= 0 ? wrapStep (position, length) : -1;
    }
    if (engine.stepClock.absoluteStep() < 0)
        return -1;
    if (chord)
        return engine.stepClock.chordValid() ? wrapStep (engine.stepClock.chordAbsoluteStep(), length) : -1;
    return engine.stepClock.rhythmValid() ? wrapStep (engine.stepClock.rhythmAbsoluteStep(), length) : -1;
}
} // namespace

int chordPlayingStep (const OstrelEngine& engine, int length)
{
    return partPlayingStep (engine, length, true);
}

int rhythmPlayingStep (const OstrelEngine& engine, int length)
{
    return partPlayingStep (engine, length, false);
}

GridGeometry StepsPanel::computeGrid (const GridInputs& in) noexcept
{
    GridGeometry g;
    g.gridWidth = std::max (0, in.width - 8);
    g.gridHeight = std::max (0, in.height - 8);
    if (in.length <= 0)
        return g;

    const int len = in.length;
    g.pageSize = pageSizeFor (in.pageSizeSetting);
    const int pages = (len + g.pageSize - 1) / g.pageSize;
    g.pageCount = std::max (1, pages);
    int page = juce::jlimit (0, g.pageCount - 1, in.page);
    if (pages > 1 && in.playingAndFollowing && in.playingStep >= 0)
        page = std::min (g.pageCount - 1, in.playingStep / g.pageSize);
    g.shownPage = page;
    g.firstVisible = page * g.pageSize;
    g.visibleStepCount = std::min (g.pageSize, len - g.firstVisible);

    const int e = in.showAspects == 2 ? 11 : in.monoLane < 0 ? 11 : 1;
    const int shown = ((in.showAspects == 2 || in.monoLane >= 0) && (in.showEditor == 1 || in.showAspects != 0)) ? 1 : 0;
    const int n = std::min (g.pageSize, len);
    const float wPrime = (float) g.gridHeight / (float) (e * shown + 12) * (float) shown;
    const float x = (float) (g.gridWidth / n);
    g.laneRowScale = wPrime <= x ? (float) shown : (float) shown * x / wPrime;

    const float gutter = in.gutter;
    g.columnWidth = (float) std::max ((float) g.gridWidth - gutter, 1.0f) / (float) n;
    g.rowHeight = ((float) g.gridHeight - 16.0f) / ((float) e * g.laneRowScale + 12.0f);
    g.gutterColumns = g.columnWidth > 0.0f ? gutter / g.columnWidth : 0.0f;
    g.leftMargin = ((float) g.gridWidth - ((float) n + g.gutterColumns) * g.columnWidth) * 0.5f;
    g.topMargin = ((float) g.gridHeight - ((float) e * g.laneRowScale + 12.0f) * g.rowHeight) * 0.5f;
    g.gutterWidth = in.gutterShown ? g.columnWidth * g.gutterColumns : 0.0f;
    g.verticalMargin = 16.0f;
    g.inset = (int) std::ceil (((float) g.gridWidth - std::floor (g.columnWidth * (float) n + gutter)) * 0.5f) + 3;
    g.laneRowsBottom = in.laneRowCount > 0
                           ? (int) (g.rowHeight * g.laneRowScale * (float) in.laneRowCount + g.topMargin)
                           : 0;
    g.windowStart = in.windowStart;
    g.stepCount = len;
    g.valid = true;
    return g;
}

void StepsPanel::updateGridGeometry()
{
    GridInputs in;
    in.width = getWidth();
    in.height = getHeight();
    in.length = playedWindow (&in.windowStart);
    if (in.length <= 0)
    {
        grid.valid = false;
        return;
    }

    bool running = false;
    const bool playing = transportPlaying (running);
    if (playing && ! wasPlaying)
        followPlaying = true;
    wasPlaying = playing;

    const int view = viewIndex();
    in.pageSizeSetting = pageSizeSetting;
    in.page = pageIndex[(size_t) view];
    in.playingAndFollowing = playing && followPlaying;
    if (in.playingAndFollowing)
        in.playingStep = playingStep (in.length);
    in.showAspects = viewValue (ids::showAspects);
    in.monoLane = viewValue (ids::monoLane);
    in.showEditor = viewValue (ids::showEditor);
    in.gutterShown = ! (in.showEditor == 0 && viewValue (ids::showGutter) == 0) && ! gutterSuppressed;
    in.laneRowCount = laneRowCount();
    in.gutter = labelColumnWidth();
    if (std::abs (in.gutter - gutterCache.lastWidth) > 0.5f)
    {
        gutterCache.lastWidth = in.gutter;
        repaint();
    }

    grid = computeGrid (in);
    pageIndex[(size_t) view] = grid.shownPage;

    int cycle = 1, pass = 0;
    passPosition (cycle, pass);
    const PagerCache now { grid.shownPage, grid.pageCount, running ? 1 : 0, pass, cycle };
    if (now.page != pagerCache.page || now.pages != pagerCache.pages || now.running != pagerCache.running
        || now.pass != pagerCache.pass || now.cycle != pagerCache.cycle)
    {
        pagerCache = now;
        pagerLabel.setText (pagerText(), juce::dontSendNotification);
    }
}

double StepsPanel::laneRowHeightFor (int width, int height, int length, int pageSizeSetting, int showAspects,
                                     int monoLane, float gutter, double* offset, double* rowHeightOut) noexcept
{
    const int gridWidth = std::max (0, width - 8), gridHeight = std::max (0, height - 8);
    if (length <= 0)
        return 0.0;
    const int n = std::min (pageSizeFor (pageSizeSetting), length);
    const int e = (showAspects == 2 || monoLane < 0) ? 11 : 1;
    const double t = (double) gridHeight / (e + 12);
    const double perColumn = (double) (gridWidth / n);
    const double scale = t <= perColumn ? 1.0 : perColumn / t;
    const double avail = std::max ((double) gridWidth - gutter, 1.0);
    const double rowHeight = (double) gridHeight / (e * scale + 12.0);
    const double laneHeight = scale * rowHeight;
    if (offset != nullptr)
        *offset = laneHeight > avail / n ? (laneHeight - avail / n) * 0.5 : 0.0;
    if (rowHeightOut != nullptr)
        *rowHeightOut = rowHeight;
    return laneHeight;
}

double StepsPanel::laneRowHeight (double* offset, double* gutterWidth, double* rowHeight)
{
    const float g = labelColumnWidth();
    if (gutterWidth != nullptr)
        *gutterWidth = g;
    return laneRowHeightFor (getWidth(), getHeight(), playedWindow (nullptr), pageSizeSetting,
                             viewValue (ids::showAspects), viewValue (ids::monoLane), g, offset,
                             rowHeight);
}

double StepsPanel::cellMetrics (double* margin, double* third, double* rowHeight) const
{
    if (! grid.valid)
        return 0.0;
    if (margin != nullptr)
        *margin = grid.leftMargin;
    if (third != nullptr)
        *third = grid.columnWidth / 3.0;
    if (rowHeight != nullptr)
        *rowHeight = grid.rowHeight * grid.laneRowScale;
    return grid.columnWidth;
}

std::vector<StepsPanel::StepRange> StepsPanel::playheadRepaintRanges (int oldStep, int newStep, int before,
                                                                       int firstVisible, int visibleCount, int after)
{
    const int end = visibleCount <= 0 ? firstVisible : firstVisible + visibleCount;
    const int b = std::max (before, 0) + 1, a = std::max (after, 0) + 2;
    std::vector<StepRange> ranges;
    for (const int step : { oldStep, newStep })
        if (step >= firstVisible && step < end)
            if (const StepRange r { std::max (firstVisible, step - b), std::min (end, step + a) }; r.to > r.from)
                ranges.push_back (r);
    return ranges;
}

void StepsPanel::repaintPlayhead (juce::Component& panel, int oldStep, int newStep) const
{
    for (const auto& r : playheadRepaintRanges (oldStep, newStep, 0, grid.firstVisible, grid.visibleStepCount, 0))
        repaintStepRange (panel, r.from, r.to - 1);
}

void StepsPanel::repaintStepRange (juce::Component& panel, int first, int last) const
{
    if (! panel.isVisible() || panel.getWidth() <= 0 || panel.getHeight() <= 0 || last < first)
        return;
    const float left = grid.gridLeft() + grid.columnWidth * (float) (first - grid.firstVisible) - 2.0f;
    const float right = grid.gridLeft() + grid.columnWidth * (float) (last + 1 - grid.firstVisible) + 4.0f;
    const int x0 = std::max (0, (int) std::floor (left)), x1 = std::min (panel.getWidth(), (int) std::ceil (right));
    if (x1 > x0)
        panel.repaint (x0, 0, x1 - x0, panel.getHeight());
}

std::vector<StepsPanel::BeatLine> StepsPanel::beatLines (int stepCount, int numerator, int denominator,
                                                        double speed, int firstVisible, int visibleCount)
{
    std::vector<BeatLine> lines;
    const int num = std::max (1, numerator), den = std::max (1, denominator);
    if (stepCount < 2)
        return lines;
    const double beat = 16.0 / den * speed;
    if (beat < 1.0 || beat >= stepCount)
        return lines;
    for (int k = 1; k * beat < stepCount; ++k)
    {
        const double exact = k * beat;
        const int s = (int) std::nearbyint (exact);
        if (s <= 0 || s >= stepCount || s <= firstVisible || s >= firstVisible + std::max (1, visibleCount))
            continue;
        const double bars = exact / (num * beat);
        lines.push_back ({ s, std::abs (bars - std::round (bars)) < 0.01 });
    }
    return lines;
}

void StepsPanel::drawBeatLines (juce::Graphics& g, int stepCount, float gridLeft, float columnWidth, float top,
                                float bottom, float barAlpha, float beatAlpha) const
{
    if (bottom <= top)
        return;
    const auto context = engine.messageThreadLaneContext_();
    const auto* snapshot = context.snapshot;
    const int num = snapshot != nullptr ? snapshot->timeSigNumerator : 4;
    const int den = snapshot != nullptr ? snapshot->timeSigDenominator : 4;
    // The stored speed may be any float: a value that is no index reads as speed 1.
    const double speed = ostrel::speedFactor (snapshot != nullptr ? ostrel::speedIndex (snapshot->speed) : -1);
    const auto alpha = [] (float a) { return (juce::uint8) (a <= 0.0f ? 0 : a >= 1.0f ? 255 : juce::roundToInt (a * 255.0f)); };
    for (const auto& line : beatLines (stepCount, num, den, speed, grid.firstVisible, grid.visibleStepCount))
    {
        const int x = (int) ((float) (line.step - grid.firstVisible) * columnWidth + gridLeft);
        g.setColour (juce::Colours::white.withAlpha (alpha (line.bar ? barAlpha : beatAlpha)));
        g.fillRect (juce::Rectangle<float> ((float) x, top, 1.0f, bottom - top));
        if (line.bar)
            g.fillRect (juce::Rectangle<float> ((float) (x - 1), top, 1.0f, bottom - top));
    }
}

//==============================================================================
// Lane cell colours

juce::Colour StepsPanel::gradedLaneColour (int laneKind, float value)
{
    const auto end = laneColourVariant (laneKind, value < 0.0f ? 0 : 2);
    return end.interpolatedWith (laneColourVariant (laneKind, 1), cellFade (value));
}

juce::Colour StepsPanel::cellColourFor (int laneKind, int result, float value)
{
    if (laneKind < 0 || laneKind > lastLane)
        return juce::Colour (cellDefaultGrey);
    const auto white = juce::Colours::white;
    if (laneKind >= firstAutomationLane)
    {
        const float hue = (float) (laneKind - 10) * 0.125f + (value < 0.0f ? 0.5f : 0.0f);
        return juce::Colour::fromHSV (hue, 1.0f, 1.0f, 1.0f).interpolatedWith (white, cellFade (value));
    }
    switch (laneKind)
    {
        case octaveCellLane:
        {
            // Up an octave or two reads blue, down red, each fading to white toward no change.
            const float u = value >= 0.5f ? 2.0f * value - 1.0f : value <= -0.5f ? 2.0f * value + 1.0f : 2.0f * value;
            const juce::uint32 base = value >= 0.5f   ? 0xff0000ffu
                                      : value >= 0.0f ? 0xff008000u
                                      : value > -0.5f ? 0xff800080u
                                                      : 0xffff0000u;
            return juce::Colour (base).interpolatedWith (white, cellFade (u));
        }
        case keyCellLane:
        {
            const int k = ((result % 12) + 12) % 12;
            return k != 0 ? juce::Colour::fromHSV ((float) k / 12.0f, 0.65f, 0.95f, 1.0f) : juce::Colour (cellDefaultGrey);
        }
        case entropyCellLane:
        {
            if (result == 0)
                return laneColourVariant (laneKind, 0);
            const float g = std::min (1.0f, (float) std::abs (result) / 12.0f);
            return laneColourVariant (laneKind, 2).interpolatedWith (laneColourVariant (laneKind, 1), cellFade (g));
        }
        default:
            return gradedLaneColour (laneKind, value);
    }
}

juce::Colour StepsPanel::laneCellColour (int laneKind, int step, int windowStart, int pass, bool& fires, float& value,
                                         const LaneCellContext& context)
{
    fires = false;
    value = 0.0f;
    if (laneKind < 0 || laneKind > lastLane)
        return juce::Colour (cellDefaultGrey);
    const int length = std::max (context.length, 1);
    int result;
    if (laneKind == octaveCellLane || laneKind == keyCellLane || laneKind == entropyCellLane)
        result = ostrel::evaluatePassLane (context.lanes, laneKind, pass, step, windowStart, length, &value,
                                           laneKind == octaveCellLane ? 4 : laneKind == keyCellLane ? 12 : 2,
                                           context.quarterActive, context.absoluteStep);
    else
        result = ostrel::laneValue (context.lanes, laneKind, pass, step, windowStart, length, &value, 2,
                                    context.quarterActive, context.absoluteStep);
    fires = laneKind == keyCellLane ? ((result % 12) + 12) % 12 != 0 : result != 0;
    return cellColourFor (laneKind, result, value);
}

//==============================================================================
// Paging

juce::String StepsPanel::pagerTextFor (int page, int pages, int pass, int cycle)
{
    auto text = "pass " + juce::String (pass + 1) + " of " + juce::String (cycle);
    if (pages >= 2)
        text = "page " + juce::String (page + 1) + " of " + juce::String (pages) + " - " + text;
    return text;
}

void StepsPanel::passPosition (int& cycle, int& pass) const
{
    // The engine's bounded cycles (1 to 256), so the pager and playback agree on the fold.
    const auto context = engine.messageThreadLaneContext_();
    cycle = 1;
    pass = 0;
    if (context.snapshot == nullptr)
        return;
    std::int64_t raw = 0;
    if (viewIndex() == 2)
    {
        cycle = ostrel::chordPassCycle (context);
        const int d = (int) context.snapshot->chordStepCount;
        const std::int64_t s = context.chordRunningStep >= 0 ? context.chordRunningStep : context.stepCounter;
        raw = d > 0 ? std::max<std::int64_t> (s, 0) / d : 0;
    }
    else if (viewIndex() == 1)
    {
        cycle = ostrel::rhythmPassCycle (context, juce::jlimit (0, 20, viewValue (ids::currentRhythmVoice)));
        raw = ostrel::currentRhythmPass (context);
    }
    else
    {
        cycle = ostrel::melodicPassCycle (context);
        bool bondPlaying = false;
        std::int64_t position = -1;
        const int n = grid.valid ? grid.stepCount : 0;
        if (engine.followBondTransport (bondPlaying, position) && bondPlaying && n > 0 && position >= 0)
            raw = position / n;
        else
            raw = std::max (0, engine.currentPass.load());
    }
    cycle = std::max (1, cycle);
    pass = (int) (((raw % cycle) + cycle) % cycle);
}

juce::String StepsPanel::pagerText()
{
    int cycle = 1, pass = 0;
    passPosition (cycle, pass);
    int pages = 1, page = 0;
    if (grid.valid)
    {
        pages = std::max (1, grid.pageCount);
        page = juce::jlimit (0, pages - 1, grid.shownPage);
    }
    const auto text = pagerTextFor (page, pages, pass, cycle);

    const juce::Range<double> total (0.0, (double) std::max (0, pages * cycle));
    if (scrollBar.getRangeLimit() != total)
        scrollBar.setRangeLimits (total, juce::dontSendNotification);
    scrollBar.setCurrentRange ((double) (page + pages * pass), 1.0, juce::dontSendNotification);
    scrollBar.setSingleStepSize (1.0);
    scrollBar.setEnabled (true);
    return text;
}

void StepsPanel::setShownPage (int page)
{
    const int pages = grid.valid ? grid.pageCount : 1;
    pageIndex[(size_t) viewIndex()] = juce::jlimit (0, pages - 1, page);
    bool running = false;
    if (transportPlaying (running))
        followPlaying = false;
    pagerCache = {};
    repaint();
}

void StepsPanel::setPreviewPass (int pass)
{
    if (engine.playing.load())
        return;
    int cycle = 1, current = 0;
    passPosition (cycle, current);
    pass = juce::jlimit (0, cycle - 1, pass);
    if (pass == current)
        return;
    if (viewIndex() == 2)
    {
        const auto context = engine.messageThreadLaneContext_();
        const int d = context.snapshot != nullptr ? (int) context.snapshot->chordStepCount : 0;
        if (d > 0 && ! engine.playing.load())
        {
            engine.stepClock.previewChordStep ((std::int64_t) d * (pass % cycle));
            engine.laneViewChanged.store (1);
        }
    }
    else
    {
        engine.stepClock.previewPass (pass);
    }
    engine.updateCurrentPass (false, 0);
    pagerCache = {};
}

void StepsPanel::setPatternSteps (int steps)
{
    if (automationShowsPartLane())
        return;
    steps = juce::jlimit (1, 128, steps);
    if (viewIndex() == 2)
    {
        engine.beginChordLengthEdit();
        engine.setChordLength (steps);
        engine.endChordLengthEdit();
        engine.viewsDirty_.exchange (1);
    }
    else if (viewIndex() == 1)
    {
        engine.beginRhythmLengthEdit();
        engine.setRhythmLength (steps);
        engine.endRhythmLengthEdit();
        engine.viewsDirty_.exchange (1);
    }
    else
    {
        // The generator follows the new length whether or not there is a file to remember it in.
        engine.generatorSteps = steps;
        if (auto* file = engine.globalSettings.getUserSettings())
            file->setValue (ostrel::settings::generatorSteps.name, steps);
        engine.setMelodicLength (steps);
    }
    repaint();
}

void StepsPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu() || ! scrollBar.isVisible())
        return;
    auto area = scrollBar.getBounds();
    if (! pagerLabel.getBounds().isEmpty())
        area = area.isEmpty() ? pagerLabel.getBounds() : area.getUnion (pagerLabel.getBounds());
    if (area.expanded (0, 4).contains (e.getPosition()))
        showPagerMenu (e.getScreenPosition(), -1);
}

void StepsPanel::showPagerMenu (juce::Point<int> screenPosition, int page)
{
    auto menu = buildPagerMenu (screenPosition, page);
    ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPosition), ostrel::menu::Trigger::contextClick,
                        [safe = juce::Component::SafePointer<StepsPanel> (this)] (int result)
                        {
                            if (safe != nullptr)
                                safe->pagerMenuResult (result);
                        });
}

juce::PopupMenu StepsPanel::buildPagerMenu (juce::Point<int> screenPosition, int page)
{
    namespace marks = ostrel::menu::markIds;
    juce::PopupMenu menu;
    const int shown = grid.valid ? grid.shownPage : 0;
    const int size = pageSizeFor (pageSizeSetting);
    if (page >= 0)
    {
        ostrel::menu::addAction (menu, "Go to page " + juce::String (page + 1), marks::page,
                                 [safe = juce::Component::SafePointer<StepsPanel> (this), page]
                                 {
                                     if (safe != nullptr)
                                         safe->setShownPage (page);
                                 },
                                 page != shown);
        menu.addSeparator();
    }
    menu.addItem (1, "Follow playing page", true, followPlaying);
    menu.addSeparator();
    ostrel::menu::addItem (menu, 2, "First page", marks::page);
    ostrel::menu::addItem (menu, 3, "Last page", marks::page);
    menu.addSeparator();
    juce::PopupMenu sizes;
    const char* const sizeTexts[] = { "16", "32", "64", "128" };
    for (int i = 0; i < 4; ++i)
        sizes.addItem (200 + i, juce::String (sizeTexts[i]) + " steps", true, size == (16 << i));
    ostrel::menu::addSubMenu (menu, "Page size", sizes, marks::page);
    if (! automationShowsPartLane())
    {
        menu.addSeparator();
        juce::PopupMenu stepsMenu;
        const int length = shownPartLength();
        for (int k = 1; k <= 8; ++k)
        {
            const int p = std::max (1, (16 * k + size - 1) / size);
            stepsMenu.addItem (100 + k, juce::String (16 * k) + " steps (" + juce::String (p) + (p < 2 ? " page)" : " pages)"),
                               true, length == 16 * k);
        }
        ostrel::menu::addSubMenu (menu, "Steps", stepsMenu, marks::steps);
        if (page >= 0)
            ostrel::menu::addAction (menu, "Steps: end on page " + juce::String (page + 1), marks::steps,
                                     [safe = juce::Component::SafePointer<StepsPanel> (this), page, size]
                                     {
                                         if (safe != nullptr)
                                             safe->setPatternSteps ((page + 1) * size);
                                     });
    }
    Gui::addTutorialItem (menu, scrollBar, screenPosition);
    return menu;
}

void StepsPanel::pagerMenuResult (int result)
{
    if (result == 0)
        return;
    const bool playing = engine.playing.load();
    if (result == 1)
        followPlaying = ! followPlaying;
    else if (result == 2 || result == 3)
    {
        pageIndex[(size_t) viewIndex()] = result == 2 ? 0 : (grid.valid ? grid.pageCount - 1 : 0);
        if (playing)
            followPlaying = false;
        pagerCache = {};
    }
    else if (result >= 101 && result <= 108)
        setPatternSteps (16 * (result - 100));
    else if (result >= 200 && result <= 203)
    {
        const int size = 16 << (result - 200);
        if (auto* file = engine.globalSettings.getUserSettings())
            file->setValue (ostrel::settings::pageSteps.name, size);
        if (size != pageSizeSetting)
        {
            pageSizeSetting = size;
            pagerCache = {};
            resized();
        }
    }
    repaint();
}

//==============================================================================
// Hover help

juce::String StepsPanel::passCycleLine (const std::vector<NamedCycle>& cycles)
{
    // Up to 43 lanes of up to 256 passes each: the fold can pass a 32-bit int.
    std::int64_t n = 1;
    juce::StringArray lanes, automation;
    for (const auto& c : cycles)
    {
        const std::int64_t cycle = std::max (1, c.cycle);
        n = n / std::gcd (n, cycle) * cycle;
        if (cycle > 1 && c.name.isNotEmpty())
            (c.automation ? automation : lanes).add (c.name + " (" + juce::String (cycle) + ")");
    }
    if (n <= 1 || (lanes.isEmpty() && automation.isEmpty()))
        return {};
    const juce::String where = automation.size() == 1 ? "an automation lane, in the Automation view"
                                                      : "automation lanes, in the Automation view";
    juce::String line = juce::String (n) + " passes: ";
    if (! lanes.isEmpty() && ! automation.isEmpty())
        return line + joinWithAnd (lanes) + ", and " + joinWithAnd (automation) + " - " + where;
    if (! automation.isEmpty())
        return line + joinWithAnd (automation) + " - " + where;
    return line + joinWithAnd (lanes);
}

juce::String StepsPanel::scrollBarHoverTitle (juce::StringArray& lines)
{
    lines.clear();
    if (! grid.valid)
        return {};
    int cycle = 1, pass = 0;
    passPosition (cycle, pass);
    bool running = false;
    transportPlaying (running);
    juce::String title = "Pager";
    if (running && ! followPlaying)
        title << "\nLook around the phrase while it plays; the context menu sets follow and the page size";
    else if (! running)
        title << "\nTurn the pages, then the passes; the context menu sets the page size";
    if (grid.pageCount > 1)
        lines.add ("page " + juce::String (grid.shownPage + 1) + " of " + juce::String (grid.pageCount));
    lines.add ("pass " + juce::String (pass + 1) + " of " + juce::String (cycle));
    if (running && followPlaying)
        lines.add ("following");
    return title;
}

juce::String StepsPanel::pagerLabelHoverTitle (juce::StringArray& lines)
{
    lines.clear();
    if (pagerLabel.getText().isNotEmpty())
        lines.add (pagerLabel.getText());
    const auto context = engine.messageThreadLaneContext_();
    if (isMelodicView() && context.snapshot != nullptr)
    {
        // The lanes the melodic fold counts, with the cycles playback uses (a lane of one
        // iteration repeats every pass, whatever its repeats).
        std::vector<NamedCycle> cycles;
        for (int lane = 0; lane <= lastLane; ++lane)
        {
            const int cycle = ostrel::melodicFoldLaneCycle (context, lane);
            if (cycle <= 0)
                continue;
            const bool automation = lane >= firstAutomationLane;
            cycles.push_back ({ automation ? automationLabel (lane) : juce::String (melodicLaneNames[lane]), cycle, automation });
        }
        if (const auto line = passCycleLine (cycles); line.isNotEmpty())
            lines.add (line);
    }
    return "Page and pass";
}

void StepsPanel::parentHierarchyChanged()
{
    auto* editor = Gui::EditorServices::of (*this);
    if (editor == nullptr)
        return;
    const auto provide = [this] (juce::String (StepsPanel::*text) (juce::StringArray&))
    {
        return [this, text] (juce::Point<int>)
        {
            HoverBubbleManager::Info info;
            info.title = (this->*text) (info.holds);
            return info;
        };
    };
    editor->hoverBubbles().registerInfo (addLaneButton, [this] (juce::Point<int>)
    {
        HoverBubbleManager::Info info;
        info.title = "Assign a free automation lane";
        const int free = freeAutomationLanes();
        info.holds.add (free == 0 ? juce::String ("none left") : juce::String (free) + " left");
        return info;
    });
    if (automationChipStrip != nullptr)
        editor->hoverBubbles().registerInfo (*automationChipStrip,
                                                 [this] (juce::Point<int> p) { return automationChipHoverInfo (p); });
    editor->hoverBubbles().registerInfo (scrollBar, provide (&StepsPanel::scrollBarHoverTitle));
    editor->hoverBubbles().registerInfo (pagerLabel, provide (&StepsPanel::pagerLabelHoverTitle));
}

//==============================================================================
// Layout

void StepsPanel::resized()
{
    if (constructing)
        return;
    updateGridGeometry();
    const int W = getWidth();
    int H = getHeight();
    const float rowH = grid.rowHeight;
    const float s = grid.laneRowScale;
    const auto rows = [&] (int n) { return (int) ((float) n * s * rowH + grid.topMargin); };
    const int strip = std::max (1, (int) rowH);
    const bool melodic = isMelodicView();
    const int rhythmOn = viewValue (ids::showRhythm), chordOn = viewValue (ids::showChord);
    const int aspects = viewValue (ids::showAspects), mono = viewValue (ids::monoLane);
    const bool deviationEditorShown = viewValue (ids::showDeviation) == 1
                                      && (! melodic || viewValue (ids::focusLane) >= 0);
    const bool automationShown = viewValue (ids::showAutomation) == 1 && viewValue (ids::showDeviation) == 0;
    int rhythmRows = 0, chordRows = 0;

    if (grid.valid)
    {
        const bool many = aspects == 2 || mono < 0;
        rhythmRows = many ? std::max (1, engine.visibleRhythmDeviationLanes().size()) : 1;
        const bool chordLanesShown = viewValue (ids::showEditor) == 1 || aspects != 0;
        chordRows = chordLanesShown ? (many ? std::max (1, engine.visibleChordDeviationLanes().size()) : 1) : 0;
        const int R = rows (rhythmRows), C = chordRows > 0 ? rows (chordRows) : 0;

        const int P = (int) ((float) grid.inset + grid.leftMargin + grid.gutterWidth) + 4;
        const int L = std::min (H, chordOn == 1 ? C : rhythmOn == 1 ? R : grid.laneRowsBottom);
        deviationLeds.setBounds (0, 0, W, grid.laneRowsBottom);
        rhythmDeviationRows.setBounds (0, 0, W, R);
        chordDeviationRows.setBounds (0, 0, W, C);
        int rest = H - L, partY = 0, h = 0;
        if (deviationEditorShown)
        {
            h = std::min (rest, strip + 2);
            rest -= h;
            const int p = std::min (rest, 16);
            rest -= p;
            pagerLabel.setBounds (0, L + rest, P, p);
            scrollBar.setBounds (P, L + rest + 3, std::max (0, W - P), std::max (0, p - 6));
            deviationEditor.setBounds (0, L, W, rest);
            partY = L + rest + p;
            automationPanel.setBounds ({});
        }
        else if (automationShown)
        {
            const int p = std::min (rest, 14);
            pagerLabel.setBounds (0, L, P, p);
            scrollBar.setBounds (P, L + 3, std::max (0, W - P), std::max (0, p - 6));
            h = std::min (rest - p, strip + 2);
            partY = L + p;
            const int c = std::min (rest - p - h, 20);
            automationPanel.setBounds (0, L + p + h + c, W, rest - p - h - c);
            deviationEditor.setBounds ({});
        }
        else
        {
            const int p = std::min (rest, 16);
            pagerLabel.setBounds (0, L, P, p);
            scrollBar.setBounds (P, L + 3, std::max (0, W - P), std::max (0, p - 6));
            partY = L + p;
            h = rest - p;
            deviationEditor.setBounds ({});
            automationPanel.setBounds ({});
        }
        pagerLabel.setText (pagerText(), juce::dontSendNotification);

        // The automation chip row under the part strip, and the add button in its gutter part.
        if (automationShown)
        {
            const int p = std::min (H - L, 14);
            const int chipY = L + p + h;
            const int c = std::max (0, std::min (H - L - p - h, 20));
            const int x = std::min (std::max ((int) grid.gridLeft(), 0), W);
            automationChipStrip->setBounds (c > 0 && W > 0 ? juce::Rectangle<int> (x, chipY, W - x, c)
                                                           : juce::Rectangle<int> (0, chipY, W, c));
            const int a = std::min (std::max ((int) ((float) grid.inset + grid.leftMargin), 0), x);
            const bool buttonShown = c > 0 && W > 0 && a < x;
            addLaneButton.setBounds (buttonShown ? juce::Rectangle<int> (a, chipY, x - a, c) : juce::Rectangle<int>());
            addLaneButton.setVisible (buttonShown);
        }
        else
        {
            addLaneButton.setBounds ({});
            addLaneButton.setVisible (false);
        }
        automationChipStrip->setVisible (automationShown);
        refreshAddButton();

        const juce::Rectangle<int> part (0, partY, W, h);
        melodicPanel.setBounds (melodic ? part : juce::Rectangle<int>());
        rhythmPanel.setBounds (rhythmOn == 1 && ! melodic ? part : juce::Rectangle<int>());
        chordPanel.setBounds (chordOn == 1 && ! melodic ? part : juce::Rectangle<int>());
        const bool partRoom = h > 0 && W > 0;
        melodicPanel.setVisible (melodic && partRoom);
        rhythmPanel.setVisible (rhythmOn == 1 && partRoom);
        chordPanel.setVisible (chordOn == 1 && partRoom);
        deviationEditor.setVisible (deviationEditorShown);
        automationPanel.setVisible (automationShown);
        deviationLeds.setVisible (melodic);
        rhythmDeviationRows.setVisible (rhythmOn == 1);
        chordDeviationRows.setVisible (chordOn == 1 && chordRows > 0);
        scrollBar.toFront (false);
        pagerLabel.toFront (false);
    }
    else
    {
        deviationLeds.setBounds (getLocalBounds());
        for (juce::Component* c : std::initializer_list<juce::Component*> { &melodicPanel, &rhythmPanel, &chordPanel,
                                                                            &chordDeviationRows, &rhythmDeviationRows,
                                                                            &deviationEditor, &automationPanel })
            c->setBounds ({});
        deviationEditor.setVisible (false);
        automationChipStrip->setBounds ({});
        automationChipStrip->setVisible (false);
        addLaneButton.setBounds ({});
        addLaneButton.setVisible (false);
        const int p = std::min (H, 16);
        scrollBar.setBounds (0, H - p + 3, W, std::max (0, p - 6));
        pagerText();
        H -= p;
    }

    // The threshold column beside the deviation editor.
    double laneH = 0.0, gw = 0.0;
    laneH = laneRowHeight (nullptr, &gw, nullptr);
    int f = 0;
    if (aspects == 2)
        f = rhythmOn == 1 ? 11 : std::max (1, engine.visibleMelodicDeviationLanes().size());
    else
        f = (viewValue (ids::showEditor) != 0 || aspects != 0) ? 1 : 0;
    const int a = std::min (H, (int) (laneH * f));
    const int y0 = grid.valid ? a + std::min (H - a, 16) : a;
    const int room = H - y0;
    const int focus = viewValue (ids::focusLane);
    // Only the melodic deviation lanes 0 to 10 have a threshold column; 11 and up are automation lanes.
    const bool columnShown = viewValue (ids::showDeviation) == 1 && (! melodic || (focus >= 0 && focus <= 10));
    const int l = std::min (W, (int) gw);
    const int w = std::min (20, l);
    if (grid.valid)
    {
        const int y = chordOn == 1 ? rows (chordRows) : rhythmOn == 1 ? rows (rhythmRows) : grid.laneRowsBottom;
        deviationPanel.setBounds (l - w, y, w, std::max (0, H - y - strip - 18));
    }
    else
        deviationPanel.setBounds (l - w, y0, w, room);
    deviationPanel.setVisible (columnShown);
    if (columnShown)
        deviationPanel.toFront (false);

    // The range strip of the automation lanes.
    const int rx = l >= 33 ? l - 32 : 0;
    int ry = y0, rh = room;
    if (grid.valid)
    {
        const int m = rows (laneRowCount()) + (int) rowH + 36;
        const bool taken = m >= 0 && m < y0 + room;
        ry = taken ? m : y0;
        rh = H - (int) rowH - ry > 0 ? H - (int) rowH - ry : taken ? y0 + room - m : room;
    }
    rangeStrip.setBounds (rx, ry, std::max (0, l - rx), std::max (0, rh));
    const bool stripShown = viewValue (ids::showAutomation) == 1 && viewValue (ids::showDeviation) == 0;
    rangeStrip.setVisible (stripShown);
    if (stripShown)
        rangeStrip.toFront (false);
    refreshDeviationAndAutomationControls();
}

void StepsPanel::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& details)
{
    if (auto* source = details.sourceComponent.get())
        if (source->isShowing() && source->isEnabled() && source->getWantsKeyboardFocus()
            && source->getParentComponent() != nullptr && ! source->hasKeyboardFocus (false))
            source->grabKeyboardFocus();
    melodicPanel.dragPainting = 0;
    deviationLeds.endPainting();
    rhythmDeviationRows.endPainting();
    rhythmPanel.endPainting();
    for (juce::Component* c : std::initializer_list<juce::Component*> { &melodicPanel, &rhythmPanel, &rhythmDeviationRows, &deviationLeds })
    {
        c->setMouseCursor (juce::MouseCursor::NormalCursor);
        c->repaint();
    }
}
} // namespace Gui
