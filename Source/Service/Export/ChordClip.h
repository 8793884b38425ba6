#pragma once

// The chord part played offline into the "chord" clip: each chord step starts a chord or holds
// the one before it, chords sound to the next chord or for the gate, notes shared by a legato
// join are held over unless the step strikes again, and velocities follow "CHORD:VELOCITY" and
// the accents, by the chord stage's own rules. The render is resumable: a job renders a range
// of steps per call.
//
// Threads: whichever thread owns the render and the record it reads (the clip job on the message
// thread, over a copied snapshot); no engine access.

#include "Sequencer/ChordOffline.h"
#include "Sequencer/ClipAutomation.h"
#include "Service/Export/MidiClip.h"
#include "Service/Export/RhythmClip.h"

#include <limits>
#include <optional>

namespace Service::Export
{
struct ChordClipSettings
{
    /** "CHORD:VELOCITY" and "CHORD:LENGTH" after the macros; not finite when missing. */
    float velocityPercent = std::numeric_limits<float>::quiet_NaN();
    float lengthPercent = std::numeric_limits<float>::quiet_NaN();
    int fallbackVelocity = 80; // "NOTE:VELOCITY", used when "CHORD:VELOCITY" is missing
};

/** The render between calls; events in chord steps, in the order they were made. */
struct ChordClipRender
{
    ChordClipSettings settings;
    ostrel::ChordLaneMarks laneMarks {};
    int steps = 0;
    int cursor = 0;
    std::array<int, ostrel::maxChordNotes> sounding {};
    int soundingCount = 0;
    ostrel::OpenNoteState notes;
    bool closed = false;
};

/** Starts a render of `steps` chord steps of the record in context. */
void startChordClipRender (ChordClipRender& render, const ostrel::PassLaneContext& context,
                           const ChordClipSettings& settings, int steps);

/** Renders chord steps from the cursor up to `end` (clamped to the render's steps); after the
    last step every open note ends at its scheduled end. True once the render is complete. */
bool renderChordClipSteps (ChordClipRender& render, const ostrel::PassLaneContext& context, int end);

/** The clip "chord" of a complete render, with the chord part's automation lanes; nothing when
    no event is a note-on. */
std::optional<MidiClip> makeChordClip (const ChordClipRender& render, const ostrel::PassLaneContext& context,
                                       const ostrel::ClipAutomationMutes& mutes, double quartersPerStep,
                                       double clipLength, int transpose);

// The same in pieces, for a job that advances in slices: the events placed into per-step
// sequences, the automation a range of steps at a time, then the clip from its source.

/** True when the complete render has a note-on (else there is no clip). */
bool chordClipSounds (const ChordClipRender& render, const ostrel::PassLaneContext& context);
/** The chord channel, 1..16. */
int chordClipChannel (const ostrel::PassLaneContext& context);
/** Places the render's events first..last - 1 into the per-step sequences (one per render step). */
void placeChordClipEvents (const ChordClipRender& render, int channel, std::vector<StepMessages>& sequences, size_t first,
                           size_t last);
/** Adds the chord part's automation to steps first..last - 1, the send cache carried from the
    range before (reset before the first). */
void addChordClipAutomation (const ostrel::PassLaneContext& context, const ostrel::ClipAutomationMutes& mutes,
                             std::vector<StepMessages>& sequences, int first, int last, ostrel::AutomationSendCache& cache);
ClipSource chordClipSource (const std::vector<StepMessages>& sequences, int channel, double quartersPerStep,
                            double clipLength, int transpose);
} // namespace Service::Export
