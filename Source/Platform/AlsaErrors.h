#pragma once

// libasound prints its own error lines to standard error (on a machine without a sequencer,
// four of them for every attempt to list devices). This routes them into our diagnostic log.

namespace ostrel::platform
{
/** Installs the handler that sends libasound's error lines to Utility::log; once per process,
    any later call does nothing. Call it before the first use of a MIDI device. Any thread. */
void routeAlsaErrorsToLog() noexcept;

/** True when the machine offers an ALSA sequencer this process may open. */
bool alsaSequencerAvailable() noexcept;
} // namespace ostrel::platform
