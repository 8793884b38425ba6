#pragma once

// A bottom toolbar factory over a fresh instance, with a stand-in editor component, as the tests
// of the factory and its items build it.

#include "Gui/Toolbars/Bottom/BottomToolbarItemFactory.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"

#include <gtest/gtest.h>

namespace toolbartest
{
struct FactoryFixture : ::testing::Test
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    juce::Component editor;
    Gui::BottomToolbarItemFactory factory { engine, &editor };
};
} // namespace toolbartest
