// Replacing a node's children from some place on, with the node taken out of its parent: the
// children kept and the children given are the very nodes the node holds afterwards, the parent
// hears of the batch once, and undo and redo give back the very nodes each side held. What such
// a step alone holds when the history lets go of it is freed on the history's release worker.

#include "Service/State/DetachedEdit.h"
#include "Service/State/RhythmTree.h"
#include "Utility/BackgroundWorker.h"
#include "WorkerGate.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
juce::ValueTree detachedEditStep (int value)
{
    return juce::ValueTree ("step", { { "value", value } });
}

std::vector<juce::ValueTree> childrenOf (const juce::ValueTree& node)
{
    std::vector<juce::ValueTree> children;
    for (const auto& child : node)
        children.push_back (child);
    return children;
}

/** Whether the node holds exactly these nodes (not copies of them), in this order. */
bool holdsTheseNodes (const juce::ValueTree& node, const std::vector<juce::ValueTree>& expected)
{
    if (node.getNumChildren() != (int) expected.size())
        return false;
    for (int i = 0; i < node.getNumChildren(); ++i)
        if (node.getChild (i) != expected[(size_t) i])
            return false;
    return true;
}

struct ChildNotices final : juce::ValueTree::Listener
{
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++added; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++removed; }
    int added = 0, removed = 0;
};
} // namespace

TEST (DetachedEdit, ATailReplacementHoldsTheKeptAndGivenNodesAndUndoesToTheVeryNodesBefore)
{
    struct Case
    {
        const char* name;
        int children;
        int keep;
        int given;
    };

    const Case cases[] {
        { "halved", 8, 4, 0 },
        { "grown", 8, 8, 4 },
        { "tail swapped", 8, 2, 3 },
        { "every child swapped", 5, 0, 6 },
        { "emptied", 5, 0, 0 },
        { "a keep past the end grows it", 3, 9, 2 },
    };

    for (const bool withUndo : { true, false })
    {
        for (const auto& c : cases)
        {
            juce::ValueTree root ("root");
            root.appendChild (juce::ValueTree ("before"), nullptr);
            juce::ValueTree lane ("deviation:key");
            for (int i = 0; i < c.children; ++i)
                lane.appendChild (detachedEditStep (i), nullptr);
            root.appendChild (lane, nullptr);
            root.appendChild (juce::ValueTree ("after"), nullptr);

            std::vector<juce::ValueTree> given;
            for (int i = 0; i < c.given; ++i)
                given.push_back (detachedEditStep (100 + i));

            const auto original = childrenOf (lane);
            auto expected = original;
            expected.resize ((size_t) std::min (c.keep, c.children));
            expected.insert (expected.end(), given.begin(), given.end());

            ChildNotices notices;
            root.addListener (&notices);
            juce::UndoManager undoManager;
            undoManager.beginNewTransaction();
            ostrel::replaceTailDetached (lane, c.keep, given, withUndo ? &undoManager : nullptr);
            root.removeListener (&notices);

            const auto name = juce::String (c.name) + (withUndo ? ", with undo" : ", without undo");
            EXPECT_TRUE (holdsTheseNodes (lane, expected)) << name;
            EXPECT_EQ (root.indexOf (lane), 1) << name;
            // Out of the tree, the steps that came and went reach the lane only: its ancestors
            // hear of one removal and one re-insertion.
            EXPECT_EQ (notices.removed, 1) << name;
            EXPECT_EQ (notices.added, 1) << name;

            if (! withUndo)
                continue;

            ASSERT_TRUE (undoManager.undo()) << name;
            EXPECT_TRUE (holdsTheseNodes (lane, original)) << name << ", undone";
            EXPECT_EQ (root.indexOf (lane), 1) << name << ", undone";

            ASSERT_TRUE (undoManager.redo()) << name;
            EXPECT_TRUE (holdsTheseNodes (lane, expected)) << name << ", redone";

            ASSERT_TRUE (undoManager.undo()) << name;
            EXPECT_TRUE (holdsTheseNodes (lane, original)) << name << ", undone twice";
        }
    }
}

TEST (DetachedEdit, WhatALengthStepAloneHoldsIsFreedOnTheHistorysWorkerWhenItIsDropped)
{
    // A long lane's cut steps, freed on the message thread when the history let go of the length
    // edit, took about an editor frame.
    struct Case
    {
        const char* name;
        bool viaLaneFit; // RhythmTree's fit of a deviation lane, else the tail replacement
        bool undone;     // the step undone first: it holds the steps it gave, not those it cut
    };
    const Case cases[] {
        { "tail replaced: the cut steps", false, false },
        { "tail replaced and undone: the given steps", false, true },
        { "lane fitted: the cut steps", true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree voice ("voice");
        juce::ValueTree lane ("deviation:accent");
        for (int i = 0; i < 8; ++i)
            lane.appendChild (detachedEditStep (i), nullptr);
        voice.appendChild (lane, nullptr);

        juce::DynamicObject::Ptr marker (new juce::DynamicObject());
        std::vector<juce::ValueTree> given { detachedEditStep (100) };
        (c.undone ? given[0] : lane.getChild (6)).setProperty ("marker", marker.get(), nullptr);

        ostrel::BackgroundWorker worker;
        ostrel::GestureUndoManager history;
        history.releaseWorker = &worker;
        history.beginNewTransaction();

        if (c.viaLaneFit)
            RhythmTree::fitDeviationSteps (lane, 4, &history);
        else
            ostrel::replaceTailDetached (lane, 4, std::move (given), &history);
        given.clear();
        const int stepsAfter = c.viaLaneFit ? 4 : 5;
        ASSERT_EQ (lane.getNumChildren(), stepsAfter);

        if (c.undone)
        {
            ASSERT_TRUE (history.undo());
            ASSERT_EQ (lane.getNumChildren(), 8);
        }

        EXPECT_TRUE (workergate::freedOnTheWorker (marker, worker, [&] { history.clearUndoHistory(); }));
        EXPECT_EQ (lane.getNumChildren(), c.undone ? 8 : stepsAfter);
    }
}
