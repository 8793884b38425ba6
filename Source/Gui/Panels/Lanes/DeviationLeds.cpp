#include "Gui/Panels/Lanes/DeviationPanels.h"

#include "Gui/Led.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Melodic/PasteSpecial.h"
#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Sequencer/LaneFiring.h"
#include "Sequencer/PassLanes.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/LaneTrees.h"
#include "Service/State/StateTree.h"
#include "Style/Icons.h"
#include "Style/Menus.h"
#include "Utility/Log.h"

#include <cmath>

namespace Gui
{
namespace
{
namespace ids = StateTree::ids;
constexpr juce::uint32 ledAmber = 0xffffb000;
constexpr juce::uint32 ledLightGrey = 0xffd3d3d3;
constexpr juce::uint32 ledFocusBand = 0xff2a2a2a;
constexpr juce::uint32 ledDimTarget = 0xff333333;
constexpr int ledOctaveLane = 6, ledPatternLane = 7, ledKeyLane = 8;
constexpr int ledStoredSteps = 128;
constexpr const char* mutateMoreLine = "shift-click: mutate more - 5 per cent of the steps";

std::unique_ptr<juce::Drawable> ledTinted (const juce::Drawable* icon, juce::Colour black, juce::Colour grey)
{
    if (icon == nullptr)
        return {};
    auto copy = icon->createCopy();
    copy->replaceColour (juce::Colours::black, black);
    copy->replaceColour (juce::Colour (0xff808080), grey);
    return copy;
}

juce::String ledLaneName (const OstrelEngine& engine, int lane)
{
    const auto& names = engine.passLaneNames.displayNames;
    return juce::isPositiveAndBelow (lane, names.size()) ? names[lane] : juce::String();
}
} // namespace

juce::Colour emphasisedLedColour (juce::Colour c)
{
    const auto up = [] (juce::uint8 v) { return (juce::uint8) (int) (255.0 - (255.0 - v) * 0.714286); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

juce::Array<int> reorderedLanes (juce::Array<int> order, const juce::Array<int>& visible, int lane, int target, int last)
{
    const int index = visible.indexOf (lane);
    if (index < 0 || index == target || target < 0 || visible.isEmpty())
        return {};
    const int from = order.indexOf (lane);
    int destination = order.indexOf (visible[std::min (target, visible.size() - 1)]);
    if (destination < 0)
        destination = target;
    destination = std::min ({ destination, last, order.size() - 1 });
    if (from < 0 || from == destination)
        return {};
    order.move (from, destination);
    return order;
}

void TitleReorder::start (int pressedLane, int pressedRow, juce::Point<int> press) noexcept
{
    lane = pressedLane;
    row = pressedRow;
    moved = false;
    pressPoint = press;
}

bool TitleReorder::drag (juce::Point<int> position, float top, float pitch, int rowCount) noexcept
{
    if (! active())
        return false;
    // A hand that trembles on a click does not move the lane.
    if (! moved && juce::roundToInt (position.getDistanceFrom (pressPoint)) <= 2)
        return false;
    moved = true;
    const int target = juce::jlimit (0, std::max (rowCount - 1, 0), (int) std::floor (((float) position.y - top) / std::max (pitch, 1.0f)));
    if (target == row)
        return false;
    row = target;
    return true;
}

int TitleReorder::shownRow (int rowCount) const noexcept
{
    return active() && moved && row >= 0 && row < rowCount ? row : -1;
}

TitleReorder::Finish TitleReorder::finish() noexcept
{
    const Finish done { lane, row, moved };
    lane = row = -1;
    moved = false;
    return done;
}

void addPasteLaneSubmenu (juce::PopupMenu& menu, juce::PopupMenu paste)
{
    bool hasItems = false;
    for (juce::PopupMenu::MenuItemIterator it (paste); it.next() && ! hasItems;)
        hasItems = ! it.getItem().isSeparator;
    if (! hasItems)
        return;
    menu.addSeparator();
    ostrel::menu::addSubMenu (menu, "Paste lane", std::move (paste), ostrel::menu::markIds::paste);
}

void registerLaneHover (juce::Component& panel, std::function<HoverBubbleManager::Info (juce::Point<int>)> provider)
{
    for (auto* p = panel.getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (auto* editor = dynamic_cast<Gui::EditorServices*> (p))
        {
            editor->hoverBubbles().registerInfo (panel, std::move (provider));
            return;
        }
}

//==============================================================================
LaneHeaderIcons::LaneHeaderIcons()
{
    const IconLogger logger = [] (const juce::String& message) { Utility::log ("%s", message.toRawUTF8()); };
    static constexpr const char* turns = "abcd";
    for (int face = 0; face < 6; ++face)
        for (int turn = 0; turn < 4; ++turn)
            dieFaces[(size_t) (face * 4 + turn)] = loadIcon ("die" + juce::String (face + 1) + juce::String::charToString (turns[turn]), logger);
    mutateIcon = loadIcon ("menu-mutate", logger);
}

int laneHeaderZone (juce::Point<int> point, float& halfSize, juce::Rectangle<float>* zoneRect, float x0, float rowY,
                    float rowPitch, float columnWidth, float labelColumns)
{
    const float W = columnWidth * labelColumns;
    const float D = std::max (std::min (0.4f * W, rowPitch), 0.0f);
    halfSize = D / 2.0f;
    const float top = rowY + (rowPitch - D) / 2.0f;
    const juce::Rectangle<float> boxes[] {
        { x0 + 2.0f, top, D, D },
        { x0 + 2.0f + D, top, D / 2.0f, D },
        { x0 + 2.0f + 1.5f * D, rowY, W - 1.5f * D - 6.0f, rowPitch },
    };
    for (int zone = 1; zone <= 3; ++zone)
    {
        const auto box = boxes[zone - 1].toNearestInt();
        if (box.contains (point))
        {
            if (zoneRect != nullptr)
                *zoneRect = box.toFloat();
            return zone;
        }
    }
    return 0;
}

void paintLaneHeader (juce::Graphics& g, OstrelEngine& engine, StepsPanel& stepsPanel, LaneHeaderIcons& icons,
                      int lane, bool enabled, float x0, float rowY, float rowPitch, float columnWidth,
                      float labelColumns, int length, int stepOffset)
{
    juce::ignoreUnused (stepsPanel, length, stepOffset);
    // The same boxes laneHeaderZone hit-tests.
    const float W = columnWidth * labelColumns;
    const float D = std::max (std::min (0.4f * W, rowPitch), 0.0f);
    const juce::Rectangle<float> die (x0 + 2.0f, rowY + (rowPitch - D) / 2.0f, D, D);
    const juce::Rectangle<float> mutate (die.getRight(), die.getY(), D / 2.0f, D);
    const juce::Rectangle<float> label (x0 + 2.0f + 1.5f * D, rowY, W - 1.5f * D - 6.0f, rowPitch);

    // The die shows the lane's seed, so a regenerated lane looks different at a glance.
    const auto tree = Service::StateBindings::laneTreeFor (engine.state, juce::String (engine.passLaneNames.laneIds[(size_t) juce::jlimit (0, ostrel::passLaneCount - 1, lane)]));
    const auto seed = tree.isValid() ? (std::int64_t) (juce::int64) tree.getProperty (ids::seed, 0) : std::int64_t (0);
    paintLaneHeaderParts (g, icons, lane, ledLaneName (engine, lane), seed, false, enabled, die.reduced (2.0f),
                          mutate.reduced (1.0f), label.toNearestInt(), rowPitch);
}

void paintLaneHeaderParts (juce::Graphics& g, LaneHeaderIcons& icons, int key, const juce::String& title,
                           std::int64_t seed, bool greyByContrasting, bool active, juce::Rectangle<float> dieBox,
                           juce::Rectangle<float> mutateBox, juce::Rectangle<int> labelBox, float rowPitch)
{
    const auto dieColour = deviationDieColour (seed);
    if (dieBox.getWidth() > 0.0f && dieBox.getHeight() > 0.0f)
        if (auto face = ledTinted (icons.dieFaces[(size_t) ((deviationDieFace (seed) - 1) * 4)].get(), dieColour,
                                   greyByContrasting ? dieColour.contrasting (0.6f) : contrastShade (dieColour)))
            face->drawWithin (g, dieBox, juce::RectanglePlacement::centred, 1.0f);

    const auto tint = active ? juce::Colour (ledLightGrey) : juce::Colour (ledLightGrey).withAlpha ((juce::uint8) 0x40);
    if (mutateBox.getWidth() > 0.0f && mutateBox.getHeight() > 0.0f)
        if (auto icon = ledTinted (icons.mutateIcon.get(), tint, tint.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (tint.getAlpha() / 2.0)))))
            icon->drawWithin (g, mutateBox, juce::RectanglePlacement::centred, 1.0f);

    icons.labelSpots.clearKey (key);
    if (labelBox.getWidth() <= 0 || labelBox.getHeight() <= 0)
        return;
    const auto font = StepsPanel::laneLabelFont (rowPitch);
    const auto shown = ostrel::abbreviateToWidthCached (icons.labelCache, font, title, (float) labelBox.getWidth(), 0);
    g.setFont (font);
    g.setColour (juce::Colour (ledAmber));
    ostrel::drawFittedText (g, shown, labelBox, juce::Justification::centredRight);
    if (shown != title)
        icons.labelSpots.add (labelBox, title, key);
}

juce::String melodicLaneValueText (int lane, int v)
{
    switch (lane)
    {
        case 0: return v > 0 ? "muted" : "sounding";
        case 1: return v > 0 ? "Device B (blue)" : "Device A (red)";
        case 5: return v > 0 ? "long" : "short";
        case ledOctaveLane: return v == 0 ? juce::String ("0 oct") : (v > 0 ? "+" : "") + juce::String (v) + " oct";
        case ledPatternLane: return v > 0 ? "B" : "A";
        case ledKeyLane:
        {
            const int w = ((v % 12) + 12) % 12;
            return (w != 0 ? "+" : "") + juce::String (w) + (w == 1 ? " semitone" : " semitones");
        }
        case 10:
            if (v == 0)
                return "as written";
            return (v > 0 ? "+" : "") + juce::String (v) + (v == 1 || v == -1 ? " semitone" : " semitones");
        default: return v > 0 ? "on" : "off";
    }
}

int nextMelodicLedValue (int lane, int q) noexcept
{
    if (lane == ledKeyLane)
        return (q + 1) % 12;
    if (lane == ledOctaveLane)
        return q > 2 || q < -2 ? -2 : q + 1;
    return (q + 1) % 2;
}

int rotatedLaneStep (int column, int length, float rotationPercent, int stepOffset) noexcept
{
    if (length <= 0)
        return stepOffset;
    const auto r = std::isfinite (rotationPercent) ? (double) rotationPercent : 0.0;
    const auto k = (long long) std::nearbyint ((double) length * r / 100.0);
    const auto L = (long long) length;
    return stepOffset + (int) ((L + ((column - k) % L)) % L);
}

float melodicLaneRotation (const OstrelEngine& engine, int lane) noexcept
{
    const auto* id = engine.passLaneNames.parameterId (lane, ostrel::rotationParameter);
    if (id == nullptr || engine.stateBindings == nullptr)
        return 0.0f;
    const auto stored = (float) ostrel::loadCached (engine.stateBindings->passLaneParams_[(size_t) lane].rotation);
    return engine.effectiveParameter (id, stored);
}

//==============================================================================
struct DeviationLEDsPanel::Rows
{
    bool usable = false;
    juce::Array<int> lanes;
    float p = 0, colW = 0, top = 0, gx = 0, x0 = 0, s = 0, h = 0, v = 0;
    int first = 0, visible = 0, L = 0, offset = 0;
    bool oneLane = false, ledsShown = false, headersShown = false;
    int showEditor = 0, showAspects = 0, focus = -1;

    float rowY (int row) const noexcept { return top + (float) row * p; }
    float columnX (int j) const noexcept { return gx + (float) (j - first) * colW; }
    juce::Rectangle<float> hitBox (int row, int j) const noexcept
    {
        return { columnX (j) + 5.0f + h, rowY (row) + 5.0f + v, s - 10.0f, s - 10.0f };
    }
};

DeviationLEDsPanel::DeviationLEDsPanel (OstrelEngine& e, StepsPanel& owner) : GridLanePanel (e, owner)
{
    setInterceptsMouseClicks (true, false);
}

DeviationLEDsPanel::~DeviationLEDsPanel() = default;

DeviationLEDsPanel::Rows DeviationLEDsPanel::rows() const
{
    Rows r;
    if (grid == nullptr || ! grid->valid)
        return r;
    r.usable = true;
    r.lanes = engine.visibleMelodicDeviationLanes();
    r.p = grid->laneRowScale * grid->rowHeight;
    r.colW = grid->columnWidth;
    r.top = grid->topMargin;
    r.gx = grid->gridLeft();
    r.x0 = (float) grid->inset + grid->leftMargin;
    r.s = std::min (r.p, r.colW);
    r.h = std::max (r.colW - r.s, 0.0f) / 2.0f;
    r.v = std::max (r.p - r.s, 0.0f) / 2.0f;
    r.first = grid->firstVisible;
    r.visible = grid->visibleStepCount;
    r.L = grid->stepCount;
    r.offset = grid->windowStart;
    r.showEditor = stepsPanel.viewValue (ids::showEditor);
    r.showAspects = stepsPanel.viewValue (ids::showAspects);
    const int mono = stepsPanel.viewValue (ids::monoLane);
    r.focus = stepsPanel.viewValue (ids::focusLane);
    r.oneLane = r.showAspects != 2 && mono >= 0;
    r.ledsShown = r.showAspects == 2 || mono >= 0;
    r.headersShown = (r.showEditor != 0 || stepsPanel.viewValue (ids::showGutter) != 0) && grid->gutterWidth > 0.0f;
    return r;
}

int DeviationLEDsPanel::storedValue (int lane, int column, int& step, bool& sideB) const
{
    const int L = std::max (grid->stepCount, 1);
    step = rotatedLaneStep (column, L, melodicLaneRotation (engine, lane), grid->windowStart);
    sideB = false;
    if (lane != ledPatternLane)
    {
        const auto context = engine.messageThreadLaneContext_();
        sideB = ostrel::evaluatePassLane (context, ledPatternLane, ostrel::currentMelodicPass (context), grid->windowStart + column,
                                          grid->windowStart, L, nullptr, 2, nullptr, -1)
                != 0;
    }
    return step < ledStoredSteps ? engine.laneStepValue (step, lane, sideB) : 0;
}

void DeviationLEDsPanel::paint (juce::Graphics& g)
{
    stepsPanel.updateGridGeometry();
    const auto r = rows();
    if (! r.usable || (r.showEditor == 0 && r.showAspects == 0))
        return;
    const int count = r.lanes.size();
    const int playing = stepsPanel.playingStep (r.L);
    const auto context = engine.messageThreadLaneContext_();
    const int pass = ostrel::currentMelodicPass (context);

    // 1. The focused lane's band.
    if (! r.oneLane && count > 0 && r.s - 4.0f >= 0.0f)
        for (int row = 0; row < count; ++row)
            if (r.lanes[row] == r.focus)
            {
                g.setColour (juce::Colour (ledFocusBand));
                g.fillRect (0.0f, r.rowY (row) + r.v + 2.0f, (float) grid->gridWidth + 8.0f, r.s - 4.0f);
            }

    // 2. The playing column.
    if (playing >= r.first && playing < r.first + r.visible)
    {
        g.setColour (juce::Colour (0x09ffffffu));
        g.fillRect (r.columnX (playing), r.top, r.colW, (float) count * r.p);
    }

    // 3. The LEDs of the columns inside the clip.
    if (r.ledsShown && count > 0 && r.visible > 0)
    {
        const auto clip = g.getClipBounds();
        const float step = std::max (r.colW, 1.0f);
        const int end = r.first + std::max (r.visible, 0);
        const int from = juce::jlimit (r.first, end, r.first + (int) std::floor (((float) clip.getX() - r.gx) / step));
        const int to = juce::jlimit (r.first, end, r.first + (int) std::floor (((float) std::max (clip.getRight() - 1, clip.getX()) - r.gx) / step) + 1);
        const float pad = 5.0f * juce::jlimit (0.0f, 1.0f, (r.s - 4.0f) / 40.0f);
        const float d = std::max (r.s - 2.0f * pad, 4.0f);
        const int L = std::max (r.L, 1);

        for (int row = 0; row < count; ++row)
        {
            const int lane = r.lanes[row];
            for (int j = from; j < to; ++j)
            {
                const std::int64_t absolute = (std::int64_t) pass * L + j;
                bool quarter = true, active = false;
                float value = 0.0f;
                auto colour = StepsPanel::laneCellColour (lane, r.offset + j, r.offset, pass, active, value,
                                                          { context, L, absolute, &quarter });
                const bool sounding = ostrel::evaluatePassLane (context, 0, pass, r.offset + j, r.offset, L, nullptr, 2, nullptr, absolute) == 0;
                if (! quarter)
                    colour = colour.interpolatedWith (juce::Colour (ledDimTarget), 0.25f);
                float x = r.columnX (j) + pad + r.h, y = r.rowY (row) + pad + r.v, side = d;
                if (j == playing && sounding && (lane == 0 || lane == 1 || lane == ledPatternLane || active))
                {
                    colour = emphasisedLedColour (colour);
                    const float e = 0.075f * d;
                    x -= e;
                    y -= e;
                    side += 2.0f * e;
                }
                bool lit = false;
                const int stored = r.offset + j;
                if (lane != ledOctaveLane && stored < ledStoredSteps)
                {
                    const bool sideB = lane != ledPatternLane
                                       && ostrel::evaluatePassLane (context, ledPatternLane, pass, stored, r.offset, L, nullptr, 2, nullptr, absolute) != 0;
                    lit = engine.laneStepValue (stored, lane, sideB) > 0;
                }
                paintLed (g, colour, lit, x, y, side, side);
            }
        }
    }

    // 4. Beat lines.
    stepsPanel.drawBeatLines (g, r.L, r.gx, r.colW, r.top, r.top + (float) count * r.p, 0.3f, 0.15f);

    // 5. Headers.
    // Only headers inside the clip: a drag repaints one LED at a time.
    const auto headerClip = g.getClipBounds();
    if (r.headersShown && count > 0 && headerClip.getX() < (int) std::ceil (r.gx))
        for (int row = 0; row < count; ++row)
            if (headerClip.getY() < (int) std::ceil (r.rowY (row + 1)) && headerClip.getBottom() > (int) r.rowY (row))
                paintLaneHeader (g, engine, stepsPanel, headerIcons, r.lanes[row], true, r.x0, r.rowY (row), r.p, r.colW,
                                 grid->gutterColumns, r.L, r.offset);

    // 6. The label being dragged to another row.
    if (const int outlined = titleReorder.shownRow (count); outlined >= 0)
    {
        g.setColour (juce::Colour (ledAmber).withAlpha ((juce::uint8) 0xd9));
        g.drawRect (juce::Rectangle<float> ((float) grid->inset, r.rowY (outlined),
                                            (float) r.visible * r.colW + grid->leftMargin + grid->gutterWidth, r.p),
                    2.0f);
    }

    // 7. The ring around the LED being painted.
    const auto cell = paintCell.toNearestInt();
    if (paintState == 2 && cell.contains (dragPoint) && cell.getWidth() > 0 && cell.getHeight() > 0)
    {
        g.setColour (juce::Colour (0xff808080).darker (1.0f));
        g.drawEllipse (paintCell.expanded (4.0f), 2.0f);
    }
}

bool DeviationLEDsPanel::hitTest (int x, int y)
{
    return getLocalBounds().contains (x, y);
}

void DeviationLEDsPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto now = (int) juce::Time::getMillisecondCounter();
    if (stepsPanel.lastGridClickMs != 0 && stepsPanel.lastGridClickMs + 100 >= now)
        return;
    dragPoint = e.getPosition();
    const auto r = rows();
    if (! r.usable)
        return;
    const bool popup = e.mods.isPopupMenu() || e.mods.isCtrlDown();

    if (r.headersShown)
        for (int row = 0; row < r.lanes.size(); ++row)
        {
            const int lane = r.lanes[row];
            float half = 0.0f;
            const int zone = laneHeaderZone (dragPoint, half, nullptr, r.x0, r.rowY (row), r.p, r.colW, grid->gutterColumns);
            if (zone == 0)
                continue;
            if (popup)
                showLaneMenu (lane, e.getScreenPosition());
            else if (zone == 3)
                titleReorder.start (lane, row, dragPoint);
            else
            {
                if (zone == 2)
                    engine.mutateMelodicDeviationLane (lane, e.mods.isShiftDown());
                else
                    engine.diceMelodicLane (lane);
                repaint();
            }
            return;
        }

    if (r.lanes.isEmpty() || ! r.ledsShown)
        return;

    for (int row = 0; row < r.lanes.size(); ++row)
    {
        const float bandTop = r.rowY (row) + 5.0f + r.v;
        if ((float) dragPoint.y < bandTop || (float) dragPoint.y >= bandTop + r.s - 10.0f || dragPoint.x < 0)
            continue;
        const int lane = r.lanes[row];
        if (popup)
        {
            showLaneMenu (lane, e.getScreenPosition());
            return;
        }
        if (r.s - 10.0f >= 0.0f && r.visible > 0)
            for (int j = r.first; j < r.first + r.visible; ++j)
            {
                const auto box = r.hitBox (row, j);
                if (! box.contains (dragPoint.toFloat()))
                    continue;
                stepsPanel.lastGridClickMs = now;
                paintCell = box;
                int step = 0;
                bool sideB = false;
                const int value = nextMelodicLedValue (lane, storedValue (lane, j, step, sideB));
                auto name = ledLaneName (engine, lane);
                if (name.isEmpty())
                    name = "lane " + juce::String (lane);
                const bool choice = lane == ledOctaveLane || lane == ledKeyLane;
                engine.undoManager.beginNamedTransaction (choice ? "melodic-led-set" : value != 0 ? "melodic-led-on" : "melodic-led-off",
                                                          choice ? name + " " + juce::String (value) : name);
                paintState = 2;
                paintLane = lane;
                paintStep = j;
                paintValue = value;
                setMouseCursor (juce::MouseCursor::PointingHandCursor);
                if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
                {
                    juce::Image image (juce::Image::ARGB, 1, 1, true);
                    container->startDragging ("deviation-led", this, juce::ScaledImage (image, 1.0), false);
                }
                else
                    writeLedValue (dragPoint);
                return;
            }
        // A press on the row but beside its LEDs focuses the lane.
        stepsPanel.lastGridClickMs = now;
        if (r.focus == lane)
            stepsPanel.setShowDeviation (stepsPanel.viewValue (ids::showDeviation) == 0, true);
        else
        {
            stepsPanel.setFocusLane (lane, true);
            stepsPanel.setMonoLane (lane, true);
        }
        return;
    }
}

void DeviationLEDsPanel::writeLedValue (juce::Point<int> point)
{
    const auto r = rows();
    if (! r.usable || paintState != 2)
        return;
    const int row = r.lanes.indexOf (paintLane);
    if (row < 0)
        return;
    for (int j = r.first; j < r.first + r.visible; ++j)
    {
        const auto box = r.hitBox (row, j);
        if (! box.contains (point.toFloat()))
            continue;
        const auto previous = paintCell;
        paintCell = box;
        int step = 0;
        bool sideB = false;
        if (storedValue (paintLane, j, step, sideB) != paintValue && step < ledStoredSteps)
            engine.setLaneStepValue (step, paintLane, paintValue, sideB);
        repaint (previous.expanded (7.0f).getSmallestIntegerContainer().getIntersection (getLocalBounds()));
        repaint (box.expanded (7.0f).getSmallestIntegerContainer().getIntersection (getLocalBounds()));
        return;
    }
}

void DeviationLEDsPanel::itemDragMove (const SourceDetails& details)
{
    if (paintState != 2)
        return;
    dragPoint = details.localPosition;
    writeLedValue (dragPoint);
}

void DeviationLEDsPanel::mouseDrag (const juce::MouseEvent& e)
{
    const auto r = rows();
    if (! titleReorder.active() || ! r.usable || r.lanes.isEmpty())
        return;
    if (titleReorder.drag (e.getPosition(), r.top, r.p, r.lanes.size()))
        repaint();
}

void DeviationLEDsPanel::mouseUp (const juce::MouseEvent&)
{
    if (! titleReorder.active())
        return;
    const auto done = titleReorder.finish();
    const int lane = done.lane, target = done.target;

    if (done.reorders())
    {
        if (lane >= 0 && lane < ostrel::numMelodicPassLanes)
        {
            const juce::ScopedLock lock (engine.stateApplyLock);
            const auto order = reorderedLanes (engine.melodicDeviationOrderCache, engine.visibleMelodicDeviationLanes(), lane,
                                               target, ostrel::numMelodicPassLanes - 1);
            if (! order.isEmpty())
            {
                engine.undoManager.beginNamedTransaction ("melodic-lane-reorder", {});
                for (int i = 0; i < order.size(); ++i)
                {
                    auto tree = ostrel::getOrCreateMelodicDeviationLane (engine.state, engine.passLaneNames.laneIds[(size_t) order[i]], &engine.undoManager);
                    tree.setProperty ("order", i, &engine.undoManager);
                }
                engine.melodicDeviationCacheDirty.store (true);
                stepsPanel.resized();
            }
        }
    }
    else
    {
        // Focusing a lane changes the view, which is no edit: no undo step.
        const int focus = stepsPanel.viewValue (ids::focusLane);
        if (focus == lane)
            stepsPanel.setShowDeviation (stepsPanel.viewValue (ids::showDeviation) == 0, true);
        else
        {
            stepsPanel.setFocusLane (lane, true);
            stepsPanel.setMonoLane (lane, true);
        }
    }
    repaint();
}

juce::PopupMenu DeviationLEDsPanel::buildLaneMenu (int lane, juce::Point<int> screenPosition)
{
    lane = juce::jlimit (0, 42, lane);
    engine.rebuildMelodicDeviationOrder();
    const bool hidden = lane < ostrel::numMelodicPassLanes && engine.melodicDeviationHiddenCache[(size_t) lane];
    const auto name = ledLaneName (engine, lane);
    juce::PopupMenu menu;
    juce::WeakReference<DeviationLEDsPanel> self (this);
    ostrel::menu::addAction (menu, "Select " + (name.isNotEmpty() ? name : juce::String ("lane")), ostrel::menu::markIds::select,
                             [self, lane]
                             {
                                 if (self == nullptr)
                                     return;
                                 self->stepsPanel.setFocusLane (lane, true);
                                 self->stepsPanel.setMonoLane (lane, true);
                             },
                             stepsPanel.viewValue (ids::focusLane) != lane);
    menu.addSeparator();
    addDeviationLaneItems (menu, hidden);
    addPasteLaneSubmenu (menu, PasteSpecial::melodicLaneMenu (engine, *this, engine.passLaneNames.laneIds[(size_t) lane]));
    addTutorialItem (menu, *this, screenPosition);
    return menu;
}

void DeviationLEDsPanel::showLaneMenu (int lane, juce::Point<int> screenPosition)
{
    lane = juce::jlimit (0, 42, lane);
    auto menu = buildLaneMenu (lane, screenPosition);
    const bool hidden = lane < ostrel::numMelodicPassLanes && engine.melodicDeviationHiddenCache[(size_t) lane];
    juce::WeakReference<DeviationLEDsPanel> self (this);
    ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPosition), ostrel::menu::Trigger::contextClick,
                        [self, lane, hidden] (int result)
                        {
                            if (self == nullptr || result == 0)
                                return;
                            auto& e = self->engine;
                            if (result == 1)
                                e.diceMelodicLane (lane);
                            else if (result == 2)
                                e.mutateMelodicDeviationLane (lane, false);
                            else if (result == 3)
                            {
                                e.setMelodicDeviationHidden (lane, ! hidden);
                                self->stepsPanel.resized();
                            }
                            self->repaint();
                        });
}

void DeviationLEDsPanel::parentHierarchyChanged()
{
    juce::Component::SafePointer<DeviationLEDsPanel> self (this);
    registerLaneHover (*this, [self] (juce::Point<int> point) { return self != nullptr ? self->hoverInfo (point) : HoverBubbleManager::Info {}; });
}

HoverBubbleManager::Info DeviationLEDsPanel::hoverInfo (juce::Point<int> point)
{
    HoverBubbleManager::Info info;
    const auto r = rows();
    if (! r.usable)
        return info;

    if (r.headersShown)
        for (int row = 0; row < r.lanes.size(); ++row)
        {
            const int lane = r.lanes[row];
            float half = 0.0f;
            juce::Rectangle<float> zoneRect;
            const int zone = laneHeaderZone (point, half, &zoneRect, r.x0, r.rowY (row), r.p, r.colW, grid->gutterColumns);
            if (zone == 0)
                continue;
            if (zone == 3)
            {
                const auto full = headerIcons.labelSpots.textFor (lane);
                if (full.isEmpty())
                    continue;
                info.title = full;
            }
            else
            {
                info.title = deviationZoneTitle (zone, ledLaneName (engine, lane));
                if (zone == 2)
                    info.gestures.add (mutateMoreLine);
            }
            info.anchor = zoneRect.toNearestInt();
            return info;
        }

    if (! r.ledsShown || r.s - 10.0f < 0.0f)
        return info;
    const auto context = engine.messageThreadLaneContext_();
    const int pass = ostrel::currentMelodicPass (context);
    const int L = std::max (r.L, 1);
    for (int row = 0; row < r.lanes.size(); ++row)
        for (int j = r.first; j < r.first + r.visible; ++j)
        {
            const auto box = r.hitBox (row, j);
            if (! box.contains (point.toFloat()))
                continue;
            const int lane = r.lanes[row];
            auto name = ledLaneName (engine, lane);
            if (name.isEmpty())
                name = "Lane " + juce::String (lane);
            const std::int64_t absolute = (std::int64_t) pass * L + j;
            const int kind = lane == ledOctaveLane ? 4 : lane == ledKeyLane ? 12 : 2;
            const int value = ostrel::laneValue (context, lane, pass, r.offset + j, r.offset, L, nullptr, kind, nullptr, absolute);
            const bool muted = ostrel::evaluatePassLane (context, 0, pass, r.offset + j, r.offset, L, nullptr, 2, nullptr, absolute) != 0;
            info.title = "Step " + juce::String (r.offset + j + 1) + " " + name + "\n" + melodicLaneValueText (lane, value)
                         + (muted ? ", step muted" : "");
            info.anchor = box.toNearestInt();
            return info;
        }
    return info;
}
} // namespace Gui
