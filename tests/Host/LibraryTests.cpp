// The binary as a host's scanner sees it: loading, the entry, the factory, descriptors,
// instance creation and the plug-in's extensions.

#include "HostFixture.h"

#include <dlfcn.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <regex>
#include <thread>

extern char** environ;

namespace ostrel::hosttests
{
namespace
{
/** Collects what is written to standard output (fd 1) while it lives. */
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::cout.flush();
        std::fflush (stdout);
        if (pipe (pipeFds) != 0)
            return;
        saved = dup (STDOUT_FILENO);
        dup2 (pipeFds[1], STDOUT_FILENO);
        close (pipeFds[1]);
    }

    std::string finish()
    {
        std::cout.flush();
        std::fflush (stdout);
        dup2 (saved, STDOUT_FILENO);
        close (saved);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read (pipeFds[0], buffer, sizeof (buffer))) > 0;)
            text.append (buffer, static_cast<std::size_t> (n));
        close (pipeFds[0]);
        return text;
    }

private:
    int pipeFds[2] { -1, -1 };
    int saved = -1;
};

struct ProgramRun
{
    int exitCode = -1;
    std::string output;
};

/** Runs a program with an argument list (no shell) and collects its standard output. */
ProgramRun runProgram (const std::vector<std::string>& arguments)
{
    ProgramRun run;
    int fds[2];
    if (pipe (fds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, fds[0]);

    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    pid_t child = -1;
    const int spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read (fds[0], buffer, sizeof (buffer))) > 0;)
        run.output.append (buffer, static_cast<std::size_t> (n));
    close (fds[0]);

    int status = 0;
    if (spawned == 0 && waitpid (child, &status, 0) == child && WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);
    return run;
}

std::string lastLine (const std::string& text)
{
    auto end = text.find_last_not_of ('\n');
    if (end == std::string::npos)
        return {};
    auto start = text.rfind ('\n', end);
    return text.substr (start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}
} // namespace

TEST_F (HostTest, DescriptorDescribesOstrel)
{
    const auto descriptors = host.descriptors();
    ASSERT_EQ (descriptors.size(), 1u);
    const auto& d = *descriptors[0];
    EXPECT_EQ (testhost::checkDescriptor (d), "");
    EXPECT_STREQ (d.id, "com.lumtak.ostrel");
    EXPECT_STREQ (d.name, "Ostrel");
    EXPECT_STREQ (d.vendor, "Lumtak");
    EXPECT_STREQ (d.version, "2.0.0");
    EXPECT_STREQ (d.description, "Ostrel Sequence Generator");

    std::vector<std::string> features;
    for (auto* f = d.features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, std::vector<std::string> { "note-effect" });

    // The instance carries the same descriptor the factory lists.
    ASSERT_TRUE (host.create (pluginId));
    ASSERT_NE (host.plugin()->desc, nullptr);
    EXPECT_STREQ (host.plugin()->desc->id, d.id);
    EXPECT_STREQ (host.plugin()->desc->name, d.name);
    EXPECT_STREQ (host.plugin()->desc->version, d.version);
}

TEST_F (HostTest, EntryAnswersOnlyThePluginFactory)
{
    EXPECT_NE (host.factory(), nullptr);
    for (const char* id : { "clap.plugin-factory.extra", "clap.plugin-factory ", "clap.plugin-factor", "CLAP.PLUGIN-FACTORY",
                            "clap.preset-discovery-factory/2", "clap.plugin-invalidation-factory/1", "" })
        EXPECT_EQ (host.entry()->getFactory (id), nullptr) << "'" << id << "'";
}

TEST_F (HostTest, CreateRefusesOtherIdsAndSaysSoOnStdout)
{
    for (std::string id : { "com.lumtak.ostrel.extra", "com.lumtak.ostrel ", "com.lumtak.ostre", "COM.LUMTAK.OSTREL", "" })
    {
        StdoutCapture capture;
        const bool created = host.create (id.c_str());
        const auto printed = capture.finish();
        EXPECT_FALSE (created) << "'" << id << "'";
        EXPECT_EQ (printed, "Warning: CLAP asked for plugin_id '" + id + "' and JuceCLAPWrapper ID is 'com.lumtak.ostrel'\n");
        host.teardown();
    }
}

TEST_F (HostTest, LoadsWithImmediateBindingAndExportsTheEntry)
{
    // The fixture's host already loaded it with RTLD_NOW; open it once more the same way to see
    // the entry's own declared version.
    void* handle = dlopen (pluginPath, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    const auto* entry = static_cast<const clap::PluginEntry*> (dlsym (handle, "clap_entry"));
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry, host.entry());
    EXPECT_EQ (entry->clapVersion.major, 1u);
    EXPECT_GE (entry->clapVersion.minor, 2u);
    dlclose (handle);
}

/** The libraries an instance needs and a scan does not: ALSA, FreeType, libpng, libjpeg, zlib. */
constexpr const char* instanceLibraries[] = { "libasound.so.2", "libfreetype.so.6", "libpng16.so.16", "libjpeg.so.62",
                                              "libz.so.1" };

bool isLoadedInThisProcess (const char* library)
{
    void* handle = dlopen (library, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose (handle);
    return handle != nullptr;
}

/** The binary's dynamic section as the loader mapped it. */
const ElfW (Dyn)* dynamicSection (void* handle)
{
    link_map* map = nullptr;
    return dlinfo (handle, RTLD_DI_LINKMAP, &map) == 0 ? map->l_ld : nullptr;
}

TEST_F (HostTest, LoadingTheBinaryLoadsNoDisplayOrDatabaseLibrary)
{
    // A scan maps the binary and everything it names as needed. The X library (with the five it
    // pulls in) and SQLite serve only windows and the MIDI definitions menu, and the instance's
    // libraries only a created instance, so the binary must not name them; it loads them the
    // first time they are used.
    void* handle = dlopen (pluginPath, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    const auto* dynamic = dynamicSection (handle);
    ASSERT_NE (dynamic, nullptr) << dlerror();

    const char* strings = nullptr;
    for (const auto* tag = dynamic; tag->d_tag != DT_NULL; ++tag)
        if (tag->d_tag == DT_STRTAB)
            strings = reinterpret_cast<const char*> (tag->d_un.d_ptr);
    ASSERT_NE (strings, nullptr);

    std::vector<std::string> needed;
    for (const auto* tag = dynamic; tag->d_tag != DT_NULL; ++tag)
        if (tag->d_tag == DT_NEEDED)
            needed.emplace_back (strings + tag->d_un.d_val);
    dlclose (handle);

    const auto names = [&needed] (const char* library)
    { return std::find (needed.begin(), needed.end(), library) != needed.end(); };
    EXPECT_TRUE (names ("libc.so.6")); // the list was read
    for (const char* library : { "libX11.so.6", "libxcb.so.1", "libsqlite3.so.0" })
        EXPECT_FALSE (names (library)) << library;
    for (const char* library : instanceLibraries)
        EXPECT_FALSE (names (library)) << library;
}

TEST_F (HostTest, TheLoaderWritesTheBinarysRelativeAddressesFromAPackedTable)
{
    // About 32,000 places in the binary hold an address relative to where it is loaded (vtables,
    // type records, tables of pointers). Listed one by one they take 24 bytes each, which the
    // loader reads on every load; packed, a bitmap covers them, and only the few thousand that
    // name a symbol of another library stay in the list.
    void* handle = dlopen (pluginPath, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    const auto* dynamic = dynamicSection (handle);
    ASSERT_NE (dynamic, nullptr) << dlerror();
    std::size_t listedBytes = 0, packedBytes = 0;
    for (const auto* tag = dynamic; tag->d_tag != DT_NULL; ++tag)
    {
        if (tag->d_tag == DT_RELASZ)
            listedBytes = tag->d_un.d_val;
        if (tag->d_tag == DT_RELRSZ)
            packedBytes = tag->d_un.d_val;
    }
    dlclose (handle);

    EXPECT_GT (packedBytes, 0u);
    EXPECT_LT (listedBytes / sizeof (ElfW (Rela)), 6000u);
}

TEST_F (HostTest, TheInstancesLibrariesLoadWithTheFirstInstance)
{
    // The fixture loaded the binary and ran its entry's init; a scan reads the descriptors too.
    ASSERT_NE (host.factory(), nullptr);
    ASSERT_NE (host.factory()->getPluginDescriptor (host.factory(), 0), nullptr);
    for (const char* library : instanceLibraries)
        EXPECT_FALSE (isLoadedInThisProcess (library)) << library << " loaded by a scan";

    // Creating an instance binds them all, before any of its threads can call one.
    ASSERT_TRUE (startInstance());
    EXPECT_TRUE (process (512));
    for (const char* library : instanceLibraries)
        EXPECT_TRUE (isLoadedInThisProcess (library)) << library << " not loaded by an instance";

    // Unloaded and loaded again, the binary binds them afresh for its next instance.
    host.teardown();
    host.unload();
    ASSERT_TRUE (host.load (pluginPath)) << host.lastError();
    ASSERT_TRUE (startInstance());
    EXPECT_TRUE (process (512));
}

TEST_F (HostTest, EntryInitAndDeinitMayBeCalledAgain)
{
    const auto* entry = host.entry();

    // Nested: a second init and its deinit leave the first one in force.
    ASSERT_TRUE (entry->init (pluginPath));
    entry->deinit();
    ASSERT_TRUE (createAndInit());
    ASSERT_TRUE (host.activate (48000.0, 1, 512) && host.startProcessing());
    EXPECT_TRUE (process (512));
    host.teardown();

    // In series: deinit everything, then init again from scratch.
    entry->deinit();
    ASSERT_TRUE (entry->init (pluginPath));
    ASSERT_TRUE (startInstance());
    EXPECT_TRUE (process (256));
}

TEST_F (HostTest, LoadAndUnloadRepeatedly)
{
    host.unload();
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (host.load (pluginPath)) << host.lastError();
        ASSERT_TRUE (startInstance());
        auto transport = testhost::makeTransport ({});
        for (int block = 0; block < 8; ++block)
            ASSERT_TRUE (process (512, &transport));
        host.runMainLoop (std::chrono::milliseconds (20));
        host.unload();
    }
    ASSERT_TRUE (host.load (pluginPath));
}

struct ThrowawayCase
{
    const char* name;
    bool init;
    bool activate;
};

void PrintTo (const ThrowawayCase& c, std::ostream* out)
{
    *out << c.name;
}

class ThrowawayInstance : public HostTest, public ::testing::WithParamInterface<ThrowawayCase>
{
};

TEST_P (ThrowawayInstance, DoesNotDisturbTheRealOne)
{
    ASSERT_TRUE (host.create (pluginId));
    if (GetParam().init)
        ASSERT_TRUE (host.init());
    if (GetParam().activate)
        ASSERT_TRUE (host.activate (44100.0, 1, 1024));
    host.teardown();

    ASSERT_TRUE (startInstance());
    auto transport = testhost::makeTransport ({});
    for (int block = 0; block < 16; ++block)
        ASSERT_TRUE (process (480, &transport));
    EXPECT_EQ (testhost::checkStateRoundTrip (host, testhost::unlimited), "");
}

INSTANTIATE_TEST_SUITE_P (Lifecycles, ThrowawayInstance,
                          ::testing::Values (ThrowawayCase { "CreateDestroy", false, false },
                                             ThrowawayCase { "CreateInitDestroy", true, false },
                                             ThrowawayCase { "ActivateDeactivateDestroy", true, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (HostTest, TwoInstancesAtOnce)
{
    testhost::TestHost second;
    AllocationProbe secondProbe;
    second.setProcessObserver (&secondProbe);
    ASSERT_TRUE (second.load (pluginPath)) << second.lastError();
    ASSERT_TRUE (startInstance (48000.0));
    ASSERT_TRUE (second.create (pluginId) && second.init() && second.activate (96000.0, 1, 4096) && second.startProcessing());

    auto transport = testhost::makeTransport ({});
    auto otherTransport = testhost::makeTransport ({ .tempo = 90.0 });
    for (int block = 0; block < 32; ++block)
    {
        ASSERT_TRUE (process (512, &transport));
        ASSERT_TRUE (processChecked (second, secondProbe, 1024, &otherTransport));
    }
    second.unload();
    EXPECT_EQ (second.counters().misuses.load(), 0);
    for (int block = 0; block < 4; ++block)
        ASSERT_TRUE (process (512, &transport));
}

TEST_F (HostTest, ExtensionsThePluginOffers)
{
    ASSERT_TRUE (createAndInit());
    for (const char* id : { clap::extParams, clap::extState, clap::extNotePorts, clap::extAudioPorts, clap::extGui,
                            clap::extTimerSupport, clap::extPosixFdSupport, clap::extTrackInfo })
        EXPECT_NE (host.pluginExtension (id), nullptr) << id;
    for (const char* id : { "clap.params.extra", "clap.latency.nonexistent", "" })
        EXPECT_EQ (host.pluginExtension (id), nullptr) << "'" << id << "'";

    const auto* gui = host.extension<clap::PluginGui> (clap::extGui);
    ASSERT_NE (gui, nullptr);
    EXPECT_TRUE (gui->isApiSupported (host.plugin(), clap::windowApiX11, false));
    EXPECT_FALSE (gui->isApiSupported (host.plugin(), "cocoa", false));
}

TEST_F (HostTest, NotePortsSpeakMidi)
{
    ASSERT_TRUE (createAndInit());
    const auto* ports = host.extension<clap::PluginNotePorts> (clap::extNotePorts);
    ASSERT_NE (ports, nullptr);

    const struct
    {
        bool isInput;
        const char* name;
    } expected[] = { { true, "JUCE Note Input" }, { false, "JUCE Note Output" } };

    for (const auto& port : expected)
    {
        SCOPED_TRACE (port.name);
        ASSERT_EQ (ports->count (host.plugin(), port.isInput), 1u);
        clap::NotePortInfo info {};
        ASSERT_TRUE (ports->get (host.plugin(), 0, port.isInput, &info));
        EXPECT_STREQ (info.name, port.name);
        EXPECT_NE (info.id, clap::invalidId);
        EXPECT_NE (info.supportedDialects & clap::noteDialectMidi, 0u);
        EXPECT_EQ (info.preferredDialect, static_cast<std::uint32_t> (clap::noteDialectMidi));
        EXPECT_FALSE (ports->get (host.plugin(), 1, port.isInput, &info));
    }
}

TEST_F (HostTest, NoAudioPortsForAnUnknownHost)
{
    ASSERT_TRUE (createAndInit());
    const auto* ports = host.extension<clap::PluginAudioPorts> (clap::extAudioPorts);
    ASSERT_NE (ports, nullptr);
    EXPECT_EQ (ports->count (host.plugin(), true), 0u);
    EXPECT_EQ (ports->count (host.plugin(), false), 0u);
    clap::AudioPortInfo info {};
    EXPECT_FALSE (ports->get (host.plugin(), 0, false, &info));
}

struct ToolCase
{
    const char* name;
    const char* pluginArgument;
    int exitCode;
    const char* lastLinePattern;
};

void PrintTo (const ToolCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommandLineTool : public ::testing::TestWithParam<ToolCase>
{
};

TEST_P (CommandLineTool, ReportsEachCheckAndATotal)
{
    const auto run = runProgram ({ OSTREL_TEST_HOST_PATH, GetParam().pluginArgument });
    EXPECT_EQ (run.exitCode, GetParam().exitCode) << run.output;
    EXPECT_TRUE (std::regex_match (lastLine (run.output), std::regex (GetParam().lastLinePattern))) << run.output;
    EXPECT_TRUE (std::regex_search (run.output, std::regex ("\nscan time: [0-9.]+ ms\n"))) << run.output;
}

INSTANTIATE_TEST_SUITE_P (Runs, CommandLineTool,
                          ::testing::Values (ToolCase { "ThePlugin", OSTREL_CLAP_PATH, 0, "[1-9][0-9]* passed, 0 failed" },
                                             ToolCase { "AMissingFile", "/nonexistent/Ostrel.clap", 1, "0 passed, 1 failed" }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (AllocationProbe, CountsHeapCallsOnTheArmedThreadOnly)
{
    // Volatile pointers keep the compiler from eliding the allocations.
    std::atomic<int> step { 0 };
    std::thread other ([&step]
                       {
                           while (step.load() != 1)
                               std::this_thread::yield();
                           int* volatile elsewhere = new int (1);
                           delete elsewhere;
                           step = 2;
                       });

    armAllocationCount();
    int* volatile number = new int (7);
    delete number;
    // strdup allocates inside libc: calls from another shared object are seen too.
    char* volatile copy = strdup ("seen from a shared library");
    std::free (copy);
    const std::uint64_t expected = 2;
    step = 1;
    while (step.load() != 2)
        std::this_thread::yield();
    const auto counts = disarmAllocationCount();
    other.join();

    EXPECT_EQ (counts.allocations, expected);
    EXPECT_EQ (counts.releases, expected);
}
} // namespace ostrel::hosttests
