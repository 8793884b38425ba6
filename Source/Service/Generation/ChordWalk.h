#pragma once

// The chord progression walk: one chord per slot from the seven chord dials, a register, the key,
// the scale and a chord style's rule tables, reproducibly from a seed. A pure function: it reads
// only its arguments, writes only its output, allocates nothing and may run on any thread,
// several at once.

#include "Service/Generation/ChordVocabulary.h"
#include "Service/Bindings/ChordBindings.h"

#include <cstdint>

namespace Service
{
struct ChordWalkParams
{
    std::int32_t slotCount = 16;
    std::int32_t key = 0;
    std::uint32_t scale = 1;
    std::int32_t registerOctaves = 0;
    std::uint64_t seed = 1;
    double richness = 0.3, sparseness = 0.1, suspension = 0.1, flow = 0.5, smoothness = 0.6,
           surprise = 0.1, natural = 0.7;
    // The chord style's rule tables; null selects the built-in one.
    const double* roleWalk = nullptr;      // 3 x 3: rows tonic, predominant, dominant
    const double* substitution = nullptr;  // 4: gate, cumulative shares of three kinds
    const double* density = nullptr;       // 17
    const double* voiceLeading = nullptr;  // 4
    const double* degreeWeights = nullptr; // 12
};

struct ChordWalkSlot
{
    std::int32_t root = 60;   // root pitch class + 48 + 12 x register
    std::int32_t degree = 0;  // 0 .. n - 1; -1 outside the key; -2 a rest (locked input only)
    ostrel::ChordShape shape;
    std::int32_t inversion = 0;
    std::int32_t octave = 0;  // -1, 0, +1
    std::uint8_t held = 0;
};

constexpr int chordWalkMaxSlots = 128;

/** The built-in rule tables, in the walk's layouts. */
struct ChordWalkTables
{
    static const double roleWalk[9];
    static const double substitution[4];
    static const double density[17];
    static const double voiceLeading[4];
    static const double degreeWeights[12];
};

/** Walks params.slotCount (clamped to 1..128) slots into out; returns that count. Locks and
    input are used only when both are given: a slot whose lock byte is 1 is copied from input
    and steers the walk around it. */
int walkChordProgression (const ChordWalkParams& params, const ScaleTable& scales, ChordWalkSlot* out,
                          const std::uint8_t* locks, const ChordWalkSlot* input) noexcept;

/** The walk's counter-based draw in [0, 1) for a slot and a decision constant. */
double chordWalkDraw (std::uint64_t seed, int slot, std::uint64_t decision) noexcept;
} // namespace Service
