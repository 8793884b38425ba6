#pragma once

// The "Micro timing" conversions of the rhythm voice menu: the swing and nudge settings written
// into the steps' micro offsets, micro offsets read back into a swing and a nudge, and one voice
// straightened. Each change is one undo step over the rhythm tree. The rules are apart from the
// engine so that they can be checked on their own.
//
// Threads: message thread only.

#include <juce_core/juce_core.h>

#include <vector>

class OstrelEngine;

namespace Gui
{
namespace RhythmSwing
{
/** A micro offset counts 1/384 of a step. */
constexpr int microPerStep = 384;

/** The offset, in steps, that a swing of 0..100 percent gives the swung steps of its grid
    (grid16: the odd sixteenths; otherwise the "&" of each beat). Swings below 25 act as 25 and
    swings above 75 as 75. */
float swingOffsetSteps (float swing, bool grid16) noexcept;

/** Whether step j is moved by the swing of its grid. */
bool isSwungStep (int step, bool grid16) noexcept;

/** A step's micro offset once the swing s and nudge (percent of a step) are written into it,
    within -192..191. */
int frozenMicro (int micro, int step, float swing, int nudge, bool grid16) noexcept;

/** A voice's hit: its step and micro offset. */
struct Hit
{
    int step = 0;
    int micro = 0;
};

/** What the thaw writes into a voice; changed is false for a voice without hits. */
struct Thawed
{
    bool changed = false;
    int swing = 0; // 0 none, else 25..75
    int nudge = 0; // -16..16
};

/** The swing and nudge that the micro offsets of a voice's hits stand for. */
Thawed thawHits (const std::vector<Hit>& hits, bool grid16) noexcept;

/** Writes every voice's swing and nudge into its micro offsets, sets the swing settings back to
    straight, as "rhythm-freeze-swing-to-micro". */
void freezeSwingIntoMicro (OstrelEngine& engine);

/** Derives every voice's swing and nudge from its micro offsets and clears them, as
    "rhythm-thaw-micro-to-swing". */
void thawMicroIntoSwing (OstrelEngine& engine);

/** Clears one voice's micro offsets, as "rhythm-micro-clear"; swing and nudge stay. */
void straightenVoice (OstrelEngine& engine, int voice);
} // namespace RhythmSwing
} // namespace Gui
