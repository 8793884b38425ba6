#include "Service/State/ChildPropertyBatch.h"

#include "Service/State/DetachedEdit.h"
#include "Utility/UndoTransactions.h"

#include <memory>
#include <utility>

namespace ostrel
{
namespace childPropertyBatchDetail
{
struct PropertyList
{
    std::vector<juce::Identifier> names;
    std::vector<juce::var> values;
};

PropertyList propertiesOf (const juce::ValueTree& node)
{
    PropertyList list;
    const int count = node.getNumProperties();
    list.names.reserve ((size_t) count);
    list.values.reserve ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        list.names.push_back (node.getPropertyName (i));
        list.values.push_back (node.getProperty (list.names.back()));
    }

    return list;
}

/** The copy's properties as writing them one at a time with undo would leave the child: a value
    equal to the child's own in all but its type (a "1" read from a saved text, set again as 1)
    keeps the child's, as setProperty with an undo manager keeps it. */
PropertyList editedProperties (const juce::ValueTree& child, const juce::ValueTree& copy)
{
    auto list = propertiesOf (copy);

    for (size_t i = 0; i < list.names.size(); ++i)
        if (const auto* own = child.getPropertyPointer (list.names[i]); own != nullptr && ! (*own != list.values[i]))
            list.values[i] = *own;

    return list;
}

/** Same names in the same order with the same values of the same types. */
bool sameProperties (const juce::ValueTree& node, const PropertyList& list)
{
    if (node.getNumProperties() != (int) list.names.size())
        return false;

    for (size_t i = 0; i < list.names.size(); ++i)
        if (node.getPropertyName ((int) i) != list.names[i] || ! node.getProperty (list.names[i]).equalsWithSameType (list.values[i]))
            return false;

    return true;
}

struct ChildRewrite
{
    juce::ValueTree child;
    PropertyList before, after;
};

/** Gives the child exactly these properties in this order. Where it holds the same names in the
    same order, only the values that differ are set; a value that differs in type alone (which
    setProperty would keep) or a different list of names sets them all afresh. */
void writeProperties (juce::ValueTree child, const PropertyList& list)
{
    bool inPlace = child.getNumProperties() == (int) list.names.size();

    for (size_t i = 0; inPlace && i < list.names.size(); ++i)
    {
        const auto& now = child.getProperty (list.names[i]);
        inPlace = child.getPropertyName ((int) i) == list.names[i]
               && (now.equalsWithSameType (list.values[i]) || now != list.values[i]);
    }

    if (! inPlace)
        child.removeAllProperties (nullptr);

    for (size_t i = 0; i < list.names.size(); ++i)
        child.setProperty (list.names[i], list.values[i], nullptr);
}
} // namespace childPropertyBatchDetail

ChildPropertyBatch::ChildPropertyBatch (juce::ValueTree parentNode, std::vector<juce::ValueTree> childNodes)
    : parent (std::move (parentNode)), children (std::move (childNodes)), copies (children.size())
{
}

juce::ValueTree ChildPropertyBatch::edit (int index)
{
    if (index < 0 || index >= size() || children[(size_t) index].getParent() != parent)
        return {};

    auto& copy = copies[(size_t) index];

    if (! copy.isValid())
    {
        const auto& child = children[(size_t) index];
        copy = juce::ValueTree (child.getType());
        copy.copyPropertiesFrom (child, nullptr);
    }

    return copy;
}

int ChildPropertyBatch::commit (juce::UndoManager* undo)
{
    using namespace childPropertyBatchDetail;
    std::vector<ChildRewrite> rewrites;

    for (size_t i = 0; i < children.size(); ++i)
    {
        const auto& copy = copies[i];

        if (! copy.isValid() || children[i].getParent() != parent)
            continue;

        if (auto after = editedProperties (children[i], copy); ! sameProperties (children[i], after))
            rewrites.push_back ({ children[i], propertiesOf (children[i]), std::move (after) });
    }

    copies.assign (children.size(), {});

    if (rewrites.empty())
        return 0;

    const auto count = (int) rewrites.size();

    editDetached (parent, undo, [undo, &rewrites] (juce::ValueTree&)
    {
        auto apply = [] (const std::vector<ChildRewrite>& list, bool after)
        {
            for (const auto& rewrite : list)
                writeProperties (rewrite.child, after ? rewrite.after : rewrite.before);
        };

        if (undo == nullptr)
        {
            apply (rewrites, true);
            return;
        }

        auto shared = std::make_shared<const std::vector<ChildRewrite>> (std::move (rewrites));
        undo->perform (new CallbackAction ([shared, apply] { apply (*shared, true); },
                                           [shared, apply] { apply (*shared, false); }));
    });

    return count;
}
} // namespace ostrel
