#pragma once

// The step reader through which rhythm playback and clip export ask whether a voice fires, and its
// implementation over the lane evaluators.
//
// Threads: a reader is built on the stack of the thread that uses it (the audio callback once per
// block, an export thread per render) and never shared.

#include "Sequencer/LaneFiring.h"

#include <cstdint>

namespace Service::RhythmPlayback
{
/** What rhythm playback needs to know about a voice at a step of the pattern. */
class StepReader
{
public:
    virtual ~StepReader() = default;

    /** 1 when the voice fires at the step, else 0. */
    virtual int trigFires (int voice, int step) = 0;
    /** 1 when the hit is accented. */
    virtual int accentFires (int voice, int step) = 0;
    /** 1 when the step has a second hit. */
    virtual int ratchetFires (int voice, int step) = 0;
    /** The voice's note at the reader's step, -1 when none. */
    virtual int voiceNote (int voice) = 0;
};
} // namespace Service::RhythmPlayback

namespace ostrel
{
/** Reads rhythm voices through their lanes at one absolute rhythm step (-1 = none). The context
    must outlive the reader. */
class RhythmCacheReader final : public Service::RhythmPlayback::StepReader
{
public:
    RhythmCacheReader (const PassLaneContext& context, std::int64_t absoluteStep) noexcept;

    int trigFires (int voice, int step) override;
    int accentFires (int voice, int step) override;
    int ratchetFires (int voice, int step) override;
    int voiceNote (int voice) override;

private:
    int laneFires (int voice, int lane, int step) const noexcept;

    const PassLaneContext& context;
    std::int64_t absoluteStep = -1;
    int pass = 0;
};
} // namespace ostrel
