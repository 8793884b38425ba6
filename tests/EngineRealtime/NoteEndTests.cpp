// Every note the engine starts is ended by its own countdown: through tempo changes, ratchets,
// chords struck and let go, parts striking one key on one channel, and a stop, with no
// release-all to sweep up a note the countdown lost.

#include "EngineRealtimeSupport.h"
#include "NoteIndexCheck.h"

#include <algorithm>
#include <random>

namespace
{
using namespace enginert;

struct NoteEndPhase
{
    const char* name;
    double tempo;
    int blockLength; // 0: lengths that vary from block to block
    std::int64_t samples;
};
} // namespace

TEST (EngineRealtimeNoteEnd, EveryNoteEndsByItsCountdownThroughTempoChangesAndAStop)
{
    constexpr int maxLength = 1024;
    DensePlayRig rig ({ .steps = 32, .passes = 4, .allParts = true, .maxBlock = maxLength });
    ASSERT_TRUE (rig.restored);
    auto& engine = rig.engine;
    auto& head = rig.head;

    long unindexedBlocks = 0;
    int firstUnindexed = -1;
    std::mt19937 random (31);

    auto playFor = [&] (int blockLength, std::int64_t samples)
    {
        for (std::int64_t end = rig.played + samples; rig.played < end;)
        {
            const int n = blockLength > 0 ? blockLength : std::uniform_int_distribution<int> (1, maxLength) (random);
            rig.process (n);

            if (const int key = noteindex::firstUnindexedSoundingKey (engine.scheduledNotes); key >= 0 && unindexedBlocks++ == 0)
                firstUnindexed = key;

            rig.advance (n);
        }
    };

    // A host's tempo changes land while notes and second strikes are under way; the position
    // carries on from where the last tempo left it.
    const NoteEndPhase phases[] = { { "120 bpm", 120.0, 64, 48000 },
                                    { "faster", 173.0, 0, 48000 },
                                    { "slower", 61.5, 333, 48000 },
                                    { "back", 120.0, 512, 24000 } };
    for (const auto& phase : phases)
    {
        SCOPED_TRACE (phase.name);
        const double quarters = head.startQuarters + (double) head.sample * head.tempo / (60.0 * rate);
        head.tempo = phase.tempo;
        head.locate (quarters);
        playFor (phase.blockLength, phase.samples);
    }
    const auto& checker = rig.checker;
    const auto onsPlayed = checker.noteOns;

    // Stop; the longest note the dense state holds is well under ten seconds.
    head.playing = false;
    playFor (512, 10 * 48000);

    EXPECT_GT (onsPlayed, 500) << "the state played";
    EXPECT_EQ (checker.problemCount, 0) << describe (checker);
    EXPECT_EQ (checker.soundingKeys(), 0) << "every key started was ended";
    EXPECT_EQ (unindexedBlocks, 0) << "first: channel index * 128 + key = " << firstUnindexed;

    const auto& table = engine.scheduledNotes;
    for (int c = 0; c < Service::midiChannelCount; ++c)
        for (int k = 0; k < Service::midiKeyCount; ++k)
            EXPECT_FALSE (table[c][k].isSounding()) << "channel index " << c << " key " << k;
    EXPECT_TRUE (std::all_of (std::begin (table.soundingIndex), std::end (table.soundingIndex),
                              [] (std::uint64_t word) { return word == 0; }))
        << "the countdown dropped every key whose note ended";
}
