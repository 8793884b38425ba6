#include "Gui/Toolbars/ToolbarShedding.h"

#include "Style/TextFitting.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace ostrel::toolbar
{
namespace
{
constexpr std::size_t labelFloorCacheLimit = 512;
constexpr std::size_t fitMemoLimit = 256;
constexpr int flexibleSpacerId = -3;
constexpr int highestCountedShedLevel = 4; // levels 0..4 are summed; level 5 goes with the rest
constexpr int allLevelsShed = 6;

struct FitRecord
{
    const juce::Toolbar* bar;
    int length;
    std::int64_t signature;
    bool fits;
};

struct ShedCaches
{
    std::map<std::pair<juce::String, int>, int> labelFloors;
    std::vector<FitRecord> fitMemo;
    bool clearPending = false;
    int measuring = 0; // above zero while a fit test asks items for their sizes
    int measureCount = 0;
};

ShedCaches& shedCaches()
{
    static ShedCaches caches;
    return caches;
}

int cachedLabelFloor (const juce::String& text, int depth)
{
    auto& floors = shedCaches().labelFloors;
    const auto key = std::make_pair (text, depth);

    if (const auto found = floors.find (key); found != floors.end())
        return found->second;

    if (floors.size() > labelFloorCacheLimit)
        floors.clear();

    const auto width = labelledItemWidth (text, depth);
    floors.emplace (key, width);
    return width;
}

/** Asks an item for its sizes the way the shedding sums do: a Sheddable through its own sizes,
    any other item through JUCE's query, sizes preset to 1. */
bool ownSizes (juce::ToolbarItemComponent& item, int depth, bool vertical, int& preferred, int& minimum,
               int& maximum)
{
    preferred = minimum = maximum = 1;

    if (auto* sheddable = dynamic_cast<Sheddable*> (&item))
        return sheddable->shedItemSizes (depth, vertical, preferred, minimum, maximum);

    return item.getToolbarItemSizes (depth, vertical, preferred, minimum, maximum);
}

bool isShedAt (juce::ToolbarItemComponent& item, int level)
{
    const auto* sheddable = dynamic_cast<Sheddable*> (&item);
    return sheddable != nullptr && sheddable->shedLevel >= 0 && sheddable->shedLevel < level;
}

int indexOfItem (juce::Toolbar& bar, const juce::ToolbarItemComponent* item)
{
    for (int i = 0; i < bar.getNumItems(); ++i)
        if (bar.getItemComponent (i) == item)
            return i;

    return -1;
}

int resizeOrderFor (int itemId)
{
    if (itemId == flexibleSpacerId)
        return 0;

    return itemId == -1 || itemId == -2 ? 1 : 2;
}
} // namespace

int nearestEvenInt (double value) noexcept
{
    return (int) std::nearbyint (value);
}

void placeInContentArea (juce::Component& widget, const juce::Rectangle<int>& area)
{
    widget.setSize (area.getWidth() - 2, area.getHeight() < 24 ? area.getHeight() - 2 : 22);
    widget.setCentrePosition (area.getX() + area.getWidth() / 2, area.getY() + area.getHeight() / 2);
}

juce::Toolbar* toolbarOf (const juce::Component& item)
{
    return item.findParentComponentOfClass<juce::Toolbar>();
}

void clearShedCaches()
{
    auto& caches = shedCaches();
    caches.labelFloors.clear();
    caches.fitMemo.clear();
    caches.measureCount = 0;
}

int fitMeasureCount() noexcept
{
    return shedCaches().measureCount;
}

std::int64_t itemSignature (juce::Toolbar& bar)
{
    // Unsigned arithmetic so that the product wraps as intended.
    auto signature = (std::uint64_t) bar.getNumItems();

    for (int i = 0; i < bar.getNumItems(); ++i)
    {
        signature *= 31u;

        if (auto* item = bar.getItemComponent (i))
            signature += 2u * (std::uint64_t) item->getButtonText().hashCode64() + (item->isVisible() ? 1u : 0u);
    }

    return (std::int64_t) signature;
}

void applyLabelFloor (juce::ToolbarItemComponent& item, int thickness, bool vertical, int& preferred, int& maximum,
                      int& minimum)
{
    const auto text = item.getButtonText();

    if (vertical || (preferred <= 0 && maximum <= 0) || text.isEmpty())
        return;

    const auto floor = cachedLabelFloor (text, thickness);
    preferred = juce::jmax (preferred, floor);
    maximum = juce::jmax (maximum, preferred);

    auto* bar = toolbarOf (item);

    if (bar == nullptr || shedCaches().measuring > 0 || bar->isVertical() || bar->getWidth() <= 0
        || labelFloorsFit (*bar))
        minimum = juce::jmax (minimum, juce::jmin (preferred, floor));
}

bool labelFloorsFit (juce::Toolbar& bar)
{
    auto& caches = shedCaches();
    const auto signature = itemSignature (bar);
    const auto length = bar.getWidth();

    for (const auto& record : caches.fitMemo)
        if (record.bar == &bar && record.length == length && record.signature == signature)
            return record.fits;

    ++caches.measureCount;
    ++caches.measuring;
    int sum = 0;

    for (int i = 0; i < bar.getNumItems(); ++i)
    {
        if (auto* item = bar.getItemComponent (i))
        {
            int preferred, minimum, maximum;

            if (ownSizes (*item, bar.getHeight(), false, preferred, minimum, maximum))
                sum += juce::jmax (0, minimum);
        }
    }

    --caches.measuring;
    const auto fits = sum <= length;

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        if (caches.fitMemo.size() >= fitMemoLimit)
            caches.fitMemo.clear();

        caches.fitMemo.push_back ({ &bar, length, signature, fits });

        // A verdict is reused only within one turn of the message loop: the next layout pass
        // measures again, so a change the signature misses is picked up soon.
        if (! caches.clearPending)
        {
            caches.clearPending = true;
            juce::MessageManager::callAsync ([]
                                             {
                                                 auto& c = shedCaches();
                                                 c.fitMemo.clear();
                                                 c.clearPending = false;
                                             });
        }
    }

    return fits;
}

int shedLevelFor (juce::Toolbar& bar)
{
    const auto vertical = bar.isVertical();
    const auto length = vertical ? bar.getHeight() : bar.getWidth();
    const auto depth = vertical ? bar.getWidth() : bar.getHeight();

    if (length <= 0 || depth <= 0)
        return 0;

    int total = 0;
    int levelSums[highestCountedShedLevel + 1] = {};

    for (int i = 0; i < bar.getNumItems(); ++i)
    {
        auto* item = bar.getItemComponent (i);

        if (item == nullptr)
            continue;

        int preferred, minimum, maximum;

        if (! ownSizes (*item, depth, vertical, preferred, minimum, maximum))
            continue;

        total += minimum;

        if (const auto* sheddable = dynamic_cast<Sheddable*> (item))
            if (sheddable->shedLevel >= 0 && sheddable->shedLevel <= highestCountedShedLevel)
                levelSums[sheddable->shedLevel] += minimum;
    }

    if (length >= total)
        return 0;

    auto rest = total;

    for (int level = 0; level <= highestCountedShedLevel; ++level)
    {
        rest -= levelSums[level];

        if (length >= rest)
            return level + 1;
    }

    return allLevelsShed;
}

bool isShownAtLevel (juce::Toolbar& bar, juce::ToolbarItemComponent* item, int itemId, int level)
{
    if (itemId < 0 || item == nullptr || dynamic_cast<ShedSeparator*> (item) != nullptr || isShedAt (*item, level))
        return false;

    int preferred, minimum, maximum;
    return ownSizes (*item, bar.getThickness(), bar.isVertical(), preferred, minimum, maximum)
           && (preferred > 0 || minimum > 0);
}

bool groupStraddlesOverflow (juce::Toolbar& bar, int group)
{
    const auto length = bar.getLength();
    const auto depth = bar.getThickness();

    if (length <= 0 || depth <= 0 || group <= 0)
        return false;

    const auto level = shedLevelFor (bar);
    std::vector<std::pair<int, int>> placed; // (minimum, group) in bar order
    int sum = 0;

    for (int i = 0; i < bar.getNumItems(); ++i)
    {
        auto* item = bar.getItemComponent (i);

        if (item == nullptr || isShedAt (*item, level))
            continue;

        int preferred, minimum, maximum;

        if (! ownSizes (*item, depth, bar.isVertical(), preferred, minimum, maximum))
            continue;

        const auto* sheddable = dynamic_cast<Sheddable*> (item);
        placed.emplace_back (minimum, sheddable != nullptr ? sheddable->shedGroup : 0);
        sum += minimum;
    }

    if (sum <= length)
        return false;

    // Where JUCE's overflow button begins.
    const auto edge = length - depth / 2 - 8;
    bool before = false, beyond = false;
    int running = 0;

    for (const auto& [minimum, itemGroup] : placed)
    {
        running += minimum;

        if (itemGroup != group)
            continue;

        if (running > edge)
            beyond = true;
        else
            before = true;
    }

    return before && beyond;
}

bool sheddableItemSizes (juce::ToolbarItemComponent& item, Sheddable& sheddable, int depth, bool vertical,
                         int& preferred, int& minimum, int& maximum)
{
    if (! sheddable.shedItemSizes (depth, vertical, preferred, minimum, maximum))
        return false;

    auto* bar = toolbarOf (item);

    if (bar == nullptr)
        return true;

    if (sheddable.shedLevel >= 0 && sheddable.shedLevel < shedLevelFor (*bar))
        return false;

    if (sheddable.shedGroup > 0)
        return ! groupStraddlesOverflow (*bar, sheddable.shedGroup);

    return true;
}

//==============================================================================
ShedSeparator::ShedSeparator (int toolbarItemId) : juce::ToolbarItemComponent (toolbarItemId, {}, false)
{
    setInterceptsMouseClicks (false, false);
}

bool ShedSeparator::shedItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    if (vertical || depth <= 0)
        return false;

    const auto c = juce::jmax (1, nearestEvenInt ((double) ((float) depth * 0.1f)));
    preferred = maximum = 3 * c;
    minimum = juce::jmin (3 * juce::jmin (c, 4), 3 * c);
    return true;
}

bool ShedSeparator::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    if (! shedItemSizes (depth, vertical, preferred, minimum, maximum))
        return false;

    auto* bar = toolbarOf (*this);

    if (bar == nullptr)
        return true;

    const auto index = indexOfItem (*bar, this);

    if (index < 0)
        return true;

    if (index == 0)
        return false;

    const auto level = shedLevelFor (*bar);
    bool shownBefore = false;

    for (int i = index - 1; i >= 0 && ! shownBefore; --i)
    {
        auto* item = bar->getItemComponent (i);

        if (dynamic_cast<ShedSeparator*> (item) != nullptr)
            return false;

        shownBefore = isShownAtLevel (*bar, item, bar->getItemId (i), level);
    }

    if (! shownBefore)
        return false;

    for (int i = index + 1; i < bar->getNumItems(); ++i)
    {
        auto* item = bar->getItemComponent (i);

        if (dynamic_cast<ShedSeparator*> (item) != nullptr || isShownAtLevel (*bar, item, bar->getItemId (i), level))
            return true;
    }

    return false;
}

bool ShedSeparator::drawsLine()
{
    auto* bar = toolbarOf (*this);

    if (bar == nullptr)
        return false;

    const auto index = indexOfItem (*bar, this);

    if (index < 0)
        return false;

    for (int i = index + 1; i < bar->getNumItems(); ++i)
    {
        auto* item = bar->getItemComponent (i);

        if (item == nullptr || dynamic_cast<CentringSpacer*> (item) != nullptr)
            continue;

        if (dynamic_cast<ShedSeparator*> (item) != nullptr && item->isVisible())
            return false;

        if (bar->getItemId (i) >= 0 && item->isVisible() && item->getWidth() > 0)
            return true;
    }

    return false;
}

void ShedSeparator::paint (juce::Graphics& g)
{
    if (! drawsLine())
        return;

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto w = width / 3.0f;
    g.setColour (findColour (juce::Toolbar::separatorColourId, true));
    g.fillRect (juce::Rectangle<float> (width / 2.0f - 0.1f * w, 0.1f * height, 0.2f * w, 0.8f * height));
}

//==============================================================================
HideableToolbarSpacer::HideableToolbarSpacer (int toolbarItemId) : juce::ToolbarItemComponent (toolbarItemId, {}, false) {}

bool HideableToolbarSpacer::getToolbarItemSizes (int, bool, int& preferred, int& minimum, int& maximum)
{
    constexpr int gap = 4;
    preferred = minimum = maximum = hidden ? 0 : gap;
    return true;
}

//==============================================================================
CentringSpacer::CentringSpacer (int toolbarItemId, int centred)
    : juce::ToolbarItemComponent (toolbarItemId, {}, false), centredItemId (centred)
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
}

bool CentringSpacer::shedItemSizes (int, bool, int& preferred, int& minimum, int& maximum)
{
    preferred = minimum = maximum = 0;
    return true;
}

bool CentringSpacer::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    auto* bar = toolbarOf (*this);

    if (bar == nullptr || vertical || depth < 1)
        return false;

    const auto gaps = centringGaps (*bar, centredItemId);
    bool centredComesFirst = false;

    for (int i = 0; i < bar->getNumItems(); ++i)
    {
        if (bar->getItemComponent (i) == this)
            break;

        if (bar->getItemId (i) == centredItemId)
        {
            centredComesFirst = true;
            break;
        }
    }

    const auto foundCentred = [&]
    {
        for (int i = 0; i < bar->getNumItems(); ++i)
            if (bar->getItemId (i) == centredItemId)
                return true;
        return false;
    }();

    const auto gap = (centredComesFirst || ! foundCentred) ? gaps.after : gaps.before;
    preferred = maximum = gap;
    minimum = 0;
    return true;
}

CentringGaps centringGaps (juce::Toolbar& bar, int centredItemId)
{
    const auto length = bar.getLength();
    const auto thickness = bar.getThickness();

    if (bar.isVertical() || length <= 0 || thickness <= 0)
        return {};

    int sumBefore = 0, sumAfter = 0, flexibleBefore = 0, flexibleAfter = 0;
    int centredWidth = 0;
    bool found = false;

    for (int i = 0; i < bar.getNumItems(); ++i)
    {
        auto* item = bar.getItemComponent (i);
        const auto id = bar.getItemId (i);

        if (item == nullptr || dynamic_cast<CentringSpacer*> (item) != nullptr)
            continue;

        if (id == flexibleSpacerId)
        {
            ++(found ? flexibleAfter : flexibleBefore);
            continue;
        }

        int preferred = 1, minimum = 1, maximum = 1;

        if (! item->getToolbarItemSizes (thickness, false, preferred, minimum, maximum))
            continue;

        const auto size = juce::jmax (0, preferred);

        if (! found && id == centredItemId)
        {
            found = true;
            centredWidth = size;
        }
        else
        {
            (found ? sumAfter : sumBefore) += size;
        }
    }

    if (! found)
        return {};

    const auto half = length / 2.0 - centredWidth / 2.0;

    if (half < sumBefore || half < sumAfter)
        return {};

    const auto flexibleCount = flexibleBefore + flexibleAfter;
    double v = 0.0;

    if (flexibleCount > 0)
    {
        constexpr double noLimit = 1.0e9;
        const auto afterRoom = flexibleAfter > 0 ? (half - sumAfter) / flexibleAfter : noLimit;
        const auto beforeRoom = flexibleBefore > 0 ? (half - sumBefore) / flexibleBefore : noLimit;
        v = std::floor (juce::jmin (afterRoom, beforeRoom));

        // Flexible spacers squeezed below a few pixels would let the item drift: give up.
        if (v < 4.0)
            return {};
    }

    CentringGaps gaps;
    gaps.before = juce::jmax (0, nearestEvenInt (half - sumBefore - v * flexibleBefore));
    gaps.after = juce::jmax (0, length - (int) (flexibleCount * v)
                                    - nearestEvenInt ((double) centredWidth + sumAfter + sumBefore) - gaps.before);

    // JUCE's resizer may round differently from the sums above; measure and correct twice.
    for (int pass = 0; pass < 2; ++pass)
    {
        const auto centre = simulatedCentre (bar, centredItemId, gaps);
        const auto shift = juce::jlimit (-gaps.after, gaps.before, nearestEvenInt (centre - length / 2.0));

        if (shift == 0)
            break;

        gaps.before -= shift;
        gaps.after += shift;
    }

    return gaps;
}

double simulatedCentre (juce::Toolbar& bar, int centredItemId, CentringGaps gaps)
{
    juce::StretchableObjectResizer resizer;
    int centredIndex = -1;

    for (int i = 0; i < bar.getNumItems(); ++i)
    {
        auto* item = bar.getItemComponent (i);
        const auto id = bar.getItemId (i);

        if (item == nullptr)
            continue;

        if (dynamic_cast<CentringSpacer*> (item) != nullptr)
        {
            const auto gap = centredIndex < 0 ? gaps.before : gaps.after;
            resizer.addItem (gap, 0, gap, 2);
            continue;
        }

        int preferred = 1, minimum = 1, maximum = 1;

        if (! item->getToolbarItemSizes (bar.getThickness(), bar.isVertical(), preferred, minimum, maximum))
            continue;

        if (centredIndex < 0 && id == centredItemId)
            centredIndex = resizer.getNumItems();

        resizer.addItem (preferred, minimum, maximum, resizeOrderFor (id));
    }

    if (centredIndex < 0)
        return -1.0;

    resizer.resizeToFit (bar.getLength());
    double position = 0.0;

    for (int i = 0; i < centredIndex; ++i)
        position += resizer.getItemSize (i);

    return position + resizer.getItemSize (centredIndex) / 2.0;
}
} // namespace ostrel::toolbar
