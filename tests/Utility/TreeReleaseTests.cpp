// Letting go of a tree from the leaves up: what anybody else holds must look exactly as when the
// root dies by itself, and what nobody holds must be freed.

#include "Utility/TreeRelease.h"

#include "Utility/BackgroundWorker.h"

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

/** Holds the worker's thread until released, so that the caller's thread goes on while the
    worker frees. */
struct WorkerGate
{
    explicit WorkerGate (ostrel::BackgroundWorker& worker)
    {
        worker.post ([this]
        {
            while (! open.load())
                std::this_thread::yield();
        });
    }

    std::atomic<bool> open { false };
};

bool waitUntilIdle (const ostrel::BackgroundWorker& worker)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! worker.idle())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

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
} // namespace treereleasetests
