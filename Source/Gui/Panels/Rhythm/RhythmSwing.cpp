#include "Gui/Panels/Rhythm/RhythmSwing.h"

#include "Ostrel.h"
#include "Service/State/RhythmTree.h"

#include <algorithm>
#include <cmath>

namespace Gui::RhythmSwing
{
namespace
{
constexpr int microLow = -192, microHigh = 191;
constexpr int voices = RhythmTree::voiceCount;
constexpr int stepCap = 128;

/** nearbyint keeps the default rounding, halves to even. */
int roundEven (double v) noexcept
{
    return (int) std::nearbyint (v);
}

/** The swing grid's raw choice index; -1 when the parameter is missing. */
int swingGridIndex (OstrelEngine& engine)
{
    if (auto* raw = engine.apvts.getRawParameterValue ("RHYTHM:SWING:GRID"))
        return (int) std::lround (raw->load());
    return -1;
}

/** The steps the conversions walk, 0 without a rhythm tree. */
int consideredSteps (const juce::ValueTree& rhythm)
{
    return rhythm.isValid() ? std::min (RhythmTree::numSteps (rhythm), stepCap) : 0;
}

void finishConversion (OstrelEngine& engine)
{
    engine.connectRhythm();
    engine.viewsDirty_.exchange (1);
}
} // namespace

float swingOffsetSteps (float swing, bool grid16) noexcept
{
    const float s = std::min (swing, 75.0f);
    if (grid16)
        return swing < 25.0f ? -0.5f : 2.0f * s / 100.0f - 1.0f;
    return swing < 25.0f ? -1.0f : 2.0f * (2.0f * s / 100.0f - 1.0f);
}

bool isSwungStep (int step, bool grid16) noexcept
{
    return grid16 ? (step & 1) != 0 : step % 4 == 2;
}

int frozenMicro (int micro, int step, float swing, int nudge, bool grid16) noexcept
{
    const float e = isSwungStep (step, grid16) ? swingOffsetSteps (swing, grid16) : 0.0f;
    const float u = (float) nudge / 100.0f;
    const int moved = micro + roundEven ((double) ((e + u) * (float) microPerStep));
    return std::clamp (moved, microLow, microHigh);
}

Thawed thawHits (const std::vector<Hit>& hits, bool grid16) noexcept
{
    double swungSum = 0.0, straightSum = 0.0;
    int swungCount = 0, straightCount = 0;
    for (const auto& hit : hits)
    {
        const double m = hit.micro / (double) microPerStep;
        if (isSwungStep (hit.step, grid16))
        {
            swungSum += m;
            ++swungCount;
        }
        else
        {
            straightSum += m;
            ++straightCount;
        }
    }
    if (swungCount <= 0 && straightCount <= 0)
        return {};

    Thawed result;
    result.changed = true;
    const double straight = straightCount > 0 ? straightSum / straightCount : 0.0;
    if (swungCount > 0)
    {
        const double unit = grid16 ? 1.0 : 2.0;
        const int v = roundEven (((swungSum / swungCount - straight) / unit + 1.0) * 50.0);
        result.swing = v == 50 ? 0 : std::clamp (v, 25, 75);
    }
    result.nudge = std::clamp (roundEven (straight * 100.0), -16, 16);
    return result;
}

void freezeSwingIntoMicro (OstrelEngine& engine)
{
    auto rhythm = engine.rhythmTree();
    const int n = consideredSteps (rhythm);
    if (n <= 0)
        return;
    auto* swingValue = engine.apvts.getRawParameterValue ("RHYTHM:SWING");
    const float globalSwing = engine.effectiveParameter ("RHYTHM:SWING", swingValue != nullptr ? swingValue->load() : 50.0f);
    const bool grid16 = swingGridIndex (engine) == 1;
    auto* undo = &engine.undoManager;
    undo->beginNamedTransaction ("rhythm-freeze-swing-to-micro", {});
    for (int v = 0; v < voices; ++v)
    {
        const int own = RhythmTree::voiceSwing (rhythm, v);
        const float s = own != 0 ? (float) own : globalSwing;
        const int nudge = RhythmTree::voiceNudge (rhythm, v);
        for (int j = 0; j < n; ++j)
            RhythmTree::setStepMicro (rhythm, v, j, frozenMicro (RhythmTree::stepMicro (rhythm, v, j), j, s, nudge, grid16), undo);
        RhythmTree::setVoiceSwing (rhythm, v, 0, undo);
        RhythmTree::setVoiceNudge (rhythm, v, 0, undo);
    }
    engine.setParameterValue ("RHYTHM:SWING", 50.0f);
    finishConversion (engine);
}

void thawMicroIntoSwing (OstrelEngine& engine)
{
    auto rhythm = engine.rhythmTree();
    const int n = consideredSteps (rhythm);
    if (n <= 0)
        return;
    const bool grid16 = swingGridIndex (engine) != 0;
    auto* undo = &engine.undoManager;
    undo->beginNamedTransaction ("rhythm-thaw-micro-to-swing", {});
    std::vector<Hit> hits;
    for (int v = 0; v < voices; ++v)
    {
        hits.clear();
        for (int k = 0; k < n; ++k)
            if (RhythmTree::stepTrig (rhythm, v, k))
                hits.push_back ({ k, RhythmTree::stepMicro (rhythm, v, k) });
        const auto thawed = thawHits (hits, grid16);
        if (! thawed.changed)
            continue;
        RhythmTree::setVoiceSwing (rhythm, v, thawed.swing, undo);
        RhythmTree::setVoiceNudge (rhythm, v, thawed.nudge, undo);
        for (int j = 0; j < n; ++j)
            RhythmTree::setStepMicro (rhythm, v, j, 0, undo);
    }
    finishConversion (engine);
}

void straightenVoice (OstrelEngine& engine, int voice)
{
    auto rhythm = engine.rhythmTree();
    if (voice < 0 || voice >= voices || ! rhythm.isValid())
        return;
    engine.undoManager.beginNamedTransaction ("rhythm-micro-clear", {});
    // The bindings follow the tree's property changes at once, so playback loses the offsets
    // with the write.
    const int n = consideredSteps (rhythm);
    for (int j = 0; j < n; ++j)
        RhythmTree::setStepMicro (rhythm, voice, j, 0, &engine.undoManager);
    engine.viewsDirty_.exchange (1);
}
} // namespace Gui::RhythmSwing
