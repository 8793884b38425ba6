// The offline rhythm render against the audio thread's rhythm stage on one snapshot: the same
// hits, notes, velocities and times, humanize included. The stage places events on samples
// (6000 a step here), the render in render ticks (24 a step); each event of the render lies
// within two samples of the stage's (the stage rounds each of its moves to a sample).

#include "Service/Export/RhythmClip.h"

#include "RhythmStage/RhythmStageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <tuple>

namespace
{
struct Hit
{
    double sample;
    int status, key, velocity;
};

TEST (RhythmClipParity, OfflineHitsMatchTheRhythmStage)
{
    rhythmtest::Rig rig;
    auto& snap = rig.snap();
    snap.rhythmSwing = 66.0f;
    snap.humanizeAmount = 100;

    rig.voice (0).note = 36;
    rig.setTrigs (0, { 0, 4, 8, 12 });
    rig.step (0, 4).accent = 1;
    rig.step (0, 8).chord = 4u | (7u << 7); // a major triad on the kick
    rig.step (0, 12).micro = 96;

    rig.voice (1).note = 38;
    rig.voice (1).nudge = 10;
    rig.voice (1).genSeed = 0x0123456789abcdefull;
    rig.setTrigs (1, { 1, 3, 6, 11 });
    rig.step (1, 6).ratchet = 1;
    for (int s : { 1, 3, 11 })
        rig.step (1, s).humanize = 80;

    rig.voice (2).note = 42;
    rig.voice (2).swing = 75;
    rig.voice (2).channel = 11;
    rig.voice (2).genSeed = 99;
    rig.setTrigs (2, { 1, 2, 9, 15 });
    rig.step (2, 1).vel = 70;
    rig.step (2, 9).humanize = 100;

    // The stage over two loops, so every hit of the first loop has been placed.
    rig.run (2 * 16 * rhythmtest::samplesPerStep, 512);
    std::vector<Hit> played;
    for (const auto& e : rig.events)
        if (rhythmtest::isNoteOn (e) && e.time < 16 * rhythmtest::samplesPerStep)
            played.push_back ({ (double) e.time, e.status, e.key, e.velocity });

    // The render over one loop, on the same record.
    ostrel::PassLaneContext context;
    context.snapshot = rig.snapshot.get();
    context.names = &rig.names;
    context.partLaneIds = &rig.partIds;
    auto byTime = [] (const Hit& a, const Hit& b) { return std::tie (a.sample, a.key) < std::tie (b.sample, b.key); };
    auto renderOffline = [&]
    {
        Service::Export::RhythmStepSequences rendered;
        Service::Export::renderRhythmSteps (context, 16, rendered);
        std::vector<Hit> hits;
        for (const auto& voice : rendered.voices)
            for (const auto& step : voice)
                for (const auto& entry : step)
                    if (const auto message = entry.message(); message.isNoteOn())
                        hits.push_back ({ message.getTimeStamp() * rhythmtest::samplesPerStep / 24.0, message.getRawData()[0],
                                          message.getNoteNumber(), message.getVelocity() });
        std::sort (hits.begin(), hits.end(), byTime);
        return hits;
    };
    const auto offline = renderOffline();
    std::sort (played.begin(), played.end(), byTime);
    ASSERT_EQ (offline.size(), played.size());
    ASSERT_EQ (played.size(), 4u + 2u + 5u + 4u);
    bool humanized = false;
    for (size_t i = 0; i < played.size(); ++i)
    {
        EXPECT_EQ (offline[i].status, played[i].status) << i;
        EXPECT_EQ (offline[i].key, played[i].key) << i;
        EXPECT_EQ (offline[i].velocity, played[i].velocity) << i;
        EXPECT_NEAR (offline[i].sample, played[i].sample, 2.0) << i;
        // The hits of voice 1 on steps 1, 3 and 11 and of voice 2 on step 9 move off their grid.
        humanized = humanized || std::fmod (played[i].sample, 6000.0) != 0.0;
    }
    EXPECT_TRUE (humanized);

    // The match above covers humanize only if humanize moved something: without it, some first
    // hits of the humanized steps (voice 1's snare, voice 2's hat) change, and nothing else does.
    snap.humanizeAmount = 0;
    const auto plain = renderOffline();
    ASSERT_EQ (plain.size(), offline.size());
    std::multiset<std::tuple<int, int, double>> moved, unmoved;
    for (const auto& hit : offline)
        moved.insert ({ hit.key, hit.velocity, hit.sample });
    for (const auto& hit : plain)
        unmoved.insert ({ hit.key, hit.velocity, hit.sample });
    std::vector<std::tuple<int, int, double>> changed;
    std::set_difference (moved.begin(), moved.end(), unmoved.begin(), unmoved.end(), std::back_inserter (changed));
    EXPECT_GE (changed.size(), 1u);
    EXPECT_LE (changed.size(), 4u);
    for (const auto& [key, velocity, sample] : changed)
        EXPECT_TRUE (key == 38 || key == 42) << key << " at " << sample;
}
} // namespace
