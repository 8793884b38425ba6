// The demo sound heard through the whole engine, where the instance has an audio output (our
// standalone app): the rhythm part's hits sound in the stereo output, and nothing else does.
//
// At 48 kHz and 120 bpm a sixteenth-note step lasts 48000 x 60 / 120 / 4 = 6000 samples. Voice 0
// hits steps 4 and 12, voice 2 step 8 of a 16-step pattern: the hits follow each other 24000
// samples apart, and the pattern repeats after 16 x 6000 = 96000 samples. The standalone clock
// reports each block's position as the one at its end, so the test takes the hits where the engine
// sends their notes and holds the audio against those.

#include "EngineRealtimeSupport.h"
#include "DenseState.h"

#include "support/AllocationCounter.h"

#include <functional>

using namespace enginert;

namespace
{
constexpr int stepSamples = 6000;
constexpr std::int64_t runSamples = 126000;

/** The hits' distances from the first (step 4): steps 8 and 12, then step 4 of the next pass. */
const std::vector<std::int64_t> hitDistances { 0, 4 * stepSamples, 8 * stepSamples, 16 * stepSamples };

struct Run
{
    std::vector<float> left, right;
    std::vector<std::int64_t> noteOns;
    long allocations = 0;
    MidiChecker checker;
};

/** Plays the pattern from the standalone transport's start with the demo sound on or off. */
/** A melodic note at step 0 (key 0, octave 2: note 48 on channel 1) and a C major chord at step 0
    of a 16-step chord part (channel 3), every other step a rest and every lane as written; no
    drums. */
void useMelodicAndChord (juce::ValueTree& tree)
{
    auto melodic = tree.getChildWithName ("melodic");
    for (auto side : melodic)
    {
        auto first = side.getChild (0);
        first.removeProperty ("mute", nullptr);
        first.setProperty ("key", 0, nullptr);
        first.setProperty ("octave", 2, nullptr);
    }

    tree.removeChild (tree.getChildWithName ("chord"), nullptr);
    juce::ValueTree chord ("chord");
    juce::ValueTree pattern ("pattern");
    for (int s = 0; s < 16; ++s)
        pattern.appendChild (s == 0 ? juce::ValueTree ("step").setProperty ("key", 0, nullptr).setProperty ("octave", 3, nullptr)
                                                               .setProperty ("intervals", "4,7", nullptr)
                                    : juce::ValueTree ("step").setProperty ("mute", true, nullptr),
                             nullptr);
    chord.appendChild (pattern, nullptr);
    tree.appendChild (chord, nullptr);

    for (const char* lane : { "MUTE", "DEVICE", "ACCENT", "SLIDE", "RATCHET", "LENGTH", "OCTAVE", "PATTERN", "KEY",
                              "VELOCITY", "ENTROPY" })
    {
        densestate::setParam (tree, juce::String (lane) + ":THRESHOLD", 0);
        densestate::setParam (tree, juce::String (lane) + ":PULSES", 0);
    }
    densestate::setParam (tree, "CHORD:SPEED", 7);
    densestate::setParam (tree, "CHORD:CHANNEL", 3);
}

/** The standalone app playing from its transport's start with the demo sound on or off, block
    by block: the drums of the table above alone, or the melodic note and chord above. */
struct Player
{
    Player (bool demoOn, int blockLengthToUse, bool drumsOnly)
        : blockLength (blockLengthToUse), buffer (2, blockLengthToUse)
    {
        EXPECT_EQ (processor->getTotalNumOutputChannels(), 2) << "the standalone app has a stereo output";

        tree = savedTree (*processor);
        addEmptyMelodic (tree, 16);
        if (drumsOnly)
        {
            // The fresh state's chord and melodic parts would sound too; only the drums are listened to.
            tree.removeChild (tree.getChildWithName ("chord"), nullptr);
            densestate::setParam (tree, "MELODIC:MUTE", 1);
            addRhythm (tree, 16, { { 0, { 4, 12 } }, { 2, { 8 } } });
        }
        else
        {
            useMelodicAndChord (tree);
            addRhythm (tree, 16, {});
        }
        setDemoSound (tree, demoOn);
        EXPECT_TRUE (restore (*processor, tree));
        EXPECT_EQ (engine.demoSoundOn.load(), demoOn);

        processor->setRateAndBufferSizeDetails (rate, blockLength);
        processor->prepareToPlay (rate, blockLength);
        engine.updateBpm (120.0);
        engine.publishEngineSnapshot_ (false);
        engine.requestPlay();
        midi.ensureSize (1 << 16);
    }

    /** Plays whole blocks until at least `end` samples have been played, or until stop holds. */
    template <typename Stop>
    void playUntil (std::int64_t end, Stop&& stop)
    {
        while (played < end && ! stop())
        {
            // The app mutes its audio input, so each block arrives silent.
            buffer.clear();

            allocationCounter::arm();
            processor->processBlock (buffer, midi);
            run.allocations += allocationCounter::disarm();

            run.checker.check (midi, blockLength, played);
            for (const auto metadata : midi)
                if (metadata.getMessage().isNoteOn())
                    run.noteOns.push_back (played + metadata.samplePosition);
            midi.clear();

            run.left.insert (run.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockLength);
            run.right.insert (run.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockLength);
            played += blockLength;
        }
    }

    void playUntil (std::int64_t end)
    {
        playUntil (end, [] { return false; });
    }

    std::unique_ptr<OstrelProcessor> processor = makeStandaloneProcessor();
    OstrelEngine& engine = processor->engine;
    juce::ValueTree tree;
    const int blockLength;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::int64_t played = 0;
    Run run;
};

Run play (bool demoOn, int blockLength, bool drumsOnly = true)
{
    Player player (demoOn, blockLength, drumsOnly);
    player.playUntil (runSamples);
    return std::move (player.run);
}

float peak (const std::vector<float>& samples, std::int64_t from, std::int64_t to)
{
    float most = 0.0f;
    for (auto i = std::max<std::int64_t> (from, 0); i < std::min<std::int64_t> (to, (std::int64_t) samples.size()); ++i)
        most = std::max (most, std::abs (samples[(size_t) i]));
    return most;
}
} // namespace

struct EngineRealtimeDemoSound : ::testing::TestWithParam<int>
{
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (EngineRealtimeDemoSound, RhythmHitsSoundInTheStereoOutputAndNothingElseDoes)
{
    const int blockLength = GetParam();
    const auto run = play (true, blockLength);

    ASSERT_EQ (run.noteOns.size(), hitDistances.size());
    const auto first = run.noteOns.front();
    for (size_t i = 0; i < hitDistances.size(); ++i)
        EXPECT_EQ (run.noteOns[i] - first, hitDistances[i]) << "hit " << i;
    EXPECT_GE (first, 4 * stepSamples - blockLength) << "step 4 plays no earlier than one block before its time";
    EXPECT_LT (first, 5 * stepSamples);
    EXPECT_EQ (run.checker.problemCount, 0) << describe (run.checker);
    EXPECT_EQ (run.allocations, 0) << "the callback with the demo sound allocates nothing";

    for (const auto* channel : { &run.left, &run.right })
    {
        const auto& samples = *channel;
        ASSERT_EQ ((std::int64_t) samples.size(), (runSamples + blockLength - 1) / blockLength * blockLength);

        for (size_t i = 0; i < samples.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (samples[i])) << "sample " << i;
            ASSERT_LE (std::abs (samples[i]), 1.0f) << "sample " << i;
        }

        EXPECT_EQ (peak (samples, 0, first), 0.0f) << "silent before the first hit";

        // Each hit is heard at once (above -20 dBFS within 1000 samples), and well above the tail
        // of the hits before it: the sound starts at the hit, not somewhere near it.
        for (const auto hit : run.noteOns)
        {
            SCOPED_TRACE (hit);
            const auto after = peak (samples, hit, hit + 1000);
            EXPECT_GT (after, 0.1f);
            EXPECT_GT (after, 10.0f * peak (samples, hit - 1000, hit));
        }
    }
}

TEST_P (EngineRealtimeDemoSound, WithTheDemoSoundOffTheOutputStaysSilentWhileTheHitsPlay)
{
    const auto run = play (false, GetParam());

    EXPECT_EQ (run.noteOns.size(), hitDistances.size()) << "the hits still go out as MIDI";
    EXPECT_EQ (run.allocations, 0);
    EXPECT_EQ (peak (run.left, 0, runSamples), 0.0f);
    EXPECT_EQ (peak (run.right, 0, runSamples), 0.0f);
}

TEST_P (EngineRealtimeDemoSound, MelodicAndChordVoicesSoundFromTheirFirstNote)
{
    const auto run = play (true, GetParam(), false);

    // Per pass: the melodic note and the three chord notes.
    ASSERT_GE (run.noteOns.size(), 4u);
    EXPECT_EQ (run.checker.problemCount, 0) << describe (run.checker);
    EXPECT_EQ (run.allocations, 0);
    const auto first = run.noteOns.front();
    for (const auto* channel : { &run.left, &run.right })
    {
        for (size_t i = 0; i < channel->size(); ++i)
        {
            ASSERT_TRUE (std::isfinite ((*channel)[i])) << "sample " << i;
            ASSERT_LE (std::abs ((*channel)[i]), 1.0f) << "sample " << i;
        }
        EXPECT_EQ (peak (*channel, 0, first), 0.0f);
        EXPECT_GT (peak (*channel, first, first + 4000), 0.01f);
    }
}

// Switched off while the melodic note and the chord sound, the voices let go: the melodic
// voices and the synth's fast release both fall by e per 12 ms, so 5 ms on they still sound at
// two thirds of their level (exp (-5 / 12)), and 150 ms on they are below exp (-150 / 12), under
// the thresholds where a voice falls silent; the delays and reverbs are cleared with them. Switched on again before the next note,
// nothing from before comes back. A restored state whose demo sound is off does the same.
TEST_P (EngineRealtimeDemoSound, SwitchedOffTheVoicesFadeAndSwitchedOnNothingOldReturns)
{
    struct Way
    {
        const char* name;
        std::function<void (Player&)> switchOff;
    };
    const Way ways[] = {
        { "the switch", [] (Player& player) { player.engine.setSoundDemo (false); } },
        { "a restored state with the demo sound off",
          [] (Player& player)
          {
              auto tree = player.tree.createCopy();
              setDemoSound (tree, false);
              EXPECT_TRUE (restore (*player.processor, tree));
          } },
    };

    constexpr std::int64_t ms = (std::int64_t) rate / 1000;
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        Player player (true, GetParam(), false);
        const auto& run = player.run;
        auto loudest = [&run] (std::int64_t from, std::int64_t to)
        { return std::max (peak (run.left, from, to), peak (run.right, from, to)); };

        player.playUntil (runSamples, [&run] { return ! run.noteOns.empty(); });
        ASSERT_FALSE (run.noteOns.empty());
        const auto first = run.noteOns.front();
        player.playUntil (first + 60 * ms);
        const auto offAt = player.played;
        const auto before = loudest (offAt - 5 * ms, offAt);
        ASSERT_GT (before, 0.01f) << "the note and the chord sound when the demo sound goes off";

        way.switchOff (player);
        EXPECT_FALSE (player.engine.demoSoundOn.load());
        player.playUntil (offAt + 300 * ms);
        EXPECT_GT (loudest (offAt, offAt + 5 * ms), 0.25f * before) << "a tail, not a cut";
        EXPECT_LT (loudest (offAt + 150 * ms, player.played), 1.0e-3f * before) << "released, the effects with them";

        // The pattern sends a note every step (6000 samples), demo sound or not: switched on just
        // after one, a whole step passes before the next.
        const auto notesWhileOff = run.noteOns.size();
        player.playUntil (runSamples + 96000, [&] { return run.noteOns.size() > notesWhileOff; });
        player.engine.setSoundDemo (true);
        const auto onAt = player.played;
        const auto notesBefore = run.noteOns.size();
        player.playUntil (runSamples + 96000, [&] { return run.noteOns.size() > notesBefore; });
        ASSERT_GT (run.noteOns.size(), notesBefore) << "the pattern plays on";
        const auto nextNote = run.noteOns[notesBefore];
        ASSERT_GE (nextNote - onAt, 100 * ms) << "time enough to hear what is left";
        EXPECT_EQ (loudest (onAt, nextNote), 0.0f) << "nothing from before the switch sounds again";
        player.playUntil (nextNote + 4000);
        EXPECT_GT (loudest (nextNote, nextNote + 4000), 0.01f) << "the next note sounds";
        EXPECT_EQ (run.allocations, 0);
    }
}

INSTANTIATE_TEST_SUITE_P (BlockLengths, EngineRealtimeDemoSound, ::testing::Values (512, 441, 64));
