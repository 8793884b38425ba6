#pragma once

// Limits that the bindings, the repair and the editing of the state share: what a lane, a
// melodic side and an automation lane's follower number may hold.

namespace Service
{
inline constexpr int maxIterations = 16;
inline constexpr int minLaneValue = 1;
inline constexpr int maxLaneValue = 100;
/** A melodic side and an automation lane hold at most this many steps; the engine binds no more. */
inline constexpr int maxMelodicSteps = 128;
/** The most steps a deviation lane holds. */
inline constexpr int maxLaneSteps = 2048;
/** An automation lane's "sequencer": 16 to 31 follow a rhythm voice, 32 to 47 the chord part,
    127 follows nothing. */
inline constexpr int firstRhythmFollower = 16;
inline constexpr int firstChordFollower = 32;
inline constexpr int lastFollower = 47;
inline constexpr int unfollowedSequencer = 127;
} // namespace Service
