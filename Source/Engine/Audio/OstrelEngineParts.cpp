// The chord and melodic stages of the audio callback, run in that order before the rhythm stage:
// this file gathers what each stage reads from the engine for one block (routes, parameter
// cells, the held input, the chord follow) and hands it over.
//
// Threads: audio thread only. Nothing here allocates; the input keyboard state's own lock is the
// only lock taken (while reading held keys).

#include "Ostrel.h"

#include "Service/State/OutputRouting.h"

namespace
{
struct MelodicModulation
{
    const OstrelEngine* engine;
    const ostrel::ParameterHandle* handle;
    const ostrel::EngineSnapshot* record; // the block's pinned record: no second look-up
};

float modulateFromHandle (const void* user, float value)
{
    const auto* m = static_cast<const MelodicModulation*> (user);
    return m->engine->macroModulatedOver_ (*m->handle, value, m->record);
}

int transposeForLanes (const void* user, int key, bool antiPatternSide)
{
    return ostrel::transposePitch (*static_cast<const ostrel::MelodicEnvironment*> (user), key, false, true,
                                   antiPatternSide);
}

float parameterModulate (const void* user, const char* parameterId, float stored)
{
    return static_cast<const OstrelEngine*> (user)->effectiveParameter (parameterId, stored);
}
} // namespace

// `snapshot` is the record the block has pinned: the stages modulate over it directly.
void OstrelEngine::runChordAndMelodicStages_ (const ostrel::EngineSnapshot& snapshot, juce::MidiBuffer& midi,
                                              int numSamples)
{
    auto lanes = makeLaneContext_ (snapshot);
    const auto emitMask = bondEmitCache_.load();

    // The input gate as the UI state left it earlier in this block: in the output mode "w/ Input"
    // the melodic notes and the automation lanes sound only while a key is held.
    const bool inputGateOpen = inputGate.load();

    //==========================================================================
    // Chord stage
    {
        ostrel::ChordStageInputs in;
        in.snapshot = &snapshot;
        in.lanes = &lanes;
        in.scaleRows = &scaleRows;
        in.notes = &scheduledNotes;
        in.chordFlags = &chordSoundingFlags;
        in.midi = &midi;
        in.midiCursor = &midiCursor;
        in.visual = &visualKeyboard;
        in.scale = &userScale;
        in.context = stepClock.chordContext();
        in.sampleCounter = sampleCounter;
        in.numSamples = numSamples;
        in.chordMute = chordMuteValue != nullptr ? chordMuteValue->load() : 0.0f;
        in.running = running.load();
        in.routedChannel = routing != nullptr ? routing->chordChannel() : snapshot.chordChannel;

        const auto held = readInputChord();
        in.inputChord.count = held.count;
        in.inputChord.notes = held.notes;
        in.inputChord.latched = held.latched;
        in.sustain = sustain;
        if (! in.context.isValid() && ! in.running && ! sustain)
            for (int key = 24; key <= 83 && in.heldKeyCount < 8; ++key)
                if (inputKeyboard.isNoteOnForChannels (0xffff, key))
                    in.heldKeys[(size_t) in.heldKeyCount++] = key;

        if (chordVelocityValue != nullptr)
            in.velocityPercent = macroModulatedOver_ (fixedParameterHandles[chordVelocityHandle], chordVelocityValue->load(), &snapshot);
        if (chordLengthValue != nullptr)
            in.lengthPercent = macroModulatedOver_ (fixedParameterHandles[chordLengthHandle], chordLengthValue->load(), &snapshot);
        in.fallbackVelocity = snapshot.noteVelocity;
        in.emitMask = emitMask;
        in.bondClocked = bondClocked.load();
        in.demoOn = demoSoundOn.load();
        in.demo = &demoSound;
        in.sentNoteCounter = &chordNoteCount;
        chordStage.process (in);

        // The toolbar's chord-rule display and the step grid read the follow as plain values.
        const auto& follow = chordStage.follow();
        chordRuleActive.store (follow.active.load() ? 1 : 0);
        chordRuleKind.store (follow.mode.load());
        chordTranspose.store (follow.shift.load());
        chordTransposeApplied.store (follow.shiftActive.load() ? 1 : 0);
        chordRuleScaleHash.store (follow.stamp.load());

        chordSounding.store (chordSoundingFlags.count > 0);
        chordSoundingCount.store (chordSoundingFlags.count);
    }

    //==========================================================================
    // Melodic stage
    const auto& follow = chordStage.follow();
    std::array<Service::MelodicRoute, 2> routes {};
    for (int d = 0; d < 2; ++d)
        routes[(size_t) d] = routing != nullptr ? routing->melodicRoute (d)
                                                : Service::MelodicRoute { d == 0 ? snapshot.channelA : snapshot.channelB, 0,
                                                                          false };

    ostrel::DistributionInputs distribution;
    distribution.baseChannels = { juce::jlimit (1, 16, routes[0].routedChannel), juce::jlimit (1, 16, routes[1].routedChannel) };
    distribution.seeds = { (std::uint32_t) seedA.load(), (std::uint32_t) seedB.load() };
    distribution.routesDiffer = routing != nullptr && routing->melodicRoutesDiffer();
    distribution.inAudioCallback = true;
    distribution.cache = &distributionCache;

    const MelodicModulation lengthModulation { this, &fixedParameterHandles[noteLengthHandle], &snapshot };
    ostrel::MelodicEnvironment environment;
    environment.lanes = &lanes;
    environment.distribution = &distribution;
    environment.scaleRows = &scaleRows;
    environment.userKeys = &userScale.inEffect;
    environment.followActive = follow.active.load();
    environment.followShift = follow.shift.load();
    environment.modulateLength = &modulateFromHandle;
    environment.modulationUser = &lengthModulation;
    lanes.transposePitch = { &transposeForLanes, &environment };
    lanes.effective = { &parameterModulate, this };

    const ostrel::AutomationCacheCells cache { controllers.sent, controllers.channelValues };

    ostrel::MelodicStageInputs in;
    in.snapshot = &snapshot;
    in.lanes = &lanes;
    in.environment = &environment;
    in.trigs = &trigConditions;
    in.trigInputs.transportStep = stepClock.absoluteStep();
    in.trigInputs.fill = trigConditions.fill.load();
    in.trigInputs.last = variants != nullptr && variants->pendingSlot.load() >= 0;
    in.notes = &scheduledNotes;
    in.chordFlags = &chordSoundingFlags;
    in.midi = &midi;
    in.midiCursor = &midiCursor;
    in.visual = &visualKeyboard;
    in.noteCounter = &melodicNoteCount;
    in.automationCache = &cache;
    in.context = stepClock.globalContext();
    in.sampleCounter = sampleCounter;
    in.numSamples = numSamples;
    in.melodicMute = melodicMuteValue != nullptr ? melodicMuteValue->load() : 0.0f;
    in.automation.melodicMute = in.melodicMute;
    in.automation.chordMute = chordMuteValue != nullptr ? chordMuteValue->load() : 0.0f;
    in.automation.rhythmMute = rhythmMuteValue != nullptr ? rhythmMuteValue->load() : 0.0f;
    in.automation.emitMask = emitMask;
    in.automation.inputGateOpen = inputGateOpen;
    in.routedOctave = { routes[0].routedOctave, routes[1].routedOctave };
    in.deviceOwned = { routes[0].deviceOwned || snapshot.deviceOwnedA != 0, routes[1].deviceOwned || snapshot.deviceOwnedB != 0 };
    in.inputGateOpen = inputGateOpen;
    in.emitMask = emitMask;
    in.bondClocked = bondClocked.load();
    in.demoOn = demoSoundOn.load();
    in.demo = &demoSound;
    melodicStage.process (in);
}
