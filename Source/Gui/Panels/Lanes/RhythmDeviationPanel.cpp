#include "Gui/Panels/Lanes/DeviationPanels.h"

#include "Gui/Led.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Melodic/PasteSpecial.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "Sequencer/LaneFiring.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Style/Menus.h"

#include <cmath>

namespace Gui
{
namespace
{
namespace rdIds = StateTree::ids;
constexpr juce::uint32 rdAmber = 0xffffb000;
constexpr juce::uint32 rdFocusBand = 0xff2a2a2a;
constexpr juce::uint32 rdDimTarget = 0xff333333;
constexpr int rdHumanizeLane = 3;
constexpr const char* rdMutateMoreLine = "shift-click: mutate more - 5 per cent of the steps";

Service::RhythmBindings::RhythmVoiceRecord* rdLiveVoice (OstrelEngine& engine, int voice)
{
    if (engine.rhythmBindings == nullptr || voice < 0 || voice >= ostrel::rhythmVoiceCount)
        return nullptr;
    return &engine.rhythmBindings->rhythmVoices_[(size_t) voice];
}

/** Whether the stored step carries the lane's aspect: its trigger, accent or ratchet, or a
    humanize amount above 0. */
bool rdStepCarries (const Service::RhythmBindings::RhythmVoiceRecord& live, int lane, int step)
{
    if (step < 0 || step >= (int) live.steps.size())
        return false;
    const auto& s = live.steps[(size_t) step];
    switch (lane)
    {
        case 0: return s.trig.load() != 0;
        case 1: return s.accent.load() != 0;
        case 2: return s.ratchet.load() != 0;
        default: return s.humanize.load() > 0;
    }
}
} // namespace

const std::array<const char*, 4> RhythmDeviationPanel::laneNames { "trigger", "accent", "ratchet", "humanize" };
const std::array<juce::uint32, 4> RhythmDeviationPanel::laneColours { 0xff008000, 0xffffff00, 0xff00ffff, 0xffee82ee };

juce::String RhythmDeviationPanel::laneTitle (int lane)
{
    const juce::String name (laneNames[(size_t) juce::jlimit (0, 3, lane)]);
    return name.substring (0, 1).toUpperCase() + name.substring (1);
}

int RhythmDeviationPanel::storedStepOfColumn (int column, int voiceLength) noexcept
{
    const int n = std::max (voiceLength, 1);
    return ((column % n) + n) % n;
}

int RhythmDeviationPanel::firingStepOfColumn (int column, int played, int skipped) noexcept
{
    const int n = std::max (played, 1);
    return ((column % n) + n) % n + std::max (skipped, 0);
}

//==============================================================================
struct RhythmDeviationPanel::Rows
{
    bool usable = false;
    juce::Array<int> lanes;
    int count = 0;
    float p = 0, colW = 0, top = 0, gx = 0, labelX = 0, s = 0;
    int first = 0, visible = 0, L = 0;
    bool oneLane = false;

    float rowY (int row) const noexcept { return top + (float) row * p; }
    float columnX (int j) const noexcept { return gx + (float) (j - first) * colW; }
    int laneOf (int row) const noexcept { return row < lanes.size() ? juce::jlimit (0, 3, lanes[row]) : std::min (row, 3); }
    /** The LED's drawn box: the cell's side less a pad that grows with it. */
    juce::Rectangle<float> ledBox (int row, int j) const noexcept
    {
        const float c = std::min (p, colW);
        const float h = std::max (colW - c, 0.0f) / 2.0f, v = std::max (p - c, 0.0f) / 2.0f;
        const float pad = 5.0f * juce::jlimit (0.0f, 1.0f, (c - 4.0f) / 40.0f);
        const float d = std::max (c - 2.0f * pad, 4.0f);
        return { columnX (j) + pad + h, rowY (row) + pad + v, d, d };
    }
};

RhythmDeviationPanel::RhythmDeviationPanel (OstrelEngine& e, StepsPanel& owner) : GridLanePanel (e, owner)
{
    setInterceptsMouseClicks (true, false);
}

RhythmDeviationPanel::~RhythmDeviationPanel() = default;

int RhythmDeviationPanel::currentVoice() const
{
    return juce::jlimit (0, ostrel::rhythmVoiceCount - 1, stepsPanel.viewValue (rdIds::currentRhythmVoice));
}

int RhythmDeviationPanel::voiceLength (int voice) const
{
    const auto context = engine.messageThreadLaneContext_();
    // A snapshot not yet published for this rhythm holds no length: the grid's stands in.
    if (context.snapshot != nullptr && context.snapshot->rhythmStepCount > 0 && voice >= 0 && voice < ostrel::rhythmVoiceCount)
        return std::max (1, ostrel::rhythmVoiceLength (*context.snapshot, voice));
    return std::max (1, grid != nullptr ? grid->stepCount : 1);
}

RhythmDeviationPanel::Rows RhythmDeviationPanel::rows() const
{
    Rows r;
    if (grid == nullptr || ! grid->valid)
        return r;
    r.p = grid->laneRowScale * grid->rowHeight;
    r.colW = grid->columnWidth;
    r.top = grid->topMargin;
    r.labelX = (float) grid->inset;
    r.gx = grid->gridLeft();
    r.L = grid->stepCount;
    r.first = grid->firstVisible;
    r.visible = grid->visibleStepCount;
    if (r.L <= 0 || ! std::isfinite (r.colW) || r.colW <= 0.0f || ! std::isfinite (r.p) || r.p <= 0.0f
        || ! std::isfinite (r.gx) || ! std::isfinite (r.top))
        return r;
    r.usable = true;
    r.lanes = engine.visibleRhythmDeviationLanes();
    r.count = std::max (1, r.lanes.size());
    r.s = std::min (0.4f * (r.gx - r.labelX), r.p);
    r.oneLane = stepsPanel.viewValue (rdIds::showAspects) != 2 && stepsPanel.viewValue (rdIds::monoLane) >= 0;
    return r;
}

int RhythmDeviationPanel::playingStep() const
{
    const auto r = rows();
    if (! r.usable)
        return -1;
    const auto context = engine.messageThreadLaneContext_();
    const int m = ostrel::applyStepsMacro (context, r.L);
    return stepsPanel.playingStep (std::max (r.L, m));
}

bool RhythmDeviationPanel::laneActive (int voice, int lane) const
{
    auto* live = rdLiveVoice (engine, voice);
    const int N = RhythmTree::numSteps (engine.rhythmTree());
    if (live == nullptr || N <= 0 || lane < 0 || lane > 3)
        return false;
    const auto& record = live->lanes[(size_t) lane];
    const int T = ostrel::loadCached (record.threshold);
    const int I = juce::jlimit (1, 16, (int) ostrel::loadCached (record.iterations));
    const int R = juce::jlimit (1, 16, (int) ostrel::loadCached (record.repeats));
    const int P = std::max (0, ostrel::currentRhythmPass (engine.messageThreadLaneContext_()));
    const int cells = (int) record.values.size();
    const long long w = (long long) ((P / R) % I) * N;
    bool above = false, below = false;
    for (int k = 0; k < N && ! (above && below); ++k)
    {
        const int x = (int) ((w + k) % cells);
        if (rdStepCarries (*live, lane, x % N))
            continue;
        (record.values[(size_t) x].load() >= T ? above : below) = true;
    }
    return above && below;
}

void RhythmDeviationPanel::paint (juce::Graphics& g)
{
    stepsPanel.updateGridGeometry();
    const auto r = rows();
    if (! r.usable)
        return;
    const int voice = currentVoice();
    const int current = stepsPanel.viewValue (rdIds::currentRhythmDeviation);
    const int playing = playingStep();
    const auto context = engine.messageThreadLaneContext_();
    auto* live = rdLiveVoice (engine, voice);
    const auto rhythm = engine.rhythmTree();
    const int n = voiceLength (voice);
    const int stepCount = context.snapshot != nullptr && context.snapshot->rhythmStepCount > 0
                              ? (int) context.snapshot->rhythmStepCount
                              : std::max (1, RhythmTree::numSteps (rhythm));
    int skipped = 0;
    const int played = std::max (1, ostrel::applyStepsMacro (context, stepCount, &skipped));
    const int pass = ostrel::currentRhythmPass (context);
    const auto clip = g.getClipBounds();

    for (int row = 0; row < r.count; ++row)
    {
        const int lane = r.laneOf (row);
        const float y = r.rowY (row);
        if ((float) clip.getBottom() <= y - 3.0f || (float) clip.getY() >= y + r.p + 3.0f)
            continue;

        // 1. The selected lane's band.
        if (! r.oneLane && lane == current)
        {
            g.setColour (juce::Colour (rdFocusBand));
            g.fillRect (0.0f, y - 3.0f, (float) getWidth(), r.p + 6.0f);
        }

        // 2 to 4. The header: die, mutate icon and title.
        if ((float) clip.getX() < r.gx)
        {
            const auto seed = rhythm.isValid() ? (std::int64_t) RhythmTree::deviationParam (rhythm, voice, laneNames[(size_t) lane], "seed")
                                               : std::int64_t (0);
            const int wide = juce::roundToInt (r.gx - r.labelX - 1.5f * r.s);
            const juce::Rectangle<int> label (juce::roundToInt (r.labelX + 1.5f * r.s), juce::roundToInt (y),
                                              wide - std::min (4, wide), juce::roundToInt (r.p));
            paintLaneHeaderParts (g, headerIcons, lane, laneTitle (lane), seed, true, laneActive (voice, lane),
                                  { r.labelX + 3.0f, y + 3.0f, r.s - 6.0f, r.p - 6.0f },
                                  { r.labelX + r.s + 2.0f, y + 2.0f, 0.5f * r.s - 4.0f, r.p - 4.0f }, label, r.p);
        }

        // 5. The LEDs of the columns inside the clip.
        const float step = std::max (r.colW, 1.0f);
        const int end = r.first + std::max (r.visible, 0);
        const int from = juce::jlimit (r.first, end, r.first + (int) std::floor (((float) clip.getX() - r.gx) / step));
        const int to = juce::jlimit (r.first, end, r.first + (int) std::floor (((float) std::max (clip.getRight() - 1, clip.getX()) - r.gx) / step) + 1);
        const auto rowColour = juce::Colour (laneColours[(size_t) lane]);
        for (int j = from; j < to; ++j)
        {
            const int firing = firingStepOfColumn (j, played, skipped);
            bool quarter = true;
            const bool fires = ostrel::rhythmLaneFires (context, voice, lane, firing, stepCount, pass, &quarter, -1, false, j) != 0;
            const bool triggerFires = lane == 0 ? fires : ostrel::rhythmLaneFires (context, voice, 0, firing, stepCount, pass, nullptr, -1, false, j) != 0;
            auto colour = rowColour;
            auto box = r.ledBox (row, j);
            if (playing == j && fires && triggerFires)
            {
                colour = emphasisedLedColour (colour);
                box = box.expanded (0.075f * box.getWidth());
            }
            const float dimming = std::min (0.45f, (fires ? 0.0f : 0.25f) + (quarter ? 0.0f : 0.25f));
            if (dimming > 0.0f)
                colour = colour.interpolatedWith (juce::Colour (rdDimTarget), dimming);
            const bool lit = live != nullptr && rdStepCarries (*live, lane, storedStepOfColumn (j, n));
            paintLed (g, colour, lit, box.getX(), box.getY(), box.getWidth(), box.getHeight());
        }
    }

    // 6. The playing column.
    if (playing >= r.first && playing < r.first + r.visible && engine.rhythmVoiceCount() > 0)
    {
        g.setColour (juce::Colour (0x09ffffffu));
        g.fillRect (r.columnX (playing), r.top, r.colW, (float) r.count * r.p);
    }

    // 7. Beat lines.
    stepsPanel.drawBeatLines (g, r.L, r.gx, r.colW, r.top, r.top + (float) r.count * r.p, 0.3f, 0.15f);

    // 8. The title being dragged to another row.
    if (const int outlined = titleReorder.shownRow (r.count); outlined >= 0)
    {
        g.setColour (juce::Colour (rdAmber).withAlpha ((juce::uint8) 0xd9));
        g.drawRect (juce::Rectangle<float> (r.labelX, r.rowY (outlined), (r.gx - r.labelX) + (float) r.visible * r.colW, r.p), 2.0f);
    }
}

RhythmDeviationPanel::Cell RhythmDeviationPanel::cellAt (juce::Point<int> point) const
{
    Cell cell;
    const auto r = rows();
    const float y = (float) point.y;
    if (! r.usable || y < r.top || y >= r.top + (float) r.count * r.p)
        return cell;
    cell.row = juce::jlimit (0, r.count - 1, (int) std::floor ((y - r.top) / r.p));
    cell.lane = r.laneOf (cell.row);
    if ((float) point.x >= r.gx)
    {
        const int k = (int) std::floor (((float) point.x - r.gx) / std::max (r.colW, 1.0f));
        cell.column = k >= 0 && k < r.visible ? r.first + k : -1;
    }
    return cell;
}

bool RhythmDeviationPanel::hitTest (int x, int y)
{
    const auto r = rows();
    return r.usable && getLocalBounds().contains (x, y) && (float) y >= r.top && (float) y < r.top + (float) r.count * r.p;
}

void RhythmDeviationPanel::lookAndFeelChanged()
{
    headerIcons.labelCache.clear();
}

void RhythmDeviationPanel::resized()
{
    headerIcons.labelCache.clear();
}

void RhythmDeviationPanel::writeStep (int voice, int lane, int step, int value)
{
    if (lane == rdHumanizeLane)
        engine.setRhythmStepLevel (voice, laneNames[(size_t) lane], step, value);
    else
        engine.setRhythmStepFlag (voice, laneNames[(size_t) lane], step, value != 0);
}

void RhythmDeviationPanel::mouseDown (const juce::MouseEvent& e)
{
    // A popup's closing click can land on the lanes; it is not meant for them.
    const auto now = (int) juce::Time::getMillisecondCounter();
    if (stepsPanel.lastGridClickMs != 0 && stepsPanel.lastGridClickMs + 100 >= now)
        return;
    dragPoint = e.getPosition();
    const auto r = rows();
    const auto cell = cellAt (dragPoint);
    if (! r.usable || cell.row < 0)
        return;
    const int voice = currentVoice();
    const int lane = cell.lane;
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        showLaneMenu (voice, lane, e.getScreenPosition());
        return;
    }

    if (cell.column >= 0)
    {
        stepsPanel.lastGridClickMs = now;
        const int t = storedStepOfColumn (cell.column, voiceLength (voice));
        engine.undoManager.beginNamedTransaction ("rhythm-deviation-edit", laneTitle (lane));
        if (lane == rdHumanizeLane)
            paintValue = engine.rhythmStepLevel (voice, laneNames[(size_t) lane], t) != 0 ? 0 : 100;
        else
            paintValue = engine.rhythmStepFlag (voice, laneNames[(size_t) lane], t) ? 0 : 1;
        writeStep (voice, lane, t, paintValue);
        paintState = paintingState;
        paintLane = lane;
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        {
            juce::Image image (juce::Image::ARGB, 1, 1, true);
            container->startDragging ("rhythm-deviation", this, juce::ScaledImage (image, 1.0), false);
        }
        repaint();
        return;
    }

    const float dx = (float) dragPoint.x - r.labelX;
    if (dx < r.s)
    {
        stepsPanel.setCurrentRhythmDeviation (lane);
        engine.rollRhythmDeviationLane (voice, laneNames[(size_t) lane]);
        stepsPanel.repaint();
    }
    else if (dx < 1.5f * r.s)
    {
        stepsPanel.setCurrentRhythmDeviation (lane);
        engine.mutateRhythmDeviation (voice, laneNames[(size_t) lane], e.mods.isShiftDown());
        stepsPanel.repaint();
    }
    else
        titleReorder.start (lane, std::max (0, engine.rhythmDeviationOrder().indexOf (lane)), dragPoint);
}

void RhythmDeviationPanel::itemDragMove (const SourceDetails& details)
{
    if (paintState != paintingState || paintLane < 0)
        return;
    dragPoint = details.localPosition;
    const auto r = rows();
    if (! r.usable || (float) dragPoint.x < r.gx)
        return;
    const int k = (int) std::floor (((float) dragPoint.x - r.gx) / std::max (r.colW, 1.0f));
    if (k < 0 || k >= r.visible)
        return;
    const int voice = currentVoice();
    writeStep (voice, paintLane, storedStepOfColumn (r.first + k, voiceLength (voice)), paintValue);
    repaint();
}

void RhythmDeviationPanel::mouseDrag (const juce::MouseEvent& e)
{
    const auto r = rows();
    if (! titleReorder.active() || ! r.usable)
        return;
    if (titleReorder.drag (e.getPosition(), r.top, r.p, r.count))
        repaint();
}

void RhythmDeviationPanel::mouseUp (const juce::MouseEvent&)
{
    if (! titleReorder.active())
        return;
    const auto done = titleReorder.finish();
    const int lane = done.lane, target = done.target;

    if (done.reorders())
    {
        if (lane >= 0 && lane <= 3)
        {
            const juce::ScopedLock lock (engine.stateApplyLock);
            const auto order = reorderedLanes (engine.rhythmDeviationOrder(), engine.visibleRhythmDeviationLanes(), lane, target, 3);
            if (! order.isEmpty())
            {
                engine.undoManager.beginNamedTransaction ("rhythm-dev-reorder", {});
                auto rhythm = engine.ensureRhythmVoices();
                for (int i = 0; i < order.size(); ++i)
                    rhythm.setProperty (juce::Identifier ("devOrder" + juce::String (order[i])), i, &engine.undoManager);
                engine.rhythmDeviationCacheDirty.store (true);
                stepsPanel.resized();
            }
        }
    }
    else
    {
        // Choosing a lane changes the view, which is no edit: no undo step.
        if (stepsPanel.viewValue (rdIds::currentRhythmDeviation) == lane)
            stepsPanel.setShowDeviation (stepsPanel.viewValue (rdIds::showDeviation) == 0, true);
        else
            stepsPanel.setCurrentRhythmDeviation (lane);
    }
    repaint();
}

void RhythmDeviationPanel::showLaneMenu (int voice, int lane, juce::Point<int> screenPosition)
{
    voice = juce::jlimit (0, ostrel::rhythmVoiceCount - 1, voice);
    lane = juce::jlimit (0, 3, lane);
    engine.rebuildRhythmDeviationOrder();
    const bool hidden = engine.rhythmDeviationHiddenCache[(size_t) lane];
    const auto title = laneTitle (lane);
    juce::PopupMenu menu;
    juce::WeakReference<RhythmDeviationPanel> self (this);
    ostrel::menu::addAction (menu, "Select " + title + " lane", ostrel::menu::markIds::select,
                             [self, lane]
                             {
                                 if (self != nullptr)
                                     self->stepsPanel.setCurrentRhythmDeviation (lane);
                             },
                             stepsPanel.viewValue (rdIds::currentRhythmDeviation) != lane);
    menu.addSeparator();
    addDeviationLaneItems (menu, hidden);
    addPasteLaneSubmenu (menu, PasteSpecial::rhythmLaneMenu (engine, *this, voice, laneNames[(size_t) lane]));
    addTutorialItem (menu, *this, screenPosition);
    ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPosition), ostrel::menu::Trigger::contextClick,
                        [self, voice, lane, hidden] (int result)
                        {
                            if (self == nullptr || result == 0)
                                return;
                            auto& e = self->engine;
                            const juce::String name (laneNames[(size_t) lane]);
                            if (result == 1)
                                e.rollRhythmDeviationLane (voice, name);
                            else if (result == 2)
                                e.mutateRhythmDeviation (voice, name, false);
                            else if (result == 3)
                            {
                                e.setRhythmDeviationHidden (lane, ! hidden);
                                self->stepsPanel.resized();
                            }
                            self->stepsPanel.repaint();
                        });
}

void RhythmDeviationPanel::parentHierarchyChanged()
{
    juce::Component::SafePointer<RhythmDeviationPanel> self (this);
    registerLaneHover (*this, [self] (juce::Point<int> point) { return self != nullptr ? self->hoverInfo (point) : HoverBubbleManager::Info {}; });
}

HoverBubbleManager::Info RhythmDeviationPanel::hoverInfo (juce::Point<int> point)
{
    HoverBubbleManager::Info info;
    const auto r = rows();
    const auto cell = cellAt (point);
    if (! r.usable || cell.row < 0)
        return info;
    const int lane = cell.lane;
    const auto title = laneTitle (lane);
    const float rowTop = r.rowY (cell.row);

    if (cell.column >= 0)
    {
        const auto context = engine.messageThreadLaneContext_();
        int skipped = 0;
        const int played = std::max (1, ostrel::applyStepsMacro (context, engine.rhythmSteps(), &skipped));
        const int firing = firingStepOfColumn (cell.column, played, skipped);
        const int voice = currentVoice();
        const bool fires = ostrel::rhythmLaneFiresInPass (context, voice, lane, firing, cell.column) != 0;
        info.title = "Step " + juce::String (cell.column + 1) + " " + title + "\n" + (fires ? "on" : "off");
        if (lane != 0 && ostrel::rhythmLaneFiresInPass (context, voice, 0, firing, cell.column) == 0)
            info.title << ", no trigger";
        info.anchor = r.ledBox (cell.row, cell.column).toNearestInt();
        return info;
    }

    const float dx = (float) point.x - r.labelX;
    if (dx < r.s)
    {
        info.title = deviationZoneTitle (1, title);
        info.anchor = juce::Rectangle<float> (r.labelX, rowTop, r.s, r.p).toNearestInt();
    }
    else if (dx < 1.5f * r.s)
    {
        info.title = deviationZoneTitle (2, title);
        info.gestures.add (rdMutateMoreLine);
        info.anchor = juce::Rectangle<float> (r.labelX + r.s, rowTop, 0.5f * r.s, r.p).toNearestInt();
    }
    else
    {
        const auto full = headerIcons.labelSpots.textFor (lane);
        if (full.isEmpty())
            return {};
        info.title = full;
        info.anchor = juce::Rectangle<float> (r.labelX + r.s, rowTop, 0.5f * r.s, r.p).toNearestInt();
    }
    return info;
}
} // namespace Gui
