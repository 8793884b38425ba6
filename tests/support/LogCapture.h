#pragma once

// The diagnostic lines written during a test: a sink that keeps them, and a scope that installs
// it and puts the previous sink back.

#include "Utility/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace logcapture
{
inline std::vector<std::string>& logLines()
{
    static std::vector<std::string> lines;
    return lines;
}

/** Background workers (the phrase writer, model loads) log too: appends from two threads at
    once must not both grow the list. */
inline std::mutex& logLinesLock()
{
    static std::mutex lock;
    return lock;
}

inline void captureLog (const char* line, std::size_t length) noexcept
{
    const std::scoped_lock hold (logLinesLock());
    logLines().emplace_back (line, length);
}

/** Collects the diagnostic lines written while it lives. */
struct LogCapture
{
    LogCapture()
    {
        {
            const std::scoped_lock hold (logLinesLock());
            logLines().clear();
        }
        previous = Utility::setLogSink (&captureLog);
    }
    ~LogCapture() { Utility::setLogSink (previous); }
    Utility::LogSink previous = nullptr;
};
} // namespace logcapture
