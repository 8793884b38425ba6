#include "Sequencer/RhythmCacheReader.h"

namespace ostrel
{
RhythmCacheReader::RhythmCacheReader (const PassLaneContext& contextToUse, std::int64_t absoluteStepToRead) noexcept
    : context (contextToUse),
      absoluteStep (absoluteStepToRead),
      pass (contextToUse.snapshotPinned ? contextToUse.currentPass : currentMelodicPass (contextToUse))
{
}

int RhythmCacheReader::laneFires (int voice, int lane, int step) const noexcept
{
    if (context.snapshot == nullptr || voice < 0 || voice >= rhythmVoiceCount || step < 0 || step >= patternStepCapacity)
        return 0;
    return rhythmLaneFires (context, voice, lane, step, recordStepCount (context.snapshot->rhythmStepCount), pass,
                            nullptr, absoluteStep, false, -1);
}

int RhythmCacheReader::trigFires (int voice, int step)
{
    if (context.snapshot == nullptr || voice < 0 || voice >= rhythmVoiceCount)
        return 0;

    const auto& voiceRecord = context.snapshot->voices[(size_t) voice];
    if (voiceRecord.hidden != 0 || voiceRecord.muted != 0 || voiceRecord.deviceOwned != 0)
        return 0;

    return laneFires (voice, triggerLane, step);
}

int RhythmCacheReader::accentFires (int voice, int step)
{
    return laneFires (voice, rhythmAccentLane, step);
}

int RhythmCacheReader::ratchetFires (int voice, int step)
{
    return laneFires (voice, rhythmRatchetLane, step);
}

int RhythmCacheReader::voiceNote (int voice)
{
    if (context.snapshot == nullptr || voice < 0 || voice >= rhythmVoiceCount)
        return -1;

    const auto& voiceRecord = context.snapshot->voices[(size_t) voice];
    if (absoluteStep >= 0)
    {
        const int index = rhythmVoiceStepIndex (context, voice, absoluteStep,
                                                recordStepCount (context.snapshot->rhythmStepCount));
        if (index >= 0 && index < patternStepCapacity && voiceRecord.steps[(size_t) index].note >= 0)
            return voiceRecord.steps[(size_t) index].note;
    }
    return voiceRecord.note;
}
} // namespace ostrel
