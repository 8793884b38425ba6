// JUCE's GUI stays initialised for the whole test binary: fonts, images and components need it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace gui_environment
{
class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment (new GuiEnvironment);
} // namespace gui_environment
