#pragma once

// What the chord generator does with the chord style and dials, measured over many walks (the
// print), condensed into eight numbers (the features) and drawn as a circle-of-fifths wheel of
// roots and moves above a strip of the representative walk's chords (the figures). Pure
// functions: any thread.

#include "Gui/Fingerprint/Figures.h"
#include "Service/Generation/ChordWalk.h"

#include <array>
#include <functional>

namespace Gui::fingerprint
{
/** One step's means over the walks. */
struct ChordSlot
{
    float change = 0;               // share of walks in which a new chord starts here
    std::array<float, 12> roots {}; // root pitch classes relative to the key, share of walks
    float brightness = 0, colour = 0, tones = 0, motion = 0;
    float outside = 0;              // share of walks whose chord here is outside the key
    float top = 0;                  // mean top note minus 48
    float spread = 0;               // mean top note minus bottom note
};

/** One step of the representative walk. */
struct ChordBlock
{
    int root = 0; // pitch class relative to the key
    float brightness = 0, colour = 0;
    int tones = 0, top = 0, bottom = 0;
    bool held = false, outside = false;
};

struct ChordPrint
{
    int steps = 16;
    int seeds = 0;
    juce::String name;
    int scale = 1;
    int key = 0;
    std::vector<ChordSlot> slots;
    std::vector<ChordBlock> blocks;
    std::int64_t exampleSeed = 0;
    std::array<float, 12> rootShare {}, rootBrightness {}, rootColour {};
    std::array<std::array<float, 12>, 12> moves {};
    juce::String error;
};

struct ChordOptions
{
    int figureMask = 255;
    int moveHue = 0;
    int ribbonHue = 0;
    int frameHue = 1;
    float wheelShare = 0.66f;
    float spare = 0.5f;
    float minRootShare = 0.02f;
    float motionThreshold = 3.0f;
};

/** Element 0 is always 0; 1 brightness, 2 vamp, 3 substitution, 4 extension, 5 voice travel,
    6 root variety, 7 top range, 8 cadence reach. */
using ChordFeatures = std::array<float, 9>;

/** How major (above 0) or minor (below 0) an interval set sounds, -1..1. */
float chordBrightness (const ostrel::ChordShape& shape);
/** How far an interval set reaches beyond a plain triad, 0..1. */
float chordColour (const ostrel::ChordShape& shape);
/** Steps apart on the circle of fifths, 0..6. */
int fifthsDistance (int pitchClassA, int pitchClassB);

ChordFeatures chordFeatures (const ChordPrint& print);
std::vector<Figure> chordFigures (const ChordPrint& print, const ChordOptions& options, float width, float height);

/** One walk of the progression for a seed into out (128 slots); returns the slots written. */
using ChordWalker = std::function<int (std::uint64_t seed, Service::ChordWalkSlot* out)>;

/** Measures the walk: seeds from seedBase, then the representative seed. Stops early, with the
    error "stopped", when `stop` answers true between walks. */
ChordPrint measureChord (int steps, int seeds, std::int64_t seedBase, std::int64_t representativeSeed, int key,
                         int scale, const juce::String& name, const ChordWalker& walk, const std::function<bool()>& stop);

/** The caption line of a measured chord style. */
juce::String chordCaption (const ChordPrint& print, const ChordFeatures& features);
} // namespace Gui::fingerprint
