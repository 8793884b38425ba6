#pragma once

// A real steps panel on a fresh processor, for the tests that stroke, hover or lay out one of its
// lane panels: the processor, its engine, the panel at 1000 by 500, publishing a snapshot, and
// mouse events aimed at a child.

#include "GuiTestRuntime.h"

#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace stepspaneltest
{
struct StepsPanelFixture : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    std::unique_ptr<Gui::StepsPanel> panel;

    /** Publishes the state as the audio thread and the panels read it. */
    void publish()
    {
        engine.snapshotDirty.store (true);
        engine.snapshotTimer.timerCallback();
    }

    /** The panel with the deviation editor's column shown, not yet laid out. */
    Gui::StepsPanel& makePanel()
    {
        engine.state.setProperty ("showEditor", 1, nullptr);
        panel = std::make_unique<Gui::StepsPanel> (engine);
        panel->setBounds (0, 0, 1000, 500);
        return *panel;
    }

    void layOut()
    {
        panel->resized();
        panel->updateGridGeometry();
        publish();
    }

    static juce::MouseEvent mouse (juce::Component& c, juce::Point<float> position,
                                   juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                 juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false);
    }
};
} // namespace stepspaneltest
