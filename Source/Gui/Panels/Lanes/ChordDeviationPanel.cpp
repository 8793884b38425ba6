#include "Gui/Panels/Lanes/DeviationPanels.h"

#include "Gui/Led.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Melodic/PasteSpecial.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "Sequencer/LaneFiring.h"
#include "Service/Bindings/ChordBindings.h"
#include "Service/State/ChordPattern.h"
#include "Service/State/StateTree.h"
#include "Style/Menus.h"

#include <cmath>

namespace Gui
{
namespace
{
namespace cdIds = StateTree::ids;
constexpr juce::uint32 cdAmber = 0xffffb000;
constexpr juce::uint32 cdFocusBand = 0xff2a2a2a;
constexpr juce::uint32 cdDimTarget = 0xff333333;
constexpr int cdLaneCount = 6;
constexpr const char* cdMutateMoreLine = "shift-click: mutate more - 5 per cent of the steps";

juce::String cdLaneId (int lane)
{
    return Service::ChordBindings::laneNames[(size_t) juce::jlimit (0, cdLaneCount - 1, lane)];
}

} // namespace

const std::array<juce::uint32, 6> chordDeviationLaneColours { 0xffd07be0, 0xff4fc3a1, 0xffe0a04f,
                                                             0xff5f9de0, 0xff7ddc6a, 0xffe06a6a };

juce::String ChordDeviationPanel::laneTitle (int lane)
{
    const auto id = cdLaneId (lane);
    return id.substring (0, 1).toUpperCase() + id.substring (1);
}

juce::String ChordDeviationPanel::laneDescription (int lane)
{
    switch (lane)
    {
        case 1: return "Add seventh";
        case 2: return "Drop fifth";
        case 5: return "Retrigger";
        default: return {};
    }
}

ChordDeviationPanel::ChordDeviationPanel (OstrelEngine& e, StepsPanel& owner) : GridLanePanel (e, owner)
{
    setInterceptsMouseClicks (true, false);
}

ChordDeviationPanel::~ChordDeviationPanel() = default;

juce::Array<int> ChordDeviationPanel::lanes() const
{
    return engine.visibleChordDeviationLanes();
}

int ChordDeviationPanel::laneOfRow (const juce::Array<int>& list, int row) const noexcept
{
    return row < list.size() ? juce::jlimit (0, cdLaneCount - 1, list[row]) : std::min (row, cdLaneCount - 1);
}

ChordDeviationPanel::RowLayout ChordDeviationPanel::rowLayout() const
{
    RowLayout l;
    if (grid == nullptr || ! grid->valid)
        return l;
    l.top = grid->topMargin;
    l.rowPitch = grid->laneRowScale * grid->rowHeight;
    l.labelX = (float) grid->inset;
    l.gridX = grid->gridLeft();
    l.iconSize = std::min (0.4f * (l.gridX - l.labelX), l.rowPitch);
    l.halfIcon = l.iconSize / 2.0f;
    l.length = grid->stepCount;
    const bool shown = stepsPanel.viewValue (cdIds::showEditor) != 0 || stepsPanel.viewValue (cdIds::showAspects) != 0;
    l.rows = shown ? std::max (lanes().size(), 1) : 0;
    return l;
}

ChordDeviationPanel::Zone ChordDeviationPanel::zoneAt (juce::Point<int> point) const
{
    Zone z;
    const auto l = rowLayout();
    if (l.length <= 0 || l.rowPitch <= 0.0f)
        return z;
    const float x = (float) point.x;
    const int row = (int) std::floor (((float) point.y - l.top) / l.rowPitch);
    if (row < 0 || row >= l.rows)
        return z;
    z.row = row;
    z.lane = laneOfRow (lanes(), row);
    if (x >= l.labelX && x < l.labelX + l.iconSize)
        z.zone = 1;
    else if (x >= l.labelX && x < l.labelX + 1.5f * l.iconSize)
        z.zone = 2;
    else if (x >= l.labelX && x < l.gridX)
        z.zone = 3;
    else if (x >= l.gridX)
    {
        const int c = (int) std::floor ((x - l.gridX) / std::max (grid->columnWidth, 1.0f));
        const int step = c < grid->visibleStepCount ? grid->firstVisible + c : std::max (grid->firstVisible + c, l.length);
        if (c >= 0 && step < l.length)
        {
            z.zone = 4;
            z.step = step;
        }
    }
    return z;
}

int ChordDeviationPanel::playingStep() const
{
    const auto l = rowLayout();
    return l.length > 0 ? stepsPanel.playingStep (l.length) : -1;
}

int ChordDeviationPanel::chordStepOfColumn (int lane, int column) const
{
    const int P = ostrel::chordStepCount (engine.state);
    if (P <= 0 || lane < 0 || lane >= cdLaneCount || engine.chordBindings == nullptr)
        return -1;
    // The stored rotation, as the chord lanes play it.
    const auto rotation = (double) ostrel::loadCached (engine.chordBindings->chordLanes_[(size_t) lane].rotation);
    return rotatedLaneStep (column, P, (float) rotation, 0);
}

bool ChordDeviationPanel::laneActive (int lane) const
{
    const int P = engine.chordBindings != nullptr ? engine.chordBindings->liveChordStepCount_.load() : 0;
    if (P <= 0 || lane < 0 || lane >= cdLaneCount)
        return false;
    const auto& record = engine.chordBindings->chordLanes_[(size_t) lane];
    const int T = ostrel::loadCached (record.threshold);
    const int I = juce::jlimit (1, 16, (int) ostrel::loadCached (record.iterations));
    const int R = juce::jlimit (1, 16, (int) ostrel::loadCached (record.repeats));
    const auto context = engine.messageThreadLaneContext_();
    const auto q = std::max<std::int64_t> (ostrel::chordStepCounter (context), 0) / P;
    const auto k = (q / R) % I;
    const int cells = (int) record.values.size();
    bool above = false, below = false;
    for (int s = 0; s < P && ! (above && below); ++s)
    {
        const int index = (int) ((k * P + s) % cells);
        const int chordStep = index % P;
        if (chordStep < (int) engine.chordBindings->chordSteps_.size()
            && ostrel::loadCached (engine.chordBindings->chordSteps_[(size_t) chordStep].deviation[(size_t) lane]) != 0)
            continue;
        (ostrel::loadCached (record.values[(size_t) index]) < T ? below : above) = true;
    }
    return above && below;
}

juce::Rectangle<float> ChordDeviationPanel::ledBox (const RowLayout& l, int row, int step) const noexcept
{
    const float colW = grid->columnWidth;
    const float s = std::min (l.rowPitch, colW);
    const float pad = 5.0f * juce::jlimit (0.0f, 1.0f, (s - 4.0f) / 40.0f);
    const float d = std::max (s - 2.0f * pad, 4.0f);
    return { l.gridX + (float) (step - grid->firstVisible) * colW + pad + std::max (colW - s, 0.0f) / 2.0f,
             l.top + (float) row * l.rowPitch + pad + std::max (l.rowPitch - s, 0.0f) / 2.0f, d, d };
}

void ChordDeviationPanel::paint (juce::Graphics& g)
{
    stepsPanel.updateGridGeometry();
    const auto l = rowLayout();
    if (grid == nullptr || ! grid->valid || l.rows <= 0 || l.length <= 0 || l.rowPitch <= 0.0f)
        return;
    const auto list = lanes();
    const int first = grid->firstVisible, visible = grid->visibleStepCount;
    const float colW = grid->columnWidth;
    const int play = playingStep();
    const int current = juce::jlimit (0, cdLaneCount - 1, stepsPanel.viewValue (cdIds::currentChordDeviation));
    const auto context = engine.messageThreadLaneContext_();
    const auto pattern = ostrel::chordPattern (engine.state);
    const int P = pattern.getNumChildren();
    const auto clip = g.getClipBounds();

    for (int row = 0; row < l.rows; ++row)
    {
        const int lane = laneOfRow (list, row);
        const float rowY = l.top + (float) row * l.rowPitch;
        if ((float) clip.getBottom() <= rowY - 3.0f || (float) clip.getY() >= rowY + l.rowPitch + 3.0f)
            continue;

        if (l.rows != 1 && lane == current)
        {
            g.setColour (juce::Colour (cdFocusBand));
            g.fillRect (0.0f, rowY - 3.0f, (float) getWidth(), l.rowPitch + 6.0f);
        }

        if ((float) clip.getX() < l.gridX)
        {
            auto root = engine.state;
            const auto tree = ostrel::findChordDeviationLane (root, cdLaneId (lane));
            const auto seed = tree.isValid() ? (std::int64_t) (juce::int64) tree.getProperty ("seed", 0) : std::int64_t (0);
            int w = juce::roundToInt (l.gridX - l.labelX - l.iconSize - l.halfIcon);
            w -= std::min (4, w);
            const juce::Rectangle<int> label (juce::roundToInt (l.labelX + l.iconSize + l.halfIcon), juce::roundToInt (rowY), w,
                                              juce::roundToInt (l.rowPitch));
            paintLaneHeaderParts (g, headerIcons, lane, laneTitle (lane), seed, false, laneActive (lane),
                                  { l.labelX + 3.0f, rowY + 3.0f, l.iconSize - 6.0f, l.rowPitch - 6.0f },
                                  { l.labelX + l.iconSize + 2.0f, rowY + 2.0f, l.halfIcon - 4.0f, l.rowPitch - 4.0f },
                                  label, l.rowPitch);
        }

        const auto laneColour = juce::Colour (chordDeviationLaneColours[(size_t) lane]);
        const juce::Identifier devProperty ("dev:" + cdLaneId (lane));
        for (int j = first; j < first + visible && j < l.length; ++j)
        {
            const bool fires = ostrel::chordLaneFiresNow (context, lane, j);
            auto colour = fires ? laneColour : laneColour.interpolatedWith (juce::Colour (cdDimTarget), 0.25f);
            auto box = ledBox (l, row, j);
            if ((float) clip.getRight() <= box.getX() - 4.0f || (float) clip.getX() >= box.getRight() + 4.0f)
                continue;
            if (j == play && fires)
            {
                colour = emphasisedLedColour (colour);
                box = box.expanded (0.075f * box.getWidth());
            }
            const int step = P > 0 ? chordStepOfColumn (lane, j) : -1;
            const bool lit = step >= 0 && (int) pattern.getChild (step).getProperty (devProperty, 0) != 0;
            paintLed (g, colour, lit, box.getX(), box.getY(), box.getWidth(), box.getHeight());
        }
    }

    if (play >= first && play < first + visible)
    {
        g.setColour (juce::Colour (0x09ffffffu));
        g.fillRect (l.gridX + (float) (play - first) * colW, l.top, colW, (float) l.rows * l.rowPitch);
    }
    stepsPanel.drawBeatLines (g, l.length, l.gridX, colW, l.top, l.top + (float) l.rows * l.rowPitch, 0.3f, 0.15f);

    if (const int outlined = titleReorder.shownRow (l.rows); outlined >= 0)
    {
        g.setColour (juce::Colour (cdAmber).withAlpha ((juce::uint8) 0xd9));
        g.drawRect (juce::Rectangle<float> (l.labelX, l.top + (float) outlined * l.rowPitch,
                                            (float) std::min (l.length, visible) * colW + (l.gridX - l.labelX), l.rowPitch),
                    2.0f);
    }
}

void ChordDeviationPanel::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (zoneAt (e.getPosition()).zone != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void ChordDeviationPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto pressPoint = e.getPosition();
    const auto z = zoneAt (pressPoint);
    if (z.row < 0)
        return;
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        showLaneMenu (z.lane, e.getScreenPosition());
        return;
    }
    switch (z.zone)
    {
        case 1:
            stepsPanel.setCurrentChordDeviation (z.lane);
            engine.rollChordDeviationLane ((std::uint32_t) z.lane);
            repaint();
            break;
        case 2:
            stepsPanel.setCurrentChordDeviation (z.lane);
            engine.mutateChordDeviationLane (z.lane, e.mods.isShiftDown());
            repaint();
            break;
        case 3:
            titleReorder.start (z.lane, z.row, pressPoint);
            break;
        case 4:
        {
            const int index = chordStepOfColumn (z.lane, z.step);
            auto step = ostrel::chordPatternStep (engine.state, index);
            if (step.isValid())
            {
                const juce::Identifier property ("dev:" + cdLaneId (z.lane));
                const bool set = (int) step.getProperty (property, 0) != 0;
                engine.undoManager.beginNamedTransaction ("chord-led", laneTitle (z.lane) + (set ? " off" : " on"));
                if (set)
                    step.removeProperty (property, &engine.undoManager);
                else
                    step.setProperty (property, 1, &engine.undoManager);
                engine.snapshotDirty.store (true);
                stepsPanel.repaint();
            }
            repaint();
            break;
        }
        default: break;
    }
}

void ChordDeviationPanel::mouseDrag (const juce::MouseEvent& e)
{
    const auto l = rowLayout();
    if (! titleReorder.active() || l.length < 1 || l.rowPitch <= 0.0f)
        return;
    if (titleReorder.drag (e.getPosition(), l.top, l.rowPitch, l.rows))
        repaint();
}

void ChordDeviationPanel::mouseUp (const juce::MouseEvent&)
{
    if (! titleReorder.active())
        return;
    const auto done = titleReorder.finish();
    const int lane = done.lane, target = done.target;

    if (done.reorders())
    {
        if (lane >= 0 && lane < cdLaneCount)
        {
            const juce::ScopedLock lock (engine.stateApplyLock);
            engine.rebuildChordDeviationOrder();
            const auto order = reorderedLanes (engine.chordDeviationOrderCache, engine.visibleChordDeviationLanes(), lane,
                                               target, cdLaneCount - 1);
            if (! order.isEmpty())
            {
                engine.undoManager.beginNamedTransaction ("chord-dev-reorder", {});
                auto root = engine.state;
                for (int i = 0; i < order.size(); ++i)
                {
                    auto tree = ostrel::getOrCreateChordDeviationLane (root, cdLaneId (order[i]), &engine.undoManager);
                    tree.setProperty ("order", i, &engine.undoManager);
                }
                engine.chordDeviationCacheDirty.store (true);
                stepsPanel.resized();
            }
        }
    }
    else
        stepsPanel.setCurrentChordDeviation (lane);
    repaint();
}

void ChordDeviationPanel::showLaneMenu (int lane, juce::Point<int> screenPosition)
{
    lane = juce::jlimit (0, cdLaneCount - 1, lane);
    engine.rebuildChordDeviationOrder();
    const bool hidden = engine.chordDeviationHiddenCache[(size_t) lane];
    juce::PopupMenu menu;
    juce::WeakReference<ChordDeviationPanel> self (this);
    ostrel::menu::addAction (menu, "Select " + laneTitle (lane) + " lane", ostrel::menu::markIds::select,
                             [self, lane]
                             {
                                 if (self != nullptr)
                                     self->stepsPanel.setCurrentChordDeviation (lane);
                             },
                             stepsPanel.viewValue (cdIds::currentChordDeviation) != lane);
    menu.addSeparator();
    addDeviationLaneItems (menu, hidden);
    addPasteLaneSubmenu (menu, PasteSpecial::chordLaneMenu (engine, *this, cdLaneId (lane)));
    addTutorialItem (menu, *this, screenPosition);
    ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPosition), ostrel::menu::Trigger::contextClick,
                        [self, lane, hidden] (int result)
                        {
                            if (self == nullptr || result == 0)
                                return;
                            auto& e = self->engine;
                            if (result == 1)
                                e.rollChordDeviationLane ((std::uint32_t) lane);
                            else if (result == 2)
                                e.mutateChordDeviationLane (lane, false);
                            else if (result == 3)
                                e.setChordDeviationHidden (lane, ! hidden);
                            self->stepsPanel.resized();
                            self->stepsPanel.repaint();
                        });
}

void ChordDeviationPanel::parentHierarchyChanged()
{
    juce::Component::SafePointer<ChordDeviationPanel> self (this);
    registerLaneHover (*this, [self] (juce::Point<int> point) { return self != nullptr ? self->hoverInfo (point) : HoverBubbleManager::Info {}; });
}

void ChordDeviationPanel::lookAndFeelChanged()
{
    headerIcons.labelCache.clear();
}

void ChordDeviationPanel::resized()
{
    headerIcons.labelCache.clear();
}

HoverBubbleManager::Info ChordDeviationPanel::hoverInfo (juce::Point<int> point)
{
    HoverBubbleManager::Info info;
    const auto z = zoneAt (point);
    if (z.zone == 0)
        return info;
    const auto l = rowLayout();
    const auto title = laneTitle (z.lane);
    const float rowY = l.top + (float) z.row * l.rowPitch;
    switch (z.zone)
    {
        case 1:
            info.title = deviationZoneTitle (1, title);
            info.anchor = juce::Rectangle<float> (l.labelX, rowY, l.iconSize, l.rowPitch).toNearestInt();
            break;
        case 2:
            info.title = deviationZoneTitle (2, title);
            info.gestures.add (cdMutateMoreLine);
            info.anchor = juce::Rectangle<float> (l.labelX + l.iconSize, rowY, l.halfIcon, l.rowPitch).toNearestInt();
            break;
        case 3:
        {
            juce::StringArray lines;
            const auto full = headerIcons.labelSpots.textFor (z.lane);
            if (full.isNotEmpty())
                lines.add (full);
            const auto description = laneDescription (z.lane);
            if (description.isNotEmpty() && ! description.equalsIgnoreCase (title))
                lines.add (description);
            if (lines.isEmpty())
                return {};
            info.title = lines.joinIntoString ("\n");
            info.anchor = juce::Rectangle<float> (l.labelX + 1.5f * l.iconSize, rowY,
                                                  std::max (l.gridX - l.labelX - 1.5f * l.iconSize, 1.0f), l.rowPitch)
                              .toNearestInt();
            break;
        }
        default:
            info.title = "Step " + juce::String (z.step + 1) + " " + title + "\n"
                         + (ostrel::chordLaneFiresNow (engine.messageThreadLaneContext_(), z.lane, z.step) ? "on" : "off");
            info.anchor = ledBox (l, z.row, z.step).toNearestInt();
            break;
    }
    return info;
}
} // namespace Gui
