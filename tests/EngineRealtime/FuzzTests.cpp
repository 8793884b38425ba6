// Hostile values written into the live state tree while the engine plays: between blocks, step
// fields, voice settings, lane values and pass parameters, PARAM values and root properties take
// random values, plausible or absurd (the ends of int, 1e300, infinities, NaN as a number and as
// text, empty and unreadable text), the 60 Hz publication is forced, posted rebinds run, and the
// host moves its transport about. Every few hundred rounds the host restores the original state
// while the transport runs, so that the part keeps playing in spite of what the values silenced.
// Whatever the tree holds, every block must send only MIDI a host can take, leave no note hanging
// once released, and write only finite audio within [-1, 1].

#include "EngineRealtimeSupport.h"

#include <limits>

using namespace enginert;

namespace
{
constexpr int fuzzMaxBlock = 2048;
constexpr int rounds = 1000;
constexpr int roundsBetweenRestores = 200;

const char* const stepFields[] = { "trig", "accent", "ratchet", "humanize", "micro", "prob", "cnd", "ratA", "ratB",
                                   "ratNot", "note", "vel", "len", "iv", "chord", "origin", "hue" };
const char* const voiceFields[] = { "note", "velLow", "velHigh", "voiceSteps", "voiceSwing", "voiceNudge",
                                    "voiceChannel", "muted", "hidden", "order", "genSeed", "instrument" };
const char* const laneFields[] = { "iterations", "repeats", "impact", "threshold", "pulses", "rotation",
                                   "baseline", "seed", "iteration" };
const char* const melodicConditionFields[] = { "prob", "cnd", "ratA", "ratB", "ratNot", "micro" };
const char* const rootFields[] = { "bpm", "trigSeed", "channelA", "channelB", "syncType", "timeSigNumerator",
                                   "timeSigDenominator", "channelInputNotes", "baseAccent", "distributeA", "seedA" };

template <typename Array>
const char* pick (juce::Random& random, const Array& names)
{
    return names[random.nextInt ((int) std::size (names))];
}

/** Mostly a plausible number, otherwise anything a damaged or hostile state could hold. */
juce::var wildValue (juce::Random& random)
{
    switch (random.nextInt (20))
    {
        case 0: return std::numeric_limits<int>::max();
        case 1: return std::numeric_limits<int>::min();
        case 2: return (juce::int64) 1 << 62;
        case 3: return 1.0e300;
        case 4: return -1.0e300;
        case 5: return std::numeric_limits<double>::quiet_NaN();
        case 6: return random.nextBool() ? std::numeric_limits<double>::infinity()
                                         : -std::numeric_limits<double>::infinity();
        case 7: return random.nextBool() ? "nan" : "NaN";
        case 8: return random.nextBool() ? "inf" : "-inf";
        case 9: return random.nextBool() ? "1e309" : "-2147483649";
        case 10: return random.nextBool() ? juce::String() : juce::String ("x7,,-3");
        case 11: return random.nextDouble() * 400.0 - 200.0;
        case 12: return random.nextBool();
        default: return random.nextInt (140) - 5;
    }
}

juce::ValueTree randomChild (juce::Random& random, const juce::ValueTree& parent)
{
    const int count = parent.getNumChildren();
    return count > 0 ? parent.getChild (random.nextInt (count)) : juce::ValueTree();
}

/** A lane tree of the parent ("deviation:..."), or an invalid tree. */
juce::ValueTree randomLane (juce::Random& random, const juce::ValueTree& parent)
{
    for (int attempt = 0; attempt < 8; ++attempt)
        if (auto child = randomChild (random, parent); child.getType().toString().startsWith ("deviation:"))
            return child;
    return {};
}

void writeSomething (OstrelEngine& engine, juce::Random& random)
{
    auto& state = engine.state;
    const auto rhythm = state.getChildWithName ("rhythm");
    const auto melodic = state.getChildWithName ("melodic");
    auto voice = RhythmTree::findVoice (rhythm, random.nextInt (RhythmTree::voiceCount));

    switch (random.nextInt (10))
    {
        case 0:
        case 1:
        {
            auto step = randomChild (random, voice.getChildWithName ("pattern"));
            if (step.isValid())
                step.setProperty (pick (random, stepFields), wildValue (random), nullptr);
            break;
        }
        case 2:
            if (voice.isValid())
                voice.setProperty (pick (random, voiceFields), wildValue (random), nullptr);
            break;
        case 3:
        {
            auto lane = randomLane (random, voice);
            if (random.nextBool())
                lane.setProperty (pick (random, laneFields), wildValue (random), nullptr);
            else if (auto step = randomChild (random, lane); step.isValid())
                step.setProperty ("value", wildValue (random), nullptr);
            break;
        }
        case 4:
        {
            auto step = randomChild (random, melodic.getChildWithName (random.nextBool() ? "pattern" : "antiPattern"));
            const auto* field = random.nextBool() ? pick (random, ostrel::passLaneNames)
                                                  : pick (random, melodicConditionFields);
            if (step.isValid())
                step.setProperty (field, wildValue (random), nullptr);
            break;
        }
        case 5:
        {
            auto lane = randomLane (random, random.nextBool() ? melodic : state.getChildWithName ("automations"));
            if (random.nextInt (4) == 0)
                lane.setProperty (random.nextBool() ? "seed" : "iteration", wildValue (random), nullptr);
            else if (auto step = randomChild (random, lane); step.isValid())
                step.setProperty ("value", wildValue (random), nullptr);
            break;
        }
        case 6:
        case 7:
        {
            // A PARAM value: host parameters, pass parameters, macros.
            for (int attempt = 0; attempt < 8; ++attempt)
            {
                if (auto node = randomChild (random, state); node.hasType ("PARAM"))
                {
                    node.setProperty ("value", wildValue (random), nullptr);
                    break;
                }
            }
            break;
        }
        case 8:
            state.setProperty (pick (random, rootFields), wildValue (random), nullptr);
            break;
        default:
        {
            auto rhythmTree = rhythm;
            rhythmTree.setProperty (random.nextBool() ? "steps" : "rhythmChannel", wildValue (random), nullptr);
            break;
        }
    }
}

struct FuzzCase
{
    const char* name;
    bool standalone; // the app, with its demo sound and its own clock; else a plug-in on a host's play head
    int seed;
};

std::ostream& operator<< (std::ostream& out, const FuzzCase& c) { return out << c.name; }
} // namespace

struct EngineRealtimeFuzz : ::testing::TestWithParam<FuzzCase>
{
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (EngineRealtimeFuzz, HostileTreeValuesGiveValidMidiAndFiniteAudio)
{
    const auto& c = GetParam();
    DensePlayRig rig ({ .steps = 32, .passes = 4, .standalone = c.standalone, .maxBlock = fuzzMaxBlock,
                        .shapeState = [&] (juce::ValueTree& tree) { if (c.standalone) setDemoSound (tree, true); } });
    ASSERT_TRUE (rig.restored);
    auto& engine = rig.engine;
    auto& head = rig.head;

    if (c.standalone)
    {
        engine.updateBpm (120.0);
        engine.requestPlay();
    }
    engine.publishEngineSnapshot_ (false);

    juce::Random random (c.seed);
    long badSamples = 0;
    std::string firstBadSample;

    auto processOne = [&] (int n)
    {
        rig.process (n);

        for (int channel = 0; channel < rig.buffer.getNumChannels(); ++channel)
        {
            const auto* samples = rig.buffer.getReadPointer (channel);
            for (int i = 0; i < n; ++i)
            {
                if (std::isfinite (samples[i]) && std::abs (samples[i]) <= 1.0f)
                    continue;
                if (badSamples++ == 0)
                    firstBadSample = std::to_string (samples[i]) + " at sample " + std::to_string (rig.played + i);
            }
        }

        rig.advance (n);
    };

    for (int round = 0; round < rounds; ++round)
    {
        if (round % roundsBetweenRestores == roundsBetweenRestores - 1)
            ASSERT_TRUE (rig.restoreState());

        for (int writes = random.nextInt (12); --writes >= 0;)
            writeSomething (engine, random);

        // The 60 Hz publication, forced; now and then the whole tick, the posted rebinds, or a
        // full rebind as an undo makes.
        engine.publishEngineSnapshot_ (false);
        if (random.nextInt (10) == 0)
            engine.snapshotTimer.timerCallback();
        if (random.nextInt (5) == 0)
            pumpMessages();
        if (random.nextInt (40) == 0)
            engine.connectValues();

        // The transport: a host that loops, jumps and stops for a while; the app's own start and
        // stop.
        const bool running = c.standalone ? engine.internalClock.playing.load() : head.playing;
        if (random.nextInt (running ? 60 : 6) == 0)
        {
            if (c.standalone)
                running ? engine.requestStop() : engine.requestPlay();
            else
                head.playing = ! running;
        }
        if (! c.standalone && random.nextInt (50) == 0)
            head.locate (random.nextDouble() * 1000.0 - 4.0);

        for (int blocks = 1 + random.nextInt (4); --blocks >= 0;)
            processOne (random.nextInt (20) == 0 ? random.nextInt (2) : 1 + random.nextInt (fuzzMaxBlock));
    }

    // Release: the transport stops and every sounding note is let go.
    if (c.standalone)
        engine.requestStop();
    else
        head.playing = false;
    engine.releaseAllRequested.store (true);
    for (int block = 0; block < 20; ++block)
        processOne (512);

    const auto& checker = rig.checker;
    EXPECT_GT (checker.noteOns, 1000) << "the fuzzed state still played";
    EXPECT_EQ (checker.problemCount, 0) << describe (checker);
    EXPECT_EQ (checker.soundingKeys(), 0) << "every key started was ended";
    EXPECT_EQ (badSamples, 0) << "first: " << firstBadSample;
}

INSTANTIATE_TEST_SUITE_P (Hosts, EngineRealtimeFuzz,
                          ::testing::Values (FuzzCase { "PlugInOnAHostPlayHead", false, 20240611 },
                                             FuzzCase { "StandaloneWithDemoSound", true, 777 }),
                          [] (const auto& info) { return std::string (info.param.name); });
