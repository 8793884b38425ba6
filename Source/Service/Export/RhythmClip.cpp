#include "Service/Export/RhythmClip.h"

#include "Sequencer/ClipAutomation.h"
#include "Sequencer/LaneFiring.h"
#include "Sequencer/RhythmCacheReader.h"
#include "Sequencer/RhythmHitRules.h"

#include <algorithm>
#include <limits>

namespace Service::Export
{
namespace rhythmClipDetail
{
constexpr double secondHitDelay = 0.125; // steps
constexpr double defaultLength = 0.5;    // steps
constexpr double shortestLength = 0.01;  // steps
constexpr double lowestJitter = -0.5;    // steps
constexpr int rhythmTargetBase = 16;

struct Hit
{
    int voice = 0;
    int note = -1;
    int velocity = 0;
    bool second = false;
    ostrel::HumanizeAmount humanize;
};

/** Visits the voices in the order playback evaluates their trig conditions: each with the voice
    shown above it (-1 for none). */
template <typename Visit>
void forEachTrigVoice (const std::vector<int>& order, Visit&& visit)
{
    if (order.empty())
    {
        for (int voice = 0; voice < ostrel::rhythmVoiceCount; ++voice)
            visit (voice, voice - 1);
        return;
    }
    for (size_t row = 0; row < order.size(); ++row)
        visit (order[row], row == 0 ? -1 : order[row - 1]);
}

/** Brings the render's trig tables to transport step t: a voice that enters a new pass carries
    its previous result into it, and when any voice did, every voice is evaluated again in order,
    so that a neighbour's results are those of its pass at t, as on the audio thread. */
void refreshTrigTables (const ostrel::EngineSnapshot& snapshot, RhythmStepSequences& out, int t)
{
    ostrel::TrigPassInputs inputs;
    inputs.transportStep = t;

    bool changed = false;
    forEachTrigVoice (out.trigOrder, [&] (int voice, int)
    {
        const int length = ostrel::rhythmVoiceLength (snapshot, voice);
        auto& state = out.trigs->voices[(size_t) voice];
        ostrel::advanceRhythmTrigPass (state, snapshot, voice, length, inputs);
        const int pass = state.lastPass.load (std::memory_order_relaxed);
        changed = changed || pass != out.trigPasses[(size_t) voice];
        out.trigPasses[(size_t) voice] = pass;
    });

    if (changed)
        forEachTrigVoice (out.trigOrder, [&] (int voice, int neighbour)
        {
            ostrel::evaluateRhythmVoiceTrigs (out.trigs->voices, snapshot, voice, ostrel::rhythmVoiceLength (snapshot, voice),
                                              neighbour, inputs);
        });
}

/** Whether voice v's condition silences its trigger at transport step t: the step's index in the
    voice's played window, in the table of the voice's pass. */
bool trigSuppressed (const ostrel::PassLaneContext& context, const RhythmStepSequences& out, int voice, int t)
{
    const std::int64_t played = std::max (1, ostrel::rhythmVoiceStepWindow (context, voice, nullptr));
    const auto index = (t % played) % std::min<std::int64_t> (played, ostrel::trigStepCapacity);
    return out.trigs->voices[(size_t) voice].playback.isSet (index);
}
} // namespace rhythmClipDetail

bool RhythmStepSequences::anyEvent() const noexcept
{
    return std::any_of (voices.begin(), voices.end(), [] (const auto& v) { return ! v.empty(); });
}

void startRhythmRender (RhythmStepSequences& out, int steps, const std::vector<int>& visibleOrder)
{
    for (auto& voice : out.voices)
        voice.clear();
    out.clipChannel = {};
    for (auto& channel : out.open)
        channel.fill ({});
    out.steps = std::max (0, steps);

    // As a transport start leaves them: every previous result false, no pass evaluated yet.
    out.trigs = std::make_unique<ostrel::TrigConditionState>();
    out.trigs->resetForStart();
    out.trigOrder.clear();
    for (const int voice : visibleOrder)
        if (voice >= 0 && voice < ostrel::rhythmVoiceCount)
            out.trigOrder.push_back (voice);
    out.trigPasses.fill (-1);
}

void renderRhythmSteps (const ostrel::PassLaneContext& context, int steps, RhythmStepSequences& out,
                        const std::vector<int>& visibleOrder)
{
    startRhythmRender (out, steps, visibleOrder);
    renderRhythmStepRange (context, out, 0, out.steps);
}

void renderRhythmStepRange (const ostrel::PassLaneContext& context, RhythmStepSequences& out, int firstStep, int endStep)
{
    using namespace rhythmClipDetail;
    namespace hit = ostrel::rhythmHit;

    if (context.snapshot == nullptr || out.trigs == nullptr)
        return;
    const auto& snapshot = *context.snapshot;
    const int length = ostrel::recordStepCount (snapshot.rhythmStepCount);
    if (length < 1)
        return;

    const double swing = snapshot.rhythmSwing;
    const int grid = snapshot.rhythmSwingGrid;
    std::array<Hit, maxRhythmHitsPerStep> hits;

    for (int t = std::max (0, firstStep); t < std::min (endStep, out.steps); ++t)
    {
        const int s = t % length;
        const int pass = t / length;
        ostrel::RhythmCacheReader reader (context, t);
        refreshTrigTables (snapshot, out, t);

        int hitCount = 0;
        for (int v = 0; v < ostrel::rhythmVoiceCount && hitCount < maxRhythmHitsPerStep; ++v)
        {
            if (reader.trigFires (v, s) == 0 || trigSuppressed (context, out, v, t))
                continue;
            const int note = reader.voiceNote (v);
            if (note < 0)
                continue;
            const auto& voice = snapshot.voices[(size_t) v];
            Hit first { v, note, reader.accentFires (v, s) != 0 ? voice.velocityHigh : voice.velocityLow, false,
                        ostrel::rhythmLaneValue (context, v, s, length, pass, t) };
            hits[(size_t) hitCount++] = first;
            if (reader.ratchetFires (v, s) != 0 && hitCount < maxRhythmHitsPerStep)
                hits[(size_t) hitCount++] = { v, note, voice.velocityHigh, true, {} };
        }

        const double g = hit::gridMove (swing, grid, s);

        for (int h = 0; h < hitCount; ++h)
        {
            const auto& one = hits[(size_t) h];
            const int v = one.voice;
            const auto& voice = snapshot.voices[(size_t) v];
            const int k = ostrel::rhythmVoiceStepIndex (context, v, t, length);
            const ostrel::RhythmStepRecord none {};
            const auto& step = (k >= 0 && k < ostrel::patternStepCapacity) ? voice.steps[(size_t) k] : none;

            const int note = std::clamp (one.note, 0, hit::maxMidiValue);
            std::int64_t velocity = step.vel >= 1 ? step.vel : one.velocity;
            double jitter = 0.0;
            if (! one.second)
                if (const double amount = hit::humanizeAmountOf (one.humanize); amount > 0.0)
                {
                    velocity += hit::humanizeVelocityDelta (voice.genSeed, s, v, amount);
                    jitter = std::max (lowestJitter, hit::humanizeJitterSteps (voice.genSeed, s, v, amount));
                }
            velocity = std::clamp<std::int64_t> (velocity, 1, hit::maxMidiValue);

            const int channel = hit::voiceChannelOf (snapshot, voice);
            if (channel < 1)
                continue;

            const double start = jitter + hit::microSteps (step) + hit::voiceMoveSteps (voice, swing, grid, s) + g
                               + (one.second ? secondHitDelay : 0.0);
            const double noteLength = step.len < 1 ? defaultLength : std::max (step.len / hit::percent, shortestLength);

            std::array<int, hit::maxNotesPerHit> notes {};
            const int noteCount = hit::hitNotes (note, step.chord, notes);

            auto& sequences = out.voices[(size_t) v];
            if (sequences.empty())
                sequences.resize ((size_t) out.steps);
            out.clipChannel[(size_t) v] = channel;

            const double on = (t + start) * renderTicksPerStep;
            const double off = (t + start + noteLength) * renderTicksPerStep;
            for (int n = 0; n < noteCount; ++n)
            {
                const int key = notes[(size_t) n];
                auto& sounding = out.open[(size_t) channel - 1][(size_t) key];
                if (sounding.voice >= 0)
                {
                    // A key struck twice at one time is one note, ringing to the later end.
                    if (on == sounding.start)
                    {
                        sounding.end = std::max (sounding.end, off);
                        continue;
                    }
                    const double end = (on > sounding.start && on < sounding.end) ? on : sounding.end;
                    out.voices[(size_t) sounding.voice][(size_t) sounding.step].add (
                        juce::MidiMessage::noteOff (channel, key, (juce::uint8) 0), end);
                }
                sequences[(size_t) t].add (juce::MidiMessage::noteOn (channel, key, (juce::uint8) velocity), on);
                sounding = { v, t, on, off };
            }
        }
    }

    if (endStep >= out.steps)
        for (int channel = 0; channel < 16; ++channel)
            for (int key = 0; key < 128; ++key)
                if (auto& sounding = out.open[(size_t) channel][(size_t) key]; sounding.voice >= 0)
                {
                    out.voices[(size_t) sounding.voice][(size_t) sounding.step].add (
                        juce::MidiMessage::noteOff (channel + 1, key, (juce::uint8) 0), sounding.end);
                    sounding = {};
                }
}

void addRhythmVoiceAutomation (const ostrel::PassLaneContext& context, RhythmStepSequences& rendered,
                               const RhythmClipSettings& settings, int voice)
{
    ostrel::AutomationSendCache cache;
    cache.reset();
    addRhythmVoiceAutomation (context, rendered, settings, voice, 0, rendered.steps, cache);
}

void addRhythmVoiceAutomation (const ostrel::PassLaneContext& context, RhythmStepSequences& rendered,
                               const RhythmClipSettings& settings, int voice, int first, int last,
                               ostrel::AutomationSendCache& cache)
{
    if (voice < 0 || voice >= ostrel::rhythmVoiceCount || context.snapshot == nullptr)
        return;
    auto& sequences = rendered.voices[(size_t) voice];
    if (sequences.empty())
        return;
    const ostrel::ClipAutomationMutes mutes { settings.rhythmMute, 0.0f };
    juce::MidiMessageSequence scratch;
    for (int t = std::max (0, first); t < std::min (last, (int) sequences.size()); ++t)
    {
        scratch.clear();
        ostrel::renderAutomationForClip (context, mutes, rhythmClipDetail::rhythmTargetBase + voice, t, scratch, cache,
                                         (double) t * renderTicksPerStep);
        sequences[(size_t) t].addAll (scratch);
    }
}

std::vector<int> rhythmClipOrder (const RhythmStepSequences& rendered, const RhythmClipSettings& settings)
{
    std::vector<int> order;
    for (const int v : settings.order)
        if (v >= 0 && v < ostrel::rhythmVoiceCount && ! rendered.voices[(size_t) v].empty()
            && std::find (order.begin(), order.end(), v) == order.end())
            order.push_back (v);
    for (int v = 0; v < ostrel::rhythmVoiceCount; ++v)
        if (! rendered.voices[(size_t) v].empty() && std::find (order.begin(), order.end(), v) == order.end())
            order.push_back (v);
    return order;
}

ClipSource combinedRhythmClipSource (const ostrel::PassLaneContext& context, const RhythmStepSequences& rendered,
                                     const RhythmClipSettings& settings, const std::vector<int>& order)
{
    // Step by step, the voices in order: the same order a merge of their sequences gives. The
    // list of all of them would be millions long for a long dense clip, so each is looked up.
    ClipSource source;
    if (! order.empty())
    {
        source.stepCount = (size_t) std::max (0, rendered.steps) * order.size();
        source.stepAt = [&rendered, order] (size_t i) -> const StepMessages*
        {
            const auto& voice = rendered.voices[(size_t) order[i % order.size()]];
            const auto step = i / order.size();
            return step < voice.size() ? &voice[step] : nullptr;
        };
    }
    source.header.id = "rhythm";
    source.header.name = "Rhythm";
    source.header.channel = context.snapshot != nullptr ? std::clamp (context.snapshot->rhythmChannel, 1, 16) : 1;
    source.format = { (double) renderTicksPerStep, settings.quartersPerStep,
                      settings.clipLength > 0.0 ? settings.clipLength : rendered.steps * settings.quartersPerStep, 0 };
    source.clipSteps = rendered.steps;
    return source;
}

ClipSource rhythmVoiceClipSource (const RhythmStepSequences& rendered, const RhythmClipSettings& settings, int voice)
{
    const auto& sequences = rendered.voices[(size_t) voice];
    const int count = settings.natural ? std::clamp (settings.cappedLoops[(size_t) voice], 1, rendered.steps) : rendered.steps;
    ClipSource source;
    for (int t = 0; t < count && t < (int) sequences.size(); ++t)
        source.steps.push_back (&sequences[(size_t) t]);
    source.header.id = "rhythm:" + juce::String (voice);
    source.header.name = settings.labels[(size_t) voice];
    source.header.channel = std::clamp (rendered.clipChannel[(size_t) voice], 1, 16);
    source.format = { (double) renderTicksPerStep, settings.quartersPerStep, settings.clipLength, 0 };
    return source;
}

MidiClip ClipSource::make() const
{
    StepSequenceClipBuilder builder;
    auto copy = *this;
    std::move (copy).startBuilding (builder);
    while (! builder.advance (std::numeric_limits<int>::max()))
    {
    }
    auto clip = builder.take();
    if (clipSteps >= 0)
        clip.steps = clipSteps;
    return clip;
}

void ClipSource::startBuilding (StepSequenceClipBuilder& builder) &&
{
    if (stepAt != nullptr)
        builder.start (std::move (header), stepCount, std::move (stepAt), format);
    else
        builder.start (std::move (header), std::move (steps), format);
}

MidiClip makeCombinedRhythmClip (const ostrel::PassLaneContext& context, const RhythmStepSequences& rendered,
                                 const RhythmClipSettings& settings, const std::vector<int>& order)
{
    return combinedRhythmClipSource (context, rendered, settings, order).make();
}

MidiClip makeRhythmVoiceClip (const RhythmStepSequences& rendered, const RhythmClipSettings& settings, int voice)
{
    return rhythmVoiceClipSource (rendered, settings, voice).make();
}

std::vector<MidiClip> makeRhythmClips (const ostrel::PassLaneContext& context, RhythmStepSequences& rendered,
                                       const RhythmClipSettings& settings)
{
    std::vector<MidiClip> clips;
    if (! rendered.anyEvent() || context.snapshot == nullptr)
        return clips;
    for (int v = 0; v < ostrel::rhythmVoiceCount; ++v)
        addRhythmVoiceAutomation (context, rendered, settings, v);
    const auto order = rhythmClipOrder (rendered, settings);
    if (settings.combine)
    {
        clips.push_back (makeCombinedRhythmClip (context, rendered, settings, order));
        return clips;
    }
    for (const int v : order)
        clips.push_back (makeRhythmVoiceClip (rendered, settings, v));
    return clips;
}
} // namespace Service::Export
