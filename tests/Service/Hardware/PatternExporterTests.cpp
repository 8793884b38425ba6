// The hardware export's building blocks: the SysEx reply collector, fed as the MIDI input thread
// would feed it, and the timed sender, delivering to a fake output that notes each message with
// the time it was sent.

#include "Service/Hardware/PatternExporter.h"
#include "Utility/ScheduledEventThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Service::Hardware::PatternExporter;
using Bytes = std::vector<std::uint8_t>;

juce::MidiMessage sysex (std::initializer_list<std::uint8_t> inner)
{
    const Bytes data (inner);
    return juce::MidiMessage::createSysExMessage (data.data(), (int) data.size());
}

double now() { return juce::Time::getMillisecondCounterHiRes(); }

/** Stands for a device output: notes each message and when it came. */
struct FakeOutput
{
    struct Sent
    {
        Bytes bytes;
        double atMs;
        juce::uint32 counterMs;
    };

    void operator() (const juce::MidiMessage& message)
    {
        const auto* data = message.getRawData();
        const std::lock_guard<std::mutex> guard (lock);
        sent.push_back ({ Bytes (data, data + message.getRawDataSize()), now(), juce::Time::getMillisecondCounter() });
        arrived.notify_all();
    }

    /** Waits until count messages came, or the time is up. */
    bool waitFor (size_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> guard (lock);
        return arrived.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] { return sent.size() >= count; });
    }

    std::vector<Sent> taken()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return sent;
    }

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Sent> sent;
};

PatternExporter::DeviceLink::Output into (FakeOutput& fake)
{
    return [&fake] (const juce::MidiMessage& message) { fake (message); };
}

Bytes noteOn (int note) { return { 0x90, (std::uint8_t) note, 100 }; }
} // namespace

//==============================================================================
// Replies

TEST (PatternExporterReplies, OnlySysExOfSixBytesOrMoreIsKept)
{
    PatternExporter exporter;
    EXPECT_TRUE (exporter.latestReply().empty());

    const auto first = sysex ({ 0x00, 0x20, 0x3c, 0x01 }); // F0 + 4 + F7 = 6 bytes
    exporter.handleIncomingMidiMessage (nullptr, first);
    EXPECT_EQ (exporter.latestReply(), (Bytes { 0xf0, 0x00, 0x20, 0x3c, 0x01, 0xf7 }));
    EXPECT_TRUE (exporter.waitForReply (0));

    struct Case
    {
        const char* what;
        juce::MidiMessage message;
    };

    const Bytes huge ((size_t) PatternExporter::maximumReplyBytes, 0x01);

    for (const auto& c : { Case { "five bytes", sysex ({ 0x00, 0x20, 0x3c }) },
                           Case { "a note", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                           Case { "a controller", juce::MidiMessage::controllerEvent (1, 7, 100) },
                           Case { "beyond the room", juce::MidiMessage::createSysExMessage (huge.data(), (int) huge.size()) } })
    {
        SCOPED_TRACE (c.what);
        exporter.handleIncomingMidiMessage (nullptr, c.message);
        EXPECT_EQ (exporter.latestReply(), (Bytes { 0xf0, 0x00, 0x20, 0x3c, 0x01, 0xf7 }));
        EXPECT_FALSE (exporter.waitForReply (20)) << "nobody is woken";
    }

    // Two replies in a row leave the second.
    exporter.handleIncomingMidiMessage (nullptr, sysex ({ 1, 2, 3, 4 }));
    exporter.handleIncomingMidiMessage (nullptr, sysex ({ 5, 6, 7, 8, 9 }));
    EXPECT_EQ (exporter.latestReply(), (Bytes { 0xf0, 5, 6, 7, 8, 9, 0xf7 }));
}

TEST (PatternExporterReplies, AWaiterWakesWhenTheInputThreadDeliversAReply)
{
    PatternExporter exporter;

    std::thread input ([&exporter]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        exporter.handleIncomingMidiMessage (nullptr, sysex ({ 0x00, 0x20, 0x3c, 0x07, 0x00 }));
    });

    EXPECT_TRUE (exporter.waitForReply (10000));
    EXPECT_EQ (exporter.latestReply(), (Bytes { 0xf0, 0x00, 0x20, 0x3c, 0x07, 0x00, 0xf7 }));
    input.join();

    EXPECT_FALSE (exporter.waitForReply (0)) << "a reply is taken by one wait";
}

TEST (PatternExporterReplies, AnInputThatCannotBeOpenedIsReported)
{
    PatternExporter exporter;
    EXPECT_FALSE (exporter.openInput ("no such device"));
}

//==============================================================================
// Timed sending

TEST (PatternExporterSending, MessagesLeaveInTimeOrderAndNotBeforeTheirTime)
{
    FakeOutput fake;
    PatternExporter exporter;
    exporter.setDeviceLink (std::make_unique<PatternExporter::DeviceLink> (into (fake)));
    auto& link = *exporter.deviceLink();

    const double start = Utility::ScheduledEventThread<juce::MidiMessage>::now();
    struct Planned
    {
        int note;
        double offsetMs;
    };
    // Equal times keep the order they were queued in.
    const Planned plan[] = { { 1, 120 }, { 2, 40 }, { 3, 80 }, { 4, 80 }, { 5, 10 } };
    for (const auto& p : plan)
        link.send (juce::MidiMessage::noteOn (1, p.note, (juce::uint8) 100), start + p.offsetMs);

    ASSERT_TRUE (fake.waitFor (5, 10000));
    const auto sent = fake.taken();
    const int expectedOrder[] = { 5, 2, 3, 4, 1 };
    const double expectedOffset[] = { 10, 40, 80, 80, 120 };

    for (size_t i = 0; i < sent.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (sent[i].bytes, noteOn (expectedOrder[i]));
        EXPECT_GE ((double) sent[i].counterMs, start + expectedOffset[i]) << "never early";
        EXPECT_LT ((double) sent[i].counterMs, start + expectedOffset[i] + 100.0) << "close to its time";
    }
    EXPECT_EQ (link.queuedMessages(), 0);
}

TEST (PatternExporterSending, LateMessagesAreSentAtOnceUnlessTheyAreOverTwoHundredMillisecondsLate)
{
    FakeOutput fake;
    PatternExporter::DeviceLink link (into (fake));

    const double start = Utility::ScheduledEventThread<juce::MidiMessage>::now();
    link.send (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 100), start - 500);
    link.send (juce::MidiMessage::noteOn (1, 2, (juce::uint8) 100), start - 150);
    // The one on time is due a second later, so that a busy machine's slow wake-up (hundreds of
    // milliseconds) still tells "at once" from "held back with the rest".
    link.send (juce::MidiMessage::noteOn (1, 3, (juce::uint8) 100), start + 1000);

    ASSERT_TRUE (fake.waitFor (2, 10000));
    const auto sent = fake.taken();
    ASSERT_EQ (sent.size(), 2u) << "the message 500 ms late was dropped";
    EXPECT_EQ (sent[0].bytes, noteOn (2));
    EXPECT_LT ((double) sent[0].counterMs, start + 500.0) << "the late one went at once";
    EXPECT_GE ((double) sent[1].counterMs, start + 999.0) << "the one on time waited for its time";
    EXPECT_EQ (sent[1].bytes, noteOn (3));
    EXPECT_EQ (link.queuedMessages(), 0);
}

TEST (PatternExporterSending, AnEarlierMessageCutsTheWaitForALaterOne)
{
    FakeOutput fake;
    PatternExporter::DeviceLink link (into (fake));

    const double start = Utility::ScheduledEventThread<juce::MidiMessage>::now();
    link.send (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 100), start + 5000);
    std::this_thread::sleep_for (std::chrono::milliseconds (5)); // let the sender start its long wait
    link.send (juce::MidiMessage::noteOn (1, 2, (juce::uint8) 100), start + 40);

    ASSERT_TRUE (fake.waitFor (1, 10000));
    const auto sent = fake.taken();
    EXPECT_EQ (sent[0].bytes, noteOn (2));
    EXPECT_LT ((double) sent[0].counterMs, start + 1000.0);
    EXPECT_EQ (link.queuedMessages(), 1);
}

TEST (PatternExporterSending, DestroyingTheSenderDropsWhatIsQueued)
{
    FakeOutput fake;
    const double start = Utility::ScheduledEventThread<juce::MidiMessage>::now();

    {
        PatternExporter exporter;
        exporter.setDeviceLink (std::make_unique<PatternExporter::DeviceLink> (into (fake)));
        for (int i = 0; i < 100; ++i)
            exporter.deviceLink()->send (juce::MidiMessage::noteOn (1, 1 + i % 100, (juce::uint8) 100), start + 2000 + i);
    }

    EXPECT_LT (Utility::ScheduledEventThread<juce::MidiMessage>::now(), start + 2000)
        << "destruction did not wait for the queue";
    EXPECT_TRUE (fake.taken().empty());
}

TEST (PatternExporterSending, AnEmptyCallbackDropsItsEvents)
{
    Utility::ScheduledEventThread<int> sender ({});
    sender.schedule (1, Utility::ScheduledEventThread<int>::now());
    sender.schedule (2, Utility::ScheduledEventThread<int>::now() + 10);

    for (int i = 0; i < 2000 && sender.size() > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (sender.size(), 0);
}
