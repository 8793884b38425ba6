#include "Utility/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Utility
{
namespace
{
constexpr std::size_t lineCapacity = 1024;

LogSink sinkFromEnvironment() noexcept
{
    const char* target = std::getenv ("OSTREL_LOG");
    return target != nullptr && std::strcmp (target, "stderr") == 0 ? &standardErrorSink : nullptr;
}

std::atomic<LogSink>& currentSink() noexcept
{
    static std::atomic<LogSink> sink { sinkFromEnvironment() };
    return sink;
}

bool isContinuation (unsigned char c) noexcept { return c >= 0x80 && c <= 0xBF; }
} // namespace

std::size_t utf8SequenceLength (const char* text, std::size_t n) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    if (n == 0)
        return 0;

    const auto lead = bytes[0];
    if (lead == 0)
        return 0;
    if (lead < 0x80)
        return 1;

    std::size_t extra = 0;
    unsigned char minSecond = 0x80, maxSecond = 0xBF;

    if (lead >= 0xC2 && lead <= 0xDF)       extra = 1;
    else if (lead == 0xE0)                  { extra = 2; minSecond = 0xA0; }
    else if (lead == 0xED)                  { extra = 2; maxSecond = 0x9F; }
    else if (lead >= 0xE1 && lead <= 0xEF)  extra = 2;
    else if (lead == 0xF0)                  { extra = 3; minSecond = 0x90; }
    else if (lead == 0xF4)                  { extra = 3; maxSecond = 0x8F; }
    else if (lead >= 0xF1 && lead <= 0xF3)  extra = 3;
    else                                    return 0;

    if (extra >= n)
        return 0;

    if (bytes[1] < minSecond || bytes[1] > maxSecond)
        return 0;

    for (std::size_t k = 2; k <= extra; ++k)
        if (! isContinuation (bytes[k]))
            return 0;

    return extra + 1;
}

bool isValidUtf8 (const char* text, std::size_t n) noexcept
{
    std::size_t i = 0;

    while (i < n)
    {
        if (text[i] == 0)
            return true;

        const auto length = utf8SequenceLength (text + i, n - i);
        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

std::size_t validUtf8PrefixLength (const char* text, std::size_t length) noexcept
{
    // Cutting a byte at a time: an invalid byte in the middle is cut back to the prefix before
    // it. Lines are at most 1,023 bytes, and valid text passes in one check.
    auto n = length;

    while (n > 0 && ! isValidUtf8 (text, n))
        --n;

    return n;
}

void standardErrorSink (const char* line, std::size_t length) noexcept
{
    char buffer[lineCapacity + 1];
    const auto count = length < lineCapacity ? length : lineCapacity - 1;
    std::memcpy (buffer, line, count);
    buffer[count] = '\n';
    // One write per line keeps lines from different threads whole.
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, buffer, count + 1);
}

LogSink setLogSink (LogSink sink) noexcept
{
    return currentSink().exchange (sink);
}

void log (const char* format, ...) noexcept
{
    if (format == nullptr || format[0] == 0)
        return;

    char line[lineCapacity];
    va_list args;
    va_start (args, format);
    const int written = std::vsnprintf (line, sizeof (line), format, args);
    va_end (args);
    line[lineCapacity - 1] = 0;

    if (written <= 0)
        return;

    const auto formatted = std::strlen (line);
    const auto length = validUtf8PrefixLength (line, formatted);
    line[length] = 0;

    if (auto sink = currentSink().load())
        sink (line, length);
}
} // namespace Utility
