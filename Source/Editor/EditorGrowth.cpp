// The two ladders of optional window parts, and growing the window when a part is switched on so
// that the step grid keeps its size.

#include "OstrelEditor.h"

#include "Service/Bindings/StateBindings.h"
#include "Utility/Log.h"

#include <algorithm>
#include <cmath>

//==============================================================================
void OstrelEditor::Ladder::add (Element element)
{
    elements.push_back (std::move (element));
    std::stable_sort (elements.begin(), elements.end(), [] (const Element& a, const Element& b)
    {
        if (a.collapseLast != b.collapseLast)
            return ! a.collapseLast;
        return a.priority < b.priority;
    });
    levels.resize (elements.size(), 0);
    stamps.resize (elements.size(), 0);
}

int OstrelEditor::Ladder::indexOf (const juce::String& name) const
{
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].name == name)
            return (int) i;
    return -1;
}

void OstrelEditor::Ladder::stamp (const juce::String& name)
{
    if (const auto index = indexOf (name); index >= 0)
        stamps[(size_t) index] = ++stampCounter;
}

void OstrelEditor::Ladder::clearStamp (const juce::String& name)
{
    if (const auto index = indexOf (name); index >= 0)
        stamps[(size_t) index] = 0;
}

int OstrelEditor::Ladder::heldBy (size_t index) const
{
    const auto& element = elements[index];
    if (! element.steps)
        return 0;

    const auto steps = element.steps (0);
    const auto count = std::min ((size_t) std::max (levels[index], 0), steps.size());
    int held = 0;
    for (size_t i = 0; i < count; ++i)
        held += steps[i];
    return held;
}

int OstrelEditor::Ladder::heldByAll() const
{
    int held = 0;
    for (size_t i = 0; i < elements.size(); ++i)
        held += heldBy (i);
    return held;
}

std::vector<std::pair<juce::String, int>> OstrelEditor::Ladder::solve (int freeExtent, int minimumCore) const
{
    const size_t count = elements.size();
    std::vector<std::vector<int>> steps (count);
    std::vector<int> level (count, 0);

    int deficit = minimumCore - freeExtent;
    for (size_t i = 0; i < count; ++i)
    {
        if (elements[i].steps)
            steps[i] = elements[i].steps (0);
        level[i] = std::clamp (i < levels.size() ? levels[i] : 0, 0, (int) steps[i].size());
        for (int k = 0; k < level[i]; ++k)
            deficit -= steps[i][(size_t) k];
    }

    // Parts the user has not just shown give up their room first; among those shown, the one
    // shown longest ago; then the lower priority.
    std::vector<size_t> order (count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    const auto stampOf = [this] (size_t i) { return i < stamps.size() ? stamps[i] : 0; };
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b)
    {
        if (elements[a].collapseLast != elements[b].collapseLast)
            return ! elements[a].collapseLast;
        if (stampOf (a) != stampOf (b))
            return stampOf (a) < stampOf (b);
        return elements[a].priority < elements[b].priority;
    });

    if (deficit > 0)
    {
        for (const auto i : order)
        {
            while (deficit > 0 && level[i] < (int) steps[i].size())
                deficit -= steps[i][(size_t) level[i]++];
            if (deficit <= 0)
                break;
        }
    }
    else
    {
        int spare = -deficit;
        // What the user just showed comes back as soon as it fits.
        for (size_t i = 0; i < count; ++i)
            while (stampOf (i) != 0 && level[i] > 0 && steps[i][(size_t) level[i] - 1] <= spare)
                spare -= steps[i][(size_t) --level[i]];

        // The rest comes back only with 8 px to spare, so that a size at the edge does not
        // make a part flicker in and out.
        bool ended = false;
        for (auto it = order.rbegin(); it != order.rend() && ! ended; ++it)
            while (level[*it] > 0)
            {
                const int step = steps[*it][(size_t) level[*it] - 1];
                if (step + 8 > spare)
                {
                    ended = true;
                    break;
                }
                spare -= step;
                --level[*it];
            }
    }

    std::vector<std::pair<juce::String, int>> result;
    result.reserve (count);
    for (size_t i = 0; i < count; ++i)
        result.emplace_back (elements[i].name, level[i]);
    return result;
}

//==============================================================================
OstrelEditor::LayoutChangeScope::~LayoutChangeScope()
{
    if (armed && editor != nullptr)
        editor->endLayoutChange (axis);
}

void OstrelEditor::LayoutChangeScope::arm()
{
    if (armed || editor == nullptr)
        return;
    armed = true;
    ++editor->layoutChangeDepth;
}

void OstrelEditor::endLayoutChange (int axis)
{
    // Lowered also when restoring the extent throws.
    const struct Lower
    {
        int& depth;
        ~Lower() { depth = std::max (0, depth - 1); }
    } lower { layoutChangeDepth };

    restoreCoreExtent (axis);
}

//==============================================================================
namespace
{
const juce::Identifier shownOrderId { "panelsShown" };
} // namespace

void OstrelEditor::rememberShownOrder()
{
    juce::StringArray order;
    for (const auto* ladder : { &heightLadder, &widthLadder })
    {
        std::vector<std::pair<int, juce::String>> stamped;
        for (size_t i = 0; i < ladder->elements.size(); ++i)
            if (ladder->stamps[i] > 0)
                stamped.emplace_back (ladder->stamps[i], ladder->elements[i].name);
        std::sort (stamped.begin(), stamped.end());
        for (const auto& [stamp, name] : stamped)
            order.add (name);
    }

    const auto text = order.joinIntoString (" ");
    const auto local = engine.state.getChildWithName (ostrel::ids::unifiedLocal);
    if (local.isValid() ? local[shownOrderId].toString() == text : text.isEmpty())
        return;
    engine.unifiedLocalTree().setProperty (shownOrderId, text, nullptr);
}

void OstrelEditor::restoreShownOrder()
{
    const auto local = engine.state.getChildWithName (ostrel::ids::unifiedLocal);
    if (! local.isValid())
        return;
    // Names that are no element of either ladder are passed over.
    for (const auto& name : juce::StringArray::fromTokens (local[shownOrderId].toString(), " ", {}))
        for (auto* ladder : { &heightLadder, &widthLadder })
            ladder->stamp (name);
}

void OstrelEditor::growForLadderElement (const juce::String& name, int axis)
{
    ++layoutChangeDepth;
    const struct Lower
    {
        int& depth;
        ~Lower() { depth = std::max (0, depth - 1); }
    } lower { layoutChangeDepth };

    const bool heightAxis = axis <= 1;
    auto& ladder = heightAxis ? heightLadder : widthLadder;
    ladder.stamp (name);

    resized();

    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    const int available = heightAxis ? steps.getHeight() : steps.getWidth();
    if (available < 1)
        return;

    int minimum = 0;
    if (heightAxis)
    {
        const bool monoLaneShown = flagValue (views().showAspects_) != 2 && flagValue (views().monoLane_) >= 0;
        minimum = monoLaneShown ? 211 : 361;
    }
    else
    {
        const auto count = steps.getGrid().visibleStepCount;
        const int shownSteps = count < 32 ? 16 : count < 64 ? 32 : count < 128 ? 64 : 128;
        minimum = (int) std::ceil (15.0 * shownSteps + steps.labelColumnWidth());
    }

    const auto heldByAll = [&ladder]
    {
        int held = 0;
        for (size_t i = 0; i < ladder.elements.size(); ++i)
            held += ladder.heldBy (i);
        return held;
    };
    const int core = available - heldByAll();

    const auto index = ladder.indexOf (name);
    if (index < 0 || ! ladder.elements[(size_t) index].steps)
        return;
    const auto& element = ladder.elements[(size_t) index];

    int growth = 0;
    for (int round = 0; round < 8; ++round)
    {
        const auto rungs = element.steps (growth);
        const int held = std::min ((size_t) std::max (ladder.levels[(size_t) index], 0), rungs.size());
        if (held < 1)
            break;

        const int shortfall = std::max (0, minimum - (heldByAll() + core));
        int need = shortfall;
        for (int i = 0; i < held; ++i)
            need += rungs[(size_t) i];

        if (need <= growth)
            break;
        growth = need;
    }

    if (growth > 0)
        growWindow (growth, axis);
}

void OstrelEditor::growWindow (int pixels, int axis)
{
    // The editor's size carries the window with it: the standalone window holds it as its
    // content, and a host hears it as a resize request.
    auto bounds = getBounds();
    if (axis <= 1)
        bounds.setHeight (std::max (0, bounds.getHeight() + pixels));
    else
        bounds.setWidth (std::max (0, bounds.getWidth() + pixels));

    // The whole window, its frame and title bar included, stays within the work area of the
    // display that holds it; with no display known, the window keeps its own size.
    auto* window = getTopLevelComponent();
    const juce::Point<int> frame (window->getWidth() - getWidth(), window->getHeight() - getHeight());
    juce::Point<int> room (getWidth(), getHeight());
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds()))
        room = { std::max (getWidth(), display->userArea.getWidth() - std::max (0, frame.x)),
                 std::max (getHeight(), display->userArea.getHeight() - std::max (0, frame.y)) };
    bounds.setWidth (std::min (bounds.getWidth(), room.x));
    bounds.setHeight (std::min (bounds.getHeight(), room.y));

    if (auto* limits = getConstrainer())
    {
        const bool height = axis <= 1;
        limits->checkBounds (bounds, getBounds(), {}, false, false, height, ! height);
    }
    setSize (bounds.getWidth(), bounds.getHeight());
}

int OstrelEditor::probeStep (int lastStep, int error, int response) noexcept
{
    // A secant step while the last probe moved the core the way it pushed; the error itself
    // when it did not, or when the secant would round to nothing.
    if (response == 0 || (response > 0) != (lastStep > 0))
        return error;
    const auto scaled = std::lround ((double) lastStep * error / response);
    const auto limit = 4 * (long) std::abs (error);
    const int step = (int) std::clamp (scaled, -limit, limit);
    return step != 0 ? step : error;
}

void OstrelEditor::restoreCoreExtent (int edge)
{
    const bool heightAxis = edge <= 1;
    const int target = heightAxis ? coreHeight : coreWidth;
    const int minimum = heightAxis ? 196 : minimumCoreWidth();
    if (target <= 0 || target < minimum)
        return;

    resized();
    const auto before = getBounds();
    ++settleDepth;
    const struct Lower
    {
        int& depth;
        ~Lower() { depth = std::max (0, depth - 1); }
    } lower { settleDepth };

    int extent = coreExtent (edge);
    if (extent == target)
        return;

    // Panels snap to rows and columns, so the core does not follow the window pixel for pixel:
    // probe, then correct by the measured response.
    const auto resizeBy = [&] (int delta)
    {
        const auto size = heightAxis ? juce::Point<int> (before.getWidth(), std::max (0, before.getHeight() + delta))
                                     : juce::Point<int> (std::max (0, before.getWidth() + delta), before.getHeight());
        if (size == juce::Point<int> (getWidth(), getHeight()))
            resized();
        else
            setSize (size.x, size.y);
        return coreExtent (edge);
    };

    int delta = target - extent;
    int lastStep = delta;
    int measured = resizeBy (delta);
    int error = target - measured;
    int previous = extent;

    const auto correction = [&] { return probeStep (lastStep, error, measured - previous); };

    for (int pass = 2; pass <= 3 && error != 0; ++pass)
    {
        const int step = correction();
        delta += step;
        lastStep = step;
        previous = measured;
        measured = resizeBy (delta);
        error = target - measured;
    }
    if (error != 0)
    {
        const int step = correction();
        delta += step;
    }

    if (delta == 0)
        return;

    setSize (before.getWidth(), before.getHeight());
    --settleDepth;
    if (error != 0)
        Utility::log ("%s", ("restoreCoreExtent: did not settle in 4 passes - moving " + juce::String (delta)
                            + " px, the core stays " + juce::String (error) + " px out").toRawUTF8());
    growWindow (delta, edge);
    ++settleDepth;
}
