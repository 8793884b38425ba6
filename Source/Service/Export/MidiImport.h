#pragma once

// MIDI file import: reading a Standard MIDI File into a plan of one clip per track, deciding what
// each track looks like (drums, chords, a melodic line), converting a clip into the steps of a
// target part with the count of every compromise, and writing a confirmed plan into the parts as
// one undo step.
//
// Threads: message thread only. Reading, the analyses and the plan never touch the state tree;
// only apply() writes, through the engine's edit commands.

#include "Sequencer/ChordIntervals.h"
#include "Service/Export/MidiClip.h"

#include <array>
#include <vector>

class OstrelEngine;

namespace Service::MidiImport
{
enum Target : int
{
    Skip = 0,
    MelodicA = 1,
    MelodicB = 2,
    Rhythm = 3,
    Chord = 4
};

struct Grid
{
    double stepQuarters = 0.25;
    int stepsPerBar = 16;
    int stepLimit = 128;
    int accentVelocity = 100;
    double tolerance = 0.25;
    double groupFraction = 0.25;
};

struct RhythmGrid
{
    struct Lane
    {
        juce::String code;
        int upperVelocity = 127;
    };

    double stepQuarters = 0.25;
    int stepsPerBar = 16;
    int stepLimit = 128;
    int accentVelocity = 127;
    std::vector<Lane> lanes;
    double tolerance = 0.25;
};

struct MelodicStep
{
    int key = -1;
    int octave = 2;
    int mute = 1;
    int accent = 0;
    int slide = 0;
    bool hasMicro = false;
    int micro = 0;
};

struct MelodicStats
{
    int steps = 0, notes = 0, flattened = 0, movedOctave = 0, offGrid = 0, pastEnd = 0, accents = 0, slides = 0;
};

struct RhythmStep
{
    int trig = 0, accent = 0, ratchet = 0;
    bool hasMicro = false;
    int micro = 0;
};

struct RhythmLane
{
    juce::String name;
    int note = 0;
    std::vector<RhythmStep> steps;
};

struct RhythmVoiceReport
{
    juce::String code, fallbackName;
    int note = 0, hits = 0, accents = 0, ratchets = 0;
};

struct RhythmStats
{
    int steps = 0, notes = 0, offGrid = 0, pastEnd = 0;
    std::vector<RhythmVoiceReport> voices;
};

struct ChordStep
{
    int step = 0;
    int length = 1;
    int key = 0;
    int octave = 2;
    int inversion = 0;
    int accent = 0;
    int slide = 0;
    int intervalCount = 0;
    std::array<std::int8_t, ostrel::ChordIntervals::capacity> intervals {};
};

struct ChordStats
{
    int steps = 0, notes = 0, chords = 0, singleNotes = 0, dropped = 0, merged = 0, offGrid = 0, pastEnd = 0, accents = 0,
        slides = 0;
};

struct TrackPlan
{
    int trackIndex = 0;
    juce::String name;
    int noteCount = 0;
    bool drumLike = false, chordLike = false;
    int suggestedTarget = Skip;
    int target = Skip;
    MelodicStats melodic;
    RhythmStats rhythm;
    ChordStats chord;
    juce::String summary;
};

struct Plan
{
    juce::String file;
    std::vector<MidiClip> tracks;
    double bpm = 120.0;
    int numerator = 4, denominator = 4;
    int fileTrackCount = 0;
    juce::String error;
    std::vector<TrackPlan> entries;
    bool keepTake = true;
    bool setRootKey = false;
    juce::String rootKey;
};

struct ImportResult
{
    bool ok = false;
    int tracksLanded = 0;
    juce::StringArray lines;
};

/** ".mid", ".midi" or ".smf" in any case. */
bool isMidiFile (const juce::File& file);

/** Reads the file into a fresh plan; its error is empty exactly when the file was read and at
    least one track holds a note. */
Plan readFile (const juce::File& file);

/** The same from bytes already in memory (the file name only names it in messages). */
Plan readBytes (const void* data, size_t size, const juce::String& fileName);

/** What a track looks like; melodicSeen makes the first melodic-looking track Melodic A and the
    later ones Melodic B. */
TrackPlan classifyTrack (const MidiClip& clip, int trackIndex, bool& melodicSeen);

/** Classifies every clip of the plan into its entries. */
void classifyTracks (Plan& plan);

Grid melodicGrid (OstrelEngine& engine, int numerator, int denominator);
Grid chordGrid (OstrelEngine& engine, int numerator, int denominator);
RhythmGrid rhythmGrid (OstrelEngine& engine, int numerator, int denominator);

/** The grids from their values: the speed factor, the time signature and the accent velocity. */
Grid gridFor (double factor, int numerator, int denominator, int accentVelocity);

MelodicStats analyseMelodic (const MidiClip& clip, const Grid& grid, std::vector<MelodicStep>& steps);
RhythmStats analyseRhythm (const MidiClip& clip, const RhythmGrid& grid, std::vector<RhythmLane>& lanes);
ChordStats analyseChords (const MidiClip& clip, const Grid& grid, std::vector<ChordStep>& steps);

/** "1 note", "2 notes". */
juce::String countPhrase (int n, const juce::String& singular, const juce::String& plural);

/** Fills every entry's counts and summary for its target, and the suggested root key. */
void analyse (OstrelEngine& engine, Plan& plan);
/** The same with grids given. */
void analyseWith (const Grid& melodic, const Grid& chord, const RhythmGrid& rhythm, Plan& plan);

/** Writes the confirmed plan into the parts as the one undo step "import-midi". */
ImportResult apply (OstrelEngine& engine, const Plan& plan);
} // namespace Service::MidiImport
