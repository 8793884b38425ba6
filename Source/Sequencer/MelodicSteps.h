#pragma once

// One step of the melodic pattern as playback needs it: whether it plays, on which device, its
// accent, ratchet, slide, velocity and length, its MIDI note after re-keying, scale and
// transposition, and how far a note is held over the steps after it. Pure evaluation over the
// lane context it is given.
//
// Threads: any. The functions read the environment (the caller's pinned snapshot through its
// lane context, the scale rows and the chord follow the caller hands over) and keep no state.

#include "Sequencer/ChordStage.h"
#include "Sequencer/DistributedChannels.h"
#include "Sequencer/PassLanes.h"

#include <array>
#include <cstdint>
#include <optional>

namespace ostrel
{
/** What every melodic query reads besides its step. */
struct MelodicEnvironment
{
    const PassLaneContext* lanes = nullptr;
    const DistributionInputs* distribution = nullptr;
    /** Rows 0..36 of the scale table; row 37 is userKeys. */
    const ScaleTableRows* scaleRows = nullptr;
    const std::array<int, 12>* userKeys = nullptr;
    bool followActive = false;
    int followShift = 0;
    /** "NOTE:LENGTH" through its macros: f(user, value). Null: the value as it is. */
    float (*modulateLength) (const void* user, float value) = nullptr;
    const void* modulationUser = nullptr;

    float lengthThroughMacros (float value) const noexcept;
};

struct MelodicStepContext
{
    const MelodicEnvironment* environment = nullptr;
    int pass = 0;
    int firstStep = 0;
    int stepCount = 1;
    int step = 0;
    std::int64_t transportStep = -1; // at `step`; -1 when the caller has none
    bool deviceUnrouted = false;
    int noteChannel = 1;

    /** The pass step of step s: transportStep + (s - step), or -1. */
    std::int64_t passStepOf (int s) const noexcept;
};

struct MelodicStepState
{
    bool rest = false;
    bool nextMuted = false;
    bool prevMuted = false;
    std::uint8_t device = 0;
    std::uint8_t nextDevice = 0;
    std::uint8_t prevDevice = 0;
    bool accent = false;
    bool ratchet = false;
    bool slide = false;
    bool prevSlide = false;
    std::int32_t octave = 0;
    std::int32_t nextOctave = 0;
    std::int32_t prevOctave = 0;
    std::int32_t pitch = 0;
    std::int32_t nextPitch = 0;
    std::int32_t prevPitch = 0;
    std::int32_t entropyShift = 0;
    std::int32_t velocity = 0;
    std::int32_t length = 0;
    std::int32_t note = 0;
};

struct MelodicNoteSpan
{
    bool startsNote = true;
    bool glidesToNext = false;
    std::int32_t tiedSteps = 0;
    bool glidesAfterTie = false;
    std::int32_t gatePercent = 100;
    bool nextSharesChannel = false;
    bool afterTieSharesChannel = false;
};

/** The step is silent by its MUTE lane or its failed trig condition. */
bool melodicStepMuted (const MelodicStepContext& context, int step) noexcept;

/** False for a muted step (out untouched); else fills out. */
bool evaluateMelodicStep (const MelodicStepContext& context, int step, MelodicStepState& out) noexcept;

void melodicNoteSpan (MelodicNoteSpan& out, const MelodicStepContext& context, const MelodicStepState& state,
                      int step, int firstStep, int stepCount) noexcept;

/** How far, in percent of a step, a note starting at step and held over tiedSteps rings on into
    the step after its last held step; empty when nothing rings on. */
std::optional<int> melodicGatePercent (const MelodicStepContext& context, int tiedSteps, int step) noexcept;

/** A stored key value after re-keying, scale and transposition; with wrap a pitch class. */
int transposePitch (const MelodicEnvironment& environment, int key, bool wrap, bool applyScale,
                    bool antiPatternSide) noexcept;

/** The channel of the step's note on device 0 (A) or 1 (B). */
int melodicStepChannel (const MelodicStepContext& context, int device, int step) noexcept;
} // namespace ostrel
