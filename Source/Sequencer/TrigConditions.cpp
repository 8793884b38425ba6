#include "Sequencer/TrigConditions.h"

#include "Sequencer/LaneArithmetic.h"

#include <limits>

namespace ostrel
{
namespace
{
using namespace laneMath;

constexpr std::uint64_t probabilityConstant = 0x9e3779b97f4a7c17ull;
constexpr std::uint32_t stepHashStride = 64;

bool kindPasses (int kind, int index, int pass, bool fill, bool pre, const TrigFlags* neighbour,
                 bool neighbourValid, bool last) noexcept
{
    const bool neighbourResult = neighbourValid && neighbour != nullptr && (*neighbour)[(size_t) index] != 0;

    switch (kind)
    {
        case trigFill:         return fill;
        case trigNotFill:      return ! fill;
        case trigPrevious:     return pre;
        case trigNotPrevious:  return ! pre;
        case trigNeighbour:    return neighbourResult;
        case trigNotNeighbour: return ! neighbourResult;
        case trigFirst:        return pass == 0;
        case trigNotFirst:     return pass != 0;
        case trigLast:         return last;
        case trigNotLast:      return ! last;
        default:               return true;
    }
}

bool probabilityPasses (int prob, std::uint32_t seed, std::uint32_t h) noexcept
{
    const auto x = (((std::uint64_t) seed << 32) ^ ((std::uint64_t) h << 8)) + probabilityConstant;
    return (std::int64_t) prob > (std::int64_t) (splitMix64Finalise (x) % 100u);
}

int passOf (std::int64_t step, int length) noexcept
{
    return toInt (step / std::max (1, length));
}

int stepCount (int length) noexcept
{
    return clampTo (length, 1, trigStepCapacity);
}

TrigStep trigStepFrom (int prob, int cnd, int ratA, int ratB, int ratNot) noexcept
{
    return { prob, cnd, ratA, ratB, ratNot != 0 };
}

void evaluateVoiceInto (std::array<RhythmVoiceTrigState, rhythmVoiceCount>& voices, const EngineSnapshot& snapshot,
                        int voice, int voiceLength, int neighbourVoice, const TrigPassInputs& inputs, bool preview) noexcept
{
    if (voice < 0 || voice >= rhythmVoiceCount)
        return;

    auto& state = voices[(size_t) voice];
    auto& table = preview ? state.preview : state.playback;
    auto& resultsTable = preview ? state.previewResults : state.playbackResults;
    auto& hasConditions = preview ? state.previewHasConditions : state.hasConditions;

    if (voiceLength <= 0 || inputs.transportStep < 0)
    {
        table.clear();
        hasConditions.store (false, std::memory_order_relaxed);
        return;
    }

    const int count = stepCount (voiceLength);
    TrigStepList steps;
    collectRhythmTrigSteps (snapshot, voice, count, steps);

    bool anyCondition = false;
    for (int i = 0; i < count; ++i)
    {
        const auto& step = steps[(size_t) i];
        anyCondition = anyCondition || step.prob < 100 || step.cnd != 0 || step.ratB > 1;
    }
    hasConditions.store (anyCondition, std::memory_order_relaxed);

    TrigFlags neighbourResults {};
    bool neighbourValid = false;
    if (neighbourVoice >= 0 && neighbourVoice < rhythmVoiceCount && neighbourVoice != voice)
    {
        const auto& other = voices[(size_t) neighbourVoice];
        (preview ? other.previewResults : other.playbackResults).load (neighbourResults);
        neighbourValid = (preview ? other.previewHasConditions : other.hasConditions).load (std::memory_order_relaxed);
    }

    TrigFlags suppressed {}, results {};
    evaluateTrigConditions (steps, count, (std::uint32_t) snapshot.trigSeed, passOf (inputs.transportStep, voiceLength),
                            voice, inputs.fill, state.pre.load (std::memory_order_relaxed), suppressed,
                            &neighbourResults, neighbourValid, &results, inputs.last);
    table.store (suppressed);
    resultsTable.store (results);
}
} // namespace

bool evaluateTrigConditions (const TrigStepList& steps, int count, std::uint32_t seed, int pass, int salt,
                             bool fill, bool pre, TrigFlags& suppressed, const TrigFlags* neighbour,
                             bool neighbourValid, TrigFlags* results, bool last) noexcept
{
    count = stepCount (count);
    suppressed.fill (0);
    if (results != nullptr)
        results->fill (0);

    std::uint32_t h = (std::uint32_t) count * (std::uint32_t) pass * stepHashStride + (std::uint32_t) salt + 1u;

    for (int i = 0; i < count; ++i, h += stepHashStride)
    {
        const auto& step = steps[(size_t) i];
        const int kind = (step.cnd >= trigFill && step.cnd <= trigNotLast) ? step.cnd : trigNone;
        const bool hasCondition = ! (step.prob >= 100 && kind == trigNone) || step.ratB >= 2;

        bool outcome = true;
        if (! kindPasses (kind, i, pass, fill, pre, neighbour, neighbourValid, last))
        {
            outcome = false;
        }
        else
        {
            if (step.ratB >= 2)
            {
                const int slot = step.ratA <= 0 ? 0 : std::min (step.ratA, step.ratB) - 1;
                const bool excluded = (floorMod (pass, step.ratB) != slot) != step.ratNot;
                outcome = ! excluded;
            }

            if (step.prob <= 99 && outcome)
                outcome = probabilityPasses (step.prob, seed, h);
        }

        suppressed[(size_t) i] = (hasCondition && ! outcome) ? 1 : 0;

        if (hasCondition && kind != trigPrevious && kind != trigNotPrevious)
            pre = outcome;

        if (results != nullptr)
            (*results)[(size_t) i] = pre ? 1 : 0;
    }

    return pre;
}

void collectMelodicTrigSteps (const EngineSnapshot& snapshot, int count, TrigStepList& steps) noexcept
{
    steps.fill (TrigStep {});
    count = clampTo (count, 0, trigStepCapacity);

    for (int i = 0; i < count; ++i)
    {
        const auto& row = snapshot.pattern.steps[(size_t) i];
        steps[(size_t) i] = trigStepFrom (row[melodicColumn::prob], row[melodicColumn::cnd], row[melodicColumn::ratA],
                                          row[melodicColumn::ratB], row[melodicColumn::ratNot]);
    }
}

void collectRhythmTrigSteps (const EngineSnapshot& snapshot, int voice, int count, TrigStepList& steps) noexcept
{
    steps.fill (TrigStep {});
    if (voice < 0 || voice >= rhythmVoiceCount)
        return;

    count = clampTo (count, 0, trigStepCapacity);
    const auto& voiceRecord = snapshot.voices[(size_t) voice];

    for (int i = 0; i < count; ++i)
    {
        const auto& step = voiceRecord.steps[(size_t) i];
        steps[(size_t) i] = trigStepFrom (step.prob, step.cnd, step.ratA, step.ratB, step.ratNot);
    }
}

//==============================================================================
void TrigTable::clear() noexcept
{
    for (auto& flag : flags)
        flag.store (0, std::memory_order_relaxed);
}

void TrigTable::store (const TrigFlags& values) noexcept
{
    for (size_t i = 0; i < flags.size(); ++i)
        flags[i].store (values[i], std::memory_order_relaxed);
}

void TrigTable::load (TrigFlags& values) const noexcept
{
    for (size_t i = 0; i < flags.size(); ++i)
        values[i] = flags[i].load (std::memory_order_relaxed);
}

bool TrigTable::isSet (std::int64_t index) const noexcept
{
    return index >= 0 && index < trigStepCapacity && flags[(size_t) index].load (std::memory_order_relaxed) != 0;
}

bool TrigPassTables::suppresses (std::int64_t ownPass, std::int64_t index) const noexcept
{
    if (index < 0 || index >= trigStepCapacity)
        return false;
    if (ownPass == (std::int64_t) pass - 1)
        return previous[(size_t) index] != 0;
    if (ownPass == (std::int64_t) pass + 1)
        return next[(size_t) index] != 0;
    return current[(size_t) index] != 0;
}

bool MelodicTrigState::playbackSuppresses (std::int64_t ownPass, std::int64_t index) const noexcept
{
    // Before the first evaluation the one table is all there is.
    const std::int64_t pass = lastPass.load (std::memory_order_relaxed);
    if (pass >= 0 && ownPass == pass - 1)
        return previousPlayback.isSet (index);
    if (pass >= 0 && ownPass == pass + 1)
        return nextPlayback.isSet (index);
    return playback.isSet (index);
}

void TrigConditionState::resetForStart() noexcept
{
    fill.store (false);
    melodic.pre.store (false);
    melodic.lastPass.store (-1);

    for (auto& voice : voices)
    {
        voice.pre.store (false);
        voice.lastPass.store (-1);
    }
}

//==============================================================================
void refreshMelodicTrigs (MelodicTrigState& state, const EngineSnapshot& snapshot, int window,
                          const TrigPassInputs& inputs) noexcept
{
    if (inputs.transportStep < 0)
    {
        for (auto* table : { &state.playback, &state.previousPlayback, &state.nextPlayback })
            table->clear();
        state.playbackKeyKnown = false;
        return;
    }

    window = std::max (1, window);
    const int count = stepCount (window);
    const int pass = passOf (inputs.transportStep, window);

    const int lastPass = state.lastPass.load (std::memory_order_relaxed);
    if (pass == lastPass)
    {
        const MelodicTrigState::PlaybackKey key { &snapshot, snapshot.generation, count, pass, inputs.fill,
                                                  state.pre.load (std::memory_order_relaxed), inputs.last };
        if (state.playbackKeyKnown && snapshot.generation != 0 && key == state.playbackKey)
            return;
    }

    TrigStepList steps;
    collectMelodicTrigSteps (snapshot, count, steps);
    TrigFlags suppressed {};
    const auto seed = (std::uint32_t) snapshot.trigSeed;

    if (pass != lastPass)
    {
        if (pass > lastPass && lastPass != -1)
        {
            // Only the pass just before the new one decides what carries over, however many passes
            // a jump left out.
            const bool carried = evaluateTrigConditions (steps, count, seed, pass - 1, melodicTrigSalt, inputs.fill,
                                                         state.pre.load (std::memory_order_relaxed), suppressed,
                                                         nullptr, false, nullptr, inputs.last);
            state.pre.exchange (carried);
            state.previousPlayback.store (suppressed);
        }
        else
        {
            state.pre.exchange (false);
            state.previousPlayback.clear();
        }

        state.lastPass.store (pass, std::memory_order_relaxed);
    }

    const bool pre = state.pre.load();
    const bool carried = evaluateTrigConditions (steps, count, seed, pass, melodicTrigSalt, inputs.fill, pre, suppressed,
                                                 nullptr, false, nullptr, inputs.last);
    state.playback.store (suppressed);
    const int nextPass = pass < std::numeric_limits<int>::max() ? pass + 1 : pass;
    evaluateTrigConditions (steps, count, seed, nextPass, melodicTrigSalt, inputs.fill, carried, suppressed, nullptr, false,
                            nullptr, inputs.last);
    state.nextPlayback.store (suppressed);
    state.playbackKey = { &snapshot, snapshot.generation, count, pass, inputs.fill, pre, inputs.last };
    state.playbackKeyKnown = true;
}

void refreshMelodicTrigPreview (MelodicTrigState& state, const EngineSnapshot& snapshot, int window,
                                const TrigPassInputs& inputs, bool playing) noexcept
{
    if (! playing || inputs.transportStep < 0)
    {
        state.preview.clear();
        return;
    }

    window = std::max (1, window);
    const int count = stepCount (window);

    TrigStepList steps;
    collectMelodicTrigSteps (snapshot, count, steps);
    TrigFlags suppressed {};
    evaluateTrigConditions (steps, count, (std::uint32_t) snapshot.trigSeed, passOf (inputs.transportStep, window),
                            melodicTrigSalt, inputs.fill, state.pre.load(), suppressed, nullptr, false, nullptr,
                            inputs.last);
    state.preview.store (suppressed);
}

void advanceRhythmTrigPass (RhythmVoiceTrigState& state, const EngineSnapshot& snapshot, int voice,
                            int voiceLength, const TrigPassInputs& inputs) noexcept
{
    if (voiceLength <= 0 || inputs.transportStep < 0 || voice < 0 || voice >= rhythmVoiceCount)
        return;

    const int pass = passOf (inputs.transportStep, voiceLength);
    const int lastPass = state.lastPass.load (std::memory_order_relaxed);

    if (pass == lastPass)
        return;

    // Compared unsigned, so the -1 left by a start counts as higher than any pass.
    if ((unsigned int) pass < (unsigned int) lastPass)
    {
        state.lastPass.store (pass, std::memory_order_relaxed);
        state.pre.exchange (false);
        return;
    }

    const int count = stepCount (voiceLength);
    TrigStepList steps;
    collectRhythmTrigSteps (snapshot, voice, count, steps);
    TrigFlags suppressed {};
    const bool carried = evaluateTrigConditions (steps, count, (std::uint32_t) snapshot.trigSeed, pass - 1, voice,
                                                 inputs.fill, state.pre.load (std::memory_order_relaxed), suppressed,
                                                 nullptr, false, nullptr, false);
    state.pre.exchange (carried);
    state.lastPass.store (pass, std::memory_order_relaxed);
}

void evaluateRhythmVoiceTrigs (std::array<RhythmVoiceTrigState, rhythmVoiceCount>& voices,
                               const EngineSnapshot& snapshot, int voice, int voiceLength, int neighbourVoice,
                               const TrigPassInputs& inputs) noexcept
{
    evaluateVoiceInto (voices, snapshot, voice, voiceLength, neighbourVoice, inputs, false);
}

void refreshRhythmTrigPreview (std::array<RhythmVoiceTrigState, rhythmVoiceCount>& voices,
                               const EngineSnapshot& snapshot, int voice, int voiceLength, int neighbourVoice,
                               const TrigPassInputs& inputs, bool playing) noexcept
{
    if (! playing)
    {
        if (voice >= 0 && voice < rhythmVoiceCount)
        {
            auto& state = voices[(size_t) voice];
            state.preview.clear();
            state.previewResults.clear();
            state.previewHasConditions.store (false, std::memory_order_relaxed);
        }
        return;
    }

    evaluateVoiceInto (voices, snapshot, voice, voiceLength, neighbourVoice, inputs, true);
}
} // namespace ostrel
