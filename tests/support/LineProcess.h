#pragma once

// A helper process of a multi-process test, spoken to line by line.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lineprocess
{
using namespace std::chrono_literals;

/** How long an answer may take on a loaded machine. */
constexpr auto patience = std::chrono::milliseconds (20000);

/** A child process spoken to line by line: commands on its standard input, answers read from
    its standard output. It is asked to quit when destroyed and killed if it does not. */
class LineProcess
{
public:
    explicit LineProcess (const std::vector<std::string>& command)
    {
        // A child that has ended shows as a missing answer, not as the end of the test process.
        ::signal (SIGPIPE, SIG_IGN);

        int toChild[2], fromChild[2];
        if (::pipe2 (toChild, O_CLOEXEC) != 0 || ::pipe2 (fromChild, O_CLOEXEC) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2 (&actions, fromChild[1], 1);
        std::vector<char*> argv;
        for (const auto& word : command)
            argv.push_back (const_cast<char*> (word.c_str()));
        argv.push_back (nullptr);
        if (command.empty() || posix_spawn (&pid, command.front().c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);

        ::close (toChild[0]);
        ::close (fromChild[1]);
        input = toChild[1];
        output = fromChild[0];
    }

    LineProcess (const LineProcess&) = delete;
    LineProcess& operator= (const LineProcess&) = delete;

    virtual ~LineProcess()
    {
        if (pid > 0)
        {
            send ("quit");
            for (int i = 0; i < 500 && ::waitpid (pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for (10ms);
            kill();
        }
        ::close (input);
        ::close (output);
    }

    bool running() const { return pid > 0; }

    void send (const std::string& line)
    {
        const auto text = line + "\n";
        [[maybe_unused]] const auto written = ::write (input, text.data(), text.size());
    }

    /** The next line that begins with prefix (earlier lines are dropped); empty on time-out. */
    std::string waitFor (const std::string& prefix, std::chrono::milliseconds timeout = patience)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;)
        {
            for (auto end = buffer.find ('\n'); end != std::string::npos; end = buffer.find ('\n'))
            {
                auto line = buffer.substr (0, end);
                buffer.erase (0, end + 1);
                if (line.rfind (prefix, 0) == 0)
                    return line;
            }

            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {};
            pollfd fd { output, POLLIN, 0 };
            if (::poll (&fd, 1, (int) left.count()) <= 0)
                continue;
            char chunk[4096];
            const auto n = ::read (output, chunk, sizeof (chunk));
            if (n <= 0)
                return {};
            buffer.append (chunk, (std::size_t) n);
        }
    }

    /** Sends a command and waits for its answer. */
    std::string ask (const std::string& command, const std::string& answerPrefix)
    {
        send (command);
        return waitFor (answerPrefix);
    }

    void kill()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

    pid_t processId() const { return pid; }

private:
    pid_t pid = -1;
    int input = -1, output = -1;
    std::string buffer;
};
} // namespace lineprocess
