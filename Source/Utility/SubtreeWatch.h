#pragma once

// A flag that a tree has changed below its root since the watch began: a property, a child
// added, removed or moved, or the tree redirected. Leaving or joining a parent changes nothing
// below the root and is not counted.
//
// Threads: message thread only (the tree's listeners run there).

#include <juce_data_structures/juce_data_structures.h>

namespace Utility
{
class SubtreeWatch : private juce::ValueTree::Listener
{
public:
    explicit SubtreeWatch (juce::ValueTree root) : root_ (std::move (root)) { root_.addListener (this); }
    ~SubtreeWatch() override { root_.removeListener (this); }

    bool changed() const noexcept { return changed_; }
    const juce::ValueTree& tree() const noexcept { return root_; }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { changed_ = true; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed_ = true; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed_ = true; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changed_ = true; }
    void valueTreeRedirected (juce::ValueTree&) override { changed_ = true; }

    juce::ValueTree root_;
    bool changed_ = false;

    JUCE_DECLARE_NON_COPYABLE (SubtreeWatch)
};
} // namespace Utility
