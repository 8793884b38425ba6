#pragma once

// Runs programs for the tests without a shell, and reads MIDI files through Debian's
// python3-mido (tests/midi/read_midi.py), an independent reader of the files we write. Plain
// standard library and POSIX, so that host-level tests (which do not link JUCE) use it too.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace miditest
{
inline constexpr char debianPython[] = "/usr/bin/python3";

struct ProgramRun
{
    int exitCode = -1;
    std::string output; // standard output and standard error, in the order written
};

/** Runs the program with its arguments and waits for it. */
inline ProgramRun runProgram (const std::vector<std::string>& arguments)
{
    ProgramRun run;
    if (arguments.empty())
        return run;
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);

    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (pipeEnds[1]);
    if (spawned != 0)
    {
        close (pipeEnds[0]);
        return run;
    }

    char buffer[4096];
    for (ssize_t got; (got = read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
        run.output.append (buffer, (size_t) got);
    close (pipeEnds[0]);

    int status = 0;
    if (waitpid (pid, &status, 0) == pid && WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);
    return run;
}

inline std::string midiScript (const char* name)
{
    return std::string (OSTREL_SOURCE_DIR) + "/tests/midi/" + name;
}

/** Runs one of the MIDI scripts with Debian's python. */
inline ProgramRun runMidiScript (const char* name, std::vector<std::string> arguments)
{
    arguments.insert (arguments.begin(), { debianPython, midiScript (name) });
    return runProgram (arguments);
}

/** The file as mido reads it: "file ...", "track ...", then "<tick> <message>" lines. */
inline std::vector<std::string> readWithMido (const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream text (runMidiScript ("read_midi.py", { path }).output);
    for (std::string line; std::getline (text, line);)
        lines.push_back (line);
    return lines;
}
} // namespace miditest
