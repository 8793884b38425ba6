#pragma once

// What a melodic style does over the current harmony and drums, measured over many seeds of the
// melodic grammar (the print), condensed into eleven numbers (the features) and drawn as a piano
// roll: register band and scale rails, the cloud of the seeds' pitches, the representative line
// with its slides, holds and note heads, the second line, the drum anchors and the most
// undecided step (the figures). Pure functions: any thread.

#include "Gui/Fingerprint/Figures.h"
#include "Service/Grammar/MelodicGrammar.h"

#include <array>
#include <functional>

namespace Gui::fingerprint
{
/** One step's shares over the good seeds. */
struct MelodicStep
{
    float attack = 0, tie = 0;
    // Among the attacks:
    float accent = 0, slide = 0, approach = 0, anchored = 0;
    float velocity = 0, micro = 0;
};

struct MelodicPrint
{
    int steps = 16;
    int barSteps = 16;
    int bars = 1;
    int seeds = 0;
    int low = 48, high = 72;
    int registerLow = 0, registerHigh = 0;
    int key = 0;
    int scaleCount = 0;
    std::array<std::uint8_t, 12> scale {};
    juce::String id, name, role;
    std::int64_t exampleSeed = 0;
    double coincidence = 0.0, thirdShare = 0.0;
    std::vector<MelodicStep> stepStats;
    std::vector<float> pitchMap; // steps x (high - low + 1)
    std::vector<float> tension;
    // The grammar marks approach and colour notes as outside the key.
    std::vector<Service::MelodicGrammar::Step> notes, otherNotes;
    std::vector<bool> anchor;
    juce::String error;
};

struct MelodicOptions
{
    int figureMask = 127;
    int railHue = 0;
    float pitchArea = 0.82f;
    float occupancyThreshold = 0.03f;
    float headScale = 1.0f;
};

/** Element 0 is always 0; 1 density, 2 motion, 3 range, 4 variation, 5 tension, 6 slide share,
    7 coupling, 8 off-beat share, 9 indecision, 10 accent spread, 11 timing. */
using MelodicFeatures = std::array<float, 12>;

MelodicFeatures melodicFeatures (const MelodicPrint& print);
std::vector<Figure> melodicFigures (const MelodicPrint& print, const MelodicOptions& options, float width, float height);

/** One grammar run for a seed: true with both lines and the report filled. */
using MelodicRunner = std::function<bool (std::uint64_t seed, Service::MelodicGrammar::Out& out,
                                          Service::MelodicGrammar::Report& report)>;

/** Measures a style over the harmony and the drums' role hits: seeds from seedBase, then the
    representative seed, folded to one bar. Stops early, with the error "stopped", when `stop`
    answers true between seeds. */
MelodicPrint measureMelodic (const juce::var& style, int steps, int seeds, std::int64_t seedBase,
                             std::int64_t representativeSeed, const Service::MelodicGrammar::Harmony& harmony,
                             const std::map<juce::String, std::vector<bool>>& drumHits, const MelodicRunner& run,
                             const std::function<bool()>& stop);

/** The caption line of a measured melodic style. */
juce::String melodicCaption (const MelodicPrint& print, const MelodicFeatures& features);
} // namespace Gui::fingerprint
