// A batch of property edits to a node's children: the node's ancestors hear one removal and one
// re-insertion, not a notice per property; undo and redo give back each child's properties in
// their order, so the saved text is the same byte for byte; a batch that changes nothing leaves
// the tree, the listeners and the undo history alone.

#include "Service/State/ChildPropertyBatch.h"

#include <gtest/gtest.h>

#include <juce_data_structures/juce_data_structures.h>

namespace
{
/** Counts what reaches a listener on the root. */
struct NoticeCount : juce::ValueTree::Listener
{
    int properties = 0, added = 0, removed = 0, moved = 0;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++properties; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++added; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++removed; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++moved; }
};

struct BatchTree
{
    BatchTree()
    {
        root.appendChild (juce::ValueTree ("other"), nullptr);
        root.appendChild (lane, nullptr);
        root.appendChild (juce::ValueTree ("after"), nullptr);
        for (int i = 0; i < 6; ++i)
        {
            juce::ValueTree step ("step");
            step.setProperty ("value", i * 10, nullptr);
            step.setProperty ("cnd", i, nullptr);
            step.setProperty ("prob", juce::String (50 + i), nullptr); // as read from a saved text
            lane.appendChild (step, nullptr);
        }
        lane.addChild (juce::ValueTree ("marker"), 2, nullptr);
        root.addListener (&notices);
    }

    ~BatchTree() { root.removeListener (&notices); }

    std::vector<juce::ValueTree> steps() const
    {
        std::vector<juce::ValueTree> list;
        for (const auto& child : lane)
            if (child.hasType ("step"))
                list.push_back (child);
        return list;
    }

    juce::String text() const { return root.toXmlString(); }

    juce::ValueTree root { "root" };
    juce::ValueTree lane { "lane" };
    NoticeCount notices;
    juce::UndoManager undo;
};

TEST (ChildPropertyBatch, OneChangeForTheAncestorsAndUndoGivesBackTheTextExactly)
{
    BatchTree t;
    const auto before = t.text();
    const auto steps = t.steps();

    ostrel::ChildPropertyBatch batch (t.lane, steps);
    batch.edit (0).removeProperty ("cnd", nullptr);          // from the middle: undo puts it back there
    batch.edit (1).setProperty ("value", 99, nullptr);
    batch.edit (2).setProperty ("prob", 52, nullptr);        // equal but for its type: kept as it is
    batch.edit (3).setProperty ("extra", "x", nullptr);
    batch.edit (4).removeProperty ("value", nullptr);
    batch.edit (4).setProperty ("value", 40, nullptr);       // same value, now last: a change of order
    EXPECT_FALSE (batch.edit (6).isValid());

    // What the same writes give one at a time, on a copy.
    auto expected = t.root.createCopy();
    {
        auto lane = expected.getChildWithName ("lane");
        auto step = [&lane] (int s) { return lane.getChild (s < 2 ? s : s + 1); };
        step (0).removeProperty ("cnd", nullptr);
        step (1).setProperty ("value", 99, nullptr);
        step (2).setProperty ("prob", 52, nullptr);
        step (3).setProperty ("extra", "x", nullptr);
        step (4).removeProperty ("value", nullptr);
        step (4).setProperty ("value", 40, nullptr);
    }

    t.undo.beginNewTransaction();
    EXPECT_EQ (batch.commit (&t.undo), 4);
    const auto after = t.text();
    EXPECT_EQ (after, expected.toXmlString());
    EXPECT_TRUE (steps[2].getProperty ("prob").isString());
    EXPECT_EQ (t.notices.properties, 0);
    EXPECT_EQ (t.notices.removed, 1);
    EXPECT_EQ (t.notices.added, 1);
    EXPECT_EQ (t.root.indexOf (t.lane), 1);
    for (size_t s = 0; s < steps.size(); ++s)
        EXPECT_EQ (steps[s].getParent(), t.lane) << "the children keep their identity";

    t.notices = {};
    ASSERT_TRUE (t.undo.undo());
    EXPECT_EQ (t.text(), before);
    EXPECT_EQ (t.notices.properties, 0);
    EXPECT_EQ (t.notices.removed + t.notices.added, 2);

    ASSERT_TRUE (t.undo.redo());
    EXPECT_EQ (t.text(), after);
    ASSERT_TRUE (t.undo.undo());
    EXPECT_EQ (t.text(), before);

    // Spent: a second commit writes nothing.
    EXPECT_EQ (batch.commit (&t.undo), 0);
    EXPECT_EQ (t.text(), before);
}

TEST (ChildPropertyBatch, NothingChangedLeavesTreeListenersAndHistoryAlone)
{
    BatchTree t;
    const auto before = t.text();

    ostrel::ChildPropertyBatch batch (t.lane, t.steps());
    batch.edit (0).setProperty ("value", 0, nullptr);
    batch.edit (1).setProperty ("cnd", 1, nullptr);

    t.undo.beginNewTransaction();
    EXPECT_EQ (batch.commit (&t.undo), 0);
    EXPECT_EQ (t.text(), before);
    EXPECT_EQ (t.notices.properties + t.notices.added + t.notices.removed + t.notices.moved, 0);
    EXPECT_FALSE (t.undo.canUndo());
}

TEST (ChildPropertyBatch, WithoutUndoAndForChildrenThatLeftTheNode)
{
    BatchTree t;
    const auto steps = t.steps();

    ostrel::ChildPropertyBatch batch (t.lane, steps);
    batch.edit (0).setProperty ("value", 7, nullptr);
    batch.edit (5).setProperty ("value", 8, nullptr);
    t.lane.removeChild (steps[5], nullptr); // gone before the commit: not written
    EXPECT_EQ (batch.commit (nullptr), 1);
    EXPECT_EQ ((int) steps[0]["value"], 7);
    EXPECT_EQ ((int) steps[5]["value"], 50);

    // A node without a parent is written in place.
    juce::ValueTree loose ("lane");
    loose.appendChild (juce::ValueTree ("step"), nullptr);
    ostrel::ChildPropertyBatch looseBatch (loose, { loose.getChild (0) });
    looseBatch.edit (0).setProperty ("value", 3, nullptr);
    juce::UndoManager undo;
    EXPECT_EQ (looseBatch.commit (&undo), 1);
    EXPECT_EQ ((int) loose.getChild (0)["value"], 3);
    ASSERT_TRUE (undo.undo());
    EXPECT_FALSE (loose.getChild (0).hasProperty ("value"));
}
} // namespace
