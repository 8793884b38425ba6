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

Run play (bool demoOn, int blockLength, bool drumsOnly = true)
{
    Run run;
    auto processor = makeStandaloneProcessor();
    auto& engine = processor->engine;
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2) << "the standalone app has a stereo output";

    auto tree = savedTree (*processor);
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

    juce::AudioBuffer<float> buffer (2, blockLength);
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 16);

    for (std::int64_t done = 0; done < runSamples; done += blockLength)
    {
        // The app mutes its audio input, so each block arrives silent.
        buffer.clear();

        allocationCounter::arm();
        processor->processBlock (buffer, midi);
        run.allocations += allocationCounter::disarm();

        run.checker.check (midi, blockLength, done);
        for (const auto metadata : midi)
            if (metadata.getMessage().isNoteOn())
                run.noteOns.push_back (done + metadata.samplePosition);
        midi.clear();

        run.left.insert (run.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockLength);
        run.right.insert (run.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockLength);
    }
    return run;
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

INSTANTIATE_TEST_SUITE_P (BlockLengths, EngineRealtimeDemoSound, ::testing::Values (512, 441, 64));
