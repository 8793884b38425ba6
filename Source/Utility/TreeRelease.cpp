#include "Utility/TreeRelease.h"

#include "Utility/BackgroundWorker.h"

#include <memory>
#include <vector>

namespace Utility
{
void releaseTree (juce::ValueTree&& tree)
{
    juce::ValueTree root (std::move (tree));
    if (! root.isValid() || root.getReferenceCount() != 1 || root.getParent().isValid())
        return;

    // Depth first without recursion: a node is taken apart while it is on the stack, and leaves
    // its parent once it has no children left.
    std::vector<juce::ValueTree> open;
    open.push_back (std::move (root));

    while (! open.empty())
    {
        auto& node = open.back();
        const auto count = node.getNumChildren();

        if (count == 0)
        {
            open.pop_back();
            continue;
        }

        auto last = node.getChild (count - 1);

        // Held only by its parent's list and by `last`: nobody else can see it being emptied.
        if (last.getNumChildren() > 0 && last.getReferenceCount() == 2)
        {
            open.push_back (std::move (last));
            continue;
        }

        node.removeChild (count - 1, nullptr);
    }
}

namespace treerelease
{
/** Detaches, depth first, every node below `root` that a handle other than its parent's list
    holds; the nodes below a detached one stay with it. Afterwards each node left in the tree is
    held by its parent alone, and the root by the caller alone. */
void detachHeldNodes (const juce::ValueTree& root)
{
    std::vector<juce::ValueTree> open;
    open.push_back (root);

    while (! open.empty())
    {
        const auto node = std::move (open.back());
        open.pop_back();

        for (int i = node.getNumChildren(); --i >= 0;)
        {
            auto child = node.getChild (i);

            // Its parent's list and `child`: anything more is a holder on this thread.
            if (child.getReferenceCount() > 2)
            {
                auto parent = node;
                parent.removeChild (i, nullptr);
                continue;
            }

            if (child.getNumChildren() > 0)
                open.push_back (std::move (child));
        }
    }
}

/** Owns a tree handed to the worker; whichever thread destroys it frees the tree. */
struct HandedOver
{
    explicit HandedOver (juce::ValueTree&& t) : tree (std::move (t)) {}
    ~HandedOver() { releaseTree (std::move (tree)); }

    juce::ValueTree tree;
};

/** Owns trees handed to the worker, as HandedOver does one; the leaves among them go with the list. */
struct ManyHandedOver
{
    ~ManyHandedOver()
    {
        for (auto& tree : trees)
            if (tree.getNumChildren() > 0)
                releaseTree (std::move (tree));
    }

    std::vector<juce::ValueTree> trees;
};
} // namespace treerelease

void releaseTreeInBackground (juce::ValueTree&& tree, ostrel::BackgroundWorker& worker)
{
    juce::ValueTree root (std::move (tree));
    if (! root.isValid() || root.getReferenceCount() != 1 || root.getParent().isValid())
        return;

    treerelease::detachHeldNodes (root);

    // Nothing below a leaf-only root is worth a thread's time.
    if (root.getNumChildren() == 0)
        return;

    auto handedOver = std::make_shared<treerelease::HandedOver> (std::move (root));
    worker.post ([handedOver = std::move (handedOver)]() mutable { handedOver.reset(); });
}

void releaseTreesInBackground (std::vector<juce::ValueTree>&& trees, ostrel::BackgroundWorker* worker)
{
    if (worker == nullptr)
    {
        // Freed here, as the worker would free them.
        const treerelease::ManyHandedOver freedHere { std::move (trees) };
        trees.clear();
        return;
    }

    // Checked in place and handed over whole: a handle moved from one list to another costs as much
    // as freeing a lane step.
    bool anyHandedOver = false;
    for (auto& tree : trees)
    {
        if (! tree.isValid())
            continue;

        // Held elsewhere (a node in a tree is held by its parent too): only let go of here.
        if (tree.getReferenceCount() != 1)
        {
            tree = {};
            continue;
        }

        // Most are leaves (lane steps), which nothing below can be held in.
        if (tree.getNumChildren() > 0)
            treerelease::detachHeldNodes (tree);
        anyHandedOver = true;
    }

    if (! anyHandedOver)
    {
        trees.clear();
        return;
    }

    auto handedOver = std::make_shared<treerelease::ManyHandedOver>();
    handedOver->trees = std::move (trees);
    trees.clear();
    worker->post ([handedOver = std::move (handedOver)]() mutable { handedOver.reset(); });
}

ChildStep::ChildStep (Kind stepKind, juce::ValueTree parentTree, int childIndex, juce::ValueTree childTree,
                      ostrel::BackgroundWorker& releaseWorker)
    : kind (stepKind), parent (std::move (parentTree)), child (std::move (childTree)), index (childIndex),
      worker (releaseWorker)
{
    jassert (child.isValid());
}

ChildStep::~ChildStep()
{
    releaseTreeInBackground (std::move (child), worker);
}

bool ChildStep::perform()
{
    kind == Kind::add ? add() : remove();
    return true;
}

bool ChildStep::undo()
{
    kind == Kind::add ? remove() : add();
    return true;
}

void ChildStep::add()
{
    parent.addChild (child, index, nullptr);
}

void ChildStep::remove()
{
    parent.removeChild (index, nullptr);
}

void removeAllChildren (juce::ValueTree& parent, juce::UndoManager* undo, ostrel::BackgroundWorker* worker)
{
    // From the back, as JUCE's own removal: each step then moves nothing.
    for (int i = parent.getNumChildren(); --i >= 0;)
    {
        if (undo != nullptr && worker != nullptr)
            undo->perform (new ChildStep (ChildStep::Kind::remove, parent, i, parent.getChild (i), *worker));
        else
            parent.removeChild (i, undo);
    }
}

void appendChild (juce::ValueTree& parent, const juce::ValueTree& child, juce::UndoManager* undo,
                  ostrel::BackgroundWorker* worker)
{
    jassert (! child.getParent().isValid());

    if (undo != nullptr && worker != nullptr)
        undo->perform (new ChildStep (ChildStep::Kind::add, parent, parent.getNumChildren(), child, *worker));
    else
        parent.appendChild (child, undo);
}
} // namespace Utility
