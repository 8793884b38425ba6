#pragma once

// A whole processor with its engine on the message thread, and plain access to its parameters.

#include "OstrelProcessor.h"

#include <gtest/gtest.h>

struct EngineFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;

    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = engine.apvts.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    /** Sets a parameter from its plain value, as a host or a knob would. */
    void setPlain (const char* id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }
};
