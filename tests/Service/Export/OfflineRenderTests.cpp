// The offline melodic render and the melodic freeze built on it: the number of steps rendered
// under asked lengths, caps and whole loops, the facts kept per step, and the freeze writing a
// device's notes into a rhythm voice as one undo step.

#include "Gui/Panels/Rhythm/RhythmFreeze.h"
#include "OstrelProcessor.h"
#include "PartStates.h"
#include "Service/Export/OfflineRender.h"
#include "Service/State/RhythmTree.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>

namespace
{
namespace ex = Service::Export;

struct OfflineRenderTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;

    void setParameter (const juce::String& id, float value)
    {
        auto* parameter = engine.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** A melodic pattern of `steps` steps, the others rests, on both sides; every pass lane plays
        its steps as written and repeats every pass, except the accent lane, which repeats every
        `accentCycle` passes. */
    void loadMelodic (int steps, const std::map<int, juce::String>& open, int accentCycle = 1)
    {
        juce::String side;
        for (int step = 0; step < steps; ++step)
        {
            const auto found = open.find (step);
            side << (found != open.end() ? "<step " + found->second + "/>" : juce::String ("<step mute=\"1\"/>"));
        }
        ASSERT_NO_FATAL_FAILURE (partstates::loadPart (processor,
                                                       "<melodic><pattern rootKey=\"0\">" + side + "</pattern><antiPattern rootKey=\"0\">"
                                                           + side + "</antiPattern></melodic>",
                                                       { { "channelA", 3 }, { "channelB", 5 } }));
        setParameter ("SPEED", 4.0f);
        for (const juce::String lane : { "MUTE", "DEVICE", "ACCENT", "SLIDE", "RATCHET", "LENGTH", "OCTAVE", "PATTERN", "KEY",
                                         "VELOCITY", "ENTROPY" })
        {
            setParameter (lane + ":THRESHOLD", 0.0f);
            setParameter (lane + ":PULSES", 0.0f);
            setParameter (lane + ":ITERATIONS", lane == "ACCENT" ? (float) accentCycle : 1.0f);
            setParameter (lane + ":REPEATS", 1.0f);
        }
    }

    ex::OfflineRender::Grid render (const ex::OfflineRender::Settings& settings, int chunk = 0)
    {
        std::unique_ptr<ex::OfflineRender> slot;
        ex::OfflineRender::build (slot, engine, settings);
        int calls = 0;
        while (! ex::OfflineRender::renderSteps (slot.get(), chunk) && ++calls < 10000) {}
        EXPECT_TRUE (slot->isDone());
        return slot->takeGrid();
    }

    juce::ValueTree rhythm() { return engine.state.getChildWithName ("rhythm"); }
};

TEST_F (OfflineRenderTest, StepsUnderAskedLengthsCapsAndWholeLoops)
{
    // 12 steps whose lanes repeat every 3 passes: a natural length of 36 steps.
    ASSERT_NO_FATAL_FAILURE (loadMelodic (12, { { 0, "key=\"0\" octave=\"1\"" } }, 3));
    struct Case
    {
        int asked, cap;
        bool wholeLoops;
        int steps, cycles;
    };
    const Case cases[] = {
        { 0, 0, false, 36, 3 },
        { 50, 0, false, 50, 5 },  // the cycles rise to reach the asked steps
        { 20, 0, false, 20, 3 },
        { 0, 30, true, 24, 2 },   // two whole loops fit under the cap
        { 0, 30, false, 30, 3 },
        { 0, 40, true, 36, 3 },
        { 0, 5, true, 12, 1 },    // a loop longer than the cap still renders once
    };
    for (const auto& c : cases)
    {
        ex::OfflineRender::Settings settings;
        settings.askedSteps = c.asked;
        settings.stepCap = c.cap;
        settings.wholeLoops = c.wholeLoops;
        const auto grid = render (settings, 16);
        EXPECT_EQ (grid.stepCount, c.steps) << c.asked << " " << c.cap << " " << c.wholeLoops;
        EXPECT_EQ (grid.cycles, c.cycles) << c.asked << " " << c.cap << " " << c.wholeLoops;
        EXPECT_EQ (grid.patternLength, 12);
        EXPECT_EQ ((int) grid.deviceFlags.size(), c.steps);
        EXPECT_EQ ((int) grid.micro.size(), c.steps);
        EXPECT_EQ ((int) grid.accentFlags.size(), c.steps);
        // One note a loop: its note-on at step 12k, linked to its note-off.
        EXPECT_EQ (grid.events.getNumEvents(), 2 * ((c.steps + 11) / 12));
        for (int e = 0; e < grid.events.getNumEvents(); ++e)
            if (const auto* holder = grid.events.getEventPointer (e); holder->message.isNoteOn())
            {
                EXPECT_EQ (std::fmod (holder->message.getTimeStamp(), 12.0 * 24.0), 0.0);
                EXPECT_NE (holder->noteOffObject, nullptr);
            }
    }

    setParameter ("MELODIC:MUTE", 1.0f);
    const auto muted = render ({});
    EXPECT_EQ (muted.stepCount, 0);
    EXPECT_TRUE (muted.deviceFlags.empty());
    EXPECT_TRUE (ex::OfflineRender::renderSteps (nullptr, 16));
}

TEST_F (OfflineRenderTest, StepFactsAndPerStepSequences)
{
    ASSERT_NO_FATAL_FAILURE (loadMelodic (8, { { 0, "key=\"0\" octave=\"1\" micro=\"96\"" },
                                               { 3, "key=\"4\" octave=\"1\" device=\"1\" accent=\"1\"" },
                                               { 5, "key=\"7\" octave=\"1\"" } }));
    const std::vector<bool> onB { false, false, false, true, false, false, false, false };
    const auto whole = render ({});
    ASSERT_EQ (whole.stepCount, 8);
    EXPECT_EQ (whole.deviceFlags, onB);
    ASSERT_EQ (whole.accentFlags.size(), 8u);
    EXPECT_TRUE (whole.accentFlags[3]);
    EXPECT_FALSE (whole.accentFlags[0]);
    ASSERT_EQ (whole.micro.size(), 8u);
    EXPECT_EQ (whole.micro[0], 96);
    EXPECT_EQ (whole.micro[3], 0);
    EXPECT_EQ (whole.events.getNumEvents(), 6);

    ex::OfflineRender::Settings settings;
    settings.perStepSequences = true;
    const auto grid = render (settings);
    ASSERT_EQ (grid.stepCount, 8);
    EXPECT_EQ (grid.deviceFlags, onB);
    ASSERT_EQ (grid.stepSequences.size(), 8u);
    EXPECT_EQ (grid.stepSequences[0].size(), 2u);
    EXPECT_EQ (grid.stepSequences[1].size(), 0u);
    EXPECT_EQ (grid.stepSequences[5][0].message().getNoteNumber(), 7 + 12 + 24);
    EXPECT_EQ (grid.events.getNumEvents(), 0); // kept per step only
}

TEST_F (OfflineRenderTest, TrigConditionsMuteStepsPassByPassAsFromAStart)
{
    // Four steps: step 0 "PRE" (the result carried from the pass before; none in the first
    // pass), step 1 the ratio 2:4 (passes 1, 5, ...), step 2 "1ST", step 3 the ratio 1:2 (even
    // passes), whose result is the one each pass carries on. Worked by hand over six passes:
    //   pass 0: 2, 3   pass 1: 0, 1   pass 2: 3   pass 3: 0   pass 4: 3   pass 5: 0, 1
    ASSERT_NO_FATAL_FAILURE (loadMelodic (4, { { 0, "key=\"0\" octave=\"1\" cnd=\"3\"" },
                                               { 1, "key=\"2\" octave=\"1\" ratA=\"2\" ratB=\"4\"" },
                                               { 2, "key=\"4\" octave=\"1\" cnd=\"7\"" },
                                               { 3, "key=\"5\" octave=\"1\" ratA=\"1\" ratB=\"2\"" } }));
    auto struckSteps = [this] (bool conditions)
    {
        ex::OfflineRender::Settings settings;
        settings.askedSteps = 24;
        settings.trigConditions = conditions;
        const auto grid = render (settings);
        std::vector<int> steps;
        for (int e = 0; e < grid.events.getNumEvents(); ++e)
            if (const auto& m = grid.events.getEventPointer (e)->message; m.isNoteOn())
                steps.push_back ((int) std::lround (m.getTimeStamp() / 24.0));
        return steps;
    };
    EXPECT_EQ (struckSteps (true), (std::vector<int> { 2, 3, 4, 5, 11, 12, 19, 20, 21 }));
    // A render that carries the conditions on (the melodic freeze) plays every step.
    std::vector<int> every (24);
    std::iota (every.begin(), every.end(), 0);
    EXPECT_EQ (struckSteps (false), every);
}

TEST_F (OfflineRenderTest, MelodicFreezeWritesEachSideIntoAVoice)
{
    // Device A at steps 0 and 5, device B at step 3; the pattern loops every 8 steps.
    ASSERT_NO_FATAL_FAILURE (loadMelodic (8, { { 0, "key=\"0\" octave=\"1\" prob=\"50\"" },
                                               { 3, "key=\"4\" octave=\"1\" device=\"1\"" },
                                               { 5, "key=\"7\" octave=\"1\"" } }));
    struct Case
    {
        int side;
        const char* label;
        int channel, frozen;
        std::vector<int> hits, notes;
        const char* source;
    };
    const Case cases[] = {
        { 0, "FRZA", 3, 1, { 0, 5 }, { 36, 43 }, "Melodic A" },
        { 1, "FRZB", 5, 2, { 3 }, { 40 }, "Melodic B" },
        { 2, "FRZ", 3, 1, { 0, 3, 5 }, { 36, 40, 43 }, "Melodic A+B" },
    };
    for (const auto& c : cases)
    {
        // The toast names the voice as it was before the freeze relabelled it.
        const auto name = Gui::rhythmVoiceDisplayName (engine, 4);
        const auto outcome = Gui::freezeMelodicIntoVoice (engine, 4, c.side);
        // The line is the 8-step loop: shorter than 128 steps, so one adjustment is noted.
        EXPECT_EQ (outcome.kind, 2) << outcome.text;
        EXPECT_EQ (outcome.title, juce::String (c.source) + " frozen into " + name);
        EXPECT_EQ (outcome.text, "1 adjustment, see History");
        EXPECT_EQ (engine.undoManager.getUndoDescription().upToFirstOccurrenceOf ("|", false, false), "melodic-freeze-to-voice");
        EXPECT_TRUE (engine.undoManager.getUndoDescription().contains ("The line repeats after 8 steps."));

        const auto tree = rhythm();
        EXPECT_EQ (RhythmTree::voiceLabel (tree, 4), c.label);
        EXPECT_EQ (RhythmTree::voiceChannel (tree, 4), c.channel);
        for (int s = 0; s < 8; ++s)
        {
            const auto hit = std::find (c.hits.begin(), c.hits.end(), s);
            EXPECT_EQ (RhythmTree::stepTrig (tree, 4, s), hit != c.hits.end()) << c.side << " step " << s;
            if (hit != c.hits.end())
                EXPECT_EQ (RhythmTree::stepNote (tree, 4, s), c.notes[(size_t) (hit - c.hits.begin())]) << c.side << " " << s;
        }
        if (c.side != 1)
            EXPECT_EQ (RhythmTree::stepProbability (tree, 4, 0), 50);
    }

    // Undo takes the whole last freeze back, to the side B freeze before it.
    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_EQ (RhythmTree::voiceLabel (rhythm(), 4), "FRZB");
    EXPECT_FALSE (RhythmTree::stepTrig (rhythm(), 4, 0));
    EXPECT_TRUE (RhythmTree::stepTrig (rhythm(), 4, 3));
}

TEST_F (OfflineRenderTest, MelodicFreezeRefusals)
{
    ASSERT_NO_FATAL_FAILURE (loadMelodic (8, { { 0, "key=\"0\" octave=\"1\"" } }));
    const auto undoBefore = engine.undoManager.getUndoDescription();
    auto outcome = Gui::freezeMelodicIntoVoice (engine, 21, 0);
    EXPECT_EQ (outcome.kind, 3);
    EXPECT_EQ (outcome.title, "Freeze melodic failed");
    EXPECT_EQ (outcome.text, "Invalid rhythm voice.");

    setParameter ("MELODIC:MUTE", 1.0f);
    outcome = Gui::freezeMelodicIntoVoice (engine, 2, 0);
    EXPECT_EQ (outcome.text, "The melodic sequencer is muted - nothing sounding to freeze.");
    EXPECT_EQ (engine.undoManager.getUndoDescription(), undoBefore);

    const auto toasts = engine.takeToasts();
    ASSERT_GE (toasts.size(), 2u);
    EXPECT_EQ (toasts.back().kind, 3);
    EXPECT_EQ (toasts.back().title, "Freeze melodic failed");

    EXPECT_EQ (Gui::describeFreeze ("Chord", "BD", 0).title, "Frozen");
    EXPECT_EQ (Gui::describeFreeze ("Chord", "BD", 0).text, "Chord frozen into BD.");
    EXPECT_EQ (Gui::describeFreeze ("Chord", "BD", 3).text, "3 adjustments, see History");
}
} // namespace
