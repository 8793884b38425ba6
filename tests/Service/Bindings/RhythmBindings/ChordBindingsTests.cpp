#include "BindingsSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace bindingtests;

namespace
{
std::vector<int> pitchClassesOf (const Service::ScaleNotes& notes)
{
    return { notes.pitchClasses.begin(), notes.pitchClasses.begin() + notes.count };
}

std::vector<int> intervalsOf (const ostrel::ChordIntervals& intervals)
{
    return { intervals.intervals.begin(), intervals.intervals.begin() + intervals.count };
}

class ChordBinding : public ::testing::Test
{
protected:
    void bind()
    {
        bindings->connectChordLaneParams (lookupIn (state), &undo);
        bindings->connectChord (state, &undo);
    }

    /** What an edit that changed the step count or the passes does: fit, then bind again. */
    void fitAndBind()
    {
        bindings->connectChordLaneParams (lookupIn (state), &undo);
        bindings->fitLanesToPattern (state, &undo);
        bindings->connectChord (state, &undo);
    }

    juce::ValueTree chord() const { return state.getChildWithName ("chord"); }
    juce::ValueTree lane (const char* name) const { return chord().getChildWithName (juce::String ("deviation:") + name); }

    ostrel::ChordStepRecord readStep (int step) const
    {
        ostrel::ChordStepRecord record;
        bindings->readChordStep (step, record);
        return record;
    }

    std::unique_ptr<ostrel::ChordDeviationLane> readLane (int laneIndex) const
    {
        auto record = std::make_unique<ostrel::ChordDeviationLane>();
        bindings->readChordLane (laneIndex, *record);
        return record;
    }

    ostrel::SnapshotLiveSettings readSettings() const
    {
        ostrel::SnapshotLiveSettings settings;
        bindings->readChordSettings (settings);
        return settings;
    }

    juce::ValueTree state { "Ostrel" };
    juce::UndoManager undo;
    std::unique_ptr<Service::ChordBindings> bindings = std::make_unique<Service::ChordBindings>();
};

//==============================================================================
TEST (ScaleTable, PitchClassesOfEveryScale)
{
    // Each scale's pitch classes, with "Lydian Dominant" (13) and "Half-Whole Diminished" (22)
    // as those scales are: a flat seventh on the Lydian fourth, and eight notes alternating a
    // half and a whole step.
    const std::vector<int> expected[Service::scaleCount] = {
        { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, { 0, 2, 4, 5, 7, 9, 11 }, { 0, 2, 3, 5, 7, 8, 10 },
        { 0, 2, 3, 5, 7, 8, 11 }, { 0, 2, 3, 5, 7, 9, 11 }, { 0, 2, 3, 5, 7, 8, 10 }, { 0, 2, 4, 5, 7, 8, 11 },
        { 0, 2, 3, 5, 7, 9, 10 }, { 0, 2, 3, 6, 7, 9, 10 }, { 0, 1, 3, 5, 7, 8, 10 }, { 0, 1, 4, 5, 7, 8, 10 },
        { 0, 2, 4, 6, 7, 9, 11 }, { 0, 2, 4, 6, 8, 9, 11 }, { 0, 2, 4, 6, 7, 9, 10 }, { 0, 2, 4, 5, 7, 9, 10 },
        { 0, 1, 3, 5, 6, 8, 10 }, { 0, 1, 3, 4, 6, 8, 10 }, { 0, 2, 4, 7, 9 }, { 0, 3, 5, 7, 10 },
        { 0, 3, 5, 6, 7, 10 }, { 0, 2, 3, 6, 7, 8, 11 }, { 0, 2, 4, 6, 8, 10 }, { 0, 1, 3, 4, 6, 7, 9, 10 },
        { 0, 2, 3, 5, 6, 8, 9, 11 }, { 0, 1, 3, 4, 5, 6, 8, 10 }, { 0, 1, 4, 5, 7, 8, 11 }, { 0, 2, 3, 7, 8 },
        { 0, 1, 5, 7, 10 }, { 0, 1, 5, 6, 10 }, { 0, 2, 3, 7, 9 }, { 0, 1, 3, 7, 8 }, { 0, 1, 5, 7, 8 },
        { 0, 2, 3, 4, 6, 7, 8, 10, 11 }, { 0, 1, 2, 5, 6, 7, 8, 11 }, { 0, 1, 5, 6, 7, 11 },
        { 0, 2, 4, 5, 6, 8, 10, 11 }, { 0, 1, 2, 3, 5, 6, 7, 8, 9, 11 }, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },
    };

    for (int scale = 0; scale < Service::scaleCount; ++scale)
    {
        EXPECT_EQ (pitchClassesOf (Service::scalePitchClasses (scale)), expected[scale]) << "scale " << scale;

        // A row maps the degrees upwards, from the key itself, onto notes of the scale.
        const auto& row = Service::ChordBindings::scaleMaps_[(size_t) scale];
        EXPECT_EQ (row[0], 0) << "scale " << scale;
        EXPECT_TRUE (std::is_sorted (row.begin(), row.end())) << "scale " << scale;
    }

    // The two rows that were wrong elsewhere, spelled out.
    EXPECT_EQ (pitchClassesOf (Service::scalePitchClasses (13)), (std::vector<int> { 0, 2, 4, 6, 7, 9, 10 }));
    EXPECT_EQ (pitchClassesOf (Service::scalePitchClasses (22)), (std::vector<int> { 0, 1, 3, 4, 6, 7, 9, 10 }));
}

TEST_F (ChordBinding, CurrentScaleNotes)
{
    struct Case
    {
        juce::var genScale, rootKey;
        int scaleMode;
        int key, scale;
        std::vector<int> pitchClasses;
    };
    const std::vector<int> all { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    const Case cases[] = {
        { {}, {}, 2, 0, 2, { 0, 2, 3, 5, 7, 8, 10 } },  // no scale of its own: the parameter's
        { 17, 14, 5, 11, 17, { 0, 2, 4, 7, 9 } },       // the key clamped, the pattern's scale
        { 40, 3, 99, 3, 37, all },                      // both out of range
        { -5, -4, -3, 0, 0, all },
        { 13, 7, 0, 7, 13, { 0, 2, 4, 6, 7, 9, 10 } },
    };

    auto pattern = addChordPattern (state, 1);

    for (const auto& c : cases)
    {
        for (auto [name, value] : { std::pair { "genScale", c.genScale }, std::pair { "rootKey", c.rootKey } })
        {
            if (value.isVoid())
                pattern.removeProperty (name, nullptr);
            else
                pattern.setProperty (name, value, nullptr);
        }

        bind();

        int key = -1, scale = -1;
        const auto notes = bindings->currentScaleNotes (c.scaleMode, key, scale);
        EXPECT_EQ (key, c.key) << c.genScale.toString();
        EXPECT_EQ (scale, c.scale) << c.genScale.toString();
        EXPECT_EQ (pitchClassesOf (notes), c.pitchClasses) << c.genScale.toString();
    }
}

TEST_F (ChordBinding, UnboundScaleFollowsTheParameter)
{
    int key = -1, scale = -1;
    EXPECT_EQ (pitchClassesOf (bindings->currentScaleNotes (1, key, scale)), (std::vector<int> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ (scale, 1);
    EXPECT_EQ (key, 0);
}

//==============================================================================
TEST_F (ChordBinding, LanesAreCreatedAndFittedToThePattern)
{
    addChordPattern (state, 16);
    setParam (state, "CHORD:ADD7:ITERATIONS", 3);
    setParam (state, "CHORD:RETRIG:ITERATIONS", 99);

    // The rebind writes nothing: the six missing lanes are counted, and the fit makes them.
    const auto before = state.toXmlString();
    bind();
    EXPECT_TRUE (state.toXmlString() == before);
    EXPECT_EQ (bindings->lanesOutOfSize(), 6);
    fitAndBind();
    EXPECT_EQ (bindings->lanesOutOfSize(), 0);

    EXPECT_EQ (bindings->liveChordStepCount_.load(), 16);
    EXPECT_EQ (stepChildren (lane ("bright")), 64); // the default four passes
    EXPECT_EQ (stepChildren (lane ("add7")), 48);
    EXPECT_EQ (stepChildren (lane ("retrig")), 256); // passes clamped to 16

    // A lane holding more than it should is cut from the end, whatever the children are.
    auto bright = lane ("bright");
    bright.appendChild (juce::ValueTree ("other"), nullptr);
    bright.getChild (5).setProperty ("value", 33, nullptr);
    setParam (state, "CHORD:BRIGHT:ITERATIONS", 2);
    bind();
    EXPECT_EQ (bright.getNumChildren(), 65) << "the rebind only counts";
    EXPECT_EQ (bindings->lanesOutOfSize(), 1);
    fitAndBind();
    EXPECT_EQ (bright.getNumChildren(), 32);
    EXPECT_EQ ((int) bright.getChild (5)["value"], 33);
    EXPECT_EQ (readLane (0)->values[5], 33);
}

TEST_F (ChordBinding, APatternWithoutStepsTouchesNoLane)
{
    addChordPattern (state, 0);
    fitAndBind();

    EXPECT_EQ (bindings->liveChordStepCount_.load(), 0);
    EXPECT_EQ (chord().getNumChildren(), 1); // the pattern alone
}

TEST_F (ChordBinding, AMissingLaneIsMadeByTheFitUnderUndo)
{
    addChordPattern (state, 8);
    for (auto* name : { "bright", "add7", "drop5", "invert", "octave" })
    {
        juce::ValueTree lane (juce::String ("deviation:") + name);
        for (int i = 0; i < 32; ++i)
            lane.appendChild (juce::ValueTree ("step"), nullptr);
        chord().appendChild (lane, nullptr);
    }

    // A rebind after a load or an undo records nothing and makes nothing.
    undo.beginNewTransaction();
    bind();
    EXPECT_FALSE (lane ("retrig").isValid());
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0);
    EXPECT_EQ (bindings->lanesOutOfSize(), 1);

    // The edit's fit makes it inside the edit's own step, which one undo takes back.
    undo.beginNewTransaction();
    fitAndBind();
    ASSERT_TRUE (lane ("retrig").isValid());
    EXPECT_EQ (stepChildren (lane ("retrig")), 32);
    ASSERT_TRUE (undo.canUndo());
    undo.undo();
    EXPECT_FALSE (lane ("retrig").isValid());
    EXPECT_EQ (stepChildren (lane ("bright")), 32);
}

TEST_F (ChordBinding, WithoutAChordPartTheHooksStillRun)
{
    std::vector<juce::String> calls;
    Service::ChordBindings::Hooks hooks;
    hooks.reflectChordStyle = [&] { calls.push_back ("style"); };
    hooks.markLaneOrderStale = [&] { calls.push_back ("order"); };
    hooks.resetInputChord = [&] { calls.push_back ("input"); };
    hooks.refreshChannelMask = [&] { calls.push_back ("mask"); };
    bindings = std::make_unique<Service::ChordBindings> (hooks);

    bindings->liveChordStepCount_.store (9);
    bind();

    EXPECT_EQ (calls, (std::vector<juce::String> { "style", "order", "input", "mask" }));
    EXPECT_EQ (readSettings().chordStepCount, 0);
    EXPECT_FALSE (chord().isValid());
}

//==============================================================================
TEST_F (ChordBinding, AnEditInTheTreeReachesTheReaderAtOnce)
{
    auto pattern = addChordPattern (state, 8);
    fitAndBind();

    auto step = pattern.getChild (3);
    step.setProperty ("key", 7, &undo);
    step.setProperty ("octave", 4, &undo);
    step.setProperty ("intervals", "4,7", &undo);
    step.setProperty ("dev:add7", 1, &undo);
    lane ("drop5").getChild (9).setProperty ("value", 61, &undo);
    lane ("octave").setProperty ("hidden", 1, &undo);
    pattern.setProperty ("rootKey", 5, &undo);

    const auto record = readStep (3);
    EXPECT_EQ (record.key, 7);
    EXPECT_EQ (record.octave, 4);
    EXPECT_EQ (intervalsOf (record.intervals), (std::vector<int> { 4, 7 }));
    EXPECT_EQ (record.deviation[1], 1);
    EXPECT_EQ (readLane (2)->values[9], 61);
    EXPECT_TRUE (readSettings().chordLaneHidden[4]);
    EXPECT_EQ (readSettings().chordRootKey, 5);

    undo.undo();
    EXPECT_EQ (readStep (3).key, 3);
    EXPECT_EQ (readStep (3).intervals.count, 0);
    EXPECT_FALSE (readSettings().chordLaneHidden[4]);
}

TEST_F (ChordBinding, StepsBeyondThePatternReadTheirDefaults)
{
    auto pattern = addChordPattern (state, 8);
    pattern.getChild (6).setProperty ("dev:retrig", 1, nullptr);
    bind();
    ASSERT_EQ (readStep (6).key, 6);

    while (pattern.getNumChildren() > 4)
        pattern.removeChild (pattern.getNumChildren() - 1, nullptr);
    bindings->connectChord (state, &undo);

    EXPECT_EQ (readStep (6).key, 0);
    EXPECT_EQ (readStep (6).deviation[5], 0);
    EXPECT_EQ (readStep (3).key, 3);
    EXPECT_EQ (readStep (-1).key, 0);
    EXPECT_EQ (readStep (128).key, 0);
}

TEST_F (ChordBinding, BindingAgainFollowsAReplacedChordPart)
{
    auto oldPattern = addChordPattern (state, 4);
    bind();

    state.removeChild (chord(), nullptr);
    auto newPattern = addChordPattern (state, 4);
    newPattern.getChild (0).setProperty ("key", 9, nullptr);
    bindings->connectChord (state, &undo);
    EXPECT_EQ (readStep (0).key, 9);

    oldPattern.getChild (0).setProperty ("key", 2, nullptr);
    EXPECT_EQ (readStep (0).key, 9);

    newPattern.getChild (0).setProperty ("key", 10, nullptr);
    EXPECT_EQ (readStep (0).key, 10);
}

TEST_F (ChordBinding, BindingAgainLeavesValuesAndBindingsAsTheyWere)
{
    auto pattern = addChordPattern (state, 16);
    pattern.getChild (2).setProperty ("couple", 3, nullptr);
    bind();

    auto& key = bindings->chordSteps_[2].key;
    auto& laneValue = bindings->chordLanes_[1].values[40];
    const auto keyTree = key.getValueTree();
    const auto laneTree = laneValue.getValueTree();
    const auto before = readLane (1);

    bind();

    EXPECT_TRUE (key.getValueTree() == keyTree);
    EXPECT_TRUE (laneValue.getValueTree() == laneTree);
    EXPECT_EQ (readLane (1)->values, before->values);
    EXPECT_EQ (readStep (2).couple, 3);
}

TEST_F (ChordBinding, HostileValuesReadWithinTheirRanges)
{
    auto pattern = addChordPattern (state, 5000);
    auto step = pattern.getChild (0);
    step.setProperty ("key", 200, nullptr);
    step.setProperty ("octave", -50, nullptr);
    step.setProperty ("inversion", 99, nullptr);
    step.setProperty ("couple", 9, nullptr);
    step.setProperty ("hold", 5, nullptr);
    step.setProperty ("dev:invert", -3, nullptr);
    step.setProperty ("intervals", "abc, 300, 4,, -9", nullptr);
    pattern.setProperty ("rootKey", 14, nullptr);
    pattern.setProperty ("genScale", 99, nullptr);
    setParam (state, "CHORD:OCTAVE:IMPACT", 400);
    fitAndBind();

    const auto record = readStep (0);
    EXPECT_EQ (record.key, 11);
    EXPECT_EQ (record.octave, -2);
    EXPECT_EQ (record.inversion, 8);
    EXPECT_EQ (record.couple, 6);
    EXPECT_EQ (record.hold, 1);
    EXPECT_EQ (record.deviation[3], 1);
    EXPECT_EQ (intervalsOf (record.intervals), (std::vector<int> { 4, 127 }));

    const auto settings = readSettings();
    EXPECT_EQ (settings.chordStepCount, 128);
    EXPECT_EQ (settings.chordRootKey, 11);
    EXPECT_EQ (settings.chordGenScale, -1);

    EXPECT_EQ (stepChildren (lane ("bright")), 2048);
    lane ("bright").getChild (0).setProperty ("value", 500, nullptr);
    EXPECT_EQ (readLane (0)->values[0], 100);
    EXPECT_EQ (readLane (4)->pass.impact, 15);
    EXPECT_EQ (readLane (6)->values[0], 0);
}

TEST_F (ChordBinding, ParameterDefaultsAreTruncated)
{
    Service::ParameterLookup lookup;
    lookup.parameterDefault = [] (const juce::String& id) { return id.endsWith (":THRESHOLD") ? 7.9f : -2.9f; };
    addChordPattern (state, 2);
    bindings->connectChordLaneParams (lookup, &undo); // no PARAM nodes: the defaults
    bindings->connectChord (state, &undo);

    EXPECT_EQ (readLane (3)->pass.threshold, 7);
    EXPECT_EQ (readLane (3)->pass.rotation, -2);
    EXPECT_EQ (readLane (3)->pass.iterations, 1); // -2 is no pass count: clamped
}

//==============================================================================
TEST (IntervalText, ParsesAsTheChordCommandsWriteIt)
{
    struct Case
    {
        const char* text;
        std::vector<int> intervals;
    };
    const Case cases[] = {
        { "4,7", { 4, 7 } },
        { " 7 , 4 ,, 4", { 4, 7 } },
        { "-3,0,5", { 5 } },
        { "1,2,3,4,5,6,7,8,9", { 1, 2, 3, 4, 5, 6, 7 } }, // seven items are read
        { "9,,,,,,,,1", { 1, 9 } },                        // empty items are no items
        { "0,0,0,0,0,0,0,11", {} },                        // the eighth item is never read
        { "", {} },
        { "12abc,+3", { 3, 12 } },
        { "999", { 127 } },
        { "-999", {} },
        { "99999999999999999999", { 127 } },
        { "abc", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (intervalsOf (Service::parseIntervalText (c.text)), c.intervals) << '"' << c.text << '"';
}
} // namespace
