#include "BindingsSupport.h"

#include "Service/State/InstrumentCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace bindingtests;
namespace ids = RhythmTree::ids;

namespace
{
const double notANumber = std::numeric_limits<double>::quiet_NaN();

class RhythmTables : public ::testing::Test
{
protected:
    void bind()
    {
        bindings->connectRhythmLaneParams_ (lookupIn (state), &undo);
        bindings->connectRhythm (state, &undo);
    }

    juce::ValueTree rhythm() const { return rhythmOf (state); }

    juce::ValueTree state = stateWithRhythm (16);
    juce::UndoManager undo;
    std::unique_ptr<Service::RhythmBindings> bindings = std::make_unique<Service::RhythmBindings>();
};

//==============================================================================
TEST_F (RhythmTables, StepCountIsLimitedToTheTable)
{
    state = stateWithRhythm (128);
    rhythm().setProperty (ids::steps, 200, nullptr);
    RhythmTree::setStepTrig (rhythm(), 0, 127, true, nullptr);
    bind();

    EXPECT_EQ (readSettings (*bindings).rhythmLength, 128);
    EXPECT_EQ (readStep (*bindings, 0, 127).trig, 1);
    EXPECT_EQ (readStep (*bindings, 0, 128).prob, 100); // no such step: the defaults
}

TEST_F (RhythmTables, ShorteningThePatternResetsTheCutSteps)
{
    state = stateWithRhythm (32);
    RhythmTree::setStepTrig (rhythm(), 3, 20, true, nullptr);
    RhythmTree::setStepProbability (rhythm(), 3, 20, 50, nullptr);
    RhythmTree::setStepRatio (rhythm(), 3, 20, 3, 4, nullptr);
    RhythmTree::setStepNote (rhythm(), 3, 20, 60, nullptr);
    bind();
    ASSERT_EQ (readStep (*bindings, 3, 20).prob, 50);

    RhythmTree::setNumSteps (rhythm(), 16, {}, nullptr);
    bindings->connectRhythm (state, &undo);

    const auto cut = readStep (*bindings, 3, 20);
    EXPECT_EQ (cut.trig, 0);
    EXPECT_EQ (cut.prob, 100);
    EXPECT_EQ (cut.ratA, 1);
    EXPECT_EQ (cut.ratB, 1);
    EXPECT_EQ (cut.note, -1);
    EXPECT_EQ (readSettings (*bindings).rhythmLength, 16);
}

TEST_F (RhythmTables, OwnStepCountIsCutToThePattern)
{
    struct Case
    {
        juce::var stored;
        int expected;
    };
    const Case cases[] = { { 24, 16 }, { 0, 0 }, { 10, 10 }, { 16, 16 }, { -5, 0 } };

    for (int voice = 0; voice < (int) std::size (cases); ++voice)
        RhythmTree::findVoice (rhythm(), voice).setProperty (ids::voiceSteps, cases[voice].stored, nullptr);

    bind();

    for (int voice = 0; voice < (int) std::size (cases); ++voice)
        EXPECT_EQ (readVoice (*bindings, voice).voiceSteps, cases[voice].expected) << "stored " << cases[voice].stored.toString();

    // A pattern without steps gives every voice 0.
    rhythm().setProperty (ids::steps, 0, nullptr);
    bindings->connectRhythm (state, &undo);
    EXPECT_EQ (readVoice (*bindings, 0).voiceSteps, 0);
}

TEST_F (RhythmTables, IntervalsAndOriginOfAStep)
{
    struct Case
    {
        const char* intervals;
        const char* origin;
        std::uint64_t packed;
        int originCode;
    };
    // Seven bits per interval, the smallest lowest; a repeated interval counts once.
    const Case cases[] = {
        { "4, 7, 4, -3", " Chord-Algo ", 4 + (7u << 7), 4 },
        { "12,5", "melodic-a", 5 + (12u << 7), 1 },
        { "", "MELODIC-B", 0, 2 },
        { "-1, 0", "chord-trained", 0, 3 },
        { "3,10,10", "chord", 3 + (10u << 7), 0 },
        { "1,2,3,4,5,6,7,8", "", 1 + (2u << 7) + (3u << 14) + (4u << 21) + (5ull << 28) + (6ull << 35) + (7ull << 42), 0 },
    };

    for (int s = 0; s < (int) std::size (cases); ++s)
    {
        auto step = patternStep (state, 0, s);
        step.setProperty (ids::iv, cases[s].intervals, nullptr);
        step.setProperty (ids::origin, cases[s].origin, nullptr);
    }

    bind();

    for (int s = 0; s < (int) std::size (cases); ++s)
    {
        const auto record = readStep (*bindings, 0, s);
        EXPECT_EQ (record.chord, cases[s].packed) << cases[s].intervals;
        EXPECT_EQ (record.origin, cases[s].originCode) << cases[s].origin;
    }
}

TEST_F (RhythmTables, LanesAreFittedToTheirPasses)
{
    struct Case
    {
        int patternSteps;
        const char* parameter;
        juce::var iterations;
        int voice;
        const char* lane;
        int expectedSteps;
    };
    const Case cases[] = {
        { 16, "RHYTHM:L1:ACCENT:ITERATIONS", 3, 0, "accent", 48 },
        { 128, "RHYTHM:L1:TRIGGER:ITERATIONS", 16, 0, "trigger", 2048 },
        { 128, "RHYTHM:L21:HUMANIZE:ITERATIONS", 40, 20, "humanize", 2048 }, // beyond the range: 16
        { 16, "RHYTHM:L5:RATCHET:ITERATIONS", 0, 4, "ratchet", 16 },         // below the range: 1
        { 16, "RHYTHM:L2:TRIGGER:ITERATIONS", 4, 1, "trigger", 64 },
    };

    for (const auto& c : cases)
    {
        state = stateWithRhythm (c.patternSteps);
        setParam (state, c.parameter, c.iterations);
        bindings = std::make_unique<Service::RhythmBindings>();

        // The rebind only counts the lane out of size; the fit an edit makes sizes it.
        const auto before = state.toXmlString();
        bind();
        EXPECT_TRUE (state.toXmlString() == before) << c.parameter;
        EXPECT_EQ (bindings->lanesOutOfSize(), c.expectedSteps != 4 * c.patternSteps ? 1 : 0) << c.parameter;

        bindings->fitLanesToPattern (state, &undo);
        EXPECT_EQ (stepChildren (RhythmTree::deviationLane (rhythm(), c.voice, c.lane)), c.expectedSteps) << c.parameter;
        bind();
        EXPECT_EQ (bindings->lanesOutOfSize(), 0) << c.parameter;
    }

    // Lanes the parameter does not name keep the default four passes.
    EXPECT_EQ (stepChildren (RhythmTree::deviationLane (rhythm(), 0, "accent")), 64);
}

TEST_F (RhythmTables, WithoutPatternStepsTheLanesFollowTheMelodicLength)
{
    Service::RhythmBindings::Hooks hooks;
    hooks.melodicStepCount = [] { return 12; };
    bindings = std::make_unique<Service::RhythmBindings> (hooks);
    rhythm().setProperty (ids::steps, 0, nullptr);
    // A part without steps plays nothing: its lanes are bound as they are, neither fitted nor
    // counted, and the edit that gives it steps fits them inside its own step.
    const auto before = state.toXmlString();
    bind();
    EXPECT_TRUE (state.toXmlString() == before);
    EXPECT_EQ (bindings->lanesOutOfSize(), 0);

    bindings->fitLanesToPattern (state, &undo);
    EXPECT_EQ (stepChildren (RhythmTree::deviationLane (rhythm(), 2, "trigger")), 4 * 12);
    bind();
    EXPECT_EQ (bindings->lanesOutOfSize(), 0);
    EXPECT_EQ (readSettings (*bindings).rhythmLength, 0);
}

TEST_F (RhythmTables, VisibleVoicesLeaveHiddenOnesOut)
{
    // The default layout hides the four spare voices 17 to 20.
    bind();
    EXPECT_EQ (bindings->visibleRhythmVoiceCount_.load(), 17);
    for (int slot = 0; slot < 17; ++slot)
        EXPECT_EQ (bindings->visibleRhythmVoices_[(size_t) slot].load(), slot);
    for (int slot = 17; slot < 21; ++slot)
        EXPECT_EQ (bindings->visibleRhythmVoices_[(size_t) slot].load(), -1);

    // Hiding one more shows at once.
    RhythmTree::setVoiceHidden (rhythm(), 3, true, nullptr);
    EXPECT_EQ (bindings->visibleRhythmVoiceCount_.load(), 16);
    EXPECT_EQ (bindings->visibleRhythmVoices_[3].load(), 4);
    EXPECT_EQ (bindings->visibleRhythmVoices_[16].load(), -1);
    EXPECT_EQ (readVoice (*bindings, 3).hidden, true);
}

TEST_F (RhythmTables, VisibleVoicesFromTheEngineKeepOnlyVoiceIndices)
{
    Service::RhythmBindings::Hooks hooks;
    int staleMarks = 0;
    hooks.markOrdersStale = [&] { ++staleMarks; };
    hooks.visibleVoiceOrder = [] { return juce::Array<int> { 5, 2, 99, -1, 20 }; };
    bindings = std::make_unique<Service::RhythmBindings> (hooks);
    bind();

    EXPECT_EQ (staleMarks, 1);
    EXPECT_EQ (bindings->visibleRhythmVoiceCount_.load(), 3);
    EXPECT_EQ (bindings->visibleRhythmVoices_[0].load(), 5);
    EXPECT_EQ (bindings->visibleRhythmVoices_[1].load(), 2);
    EXPECT_EQ (bindings->visibleRhythmVoices_[2].load(), 20);
    EXPECT_EQ (bindings->visibleRhythmVoices_[3].load(), -1);
}

TEST_F (RhythmTables, PatternLengthIsNeverBelowOne)
{
    auto pinned = std::make_unique<ostrel::EngineSnapshot>();
    juce::ValueTree empty ("rhythm");
    state.removeChild (rhythm(), nullptr);
    state.appendChild (empty, nullptr);
    bind();

    EXPECT_EQ (bindings->rhythmPatternLength (nullptr, empty), 1);
    EXPECT_EQ (bindings->rhythmPatternLength (nullptr, {}), 1);
    EXPECT_EQ (bindings->rhythmPatternLength (pinned.get(), empty), 1);

    pinned->rhythmStepCount = 24;
    EXPECT_EQ (bindings->rhythmPatternLength (pinned.get(), empty), 24);

    empty.setProperty (ids::steps, 32, nullptr);
    EXPECT_EQ (bindings->rhythmPatternLength (nullptr, empty), 32);
}

TEST_F (RhythmTables, WithoutARhythmTreeEveryVoiceReadsItsDefaults)
{
    state = juce::ValueTree ("Ostrel");
    bind();

    const auto settings = readSettings (*bindings);
    EXPECT_EQ (settings.rhythmLength, 0);
    EXPECT_EQ (settings.rhythmChannel, 16);

    for (int voice : { 0, 20 })
    {
        const auto v = readVoice (*bindings, voice);
        EXPECT_EQ (v.note, -1);
        EXPECT_EQ (v.channel, 0);
        EXPECT_EQ (v.velocityLow, 80);
        EXPECT_EQ (v.velocityHigh, 110);
        EXPECT_EQ (v.frozen, 0);
        EXPECT_FALSE (v.hidden || v.muted || v.deviceOwned);

        const auto lane = readLane (*bindings, voice, 3);
        EXPECT_EQ (lane->baseline, 0);
        EXPECT_EQ (lane->values[0], 100);
        EXPECT_EQ (lane->pass.iterations, 4);
        EXPECT_EQ (lane->pass.impact, 15);
    }

    EXPECT_EQ (readStep (*bindings, 7, 0).prob, 100);
    EXPECT_EQ (readStep (*bindings, 7, 0).note, -1);
}

//==============================================================================
TEST_F (RhythmTables, AnEditInTheTreeReachesTheReaderAtOnce)
{
    setParam (state, "RHYTHM:L2:RATCHET:REPEATS", 1);
    bind();
    auto r = rhythm();

    RhythmTree::setStepTrig (r, 2, 5, true, &undo);
    RhythmTree::setStepProbability (r, 2, 5, 30, &undo);
    patternStep (state, 2, 5).setProperty (ids::iv, "10,3", &undo);
    EXPECT_EQ (readStep (*bindings, 2, 5).trig, 1);
    EXPECT_EQ (readStep (*bindings, 2, 5).prob, 30);
    EXPECT_EQ (readStep (*bindings, 2, 5).chord, 3u + (10u << 7));

    RhythmTree::setVoiceSwing (r, 4, 60, &undo);
    RhythmTree::setVoiceMuted (r, 4, true, &undo);
    RhythmTree::setVoiceChannel (r, 4, 11, &undo);
    EXPECT_EQ (readVoice (*bindings, 4).swing, 60);
    EXPECT_TRUE (readVoice (*bindings, 4).muted);
    EXPECT_EQ (readVoice (*bindings, 4).channel, 11);

    RhythmTree::deviationStep (r, 1, "ratchet", 7).setProperty (ids::value, 42, &undo);
    RhythmTree::setDeviationParam (r, 1, "ratchet", ids::baseline, 30, &undo);
    EXPECT_EQ (readLane (*bindings, 1, 2)->values[7], 42);
    EXPECT_EQ (readLane (*bindings, 1, 2)->baseline, 30);

    r.setProperty (ids::rhythmChannel, 9, &undo);
    EXPECT_EQ (readSettings (*bindings).rhythmChannel, 9);

    setParam (state, "RHYTHM:L2:RATCHET:REPEATS", 7);
    EXPECT_EQ (readLane (*bindings, 1, 2)->pass.repeats, 7);

    // Undo runs through the tree as well.
    undo.undo();
    EXPECT_EQ (readStep (*bindings, 2, 5).trig, 0);
    EXPECT_EQ (readVoice (*bindings, 4).swing, 0);
    EXPECT_EQ (readLane (*bindings, 1, 2)->baseline, 0);
    EXPECT_EQ (readSettings (*bindings).rhythmChannel, 16);
}

TEST_F (RhythmTables, EditsOutsideTheBoundShapeAreNotMirrored)
{
    bind();
    const auto before = readStep (*bindings, 0, 0);

    // A second pattern in a voice and a voice that the accessors never find.
    auto voiceTree = RhythmTree::findVoice (rhythm(), 0);
    juce::ValueTree secondPattern ("pattern");
    secondPattern.appendChild (juce::ValueTree ("step"), nullptr);
    voiceTree.appendChild (secondPattern, nullptr);
    secondPattern.getChild (0).setProperty (ids::trig, 1, nullptr);

    juce::ValueTree shadow ("voice");
    shadow.setProperty (ids::index, 0, nullptr);
    rhythm().appendChild (shadow, nullptr);
    shadow.setProperty (ids::note, 90, nullptr);

    EXPECT_EQ (readStep (*bindings, 0, 0).trig, before.trig);
    EXPECT_NE (readVoice (*bindings, 0).note, 90);
}

TEST_F (RhythmTables, ShapeChangesAskForOneRebuildEach)
{
    int requests = 0;
    Service::RhythmBindings::Hooks hooks;
    hooks.rebuildRequested = [&] { ++requests; };
    bindings = std::make_unique<Service::RhythmBindings> (hooks);

    // Binding again and again, lanes fitted on the way, asks for nothing.
    setParam (state, "RHYTHM:L1:TRIGGER:ITERATIONS", 8);
    bind();
    bind();
    bindings->connectRhythm (state, &undo);
    EXPECT_EQ (requests, 0);

    // Each shape change reaches the listener once: it is registered once however often it bound.
    RhythmTree::patternOf (RhythmTree::findVoice (rhythm(), 2), nullptr).appendChild (juce::ValueTree ("step"), nullptr);
    EXPECT_EQ (requests, 1);

    rhythm().setProperty (ids::steps, 8, nullptr);
    EXPECT_EQ (requests, 2);

    RhythmTree::findVoice (rhythm(), 5).setProperty (ids::index, 30, nullptr);
    EXPECT_EQ (requests, 3);

    // Property edits are mirrored, not rebuilt.
    RhythmTree::setStepAccent (rhythm(), 1, 1, true, nullptr);
    RhythmTree::deviationStep (rhythm(), 1, "trigger", 1).setProperty (ids::value, 9, nullptr);
    EXPECT_EQ (requests, 3);

    // The rhythm child leaving the state asks too.
    state.removeChild (rhythm(), nullptr);
    EXPECT_EQ (requests, 4);
}

TEST_F (RhythmTables, BindingAgainFollowsAReplacedRhythmTree)
{
    bind();
    auto old = rhythm();

    auto replacement = statemodel::normalisedRhythm (16);
    RhythmTree::setStepNote (replacement, 0, 0, 70, nullptr);
    RhythmTree::deviationStep (replacement, 0, "trigger", 0).setProperty (ids::value, 50, nullptr);
    replacement.setProperty (ids::rhythmChannel, 5, nullptr);
    state.removeChild (old, nullptr);
    state.appendChild (replacement, nullptr);
    bindings->connectRhythm (state, &undo);

    EXPECT_EQ (readStep (*bindings, 0, 0).note, 70);
    EXPECT_EQ (readSettings (*bindings).rhythmChannel, 5);

    // The old tree is no longer followed, the new one is.
    RhythmTree::setStepNote (old, 0, 0, 40, nullptr);
    RhythmTree::deviationStep (old, 0, "trigger", 0).setProperty (ids::value, 11, nullptr);
    EXPECT_EQ (readStep (*bindings, 0, 0).note, 70);
    EXPECT_EQ (readLane (*bindings, 0, 0)->values[0], 50);

    RhythmTree::setStepNote (replacement, 0, 0, 72, nullptr);
    RhythmTree::deviationStep (replacement, 0, "trigger", 0).setProperty (ids::value, 12, nullptr);
    EXPECT_EQ (readStep (*bindings, 0, 0).note, 72);
    EXPECT_EQ (readLane (*bindings, 0, 0)->values[0], 12);
}

TEST_F (RhythmTables, BindingAgainLeavesUnchangedValuesAsTheyWere)
{
    state = stateWithRhythm (32);
    RhythmTree::setStepTrig (rhythm(), 6, 31, true, nullptr);
    RhythmTree::setVoiceNudge (rhythm(), 6, -3, nullptr);
    setParam (state, "RHYTHM:L7:ACCENT:IMPACT", 9);
    bind();

    const auto before = readLane (*bindings, 6, 1);
    const auto stepBefore = readStep (*bindings, 6, 31);
    const auto voiceBefore = readVoice (*bindings, 6);

    bind();

    const auto after = readLane (*bindings, 6, 1);
    EXPECT_EQ (after->values, before->values);
    EXPECT_EQ (after->pass.impact, 9);
    EXPECT_EQ (readStep (*bindings, 6, 31).trig, stepBefore.trig);
    EXPECT_EQ (readVoice (*bindings, 6).nudge, voiceBefore.nudge);
    EXPECT_EQ (readVoice (*bindings, 6).nudge, -3);
}

// A rebind skips lanes whose children did not change; every way of changing them is seen.
TEST_F (RhythmTables, BindingAgainFollowsLaneStepsThatWereReplacedOrMoved)
{
    using ShapeChange = std::function<void (juce::ValueTree rhythm)>;
    const auto freshLane = [] (juce::ValueTree like, int firstValue)
    {
        juce::ValueTree lane (like.getType());
        lane.copyPropertiesFrom (like, nullptr);
        for (int k = 0; k < like.getNumChildren(); ++k)
            lane.appendChild (juce::ValueTree (ids::step).setProperty (ids::value, firstValue + k % 50, nullptr), nullptr);
        return lane;
    };
    const std::pair<const char*, ShapeChange> cases[] {
        { "steps replaced", [] (juce::ValueTree r)
          {
              auto lane = RhythmTree::deviationLane (r, 3, "accent");
              const int n = lane.getNumChildren();
              lane.removeAllChildren (nullptr);
              for (int k = 0; k < n; ++k)
                  lane.appendChild (juce::ValueTree (ids::step).setProperty (ids::value, 1 + k % 50, nullptr), nullptr);
          } },
        { "step moved", [] (juce::ValueTree r)
          {
              auto lane = RhythmTree::deviationLane (r, 3, "accent");
              lane.getChild (lane.getNumChildren() - 1).setProperty (ids::value, 7, nullptr);
              lane.moveChild (lane.getNumChildren() - 1, 0, nullptr);
          } },
        { "lane replaced", [freshLane] (juce::ValueTree r)
          {
              auto voice = RhythmTree::findVoice (r, 3);
              const auto old = RhythmTree::deviationLane (r, 3, "accent");
              const int index = voice.indexOf (old);
              voice.removeChild (index, nullptr);
              voice.addChild (freshLane (old, 3), index, nullptr);
          } },
        { "voice replaced", [freshLane] (juce::ValueTree r)
          {
              const auto old = RhythmTree::findVoice (r, 3);
              auto voice = old.createCopy();
              auto lane = voice.getChildWithName (RhythmTree::deviationLane (r, 3, "accent").getType());
              const int index = voice.indexOf (lane);
              voice.removeChild (index, nullptr);
              voice.addChild (freshLane (lane, 4), index, nullptr);
              const int at = r.indexOf (old);
              r.removeChild (at, nullptr);
              r.addChild (voice, at, nullptr);
          } },
    };

    for (const auto& [name, change] : cases)
    {
        state = stateWithRhythm (16);
        bindings = std::make_unique<Service::RhythmBindings>();
        bind();
        change (rhythm());
        bind();

        const auto lane = RhythmTree::deviationLane (rhythm(), 3, "accent");
        const auto read = readLane (*bindings, 3, 1);
        ASSERT_EQ (lane.getNumChildren(), 64) << name;
        for (int k = 0; k < lane.getNumChildren(); ++k)
            ASSERT_EQ (read->values[(size_t) k], (int) lane.getChild (k)[ids::value]) << name << " step " << k;
    }
}

TEST_F (RhythmTables, LaneValueEditsAreMirroredAtOnce)
{
    // Each lane value written in the tree (and undone) reads back from the table at its step's
    // index, whatever order the writes come in, with a child that is not a step in front of the
    // steps, and after a move that no rebind has followed yet.
    const auto expectLaneMatchesTree = [this] (const char* when)
    {
        const auto lane = RhythmTree::deviationLane (rhythm(), 2, "trigger");
        const auto read = readLane (*bindings, 2, 0);
        int k = 0;
        for (const auto& child : lane)
            if (child.hasType (ids::step))
            {
                ASSERT_EQ (read->values[(size_t) k], (int) child[ids::value]) << when << ", step " << k;
                ++k;
            }
    };
    const auto writeEvery = [this] (bool backwards, int offset)
    {
        const auto lane = RhythmTree::deviationLane (rhythm(), 2, "trigger");
        const int n = lane.getNumChildren();
        undo.beginNewTransaction();
        for (int i = 0; i < n; ++i)
        {
            auto child = lane.getChild (backwards ? n - 1 - i : i);
            if (child.hasType (ids::step))
                child.setProperty (ids::value, (i * 7 + offset) % 100 + 1, &undo);
        }
    };

    for (const bool leadingChild : { false, true })
    {
        SCOPED_TRACE (leadingChild ? "a child that is not a step first" : "steps only");
        state = stateWithRhythm (16);
        if (leadingChild)
            RhythmTree::deviationLane (rhythm(), 2, "trigger").addChild (juce::ValueTree ("note"), 0, nullptr);
        bindings = std::make_unique<Service::RhythmBindings>();
        bind();

        writeEvery (false, 3);
        expectLaneMatchesTree ("written in order");
        writeEvery (true, 11);
        expectLaneMatchesTree ("written backwards");
        undo.undo();
        expectLaneMatchesTree ("undone");

        RhythmTree::deviationLane (rhythm(), 2, "trigger").moveChild (5, 40, nullptr);
        writeEvery (false, 29);
        expectLaneMatchesTree ("written after a move, before its rebind");
    }
}

TEST_F (RhythmTables, PatternStepEditsAreMirroredAtOnce)
{
    // As for lane values: each step's note written in the tree reads back at the step's index,
    // in order, backwards, behind a child that is not a step, after a move not yet rebound, and
    // in the slot a voice's new index names before the rebind that follows the change.
    const auto pattern = [this] { return RhythmTree::findVoice (rhythm(), 4).getChildWithName (ids::pattern); };
    const auto expectStepsMatchTree = [this, &pattern] (const char* when)
    {
        int s = 0;
        for (const auto& child : pattern())
            if (child.hasType (ids::step))
            {
                ASSERT_EQ (readStep (*bindings, 4, s).note, (int) child[ids::note]) << when << ", step " << s;
                ++s;
            }
    };
    const auto writeEvery = [&pattern] (bool backwards, int offset)
    {
        const auto tree = pattern();
        const int n = tree.getNumChildren();
        for (int i = 0; i < n; ++i)
            if (auto child = tree.getChild (backwards ? n - 1 - i : i); child.hasType (ids::step))
                child.setProperty (ids::note, (i * 5 + offset) % 120, nullptr);
    };

    for (const bool leadingChild : { false, true })
    {
        SCOPED_TRACE (leadingChild ? "a child that is not a step first" : "steps only");
        state = stateWithRhythm (16);
        if (leadingChild)
            pattern().addChild (juce::ValueTree ("note"), 0, nullptr);
        bindings = std::make_unique<Service::RhythmBindings>();
        bind();

        writeEvery (false, 3);
        expectStepsMatchTree ("written in order");
        writeEvery (true, 11);
        expectStepsMatchTree ("written backwards");

        pattern().moveChild (2, 9, nullptr);
        writeEvery (false, 29);
        expectStepsMatchTree ("written after a move, before its rebind");

        // Slot 4's records were last read from the other voice's pattern.
        auto formerFour = RhythmTree::findVoice (rhythm(), 4), formerSix = RhythmTree::findVoice (rhythm(), 6);
        formerFour.setProperty (ids::index, 6, nullptr);
        formerSix.setProperty (ids::index, 4, nullptr);
        writeEvery (false, 47);
        expectStepsMatchTree ("written after two voices traded their indices, before the rebind");
    }
}

//==============================================================================
// Values from outside are clamped where they are read: mirrored at once, and after a rebuild.
TEST_F (RhythmTables, HostileValuesReadWithinTheirRanges)
{
    using Write = std::function<void (juce::ValueTree& state)>;
    using Read = std::function<int (const Service::RhythmBindings&)>;

    const auto voiceProperty = [] (int voice, const char* name, juce::var v) -> Write
    {
        return [=] (juce::ValueTree& s) { RhythmTree::findVoice (rhythmOf (s), voice).setProperty (name, v, nullptr); };
    };
    const auto stepProperty = [] (int voice, int step, const char* name, juce::var v) -> Write
    {
        return [=] (juce::ValueTree& s) { patternStep (s, voice, step).setProperty (name, v, nullptr); };
    };
    const auto voiceField = [] (int voice, int ostrel::SnapshotLiveVoice::*field) -> Read
    {
        return [=] (const Service::RhythmBindings& b) { return readVoice (b, voice).*field; };
    };
    const auto stepField = [] (int voice, int step, std::int32_t ostrel::RhythmStepRecord::*field) -> Read
    {
        return [=] (const Service::RhythmBindings& b) { return (int) (readStep (b, voice, step).*field); };
    };
    const auto laneValue = [] (int voice, int lane, int step) -> Read
    {
        return [=] (const Service::RhythmBindings& b) { return (int) readLane (b, voice, lane)->values[(size_t) step]; };
    };

    struct Case
    {
        const char* what;
        Write write;
        Read read;
        int low, high; // the value read must lie here (equal bounds: exactly this value)
    };

    using V = ostrel::SnapshotLiveVoice;
    using S = ostrel::RhythmStepRecord;
    const Case cases[] = {
        { "voice channel 0", voiceProperty (1, "voiceChannel", 0), voiceField (1, &V::channel), 0, 0 },
        { "voice channel 17", voiceProperty (2, "voiceChannel", 17), voiceField (2, &V::channel), 0, 0 },
        { "voice channel -5", voiceProperty (3, "voiceChannel", -5), voiceField (3, &V::channel), 0, 0 },
        { "voice channel NaN", voiceProperty (3, "voiceChannel", notANumber), voiceField (3, &V::channel), 0, 0 },
        { "voice note 200", voiceProperty (4, "note", 200), voiceField (4, &V::note), -1, -1 },
        { "voice velocity low 0", voiceProperty (4, "velLow", 0), voiceField (4, &V::velocityLow), 1, 1 },
        { "voice velocity high 500", voiceProperty (4, "velHigh", 500), voiceField (4, &V::velocityHigh), 127, 127 },
        { "voice swing 10", voiceProperty (5, "voiceSwing", 10), voiceField (5, &V::swing), 25, 25 },
        { "voice nudge -40", voiceProperty (5, "voiceNudge", -40), voiceField (5, &V::nudge), -16, -16 },
        { "voice frozen 9", voiceProperty (5, "frozen", 9), voiceField (5, &V::frozen), 3, 3 },
        { "step note 200", stepProperty (0, 1, "note", 200), stepField (0, 1, &S::note), -1, -1 },
        { "step prob NaN", stepProperty (0, 2, "prob", notANumber), stepField (0, 2, &S::prob), 100, 100 },
        { "step humanize NaN", stepProperty (0, 3, "humanize", notANumber), stepField (0, 3, &S::humanize), 0, 0 },
        { "step micro text", stepProperty (0, 4, "micro", "abc"), stepField (0, 4, &S::micro), 0, 0 },
        { "step length 1e300", stepProperty (0, 5, "len", 1.0e300), stepField (0, 5, &S::len), 12800, 12800 },
        { "step velocity -20", stepProperty (0, 6, "vel", -20), stepField (0, 6, &S::vel), 0, 0 },
        { "step ratio 50", stepProperty (0, 7, "ratA", 50), stepField (0, 7, &S::ratA), 8, 8 },
        { "step condition -4", stepProperty (0, 8, "cnd", -4), stepField (0, 8, &S::cnd), 0, 0 },
        { "step trig 5000", stepProperty (0, 9, "trig", 5000), stepField (0, 9, &S::trig), 1, 1 },
        { "lane value 5000",
          [] (juce::ValueTree& s) { RhythmTree::deviationStep (rhythmOf (s), 6, "accent", 3).setProperty ("value", 5000, nullptr); },
          laneValue (6, 1, 3), 100, 100 },
        { "lane value -7",
          [] (juce::ValueTree& s) { RhythmTree::deviationStep (rhythmOf (s), 6, "accent", 4).setProperty ("value", -7, nullptr); },
          laneValue (6, 1, 4), 1, 1 },
        { "lane value NaN",
          [] (juce::ValueTree& s) { RhythmTree::deviationStep (rhythmOf (s), 6, "accent", 5).setProperty ("value", notANumber, nullptr); },
          laneValue (6, 1, 5), 1, 100 },
        { "lane baseline 500",
          [] (juce::ValueTree& s) { RhythmTree::deviationLane (rhythmOf (s), 7, "humanize").setProperty ("baseline", 500, nullptr); },
          [] (const Service::RhythmBindings& b) { return (int) readLane (b, 7, 3)->baseline; }, 100, 100 },
        { "lane passes 99",
          [] (juce::ValueTree& s) { setParam (s, "RHYTHM:L9:TRIGGER:ITERATIONS", 99); },
          [] (const Service::RhythmBindings& b) { return (int) readLane (b, 8, 0)->pass.iterations; }, 16, 16 },
        { "lane passes NaN",
          [] (juce::ValueTree& s) { setParam (s, "RHYTHM:L9:ACCENT:ITERATIONS", notANumber); },
          [] (const Service::RhythmBindings& b) { return (int) readLane (b, 8, 1)->pass.iterations; }, 1, 16 },
        { "lane rotation -1000",
          [] (juce::ValueTree& s) { setParam (s, "RHYTHM:L9:RATCHET:ROTATION", -1000); },
          [] (const Service::RhythmBindings& b) { return (int) readLane (b, 8, 2)->pass.rotation; }, -100, -100 },
        { "rhythm channel 17",
          [] (juce::ValueTree& s) { rhythmOf (s).setProperty ("rhythmChannel", 17, nullptr); },
          [] (const Service::RhythmBindings& b) { return readSettings (b).rhythmChannel; }, 16, 16 },
        { "rhythm channel -5",
          [] (juce::ValueTree& s) { rhythmOf (s).setProperty ("rhythmChannel", -5, nullptr); },
          [] (const Service::RhythmBindings& b) { return readSettings (b).rhythmChannel; }, 0, 0 },
        { "rhythm channel NaN",
          [] (juce::ValueTree& s) { rhythmOf (s).setProperty ("rhythmChannel", notANumber, nullptr); },
          [] (const Service::RhythmBindings& b) { return readSettings (b).rhythmChannel; }, 16, 16 },
    };

    for (const auto& c : cases)
    {
        state = stateWithRhythm (16);
        bindings = std::make_unique<Service::RhythmBindings>();
        // The parameter nodes exist before binding, so that a later write reaches the binding.
        for (const char* id : { "RHYTHM:L9:TRIGGER:ITERATIONS", "RHYTHM:L9:ACCENT:ITERATIONS", "RHYTHM:L9:RATCHET:ROTATION" })
            setParam (state, id, 2);
        bind();

        c.write (state);
        const auto atOnce = c.read (*bindings);
        EXPECT_GE (atOnce, c.low) << c.what << " (mirrored)";
        EXPECT_LE (atOnce, c.high) << c.what << " (mirrored)";

        bindings->connectRhythm (state, &undo);
        const auto rebuilt = c.read (*bindings);
        EXPECT_GE (rebuilt, c.low) << c.what << " (rebuilt)";
        EXPECT_LE (rebuilt, c.high) << c.what << " (rebuilt)";
    }

    // A pattern length from outside.
    rhythm().setProperty (ids::steps, 5000, nullptr);
    bindings->connectRhythm (state, &undo);
    EXPECT_EQ (readSettings (*bindings).rhythmLength, 128);
    rhythm().setProperty (ids::steps, notANumber, nullptr);
    bindings->connectRhythm (state, &undo);
    EXPECT_EQ (readSettings (*bindings).rhythmLength, 0);

    // Arguments outside the tables read defaults.
    EXPECT_EQ (readStep (*bindings, 21, 0).prob, 100);
    EXPECT_EQ (readStep (*bindings, -1, 0).note, -1);
    EXPECT_EQ (readVoice (*bindings, 99).velocityHigh, 110);
    EXPECT_EQ (readLane (*bindings, 0, 4)->values[0], 100);
}

// The tables read a step straight from its tree; they must agree with the rhythm accessors.
TEST_F (RhythmTables, StepsReadAsTheAccessorsReadThem)
{
    const juce::var samples[] = { 0, 1, -1, 7, 100, 101, 127, 128, 250, -300, 5000, 1.9, -2.5, notANumber,
                                  "12", " -7", "abc", "", true, (juce::int64) 1 << 40 };
    const char* fields[] = { "trig", "accent", "ratchet", "humanize", "micro", "prob", "cnd",
                             "ratA", "ratB", "ratNot", "note", "vel", "len" };

    for (int s = 0; s < 16; ++s)
    {
        auto step = patternStep (state, 0, s);
        for (int f = 0; f < (int) std::size (fields); ++f)
            step.setProperty (fields[f], samples[(size_t) (s + f * 3) % std::size (samples)], nullptr);
        step.setProperty (ids::origin, s % 2 == 0 ? " Melodic-B" : "other", nullptr);
    }

    bind();
    const auto r = rhythm();

    for (int s = 0; s < 16; ++s)
    {
        const auto record = readStep (*bindings, 0, s);
        EXPECT_EQ (record.trig, RhythmTree::stepTrig (r, 0, s) ? 1 : 0) << s;
        EXPECT_EQ (record.accent, RhythmTree::stepAccent (r, 0, s) ? 1 : 0) << s;
        EXPECT_EQ (record.ratchet, RhythmTree::stepRatchet (r, 0, s) ? 1 : 0) << s;
        EXPECT_EQ (record.humanize, RhythmTree::stepHumanize (r, 0, s)) << s;
        EXPECT_EQ (record.micro, RhythmTree::stepMicro (r, 0, s)) << s;
        EXPECT_EQ (record.prob, RhythmTree::stepProbability (r, 0, s)) << s;
        EXPECT_EQ (record.cnd, RhythmTree::stepCondition (r, 0, s)) << s;
        EXPECT_EQ (record.ratA, RhythmTree::stepRatioA (r, 0, s)) << s;
        EXPECT_EQ (record.ratB, RhythmTree::stepRatioB (r, 0, s)) << s;
        EXPECT_EQ (record.ratNot, RhythmTree::stepRatioNot (r, 0, s) ? 1 : 0) << s;
        EXPECT_EQ (record.note, RhythmTree::stepNote (r, 0, s)) << s;
        EXPECT_EQ (record.vel, RhythmTree::stepVelocity (r, 0, s)) << s;
        EXPECT_EQ (record.len, RhythmTree::stepLength (r, 0, s)) << s;
        EXPECT_EQ (record.origin, s % 2 == 0 ? 2 : 0) << s;
    }
}
} // namespace
