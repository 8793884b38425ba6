#pragma once

// What the chord part does at one chord step, worked out without playing it: whether a chord
// starts there and how long its run of holds is, the voiced notes after the deviation lanes have
// acted, how the melodic line couples to it and whether the step strikes again. The voicing and
// the lane firing are the chord stage's own, so a clip holds what plays. Velocity, gate and the
// note events are the caller's (the chord clip applies the stage's rules to this record).
//
// Threads: any thread holding the record it reads (a clip render reads a copied snapshot); no
// state of its own, no allocation.

#include "Sequencer/ChordStage.h"
#include "Sequencer/ChordTones.h"
#include "Sequencer/PassLanes.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace ostrel
{
struct ChordStepOffline
{
    bool startsChord = true;
    std::int32_t heldSteps = 0; // holds right after a starting step that are not muted
    bool slidesOn = false;      // the last step of that run has "slide"
    std::int32_t head = -1;     // the step whose chord sounds here, -1 for none or a muted one
    std::array<std::int32_t, maxChordNotes> notes {};
    std::int32_t noteCount = 0;
    std::int32_t couple = 0;
    bool retrigFires = false;
};

/** laneMarks: per chord deviation lane, whether some chord step carries a value in it. */
using ChordLaneMarks = std::array<bool, chordLaneCount>;

/** The marks of the record's chord steps (the first 128 at most). */
ChordLaneMarks chordLaneMarks (const EngineSnapshot& snapshot) noexcept;

/** Fills out for running chord step `step` (0 = the first). A negative step or a pattern outside
    1..128 steps gives the reset record. */
void chordStepOffline (const PassLaneContext& context, std::int64_t step, const ChordLaneMarks& laneMarks,
                       ChordStepOffline& out) noexcept;

/** How the melodic line follows the chord part, worked out one chord step at a time in order, as
    the chord stage leaves it after each played step (no held input chord). */
struct ChordFollowTrack
{
    ChordLaneMarks laneMarks {};
    UserScaleKeys scale;
    ChordFollowValues follow;
    std::int64_t nextStep = 0; // the next chord step to apply
    bool playing = false;      // false: the chord part never plays, nothing is followed
};

/** Starts a track from the user scale keys in effect. chordMuted: the raw "CHORD:MUTE" reaches
    0.5, so the chord stage plays no step and the follow stays off. */
void startChordFollowTrack (ChordFollowTrack& track, const EngineSnapshot& snapshot, const std::array<int, 12>& userKeys,
                            bool chordMuted) noexcept;

/** Applies every chord step up to and including `step` (none when step < nextStep). */
void advanceChordFollowTrack (ChordFollowTrack& track, const PassLaneContext& context, const ScaleTableRows* scaleRows,
                              std::int64_t step) noexcept;

/** A clip's note events in the making, in chord steps (or any unit the caller keeps). */
struct OpenNoteEvent
{
    double time = 0.0;
    bool on = false;
    int pitch = 0;
    int velocity = 0;
};

struct OpenNoteState
{
    std::map<int, double> open; // pitch -> the time its note ends at the latest
    std::vector<OpenNoteEvent> events;
};

/** Ends the open note of that pitch at `time`, or at its own end when that comes first. */
void closeOpenNote (OpenNoteState& state, int pitch, double time);
} // namespace ostrel
