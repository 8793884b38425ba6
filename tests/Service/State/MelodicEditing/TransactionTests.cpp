#include "MelodicTestSupport.h"

#include "Service/Bindings/LaneValues.h"
#include "Service/State/RhythmTree.h"
#include "Service/Bindings/StateBindings.h"

namespace
{
using namespace melodictest;
using Service::MelodicEditing;

//==============================================================================
// The step count of the whole melodic part

using MelodicLength = EditingTest;

TEST_F (MelodicLength, BothSidesFollowTheCount)
{
    struct Case
    {
        int sideA; // -1: missing
        int sideB;
        int n;
        int expectedA;
        int expectedB;
        std::vector<std::string> stores;
    };

    const Case cases[] {
        { 3, 5, 0, 3, 5, { "store 3", "store 5" } },
        { 3, 5, -1, 6, 10, { "store 6", "store 10" } },
        { 3, 5, -2, 1, 2, { "store 1", "store 2" } },
        { 3, 5, 4, 4, 4, { "store 4", "store 4" } },
        { 3, 5, 300, 128, 128, { "store 128", "store 128" } },
        { 3, -1, 4, 4, -1, { "store 4" } },
        { 0, 5, 4, 0, 4, { "store 4" } },
    };

    for (const auto& c : cases)
    {
        state = juce::ValueTree ("Ostrel");
        calls.clear();

        if (c.sideA >= 0)
            melodicOf (state).appendChild (makeSide ("pattern", c.sideA), nullptr);
        if (c.sideB >= 0)
            melodicOf (state).appendChild (makeSide ("antiPattern", c.sideB), nullptr);

        editing->setMelodicLength (c.n);

        const auto label = juce::String (c.sideA) + "/" + juce::String (c.sideB) + " by " + juce::String (c.n);
        EXPECT_EQ (sideA().isValid() ? sideA().getNumChildren() : -1, c.expectedA) << label;
        EXPECT_EQ (sideB().isValid() ? sideB().getNumChildren() : -1, c.expectedB) << label;

        auto expectedCalls = c.stores;
        for (const char* call : { "connectValues", "reflectPatternSetup", "markSnapshotDirty" })
            expectedCalls.push_back (call);
        EXPECT_EQ (calls, expectedCalls) << label;
    }
}

TEST_F (MelodicLength, AutomationLanesThatFollowTheMelodyAreResized)
{
    melodicOf (state).appendChild (makeSide ("pattern", 3), nullptr);

    juce::ValueTree automations ("automations");
    automations.appendChild (makeSide ("automation:automat1", 3), nullptr);
    auto rhythmLane = makeSide ("automation:automat2", 3);
    rhythmLane.setProperty ("sequencer", 20, nullptr);
    automations.appendChild (rhythmLane, nullptr);
    auto chordLane = makeSide ("automation:automat3", 3);
    chordLane.setProperty ("sequencer", 40, nullptr);
    automations.appendChild (chordLane, nullptr);
    auto melodicLane = makeSide ("automation:automat4", 3);
    melodicLane.setProperty ("sequencer", 127, nullptr);
    automations.appendChild (melodicLane, nullptr);
    automations.appendChild (juce::ValueTree ("automation:automat5"), nullptr);
    state.appendChild (automations, nullptr);

    editing->setMelodicLength (5);

    struct Case
    {
        const char* lane;
        std::vector<int> keys;
    };

    const Case cases[] {
        { "automation:automat1", { 0, 1, 2, 0, 1 } },
        { "automation:automat2", { 0, 1, 2 } },
        { "automation:automat3", { 0, 1, 2 } },
        { "automation:automat4", { 0, 1, 2, 0, 1 } },
        { "automation:automat5", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (intsOf (automations.getChildWithName (c.lane), "key"), c.keys) << c.lane;
}

TEST_F (MelodicLength, OneNamedUndoStepThatRestoresEverything)
{
    melodicOf (state).appendChild (makeSide ("pattern", 3), nullptr);
    melodicOf (state).appendChild (makeSide ("antiPattern", 3), nullptr);
    addParam (state, "ACCENT:ITERATIONS", 2);
    auto lane = makeLane ("deviation:accent", 6, 99);
    lane.getChild (5).setProperty ("value", 77, nullptr); // a hand edit in the last pass
    melodicOf (state).appendChild (lane, nullptr);

    userEdit();
    const auto before = xml();
    const int stepsBefore = undoSteps();

    editing->setMelodicLength (2);

    EXPECT_EQ (lane.getNumChildren(), 4) << "two passes of two steps, already fitted for the binding pass";
    EXPECT_EQ (undoSteps(), stepsBefore + 1);
    const auto label = newestTransaction (undo);
    EXPECT_EQ (label.name, "melodic-length");
    EXPECT_EQ (label.detail, "2 steps");

    const auto after = xml();
    undo.undo();
    EXPECT_EQ (xml(), before) << "the user's own edit stays, the lane's last pass comes back";
    EXPECT_EQ ((int) lane.getChild (5)["value"], 77);
    undo.redo();
    EXPECT_EQ (xml(), after);
}

TEST_F (MelodicLength, ZeroBeginsTheTransactionButChangesNothing)
{
    melodicOf (state).appendChild (makeSide ("pattern", 3), nullptr);
    userEdit();
    const auto before = xml();
    const int stepsBefore = undoSteps();
    const auto serialBefore = undo.transactionSerial.load();

    editing->setMelodicLength (0);

    EXPECT_EQ (xml(), before);
    EXPECT_EQ (undoSteps(), stepsBefore) << "a transaction without actions leaves no undo step";
    EXPECT_EQ (undo.transactionSerial.load(), serialBefore + 1);
    EXPECT_EQ (undo.lastTransactionName, "melodic-length");

    // The next write lands in the transaction begun, not in the user's.
    state.setProperty ("probe", 1, &undo);
    EXPECT_EQ (newestTransaction (undo).name, "melodic-length");
    EXPECT_EQ (newestTransaction (undo).detail, "0 steps");
}

TEST_F (MelodicLength, CountsBelowHalvingAreRefused)
{
    melodicOf (state).appendChild (makeSide ("pattern", 3), nullptr);
    const auto before = xml();
    const auto serialBefore = undo.transactionSerial.load();

    editing->setMelodicLength (-3);

    EXPECT_EQ (xml(), before);
    EXPECT_EQ (undo.transactionSerial.load(), serialBefore);
    EXPECT_TRUE (calls.empty());
    ASSERT_EQ (logLines().size(), 1u);
    EXPECT_EQ (logLines().front(), "setMelodicLength: refused the step count -3");
}

//==============================================================================
// Emptying both sides

using EmptyPattern = EditingTest;

void fillForEmptying (juce::ValueTree& state)
{
    auto sideA = makeSide ("pattern", 5);
    sideA.setProperty ("name", "Old phrase", nullptr);
    sideA.setProperty ("training", "set 3", nullptr);
    sideA.setProperty ("generated", "2024-05-01T12:34:05.123+02:00", nullptr);
    sideA.setProperty ("aiNotes", "", nullptr);
    sideA.setProperty ("rootKey", 7, nullptr);
    melodicOf (state).appendChild (sideA, nullptr);

    auto sideB = makeSide ("antiPattern", 9);
    sideB.setProperty ("aiNotes", "notes of B", nullptr);
    melodicOf (state).appendChild (sideB, nullptr);

    addParam (state, "KEY:ITERATIONS", 2);
    melodicOf (state).appendChild (makeLane ("deviation:mute", 20, 1234), nullptr);

    juce::ValueTree chord ("chord");
    chord.appendChild (makeSide ("pattern", 5), nullptr);
    state.appendChild (chord, nullptr);

    juce::ValueTree automations ("automations");
    automations.appendChild (juce::ValueTree ("automation:automat2", { { "sequencer", 40 } }), nullptr);
    state.appendChild (automations, nullptr);
}

TEST_F (EmptyPattern, BothSidesBecomeEmptyStepsKeepingTheirNotes)
{
    fillForEmptying (state);
    editing->emptyMelodicPattern (state, 16, true);

    for (const bool b : { false, true })
    {
        const auto side = b ? sideB() : sideA();
        const auto which = b ? "side B" : "side A";
        ASSERT_EQ (side.getNumChildren(), 16) << which;

        for (const auto& step : side)
        {
            ASSERT_EQ (step.getNumProperties(), 5) << which;
            for (const char* property : { "key", "octave", "accent", "slide", "mute" })
                EXPECT_EQ (step[property], juce::var (0)) << which << " " << property;
        }

        EXPECT_EQ (side["init"], juce::var ("1")) << which;
        EXPECT_EQ (side["training"], juce::var ("")) << which;
        EXPECT_EQ (side["generated"], juce::var ("")) << which;
        EXPECT_EQ (side["source"], juce::var ("local")) << which;
        EXPECT_EQ (side["rootKey"], juce::var (0)) << which;
        EXPECT_FALSE (side.hasProperty ("name")) << which;
    }

    EXPECT_FALSE (sideA().hasProperty ("aiNotes")) << "empty notes are not kept";
    EXPECT_EQ (sideB()["aiNotes"].toString(), "notes of B");
}

TEST_F (EmptyPattern, LanesAreRebuiltForTheNewLength)
{
    fillForEmptying (state);
    editing->emptyMelodicPattern (state, 16, true);

    const auto melodic = state.getChildWithName ("melodic");
    const auto automations = state.getChildWithName ("automations");

    // Every pass lane exists, fitted as the binding pass would fit it: nothing left to change.
    for (const auto* id : ostrel::passLaneNames)
        EXPECT_TRUE (Service::StateBindings::laneTreeFor (state, id).isValid()) << id;

    const auto fitted = xml();
    MelodicEditing::fitPassLanes (state, nullptr);
    EXPECT_EQ (xml(), fitted);

    struct Case
    {
        juce::ValueTree lane;
        std::uint64_t seed;
        int steps;
    };

    const Case cases[] {
        { melodic.getChildWithName ("deviation:mute"), 1234, 64 },
        { melodic.getChildWithName ("deviation:key"), ostrel::seedFromText ("key"), 32 },
        { melodic.getChildWithName ("deviation:velocity"), ostrel::seedFromText ("velocity"), 64 },
        { automations.getChildWithName ("deviation:automat5"), ostrel::seedFromText ("automat5"), 64 },
        { automations.getChildWithName ("deviation:automat2"), ostrel::seedFromText ("automat2"), 20 },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.lane.isValid());
        const auto type = c.lane.getType().toString();
        EXPECT_EQ ((std::uint64_t) (juce::int64) c.lane["seed"], c.seed) << type;
        ASSERT_EQ (c.lane.getNumChildren(), c.steps) << type;

        RhythmTree::LaneValues drawn;
        RhythmTree::drawLaneValues ((std::int64_t) c.seed, drawn);
        for (int k = 0; k < c.steps; ++k)
            ASSERT_EQ ((int) c.lane.getChild (k)["value"], drawn[(size_t) k]) << type << " step " << k;
    }

    // The automation lanes' own steps: the melodic length, or the chord part's 5 steps for
    // automat2, with the values of a lane reseeded from its id.
    for (int lane = 1; lane <= 32; ++lane)
    {
        const juce::String id ("automat" + juce::String (lane));
        const auto tree = automations.getChildWithName ("automation:" + id);
        ASSERT_TRUE (tree.isValid()) << id;

        juce::ValueTree reference ("Ostrel");
        ostrel::laneEdit::reseedLaneSteps (reference, id, nullptr, ostrel::seedFromText (id), lane == 2 ? 5 : 16);
        const auto expected = reference.getChildWithName ("automations").getChild (0);

        ASSERT_EQ (tree.getNumChildren(), expected.getNumChildren()) << id;
        for (int k = 0; k < tree.getNumChildren(); ++k)
            ASSERT_EQ (tree.getChild (k)["value"].toString(), expected.getChild (k)["value"].toString()) << id;
    }
}

TEST_F (EmptyPattern, AsItsOwnTransactionOrInsideTheCallers)
{
    fillForEmptying (state);
    userEdit();
    const auto before = xml();
    const int stepsBefore = undoSteps();

    editing->emptyMelodicPattern (state, 16, true);

    EXPECT_EQ (calls, (std::vector<std::string> { "clearCurrentNames", "announce new-preset", "connectValues" }));
    EXPECT_EQ (undoSteps(), stepsBefore + 1);
    EXPECT_EQ (newestTransaction (undo).name, "melodic-empty");
    EXPECT_EQ (newestTransaction (undo).detail, "");

    const auto after = xml();
    undo.undo();
    EXPECT_EQ (xml(), before);
    undo.redo();
    EXPECT_EQ (xml(), after);

    // Inside an import, the emptying is part of the import's step.
    undo.beginNamedTransaction ("import-midi", "clip.mid");
    state.setProperty ("imported", 1, &undo);
    const int stepsWithImport = undoSteps();
    editing->emptyMelodicPattern (state, 8, false);

    EXPECT_EQ (undoSteps(), stepsWithImport);
    EXPECT_EQ (newestTransaction (undo).name, "import-midi");
    EXPECT_EQ (sideA().getNumChildren(), 8);
}

TEST_F (EmptyPattern, LengthsOutsideOneTo128AreBounded)
{
    struct Case
    {
        int length;
        int steps;
    };

    for (const auto& c : { Case { 0, 1 }, Case { -40, 1 }, Case { 999, 128 }, Case { 128, 128 } })
    {
        state = juce::ValueTree ("Ostrel");
        editing->emptyMelodicPattern (state, c.length, true);
        EXPECT_EQ (sideA().getNumChildren(), c.steps) << c.length;
        EXPECT_EQ (sideB().getNumChildren(), c.steps) << c.length;
    }
}

TEST_F (EmptyPattern, ATreeThatIsNotTheLiveStateStaysOutOfTheHistory)
{
    juce::ValueTree detached ("Ostrel");
    fillForEmptying (detached);
    const auto liveBefore = xml();

    editing->emptyMelodicPattern (detached, 16, true);

    EXPECT_EQ (ostrel::melodicPatternTree (detached, false).getNumChildren(), 16);
    EXPECT_EQ (ostrel::melodicPatternTree (detached, true).getNumChildren(), 16);
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0);
    EXPECT_EQ (undo.transactionSerial.load(), 0);
    EXPECT_TRUE (calls.empty()) << "the engine's names and bindings belong to the live state";
    EXPECT_EQ (xml(), liveBefore);
}

//==============================================================================
// Loading a phrase

using LoadPattern = EditingTest;

juce::ValueTree phrasePattern (int steps)
{
    auto pattern = makeSide ("pattern", 0);
    for (int i = 0; i < steps; ++i)
        pattern.appendChild (makeStep (i < 2 ? 4 : 9), nullptr); // two 4s, then 9s
    pattern.setProperty ("source", "phrase", nullptr);
    return pattern;
}

void startWithSides (juce::ValueTree& state)
{
    auto sideA = makeSide ("pattern", 3);
    sideA.setProperty ("aiNotes", "notes of A", nullptr);
    melodicOf (state).appendChild (sideA, nullptr);
    melodicOf (state).appendChild (makeSide ("antiPattern", 6), nullptr);
}

TEST_F (LoadPattern, FindsThePatternInEachPhraseShape)
{
    juce::ValueTree full ("Ostrel");
    juce::ValueTree melodic ("melodic");
    melodic.appendChild (phrasePattern (3), nullptr);
    full.appendChild (melodic, nullptr);

    juce::ValueTree bare ("Ostrel");
    bare.appendChild (phrasePattern (3), nullptr);

    for (const auto& phrase : { phrasePattern (3), full, bare })
    {
        state = juce::ValueTree ("Ostrel");
        startWithSides (state);

        EXPECT_TRUE (editing->loadPattern (phrase, "Found", 0)) << phrase.getType().toString();
        EXPECT_EQ (intsOf (sideA(), "key"), (std::vector<int> { 4, 4, 9 })) << phrase.getType().toString();
    }

    const auto before = xml();
    const auto serialBefore = undo.transactionSerial.load();
    calls.clear();
    logLines().clear();

    juce::ValueTree empty ("Ostrel");
    empty.appendChild (juce::ValueTree ("melodic"), nullptr);
    EXPECT_FALSE (editing->loadPattern (empty, "Nothing", 0));

    EXPECT_EQ (xml(), before);
    EXPECT_EQ (undo.transactionSerial.load(), serialBefore) << "no transaction is begun";
    EXPECT_TRUE (calls.empty());
    ASSERT_EQ (logLines().size(), 1u);
    EXPECT_EQ (logLines().front(), "loadPattern: no <pattern> in 'Nothing' - not loaded");
}

TEST_F (LoadPattern, ThePatternTargetChoosesTheSides)
{
    struct Case
    {
        int target;
        bool loadsA;
        bool loadsB;
    };

    for (const auto& c : { Case { 0, true, false }, Case { 1, false, true }, Case { 2, true, true }, Case { 5, true, false } })
    {
        state = juce::ValueTree ("Ostrel");
        startWithSides (state);

        ASSERT_TRUE (editing->loadPattern (phrasePattern (4), "Ostrel - 2024-05-01 12.34.05.12", c.target));

        EXPECT_EQ (sideA().getNumChildren(), c.loadsA ? 4 : 3) << c.target;
        EXPECT_EQ (sideB().getNumChildren(), c.loadsB ? 4 : 6) << c.target;
        EXPECT_EQ (sideA()["name"].toString(), c.loadsA ? "Ostrel - 2024-05-01 12.34.05.12" : "") << c.target;
        EXPECT_EQ (sideB()["name"].toString(), c.loadsB ? "Ostrel - 2024-05-01 12.34.05.12" : "") << c.target;

        // The loaded steps' root key, two 4s against two 9s.
        if (c.loadsA)
            EXPECT_EQ ((int) sideA()["rootKey"], 4) << c.target;
        if (c.loadsB)
            EXPECT_EQ ((int) sideB()["rootKey"], 4) << c.target;

        EXPECT_EQ (sideA()["aiNotes"].toString(), "notes of A") << c.target << ": notes survive a phrase without any";
    }

    EXPECT_EQ (MelodicEditing::melodicPatternName (state, 0), "Ostrel - 2024-05-01 12.34.05.12");
}

TEST_F (LoadPattern, OneUndoStepThenTheEngineIsTold)
{
    startWithSides (state);
    addParam (state, "MUTE:ITERATIONS", 1);
    melodicOf (state).appendChild (makeLane ("deviation:mute", 3, 5), nullptr);
    userEdit();
    const auto before = xml();
    const int stepsBefore = undoSteps();
    calls.clear();

    ASSERT_TRUE (editing->loadPattern (phrasePattern (5), "My phrase", 2));

    EXPECT_EQ (calls, (std::vector<std::string> { "connectValues", "store 5", "store 5", "connectValues",
                                                  "reflectPatternSetup", "markSnapshotDirty", "phrase My phrase",
                                                  "phraseLoaded" }));
    EXPECT_EQ (undoSteps(), stepsBefore + 1);
    EXPECT_EQ (newestTransaction (undo).name, "melodic-load");
    EXPECT_EQ (newestTransaction (undo).detail, "My phrase");
    EXPECT_EQ (state.getChildWithName ("melodic").getChildWithName ("deviation:mute").getNumChildren(), 5);

    const auto after = xml();
    undo.undo();
    EXPECT_EQ (xml(), before);
    undo.redo();
    EXPECT_EQ (xml(), after);
}

TEST_F (LoadPattern, HostileAndSelfReferringPhrases)
{
    startWithSides (state);

    auto huge = phrasePattern (300);
    huge.getChild (0).setProperty ("key", 99, nullptr);
    ASSERT_TRUE (editing->loadPattern (huge, "Huge", 2));
    EXPECT_EQ (sideA().getNumChildren(), 128);
    EXPECT_EQ (sideB().getNumChildren(), 128);
    EXPECT_EQ ((int) sideA().getChild (0)["key"], 11);

    // The live state as its own phrase: side A goes onto both sides unharmed.
    state = juce::ValueTree ("Ostrel");
    startWithSides (state);
    ASSERT_TRUE (editing->loadPattern (state, "Itself", 2));
    EXPECT_EQ (intsOf (sideA(), "key"), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (intsOf (sideB(), "key"), (std::vector<int> { 0, 1, 2 }));
}
} // namespace
