#pragma once

// A trained rhythm model: for every pair of a style and an instrument column, a table from a
// short history of drum steps to weighted choices of the next step. Model files are outside
// input (a user may drop in their own), so the reader checks every count and offset against the
// bytes that are really there, and a file that fails leaves the model it was loading into as it
// was. Message thread (or any one thread per model): nothing here is shared.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Service
{
/** The model file of a training-set code: "Rhythm-" + the code trimmed and upper-cased, "X" for
    anything but "A", "B", "C", "D" and "X", + ".bin" in the resources folder. */
juce::File rhythmModelFile (const juce::String& trainingSet);

struct RhythmCandidate
{
    std::uint8_t symbol = 0;
    float weight = 0.0f;
};

class RhythmModel
{
public:
    using Candidates = std::vector<RhythmCandidate>;
    /** Keys are looked up as views into the history, without copying them. */
    struct KeyHash
    {
        using is_transparent = void;
        size_t operator() (std::string_view key) const noexcept { return std::hash<std::string_view> {} (key); }
    };
    using Table = std::unordered_map<std::string, Candidates, KeyHash, std::equal_to<>>;

    /** The largest model file that is read at all. */
    static constexpr juce::int64 maximumFileBytes = 16 * 1024 * 1024;

    juce::StringArray styleNames;
    juce::StringArray instrumentCodes;
    int columnCount = 0;
    std::vector<Table> tables; // style-major: style s, column c at s x columnCount + c
    bool loaded = false;
    size_t longestKey = 0;     // no lookup needs to try a longer tail

    /** Reads a whole model file (versions 1 to 3). On success the model is replaced; on any
        failure it keeps what it held, and a line says why. */
    bool load (const juce::File& file);

    /** Parses a model from memory; the same checks as load, the same all-or-nothing result. */
    bool loadFromMemory (const void* data, size_t size, const juce::String& nameForLog);

    /** The candidates stored under exactly this key, or null. */
    const Candidates* find (int style, int column, std::string_view key) const;

    /** One symbol drawn from the candidates with weights raised to 1 / temperature; 0 (the zero
        byte) when there are none; a single candidate is returned without a draw. */
    static std::uint8_t sample (const Candidates& candidates, juce::Random& random, float temperature);

    /** Step values (symbol - '0'), at most stepCount of them, walked from history through the
        table of (style, column) with back-off over shorter keys. */
    std::vector<int> generate (int style, int column, int stepCount, juce::Random& random, float temperature,
                               std::string history = "^") const;

    /** The table's entry for the longest tail of the history (at most maxKey characters) that
        it holds, or null when not even the empty key is there. */
    const Candidates* lookUp (int style, int column, const std::string& history, size_t maxKey) const;

    /** Rewrites one voice of a rhythm tree ("index" = voice) from the model; with continueVoice
        about a quarter of the steps are redrawn from the history of the steps before them.
        False, with nothing written, when the voice or its instrument's column is missing. */
    bool regenerateVoice (juce::ValueTree rhythm, int style, int voice, juce::Random& random, bool continueVoice,
                          float temperature, juce::UndoManager* undo) const;

    /** The position of the style among the style names, else of "all", else 0. */
    int styleIndex (const juce::String& style) const;

    /** The column of an instrument code: its index among the codes when the model has codes
        (-1 when absent or empty), else the voice number when below the column count. */
    int columnFor (const juce::String& code, int voice) const;

private:
    bool readIndexedTables (const std::uint8_t* data, size_t size, size_t position, int keyWidth);
};

/** Draws every voice of a rhythm tree already shaped to stepCount steps from the model (the
    whole-part trained generation, without its transaction and state marks): each voice that is
    not hidden from its instrument's column with a seed of its own (stored as "genSeed"), a voice
    without a column cleared, then the accent column ("AC") accents every hit on its steps. */
void writeTrainedRhythm (juce::ValueTree rhythm, const RhythmModel& model, int style, int stepCount, juce::Random& random,
                         float temperature, juce::UndoManager* undo);

/** The step symbol of a drum step: "0" off, "5" ratchet, "2" accent, "1" hit. */
char rhythmStepSymbol (bool trig, bool accent, bool ratchet) noexcept;

/** Appends the history separator when the history's length is a multiple of 5: the symbols
    stand in groups of four. True when it appended. */
bool appendHistorySeparator (std::string& history);
} // namespace Service
