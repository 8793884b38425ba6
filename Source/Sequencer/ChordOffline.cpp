#include "Sequencer/ChordOffline.h"

#include "Sequencer/LaneFiring.h"
#include "Utility/ChordIntervalEdits.h"

#include <algorithm>

namespace ostrel
{
namespace chordOfflineDetail
{
enum Lane : int
{
    bright = 0,
    add7,
    drop5,
    invert,
    octave,
    retrig
};

int wrapStep (std::int64_t index, int length) noexcept
{
    return (int) (((index % length) + length) % length);
}
} // namespace chordOfflineDetail

ChordLaneMarks chordLaneMarks (const EngineSnapshot& snapshot) noexcept
{
    ChordLaneMarks marks {};
    const int length = std::clamp ((int) snapshot.chordStepCount, 0, (int) snapshot.chordSteps.size());
    for (int s = 0; s < length; ++s)
        for (int lane = 0; lane < chordLaneCount; ++lane)
            if (snapshot.chordSteps[(size_t) s].deviation[(size_t) lane] != 0)
                marks[(size_t) lane] = true;
    return marks;
}

void chordStepOffline (const PassLaneContext& context, std::int64_t step, const ChordLaneMarks& laneMarks,
                       ChordStepOffline& out) noexcept
{
    using namespace chordOfflineDetail;
    out = {};
    if (context.snapshot == nullptr || step < 0)
        return;
    const auto& snapshot = *context.snapshot;
    const int length = snapshot.chordStepCount;
    if (length < 1 || length > (int) snapshot.chordSteps.size())
        return;
    const auto& steps = snapshot.chordSteps;

    const int pass = (int) std::min<std::int64_t> (step / length, 1 << 30);
    const int p = (int) (step % length);
    const bool isHold = steps[(size_t) p].hold != 0;

    if (! isHold)
    {
        int k = 0;
        while (length > 1 && k < length - 1)
        {
            const auto& next = steps[(size_t) wrapStep (p + k + 1, length)];
            if (next.hold == 0 || next.mute != 0)
                break;
            ++k;
        }
        out.heldSteps = k;
        out.slidesOn = steps[(size_t) wrapStep (p + k, length)].slide != 0;
        out.head = p;
    }
    else
    {
        out.startsChord = false;
        for (int back = 0; back < length; ++back)
        {
            const int index = wrapStep (p - back, length);
            if (steps[(size_t) index].hold == 0)
            {
                out.head = steps[(size_t) index].mute != 0 ? -1 : index;
                break;
            }
        }
    }
    if (out.head < 0)
        return;

    // A hidden lane never fires, nor one that no step marks and whose threshold and pulses are off.
    std::array<bool, chordLaneCount> fires {};
    for (int lane = 0; lane < chordLaneCount; ++lane)
    {
        fires[(size_t) lane] = chordLaneFires (context, lane, p, pass, laneMarks[(size_t) lane] ? 1 : 0);
    }
    out.retrigFires = fires[retrig];

    const auto& h = steps[(size_t) out.head];
    if (h.mute == 0)
    {
        auto chord = h.intervals;
        if (fires[bright])
            Utility::setChordThird (chord, Utility::hasInterval (chord, 3));
        if (fires[add7])
            Utility::addInterval (chord, Utility::hasInterval (chord, 4) ? 11 : 10);
        if (fires[drop5])
            Utility::removeInterval (chord, 7);
        const int inversions = (int) std::clamp<std::int64_t> ((std::int64_t) h.inversion + (fires[invert] ? 1 : 0), -1000, 1000);
        const std::int64_t root = 60 - (std::int64_t) snapshot.noteTranspose + h.key + 12 * (std::int64_t) h.octave
                                  + (fires[octave] ? 12 : 0);
        int voiced[maxChordNotes] {};
        out.noteCount = buildChordNotes (foldIntoMidiRange (root), chord, inversions, 0, voiced);
        for (int i = 0; i < out.noteCount; ++i)
            out.notes[(size_t) i] = voiced[i];
    }
    out.couple = h.couple;
}

void startChordFollowTrack (ChordFollowTrack& track, const EngineSnapshot& snapshot, const std::array<int, 12>& userKeys,
                            bool chordMuted) noexcept
{
    track = {};
    track.scale.inEffect = userKeys;
    track.scale.saved = userKeys;
    const int length = snapshot.chordStepCount;
    track.playing = ! chordMuted && length >= 1 && length <= (int) snapshot.chordSteps.size();
    if (track.playing)
        track.laneMarks = chordLaneMarks (snapshot);
}

void advanceChordFollowTrack (ChordFollowTrack& track, const PassLaneContext& context, const ScaleTableRows* scaleRows,
                              std::int64_t step) noexcept
{
    if (! track.playing || context.snapshot == nullptr)
        return;
    const int transpose = (int) std::clamp<std::int64_t> (36 - (std::int64_t) context.snapshot->noteTranspose, -100000, 100000);
    for (; track.nextStep <= step; ++track.nextStep)
    {
        ChordStepOffline at;
        chordStepOffline (context, track.nextStep, track.laneMarks, at);
        // The stage's sounding chord after the step is the step's own voicing.
        ChordFollowStep followStep;
        followStep.snapshot = context.snapshot;
        followStep.scaleRows = scaleRows;
        followStep.liveNotes = at.notes.data();
        followStep.liveCount = std::min<int> (at.noteCount, 8);
        followStep.head = at.head;
        followStep.transposeSemitones = transpose;
        advanceChordFollow (followStep, track.scale, track.follow);
    }
}

void closeOpenNote (OpenNoteState& state, int pitch, double time)
{
    const auto found = state.open.find (pitch);
    if (found == state.open.end())
        return;
    state.events.push_back ({ std::min (time, found->second), false, pitch, 0 });
    state.open.erase (found);
}
} // namespace ostrel
