#include "Service/Export/ChordClip.h"

#include "Sequencer/ChordHitRules.h"
#include "Service/Export/RhythmClip.h"

#include <algorithm>
#include <cmath>

namespace Service::Export
{
namespace chordClipDetail
{
constexpr int chordTarget = 32;

bool holds (const int* notes, int count, int key) noexcept
{
    return std::find (notes, notes + count, key) != notes + count;
}
} // namespace chordClipDetail

void startChordClipRender (ChordClipRender& render, const ostrel::PassLaneContext& context,
                           const ChordClipSettings& settings, int steps)
{
    render = {};
    render.settings = settings;
    render.steps = std::max (0, steps);
    if (context.snapshot != nullptr)
        render.laneMarks = ostrel::chordLaneMarks (*context.snapshot);
}

bool renderChordClipSteps (ChordClipRender& render, const ostrel::PassLaneContext& context, int end)
{
    using chordClipDetail::holds;
    end = std::min (end, render.steps);
    const auto* snapshot = context.snapshot;
    const int length = snapshot != nullptr ? (int) snapshot->chordStepCount : 0;
    if (snapshot == nullptr || length < 1 || length > (int) snapshot->chordSteps.size())
        render.cursor = render.steps;

    const float gate = ostrel::chordRules::gate (render.settings.lengthPercent);
    for (; render.cursor < end; ++render.cursor)
    {
        const int j = render.cursor;
        const auto& steps = snapshot->chordSteps;
        const int p = j % length;
        ostrel::ChordStepOffline at;
        ostrel::chordStepOffline (context, j, render.laneMarks, at);

        const auto& accentStep = steps[(size_t) (at.head >= 0 ? at.head : p)];
        const int velocity = ostrel::chordRules::velocity (accentStep.accent != 0, render.settings.velocityPercent,
                                                           render.settings.fallbackVelocity, snapshot->baseAccent);

        bool restrike = true;
        if (! at.startsChord)
            restrike = at.retrigFires;
        else if (ostrel::chordRules::legatoJoin (length, steps[(size_t) ((p - 1 + length) % length)].slide != 0, gate))
            restrike = at.retrigFires;

        // Which sounding notes stop, which go on and which are struck.
        std::array<int, ostrel::maxChordNotes> stop {}, keep {}, strike {};
        int stopCount = 0, keepCount = 0, strikeCount = 0;
        const int* fresh = at.notes.data();
        for (int i = 0; i < render.soundingCount; ++i)
        {
            const int n = render.sounding[(size_t) i];
            if (restrike || ! holds (fresh, at.noteCount, n))
                stop[(size_t) stopCount++] = n;
            else
                keep[(size_t) keepCount++] = n;
        }
        for (int i = 0; i < at.noteCount; ++i)
            if (restrike || ! holds (render.sounding.data(), render.soundingCount, fresh[i]))
                strike[(size_t) strikeCount++] = fresh[i];
        if (! at.startsChord && stopCount == 0 && strikeCount == 0)
            continue;

        // The chord sounds through the holds that follow, and into its last step by the gate.
        int extra = 0;
        while (length > 1 && extra < length - 1)
        {
            const auto& next = steps[(size_t) ((p + extra + 1) % length)];
            if (next.hold == 0 || next.mute != 0)
                break;
            ++extra;
        }
        const bool lastSlides = steps[(size_t) ((p + extra) % length)].slide != 0;
        const double now = j;
        const double noteEnd = now + extra + (double) ostrel::chordRules::lengthFactor (lastSlides, gate);

        for (int i = 0; i < stopCount; ++i)
            ostrel::closeOpenNote (render.notes, stop[(size_t) i], now);
        auto sound = [&] (int key)
        {
            if (key < 0 || key > 127)
                return;
            if (const auto open = render.notes.open.find (key); open != render.notes.open.end())
            {
                open->second = noteEnd;
                return;
            }
            ostrel::closeOpenNote (render.notes, key, now);
            render.notes.events.push_back ({ now, true, key, velocity });
            render.notes.open[key] = noteEnd;
        };
        for (int i = 0; i < keepCount; ++i)
            sound (keep[(size_t) i]);
        for (int i = 0; i < strikeCount; ++i)
        {
            // A struck note starts afresh even when the same pitch was open.
            ostrel::closeOpenNote (render.notes, strike[(size_t) i], now);
            sound (strike[(size_t) i]);
        }

        std::array<int, ostrel::maxChordNotes> merged {};
        int mergedCount = 0, a = 0, b = 0;
        while ((a < keepCount || b < strikeCount) && mergedCount < ostrel::maxChordNotes)
        {
            if (a < keepCount && (b >= strikeCount || keep[(size_t) a] <= strike[(size_t) b]))
                merged[(size_t) mergedCount++] = keep[(size_t) a++];
            else
                merged[(size_t) mergedCount++] = strike[(size_t) b++];
        }
        render.sounding = merged;
        render.soundingCount = mergedCount;
    }

    if (render.cursor >= render.steps && ! render.closed)
    {
        render.closed = true;
        for (const auto& [key, noteEnd] : render.notes.open)
            render.notes.events.push_back ({ noteEnd, false, key, 0 });
        render.notes.open.clear();
    }
    return render.closed;
}

bool chordClipSounds (const ChordClipRender& render, const ostrel::PassLaneContext& context)
{
    const auto& events = render.notes.events;
    return render.steps >= 1 && context.snapshot != nullptr
           && std::any_of (events.begin(), events.end(), [] (const ostrel::OpenNoteEvent& e) { return e.on; });
}

int chordClipChannel (const ostrel::PassLaneContext& context)
{
    return context.snapshot != nullptr ? std::clamp ((int) context.snapshot->chordChannel, 1, 16) : 1;
}

void placeChordClipEvents (const ChordClipRender& render, int channel, std::vector<StepMessages>& sequences, size_t first,
                           size_t last)
{
    const auto& events = render.notes.events;
    if (sequences.empty())
        return;
    for (size_t i = first; i < std::min (last, events.size()); ++i)
    {
        const auto& e = events[i];
        const double step = std::floor (e.time);
        const auto index = (size_t) std::clamp (std::isfinite (step) ? step : 0.0, 0.0, (double) sequences.size() - 1);
        const double tick = e.time * renderTicksPerStep;
        auto message = e.on ? juce::MidiMessage::noteOn (channel, e.pitch, (juce::uint8) std::clamp (e.velocity, 1, 127))
                            : juce::MidiMessage::noteOff (channel, e.pitch, (juce::uint8) 0);
        sequences[index].add (message, tick);
    }
}

void addChordClipAutomation (const ostrel::PassLaneContext& context, const ostrel::ClipAutomationMutes& mutes,
                             std::vector<StepMessages>& sequences, int first, int last, ostrel::AutomationSendCache& cache)
{
    juce::MidiMessageSequence scratch;
    for (int s = std::max (0, first); s < std::min (last, (int) sequences.size()); ++s)
    {
        scratch.clear();
        ostrel::renderAutomationForClip (context, mutes, chordClipDetail::chordTarget, s, scratch, cache,
                                         (double) s * renderTicksPerStep);
        sequences[(size_t) s].addAll (scratch);
    }
}

ClipSource chordClipSource (const std::vector<StepMessages>& sequences, int channel, double quartersPerStep,
                            double clipLength, int transpose)
{
    ClipSource source;
    source.steps.reserve (sequences.size());
    for (const auto& sequence : sequences)
        source.steps.push_back (&sequence);
    source.header.id = "chord";
    source.header.name = "Chord";
    source.header.channel = channel;
    source.format = { (double) renderTicksPerStep, quartersPerStep, clipLength, transpose };
    return source;
}

std::optional<MidiClip> makeChordClip (const ChordClipRender& render, const ostrel::PassLaneContext& context,
                                       const ostrel::ClipAutomationMutes& mutes, double quartersPerStep,
                                       double clipLength, int transpose)
{
    if (! chordClipSounds (render, context))
        return std::nullopt;

    const int channel = chordClipChannel (context);
    std::vector<StepMessages> sequences ((size_t) render.steps);
    placeChordClipEvents (render, channel, sequences, 0, render.notes.events.size());
    ostrel::AutomationSendCache cache;
    cache.reset();
    addChordClipAutomation (context, mutes, sequences, 0, render.steps, cache);
    return chordClipSource (sequences, channel, quartersPerStep, clipLength, transpose).make();
}
} // namespace Service::Export
