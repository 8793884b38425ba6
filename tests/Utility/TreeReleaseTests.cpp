// Letting go of a tree from the leaves up: what anybody else holds must look exactly as when the
// root dies by itself, and what nobody holds must be freed.

#include "Utility/TreeRelease.h"

#include "Utility/BackgroundWorker.h"
#include "WorkerGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace treereleasetests
{
/** root > 3 parts > 4 lanes > 5 steps, each node named by its path. */
juce::ValueTree makeTree()
{
    juce::ValueTree root ("root");
    for (int p = 0; p < 3; ++p)
    {
        juce::ValueTree part ("part");
        part.setProperty ("index", p, nullptr);
        for (int l = 0; l < 4; ++l)
        {
            juce::ValueTree lane ("lane");
            lane.setProperty ("index", l, nullptr);
            for (int s = 0; s < 5; ++s)
                lane.appendChild (juce::ValueTree ("step").setProperty ("index", s, nullptr), nullptr);
            part.appendChild (lane, nullptr);
        }
        root.appendChild (part, nullptr);
    }
    return root;
}

/** Counts the parent changes its tree sees. */
struct ParentWatcher : juce::ValueTree::Listener
{
    int parentChanges = 0;
    void valueTreeParentChanged (juce::ValueTree&) override { ++parentChanges; }
};

TEST (TreeRelease, WhatOthersHoldSurvivesWholeAndDetached)
{
    struct Case
    {
        const char* name;
        int part, lane; // the held node: a part (lane -1) or a lane
    };

    for (const auto& c : { Case { "a part", 1, -1 }, Case { "a lane", 2, 3 }, Case { "the first lane", 0, 0 } })
    {
        SCOPED_TRACE (c.name);
        auto root = makeTree();
        auto held = c.lane < 0 ? root.getChild (c.part) : root.getChild (c.part).getChild (c.lane);
        const auto before = held.createCopy();
        ParentWatcher watcher;
        held.addListener (&watcher);

        Utility::releaseTree (std::move (root));

        EXPECT_FALSE (held.getParent().isValid());
        EXPECT_TRUE (held.isEquivalentTo (before));
        EXPECT_EQ (held.getReferenceCount(), 1);
        EXPECT_EQ (watcher.parentChanges, 1); // told once that it lost its parent, as JUCE does
        held.removeListener (&watcher);
    }
}

TEST (TreeRelease, ARootHeldElsewhereOrWithAParentIsLeftAlone)
{
    auto root = makeTree();
    const auto before = root.createCopy();

    auto other = root;
    Utility::releaseTree (std::move (other));
    EXPECT_TRUE (root.isEquivalentTo (before));

    auto part = root.getChild (0);
    const auto partBefore = part.createCopy();
    Utility::releaseTree (std::move (part));
    EXPECT_TRUE (root.getChild (0).isEquivalentTo (partBefore));
    EXPECT_TRUE (root.isEquivalentTo (before));

    Utility::releaseTree (juce::ValueTree());
}

TEST (TreeRelease, AnUnsharedTreeIsTakenApartLeavesFirst)
{
    // The step nodes stay reachable only through handles taken before: each must end detached,
    // except those of a lane that is held, which keeps its steps as JUCE would leave them. The
    // nodes nobody holds are freed (the leak check of the sanitizer build).
    auto root = makeTree();
    const auto heldLane = root.getChild (2).getChild (1);
    std::vector<juce::ValueTree> steps;
    for (const auto& part : root)
        for (const auto& lane : part)
            if (lane != heldLane)
                for (const auto& step : lane)
                    steps.push_back (step);

    Utility::releaseTree (std::move (root));

    for (const auto& step : steps)
    {
        EXPECT_FALSE (step.getParent().isValid());
        EXPECT_EQ (step.getReferenceCount(), 1);
    }
    ASSERT_EQ (heldLane.getNumChildren(), 5);
    EXPECT_EQ (heldLane.getChild (4).getParent(), heldLane);
    EXPECT_FALSE (heldLane.getParent().isValid());

    // A deep chain is freed as well.
    juce::ValueTree chain ("n");
    auto tip = chain;
    for (int i = 0; i < 3000; ++i)
    {
        juce::ValueTree next ("n");
        tip.appendChild (next, nullptr);
        tip = next;
    }
    const juce::ValueTree lastLink = tip;
    tip = {};
    Utility::releaseTree (std::move (chain));
    EXPECT_FALSE (lastLink.getParent().isValid());
}

//==============================================================================
// Freeing on a worker

using workergate::WorkerGate;
using workergate::waitUntilIdle;

/** Counts the parent changes its tree sees, and on which thread. */
struct ThreadedParentWatcher : juce::ValueTree::Listener
{
    std::atomic<int> parentChanges { 0 };
    std::atomic<bool> offCaller { false };
    std::thread::id caller = std::this_thread::get_id();

    void valueTreeParentChanged (juce::ValueTree&) override
    {
        ++parentChanges;
        if (std::this_thread::get_id() != caller)
            offCaller = true;
    }
};

TEST (TreeRelease, OnAWorkerHeldNodesLeaveOnTheCallersThreadFirst)
{
    // A held lane and a held step of another lane: both are detached before the call returns,
    // told so on this thread, and keep what was below them; the rest goes to the worker.
    ostrel::BackgroundWorker worker;
    WorkerGate gate (worker);

    auto root = makeTree();
    auto heldLane = root.getChild (1).getChild (2);
    auto heldStep = root.getChild (2).getChild (0).getChild (3);
    const auto laneBefore = heldLane.createCopy();
    ThreadedParentWatcher laneWatcher, stepWatcher;
    heldLane.addListener (&laneWatcher);
    heldStep.addListener (&stepWatcher);

    std::vector<juce::ValueTree> unheldSteps;
    for (const auto& step : root.getChild (0).getChild (1))
        unheldSteps.push_back (step);

    Utility::releaseTreeInBackground (std::move (root), worker);

    EXPECT_FALSE (heldLane.getParent().isValid());
    EXPECT_FALSE (heldStep.getParent().isValid());
    EXPECT_TRUE (heldLane.isEquivalentTo (laneBefore));
    EXPECT_EQ (laneWatcher.parentChanges.load(), 1);
    EXPECT_EQ (stepWatcher.parentChanges.load(), 1);

    // The steps taken before were held too, so they were detached here as well.
    for (const auto& step : unheldSteps)
        EXPECT_FALSE (step.getParent().isValid());

    gate.open = true;
    ASSERT_TRUE (waitUntilIdle (worker));
    EXPECT_FALSE (laneWatcher.offCaller.load());
    EXPECT_FALSE (stepWatcher.offCaller.load());
    EXPECT_EQ (laneWatcher.parentChanges.load(), 1);
    EXPECT_EQ (heldLane.getReferenceCount(), 1);
    EXPECT_EQ (heldLane.getNumChildren(), 5);
    heldLane.removeListener (&laneWatcher);
    heldStep.removeListener (&stepWatcher);
}

TEST (TreeRelease, TheCallersThreadWorksOnHeldNodesWhileTheWorkerFrees)
{
    // The worker frees a large tree while this thread keeps editing, reading and walking up from
    // the nodes it held (the ThreadSanitizer build shows any node both threads reach).
    ostrel::BackgroundWorker worker;
    WorkerGate gate (worker);

    juce::ValueTree root ("root");
    std::vector<juce::ValueTree> held;
    for (int p = 0; p < 8; ++p)
    {
        juce::ValueTree part ("part");
        for (int l = 0; l < 16; ++l)
        {
            juce::ValueTree lane ("lane");
            for (int s = 0; s < 64; ++s)
                lane.appendChild (juce::ValueTree ("step").setProperty ("value", s, nullptr), nullptr);
            part.appendChild (lane, nullptr);
            if (l % 5 == 0)
                held.push_back (lane.getChild (l));
        }
        root.appendChild (part, nullptr);
        held.push_back (part.getChild (3));
    }

    Utility::releaseTreeInBackground (std::move (root), worker);
    gate.open = true;

    for (int round = 0; round < 200; ++round)
        for (auto& node : held)
        {
            EXPECT_FALSE (node.getParent().isValid());
            node.setProperty ("round", round, nullptr);
            for (auto child : node)
                child.setProperty ("round", round, nullptr);
        }

    ASSERT_TRUE (waitUntilIdle (worker));
    for (const auto& node : held)
        EXPECT_EQ (node.getReferenceCount(), 1);
}

TEST (TreeRelease, OnAWorkerARootHeldElsewhereIsLeftAloneAndADroppedJobStillFrees)
{
    {
        ostrel::BackgroundWorker worker;
        auto root = makeTree();
        const auto before = root.createCopy();
        auto other = root;
        Utility::releaseTreeInBackground (std::move (other), worker);
        EXPECT_TRUE (worker.idle());
        EXPECT_TRUE (root.isEquivalentTo (before));
        EXPECT_EQ (root.getReferenceCount(), 1);
    }

    // A worker destroyed before the job begins frees the tree as it drops the job (the leak check
    // of the sanitizer build).
    {
        ostrel::BackgroundWorker worker;
        std::atomic<bool> started { false };
        worker.post ([&started]
        {
            started = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        });
        while (! started.load())
            std::this_thread::yield();

        auto root = makeTree();
        Utility::releaseTreeInBackground (std::move (root), worker);
        EXPECT_FALSE (worker.idle());
    }
}

TEST (TreeRelease, ManyTreesOnAWorkerFreeOnlyWhatTheListAloneHeld)
{
    // One list: free leaves, a leaf held elsewhere, a node still in a tree, a subtree with a held
    // lane, and an empty handle.
    ostrel::BackgroundWorker worker;
    juce::DynamicObject::Ptr freeLeafMarker (new juce::DynamicObject()), heldLeafMarker (new juce::DynamicObject());

    std::vector<juce::ValueTree> trees;
    for (int i = 0; i < 3; ++i)
        trees.push_back (juce::ValueTree ("step").setProperty ("index", i, nullptr));
    trees[1].setProperty ("marker", freeLeafMarker.get(), nullptr);

    const auto heldLeaf = juce::ValueTree ("step").setProperty ("marker", heldLeafMarker.get(), nullptr);
    trees.push_back (heldLeaf);

    auto root = makeTree();
    const auto rootBefore = root.createCopy();
    trees.push_back (root.getChild (0));

    auto subtree = makeTree();
    const auto heldLane = subtree.getChild (1).getChild (2);
    const auto laneBefore = heldLane.createCopy();
    trees.push_back (std::move (subtree));
    trees.emplace_back();

    WorkerGate gate (worker);
    Utility::releaseTreesInBackground (std::move (trees), &worker);
    EXPECT_TRUE (trees.empty());

    // On this thread: the held lane left its tree, what others hold is as it was.
    EXPECT_FALSE (heldLane.getParent().isValid());
    EXPECT_TRUE (heldLane.isEquivalentTo (laneBefore));
    EXPECT_EQ (heldLeaf.getReferenceCount(), 1);
    EXPECT_TRUE (root.isEquivalentTo (rootBefore));
    EXPECT_EQ (root.getChild (0).getReferenceCount(), 2); // its parent's list and this handle
    EXPECT_EQ (freeLeafMarker->getReferenceCount(), 2);   // the worker's list holds the leaf

    gate.open = true;
    ASSERT_TRUE (waitUntilIdle (worker));
    EXPECT_EQ (freeLeafMarker->getReferenceCount(), 1);
    EXPECT_EQ (heldLeafMarker->getReferenceCount(), 2);
    EXPECT_EQ (heldLane.getReferenceCount(), 1);
    EXPECT_EQ (heldLane.getNumChildren(), 5);

    // Without a worker, all of it goes here.
    std::vector<juce::ValueTree> here { juce::ValueTree ("step").setProperty ("marker", freeLeafMarker.get(), nullptr), makeTree() };
    Utility::releaseTreesInBackground (std::move (here), nullptr);
    EXPECT_EQ (freeLeafMarker->getReferenceCount(), 1);
}

/** What a tree's listeners hear, in order, as text. */
struct ChangeLog : juce::ValueTree::Listener
{
    juce::StringArray events;

    static juce::String name (const juce::ValueTree& node)
    {
        return node.getType().toString() + node["index"].toString();
    }

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override
    {
        events.add ("added " + name (child) + " to " + name (parent) + " at " + juce::String (parent.indexOf (child)));
    }

    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override
    {
        events.add ("removed " + name (child) + " from " + name (parent) + " at " + juce::String (index));
    }

    void valueTreeParentChanged (juce::ValueTree& node) override
    {
        events.add ("parent of " + name (node) + " is " + name (node.getParent()));
    }
};

TEST (ChildStep, ChangesNotifiesAndCountsAsJucesOwnStep)
{
    // Each case is made on one tree through JUCE's own step and on an equal tree through a
    // ChildStep: the trees, what their listeners hear and the history's units must agree after
    // the step, its undo and its redo.
    struct Case
    {
        const char* name;
        bool adds;
        int index; // where the child goes or which child leaves; -1 appends
    };

    ostrel::BackgroundWorker worker;

    for (const auto& c : { Case { "the first part leaves", false, 0 }, Case { "the last part leaves", false, 2 },
                           Case { "a part is appended", true, -1 }, Case { "a part joins in the middle", true, 1 } })
    {
        SCOPED_TRACE (c.name);

        struct Side
        {
            juce::ValueTree root = makeTree();
            juce::ValueTree child;
            juce::UndoManager history;
            ChangeLog log, childLog;
        };
        Side juceSide, stepSide;

        for (auto* side : { &juceSide, &stepSide })
        {
            side->child = c.adds ? juce::ValueTree ("part").setProperty ("index", 9, nullptr)
                                 : side->root.getChild (c.index);
            if (c.adds)
                side->child.appendChild (juce::ValueTree ("lane").setProperty ("index", 0, nullptr), nullptr);
            side->root.addListener (&side->log);
            side->child.addListener (&side->childLog);
        }

        if (c.adds)
            juceSide.root.addChild (juceSide.child, c.index, &juceSide.history);
        else
            juceSide.root.removeChild (c.index, &juceSide.history);

        const auto stepIndex = c.adds && c.index < 0 ? stepSide.root.getNumChildren() : c.index;
        stepSide.history.perform (new Utility::ChildStep (c.adds ? Utility::ChildStep::Kind::add : Utility::ChildStep::Kind::remove,
                                                          stepSide.root, stepIndex, stepSide.child, worker));

        const auto agree = [&] (const char* when)
        {
            SCOPED_TRACE (when);
            EXPECT_EQ (stepSide.root.toXmlString(), juceSide.root.toXmlString());
            EXPECT_EQ (stepSide.log.events.joinIntoString ("; "), juceSide.log.events.joinIntoString ("; "));
            EXPECT_EQ (stepSide.childLog.events.joinIntoString ("; "), juceSide.childLog.events.joinIntoString ("; "));
            EXPECT_EQ (stepSide.history.getNumberOfUnitsTakenUpByStoredCommands(),
                       juceSide.history.getNumberOfUnitsTakenUpByStoredCommands());
        };

        agree ("after the step");
        ASSERT_FALSE (juceSide.log.events.isEmpty());

        ASSERT_TRUE (juceSide.history.undo());
        ASSERT_TRUE (stepSide.history.undo());
        agree ("after its undo");

        ASSERT_TRUE (juceSide.history.redo());
        ASSERT_TRUE (stepSide.history.redo());
        agree ("after its redo");

        for (auto* side : { &juceSide, &stepSide })
        {
            side->root.removeListener (&side->log);
            side->child.removeListener (&side->childLog);
        }
    }
}

TEST (ChildStep, AStepTheHistoryDropsFreesWhatOnlyItHeldOnTheWorker)
{
    // A removed part whose step alone holds it is freed on the worker, after the history let go
    // of the step; an added part still in the tree stays there as it is.
    ostrel::BackgroundWorker worker;
    WorkerGate gate (worker);

    auto root = makeTree();
    juce::DynamicObject::Ptr marker (new juce::DynamicObject());
    root.getChild (1).getChild (2).getChild (4).setProperty ("marker", marker.get(), nullptr);
    ASSERT_EQ (marker->getReferenceCount(), 2);

    juce::ValueTree added ("part");
    added.setProperty ("index", 7, nullptr);

    {
        juce::UndoManager history;
        history.perform (new Utility::ChildStep (Utility::ChildStep::Kind::remove, root, 1, root.getChild (1), worker));
        history.perform (new Utility::ChildStep (Utility::ChildStep::Kind::add, root, root.getNumChildren(), added, worker));
        added = {};
        history.clearUndoHistory();

        // The removed part waits for the worker, which is busy: the marker is still held by it.
        EXPECT_EQ (marker->getReferenceCount(), 2);
    }

    gate.open = true;
    ASSERT_TRUE (waitUntilIdle (worker));
    EXPECT_EQ (marker->getReferenceCount(), 1);

    ASSERT_EQ (root.getNumChildren(), 3);
    EXPECT_EQ ((int) root.getChild (0)["index"], 0);
    EXPECT_EQ ((int) root.getChild (1)["index"], 2);
    EXPECT_EQ ((int) root.getChild (2)["index"], 7);
    EXPECT_EQ (root.getChild (2).getReferenceCount(), 2); // its parent's list and this handle
}
} // namespace treereleasetests
