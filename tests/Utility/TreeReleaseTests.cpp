// Letting go of a tree from the leaves up: what anybody else holds must look exactly as when the
// root dies by itself, and what nobody holds must be freed.

#include "Utility/TreeRelease.h"

#include <gtest/gtest.h>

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
} // namespace treereleasetests
