#pragma once

// A chord genre's numbers as the chord walk reads them: the rule tables of a genre row laid out
// in the walk's arrays, the row's dial values, and the parameter values that choosing the genre
// sets. Any thread; the caller holds the style library's lock while it reads a row.

#include "Service/Generation/ChordWalk.h"
#include "Service/Style/StyleLoader.h"

#include <array>

namespace Service
{
/** The five rule tables of a genre in the walk's layouts. Owned by the caller for as long as a
    walk points at them. */
struct ChordRuleTables
{
    double roleWalk[9] {};
    double substitution[4] {};
    double density[17] {};
    double voiceLeading[4] {};
    double degreeWeights[12] {};

    ChordRuleTables() = default;
    explicit ChordRuleTables (const StyleLoader::ChordBlock& block) { assign (block); }

    void assign (const StyleLoader::ChordBlock& block);

    /** Points the walk's five tables at these. */
    void applyTo (ChordWalkParams& params) const noexcept;
};

/** The walk's seven dials set to the genre row's values (0..1). */
void setGenreDials (ChordWalkParams& params, const StyleLoader::ChordBlock& block) noexcept;

/** What choosing a genre sets, in this order: "CHORD:GEN:FLOW", "CHORD:GEN:SURPRISE",
    "CHORD:GEN:RICHNESS", "CHORD:GEN:SPARSENESS", "CHORD:GEN:SUSPENSION",
    "CHORD:GEN:SMOOTHNESS", "CHORD:GEN:NATURAL" (each x 100, rounded), then "CHORD:SCALE". */
std::array<std::pair<const char*, int>, 8> genreParameterValues (const StyleLoader::ChordBlock& block);
} // namespace Service
