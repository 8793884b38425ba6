#include "Service/Generation/ChordWalk.h"

#include "Sequencer/LaneArithmetic.h"

#include <algorithm>
#include <cmath>

namespace Service
{
const double ChordWalkTables::roleWalk[9] = { 0.25, 0.45, 0.30, 0.30, 0.15, 0.55, 0.60, 0.15, 0.25 };
const double ChordWalkTables::substitution[4] = { 0.5, 0.4, 0.7, 1.0 };
const double ChordWalkTables::density[17] = { -0.1, 1.6, -0.7, 1.6, -1.0, 1.4, 0.0, 0.8, 0.6,
                                              0.0, 0.8, 0.0, 0.5, 0.0, 0.6, 0.0, 0.0 };
const double ChordWalkTables::voiceLeading[4] = { 2.0, 3.0, 8.0, 0.7 };
const double ChordWalkTables::degreeWeights[12] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };

namespace
{
// One constant per kind of decision keeps every draw independent of the others, so moving one
// dial leaves the draws of every other decision where they were.
namespace decision
{
constexpr std::uint64_t hold = 0x3af842f5774cabc8ull;
constexpr std::uint64_t nextRole = 0xd7b90c316f4edb7bull;
constexpr std::uint64_t degreePick = 0x7479d56d67510b2eull;
constexpr std::uint64_t substitutionGate = 0x91f022945f533ae1ull;
constexpr std::uint64_t substitutionKind = 0x2eb0ebd057556a94ull;
constexpr std::uint64_t borrowedRoot = 0xd05953e9076b4792ull;
constexpr std::uint64_t seventh = 0xcb71b50c4f579a47ull;
constexpr std::uint64_t ninth = 0xe8e802334759c9faull;
constexpr std::uint64_t eleventh = 0x85a8cb6f3f5bf9adull;
constexpr std::uint64_t suspend = 0xdca0ab0e276288c6ull;
constexpr std::uint64_t susKind = 0x7961744a1f64b879ull;
constexpr std::uint64_t dropThird = 0x6d1a1d24ff6d7745ull;
constexpr std::uint64_t dropFifth = 0x226994ab375e2960ull;
constexpr std::uint64_t thinTop = 0x3fdfe1d22f605913ull;
constexpr std::uint64_t openThird = 0x33988aad0f6917dfull;
} // namespace decision

enum Role { tonic = 0, predominant = 1, dominant = 2 };

// The harmonic role of a scale tone by its distance in semitones above the tonic.
constexpr Role roleOfSemitone[12] = { tonic, predominant, predominant, tonic, tonic, predominant,
                                      dominant, dominant, predominant, tonic, dominant, dominant };

enum class Substitute { none, secondaryDominant, tritone, modalInterchange, borrowed };

// Indexes into the density table.
enum Density { addSeventh = 0, addNinth = 2, addUpper = 4, suspendOption = 6, sus2Preference = 8,
               dropFifth = 9, thinTop = 11, openThird = 13, dropThird = 15 };

double clamp01 (double x) noexcept
{
    return std::clamp (x, 0.0, 1.0);
}

int mod12 (int x) noexcept
{
    return ((x % 12) + 12) % 12;
}

double noteDistance (const int* a, int na, const int* b, int nb) noexcept
{
    return ostrel::chordNoteDistance (a, na, b, nb);
}

struct Walk
{
    const ChordWalkParams& params;
    const int* row = nullptr;
    const double* roleWalk;
    const double* substitution;
    const double* density;
    const double* voiceLeading;
    const double* degreeWeights;
    int count = 1, key = 0, n = 1, baseNote = 48;
    double richness, sparseness, suspension, flow, smoothness, surprise, natural, effectiveSurprise;
    int pc[12] {};
    ostrel::ScaleSet scale;
    const std::uint8_t* locks = nullptr;
    const ChordWalkSlot* input = nullptr;

    double draw (int slot, std::uint64_t c) const noexcept { return chordWalkDraw (params.seed, slot, c); }
    double option (int index, double dial) const noexcept { return clamp01 (density[index] + density[index + 1] * dial); }
    int semitones (int degree) const noexcept { return mod12 (pc[degree] - pc[0]); }
    Role role (int degree) const noexcept { return roleOfSemitone[semitones (degree)]; }
    bool locked (int k) const noexcept { return locks != nullptr && locks[k] == 1; }
    bool lockedChord (int k) const noexcept { return locked (k) && input[k].degree != -2; }
    bool lockedRest (int k) const noexcept { return locked (k) && input[k].degree == -2; }

    /** The first degree whose pitch class is the input root's, or -1. */
    int degreeOfRoot (int root) const noexcept
    {
        const auto wanted = mod12 (mod12 (root) - key);
        for (int d = 0; d < n; ++d)
            if (pc[d] == wanted)
                return d;
        return -1;
    }

    /** The scale interval j steps above degree d, at least 1. */
    int scaleInterval (int d, int j) const noexcept
    {
        const auto v = pc[(d + j) % n] + 12 * ((d + j) / n) - pc[d];
        return v <= 0 ? v + 12 : v;
    }

    bool isScaleTone (int semitone) const noexcept
    {
        const auto a = mod12 (semitone);
        return row[a] == a;
    }
};
} // namespace

double chordWalkDraw (std::uint64_t seed, int slot, std::uint64_t c) noexcept
{
    const auto x = (std::uint64_t) slot * 0x9e3779b97f4a7c15ull + seed + c;
    return ostrel::laneMath::unitInterval (ostrel::laneMath::splitMix64Finalise (x));
}

int walkChordProgression (const ChordWalkParams& params, const ScaleTable& scales, ChordWalkSlot* out,
                          const std::uint8_t* locks, const ChordWalkSlot* input) noexcept
{
    Walk w { params };
    w.count = std::clamp (params.slotCount, 1, chordWalkMaxSlots);
    w.key = mod12 (params.key);
    const auto registerOctaves = std::clamp (params.registerOctaves, -3, 3);
    w.richness = clamp01 (params.richness);
    w.sparseness = clamp01 (params.sparseness);
    w.suspension = clamp01 (params.suspension);
    w.flow = clamp01 (params.flow);
    w.smoothness = clamp01 (params.smoothness);
    w.surprise = clamp01 (params.surprise);
    w.natural = clamp01 (params.natural);
    w.roleWalk = params.roleWalk != nullptr ? params.roleWalk : ChordWalkTables::roleWalk;
    w.substitution = params.substitution != nullptr ? params.substitution : ChordWalkTables::substitution;
    w.density = params.density != nullptr ? params.density : ChordWalkTables::density;
    w.voiceLeading = params.voiceLeading != nullptr ? params.voiceLeading : ChordWalkTables::voiceLeading;
    w.degreeWeights = params.degreeWeights != nullptr ? params.degreeWeights : ChordWalkTables::degreeWeights;

    if (locks != nullptr && input != nullptr)
    {
        w.locks = locks;
        w.input = input;
    }

    w.row = scales[params.scale < (std::uint32_t) scaleCount ? params.scale : 0].data();
    w.scale = ostrel::scaleSetOfRow (w.row);
    w.n = w.scale.count;
    for (int d = 0; d < w.n; ++d)
        w.pc[d] = w.scale.pitchClasses[(size_t) d];

    w.effectiveSurprise = w.surprise * (1.0 - 0.6 * w.natural);
    w.baseNote = 48 + 12 * registerOctaves;

    const auto count = w.count;
    const auto n = w.n;

    //==========================================================================================
    // First pass: the degree of every slot, and which slots hold the chord before them.
    int deg[chordWalkMaxSlots] {};
    bool hold[chordWalkMaxSlots] {};
    int cur = 0;

    if (w.lockedChord (0))
        if (const auto d = w.degreeOfRoot (w.input[0].root); d >= 0)
            cur = d;
    deg[0] = cur;

    for (int k = 1; k < count; ++k)
    {
        if (w.locked (k))
        {
            if (w.input[k].degree != -2)
                if (const auto d = w.degreeOfRoot (w.input[k].root); d >= 0)
                    cur = d;
            deg[k] = cur;
            continue;
        }

        if (0.9 * (1.0 - w.flow) * (1.0 - w.flow) > w.draw (k, decision::hold) && ! w.lockedRest (k - 1))
        {
            deg[k] = cur;
            hold[k] = true;
            continue;
        }

        Role next;
        if (k == count - 1 && w.flow >= 0.4)
        {
            next = dominant;
        }
        else
        {
            const auto r = w.draw (k, decision::nextRole);
            const auto* rowOfRole = w.roleWalk + 3 * w.role (cur);
            next = rowOfRole[0] > r ? tonic : rowOfRole[0] + rowOfRole[1] > r ? predominant : dominant;
        }

        double weights[12] {};
        double total = 0.0;
        for (int l = 0; l < n; ++l)
        {
            if (w.role (l) != next)
                continue;

            const auto apart = std::abs (l - cur);
            const auto dist = std::min (apart, n - apart);
            auto weight = 1.0 / ((double) dist * (1.0 - w.flow) * 2.0 + 1.0);
            if (l == cur)
                weight = weight * 0.3;
            weight = weight * w.degreeWeights[w.semitones (l)];
            weights[l] = weight;
            total += weight;
        }

        if (total <= 0.0)
        {
            cur = (cur + 1) % n;
        }
        else
        {
            auto r = w.draw (k, decision::degreePick) * total;
            for (int l = 0; l < n; ++l)
            {
                if (weights[l] <= 0.0)
                    continue;
                r -= weights[l];
                if (r <= 0.0)
                {
                    cur = l;
                    break;
                }
            }
        }
        deg[k] = cur;
    }

    //==========================================================================================
    // Second pass: the chords, their colour and their voicing.
    int prev[8] {};
    int prevCount = 0;
    const auto topTravel = w.voiceLeading[0], inversionPull = w.voiceLeading[1],
               octavePull = w.voiceLeading[2], naturalFloor = w.voiceLeading[3];

    for (int k = 0; k < count; ++k)
    {
        auto& slot = out[k];
        slot = ChordWalkSlot();

        if (w.locked (k))
        {
            slot = w.input[k];
            if (slot.degree != -2)
                prevCount = ostrel::buildChordNotes (slot.root, slot.shape, slot.inversion, slot.octave, prev);
            continue;
        }

        if (k >= 1 && hold[k])
        {
            slot = out[k - 1];
            slot.held = 1;
            continue;
        }

        const auto d = deg[k];
        auto R = (w.pc[d] + w.key) % 12;
        auto shape = Utility::diatonicTriad (w.scale, d);
        auto kind = Substitute::none;

        if (k >= 1 && w.substitution[0] * w.effectiveSurprise > w.draw (k, decision::substitutionGate))
        {
            const auto r = w.draw (k, decision::substitutionKind);
            if (r < w.substitution[1] && k + 1 < count)
            {
                const auto target = w.lockedChord (k + 1) ? mod12 (w.input[k + 1].root) : (w.pc[deg[k + 1]] + w.key) % 12;
                shape = ostrel::shapeOf ({ 4, 7, 10 });
                R = (target + 7) % 12;
                kind = Substitute::secondaryDominant;
            }
            else if (r < w.substitution[2])
            {
                shape = ostrel::shapeOf ({ 4, 7, 10 });
                R = (R + 6) % 12;
                kind = Substitute::tritone;
            }
            else if (r < w.substitution[3])
            {
                bool hasMajorThird = false;
                for (int i = 0; i < shape.count; ++i)
                    hasMajorThird = hasMajorThird || shape.intervals[(size_t) i] == 4;
                if (Utility::setChordThird (shape, ! hasMajorThird))
                    kind = Substitute::modalInterchange;
            }
            else
            {
                shape = ostrel::shapeOf ({ 4, 7 });
                R = w.draw (k, decision::borrowedRoot) < 0.6 ? (w.key + 10) % 12 : (w.key + 8) % 12;
                kind = Substitute::borrowed;
            }
        }

        // Colour tones: a dominant substitute takes a ninth and a thirteenth, a diatonic chord the
        // scale's own seventh, ninth and eleventh; borrowed colours stay plain.
        if (kind == Substitute::secondaryDominant || kind == Substitute::tritone)
        {
            if (w.option (addSeventh, w.richness) > w.draw (k, decision::seventh))
                Utility::addInterval (shape, 14);
            if (w.option (addNinth, w.richness) > w.draw (k, decision::ninth))
                Utility::addInterval (shape, 21);
        }
        else if (kind == Substitute::none)
        {
            if (w.option (addSeventh, w.richness) > w.draw (k, decision::seventh))
                Utility::addInterval (shape, w.scaleInterval (d, 6));
            if (w.option (addNinth, w.richness) > w.draw (k, decision::ninth))
                Utility::addInterval (shape, w.scaleInterval (d, 8));
            if (w.option (addUpper, w.richness) > w.draw (k, decision::eleventh))
                Utility::addInterval (shape, w.scaleInterval (d, 10));
        }

        if (w.option (suspendOption, w.suspension) > w.draw (k, decision::suspend))
        {
            const bool sus2 = w.isScaleTone (R + 2 - w.key);
            const bool sus4 = w.isScaleTone (R + 5 - w.key);
            if (sus2 || sus4)
            {
                const bool useSus2 = sus2 && sus4 ? w.density[sus2Preference] > w.draw (k, decision::susKind) : sus2;
                const bool removed = Utility::removeInterval (shape, 3) || Utility::removeInterval (shape, 4);
                if (removed)
                    Utility::addInterval (shape, useSus2 ? 2 : 5);
            }
        }

        auto has = [&shape] (int interval)
        {
            for (int i = 0; i < shape.count; ++i)
                if (shape.intervals[(size_t) i] == interval)
                    return true;
            return false;
        };

        if (w.option (dropThird, w.sparseness) > w.draw (k, decision::dropThird) && has (7))
        {
            Utility::removeInterval (shape, 3);
            Utility::removeInterval (shape, 4);
        }
        if (shape.count >= 2 && w.option (dropFifth, w.sparseness) > w.draw (k, decision::dropFifth))
            Utility::removeInterval (shape, 7);
        if (shape.count >= 2 && w.option (thinTop, w.sparseness) > w.draw (k, decision::thinTop))
            Utility::removeInterval (shape, shape.intervals[(size_t) shape.count - 1]);
        if (w.option (openThird, w.sparseness) > w.draw (k, decision::openThird) && shape.count > 0)
        {
            for (int i = 0; i < shape.count; ++i)
            {
                const int third = shape.intervals[(size_t) i];
                if (third != 3 && third != 4)
                    continue;
                Utility::removeInterval (shape, third);
                if (! Utility::addInterval (shape, third + 12))
                    Utility::addInterval (shape, third);
                break;
            }
        }

        slot.root = R + w.baseNote;
        slot.degree = kind == Substitute::none ? d : -1;
        slot.shape = shape;

        if (prevCount > 0)
        {
            const auto s = std::clamp (std::max (w.smoothness, naturalFloor * w.natural), 0.0, 1.0);
            double bestCost = 0.0;
            int bestOctave = 0, bestInversion = 0;
            bool found = false;

            for (int o = -1; o <= 1; ++o)
            {
                for (int v = 0; v <= shape.count; ++v)
                {
                    int notes[8];
                    const auto m = ostrel::buildChordNotes (slot.root, shape, v, o, notes);
                    const auto cost = (noteDistance (prev, prevCount, notes, m) + std::abs (notes[m - 1] - prev[prevCount - 1]) * topTravel) * s
                                      + (v * inversionPull + std::abs (o) * octavePull) * (1.0 - s);
                    const bool better = ! found || cost < bestCost
                                        || (cost == bestCost && (std::abs (o) < std::abs (bestOctave)
                                                                 || (std::abs (o) == std::abs (bestOctave) && v < bestInversion)));
                    if (better)
                    {
                        found = true;
                        bestCost = cost;
                        bestOctave = o;
                        bestInversion = v;
                    }
                }
            }
            slot.inversion = bestInversion;
            slot.octave = bestOctave;
        }

        prevCount = ostrel::buildChordNotes (slot.root, slot.shape, slot.inversion, slot.octave, prev);
    }

    return count;
}
} // namespace Service
