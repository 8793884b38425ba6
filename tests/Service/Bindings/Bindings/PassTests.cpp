// The binding pass as a whole: root defaults, view-flag defaults from the global settings, the
// melodic trimming, the order in which the other owners are called, and what a pass leaves
// behind: values that read the tree, follow its edits, write through the undo manager and stay
// as they are over a second pass.

#include "BoundValues.h"

#include "Sequencer/PassLanes.h"
#include "Service/State/MelodicEditing.h"
#include "Utility/SettingsFile.h"

#include <cmath>
#include <limits>
#include <optional>
#include <algorithm>
#include <map>

using namespace bindingtest;

namespace
{
/** A state where every bound value has a stored value of its own; lanes already hold 16
    iterations of the 16-step sides, so that a second pass has nothing to fit. */
juce::ValueTree denseState()
{
    StateShape shape;
    shape.laneSteps = 256;
    shape.automationSteps = 16;
    auto root = makeState (shape);

    for (const auto* prefix : ostrel::passLaneIds)
        setParam (root, juce::String (prefix) + ":ITERATIONS", 16);

    return root;
}

juce::var distinctValue (const BoundValue& value, int index)
{
    if (value.text)
        return "text " + juce::String (index);

    return 1000 + index;
}
} // namespace

//==============================================================================
TEST_F (BindingsFixture, AbsentRootPropertiesReadTheirDefaultsAndThePassWritesNoneOfThem)
{
    root = makeState ({});
    const auto before = root.getNumProperties();

    auto ctx = context();
    ctx.device.channelA = 5;
    ctx.device.baseAccent = 90;
    ctx.device.virtualMidi = 0;
    bindings->connectValues (ctx);

    EXPECT_FLOAT_EQ (ostrel::loadCached (bindings->bpm_), 110.0f);
    EXPECT_EQ (ostrel::loadCached (bindings->timeSigNumerator_), 4);
    EXPECT_EQ (ostrel::loadCached (bindings->timeSigDenominator_), 4);
    EXPECT_EQ (ostrel::loadCached (bindings->monoLane_), 7);
    EXPECT_EQ (ostrel::loadCached (bindings->focusLane_), -1);
    EXPECT_EQ (ostrel::loadCached (bindings->shownAutomationLane_), 11);
    EXPECT_EQ (ostrel::loadCached (bindings->showFlowStrip_), 1);
    EXPECT_EQ (ostrel::loadCached (bindings->channelA_), 5);
    EXPECT_EQ (ostrel::loadCached (bindings->channelB_), 2);
    EXPECT_EQ (ostrel::loadCached (bindings->baseAccent_), 90);
    EXPECT_EQ (ostrel::loadCached (bindings->virtualMidi_), 0);
    EXPECT_EQ (bindings->currentRig_.get(), "");

    EXPECT_EQ (root.getNumProperties(), before);
    EXPECT_FALSE (root.hasProperty (ids::bpm));
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (BindingsFixture, DeviceDefaultsOfALaterPassReachValuesWhosePropertyIsAbsent)
{
    root = makeState ({});
    root.setProperty (ids::channelB, 9, nullptr);

    auto ctx = context();
    bindings->connectValues (ctx);
    ctx.device.channelA = 3;
    ctx.device.channelB = 4;
    bindings->connectValues (ctx);

    EXPECT_EQ (ostrel::loadCached (bindings->channelA_), 3);
    EXPECT_EQ (ostrel::loadCached (bindings->channelB_), 9);
}

TEST_F (BindingsFixture, ViewFlagDefaultsComeFromTheGlobalSettingsWhenThereAreAny)
{
    root = makeState ({});
    juce::TemporaryFile file (".settings");
    ostrel::SettingsFile settings (file.getFile(), -1, false);
    settings.setValue ("show/gutter", 0);
    settings.setValue ("show/debug", 1);
    settings.setValue ("show/chord", 1);
    settings.setValue ("rig/active", "Stage");

    struct Case
    {
        const char* label;
        ostrel::SettingsFile* file;
        bool withReader;
        int gutter, privateView, chord, aspects;
        const char* rig;
    };

    const Case cases[] {
        { "settings file", &settings, true, 0, 1, 1, 1, "Stage" },
        { "no settings file", nullptr, true, 1, 0, 0, 1, "" },
        { "no reader", nullptr, false, 1, 0, 0, 1, "" },
    };

    for (const auto& c : cases)
    {
        // Each case opens a root that holds no view flags yet: a bind with settings writes them.
        for (const auto& flag : { ids::showEditor, ids::showAutomation, ids::showRhythm, ids::showChord, ids::showGutter,
                                  ids::showAspects, ids::showDeviation, ids::showKeyboard, ids::showMacros })
            root.removeProperty (flag, nullptr);

        auto ctx = context();
        if (c.withReader)
            ctx.globalSettings = [&c] { return c.file; };

        bindings->connectValues (ctx);

        EXPECT_EQ (ostrel::loadCached (bindings->showGutter_), c.gutter) << c.label;
        EXPECT_EQ (ostrel::loadCached (bindings->showPrivate_), c.privateView) << c.label;
        EXPECT_EQ (ostrel::loadCached (bindings->showChord_), c.chord) << c.label;
        EXPECT_EQ (ostrel::loadCached (bindings->showAspects_), c.aspects) << c.label;
        EXPECT_EQ (bindings->currentRig_.get(), juce::String (c.rig)) << c.label;
    }

    // A stored flag wins over the setting.
    root.setProperty (ids::showGutter, 1, nullptr);
    auto ctx = context();
    ctx.globalSettings = [&settings] { return &settings; };
    bindings->connectValues (ctx);
    EXPECT_EQ (ostrel::loadCached (bindings->showGutter_), 1);
}

TEST_F (BindingsFixture, ASideBeyond128StepsLosesItsLastStepsWithoutAnUndoRecord)
{
    StateShape shape;
    shape.patternSteps = 130;
    shape.antiPatternSteps = 3;
    root = makeState (shape);

    undo.beginNewTransaction();
    bind();

    const auto pattern = root.getChildWithName (ids::melodic).getChildWithName (ids::pattern);
    EXPECT_EQ (pattern.getNumChildren(), 128);
    EXPECT_EQ ((int) pattern.getChild (127).getProperty ("index"), 127);
    EXPECT_EQ (bindings->liveMelodicStepCount_.load(), 128);
    EXPECT_EQ (bindings->liveAntiPatternStepCount_.load(), 3);

    EXPECT_FALSE (undo.canUndo());
    undo.undo();
    EXPECT_EQ (pattern.getNumChildren(), 128);
}

TEST_F (BindingsFixture, WithoutAMelodicPartBothCountsAre0AndLanesAreFittedToOneStep)
{
    StateShape shape;
    shape.melodic = false;
    root = makeState (shape);
    setParam (root, "AUTOMAT2:ITERATIONS", 3);

    bind();
    EXPECT_EQ (bindings->passLanesOutOfSize(), 32) << "every automation lane, empty";
    Service::MelodicEditing::fitPassLanes (root, nullptr);
    bind();
    EXPECT_EQ (bindings->passLanesOutOfSize(), 0);

    EXPECT_EQ (bindings->liveMelodicStepCount_.load(), 0);
    EXPECT_EQ (bindings->liveAntiPatternStepCount_.load(), 0);
    EXPECT_EQ (ostrel::loadCached (bindings->patternRootKey_), 0);
    EXPECT_EQ (bindings->antiPatternName_.get(), "");
    EXPECT_EQ (stepCount (automationLane (root, 1)), 4); // ITERATIONS at its default 4, times 1
    EXPECT_EQ (stepCount (automationLane (root, 2)), 3);
}

TEST_F (BindingsFixture, UserScaleKeysReadTheirOwnIndexWhenAbsent)
{
    root = makeState ({});
    auto scaleMode = root.getChildWithProperty (ids::id, "SCALE:MODE");
    scaleMode.setProperty ("userScaleKey1", 7, nullptr);

    bind();

    EXPECT_EQ (ostrel::loadCached (bindings->userScaleKeys_[0]), 7);
    EXPECT_EQ (ostrel::loadCached (bindings->userScaleKeys_[4]), 4);
    EXPECT_EQ (ostrel::loadCached (bindings->userScaleKeys_[11]), 11);

    // Without the node, all twelve read 0 to 11.
    root.removeChild (scaleMode, nullptr);
    bindings->clearParamNodeCache();
    bind();

    for (int key = 0; key < 12; ++key)
        EXPECT_EQ (ostrel::loadCached (bindings->userScaleKeys_[(size_t) key]), key);
}

TEST_F (BindingsFixture, StandaloneAppKeepsTheSyncTypesItRunsAndResetsOthersWithoutUndo)
{
    // { stored, what the app keeps }: internal, link (run from the app's clock), MIDI clock stay;
    // a value the app cannot run goes back to its own clock. The plug-in keeps every value.
    const std::pair<int, int> cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 0 }, { 7, 0 }, { -1, 0 } };
    for (bool standalone : { false, true })
        for (const auto& [stored, kept] : cases)
        {
            root = makeState ({});
            root.setProperty (ids::syncType, stored, nullptr);

            auto ctx = context();
            ctx.standalone = standalone;
            undo.clearUndoHistory();
            bindings->connectValues (ctx);

            const auto expected = standalone ? kept : stored;
            EXPECT_EQ ((int) root.getProperty (ids::syncType), expected) << stored << (standalone ? " app" : " plug-in");
            EXPECT_EQ (ostrel::loadCached (bindings->syncType_), expected) << stored;
            EXPECT_FALSE (undo.canUndo());
        }

    // The engine's own rule replaces the built-in one.
    bool called = false;
    auto ctx = context();
    ctx.standalone = true;
    root.setProperty (ids::syncType, 1, nullptr);
    ctx.keepStandaloneSyncType = [&called] { called = true; };
    bindings->connectValues (ctx);
    EXPECT_TRUE (called);
    EXPECT_EQ (ostrel::loadCached (bindings->syncType_), 1);
}

TEST_F (BindingsFixture, OtherOwnersAreCalledInThePassOrderWithWhatTheyRelyOnAlreadyBound)
{
    root = makeState ({});
    setParam (root, "PATTERN", 5);
    root.setProperty (ids::syncType, 1, nullptr);
    auto firstStep = root.getChildWithName (ids::melodic).getChildWithName (ids::pattern).getChild (0);
    firstStep.setProperty ("key", 3, nullptr);
    automationTarget (root, 1).setProperty ("type", 2, nullptr);

    std::vector<std::string> calls;
    auto ctx = context();
    auto note = [&calls] (std::string name) { return [&calls, name] { calls.push_back (name); }; };
    ctx.markLaneOrdersStale = note ("stale");
    ctx.keepStandaloneSyncType = [&] { calls.push_back ("sync " + std::to_string (ostrel::loadCached (bindings->syncType_))); };
    ctx.connectWindowSize = note ("window");
    ctx.connectRhythmLaneParams = [&]
    {
        calls.push_back ("rhythm lanes, iterations " + std::to_string (ostrel::loadCached (bindings->passLaneParams_[42].iterations)));
    };
    ctx.connectChordLaneParams = note ("chord lanes");
    ctx.connectMacroValues = [&calls] (int slot) { calls.push_back ("macro " + std::to_string (slot)); };
    ctx.refreshVariantSlots = [&] { calls.push_back ("variants " + std::to_string (ostrel::loadCached (bindings->patternSlot_))); };
    ctx.connectChord = [&]
    {
        calls.push_back ("chord, key " + std::to_string (ostrel::loadCached (bindings->melodicStepBindings_[0][0][8])));
    };
    ctx.rebuildMelodicDeviationOrder = note ("order");
    ctx.connectRhythm = [&] { calls.push_back ("rhythm, type " + std::to_string (ostrel::loadCached (bindings->automationTargets_[0].type))); };
    ctx.rebuildMacroTargetMasks = note ("masks");

    bindings->connectValues (ctx);

    std::vector<std::string> expected { "stale", "sync 1", "window", "rhythm lanes, iterations 4", "chord lanes" };
    for (int slot = 0; slot < 16; ++slot)
        expected.push_back ("macro " + std::to_string (slot));
    for (const auto* tail : { "variants 5", "chord, key 3", "order", "rhythm, type 2", "masks" })
        expected.push_back (tail);

    EXPECT_EQ (calls, expected);
}

TEST_F (BindingsFixture, WithoutAnUndoManagerThePassDoesNothing)
{
    StateShape shape;
    shape.patternSteps = 130;
    root = makeState (shape);
    root.setProperty (ids::bpm, 90.0, nullptr);

    bool called = false;
    StateBindings::BindContext ctx (root, nullptr, records());
    ctx.connectChord = [&called] { called = true; };
    bindings->connectValues (ctx);

    EXPECT_FALSE (called);
    EXPECT_EQ (ostrel::loadCached (bindings->bpm_), 0.0f);
    EXPECT_EQ (bindings->liveMelodicStepCount_.load(), 0);
    EXPECT_EQ (root.getChildWithName (ids::melodic).getChildWithName (ids::pattern).getNumChildren(), 130);
}

//==============================================================================
TEST_F (BindingsFixture, EveryBoundValueReadsFollowsAndWritesItsOwnProperty)
{
    root = denseState();
    bind();
    auto values = allBoundValues (*bindings, root);
    ASSERT_GT (values.size(), 1500u);

    // Each (tree, property) is claimed by one value only.
    std::map<juce::String, std::vector<juce::ValueTree>> placesByProperty;
    for (const auto& value : values)
    {
        ASSERT_TRUE (value.tree.isValid()) << value.label;
        auto& trees = placesByProperty[value.property.toString()];
        EXPECT_EQ (std::find (trees.begin(), trees.end(), value.tree), trees.end()) << value.label;
        trees.push_back (value.tree);
    }

    // An edit of the tree reaches the value at once.
    for (size_t i = 0; i < values.size(); ++i)
    {
        auto tree = values[i].tree;
        tree.setProperty (values[i].property, distinctValue (values[i], (int) i), nullptr);
    }

    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (values[i].read(), distinctValue (values[i], (int) i)) << values[i].label;

    // A write through the value is one undoable change of its own property.
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto written = values[i].text ? juce::var ("written") : juce::var (7);
        undo.clearUndoHistory();
        undo.beginNewTransaction();
        values[i].write (written);

        EXPECT_TRUE (undo.canUndo()) << values[i].label;
        EXPECT_EQ (values[i].tree.getProperty (values[i].property), written) << values[i].label;

        undo.undo();
        EXPECT_EQ (values[i].read(), distinctValue (values[i], (int) i)) << values[i].label;
    }
}

TEST_F (BindingsFixture, ASecondPassOverAnUnchangedStateLeavesEveryValueAndTheTreeAsTheyWere)
{
    root = denseState();
    root.setProperty (ids::bpm, 97.5, nullptr);
    bind();

    auto values = allBoundValues (*bindings, root);
    for (size_t i = 0; i < values.size(); ++i)
    {
        auto tree = values[i].tree;
        tree.setProperty (values[i].property, distinctValue (values[i], (int) i), nullptr);
    }

    const auto xml = root.toXmlString();
    undo.clearUndoHistory();
    bind();

    EXPECT_EQ (root.toXmlString(), xml);
    EXPECT_FALSE (undo.canUndo());

    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (values[i].read(), distinctValue (values[i], (int) i)) << values[i].label;

    // Still attached: the next edit of each place reaches its value.
    for (size_t i = 0; i < values.size(); i += 7)
    {
        auto tree = values[i].tree;
        const auto edited = values[i].text ? juce::var ("edited") : juce::var (-3);
        tree.setProperty (values[i].property, edited, nullptr);
        EXPECT_EQ (values[i].read(), edited) << values[i].label;
    }
}

TEST_F (BindingsFixture, AReplacedSubtreeIsFollowedAfterThePassAndTheOldOneNoLongerCounts)
{
    root = makeState ({});
    bind();

    auto oldMelodic = root.getChildWithName (ids::melodic);
    auto newMelodic = oldMelodic.createCopy();
    newMelodic.getChildWithName (ids::pattern).getChild (2).setProperty ("octave", 2, nullptr);
    root.removeChild (oldMelodic, nullptr);
    root.appendChild (newMelodic, nullptr);
    bind();

    auto& octave = bindings->melodicStepBindings_[0][2][6];
    EXPECT_EQ (ostrel::loadCached (octave), 2);

    oldMelodic.getChildWithName (ids::pattern).getChild (2).setProperty ("octave", -1, nullptr);
    EXPECT_EQ (ostrel::loadCached (octave), 2);

    newMelodic.getChildWithName (ids::pattern).getChild (2).setProperty ("octave", 1, nullptr);
    EXPECT_EQ (ostrel::loadCached (octave), 1);
}

TEST_F (BindingsFixture, MelodicLaneHiddenFlagsFollowTheLaneTrees)
{
    root = makeState ({});
    melodicLane (root, "slide").setProperty ("hidden", 1, nullptr);
    melodicLane (root, "key").setProperty ("hidden", 0, nullptr);
    auto melodic = root.getChildWithName (ids::melodic);
    melodic.removeChild (melodicLane (root, "entropy"), nullptr);

    bind();

    for (int lane = 0; lane < 11; ++lane)
        EXPECT_EQ (bindings->melodicLaneHidden_[(size_t) lane].load(), lane == 3 ? 1 : 0) << lane;

    melodicLane (root, "slide").setProperty ("hidden", 0, nullptr);
    bind();
    EXPECT_EQ (bindings->melodicLaneHidden_[3].load(), 0);
}

/** Each of a pass lane's seven parameters reads its own default when its node is absent, and a
    stored value beyond its own range is read at that range's edge (the octave lane alone takes a
    negative threshold). A second pass reads the same, as a load after the first does. */
TEST_F (BindingsFixture, PassLaneParametersReadTheirOwnDefaultsAndRanges)
{
    StateShape shape;
    shape.params = false;
    root = makeState (shape);
    const auto automationLane = ostrel::firstAutomationLane;
    setParam (root, juce::String (ostrel::passLaneIds[(size_t) ostrel::octaveLane]) + ":THRESHOLD", -150);
    setParam (root, juce::String (ostrel::passLaneIds[(size_t) ostrel::accentLane]) + ":THRESHOLD", -150);
    setParam (root, juce::String (ostrel::passLaneIds[(size_t) ostrel::accentLane]) + ":ROTATION", 150);
    setParam (root, juce::String (ostrel::passLaneIds[(size_t) automationLane]) + ":BASELINE", 250);

    struct Expected
    {
        int lane, iterations, repeats, impact, threshold, pulses, rotation, baseline;
    };
    const Expected table[] = {
        { ostrel::muteLane, 4, 1, 15, 0, 0, 0, 0 },
        { ostrel::octaveLane, 4, 1, 15, -100, 0, 0, 0 },
        { ostrel::accentLane, 4, 1, 15, 0, 0, 100, 0 },
        { automationLane, 4, 1, 15, 0, 0, 0, 100 },
    };

    for (int pass = 0; pass < 2; ++pass)
    {
        bind();

        for (const auto& row : table)
        {
            SCOPED_TRACE ("pass " + std::to_string (pass) + ", lane " + std::to_string (row.lane));
            ostrel::LaneParams params;
            bindings->readLaneParams (row.lane, params);
            EXPECT_EQ (params.pass.iterations, row.iterations);
            EXPECT_EQ (params.pass.repeats, row.repeats);
            EXPECT_EQ (params.pass.impact, row.impact);
            EXPECT_EQ (params.pass.threshold, row.threshold);
            EXPECT_EQ (params.pass.pulses, row.pulses);
            EXPECT_EQ (params.pass.rotation, row.rotation);
            EXPECT_EQ (params.baseline, row.baseline);
        }
    }
}
