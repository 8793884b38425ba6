#include "Sequencer/ChordStage.h"
#include "Sequencer/LaneArithmetic.h"

#include "Sequencer/ChordHitRules.h"
#include "Sequencer/ChordTones.h"
#include "Sequencer/LaneFiring.h"
#include "Utility/ChordIntervalEdits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ostrel
{
namespace
{

enum ChordLane : int
{
    chordBright = 0,
    chordAdd7,
    chordDrop5,
    chordInvert,
    chordOctave,
    chordRetrig
};


using laneMath::clampChannel;

bool contains (const int* notes, int count, int key) noexcept
{
    for (int i = 0; i < count; ++i)
        if (notes[i] == key)
            return true;
    return false;
}

std::uint32_t mapStamp (const std::array<int, 12>& map) noexcept
{
    std::uint32_t hash = 2166136261u;
    for (int entry : map)
    {
        hash ^= (std::uint8_t) (entry & 0xff);
        hash *= 16777619u;
    }
    return hash | 1u;
}

/** Calls visit (channelIndex, key) for every set flag, channel by channel, keys rising, as the
    flags stood when the walk reached them; visit may clear the flag it is given. The flags are
    read eight at a time and the walk ends at the last set one: a chord holds a few keys of
    2,048. */
template <typename Visit>
void forEachChordFlag (const Service::ChordSoundingFlags& flags, Visit&& visit) noexcept
{
    constexpr int wordBytes = (int) sizeof (std::uint64_t);
    static_assert (Service::midiKeyCount % wordBytes == 0);
    int flagsLeft = flags.count;
    for (int c = 0; c < Service::midiChannelCount && flagsLeft > 0; ++c)
    {
        const auto* row = flags.flags[c];
        for (int first = 0; first < Service::midiKeyCount && flagsLeft > 0; first += wordBytes)
        {
            std::uint64_t word = 0;
            std::memcpy (&word, row + first, sizeof (word));
            if (word == 0)
                continue;
            for (int k = first; k < first + wordBytes && flagsLeft > 0; ++k)
            {
                if (row[k] == 0)
                    continue;
                --flagsLeft;
                visit (c, k);
            }
        }
    }
}

void postChordVisual (Service::VisualKeyboard* visual, bool on, int channel, int key, int velocity) noexcept
{
    if (visual == nullptr)
        return;
    visual->postAudioNote (Service::VisualKeyEvent::chordNote, channel,
                           (std::uint8_t) ((on ? 0x90 : 0x80) | (clampChannel (channel) - 1)), (std::uint8_t) (key & 0x7f),
                           (std::uint8_t) (on ? (velocity & 0x7f) : 0), 0, 2);
}
} // namespace

//==============================================================================
std::uint64_t packKeyMap (const std::array<int, 12>& keys) noexcept
{
    std::uint64_t word = 0;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const int v = keys[i];
        const std::uint64_t field = v < -1 ? 0 : v > 11 ? 12 : (std::uint64_t) (v + 1);
        word |= field << (4 * i);
    }
    return word;
}

void takeUserScaleRequest (UserScaleKeys& scale, std::uint64_t word) noexcept
{
    if ((word & userScalePresentFlag) == 0)
        return;

    std::array<int, 12> keys {};
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = std::min ((int) ((word >> (4 * i)) & 0xf), 12) - 1;

    if ((word & userScaleStoredFlag) == 0)
    {
        scale.inEffect = keys;
        if (scale.temporary)
            scale.saved = keys;
    }
    else if (scale.temporary)
    {
        scale.saved = keys;
    }
    else
    {
        scale.inEffect = keys;
    }
}

//==============================================================================
ChordStepPlan chordStepPlanOf (const EngineSnapshot& record, int p) noexcept
{
    ChordStepPlan plan;
    const int length = recordStepCount (record.chordStepCount);
    if (length < 1 || p < 0 || p >= length)
        return plan;
    const auto& steps = record.chordSteps;
    const auto at = [&] (int index) -> const ChordStepRecord& { return steps[(size_t) (((index % length) + length) % length)]; };

    plan.head = (std::int16_t) p;
    if (steps[(size_t) p].hold != 0)
    {
        plan.flags |= ChordStepPlan::held;
        plan.head = -1;
        for (int back = 0; back < length; ++back)
        {
            const auto& owner = at (p - back);
            if (owner.hold == 0)
            {
                plan.head = owner.mute != 0 ? (std::int16_t) -1 : (std::int16_t) (((p - back) % length + length) % length);
                break;
            }
        }
    }

    // The run of held steps after p; the chord ends with the last of them.
    int k = 0;
    while (k < length - 1)
    {
        const auto& next = at (p + k + 1);
        if (next.hold == 0 || next.mute != 0)
            break;
        ++k;
    }
    plan.heldAfter = (std::uint8_t) k;
    if (at (p - 1).slide != 0)
        plan.flags |= ChordStepPlan::slideBefore;
    if (at (p + k).slide != 0)
        plan.flags |= ChordStepPlan::slideAtEnd;
    return plan;
}

ChordStepPlan chordStepPlanFor (const EngineSnapshot& record, int p) noexcept
{
    if (record.playbackTables.present != 0 && p >= 0 && p < patternStepCapacity)
        return record.playbackTables.chordPlans[(size_t) p];
    return chordStepPlanOf (record, p);
}

//==============================================================================
bool ChordStage::emitAllows (const ChordStageInputs& inputs, int channel) const noexcept
{
    if ((inputs.emitMask & allEmitBits) == allEmitBits)
        return true;
    if (channel < 1 || channel > 16)
        return (inputs.emitMask & 0xffffu) != 0;
    return ((inputs.emitMask >> (channel - 1)) & 1u) != 0;
}

int ChordStage::latchChannel (const ChordStageInputs& inputs) noexcept
{
    if (liveCount > 0 && liveStarted)
        return liveChannel;
    liveStarted = true;
    liveChannel = clampChannel (inputs.routedChannel);
    return liveChannel;
}

void restoreFollowKeys (UserScaleKeys& scale, ChordFollowValues& follow) noexcept
{
    if (scale.temporary)
    {
        scale.inEffect = scale.saved;
        scale.temporary = false;
    }
    follow.stamp = 0;
}

void ChordStage::restoreUserScaleKeys (UserScaleKeys& scale) noexcept
{
    ChordFollowValues values;
    restoreFollowKeys (scale, values);
    chordFollow.stamp.store (values.stamp);
}

void ChordStage::resetForTransport (UserScaleKeys& scale) noexcept
{
    liveCount = 0;
    liveStarted = false;
    lastChordChannel = 0;
    lastChordStep = noStep;
    inputClass = 0;
    inputNotes = {};
    chordFollow.active.store (false);
    restoreUserScaleKeys (scale);
}

//==============================================================================
void ChordStage::startChordNote (const ChordStageInputs& inputs, int key, const NoteContext& note, bool now) noexcept
{
    if (key < 0 || key > 127 || note.chordOff)
        return;

    auto& flags = *inputs.chordFlags;
    const int row = clampChannel (note.channel) - 1;
    auto& record = (*inputs.notes)[row][key];
    const int start = now ? 0 : note.startSample;
    const Service::HostMidiOut out { *inputs.midi, inputs.midiCursor };

    if (record.isSounding() || flags.isSet (row, key))
    {
        if (record.isSounding() && record.toHost)
        {
            const std::uint8_t off[3] { (std::uint8_t) (0x80 | row), (std::uint8_t) key, 0 };
            out.add (off, 3, now ? 0 : std::max (start - 1, 0));
        }
        if (! now)
            postChordVisual (inputs.visual, false, note.displayChannel, key, 0);
        flags.clear (row, key);
        record.free();
    }

    const int velocity = std::clamp (note.velocity, 1, 127);
    if (! now)
        activity.fetch_add (1);

    bool toHost = false;
    if (emitAllows (inputs, note.channel))
    {
        const std::uint8_t on[3] { (std::uint8_t) (0x90 | row), (std::uint8_t) key, (std::uint8_t) velocity };
        out.add (on, 3, start);
        toHost = true;
        if (inputs.sentNoteCounter != nullptr)
            inputs.sentNoteCounter->fetch_add (1, std::memory_order_relaxed);
    }
    if (! now)
        postChordVisual (inputs.visual, true, note.displayChannel, key, velocity);

    record.startOffset = start;
    record.offCountdown = std::max (note.offCountdown, start + 1);
    record.velocity = velocity;
    record.keyTag = Service::NoteState::chord;
    record.restrikeCountdown = -1;
    record.channel = note.displayChannel;
    record.toHost = toHost;
    inputs.notes->markSounding (row, key);
    flags.set (row, key);
}

void ChordStage::releaseChordNotesExcept (const ChordStageInputs& inputs, const std::array<bool, 128>& keep,
                                          int keptChannelIndex, int sample) noexcept
{
    auto& flags = *inputs.chordFlags;
    if (flags.count <= 0)
        return;

    if (liveCount <= 0 || ! liveStarted)
    {
        liveStarted = true;
        liveChannel = clampChannel (inputs.routedChannel);
    }

    const Service::HostMidiOut out { *inputs.midi, inputs.midiCursor };
    forEachChordFlag (flags, [&] (int c, int k)
    {
        if (c == keptChannelIndex && keep[(size_t) k])
            return;
        auto& record = (*inputs.notes)[c][k];
        // A note already due to end before `sample` ends there by its countdown.
        if (record.isSounding() && record.offCountdown < sample)
            return;
        if (record.toHost)
        {
            const std::uint8_t off[3] { (std::uint8_t) (0x80 | std::min (c, 15)), (std::uint8_t) k, 0 };
            out.add (off, 3, sample);
        }
        postChordVisual (inputs.visual, false, record.channel > 0 ? record.channel : c + 1, k, 0);
        flags.clear (c, k);
        if (record.isSounding())
            record.free();
    });
}

//==============================================================================
void ChordStage::processChordStep (const ChordStageInputs& inputs, std::int64_t step, int startSample,
                                   int samplesPerStep, bool revoice, int elapsedSamples) noexcept
{
    if (inputs.snapshot == nullptr || inputs.notes == nullptr || inputs.chordFlags == nullptr || inputs.midi == nullptr)
        return;
    const auto& snapshot = *inputs.snapshot;
    const int length = recordStepCount (snapshot.chordStepCount);
    if (length < 1)
        return;
    const auto& steps = snapshot.chordSteps;

    const int p = (int) (((step % length) + length) % length);
    const int pass = step >= 0 ? (int) std::min<std::int64_t> (step / length, 1 << 30) : 0;

    const auto plan = chordStepPlanFor (snapshot, p);
    const int head = plan.head;

    NoteContext note;
    note.chordOff = snapshot.chordChannel <= 0;
    note.displayChannel = clampChannel (snapshot.chordChannel);
    note.channel = latchChannel (inputs);
    note.startSample = startSample;

    // Velocity.
    const auto& accentStep = steps[(size_t) (head >= 0 ? head : p)];
    note.velocity = chordRules::velocity (accentStep.accent != 0, inputs.velocityPercent, inputs.fallbackVelocity,
                                          snapshot.baseAccent);

    std::array<bool, chordLaneCount> fires {};
    if (head >= 0 && inputs.lanes != nullptr)
        for (int lane = 0; lane < chordLaneCount; ++lane)
            fires[(size_t) lane] = chordLaneFires (*inputs.lanes, lane, p, pass);

    // The notes of the step.
    std::array<int, maxChordNotes> newNotes {};
    int newCount = 0;
    const int t = snapshot.noteTranspose;
    if (head >= 0 && steps[(size_t) head].mute == 0)
    {
        if (inputs.inputChord.usable())
        {
            for (int i = 0; i < std::min (inputs.inputChord.count, 8); ++i)
            {
                const int n = inputs.inputChord.notes[(size_t) i];
                if (n >= 0 && n < 128 && newCount < maxChordNotes)
                    newNotes[(size_t) newCount++] = n;
            }
        }
        else
        {
            const auto& h = steps[(size_t) head];
            auto chord = h.intervals;
            if (fires[chordBright])
                Utility::setChordThird (chord, Utility::hasInterval (chord, 3));
            if (fires[chordAdd7])
                Utility::addInterval (chord, Utility::hasInterval (chord, 4) ? 11 : 10);
            if (fires[chordDrop5])
                Utility::removeInterval (chord, 7);
            const int inversions = (int) std::clamp<std::int64_t> ((std::int64_t) h.inversion + (fires[chordInvert] ? 1 : 0),
                                                                   -1000, 1000);
            // The root is worked out in 64 bits and folded in one step, whatever the stored values.
            const std::int64_t root = 60 - (std::int64_t) t + h.key + 12 * (std::int64_t) h.octave
                                      + (fires[chordOctave] ? 12 : 0);
            newCount = buildChordNotes (foldIntoMidiRange (root), chord, inversions, 0, newNotes.data());
        }
    }

    // Gate.
    const float gate = chordRules::gate (inputs.lengthPercent);

    const bool isHold = (plan.flags & ChordStepPlan::held) != 0;
    bool restrike;
    if (isHold)
        restrike = fires[chordRetrig];
    else
    {
        restrike = true;
        if (chordRules::legatoJoin (length, (plan.flags & ChordStepPlan::slideBefore) != 0, gate))
            restrike = note.channel != lastChordChannel || fires[chordRetrig];
    }
    if (revoice)
        restrike = false;

    // Compare with the sounding chord.
    const int live = std::min (liveCount, 8);
    std::array<int, 8> toStop {}, toContinue {}, toStart {};
    int stopCount = 0, continueCount = 0, startCount = 0;
    if (live == 0)
    {
        for (int i = 0; i < newCount; ++i)
            toStart[(size_t) startCount++] = newNotes[(size_t) i];
    }
    else if (newCount == 0)
    {
        for (int i = 0; i < live; ++i)
            toStop[(size_t) stopCount++] = liveNotes[(size_t) i];
    }
    else
    {
        for (int i = 0; i < live; ++i)
        {
            const int n = liveNotes[(size_t) i];
            if (! contains (newNotes.data(), newCount, n))
                toStop[(size_t) stopCount++] = n;
            else if (restrike)
                toStop[(size_t) stopCount++] = n;
            else
                toContinue[(size_t) continueCount++] = n;
        }
        for (int i = 0; i < newCount; ++i)
        {
            const int n = newNotes[(size_t) i];
            if (! contains (liveNotes.data(), live, n) || restrike)
                toStart[(size_t) startCount++] = n;
        }
    }
    if (isHold && stopCount == 0 && startCount == 0)
        return;

    // Note-off time: the run of holds after p, and the tail of its last step.
    const int k = plan.heldAfter;
    const float f = chordRules::lengthFactor ((plan.flags & ChordStepPlan::slideAtEnd) != 0, gate);
    const float product = (float) samplesPerStep * ((float) k + f);
    std::int64_t e = (std::int64_t) std::nearbyint ((double) product) + startSample;
    if (revoice)
        e = std::max<std::int64_t> (e - elapsedSamples, (std::int64_t) startSample + 1);
    note.offCountdown = (int) std::clamp<std::int64_t> (e, 1, std::numeric_limits<std::int32_t>::max());

    // Demo sound.
    if (inputs.demoOn && inputs.demo != nullptr && (emitAllows (inputs, note.channel) || inputs.bondClocked))
    {
        const int at = std::max (startSample, 0);
        const int duration = (int) std::max<std::int64_t> (0, note.offCountdown - (std::int64_t) startSample);
        for (int i = 0; i < stopCount; ++i)
            if (inputs.demo->queuedEventCount() < DemoSound::eventCapacity)
                inputs.demo->queueEvent (DemoSound::Event::synth (DemoSound::synthStop, at, toStop[(size_t) i], 0, 0));
        for (int i = 0; i < continueCount; ++i)
            if (inputs.demo->queuedEventCount() < DemoSound::eventCapacity)
                inputs.demo->queueEvent (DemoSound::Event::synth (DemoSound::synthContinue, at, toContinue[(size_t) i],
                                                                  note.velocity, duration));
        for (int i = 0; i < startCount; ++i)
            if (inputs.demo->queuedEventCount() < DemoSound::eventCapacity)
                inputs.demo->queueEvent (DemoSound::Event::synth (DemoSound::synthStart, at, toStart[(size_t) i],
                                                                  note.velocity, duration));
    }

    const int row = note.channel - 1;
    for (int i = 0; i < stopCount; ++i)
    {
        const int key = toStop[(size_t) i];
        if (key < 0 || key > 127)
            continue;
        auto& record = (*inputs.notes)[row][key];
        // A note due to end before this step keeps its earlier end.
        if (record.isSounding())
        {
            record.offCountdown = std::min (record.offCountdown, startSample);
            record.restrikeCountdown = -1;
        }
    }

    std::array<bool, 128> keep {};
    if (! note.chordOff)
    {
        for (int i = 0; i < continueCount; ++i)
        {
            const int key = toContinue[(size_t) i];
            if (key < 0 || key > 127)
                continue;
            auto& record = (*inputs.notes)[row][key];
            if (record.isSounding())
                record.offCountdown = note.offCountdown;
            else
                startChordNote (inputs, key, note, false);
            keep[(size_t) key] = true;
        }
        for (int i = 0; i < startCount; ++i)
        {
            const int key = toStart[(size_t) i];
            startChordNote (inputs, key, note, false);
            if (key >= 0 && key < 128)
                keep[(size_t) key] = true;
        }
    }
    releaseChordNotesExcept (inputs, keep, row, startSample);

    // The new sounding chord: continuing and started notes merged in order.
    std::array<int, 8> merged {};
    int mergedCount = 0, a = 0, b = 0;
    while ((a < continueCount || b < startCount) && mergedCount < 8)
    {
        if (a < continueCount && (b >= startCount || toContinue[(size_t) a] <= toStart[(size_t) b]))
            merged[(size_t) mergedCount++] = toContinue[(size_t) a++];
        else
            merged[(size_t) mergedCount++] = toStart[(size_t) b++];
    }
    liveNotes = merged;
    liveCount = mergedCount;
    if (liveCount == 0)
        liveStarted = false;
    lastChordChannel = note.channel;

    updateFollow (inputs, head, 36 - t);
}

//==============================================================================
namespace
{
void installFollowMap (UserScaleKeys& scale, ChordFollowValues& follow, const std::array<int, 12>& map) noexcept
{
    if (! scale.temporary)
    {
        scale.saved = scale.inEffect;
        scale.temporary = true;
    }
    scale.inEffect = map;
    follow.stamp = mapStamp (map);
}
} // namespace

void advanceChordFollow (const ChordFollowStep& step, UserScaleKeys& scale, ChordFollowValues& follow) noexcept
{
    if (step.snapshot == nullptr)
        return;
    const auto& snapshot = *step.snapshot;
    const int n = step.liveNotes != nullptr ? std::clamp (step.liveCount, 0, 8) : 0;
    const int head = step.head;
    const int transposeSemitones = step.transposeSemitones;
    const int couple = head >= 0 && head < (int) snapshot.chordSteps.size() ? snapshot.chordSteps[(size_t) head].couple : 0;

    std::array<int, 8> untransposed {};
    for (int i = 0; i < n; ++i)
        untransposed[(size_t) i] = (int) std::clamp<std::int64_t> ((std::int64_t) step.liveNotes[i] - transposeSemitones,
                                                                   -100000, 100000);

    const int rootKey = std::clamp (snapshot.chordRootKey, 0, 11);

    if (couple == 3 && n > 0)
        return;
    if (couple == 4 && n > 0)
    {
        follow.active = false;
        follow.shift = 0;
        follow.shiftActive = false;
        restoreFollowKeys (scale, follow);
        return;
    }
    if (couple == 5 && head >= 0 && n > 0)
    {
        int rootClass = pitchClassOf (snapshot.chordSteps[(size_t) head].key);
        if (step.inputChord != nullptr && step.inputChord->usable())
        {
            const auto& held = *step.inputChord;
            const auto recognised = recogniseChord (held.notes.data(), std::min (held.count, 8));
            const int found = recognised.root >= 0 ? recognised.root : recognised.bass;
            if (found >= 0)
                rootClass = pitchClassOf ((std::int64_t) found - transposeSemitones);
        }
        int shift = pitchClassOf (rootClass - rootKey);
        if (shift >= 7)
            shift -= 12;
        follow.active = false;
        follow.shift = shift;
        follow.shiftActive = true;
        restoreFollowKeys (scale, follow);
        return;
    }

    std::array<int, 12> map {};
    const auto buildMap = [&] { return collectPitchClasses (untransposed.data(), n, map.data()); };
    const auto noFollow = [&]
    {
        restoreFollowKeys (scale, follow);
        follow.active = false;
        follow.mode = 0;
    };

    if (couple == 6 && n > 0 && step.scaleRows != nullptr)
    {
        follow.shift = 0;
        follow.shiftActive = false;
        const int q = snapshot.chordGenScale >= 0 && snapshot.chordGenScale < scaleRowCount
                          ? snapshot.chordGenScale
                          : std::clamp (snapshot.scaleMode, 0, scaleRowCount - 1);
        const auto& rowValues = q == userScaleRow ? scale.inEffect : (*step.scaleRows)[(size_t) q];
        if (buildMap() == 0)
        {
            noFollow();
            return;
        }
        for (int i = 0; i < 12; ++i)
            if (pitchClassOf ((std::int64_t) rowValues[(size_t) pitchClassOf (i - rootKey)] + rootKey) == i)
                map[(size_t) i] = i;
        installFollowMap (scale, follow, map);
        follow.active = true;
        follow.mode = 3;
        return;
    }

    follow.shift = 0;
    follow.shiftActive = false;
    const int source = (couple == 1 || couple == 2) ? couple : snapshot.scaleSource;
    if (n == 0 || source == 0)
    {
        follow.active = false;
        restoreFollowKeys (scale, follow);
        return;
    }
    if (buildMap() == 0)
    {
        noFollow();
        return;
    }
    if (source == 2 && step.scaleRows != nullptr)
    {
        const int row = snapshot.scaleMode >= 0 && snapshot.scaleMode < scaleRowCount ? snapshot.scaleMode : 0;
        const auto& rowValues = row == userScaleRow ? scale.inEffect : (*step.scaleRows)[(size_t) row];
        for (int i = 0; i < 12; ++i)
            if (rowValues[(size_t) i] == i)
                map[(size_t) i] = i;
        installFollowMap (scale, follow, map);
        follow.active = true;
        follow.mode = 2;
        return;
    }
    installFollowMap (scale, follow, map);
    follow.active = true;
    follow.mode = std::clamp (source, 0, 3);
}

void ChordStage::updateFollow (const ChordStageInputs& inputs, int head, int transposeSemitones) noexcept
{
    if (inputs.scale == nullptr || inputs.snapshot == nullptr)
        return;
    ChordFollowValues values;
    values.active = chordFollow.active.load();
    values.shift = chordFollow.shift.load();
    values.shiftActive = chordFollow.shiftActive.load();
    values.mode = chordFollow.mode.load();
    values.stamp = chordFollow.stamp.load();

    ChordFollowStep step;
    step.snapshot = inputs.snapshot;
    step.scaleRows = inputs.scaleRows;
    step.inputChord = &inputs.inputChord;
    step.liveNotes = liveNotes.data();
    step.liveCount = liveCount;
    step.head = head;
    step.transposeSemitones = transposeSemitones;
    advanceChordFollow (step, *inputs.scale, values);

    chordFollow.active.store (values.active);
    chordFollow.shift.store (values.shift);
    chordFollow.shiftActive.store (values.shiftActive);
    chordFollow.mode.store (values.mode);
    chordFollow.stamp.store (values.stamp);
}

//==============================================================================
void ChordStage::followInputChord (const ChordStageInputs& inputs) noexcept
{
    const auto& held = inputs.inputChord;
    int cls = std::clamp (held.count, 0, 8);
    if (cls == 1 && ! held.latched)
        cls = 0;

    bool same = cls == inputClass;
    for (int i = 0; same && i < cls; ++i)
        same = held.notes[(size_t) i] == inputNotes[(size_t) i];
    if (same || (cls == 0 && inputClass == 0))
        return;

    inputClass = cls;
    inputNotes = {};
    for (int i = 0; i < cls; ++i)
        inputNotes[(size_t) i] = held.notes[(size_t) i];

    const auto& context = inputs.context;
    const std::int64_t s = context.samplesPerStep;
    const std::int64_t x = inputs.sampleCounter - context.sampleTime;
    const std::int64_t i = laneMath::floorDivSigned (x, s);
    const std::int64_t absolute = (std::int64_t) context.step - context.skipped + (std::int64_t) context.played * context.pass + i;
    processChordStep (inputs, absolute, 0, (int) s, true, (int) std::clamp<std::int64_t> (x - i * s, 0, s));
}

void ChordStage::playSteps (const ChordStageInputs& inputs) noexcept
{
    const auto& context = inputs.context;
    const std::int64_t s = context.samplesPerStep;
    const double ratio = (double) (inputs.sampleCounter - context.sampleTime) / (double) s;
    const auto j = (std::int64_t) std::nearbyint (ratio);

    for (std::int64_t k = j - 2; k <= j + 2; ++k)
    {
        const std::int64_t o = context.sampleTime + k * s - inputs.sampleCounter;
        if (o < 0 || o >= inputs.numSamples)
            continue;
        const std::int64_t a = (std::int64_t) context.step - context.skipped + k + (std::int64_t) context.played * context.pass;
        if (lastChordStep >= a && lastChordStep - a < 3)
            continue;
        lastChordStep = a;
        processChordStep (inputs, a, (int) o, (int) s, false, 0);
    }
}

void ChordStage::playLiveChord (const ChordStageInputs& inputs) noexcept
{
    std::array<int, 8> source {};
    int sourceCount = 0;
    if (inputs.sustain)
    {
        for (int i = 0; i < std::min (inputs.inputChord.count, 8); ++i)
        {
            const int n = inputs.inputChord.notes[(size_t) i];
            if (n >= 0 && n < 128)
                source[(size_t) sourceCount++] = n;
        }
    }
    else
    {
        for (int i = 0; i < std::min (inputs.heldKeyCount, 8); ++i)
            source[(size_t) sourceCount++] = inputs.heldKeys[(size_t) i];
    }

    auto& flags = *inputs.chordFlags;
    if (sourceCount == 0 && liveCount == 0 && flags.count <= 0)
        return;

    const auto* snapshot = inputs.snapshot;
    NoteContext note;
    note.chordOff = snapshot == nullptr || snapshot->chordChannel < 1;
    note.displayChannel = clampChannel (snapshot != nullptr ? snapshot->chordChannel : 1);
    note.channel = latchChannel (inputs);
    note.velocity = snapshot != nullptr ? std::clamp (snapshot->baseAccent, 1, 127) : 100;
    note.offCountdown = inputs.numSamples + std::max (256, inputs.numSamples);
    note.startSample = 0;

    std::array<int, 8> staying {}, fresh {};
    int stayCount = 0, freshCount = 0;
    for (int i = 0; i < sourceCount; ++i)
    {
        const int n = source[(size_t) i];
        if (contains (liveNotes.data(), std::min (liveCount, 8), n))
            staying[(size_t) stayCount++] = n;
        else
            fresh[(size_t) freshCount++] = n;
    }
    const int row = note.channel - 1;
    for (int i = 0; i < std::min (liveCount, 8); ++i)
    {
        const int n = liveNotes[(size_t) i];
        if (contains (source.data(), sourceCount, n) || n < 0 || n > 127)
            continue;
        auto& record = (*inputs.notes)[row][n];
        if (record.isSounding())
        {
            record.offCountdown = 0;
            record.restrikeCountdown = -1;
        }
    }

    for (int i = 0; i < stayCount; ++i)
    {
        auto& record = (*inputs.notes)[row][staying[(size_t) i]];
        if (record.isSounding())
            record.offCountdown = note.offCountdown;
    }
    for (int i = 0; i < freshCount; ++i)
        startChordNote (inputs, fresh[(size_t) i], note, true);

    std::array<bool, 128> keep {};
    for (int i = 0; i < stayCount; ++i)
        keep[(size_t) staying[(size_t) i]] = true;
    for (int i = 0; i < freshCount; ++i)
        keep[(size_t) fresh[(size_t) i]] = true;
    releaseChordNotesExcept (inputs, keep, row, 0);

    std::array<int, 8> merged {};
    int mergedCount = 0;
    for (int i = 0; i < stayCount; ++i)
        merged[(size_t) mergedCount++] = staying[(size_t) i];
    for (int i = 0; i < freshCount && mergedCount < 8; ++i)
        merged[(size_t) mergedCount++] = fresh[(size_t) i];
    std::sort (merged.begin(), merged.begin() + mergedCount);
    liveNotes = merged;
    liveCount = mergedCount;
    if (liveCount == 0)
        liveStarted = false;
}

void ChordStage::releaseSounding (const ChordStageInputs& inputs) noexcept
{
    auto& flags = *inputs.chordFlags;
    if (flags.count > 0)
    {
        const Service::HostMidiOut out { *inputs.midi, inputs.midiCursor };
        forEachChordFlag (flags, [&] (int c, int k)
        {
            auto& record = (*inputs.notes)[c][k];
            if (record.toHost)
            {
                const std::uint8_t off[3] { (std::uint8_t) (0x80 | c), (std::uint8_t) k, 0 };
                out.add (off, 3, 0);
            }
            postChordVisual (inputs.visual, false, record.channel > 0 ? record.channel : c + 1, k, 0);
            flags.clear (c, k);
            record.free();
        });
    }
    liveCount = 0;
    liveStarted = false;
}

void ChordStage::process (const ChordStageInputs& inputs) noexcept
{
    if (inputs.notes == nullptr || inputs.chordFlags == nullptr || inputs.midi == nullptr)
        return;

    if (inputs.chordMute >= 0.5f)
    {
        if (inputs.scale != nullptr)
            restoreUserScaleKeys (*inputs.scale);
        return;
    }

    const auto& context = inputs.context;
    const bool clockValid = context.isValid();
    const bool hasSteps = inputs.snapshot != nullptr && recordStepCount (inputs.snapshot->chordStepCount) >= 1;

    if (clockValid && hasSteps)
        followInputChord (inputs);
    else if (! clockValid && ! inputs.running)
        playLiveChord (inputs);
    else if (! clockValid && inputs.running)
        releaseSounding (inputs);

    if (clockValid && hasSteps)
        playSteps (inputs);
}
} // namespace ostrel
