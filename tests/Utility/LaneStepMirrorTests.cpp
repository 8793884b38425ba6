// A lane mirror keeps each entry equal to the "value" of the child at that place, through every
// kind of change of the lane's children, without being told to read again.

#include "Utility/LaneStepMirror.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

namespace
{
const juce::Identifier mirrorTestValue { "value" };

juce::ValueTree mirrorTestStep (int value)
{
    return juce::ValueTree ("step", { { mirrorTestValue, value } });
}

juce::ValueTree mirrorTestLane (int steps, int firstValue = 0)
{
    juce::ValueTree lane ("deviation:key");
    for (int i = 0; i < steps; ++i)
        lane.appendChild (mirrorTestStep (firstValue + i), nullptr);
    return lane;
}

/** Entries below the lane's length that differ from what the children hold now. */
int mirrorMismatches (const ostrel::LaneStepMirror& mirror, const juce::ValueTree& lane)
{
    int wrong = 0;
    for (int i = 0; i < std::min (lane.getNumChildren(), ostrel::LaneStepMirror::capacity); ++i)
    {
        const auto* stored = lane.getChild (i).getPropertyPointer (mirrorTestValue);
        const int expected = stored != nullptr ? (int) *stored : 0;
        wrong += mirror.load ((size_t) i) == expected ? 0 : 1;
    }
    return wrong;
}

TEST (LaneStepMirror, FollowsEveryKindOfChangeOfTheLane)
{
    using Edit = std::function<void (juce::ValueTree&, juce::UndoManager&)>;
    struct Case
    {
        const char* name;
        int steps;
        Edit edit;
    };

    const Case cases[] {
        { "a value set", 16, [] (juce::ValueTree& l, juce::UndoManager& u) { l.getChild (5).setProperty (mirrorTestValue, -7, &u); } },
        { "a value removed", 16, [] (juce::ValueTree& l, juce::UndoManager& u) { l.getChild (5).removeProperty (mirrorTestValue, &u); } },
        { "a text value", 16, [] (juce::ValueTree& l, juce::UndoManager& u) { l.getChild (2).setProperty (mirrorTestValue, "42", &u); } },
        { "values set backwards", 64, [] (juce::ValueTree& l, juce::UndoManager& u)
          {
              for (int i = l.getNumChildren(); --i >= 0;)
                  l.getChild (i).setProperty (mirrorTestValue, 1000 + i, &u);
          } },
        { "a step appended", 16, [] (juce::ValueTree& l, juce::UndoManager& u) { l.appendChild (mirrorTestStep (99), &u); } },
        { "a step inserted first", 16, [] (juce::ValueTree& l, juce::UndoManager& u) { l.addChild (mirrorTestStep (99), 0, &u); } },
        { "a step inserted inside", 16, [] (juce::ValueTree& l, juce::UndoManager& u) { l.addChild (mirrorTestStep (99), 7, &u); } },
        { "the last step removed", 16, [] (juce::ValueTree& l, juce::UndoManager& u) { l.removeChild (15, &u); } },
        { "the first step removed", 16, [] (juce::ValueTree& l, juce::UndoManager& u) { l.removeChild (0, &u); } },
        { "half the steps removed", 64, [] (juce::ValueTree& l, juce::UndoManager& u)
          {
              while (l.getNumChildren() > 32)
                  l.removeChild (l.getNumChildren() - 1, &u);
          } },
        { "rotated right", 16, [] (juce::ValueTree& l, juce::UndoManager& u) { l.moveChild (15, 0, &u); } },
        { "rotated left", 16, [] (juce::ValueTree& l, juce::UndoManager& u) { l.moveChild (0, 15, &u); } },
        { "moved inside", 16, [] (juce::ValueTree& l, juce::UndoManager& u) { l.moveChild (3, 11, &u); } },
        { "every child removed", 16, [] (juce::ValueTree& l, juce::UndoManager& u) { l.removeAllChildren (&u); } },
        // Past the table: the child that moves into place 2047 is read from the tree.
        { "a full lane's first step removed", 2050, [] (juce::ValueTree& l, juce::UndoManager& u) { l.removeChild (0, &u); } },
        { "a step appended to fill the table", 2047, [] (juce::ValueTree& l, juce::UndoManager& u) { l.appendChild (mirrorTestStep (99), &u); } },
        { "a step appended past the table", 2048, [] (juce::ValueTree& l, juce::UndoManager& u) { l.appendChild (mirrorTestStep (99), &u); } },
        { "a step inserted first in a full lane", 2048, [] (juce::ValueTree& l, juce::UndoManager& u) { l.addChild (mirrorTestStep (99), 0, &u); } },
        { "a full lane rotated right", 2050, [] (juce::ValueTree& l, juce::UndoManager& u) { l.moveChild (2049, 0, &u); } },
        { "a full lane rotated left", 2050, [] (juce::ValueTree& l, juce::UndoManager& u) { l.moveChild (0, 2049, &u); } },
        { "edited while out of its parent", 64, [] (juce::ValueTree& l, juce::UndoManager& u)
          {
              auto parent = l.getParent();
              parent.removeChild (l, &u);
              l.moveChild (63, 0, &u);
              l.removeChild (10, &u);
              l.getChild (4).setProperty (mirrorTestValue, 55, &u);
              parent.appendChild (l, &u);
          } },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree melodic ("melodic");
        auto lane = mirrorTestLane (c.steps, 10);
        melodic.appendChild (lane, nullptr);
        auto mirror = std::make_unique<ostrel::LaneStepMirror>();
        mirror->follow (lane, nullptr);
        ASSERT_EQ (mirrorMismatches (*mirror, lane), 0) << c.name;

        juce::UndoManager undo;
        undo.beginNewTransaction();
        c.edit (lane, undo);
        EXPECT_EQ (mirrorMismatches (*mirror, lane), 0) << c.name;
        EXPECT_EQ (mirror->stepCount(), lane.getNumChildren()) << c.name;

        undo.undo();
        EXPECT_EQ (lane.getNumChildren(), c.steps) << c.name;
        EXPECT_EQ (mirrorMismatches (*mirror, lane), 0) << c.name << ", undone";

        undo.redo();
        EXPECT_EQ (mirrorMismatches (*mirror, lane), 0) << c.name << ", redone";
    }
}

TEST (LaneStepMirror, ARandomRunOfEditsKeepsEveryEntry)
{
    std::mt19937 random (1234);
    auto pick = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };

    auto lane = mirrorTestLane (2040);
    auto mirror = std::make_unique<ostrel::LaneStepMirror>();
    mirror->follow (lane, nullptr);

    // Insertions outnumber removals, so the lane grows past the table's end on the way.
    for (int round = 0; round < 1200; ++round)
    {
        const int n = lane.getNumChildren();
        switch (pick (0, 4))
        {
            case 0: lane.addChild (mirrorTestStep (pick (-5, 200)), pick (0, n), nullptr); break;
            case 1: if (n > 0) lane.removeChild (pick (0, n - 1), nullptr); break;
            case 2: if (n > 1) lane.moveChild (pick (0, n - 1), pick (0, n - 1), nullptr); break;
            case 3: if (n > 0) lane.getChild (pick (0, n - 1)).setProperty (mirrorTestValue, pick (0, 100), nullptr); break;
            default: lane.addChild (juce::ValueTree ("note"), pick (0, n), nullptr); break;
        }

        if (round % 8 == 7)
            ASSERT_EQ (mirrorMismatches (*mirror, lane), 0) << "round " << round;
    }

    EXPECT_GT (lane.getNumChildren(), ostrel::LaneStepMirror::capacity);
    EXPECT_EQ (mirrorMismatches (*mirror, lane), 0);

    int steps = 0;
    for (const auto& child : lane)
        steps += child.hasType ("step") ? 1 : 0;
    EXPECT_EQ (mirror->stepCount(), steps);
}

TEST (LaneStepMirror, FollowingAnotherLaneLeavesTheOldOneAlone)
{
    auto first = mirrorTestLane (8, 0);
    auto second = mirrorTestLane (4, 50);
    auto mirror = std::make_unique<ostrel::LaneStepMirror>();

    mirror->follow (first, nullptr);
    mirror->follow (second, nullptr);
    EXPECT_EQ (mirror->load (0), 50);
    EXPECT_EQ (mirror->load (3), 53);
    EXPECT_EQ (mirror->load (4), 4); // past the new lane: what the old lane last gave
    EXPECT_EQ (mirror->stepCount(), 4);

    first.getChild (0).setProperty (mirrorTestValue, 77, nullptr);
    first.removeChild (1, nullptr);
    EXPECT_EQ (mirror->load (0), 50);
    EXPECT_EQ (mirror->load (1), 51);

    // An invalid tree is not followed: the lane followed stays.
    mirror->follow ({}, nullptr);
    second.getChild (1).setProperty (mirrorTestValue, 9, nullptr);
    EXPECT_EQ (mirror->load (1), 9);

    mirror->release();
    second.getChild (1).setProperty (mirrorTestValue, 10, nullptr);
    EXPECT_EQ (mirror->load (1), 9);
    EXPECT_EQ (mirror->stepCount(), 0);
}

TEST (LaneStepMirror, AWriteIsOneUndoableChangeOfItsStep)
{
    auto lane = mirrorTestLane (4, 0);
    juce::UndoManager undo;
    auto mirror = std::make_unique<ostrel::LaneStepMirror>();
    mirror->follow (lane, &undo);

    undo.beginNewTransaction();
    mirror->write (2, 33);
    mirror->write (4, 1);  // past the lane: nothing
    mirror->write (-1, 1); // nothing
    EXPECT_EQ ((int) lane.getChild (2)[mirrorTestValue], 33);
    EXPECT_EQ (mirror->load (2), 33);
    EXPECT_EQ (lane.getNumChildren(), 4);

    undo.undo();
    EXPECT_EQ ((int) lane.getChild (2)[mirrorTestValue], 2);
    EXPECT_EQ (mirror->load (2), 2);
}

TEST (LaneStepMirror, KeepsTheLanesSeedAndIteration)
{
    auto lane = mirrorTestLane (4, 0);
    lane.setProperty ("seed", "-2", nullptr); // as a loaded state holds it: text
    lane.setProperty ("iteration", 3, nullptr);
    auto other = mirrorTestLane (2, 0);
    other.setProperty ("seed", (juce::int64) 0x123456789ll, nullptr);

    juce::UndoManager undo;
    auto mirror = std::make_unique<ostrel::LaneStepMirror>();
    mirror->follow (lane, &undo);
    EXPECT_EQ (mirror->seed().load(), -2);
    EXPECT_EQ (mirror->iteration().load(), 3);

    undo.beginNewTransaction();
    lane.setProperty ("iteration", 7, &undo);
    lane.getChild (1).setProperty ("seed", 99, &undo); // a step's property, not the lane's
    EXPECT_EQ (mirror->iteration().load(), 7);
    EXPECT_EQ (mirror->seed().load(), -2);

    undo.beginNewTransaction();
    lane.removeProperty ("seed", &undo);
    EXPECT_EQ (mirror->seed().load(), 0);
    undo.undo();
    EXPECT_EQ (mirror->seed().load(), -2);
    undo.undo();
    EXPECT_EQ (mirror->iteration().load(), 3);

    undo.beginNewTransaction();
    mirror->writeSeed (41);
    mirror->writeIteration (2);
    EXPECT_EQ ((juce::int64) lane["seed"], 41);
    EXPECT_EQ ((int) lane["iteration"], 2);
    undo.undo();
    EXPECT_EQ (lane["seed"].toString(), "-2");
    EXPECT_EQ (mirror->seed().load(), -2);
    EXPECT_EQ (mirror->iteration().load(), 3);

    // Another lane brings its own; one without an iteration reads 0, and the old lane is left.
    mirror->follow (other, &undo);
    EXPECT_EQ (mirror->seed().load(), 0x123456789ll);
    EXPECT_EQ (mirror->iteration().load(), 0);
    lane.setProperty ("iteration", 9, nullptr);
    EXPECT_EQ (mirror->iteration().load(), 0);
}
} // namespace

TEST (LaneStepMirror, ALaneReadFromTextReadsEachValueAsABoundIntegerDoes)
{
    // A restored lane holds every value as text. Short decimals read as they are; any other text
    // reads as its number (a leading number, blanks skipped), truncated towards zero and
    // saturated into the integer range; a text without a number reads 0.
    struct Case
    {
        const char* text;
        int expected;
    };
    const Case cases[] { { "42", 42 },          { "-7", -7 },       { "0", 0 },          { "100", 100 },
                         { "2.5", 2 },          { "-2.5", -2 },     { "1e2", 100 },      { " 7", 7 },
                         { "+3", 3 },           { "12abc", 12 },    { "abc", 0 },        { "", 0 },
                         { "-", 0 },            { "9999999999", 2147483647 },            { "-9999999999", -2147483648 },
                         { "123456789", 123456789 } };

    juce::ValueTree lane ("deviation:key");
    for (const auto& c : cases)
        lane.appendChild (juce::ValueTree ("step", { { mirrorTestValue, juce::String (c.text) } }), nullptr);

    auto mirror = std::make_unique<ostrel::LaneStepMirror>();
    mirror->follow (lane, nullptr);

    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (mirror->load (i), cases[i].expected) << '"' << cases[i].text << '"';
}
