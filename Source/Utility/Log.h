#pragma once

#include <cstddef>

namespace Utility
{
/** The one diagnostic line of the program: printf-style, cut to 1,023 bytes of valid UTF-8.
    Any thread may call it; it allocates nothing and takes no lock. Lines go to the installed
    sink, if any; without one they are dropped. */
void log (const char* format, ...) noexcept
#if defined(__GNUC__)
    __attribute__ ((format (printf, 1, 2)))
#endif
    ;

/** Receives each formatted line (without a trailing newline). It may be called from any
    thread that calls log, including the audio thread, so it must not block for long. */
using LogSink = void (*) (const char* line, std::size_t length) noexcept;

/** Installs a sink, or removes it with nullptr. Returns the previous one. */
LogSink setLogSink (LogSink sink) noexcept;

/** The length (1 to 4) of the well-formed UTF-8 sequence that text[0..length) starts with; 0
    when its first byte begins none (a stray continuation byte, an overlong or surrogate form, a
    cut sequence) and for a zero byte. */
std::size_t utf8SequenceLength (const char* text, std::size_t length) noexcept;

/** True when text[0..length) is valid UTF-8 (a zero byte ends the text). One pass. */
bool isValidUtf8 (const char* text, std::size_t length) noexcept;

/** Length of the longest prefix of text[0..length) that is valid UTF-8. */
std::size_t validUtf8PrefixLength (const char* text, std::size_t length) noexcept;

/** The sink that writes each line to standard error; installed when OSTREL_LOG=stderr. */
void standardErrorSink (const char* line, std::size_t length) noexcept;
} // namespace Utility
