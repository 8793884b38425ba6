// The MIDI devices on ALSA: libasound's own error lines go to our log, a device that cannot be
// opened is a log line and a toast, and, where the machine has a sequencer, a message sent into
// the engine's virtual port arrives at its controller surface.

#include "MidiInputFixture.h"

#include "LogCapture.h"
#include "Platform/AlsaErrors.h"
#include "Platform/MidiDeviceListWatch.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <thread>

namespace midiinputtest
{
using MidiDevices = MidiInputFixture;

bool anyLineContains (const char* text)
{
    for (const auto& line : logcapture::logLines())
        if (line.find (text) != std::string::npos)
            return true;
    return false;
}

TEST (AlsaErrors, LibraryErrorLinesGoToTheLogOnce)
{
    logcapture::LogCapture capture;
    ostrel::platform::routeAlsaErrorsToLog();
    ostrel::platform::routeAlsaErrorsToLog(); // a second call changes nothing

    // What libasound calls for every error it reports.
    snd_lib_error ("test.c", 1, "first", 0, "a line of %s", "its own");
    snd_lib_error ("seq_test.c", 466, "snd_seq_test_open", -2, "open %s failed", "/dev/snd/test");
    snd_lib_error ("seq_test.c", 466, "snd_seq_test_open", -2, "open %s failed", "/dev/snd/test");
    ASSERT_EQ (logcapture::logLines().size(), 2u) << "the same line twice in a row is logged once";
    EXPECT_NE (logcapture::logLines()[1].find ("alsa: seq_test.c:466"), std::string::npos) << logcapture::logLines()[1];
    EXPECT_NE (logcapture::logLines()[1].find ("open /dev/snd/test failed: No such file or directory"), std::string::npos);
}

TEST (MidiDeviceLists, ListingIsQuietAndShared)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto first = ostrel::platform::currentMidiDeviceNames();
    const auto second = ostrel::platform::currentMidiDeviceNames();
    EXPECT_EQ (first, second);
    if (! ostrel::platform::alsaSequencerAvailable())
        EXPECT_TRUE (first.isEmpty()) << "no sequencer: every list is empty";
}

TEST_F (MidiDevices, ADeviceThatCannotBeOpenedIsALogLineAndAToast)
{
    logcapture::LogCapture capture;
    engine.takeToasts();

    if (! ostrel::platform::alsaSequencerAvailable())
    {
        // Without a sequencer an instance says so once, when it first opens its devices, and
        // choosing devices afterwards neither repeats it nor fails.
        OstrelProcessor another;
        EXPECT_TRUE (anyLineContains ("no MIDI sequencer on this machine"));
        logcapture::logLines().clear();
        another.engine.state.setProperty ("midiControlInput", "A Device That Left", nullptr);
        another.engine.midiDeviceRefresh.handleUpdateNowIfNeeded(); // the device follows once the change settles
        EXPECT_FALSE (anyLineContains ("no MIDI sequencer"));
        EXPECT_EQ (another.engine.controlInputA.load(), nullptr);
        return;
    }

    engine.state.setProperty ("midiControlInput", "A Device That Left", nullptr);
    engine.midiDeviceRefresh.handleUpdateNowIfNeeded();
    EXPECT_TRUE (anyLineContains ("cannot open the MIDI control input \"A Device That Left\""));
    EXPECT_EQ (engine.controlInputA.load(), nullptr) << "the previous input is closed, none replaces it";
    const auto toasts = engine.takeToasts();
    ASSERT_FALSE (toasts.empty());
    EXPECT_EQ (toasts.back().title, "MIDI device unavailable");
}

TEST (MidiDevicesOnAlsa, VirtualPortDeliversToTheControllerSurface)
{
    if (! ostrel::platform::alsaSequencerAvailable())
        GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq), so no virtual port can be opened";

    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    auto& engine = processor.engine;
    ASSERT_NE (engine.controlInputB.load(), nullptr) << "the virtual port is on by default";

    ostrel::platform::rereadMidiDeviceLists();
    juce::String identifier;
    for (const auto& device : ostrel::platform::midiOutputDevices())
        if (device.name == "Ostrel")
            identifier = device.identifier;
    ASSERT_TRUE (identifier.isNotEmpty());

    auto output = juce::MidiOutput::openDevice (identifier);
    ASSERT_NE (output, nullptr);
    output->sendMessageNow (juce::MidiMessage::controllerEvent (2, 11, 100));

    for (int i = 0; i < 200 && engine.controllers.table[1][11].load() != 100; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_EQ (engine.controllers.table[1][11].load(), 100);
    EXPECT_TRUE (engine.trigConditions.fill.load());
}
} // namespace midiinputtest
