#include "Platform/AlsaErrors.h"

#include "Utility/Log.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace ostrel::platform
{
namespace alsaerrors
{
/** The last line's hash: a poller that meets the same failure every second logs it once. */
std::atomic<std::size_t> lastLineHash { 0 };

void logAlsaError (const char* file, int line, const char* function, int err, const char* format, ...)
{
    char text[512] {};
    if (format != nullptr)
    {
        va_list args;
        va_start (args, format);
        std::vsnprintf (text, sizeof (text), format, args);
        va_end (args);
    }

    char whole[768] {};
    std::snprintf (whole, sizeof (whole), "%s:%d (%s) %s%s%s", file != nullptr ? file : "?", line,
                   function != nullptr ? function : "?", text, err != 0 ? ": " : "", err != 0 ? snd_strerror (err) : "");

    const auto hash = std::hash<std::string_view> {} (std::string_view (whole));
    if (lastLineHash.exchange (hash) == hash)
        return;
    Utility::log ("alsa: %s", whole);
}
} // namespace alsaerrors

void routeAlsaErrorsToLog() noexcept
{
    static std::once_flag installed;
    std::call_once (installed, [] { snd_lib_error_set_handler (&alsaerrors::logAlsaError); });
}

bool alsaSequencerAvailable() noexcept
{
    return ::access ("/dev/snd/seq", R_OK | W_OK) == 0;
}
} // namespace ostrel::platform
