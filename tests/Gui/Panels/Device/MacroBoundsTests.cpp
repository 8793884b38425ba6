// A macro node whose bounds are missing reads the bounds a repaired state stores (-1 and 1),
// not a span a hundred times the macro's range.

#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Service/State/StateTree.h"

#include <gtest/gtest.h>

TEST (MacroBounds, MissingBoundsReadAsTheRepairedOnes)
{
    OstrelProcessor processor;
    auto& engine = processor.engine;

    for (int slot : { 0, 2, 15 })
    {
        auto node = StateTree::findParam (engine.state, "MACRO:" + juce::String (slot + 1));
        ASSERT_TRUE (node.isValid()) << slot;
        node.removeProperty ("min", nullptr);
        node.removeProperty ("max", nullptr);
        EXPECT_FLOAT_EQ (ostrel::loadCached (engine.macroValues[(size_t) slot].min), -1.0f) << slot;
        EXPECT_FLOAT_EQ (ostrel::loadCached (engine.macroValues[(size_t) slot].max), 1.0f) << slot;

        node.setProperty ("min", 0.25, nullptr);
        EXPECT_FLOAT_EQ (ostrel::loadCached (engine.macroValues[(size_t) slot].min), 0.25f) << slot;
    }
}
