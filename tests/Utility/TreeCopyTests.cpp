// Copies of trees made by several threads: the same trees, node for node and property order for
// property order, as ValueTree::createCopy makes on one thread.

#include "Utility/TreeCopy.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
juce::String treeCopyText (const juce::ValueTree& tree)
{
    return tree.isValid() ? tree.toXmlString (juce::XmlElement::TextFormat().singleLine()) : juce::String ("<invalid>");
}

/** A state-like tree: parts holding lanes of steps, properties in no sorted order. */
juce::ValueTree treeCopyPart (const char* type, int lanes, int steps, int seed)
{
    juce::ValueTree part (type);
    part.setProperty ("zeta", seed, nullptr);
    part.setProperty ("alpha", juce::String ("part ") + type, nullptr);

    for (int l = 0; l < lanes; ++l)
    {
        juce::ValueTree lane (juce::Identifier ("deviation:lane" + juce::String (l)));
        lane.setProperty ("iterations", l + 1, nullptr);
        for (int s = 0; s < steps; ++s)
        {
            juce::ValueTree step ("step");
            step.setProperty ("value", juce::String ((seed * 31 + l * 7 + s) % 100), nullptr);
            if (s % 3 == 0)
                step.setProperty ("gate", s % 2 == 0, nullptr);
            lane.appendChild (step, nullptr);
        }
        part.appendChild (lane, nullptr);
    }
    return part;
}
} // namespace

TEST (TreeCopy, CopiesMatchOneThreadsCopies)
{
    juce::ValueTree leaf ("PARAM");
    leaf.setProperty ("id", "NOTE:VELOCITY", nullptr);
    leaf.setProperty ("value", 80.5, nullptr);

    struct Case
    {
        const char* name;
        std::vector<juce::ValueTree> sources;
    };

    const Case cases[] = {
        { "nothing", {} },
        { "one leaf", { leaf } },
        { "an invalid tree among others", { juce::ValueTree(), leaf, juce::ValueTree ("empty") } },
        { "parts of a state", { treeCopyPart ("rhythm", 6, 40, 1), leaf, treeCopyPart ("melodic", 3, 17, 2),
                                juce::ValueTree ("chords"), treeCopyPart ("automations", 1, 1, 3) } },
    };

    for (const auto& c : cases)
    {
        for (const int spreadFrom : { 0, Utility::spreadCopyFromNodes })
        {
            SCOPED_TRACE (juce::String (c.name) + ", spread from " + juce::String (spreadFrom));
            const auto copies = Utility::copyTrees (c.sources, spreadFrom);
            ASSERT_EQ (copies.size(), c.sources.size());

            for (size_t i = 0; i < copies.size(); ++i)
            {
                EXPECT_EQ (treeCopyText (copies[i]), treeCopyText (c.sources[i].createCopy()));
                EXPECT_EQ (copies[i].isValid(), c.sources[i].isValid());
                if (copies[i].isValid())
                {
                    EXPECT_NE (copies[i], c.sources[i]);
                    EXPECT_FALSE (copies[i].getParent().isValid());
                }
            }

            // Placed as they are made, into a tree that already has a parent: each source's copy
            // arrives once, in order, and ends up as the copy one thread makes.
            juce::ValueTree root ("root"), into ("slot");
            root.appendChild (into, nullptr);
            std::vector<size_t> placed;
            Utility::copyTreesInto (c.sources, [&into, &placed] (size_t index, juce::ValueTree copy)
            {
                placed.push_back (index);
                if (copy.isValid())
                    into.appendChild (copy, nullptr);
            }, spreadFrom);

            std::vector<size_t> inOrder (c.sources.size());
            std::iota (inOrder.begin(), inOrder.end(), size_t { 0 });
            EXPECT_EQ (placed, inOrder);

            juce::ValueTree expected ("slot");
            for (const auto& source : c.sources)
                if (source.isValid())
                    expected.appendChild (source.createCopy(), nullptr);
            EXPECT_EQ (treeCopyText (into), treeCopyText (expected));
        }
    }
}

// Large enough to be spread over threads by default: every node is a new one, and changing the
// copies leaves the sources as they were.
TEST (TreeCopy, ALargeCopyIsDeepAndIndependent)
{
    const std::vector<juce::ValueTree> sources { treeCopyPart ("rhythm", 24, 1024, 5), treeCopyPart ("melodic", 4, 512, 6) };
    const auto before = treeCopyText (sources[0]) + treeCopyText (sources[1]);

    auto copies = Utility::copyTrees (sources);
    ASSERT_EQ (copies.size(), 2u);
    EXPECT_EQ (treeCopyText (copies[0]) + treeCopyText (copies[1]), before);

    for (auto& copy : copies)
        for (auto lane : copy)
            for (auto step : lane)
                step.setProperty ("value", "changed", nullptr);

    EXPECT_EQ (treeCopyText (sources[0]) + treeCopyText (sources[1]), before);
    EXPECT_NE (copies[0].getChild (3).getChild (100), sources[0].getChild (3).getChild (100));
}
