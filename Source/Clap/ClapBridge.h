#pragma once

// The bridge between a CLAP host and a juce::AudioProcessor. It knows the processor only through
// JUCE's interface (and the two small interfaces below), never the engine behind it.
//
// Threads, as CLAP defines them: the host's main thread creates, initialises and destroys the
// instance and calls the params (outside processing), state, gui, timer, fd and track-info
// extensions; the audio thread calls start/stop processing, reset and process. JUCE's message
// loop runs on the host's main thread, driven by the host's timer and fd support.

#include "Clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace ostrel::clapbridge
{
/** Implemented by a processor that can tell whether a state block was accepted, so that the
    host hears of a block that could not be read. */
class CheckedStateLoader
{
public:
    virtual ~CheckedStateLoader() = default;
    virtual bool loadStateChecked (const void* data, int sizeInBytes) = 0;
};

/** The CLAP host whose create call is building a processor on this thread, or null. A processor
    reads it in its constructor to keep the host handle for later requests to the host. */
const clap::Host* hostOfInstanceBeingCreated() noexcept;

using ProcessorFactory = std::function<std::unique_ptr<juce::AudioProcessor>()>;

/** Creates one plug-in instance for the host: JUCE's message loop attached to the host, a
    processor from the factory, and the CLAP plug-in object that the host drives. Returns null
    when the processor cannot be built. Main thread only. */
const clap::Plugin* createPluginInstance (const clap::PluginDescriptor* descriptor,
                                          const clap::Host* host,
                                          const ProcessorFactory& factory);

/** True while the bridge refuses child processes: the plug-in's binary then fails every fork()
    it makes (as fork() fails when the system can make no process). A child process started in
    the host's process stalls the host's audio thread: fork() copies the process's page tables
    while holding its memory map locked, and then every private page that thread writes faults
    once more. JUCE starts such processes on its own when it first builds its Desktop (gsettings
    or dconf, for the desktop's theme and scale, where no X settings manager runs) and goes
    without their answers, which the plug-in has no use for: JUCE applies a desktop scale only
    in a standalone app, and the editor keeps its own colours whatever the desktop's theme.
    Any thread. */
bool childProcessesRefused() noexcept;

/** Maps a parameter's plain value (what the host sees) to JUCE's 0..1 value and back. */
double plainValueOf (const juce::AudioProcessorParameter& parameter, float normalised) noexcept;
float normalisedValueOf (const juce::AudioProcessorParameter& parameter, double plain) noexcept;

/** Fills a JUCE position from a CLAP transport; a null transport is a stopped, free-running host. */
juce::AudioPlayHead::PositionInfo positionFromTransport (const clap::EventTransport* transport,
                                                         double sampleRate) noexcept;
} // namespace ostrel::clapbridge
