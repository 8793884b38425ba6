// An automation lane picked as "Control 74" in the library menu sends controller 74 through the
// built plug-in. The pick is made on an engine in this process, whose saved state a playing
// Ostrel.clap then loads, as a project holding the pick would.
//
// The lane's THRESHOLD and PULSES are 0, so it never fires and holds its BASELINE: 100 % of
// 0..127 is 127, on the lane's channel, sent at the first step; a controller's unchanged value
// is not sent again at the next step (6000 samples on, at 48 kHz and 120 bpm).

#include "EditFixture.h"

#include "Gui/Panels/Lanes/MidiDefinitionsLibrary.h"

#include "Streams.h"
#include "TestHost.h"
#include "Transport.h"

namespace
{
namespace hostpick
{
struct Message
{
    std::int64_t sample;
    int status, data1, data2;
    bool operator== (const Message&) const = default;
};

std::vector<std::uint8_t> savedBytes (OstrelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

/** The controller messages of one controller over a stretch played from beat 0. */
std::vector<Message> controllerMessages (std::vector<std::uint8_t> state, int controller, std::int64_t samples)
{
    constexpr double rate = 48000.0;
    constexpr std::uint32_t blockFrames = 500;
    ostrel::testhost::TestHost host;
    std::vector<Message> messages;
    const bool loaded = host.load (OSTREL_CLAP_PATH) && host.create ("com.lumtak.ostrel") && host.init();
    EXPECT_TRUE (loaded) << host.lastError();
    const auto* extension = loaded ? host.extension<clap::PluginState> (clap::extState) : nullptr;
    ostrel::testhost::MemoryInputStream stream (std::move (state));
    if (extension == nullptr || ! extension->load (host.plugin(), stream.stream()))
    {
        ADD_FAILURE() << "the state did not load";
        host.teardown();
        return messages;
    }
    host.runMainLoop (std::chrono::milliseconds (100));
    EXPECT_TRUE (host.activate (rate, 1, 4096) && host.startProcessing()) << host.lastError();

    ostrel::testhost::TransportSpec spec;
    spec.tempo = 120.0;
    spec.beats = 0.0;
    spec.barStartBeats = 0.0;
    auto transport = ostrel::testhost::makeTransport (spec);
    for (std::int64_t done = 0; done < samples; done += blockFrames)
    {
        if (host.process (blockFrames, &transport) == clap::processError)
            ADD_FAILURE() << host.lastError();
        const auto& output = host.output();
        for (std::uint32_t i = 0; i < output.size(); ++i)
            if (const auto* midi = output.getAs<clap::EventMidi> (i, clap::eventMidi))
                if ((midi->data[0] & 0xf0) == 0xb0 && midi->data[1] == controller)
                    messages.push_back ({ done + midi->header.time, midi->data[0], midi->data[1], midi->data[2] });
        ostrel::testhost::advanceTransport (transport, blockFrames, rate);
    }
    host.teardown();
    return messages;
}
} // namespace hostpick

using HostAutomationPick = EditFixture;

TEST_F (HostAutomationPick, ALanePickedAsControl74SendsController74)
{
    const int passLane = engine.assignAutomationLane (0);
    ASSERT_EQ (passLane, 11);
    for (const char* parameter : { "AUTOMAT1:THRESHOLD", "AUTOMAT1:PULSES" })
        engine.setParameterValue (parameter, 0.0f);
    engine.setParameterValue ("AUTOMAT1:BASELINE", 100.0f);
    const auto before = hostpick::savedBytes (processor);

    ASSERT_TRUE (Gui::MidiLibrary::applyChoice (engine, 1, Gui::MidiLibrary::ItemIds::firstGeneric - 74, {}));
    const auto lane = engine.state.getChildWithName ("automations").getChildWithName ("automation:automat1");
    ASSERT_TRUE (lane.isValid());
    const int channel = juce::jlimit (1, 16, (int) lane.getProperty ("channel", 1));
    const int status = 0xb0 + channel - 1;

    // Before the pick the lane sends no controller 74; after it, its value once.
    EXPECT_TRUE (hostpick::controllerMessages (before, 74, 12000).empty());
    const auto sent = hostpick::controllerMessages (hostpick::savedBytes (processor), 74, 12000);
    const std::vector<hostpick::Message> expected { { 0, status, 74, 127 } };
    EXPECT_EQ (sent, expected);
}
} // namespace
