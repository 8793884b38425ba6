// The toolbar tests build and draw components: JUCE's GUI (with the lenient X error handler of
// a bare X server) lives for the whole binary.

#include "GuiTestRuntime.h"

#include <gtest/gtest.h>

namespace
{
struct ToolbarGuiEnvironment final : ::testing::Environment
{
    std::unique_ptr<guitest::GuiRuntime> runtime;
    void SetUp() override { runtime = std::make_unique<guitest::GuiRuntime>(); }
    void TearDown() override { runtime.reset(); }
};

[[maybe_unused]] const auto* const toolbarGui = ::testing::AddGlobalTestEnvironment (new ToolbarGuiEnvironment);
} // namespace
