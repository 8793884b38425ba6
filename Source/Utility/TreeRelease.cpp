#include "Utility/TreeRelease.h"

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
} // namespace Utility
