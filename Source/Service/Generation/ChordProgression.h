#pragma once

// The chord progression generator as a pure step of its driver: from what the driver gathered
// (source, seed, key, genre, dials, the existing pattern's locked blocks, the form state) it
// composes the steps, the story and the report; a second step writes them into the chord
// pattern, and a third redraws the chord deviation lanes. The driver owns the pattern lock, the
// named transaction, the written-by marks and the re-binding. Message thread.

#include "Service/Generation/CharacterModel.h"
#include "Service/Generation/ChordWalk.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <optional>
#include <vector>

namespace Service
{
struct ChordProgressionRequest
{
    int steps = 16;                   // clamped to 1..128
    std::int64_t seed = 1;            // decided by the driver (argument, "genSeed" or a fresh one)
    int key = 0;                      // "CHORD:KEY", 0..11

    /** The genre: its index as the caller passed it, whether that lies inside the genre table,
        and the row it names (the index clamped into the table). */
    int genre = 0;
    bool genreInTable = true;
    juce::String genreName, chordStyleId, flavour, flavourDisplayName;
    int genreScale = 1;
    int scaleParameter = -1;          // "CHORD:SCALE" rounded; -1 when missing

    /** The trained source: the run counts as trained when this is set, and samples the file. */
    bool trained = false;
    juce::File modelFile;
    juce::String modelGenreName;
    float temperature = 1.0f;

    /** Dials, register and rule tables as read for the walk; count, seed, key and scale are set
        from the fields above. */
    ChordWalkParams walk;
    const ScaleTable* scales = &ChordBindings::scaleMaps_;

    /** The existing chord pattern (its locked blocks survive), possibly invalid. */
    juce::ValueTree pattern;

    /** The form state chosen for the run ("" when none) and its object with "layers". */
    juce::String section;
    juce::var formState;

    int chordCouple = 0;
};

struct ChordProgression
{
    std::vector<ChordGenStep> records;
    std::array<std::uint8_t, chordWalkMaxSlots> locks {};
    std::vector<juce::ValueTree> lockedSteps; // deep copies by step index (invalid where unlocked)
    bool anchored = false;
    bool trainedRun = false;
    juce::String source;    // "trained" or "algorithmic"
    juce::String genreName; // the name the story starts with
    juce::String section;
    int genScale = 1;
    juce::String story, report;
};

/** Composes a progression; no records when neither source yields a step. The trained source
    draws from random; the walk only from the seed. */
ChordProgression composeChordProgression (const ChordProgressionRequest& request, juce::Random& random);

/** Rewrites the chord pattern from a composed progression: its children and properties are
    replaced, locked steps put back as they were, holds tidied. */
void writeChordProgression (juce::ValueTree pattern, const ChordProgression& progression,
                            const ChordProgressionRequest& request, juce::UndoManager* undo);

/** Gives the six chord deviation lanes of the root their seeds (kept when set), a length of
    iterations x the step count, and the values their seeds draw. */
void redrawChordDeviationLanes (juce::ValueTree root, std::int64_t seed, int stepCount, const std::array<int, 6>& iterations,
                                juce::UndoManager* undo);

/** The lane ids of the chord deviation lanes, lanes 0..5. */
const std::array<const char*, 6>& chordDeviationLaneIds();

/** The values 1..100 of a deviation lane seeded with seed (juce::Random's nextInt (100) + 1). */
std::array<int, 2048> chordDeviationValues (std::int64_t seed);

/** The form-layer draws of block b for a run's seed (mute by probability, thin, accent). */
double chordLayerDraw (int which, std::uint64_t seed, int block) noexcept;

//==============================================================================
/** A new chord for one block, drawn by the walk with every other step locked. */
struct ChordBlockRedraw
{
    int step = -1;
    int rootClass = 0;
    int octave = 2;
    int inversion = 0;
    ostrel::ChordShape shape;
};

/** Up to eight walks with fresh seeds from random until the block's first step gets another
    root or shape; nothing when the step starts no block or no draw differs. */
std::optional<ChordBlockRedraw> redrawChordBlock (const juce::ValueTree& pattern, int step, ChordWalkParams params,
                                                  int defaultScale, const ScaleTable& scales, juce::Random& random);

/** Writes a redrawn chord onto its block's first step. */
void writeChordBlockRedraw (juce::ValueTree pattern, const ChordBlockRedraw& redraw, juce::UndoManager* undo);
} // namespace Service
