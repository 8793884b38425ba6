// A rhythm voice that holds a frozen melodic line, played through the built plug-in: each hit
// sounds its own stored note, velocity and length rather than the voice's drum note. At 48 kHz
// and 120 bpm a sixteenth-note step is 48000 x 60 / 120 / 4 = 6000 samples.

#include "PlaybackFixture.h"

namespace ostrel::hosttests
{
namespace
{
constexpr int frozenOn = 0x99, frozenOff = 0x89; // the rhythm channel, 10
} // namespace

TEST_F (PlaybackTest, AFrozenMelodicLineSoundsItsOwnNotesFromItsVoice)
{
    // Voice 4 as a melodic freeze leaves it: labelled, marked frozen, the line's first note as the
    // voice's note, and every hit carrying its note, velocity and length (per cent of a step).
    const VoiceSpec frozen { 4, 60, "label=\"FRZA\" frozen=\"1\"",
                             { { 0, "trig=\"1\" note=\"60\" vel=\"100\" len=\"100\"" },
                               { 4, "trig=\"1\" note=\"64\" vel=\"80\" len=\"50\"" },
                               { 8, "trig=\"1\" note=\"67\" vel=\"110\" len=\"200\"" } } };
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, { frozen })));
    const auto notes = play (0.0, 96000);

    // Step 0 for a full step (0 to 6000), step 4 for half a step (24000 to 27000), step 8 for two
    // steps (48000 to 60000).
    const std::vector<Note> expected {
        { 0, frozenOn, 60, 100 },     { 6000, frozenOff, 60, 0 },  { 24000, frozenOn, 64, 80 },
        { 27000, frozenOff, 64, 0 },  { 48000, frozenOn, 67, 110 }, { 60000, frozenOff, 67, 0 },
    };
    EXPECT_EQ (notes, expected);
}
} // namespace ostrel::hosttests
