#include "Gui/Panels/FlowStrip.h"

#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Service/Bond/BrainSync.h"
#include "Sequencer/DistributedChannels.h"
#include "Sequencer/LaneArithmetic.h"
#include "Sequencer/PassLanes.h"
#include "Style/Abbreviation.h"
#include "Style/TextMeasure.h"

namespace Gui
{
namespace
{
constexpr const char* rowWords[] = { "melodic", "rhythm", "chord" };
constexpr const char* stageWords[] = { "", "STYLE", "RECEIVE", "WRITE", "VARY", "KEEP", "SEND" };
constexpr int sharedCellHeight = FlowStrip::rowCount * FlowStrip::rowHeight;

juce::Colour rowColour (int row)
{
    switch (row)
    {
        case FlowStrip::melodic: return ostrel::palette::melodicRed;
        case FlowStrip::rhythm: return ostrel::palette::accent;
        default: return ostrel::palette::chordPurple;
    }
}

bool validRow (int row) noexcept { return row >= 0 && row < FlowStrip::rowCount; }
bool validStage (int stage) noexcept { return stage >= 0 && stage < FlowStrip::stageCount; }

/** The channels (bit c - 1 for channel c) a melodic device sends on; none while it is off. */
std::uint16_t deviceChannels (int deviceChannel, int distribute)
{
    if (deviceChannel <= 0)
        return 0;
    const int base = juce::jlimit (1, 16, deviceChannel);
    std::uint16_t channels = 0;
    for (int i = 0; i < ostrel::distributionChannelCount (distribute); ++i)
        channels = (std::uint16_t) (channels | (1u << ((i + base - 1) % 16)));
    return channels;
}
} // namespace

FlowStrip::FlowStrip (OstrelEngine& engineToShow) : engine (engineToShow)
{
}

FlowStrip::~FlowStrip() = default;

int FlowStrip::displayPosition (int row) noexcept
{
    return row == melodic ? 1 : (row == rhythm ? 2 : 0);
}

int FlowStrip::enginePart (int row) noexcept
{
    return row == melodic ? 1 : (row == rhythm ? 2 : 0);
}

std::uint64_t FlowStrip::melodicBondStatus (const OstrelEngine& engine, std::uint64_t mask)
{
    bool aHeard = false, bHeard = false;
    const auto context = engine.messageThreadLaneContext_();
    const int length = std::max (1, engine.melodicStepCountNow_());

    for (int step = 0; step < length && ! (aHeard && bHeard); ++step)
    {
        if (ostrel::evaluatePassLane (context, ostrel::deviceLane, -1, step, 0, length, nullptr, ostrel::laneMath::firingLevels,
                                      nullptr, -1)
            == 0)
            aHeard = true;
        else
            bHeard = true;
    }

    const auto melodicField = (std::uint16_t) (mask >> 16);
    const auto aChannels = (std::uint16_t) (deviceChannels (engine.channelA.load(), engine.distributeA.load()) & melodicField);
    const auto bChannels = (std::uint16_t) (deviceChannels (engine.channelB.load(), engine.distributeB.load()) & melodicField);

    return (aHeard ? 1ull : 0ull) | (bHeard ? 1ull << 8 : 0ull) | (aChannels != 0 ? 1ull << 16 : 0ull)
           | (bChannels != 0 ? 1ull << 24 : 0ull) | ((std::uint64_t) aChannels << 32) | ((std::uint64_t) bChannels << 48);
}

bool FlowStrip::anyMemberEmits (const OstrelEngine& engine, int enginePartIndex, const juce::Array<int>& channels)
{
    const auto* sync = engine.brainSyncService.get();
    if (channels.isEmpty() || sync == nullptr || ! sync->isConnected() || enginePartIndex < 0 || enginePartIndex > 2)
        return false;
    for (const auto& member : sync->members())
    {
        if (member.stale)
            continue;
        for (const int channel : channels)
            if (channel >= 1 && channel <= 16 && (member.emitMask >> (channel - 1 + 16 * enginePartIndex) & 1u) != 0)
                return true;
    }
    return false;
}

SoundSituation FlowStrip::routeOf (const OstrelEngine& engine, int row)
{
    SoundSituation s;
    const auto* sync = engine.brainSyncService.get();
    const bool bonded = sync != nullptr && sync->isConnected();

    if (engine.processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        if (bonded)
            s.kind = SoundSituation::bondPlays;
        else if (engine.demoSoundOn.load())
            s.kind = SoundSituation::demoSound;
        else
        {
            s.kind = SoundSituation::nothingPlays;
            return s;
        }
    }
    else
    {
        s.kind = SoundSituation::instrumentOnTrack;
    }

    if (bonded && ! engine.transportFollowsBond() && engine.bondEmitMask() == 0)
    {
        const int part = enginePart (juce::jlimit (0, rowCount - 1, row));
        if (engine.leadsBond())
        {
            if (anyMemberEmits (engine, part, engine.partOutputChannels (part)))
                return s;
            s.bondNobody = true;
        }
        s.bondCast = true;
        s.stage = 4;
        return s;
    }

    if (row == melodic && bonded)
    {
        const auto use = melodicBondStatus (engine, engine.bondEmitMask());
        const bool usesA = (use & 1u) != 0, usesB = (use & (1u << 8)) != 0;
        const bool aEmits = (use & (1u << 16)) != 0, bEmits = (use & (1u << 24)) != 0;
        if (! usesB && ! aEmits && bEmits)
            s.deviceBSplit = 1;
        else if (! usesA && usesB && aEmits && ! bEmits)
            s.deviceBSplit = 2;
        if (s.deviceBSplit != 0)
            s.stage = 4;
    }
    return s;
}

void FlowStrip::refresh()
{
    bool changed = false;

    for (int row = 0; row < rowCount; ++row)
    {
        juce::StringArray numbers;
        for (const int channel : engine.partOutputChannels (enginePart (row)))
            numbers.add (juce::String (channel));
        const auto text = numbers.isEmpty() ? juce::String ("None") : "Ch " + numbers.joinIntoString (",");
        if (text != routeTexts[(std::size_t) row])
        {
            routeTexts[(std::size_t) row] = text;
            changed = true;
        }
    }

    const int shown = engine.chordViewShown ? chord : (engine.rhythmViewShown ? rhythm : melodic);
    if (shown != currentRow)
    {
        currentRow = shown;
        changed = true;
    }

    if (changed)
    {
        layoutStale = true;
        repaint();
    }
}

void FlowStrip::ensureLayout()
{
    if (! layoutStale)
        return;
    layoutStale = false;

    const juce::Font f11 (11.0f), f12 (12.0f), b11 (11.0f, juce::Font::bold);
    columnWidth.fill (0);

    if (! compact)
    {
        for (const auto* word : rowWords)
            columnWidth[player] = std::max (columnWidth[player], (int) ostrel::textWidth (b11, word) + 10);
        columnWidth[receive] = columnWidth[write] = columnWidth[vary] = 40;
        columnWidth[keep] = 18;
        for (const auto& text : routeTexts)
            columnWidth[send] = std::max (columnWidth[send], (int) ostrel::textWidth (f11, text) + 31);
    }
    else
    {
        const auto k = (std::size_t) juce::jlimit (0, rowCount - 1, currentRow);
        columnWidth[player] = 34;
        columnWidth[style] = 79;
        columnWidth[receive] = columnWidth[write] = columnWidth[vary] = 71;
        columnWidth[keep] = 76;
        columnWidth[send] = (int) ostrel::textWidth (f12, routeTexts[k]) + 79;
    }

    for (int stage = style; stage < stageCount; ++stage)
        columnWidth[(std::size_t) stage] = std::max (columnWidth[(std::size_t) stage], (int) ostrel::textWidth (f11, stageWords[stage]) + 8);
}

int FlowStrip::contentWidth()
{
    ensureLayout();
    int total = 0, shown = 0;
    for (const int width : columnWidth)
    {
        if (width <= 0)
            continue;
        total += width;
        ++shown;
    }
    return shown == 0 ? 0 : total + columnGap * (shown - 1);
}

juce::Rectangle<int> FlowStrip::stageX (int stage)
{
    if (! validStage (stage))
        return {};
    ensureLayout();
    if (columnWidth[(std::size_t) stage] <= 0)
        return {};

    int x = std::max (0, (getWidth() - contentWidth()) / 2);
    for (int before = 0; before < stage; ++before)
        if (columnWidth[(std::size_t) before] > 0)
            x += columnWidth[(std::size_t) before] + columnGap;
    return { x, 0, columnWidth[(std::size_t) stage], getHeight() };
}

juce::Rectangle<int> FlowStrip::cellArea (int row, int stage)
{
    if (! validRow (row))
        return {};
    const auto column = stageX (stage);
    if (column.isEmpty() || compact)
        return column;
    if (stage == receive || stage == keep)
        return { column.getX(), headerHeight, column.getWidth(), sharedCellHeight };
    return column.getIntersection ({ 0, headerHeight + rowHeight * displayPosition (row), getWidth(), rowHeight });
}

bool FlowStrip::cellAt (juce::Point<int> point, int& row, int& stage)
{
    for (int s = 0; s < stageCount; ++s)
    {
        for (const int r : { melodic, rhythm, chord })
        {
            if (! cellArea (r, s).contains (point))
                continue;
            stage = s;
            row = compact ? juce::jlimit (0, rowCount - 1, currentRow) : r;
            return true;
        }
    }
    return false;
}

juce::String FlowStrip::routeDescription (int row, int stage, juce::StringArray&, juce::Array<int>&)
{
    if (! validRow (row) || ! validStage (stage))
        return {};
    const juce::String word = stage == player ? juce::String (rowWords[row]) : juce::String (stageWords[stage]).toLowerCase();
    return word.substring (0, 1).toUpperCase() + word.substring (1);
}

void FlowStrip::mouseUp (const juce::MouseEvent& event)
{
    if (event.mouseWasDraggedSinceMouseDown())
        return;

    int row = 0, stage = 0;
    if (! cellAt (event.getPosition(), row, stage))
        return;

    const bool popup = event.mods.isPopupMenu() || event.mods.isCtrlDown();
    if (stage == receive && onReceiveClick && onReceiveClick (popup))
        return;
    if (stage == send && onSendClick && onSendClick ((Row) row, popup))
        return;

    if (popup)
    {
        if (onStageMenu)
            onStageMenu (localPointToGlobal (event.getPosition()), (Row) row, (Stage) stage);
        return;
    }
    if (onStageClick)
        onStageClick ((Row) row, (Stage) stage);
}

void FlowStrip::paint (juce::Graphics& g)
{
    ensureLayout();
    const juce::Font f11 (11.0f), b12 (12.0f, juce::Font::bold);

    if (! compact)
    {
        g.setFont (f11);
        g.setColour (ostrel::palette::panelTextDim);
        for (int stage = style; stage < stageCount; ++stage)
        {
            const auto column = stageX (stage);
            g.drawText (stageWords[stage], column.getX(), 0, column.getWidth(), headerHeight, juce::Justification::centred, false);
        }
    }

    for (const int row : { melodic, rhythm, chord })
    {
        if (compact && row != currentRow)
            continue;

        const auto label = cellArea (row, player);
        g.setFont (b12);
        g.setColour (rowColour (row));
        ostrel::drawFittedText (g, rowWords[row], label.reduced (2, 0), juce::Justification::centredLeft);

        const auto route = cellArea (row, send);
        g.setFont (f11);
        g.setColour (ostrel::palette::panelTextDim);
        g.drawText (routeTexts[(std::size_t) row], route.reduced (2, 0), juce::Justification::centredLeft, false);
    }
}

void FlowStrip::resized()
{
    layoutStale = true;
}
} // namespace Gui
