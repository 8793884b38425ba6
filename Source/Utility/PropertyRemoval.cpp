#include "PropertyRemoval.h"

#include <utility>
#include <vector>

namespace ostrel
{
namespace
{
class InPlacePropertyRemoval : public juce::UndoableAction
{
public:
    InPlacePropertyRemoval (juce::ValueTree treeToEdit, const juce::Identifier& propertyName)
        : tree (std::move (treeToEdit)), name (propertyName)
    {
    }

    bool perform() override
    {
        const auto* value = tree.getPropertyPointer (name);
        if (value == nullptr)
            return false;

        removedValue = *value;
        position = indexOfProperty();
        tree.removeProperty (name, nullptr);
        return true;
    }

    bool undo() override
    {
        if (tree.hasProperty (name))
            return false;

        // Later actions were undone first, so the followers are those that followed at removal.
        std::vector<juce::Identifier> followers;
        for (int i = position; i < tree.getNumProperties(); ++i)
            followers.push_back (tree.getPropertyName (i));

        tree.setProperty (name, removedValue, nullptr);

        for (const auto& follower : followers)
        {
            const auto value = tree[follower];
            tree.removeProperty (follower, nullptr);
            tree.setProperty (follower, value, nullptr);
        }

        return true;
    }

    int getSizeInUnits() override { return (int) sizeof (*this) + 16; }

private:
    int indexOfProperty() const
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (tree.getPropertyName (i) == name)
                return i;
        return tree.getNumProperties();
    }

    juce::ValueTree tree;
    juce::Identifier name;
    juce::var removedValue;
    int position = 0;
};
} // namespace

void removePropertyInPlace (juce::ValueTree tree, const juce::Identifier& name, juce::UndoManager* undoManager)
{
    if (undoManager == nullptr)
        tree.removeProperty (name, nullptr);
    else if (tree.hasProperty (name))
        undoManager->perform (new InPlacePropertyRemoval (tree, name));
}
} // namespace ostrel
