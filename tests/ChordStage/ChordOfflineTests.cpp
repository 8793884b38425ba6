// The offline chord step and the chord clip render: the step record's edge cases, the clip's
// note times, velocities and held-over notes worked by hand from the chord rules, and the render
// against the audio thread's chord stage on one snapshot (6000 samples a step there).

#include "Service/Export/ChordClip.h"

#include "ChordStageTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
namespace ex = Service::Export;

struct ChordClipRig
{
    std::unique_ptr<ostrel::EngineSnapshot> snapshot = chordtest::makeChordSnapshot (16);
    ostrel::PassLaneContext context;
    ex::ChordClipSettings settings;

    ChordClipRig()
    {
        context.snapshot = snapshot.get();
        settings.velocityPercent = 80.0f;
        settings.lengthPercent = 50.0f;
        for (auto& step : snapshot->chordSteps)
            step.mute = 1;
    }

    ostrel::ChordStepRecord& step (int i) { return snapshot->chordSteps[(size_t) i]; }

    /** A head of the C major triad (60, 64, 67) and the holds after it. */
    void block (int head, int holds)
    {
        step (head).mute = 0;
        for (int i = 1; i <= holds; ++i)
        {
            step (head + i).mute = 0;
            step (head + i).hold = 1;
        }
    }

    std::vector<ostrel::OpenNoteEvent> render (int steps)
    {
        ex::ChordClipRender r;
        ex::startChordClipRender (r, context, settings, steps);
        EXPECT_TRUE (ex::renderChordClipSteps (r, context, steps));
        return r.notes.events;
    }

    ostrel::ChordStepOffline at (std::int64_t step, bool marks = false)
    {
        ostrel::ChordLaneMarks laneMarks {};
        laneMarks.fill (marks);
        ostrel::ChordStepOffline out;
        out.heldSteps = 99; // the call resets the record
        ostrel::chordStepOffline (context, step, laneMarks, out);
        return out;
    }
};

std::vector<int> notesOf (const ostrel::ChordStepOffline& r)
{
    return { r.notes.begin(), r.notes.begin() + r.noteCount };
}

} // namespace

namespace ostrel
{
bool operator== (const OpenNoteEvent& a, const OpenNoteEvent& b)
{
    return std::abs (a.time - b.time) < 1.0e-6 && a.on == b.on && a.pitch == b.pitch && a.velocity == b.velocity;
}

std::ostream& operator<< (std::ostream& out, const OpenNoteEvent& e)
{
    return out << (e.on ? "on " : "off ") << e.pitch << " v" << e.velocity << " @" << e.time;
}
} // namespace ostrel

TEST (ChordStepOffline, OutOfRangeStepsAndPatternsGiveAnEmptyRecord)
{
    for (const auto& [length, step] : std::vector<std::pair<int, int>> { { 16, -1 }, { 0, 0 }, { 129, 3 }, { -4, 2 } })
    {
        ChordClipRig rig;
        rig.block (0, 1);
        rig.snapshot->chordStepCount = length;
        const auto r = rig.at (step);
        EXPECT_TRUE (r.startsChord) << length << " " << step;
        EXPECT_EQ (r.heldSteps, 0);
        EXPECT_EQ (r.head, -1);
        EXPECT_EQ (r.noteCount, 0);
        EXPECT_EQ (r.couple, 0);
    }
}

TEST (ChordStepOffline, HeadsHoldsAndMutedHeads)
{
    ChordClipRig rig;
    rig.block (4, 3);
    rig.step (4).couple = 2;
    rig.step (7).slide = 1;

    const auto head = rig.at (16 + 4); // the second pass
    EXPECT_TRUE (head.startsChord);
    EXPECT_EQ (head.heldSteps, 3);
    EXPECT_TRUE (head.slidesOn);
    EXPECT_EQ (head.head, 4);
    EXPECT_EQ (notesOf (head), (std::vector<int> { 60, 64, 67 }));
    EXPECT_EQ (head.couple, 2);
    for (int s : { 5, 6, 7 })
    {
        const auto hold = rig.at (s);
        EXPECT_FALSE (hold.startsChord) << s;
        EXPECT_EQ (hold.heldSteps, 0);
        EXPECT_FALSE (hold.slidesOn);
        EXPECT_EQ (hold.head, 4);
        EXPECT_EQ (notesOf (hold), notesOf (head));
    }

    rig.step (4).mute = 1;
    const auto muted = rig.at (4);
    EXPECT_TRUE (muted.startsChord);
    EXPECT_EQ (muted.head, 4);
    EXPECT_EQ (muted.noteCount, 0);
    EXPECT_EQ (muted.couple, 2);
    EXPECT_EQ (rig.at (5).head, -1); // a hold after a muted head has no chord
}

TEST (ChordStepOffline, UnmarkedLanesWithoutThresholdOrPulsesNeverFire)
{
    // Every lane plays its steps as written (threshold and pulses 0); step 0 is marked for
    // "invert" and "retrig".
    ChordClipRig rig;
    rig.block (0, 0);
    rig.step (0).deviation[3] = 1;
    rig.step (0).deviation[5] = 1;

    const auto unmarked = rig.at (0, false);
    EXPECT_EQ (notesOf (unmarked), (std::vector<int> { 60, 64, 67 }));
    EXPECT_FALSE (unmarked.retrigFires);

    const auto marked = rig.at (0, true);
    EXPECT_EQ (notesOf (marked), (std::vector<int> { 64, 67, 72 })); // the first inversion
    EXPECT_TRUE (marked.retrigFires);
}

TEST (ChordStepOffline, CloseOpenNoteEndsAtTheEarlierTime)
{
    ostrel::OpenNoteState state;
    ostrel::closeOpenNote (state, 60, 8.0);
    EXPECT_TRUE (state.events.empty());

    state.open[60] = 7.5;
    ostrel::closeOpenNote (state, 60, 8.0);
    ASSERT_EQ (state.events.size(), 1u);
    EXPECT_EQ (state.events[0], (ostrel::OpenNoteEvent { 7.5, false, 60, 0 }));
    EXPECT_TRUE (state.open.empty());
}

TEST (ChordClipRender, GateSlideAndHeldOverNotes)
{
    using E = ostrel::OpenNoteEvent;
    struct Case
    {
        const char* name;
        float length;
        bool slideOnLastHold;
        bool mutedHoldAfter;
        double end;
    };
    // A head and three holds: 3 + the gate factor (0.60 + 0.7 x 0.5 = 0.95 at 50 %), or 3 + 1.002
    // above 75 % or with slide on the last hold. The next step's start ends a note that runs on
    // into it, unless that step is a hold that changes nothing (muted, so not part of the run).
    for (const auto& c : { Case { "gate 50", 50.0f, false, false, 3.95 }, Case { "gate 0", 0.0f, false, false, 3.6 },
                           Case { "gate 90", 90.0f, false, false, 4.0 }, Case { "slide", 50.0f, true, false, 4.0 },
                           Case { "gate 90, muted hold", 90.0f, false, true, 4.002 },
                           Case { "slide, muted hold", 50.0f, true, true, 4.002 } })
    {
        ChordClipRig rig;
        rig.settings.lengthPercent = c.length;
        rig.block (0, 3);
        rig.step (3).slide = c.slideOnLastHold ? 1 : 0;
        rig.step (4).hold = c.mutedHoldAfter ? 1 : 0;
        const auto events = rig.render (16);
        const std::vector<E> expected { { 0, true, 60, 80 },     { 0, true, 64, 80 },     { 0, true, 67, 80 },
                                        { c.end, false, 60, 0 }, { c.end, false, 64, 0 }, { c.end, false, 67, 0 } };
        EXPECT_EQ (events, expected) << c.name;
    }

    // C major then A minor (57, 60, 64) on the next step. Above 75 % the shared 60 and 64 sound
    // on; 67 stops where the second chord starts, 57 is struck; the muted step after ends them.
    // At 50 % the first chord stops at 0.95 and the second is struck whole.
    for (const float length : { 90.0f, 50.0f })
    {
        ChordClipRig rig;
        rig.settings.lengthPercent = length;
        rig.block (0, 0);
        rig.block (1, 0);
        rig.step (1).key = 9;
        rig.step (1).octave = 2;
        rig.step (1).intervals.intervals = { 3, 7 };
        rig.step (1).accent = 1;
        const auto events = rig.render (4);
        const std::vector<E> legato { { 0, true, 60, 80 }, { 0, true, 64, 80 }, { 0, true, 67, 80 },
                                      { 1, false, 67, 0 }, { 1, true, 57, 100 }, { 2, false, 57, 0 },
                                      { 2, false, 60, 0 }, { 2, false, 64, 0 } };
        const std::vector<E> struck { { 0, true, 60, 80 },      { 0, true, 64, 80 },      { 0, true, 67, 80 },
                                      { 0.95, false, 60, 0 },   { 0.95, false, 64, 0 },   { 0.95, false, 67, 0 },
                                      { 1, true, 57, 100 },     { 1, true, 60, 100 },     { 1, true, 64, 100 },
                                      { 1.95, false, 57, 0 },   { 1.95, false, 60, 0 },   { 1.95, false, 64, 0 } };
        EXPECT_EQ (events, length > 75.0f ? legato : struck) << length;
    }
}

TEST (ChordClipRender, VelocityFollowsTheAccentAndChordVelocity)
{
    ChordClipRig rig;
    rig.settings.velocityPercent = 50.0f;
    rig.block (0, 1);
    rig.block (4, 0);
    rig.step (4).accent = 1;
    rig.block (8, 0);
    rig.settings.lengthPercent = std::numeric_limits<float>::quiet_NaN(); // missing: 50 %
    std::vector<int> velocities;
    for (const auto& e : rig.render (16))
        if (e.on)
            velocities.push_back (e.velocity);
    EXPECT_EQ (velocities, (std::vector<int> { 50, 50, 50, 100, 100, 100, 50, 50, 50 }));
}

TEST (ChordClipRender, OneStepPatternStrikesEveryStepAndAMutedHoldEndsTheChord)
{
    ChordClipRig rig;
    rig.snapshot->chordStepCount = 1;
    rig.settings.lengthPercent = 90.0f; // legato, but a one-step pattern strikes again
    rig.step (0).mute = 0;
    int ons = 0;
    for (const auto& e : rig.render (3))
        ons += e.on ? 1 : 0;
    EXPECT_EQ (ons, 9);

    ChordClipRig held;
    held.block (0, 3);
    held.step (2).mute = 1; // the run of holds stops before step 2: 1 + 0.95
    const auto events = held.render (16);
    ASSERT_EQ (events.size(), 6u);
    EXPECT_NEAR (events[3].time, 1.95, 1.0e-6);
}

TEST (ChordClipRender, SlicedRenderGivesTheWholeRender)
{
    ChordClipRig rig;
    rig.block (0, 2);
    rig.block (5, 4);
    rig.step (9).slide = 1;
    rig.block (12, 3);
    const auto whole = rig.render (64);

    ex::ChordClipRender sliced;
    ex::startChordClipRender (sliced, rig.context, rig.settings, 64);
    int calls = 0;
    while (! ex::renderChordClipSteps (sliced, rig.context, sliced.cursor + 5))
        ++calls;
    EXPECT_EQ (calls, 12); // 64 steps in slices of 5: the 13th call completes
    EXPECT_EQ (sliced.notes.events, whole);
}

//==============================================================================
TEST (ChordClipParity, OfflineNotesMatchTheChordStage)
{
    chordtest::ChordRig stage;
    ChordClipRig offline;
    for (auto* snapshot : { stage.snapshot.get(), offline.snapshot.get() })
    {
        auto& s = *snapshot;
        for (auto& step : s.chordSteps)
            step.mute = 1;
        auto set = [&] (int i, auto&& edit)
        {
            s.chordSteps[(size_t) i].mute = 0;
            edit (s.chordSteps[(size_t) i]);
        };
        set (0, [] (auto& st) { st.accent = 1; });
        set (1, [] (auto& st) { st.hold = 1; });
        set (2, [] (auto& st) { st.hold = 1; st.deviation[5] = 1; }); // struck again on the hold
        set (3, [] (auto& st) { st.key = 5; st.inversion = 1; st.slide = 1; });
        set (4, [] (auto& st) { st.key = 9; st.octave = 2; st.intervals.intervals = { 3, 7 }; });
        set (6, [] (auto& st) { st.key = 7; st.deviation[3] = 1; st.deviation[1] = 1; }); // inverted, a seventh
        set (7, [] (auto& st) { st.hold = 1; });
        set (9, [] (auto& st) { st.key = 2; st.octave = 4; st.couple = 1; });
        set (10, [] (auto& st) { st.hold = 1; st.slide = 1; });
        set (11, [] (auto& st) { st.key = 2; st.octave = 4; st.intervals.intervals = { 3, 7 }; });
        set (14, [] (auto& st) { st.key = 11; st.octave = 1; st.intervals.count = 3; st.intervals.intervals = { 4, 7, 10 }; });
        set (15, [] (auto& st) { st.hold = 1; });
        s.chordDevPresentMask = (std::uint8_t) ((1u << 1) | (1u << 3) | (1u << 5));
    }

    for (const float length : { 50.0f, 90.0f, 20.0f })
    {
        SCOPED_TRACE (length);
        chordtest::ChordRig rig;
        *rig.snapshot = *stage.snapshot;
        rig.lengthPercent = length;
        rig.velocityPercent = 70.0f;
        rig.run (2 * 16 * chordtest::samplesPerStep, 512);

        offline.settings.lengthPercent = length;
        offline.settings.velocityPercent = 70.0f;
        const auto events = offline.render (32);

        constexpr std::int64_t window = 2 * 16 * chordtest::samplesPerStep;
        std::vector<chordtest::Ev> played, rendered;
        for (const auto& e : rig.events)
            if (e.time < window - chordtest::samplesPerStep)
                played.push_back ({ e.time, e.status & 0xf0, e.key, (e.status & 0xf0) == 0x90 ? e.velocity : 0 });
        for (const auto& e : events)
        {
            const auto sample = (std::int64_t) std::llround (e.time * chordtest::samplesPerStep);
            if (sample < window - chordtest::samplesPerStep)
                rendered.push_back ({ sample, e.on ? 0x90 : 0x80, e.pitch, e.velocity });
        }
        // The stage ends a note struck again one sample before the strike, the render at the strike.
        for (auto& e : played)
            if (e.status == 0x80
                && std::any_of (played.begin(), played.end(),
                                [&e] (const chordtest::Ev& o) { return o.status == 0x90 && o.key == e.key && o.time == e.time + 1; }))
                ++e.time;
        auto order = [] (const chordtest::Ev& a, const chordtest::Ev& b)
        { return std::tie (a.time, a.key, a.status) < std::tie (b.time, b.key, b.status); };
        std::sort (played.begin(), played.end(), order);
        std::sort (rendered.begin(), rendered.end(), order);
        ASSERT_EQ (rendered.size(), played.size());
        ASSERT_GT (played.size(), 20u);
        for (size_t i = 0; i < played.size(); ++i)
        {
            EXPECT_EQ (rendered[i].status, played[i].status) << i;
            EXPECT_EQ (rendered[i].key, played[i].key) << i;
            EXPECT_EQ (rendered[i].velocity, played[i].velocity) << i;
            EXPECT_LE (std::abs (rendered[i].time - played[i].time), 1) << i << " key " << played[i].key;
        }
    }
}

namespace
{
/** The follow the chord stage leaves, as plain values. */
ostrel::ChordFollowValues followOf (const ostrel::ChordStage& stage)
{
    const auto& f = stage.follow();
    return { f.active.load(), f.shift.load(), f.shiftActive.load(), f.mode.load(), f.stamp.load() };
}
} // namespace

TEST (ChordFollowParity, TheOfflineTrackLeavesTheFollowAndKeysTheStageLeaves)
{
    // Four chords and their holds, each couple mode on the heads in turn (0 reads the part's scale
    // source), a muted head and a muted step between; after every chord step the track's follow
    // and user keys equal the stage's, on a pattern played twice.
    for (const int scaleSource : { 0, 1, 2 })
        for (const int couple : { 0, 1, 2, 3, 4, 5, 6 })
        {
            SCOPED_TRACE (testing::Message() << "source " << scaleSource << " couple " << couple);
            chordtest::ChordRig rig;
            auto& s = *rig.snapshot;
            s.scaleSource = scaleSource;
            s.chordGenScale = 2;
            for (auto& step : s.chordSteps)
                step = {};
            const auto head = [&s] (int i, int key, std::initializer_list<int> intervals, int stepCouple)
            { chordtest::setChordHead (s, i, key, intervals, stepCouple); };
            head (0, 0, { 4, 7 }, couple);
            s.chordSteps[1].hold = 1;
            head (2, 5, { 4, 7 }, (couple + 1) % 7);
            s.chordSteps[3].mute = 1;
            head (4, 9, { 3, 7 }, couple);
            s.chordSteps[5].hold = 1;
            head (6, 7, { 4, 7, 10 }, (couple + 5) % 7);
            s.chordSteps[6].mute = 1;
            s.chordSteps[7].hold = 1;
            for (int i = 8; i < 16; ++i)
                head (i, i, { 4, 7 }, (couple + i) % 7);
            rig.scale.inEffect = { 0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11 };

            ChordClipRig offline;
            *offline.snapshot = s;
            ostrel::ChordFollowTrack track;
            ostrel::startChordFollowTrack (track, *offline.snapshot, rig.scale.inEffect, false);

            for (int step = 0; step < 32; ++step)
            {
                rig.run (chordtest::samplesPerStep, chordtest::samplesPerStep);
                ostrel::advanceChordFollowTrack (track, offline.context, &rig.rows, step);
                SCOPED_TRACE (step);
                const auto played = followOf (*rig.stage);
                EXPECT_EQ (track.follow.active, played.active);
                EXPECT_EQ (track.follow.shift, played.shift);
                EXPECT_EQ (track.follow.shiftActive, played.shiftActive);
                EXPECT_EQ (track.follow.mode, played.mode);
                EXPECT_EQ (track.follow.stamp, played.stamp);
                EXPECT_EQ (track.scale.inEffect, rig.scale.inEffect);
                EXPECT_EQ (track.scale.temporary, rig.scale.temporary);
            }
        }

    // A muted chord part leaves the line alone.
    ChordClipRig offline;
    offline.snapshot->chordSteps[0].mute = 0;
    offline.snapshot->chordSteps[0].couple = 1;
    ostrel::ChordFollowTrack track;
    ostrel::startChordFollowTrack (track, *offline.snapshot, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, true);
    ostrel::advanceChordFollowTrack (track, offline.context, nullptr, 15);
    EXPECT_FALSE (track.follow.active);
    EXPECT_FALSE (track.scale.temporary);
}
