// An undoable property removal whose undo gives back the node's text byte for byte: the removed
// property returns to its own place among the node's properties, not to the end.

#include "Utility/PropertyRemoval.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace
{
juce::ValueTree propertyRemovalNode()
{
    juce::ValueTree node ("voice");
    node.setProperty ("index", 3, nullptr);
    node.setProperty ("label", "BT", nullptr);
    node.setProperty ("instrument", "BD", nullptr);
    node.setProperty ("hue", 0.25, nullptr);
    node.addChild (juce::ValueTree ("pattern"), -1, nullptr);
    return node;
}

juce::String propertyRemovalText (const juce::ValueTree& node)
{
    return node.toXmlString();
}

/** Mirrors every property it hears of, as a listener that reads the tree would. */
struct PropertyMirror : juce::ValueTree::Listener
{
    std::map<juce::String, juce::String> values;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        if (tree.hasProperty (property))
            values[property.toString()] = tree[property].toString();
        else
            values.erase (property.toString());
    }
};

std::map<juce::String, juce::String> propertiesOf (const juce::ValueTree& node)
{
    std::map<juce::String, juce::String> values;
    for (int i = 0; i < node.getNumProperties(); ++i)
        values[node.getPropertyName (i).toString()] = node[node.getPropertyName (i)].toString();
    return values;
}
} // namespace

TEST (PropertyRemoval, UndoPutsEachRemovalBackInItsPlace)
{
    using Edit = std::function<void (juce::ValueTree&, juce::UndoManager&)>;
    const auto remove = [] (const char* name) { return [name] (juce::ValueTree& n, juce::UndoManager& um) { ostrel::removePropertyInPlace (n, name, &um); }; };

    struct Case
    {
        const char* name;
        std::vector<Edit> edits; // one transaction
        const char* afterEdit;   // the node's properties after it, in order
    };
    const std::vector<Case> cases {
        { "first", { remove ("index") }, "label instrument hue" },
        { "middle", { remove ("label") }, "index instrument hue" },
        { "last", { remove ("hue") }, "index label instrument" },
        { "two in one transaction", { remove ("label"), remove ("hue") }, "index instrument" },
        { "two neighbours, later one first", { remove ("instrument"), remove ("label") }, "index hue" },
        { "then a property added", { remove ("label"), [] (juce::ValueTree& n, juce::UndoManager& um) { n.setProperty ("frozen", 1, &um); } },
          "index instrument hue frozen" },
        { "then a follower changed", { remove ("label"), [] (juce::ValueTree& n, juce::UndoManager& um) { n.setProperty ("instrument", "SD", &um); } },
          "index instrument hue" },
        { "then set again", { remove ("label"), [] (juce::ValueTree& n, juce::UndoManager& um) { n.setProperty ("label", "LT", &um); } },
          "index instrument hue label" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto node = propertyRemovalNode();
        juce::UndoManager undoManager;
        PropertyMirror mirror;
        mirror.values = propertiesOf (node);
        node.addListener (&mirror);
        const auto before = propertyRemovalText (node);

        undoManager.beginNewTransaction();
        for (const auto& edit : c.edits)
            edit (node, undoManager);

        juce::StringArray order;
        for (int i = 0; i < node.getNumProperties(); ++i)
            order.add (node.getPropertyName (i).toString());
        EXPECT_EQ (order.joinIntoString (" "), c.afterEdit);
        const auto after = propertyRemovalText (node);

        for (int round = 0; round < 2; ++round)
        {
            ASSERT_TRUE (undoManager.undo());
            EXPECT_EQ (propertyRemovalText (node), before) << "undo " << round;
            EXPECT_EQ (mirror.values, propertiesOf (node)) << "a listener ends with the tree's values";
            ASSERT_TRUE (undoManager.redo());
            EXPECT_EQ (propertyRemovalText (node), after) << "redo " << round;
            EXPECT_EQ (mirror.values, propertiesOf (node));
        }
        node.removeListener (&mirror);
    }
}

TEST (PropertyRemoval, WithoutUndoOrPropertyItIsAPlainRemoval)
{
    auto node = propertyRemovalNode();
    juce::UndoManager undoManager;
    undoManager.beginNewTransaction();

    ostrel::removePropertyInPlace (node, "absent", &undoManager);
    EXPECT_FALSE (undoManager.canUndo()) << "nothing to remove records nothing";

    ostrel::removePropertyInPlace (node, "label", nullptr);
    EXPECT_FALSE (node.hasProperty ("label"));
    EXPECT_EQ (node.getNumProperties(), 3);
    EXPECT_FALSE (undoManager.canUndo());

    ostrel::removePropertyInPlace (juce::ValueTree(), "label", &undoManager); // an invalid node: no effect, no crash
    EXPECT_FALSE (undoManager.canUndo());
}

/** Notes each notice: the property, then "=" when the node has it, "-" when it has not. */
struct PropertyNoticeLog : juce::ValueTree::Listener
{
    std::vector<juce::String> notices;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        notices.push_back (property.toString() + (tree.hasProperty (property) ? "=" : "-"));
    }
};

// Listeners hear each follower taken off and set again: a listener whose reaction to a removal is
// costly (closing a MIDI device) must wait for the change to settle before it acts.
TEST (PropertyRemoval, UndoTakesEachFollowerOffAndSetsItAgain)
{
    auto node = propertyRemovalNode();
    juce::UndoManager undoManager;
    undoManager.beginNewTransaction();
    ostrel::removePropertyInPlace (node, "label", &undoManager);

    PropertyNoticeLog log;
    node.addListener (&log);
    undoManager.undo();
    node.removeListener (&log);

    const std::vector<juce::String> expected { "label=", "instrument-", "instrument=", "hue-", "hue=" };
    EXPECT_EQ (log.notices, expected);
}

TEST (PropertyRemoval, RemovalsOnNestedNodesUndoAcrossTransactions)
{
    // Two user steps, each removing from a different node; undoing both restores the whole text.
    juce::ValueTree root ("state");
    root.setProperty ("section", "{}", nullptr);
    root.setProperty ("tempo", 120, nullptr);
    auto voice = propertyRemovalNode();
    root.addChild (voice, -1, nullptr);
    const auto before = root.toXmlString();

    juce::UndoManager undoManager;
    undoManager.beginNewTransaction();
    ostrel::removePropertyInPlace (root, "section", &undoManager);
    undoManager.beginNewTransaction();
    ostrel::removePropertyInPlace (voice, "index", &undoManager);
    ostrel::removePropertyInPlace (voice, "instrument", &undoManager);

    ASSERT_TRUE (undoManager.undo());
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (root.toXmlString(), before);
}
