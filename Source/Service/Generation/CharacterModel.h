#pragma once

// Character models: a sorted table of 18-byte contexts, each with the bytes that may follow it
// and their weights, searched by a binary search over the index. The chord genres and the melodic
// slots are such models; their text is one chord or one melodic step per line. Nothing is kept
// between runs. Model files are
// outside input: a header that does not match, an index that cannot fit in the file, offsets
// past the end and counts beyond the fixed buffers are refused or read as dead ends, and nothing
// is ever sized from the file. Runs on the calling thread; each run opens its own stream.

#include "Service/Generation/ChordVocabulary.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace Service
{
struct ModelFileHeader
{
    char magic[4] {};
    std::uint32_t version = 0;
    std::uint32_t contextLength = 0;
    std::uint32_t indexCount = 0;      // N
    std::int32_t startCount = 0;       // S
    std::uint32_t successorBase = 0;   // B
};

constexpr int modelContextLength = 18;
constexpr int modelHeaderBytes = 20;
constexpr int maxModelSuccessors = 64;

struct ModelSuccessor
{
    std::uint8_t character = 0;
    float weight = 0.0f;
};

/** Reads and checks the header: 20 bytes, "OCLM", version 1, context length 18, and (when the
    stream knows its length) start contexts and index inside the file. False with a log line
    naming the file otherwise. */
bool readModelHeader (juce::InputStream& stream, ModelFileHeader& header, const juce::String& nameForLog);

/** The successors of a context (0 to 64 of them), found by a binary search over the index. */
int modelSuccessors (juce::InputStream& stream, const ModelFileHeader& header, const std::uint8_t* context,
                     ModelSuccessor (&out)[maxModelSuccessors]);

/** Samples up to maxChars characters from a random start context, each draw from random, with
    weights raised to 1 / temperature; restarts at a dead end (a line feed between), at most 50
    times. The text is left in text (resized to maxChars + 1, zero after the last character). */
std::uint32_t sampleModelText (juce::InputStream& stream, const ModelFileHeader& header, std::uint32_t maxChars,
                               std::vector<char>& text, float temperature, juce::Random& random);

/** The largest model file a run reads into memory; a larger one is searched on disk. */
constexpr juce::int64 modelBytesReadWhole = 4 * 1024 * 1024;

/** The model file as a stream for one run: its bytes in memory up to modelBytesReadWhole, else
    the file itself; null when it cannot be read. */
std::unique_ptr<juce::InputStream> openModel (const juce::File& file);

/** The calling thread's random generator, seeded randomly on its first use. */
juce::Random& threadRandom();

//==============================================================================
// Chord genre models

/** "Chord-" + the genre name of model number 0..11 + ".bin" in the resources folder; an
    invalid File for any other number. */
juce::File chordModelFile (int modelNumber);

/** The genre names of the chord models, by model number. */
const juce::StringArray& chordModelNames();

struct ChordModelToken
{
    std::int32_t rootCode = 0;
    ostrel::ChordShape shape;
    std::int32_t accent = 0, slide = 0, mute = 0;
};

/** A shape from up to seven values: sorted, positive, without repeats. */
ostrel::ChordShape chordShapeFromValues (const int* values, int n) noexcept;

/** Reads the chord lines of a sampled text, at most maxTokens of them. */
std::vector<ChordModelToken> parseChordText (const char* text, size_t length, int maxTokens);

/** One generated chord step (also what the chord walk's slots become). */
struct ChordGenStep
{
    std::int32_t note = 60;
    ostrel::ChordShape shape;
    std::int32_t inversion = 0;
    std::uint8_t held = 0;
    std::int32_t accent = 0, slide = 0, mute = 0;
    std::int32_t degree = -2; // -1 outside the key, -2 unknown (every trained step)
};

/** Samples a chord model file into at most steps records in the chord key; empty when the
    file cannot be opened, its header does not match, or no line is usable. */
std::vector<ChordGenStep> sampleChordModel (const juce::File& file, int steps, int key, float temperature,
                                            juce::Random& random);

//==============================================================================
// Melodic models

/** The file of melodic slot 1..20 ("A.bin" .. "Z.bin" in the resources folder); an invalid File
    for any other slot. */
juce::File melodicModelFile (int slot);
juce::String melodicModelName (int slot);

struct MelodicModelStep
{
    int note = 0;
    int accent = 0, slide = 0, mute = 0;
};

/** Reads the melodic step lines of a text, at most maxSteps of them. */
std::vector<MelodicModelStep> parseMelodicText (const char* text, size_t length, size_t maxSteps);

/** Samples a melodic model into at most stepCount (capped at 128) records appended to out;
    slot 0 picks one of slots 1..16 whose file is there. A seed of 0 draws from the thread's
    generator, any other seed makes the result reproducible. True when a record was produced;
    name is then the slot's letter. */
bool sampleMelodicModel (int slot, std::uint32_t stepCount, std::vector<MelodicModelStep>& out, juce::String& name,
                         std::uint64_t seed, float temperature);
} // namespace Service
