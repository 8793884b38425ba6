// Finding the rhythm voice a text names and a free variant slot.

#include "OstrelProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct Lookups : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;
    juce::ValueTree rhythm { "rhythm" };

    void SetUp() override
    {
        engine.state.removeChild (engine.state.getChildWithName ("rhythm"), nullptr);
        for (int voice = 0; voice < 21; ++voice)
            rhythm.appendChild (juce::ValueTree ("voice").setProperty ("index", voice, nullptr), nullptr);
        engine.state.appendChild (rhythm, nullptr);
    }

    juce::ValueTree voice (int index) { return rhythm.getChild (index); }
};
} // namespace

TEST_F (Lookups, VoicesAreFoundByLabelThenInstrumentThenNumber)
{
    voice (4).setProperty ("label", "Kick", nullptr);
    voice (5).setProperty ("instrument", "BD", nullptr);
    EXPECT_EQ (engine.rhythmVoiceByName ("kick"), 4);

    voice (0).setProperty ("instrument", "XX", nullptr); // voice 0 would otherwise be BD by default
    EXPECT_EQ (engine.rhythmVoiceByName ("bd"), 5);

    // Labels come before instrument codes.
    voice (3).setProperty ("label", "SD", nullptr);
    voice (1).setProperty ("label", "Snare", nullptr).setProperty ("instrument", "SD", nullptr);
    EXPECT_EQ (engine.rhythmVoiceByName ("sd"), 3);

    struct Case
    {
        const char* text;
        int voice;
    };
    for (const auto& c : { Case { "7", 7 }, Case { "007", 7 }, Case { "7a", -1 }, Case { "-1", -1 }, Case { "", -1 },
                           Case { "21", -1 } })
        EXPECT_EQ (engine.rhythmVoiceByName (c.text), c.voice) << c.text;
}

TEST_F (Lookups, TheFirstFreeVariantSlotSkipsTheCurrentOne)
{
    engine.state.removeChild (engine.state.getChildWithName ("variants"), nullptr);
    EXPECT_EQ (engine.firstFreeVariantSlot(), 1);

    juce::ValueTree variants ("variants");
    variants.setProperty ("current", "A01", nullptr);
    engine.state.appendChild (variants, nullptr);
    EXPECT_EQ (engine.firstFreeVariantSlot(), 1);

    variants.appendChild (juce::ValueTree ("variant:A02"), nullptr); // stored, but empty
    EXPECT_EQ (engine.firstFreeVariantSlot(), 1);

    variants.getChildWithName ("variant:A02").appendChild (juce::ValueTree ("rhythm"), nullptr);
    EXPECT_EQ (engine.firstFreeVariantSlot(), 2);
}

TEST_F (Lookups, ClockOutPortsAreKeptInTheSettings)
{
    engine.setClockOutPort ("Port 1", true);
    engine.setClockOutPort ("Port 2", true);
    engine.setClockOutPort ("Port 1", false);
    EXPECT_FALSE (engine.isClockOutPort ("Port 1"));
    EXPECT_TRUE (engine.isClockOutPort ("Port 2"));
    EXPECT_EQ (engine.globalSettings.getUserSettings()->getValue ("rig/clockOutPorts"), "Port 2");
    engine.setClockOutPort ("Port 2", false);
}
