#pragma once

// Deep copies of large value trees made by several threads. A restored dense state is copied
// whole into the playing variant's stored slot; JUCE copies node by node on one thread, and the
// allocations of a few hundred thousand nodes were a third of a restore.
//
// Threads: any thread that may read the sources. The sources must not change until the call
// returns: the helper threads read them (reads only, whose reference counts are atomic) while
// the calling thread waits; the copies are detached trees, each built by one thread, handed to
// the caller after every helper has been joined.

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

namespace Utility
{
/** Sources whose nodes (counted two levels below each child) fall short of this are copied on
    the calling thread alone: a thread costs more than it saves on a small tree. */
inline constexpr int spreadCopyFromNodes = 16384;

/** A copy of each source, in order, as ValueTree::createCopy makes it (types, properties in
    their order, children in their order). Large sources are split at their children, which
    several threads copy side by side; `spreadFromNodes` 0 always spreads (tests use it). */
std::vector<juce::ValueTree> copyTrees (const std::vector<juce::ValueTree>& sources,
                                        int spreadFromNodes = spreadCopyFromNodes);

/** Takes each copy that copyTrees makes, with the index of its source, in order. */
using PlaceCopy = std::function<void (size_t, juce::ValueTree)>;

/** The copies of copyTrees, each handed to `place` as soon as it is made. A split source's copy
    is handed over before its children's copies are appended to it: JUCE walks every node below a
    child that joins a parent, so a copy filled first and placed afterwards has its nodes walked
    twice, which on a restored dense state was a tenth of putting the copy in place. */
void copyTreesInto (const std::vector<juce::ValueTree>& sources, const PlaceCopy& place,
                    int spreadFromNodes = spreadCopyFromNodes);
} // namespace Utility
