#include "Service/Generation/ChordGenres.h"

#include <algorithm>
#include <cmath>

namespace Service
{
void ChordRuleTables::assign (const StyleLoader::ChordBlock& block)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            roleWalk[3 * r + c] = block.roleWalk[r][c];

    substitution[0] = block.substitutionGate;
    for (int i = 0; i < 3; ++i)
        substitution[i + 1] = block.substitutionThresholds[i];

    const StyleLoader::DensityPair* pairs[8] = { &block.addSeventh, &block.addNinth, &block.addUpper, &block.suspend,
                                                 &block.dropFifth, &block.thinTop, &block.openThird, &block.dropThird };
    int d = 0;
    for (int i = 0; i < 8; ++i)
    {
        density[d++] = pairs[i]->base;
        density[d++] = pairs[i]->span;
        if (i == 3)
            density[d++] = block.sus2Preference;
    }

    voiceLeading[0] = block.topTravel;
    voiceLeading[1] = block.inversionPull;
    voiceLeading[2] = block.octavePull;
    voiceLeading[3] = block.naturalFloor;
    std::copy (std::begin (block.degreeWeights), std::end (block.degreeWeights), degreeWeights);
}

void ChordRuleTables::applyTo (ChordWalkParams& params) const noexcept
{
    params.roleWalk = roleWalk;
    params.substitution = substitution;
    params.density = density;
    params.voiceLeading = voiceLeading;
    params.degreeWeights = degreeWeights;
}

void setGenreDials (ChordWalkParams& params, const StyleLoader::ChordBlock& block) noexcept
{
    params.richness = block.richness;
    params.sparseness = block.sparseness;
    params.suspension = block.suspension;
    params.flow = block.flow;
    params.smoothness = block.smoothness;
    params.surprise = block.surprise;
    params.natural = block.natural;
}

std::array<std::pair<const char*, int>, 8> genreParameterValues (const StyleLoader::ChordBlock& block)
{
    const auto percent = [] (double v) { return (int) std::lround (v * 100.0); };
    return { { { "CHORD:GEN:FLOW", percent (block.flow) },
               { "CHORD:GEN:SURPRISE", percent (block.surprise) },
               { "CHORD:GEN:RICHNESS", percent (block.richness) },
               { "CHORD:GEN:SPARSENESS", percent (block.sparseness) },
               { "CHORD:GEN:SUSPENSION", percent (block.suspension) },
               { "CHORD:GEN:SMOOTHNESS", percent (block.smoothness) },
               { "CHORD:GEN:NATURAL", percent (block.natural) },
               { "CHORD:SCALE", std::clamp (block.scaleIndex, 0, 37) } } };
}
} // namespace Service
