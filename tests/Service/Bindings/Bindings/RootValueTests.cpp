// The values bound to the root's own properties are kept current by one listener on the root,
// which hands each notice to the values of that property name. What could go wrong with such a
// table: a value left out of it or reached through the wrong name, a notice of a node below the
// root taken for one of the root, and a table or listener left on a root that a restore replaced.

#include "BoundValues.h"

#include <vector>

using namespace bindingtest;

namespace rootvaluetest
{
/** Every bound value that lives on the root itself. */
std::vector<BoundValue> rootValues (StateBindings& bindings, const juce::ValueTree& root)
{
    std::vector<BoundValue> values;

    for (auto& value : allBoundValues (bindings, root))
        if (value.tree == root)
            values.push_back (std::move (value));

    return values;
}

juce::var storedValue (const BoundValue& value, int index)
{
    return value.text ? juce::var ("rig " + juce::String (index)) : juce::var (300 + index);
}
} // namespace rootvaluetest

//==============================================================================
TEST_F (BindingsFixture, EveryRootValueFollowsItsPropertyThroughSetRemoveUndoAndRedo)
{
    root = makeState ({});
    bind();
    // A second pass over the same root leaves every value bound where it was; the table must
    // still hold each of them.
    bind();

    auto values = rootvaluetest::rootValues (*bindings, root);
    ASSERT_EQ (values.size(), 45u);

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& value = values[i];
        const auto absent = value.read();
        const auto stored = rootvaluetest::storedValue (value, (int) i);

        undo.beginNewTransaction();
        root.setProperty (value.property, stored, &undo);
        EXPECT_EQ (value.read(), stored) << value.label;

        undo.beginNewTransaction();
        root.removeProperty (value.property, &undo);
        EXPECT_EQ (value.read(), absent) << value.label << ": a removed property reads as absent";

        undo.undo();
        EXPECT_EQ (value.read(), stored) << value.label << ": undoing the removal";

        undo.undo();
        EXPECT_EQ (value.read(), absent) << value.label << ": undoing the first write";

        undo.redo();
        EXPECT_EQ (value.read(), stored) << value.label << ": redoing it";
    }

    // Each change reached its own value only: every value still holds what its property holds.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (values[i].read(), rootvaluetest::storedValue (values[i], (int) i)) << values[i].label;
}

TEST_F (BindingsFixture, APropertyOfARootValuesNameBelowTheRootLeavesTheValueAlone)
{
    root = makeState ({});
    auto below = juce::ValueTree ("probe");
    auto deeper = juce::ValueTree ("probeStep");
    below.appendChild (deeper, nullptr);
    root.appendChild (below, nullptr);
    bind();

    auto values = rootvaluetest::rootValues (*bindings, root);
    ASSERT_FALSE (values.empty());

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& value = values[i];
        const auto before = value.read();
        const auto other = rootvaluetest::storedValue (value, (int) i + 100);

        below.setProperty (value.property, other, &undo);
        deeper.setProperty (value.property, other, nullptr);
        root.getChildWithName (ids::melodic).setProperty (value.property, other, nullptr);
        EXPECT_EQ (value.read(), before) << value.label;

        below.removeProperty (value.property, &undo);
        EXPECT_EQ (value.read(), before) << value.label;
    }

    // The root's own property still reaches it afterwards.
    root.setProperty (ids::bpm, 133.0, nullptr);
    EXPECT_FLOAT_EQ (ostrel::loadCached (bindings->bpm_), 133.0f);
}

TEST_F (BindingsFixture, ARestoredRootIsFollowedAndTheReplacedOneNoLongerCounts)
{
    root = makeState ({});
    root.setProperty (ids::bpm, 90.0, nullptr);
    root.setProperty (ids::currentRig, "old rig", nullptr);
    bind();
    auto oldRoot = root;

    auto restored = makeState ({});
    restored.setProperty (ids::bpm, 140.0, nullptr);
    restored.setProperty (ids::showEditor, 1, nullptr);
    restored.setProperty (ids::currentRig, "new rig", nullptr);
    root = restored;
    bind();

    EXPECT_FLOAT_EQ (ostrel::loadCached (bindings->bpm_), 140.0f);
    EXPECT_EQ (ostrel::loadCached (bindings->showEditor_), 1);
    EXPECT_EQ (bindings->currentRig_.get(), "new rig");

    oldRoot.setProperty (ids::bpm, 60.0, nullptr);
    oldRoot.setProperty (ids::showEditor, 0, nullptr);
    oldRoot.setProperty (ids::currentRig, "stale", nullptr);
    EXPECT_FLOAT_EQ (ostrel::loadCached (bindings->bpm_), 140.0f);
    EXPECT_EQ (ostrel::loadCached (bindings->showEditor_), 1);
    EXPECT_EQ (bindings->currentRig_.get(), "new rig");

    auto values = rootvaluetest::rootValues (*bindings, root);
    for (size_t i = 0; i < values.size(); ++i)
    {
        undo.beginNewTransaction();
        root.setProperty (values[i].property, rootvaluetest::storedValue (values[i], (int) i), &undo);
        EXPECT_EQ (values[i].read(), rootvaluetest::storedValue (values[i], (int) i)) << values[i].label;
    }

    // Back to the first root, as an undone restore would leave it: followed again.
    root = oldRoot;
    bind();
    EXPECT_FLOAT_EQ (ostrel::loadCached (bindings->bpm_), 60.0f);
    oldRoot.setProperty (ids::bpm, 75.0, nullptr);
    EXPECT_FLOAT_EQ (ostrel::loadCached (bindings->bpm_), 75.0f);
    restored.setProperty (ids::bpm, 180.0, nullptr);
    EXPECT_FLOAT_EQ (ostrel::loadCached (bindings->bpm_), 75.0f);
}

TEST_F (BindingsFixture, BoundValuesOutliveNoListenerAndAFreshBindingsObjectBindsTheSameRoot)
{
    root = makeState ({});
    bind();
    bindings.reset();

    // The root must not call into the destroyed object's table.
    root.setProperty (ids::bpm, 101.0, nullptr);

    bindings = std::make_unique<StateBindings>();
    bind();
    EXPECT_FLOAT_EQ (ostrel::loadCached (bindings->bpm_), 101.0f);
    root.setProperty (ids::seedA, 17, nullptr);
    EXPECT_EQ (ostrel::loadCached (bindings->seedA_), 17);
}
