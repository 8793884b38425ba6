#pragma once

// Letting go of a large value tree quickly. JUCE tells every node below a child that leaves its
// parent, and a node that dies lets each of its children leave in turn, so a tree that dies
// from its root visits each node once per level above it; on a dense state that is most of
// the time a restore spends freeing the state it replaces. Taken apart from the leaves up, each
// node leaves its parent with nothing below it.
//
// Threads: the thread that owns the tree (the message thread for the engine's state). The
// background form frees on a worker what no other handle can reach.

#include <juce_data_structures/juce_data_structures.h>

namespace ostrel
{
class BackgroundWorker;
}

namespace Utility
{
/** Releases the caller's handle to a tree. When it was the last handle to the root, the nodes
    that nothing else holds are taken apart from the leaves up before they are freed; a node held
    elsewhere (a binding, an undo step, an editor) only leaves its parent, keeping everything
    below it, exactly as when the root dies by itself. A root held elsewhere is left alone. */
void releaseTree (juce::ValueTree&& tree);

/** As releaseTree, with the freeing done on the worker's thread. The nodes held elsewhere leave
    their parents here, on the caller's thread, before anything is handed over: what remains
    can then be reached by no other handle (not even through a held node's parent), so the worker
    is its only user. A job the worker drops at its destruction frees its tree there. */
void releaseTreeInBackground (juce::ValueTree&& tree, ostrel::BackgroundWorker& worker);
} // namespace Utility
