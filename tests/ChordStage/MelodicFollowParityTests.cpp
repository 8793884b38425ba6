// The melodic clip of a clip job against what the melodic stage plays while the chord stage runs
// before it in every block, as the engine's audio callback does: one record, the melodic line
// following the chords under each follow kind. The stages place events on samples (6000 a step),
// the clip in quarter notes; every note of the clip lies within two samples of the stage's. Then
// what the stages play under a root-coupled chord, worked by hand.

#include "Sequencer/LaneFiring.h"
#include "Sequencer/MelodicStage.h"
#include "Service/Export/ClipRenderJob.h"

#include "ChordStageTestSupport.h"
#include "MelodicStageRig.h"

#include <gtest/gtest.h>

namespace melodicfollowparity
{
using namespace ostrel;
using chordtest::samplesPerStep;

constexpr int patternSteps = 16;

/** The chord stage and then the melodic stage on one record, block by block. The melodic stage
    keeps its notes apart from the chord rig's, so that only its own events are compared. */
struct FollowRig
{
    chordtest::ChordRig chords;
    EngineSnapshot& snapshot = *chords.snapshot;
    stagetest::MelodicStageParts melodic;
    std::vector<chordtest::Ev> melodicEvents;

    void block (int n)
    {
        const auto start = chords.sampleCounter;
        chords.block (n); // the chord stage first, as in the engine

        melodic.midi.clear();
        melodic.cursor = {};
        // The keys the chord stage left are the melodic line's user keys.
        const stagetest::MelodicSources sources { &snapshot, &chords.names, &chords.partIds, melodic.trigs.get(),
                                                  &chords.rows, &chords.scale.inEffect };
        stagetest::MelodicBlock b (sources, melodic, stagetest::gridContext (start, n, patternSteps, samplesPerStep), start, n);
        b.environment.followActive = chords.stage->follow().active.load();
        b.environment.followShift = chords.stage->follow().shift.load();
        b.process (melodic);

        const auto played = stagetest::eventsOf (melodic.midi, start);
        melodicEvents.insert (melodicEvents.end(), played.begin(), played.end());
    }
};

/** A melodic note as the comparison sees it: on and off at their samples. */
struct PlayedNote
{
    std::int64_t on, off;
    int key, velocity;
};

std::vector<PlayedNote> notesOfEvents (const std::vector<chordtest::Ev>& events, std::int64_t before)
{
    std::vector<PlayedNote> notes;
    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& e = events[i];
        if ((e.status & 0xf0) != 0x90 || e.velocity == 0 || e.time >= before)
            continue;
        std::int64_t off = -1;
        for (size_t j = i + 1; j < events.size() && off < 0; ++j)
            if (events[j].key == e.key && ((events[j].status & 0xf0) == 0x80 || events[j].velocity == 0))
                off = events[j].time;
        notes.push_back ({ e.time, off, e.key, e.velocity });
    }
    std::sort (notes.begin(), notes.end(), [] (const PlayedNote& a, const PlayedNote& b)
               { return std::tie (a.on, a.key) < std::tie (b.on, b.key); });
    return notes;
}

std::vector<PlayedNote> notesOfClip (const Service::MidiClip& clip)
{
    const double samplesPerQuarter = samplesPerStep / 0.25;
    std::vector<PlayedNote> notes;
    for (const auto& n : clip.notes)
        notes.push_back ({ std::llround (n.start * samplesPerQuarter), std::llround ((n.start + n.length) * samplesPerQuarter),
                           n.note, n.velocity });
    std::sort (notes.begin(), notes.end(), [] (const PlayedNote& a, const PlayedNote& b)
               { return std::tie (a.on, a.key) < std::tie (b.on, b.key); });
    return notes;
}

/** The job's melodic clip of one pattern loop over a copy of the record. */
Service::MidiClip renderMelodicClip (const FollowRig& rig, const std::array<int, 12>& userKeys)
{
    Service::Export::ClipJobInputs inputs;
    inputs.snapshot = std::make_unique<EngineSnapshot> (rig.snapshot);
    inputs.context.snapshot = inputs.snapshot.get();
    inputs.context.names = &rig.chords.names;
    inputs.context.partLaneIds = &rig.chords.partIds;
    inputs.context.snapshotPinned = true;
    inputs.scaleRows = rig.chords.rows;
    inputs.userKeys = userKeys;
    inputs.distribution.baseChannels = { std::clamp (rig.snapshot.channelA, 1, 16), std::clamp (rig.snapshot.channelB, 1, 16) };

    Service::Export::ClipRequest request;
    request.includeRhythm = request.includeChord = false;
    request.combineMelodic = true;
    request.bars = 1; // 16 sixteenth steps in 4/4
    Service::Export::ClipRenderResult initial;
    Service::Export::ClipRenderJob job (request, std::move (inputs), std::move (initial));
    EXPECT_TRUE (job.render (0.0));
    const auto result = job.takeResult();
    EXPECT_EQ (result.clips.size(), 1u) << result.messages.joinIntoString ("|");
    return result.clips.empty() ? Service::MidiClip {} : result.clips.front();
}

TEST (MelodicFollowParity, TheClipFollowsTheChordsAsTheStagePlaysThem)
{
    namespace mf = melodicfollowparity;
    // A line over the whole octave, so every re-keying shows: keys 0..11 on steps 0..11, then
    // steps 12..15 on keys 1, 6, 8, 10. Chords: C major held for a step, F major, a muted step,
    // A minor held, G seventh, then one chord a step, each head with its own follow kind.
    for (const int scaleSource : { 0, 2 })
        for (const int couple : { 0, 1, 2, 3, 4, 5, 6 })
        {
            SCOPED_TRACE (testing::Message() << "scale source " << scaleSource << ", follow kind " << couple);
            mf::FollowRig rig;
            auto& s = rig.snapshot;
            s.speed = 4.0f;   // melodic steps of a sixteenth
            s.chordSpeed = 7; // chord steps of a sixteenth: one chord step a melodic step
            s.timeSigNumerator = s.timeSigDenominator = 4;
            s.scaleSource = scaleSource;
            s.chordGenScale = 2;
            s.scaleMode = 2;
            s.scaleKey = 0;
            s.pattern.stepCount = s.antiPattern.stepCount = mf::patternSteps;
            s.noteLength = 50;
            s.noteVelocity = 80;
            s.channelA = 1;
            s.channelB = 2;
            s.swing = 50.0f;
            s.swingGrid = 1;
            const int keys[mf::patternSteps] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 6, 8, 10 };
            for (auto* side : { &s.pattern, &s.antiPattern })
                for (int i = 0; i < mf::patternSteps; ++i)
                {
                    auto& step = side->steps[(size_t) i];
                    step[muteLane] = 0;
                    step[keyLane] = keys[i];
                    step[octaveLane] = 1;
                    step[melodicColumn::prob] = 100;
                    step[melodicColumn::ratA] = 1;
                    step[melodicColumn::ratB] = 1;
                }

            for (auto& step : s.chordSteps)
                step = {};
            const auto head = [&s] (int i, int key, std::initializer_list<int> intervals, int kind)
            { chordtest::setChordHead (s, i, key, intervals, kind); };
            head (0, 0, { 4, 7 }, couple);
            s.chordSteps[1].hold = 1;
            head (2, 5, { 4, 7 }, couple);
            s.chordSteps[3].mute = 1;
            head (4, 9, { 3, 7 }, couple);
            s.chordSteps[5].hold = 1;
            head (6, 7, { 4, 7, 10 }, couple);
            for (int i = 7; i < mf::patternSteps; ++i)
                head (i, (i * 5) % 12, { 3, 7 }, (couple + i) % 7);
            const std::array<int, 12> userKeys { 0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11 };
            rig.chords.scale.inEffect = userKeys;

            const auto clip = mf::renderMelodicClip (rig, userKeys);

            // Two loops through the stages, so every note of the first loop has ended.
            for (std::int64_t left = 2 * mf::patternSteps * samplesPerStep; left > 0; left -= 512)
                rig.block ((int) std::min<std::int64_t> (512, left));
            const auto played = mf::notesOfEvents (rig.melodicEvents, mf::patternSteps * samplesPerStep);
            const auto rendered = mf::notesOfClip (clip);

            ASSERT_EQ (played.size(), (size_t) mf::patternSteps);
            ASSERT_EQ (rendered.size(), played.size());
            for (size_t i = 0; i < played.size(); ++i)
            {
                SCOPED_TRACE (i);
                EXPECT_EQ (rendered[i].key, played[i].key);
                EXPECT_EQ (rendered[i].velocity, played[i].velocity);
                EXPECT_LE (std::abs (rendered[i].on - played[i].on), 2);
                EXPECT_LE (std::abs (rendered[i].off - played[i].off), 2);
            }
        }
}

TEST (MelodicFollow, TransposeOnlyMovesTheMelodyTheShorterWay)
{
    // A chord on step 0 coupled "Transpose Only" (5) and a melodic step 0 on key 0, octave 1
    // (note 36, on its own no re-keying and no scale). The melody moves by the chord root's
    // distance from the chord root key, taken between a fifth down and a tritone up: a chord on
    // the fifth takes the line down 5 semitones, not up 7.
    struct Case
    {
        int rootKey, chordKey, expectedNote;
    };
    const Case cases[] = {
        { 0, 0, 36 }, { 0, 5, 41 }, { 0, 6, 42 }, { 0, 7, 31 }, { 0, 11, 35 },
        { 2, 9, 31 }, // A over the root key D is its fifth as well
        { 2, 1, 35 }, // C# over D: a semitone down
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "root key " << c.rootKey << ", chord on " << c.chordKey);
        melodicfollowparity::FollowRig rig;
        auto& s = rig.snapshot;
        s.chordRootKey = c.rootKey;
        s.chordSteps[0].key = c.chordKey;
        s.chordSteps[0].couple = 5;
        s.noteRootKey = 12; // "None"
        s.scaleMode = 0;
        s.scaleKey = 11;
        s.noteLength = 50;
        s.noteVelocity = 80;
        s.channelA = 1;
        s.channelB = 2;
        for (auto& step : s.pattern.steps)
        {
            step[muteLane] = 1;
            step[melodicColumn::prob] = 100;
            step[melodicColumn::ratA] = 1;
            step[melodicColumn::ratB] = 1;
        }
        s.pattern.steps[0][muteLane] = 0;
        s.pattern.steps[0][octaveLane] = 1;
        rig.block (512);
        ASSERT_FALSE (rig.melodicEvents.empty());
        EXPECT_EQ (rig.melodicEvents[0], (chordtest::Ev { 0, 0x90, c.expectedNote, 80 }));
    }
}
} // namespace melodicfollowparity
