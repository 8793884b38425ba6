#pragma once

// What a rhythm style does, measured over many seeds of the rhythm grammar (the print), condensed
// into a dozen numbers (the features) and drawn as spine triangles, gap arcs, lanes, beat columns
// and the most undecided step (the figures). Pure functions: any thread.

#include "Gui/Fingerprint/Figures.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>

namespace Gui::fingerprint
{
struct RolePrint
{
    juce::String name;
    juce::String timingGroup;
    bool skeleton = false;
    float presence = 0.0f;
    float polymetricShare = 0.0f;
    int swing = 0;
    int cycleLength = 0;
    double nudgeMs = 0.0;
    double spreadMs = 0.0;
    double microSpread = 0.0;
    std::vector<float> onset, accent, ratchet, velocity;
    std::vector<bool> exampleTrig;
    std::vector<float> exampleVelocity;
    std::vector<bool> exampleAccent, exampleRatchet;
    bool inExample = false;
};

struct RhythmPrint
{
    int steps = 16;
    int barSteps = 16;
    int bars = 1;
    int seeds = 0;
    int failed = 0;
    int repairs = 0;
    double tempo = 0.0;
    juce::String id, name;
    std::int64_t exampleSeed = 0;
    std::vector<RolePrint> roles;
    juce::String error;
};

struct RhythmOptions
{
    int figureMask = 511;
    int triangleHue = 1;
    int columnHue = 2;
    int laneHue = 0;
    bool unitRange = true;
    float baseline = 0.74f;
    float onsetThreshold = 0.3f;
    float tickThreshold = 0.06f;
    float smoothThreshold = 0.45f;
    float maxHalfWidth = 16.0f;
    int maxCircles = 2;
    float undecidedThreshold = 0.12f;
};

struct RhythmFeatures
{
    struct Role
    {
        float lean = 0, uncertainty = 0, density = 0, firmness = 0, spread = 0;
    };
    std::array<float, 12> values {};
    std::vector<Role> roles;
};

RhythmFeatures rhythmFeatures (const RhythmPrint& print);
std::vector<int> onsetSteps (const RolePrint& role, int steps, const RhythmOptions& options);
std::vector<Figure> rhythmFigures (const RhythmPrint& print, const RhythmOptions& options, float width, float height);

/** One grammar run for the measurement: true with its lanes filled, or false with an error text. */
struct RhythmRun
{
    struct Lane
    {
        juce::String name, timingGroup;
        bool skeleton = false, active = false, dropped = false;
        int cycleLength = 0, swing = 50;
        double nudgeMs = 0.0, spreadMs = 0.0;
        std::vector<bool> trig, accent, ratchet;
        std::vector<int> probability, velocity;
        std::vector<double> micro;
    };
    int barSteps = 16, bars = 1, repairs = 0;
    std::vector<Lane> lanes;
    juce::String error;
};
using RhythmRunner = std::function<bool (std::uint64_t seed, RhythmRun& run)>;

/** Measures a style: runs seeds from seedBase, then the representative seed, and reduces the
    statistics into a print (folded to one bar). Stops early, with an empty print, when `stop`
    answers true between seeds. */
RhythmPrint measureRhythm (const juce::var& style, int steps, int seeds, std::int64_t seedBase,
                           std::int64_t representativeSeed, const RhythmRunner& run,
                           const std::function<bool()>& stop);

/** The caption line of a measured rhythm style. */
juce::String rhythmCaption (const RhythmPrint& print, const RhythmFeatures& features);
} // namespace Gui::fingerprint
