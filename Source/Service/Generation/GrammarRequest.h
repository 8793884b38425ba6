#pragma once

// What both grammar drivers take from the engine before a run, and the small pieces they use
// when they write their results back: the style's tempo, the gate list of a report and the
// words a story makes of identifiers.
//
// Threads: plain values and pure functions; the request is filled on the message thread and
// owned by one run.

#include "Service/Grammar/MelodicGrammar.h"
#include "Service/Grammar/RhythmGrammar.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

namespace ostrel
{
/** One rhythm voice as the grammars see the current drum pattern. */
struct GrammarRhythmLane
{
    bool hidden = false;
    juce::String instrument;
    int voiceSteps = 0;
    std::vector<bool> trigs;
    std::vector<int> velocities;
};

/** The snapshot of styles, sources, sections, dials, harmony and drum pattern taken before a
    grammar run. */
struct GrammarRequest
{
    juce::String rhythmStyleId, melodicStyleId, chordStyleId;
    int chordGenre = 0;
    bool rhythmTrained = false, melodicTrained = false, chordTrained = false;
    juce::String rhythmSection, melodicSection, chordSection;
    bool fillCondition = false;
    std::map<juce::String, int> rhythmDials, melodicDials;
    Service::MelodicGrammar::Harmony harmony {};
    std::vector<GrammarRhythmLane> rhythmLanes;
    int rhythmSteps = 0;
    int chordKey = 0;
    int chordScale = -1;
};

/** The generator dials a style's macros set, in the order the grammars and the panel use. */
inline constexpr const char* rhythmDialNames[] { "density", "syncopation", "surface", "accent",
                                                 "looseness", "polymeter", "mutation", "fill" };
inline constexpr const char* melodicDialNames[] { "density", "syncopation", "range", "motion",
                                                  "repetition", "surprise", "coupling", "glide" };

/** A number held by a var (int, 64-bit int or double), or nothing. */
std::optional<double> numberOf (const juce::var& value);

/** Rounds to the nearest integer, halves to even, as the dials and micro offsets store it. */
int roundHalfEvenToInt (double value) noexcept;

/** The tempo a style names: meta.tempoDefault when it is a number, else the middle of a
    positive meta.tempoBand; 0 when it names none. */
double styleTempo (const juce::var& style);

/** The report's "gates" array: one object per gate check, in order. */
juce::var gateReport (std::vector<Service::RhythmGrammar::GateRecord>::const_iterator begin,
                      std::vector<Service::RhythmGrammar::GateRecord>::const_iterator end);

/** Splits camel case and dotted names into lower-case words: closedHat -> closed hat,
    kick.main -> kick main, HHOpen -> HH open. */
juce::String identifierWords (const juce::String& text);

/** The end every story shares: the draws as sentences (" -> " read as " drew "), the repair
    count and what was not carried, each only when there is one; starts with a space. */
juce::String storyTail (const juce::StringArray& draws, int repairs, const juce::StringArray& notCarried);

/** The dial of a macro map: clamp (value, 0, 100) / 100 when the map holds the name; otherwise
    the dial keeps its value. */
void readMacroDial (const std::map<juce::String, int>& macros, const juce::String& name, double& dial);
} // namespace ostrel
