// ostrel-bond-instance: one Ostrel.clap instance, loaded by our own CLAP host in a process of its
// own, as a track of a host would hold it.
//
//   ostrel-bond-instance path/to/Ostrel.clap
//
// The host's main loop (the plug-in's timers and fds) runs all the time; commands arrive one per
// line on standard input and are answered with one line on standard output. The groups folder
// comes from OSTREL_BRAIN_GROUPS_DIR, as for any member. End of input quits.
//
// Commands and answers:
//   join <groupId> [role]     joined <1|0>        (restores the instance's own state with the
//                                                  bond's id, and the role's parts to send, as
//                                                  a project saved in the bond)
//   parts <xml>               parts <1|0>         (loads the instance's own state with its parts
//                                                  replaced by the given part trees, one line)
//   play <samples>            notes <sample>:<status>:<key>:<velocity> ...
//                                                 (the note-ons the instance sends while the
//                                                  host plays from the start at 120 bpm, 48 kHz;
//                                                  the transport then stops)
//   set <name> <value>        set <1|0>           (the parameter with that display name, in its
//                                                  own units, through the params extension)
//   get <name>                value <value>
//   transport                 transport <start requests> <stop requests>
//   roll <1|0>                rolled <1|0>        (one block with the host's transport playing
//                                                  or stopped, as the host carried a request
//                                                  out; the plug-in takes it as the host's
//                                                  state until the next block)
//   quit                      (exits: the instance is torn down and leaves the bond)

#include "Streams.h"
#include "TestHost.h"
#include "Transport.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace ostrel;

const clap::PluginState* stateOf (const testhost::TestHost& host)
{
    return host.extension<clap::PluginState> (clap::extState);
}

const clap::PluginParams* paramsOf (const testhost::TestHost& host)
{
    return host.extension<clap::PluginParams> (clap::extParams);
}

/** The XML text of the instance's state block. */
std::string savedXml (const testhost::TestHost& host)
{
    testhost::MemoryOutputStream stream;
    const auto* state = stateOf (host);
    if (state == nullptr || ! state->save (host.plugin(), stream.stream()))
        return {};
    return testhost::xmlOfStateBlock (stream.bytes());
}

bool loadXml (const testhost::TestHost& host, const std::string& xml)
{
    testhost::MemoryInputStream stream (testhost::stateBlockOfXml (xml));
    const auto* state = stateOf (host);
    return state != nullptr && state->load (host.plugin(), stream.stream());
}

/** The instance's state with the bond's id in its own settings, as a project saved in the bond
    holds it; loading it makes the instance rejoin. Ids are hex digits and dashes only. */
bool joinBond (const testhost::TestHost& host, const std::string& groupId, int role)
{
    if (groupId.empty() || groupId.find_first_not_of ("0123456789abcdefABCDEF-") != std::string::npos || role < 0 || role > 7)
        return false;

    auto xml = savedXml (host);
    const auto attribute = " groupId=\"" + groupId + "\" role=\"" + std::to_string (role) + "\"";
    if (const auto local = xml.find ("<unifiedLocal"); local != std::string::npos)
        xml.insert (local + std::strlen ("<unifiedLocal"), attribute);
    else if (const auto end = xml.rfind ("</Ostrel>"); end != std::string::npos)
        xml.insert (end, "<unifiedLocal" + attribute + "/>");
    else
        return false;
    return loadXml (host, xml);
}

/** Removes the root's own child element of this type from the state text (copies of a part
    deeper down, such as those the variant slots keep, stay). */
void removeChild (std::string& xml, const std::string& type)
{
    int depth = 0;
    std::size_t childStart = std::string::npos;

    for (auto at = xml.find ('<'); at != std::string::npos; at = xml.find ('<', at + 1))
    {
        const auto close = xml.find ('>', at);
        if (close == std::string::npos)
            return;
        if (xml.compare (at, 2, "<?") == 0 || xml.compare (at, 2, "<!") == 0)
            continue;

        if (xml[at + 1] == '/')
        {
            if (--depth == 1 && childStart != std::string::npos)
            {
                xml.erase (childStart, close + 1 - childStart);
                return;
            }
            continue;
        }

        const auto nameEnd = xml.find_first_of (" />", at + 1);
        const bool named = xml.compare (at + 1, nameEnd - at - 1, type) == 0;
        const bool selfClosing = xml[close - 1] == '/';

        if (depth == 1 && named && selfClosing)
        {
            xml.erase (at, close + 1 - at);
            return;
        }
        if (depth == 1 && named)
            childStart = at;
        if (! selfClosing)
            ++depth;
    }
}

/** The instance's own state with its rhythm, melodic and chord parts replaced by the given ones. */
bool loadParts (const testhost::TestHost& host, const std::string& parts)
{
    auto xml = savedXml (host);
    for (const char* type : { "rhythm", "melodic", "chord" })
        if (parts.find (std::string ("<") + type) != std::string::npos)
            removeChild (xml, type);
    const auto end = xml.rfind ("</Ostrel>");
    if (parts.empty() || end == std::string::npos)
        return false;
    xml.insert (end, parts);
    return loadXml (host, xml);
}

/** Plays from the start for a number of samples; the note-ons sent, then the transport stops. */
std::string play (testhost::TestHost& host, long samples)
{
    constexpr std::uint32_t blockSize = 512;
    testhost::TransportSpec spec;
    spec.tempo = 120.0;
    auto transport = testhost::makeTransport (spec);

    std::string notes = "notes";
    for (long done = 0; done < samples;)
    {
        const auto count = (std::uint32_t) std::min<long> (blockSize, samples - done);
        host.process (count, &transport);
        const auto& output = host.output();
        for (std::uint32_t i = 0; i < output.size(); ++i)
            if (const auto* midi = output.getAs<clap::EventMidi> (i, clap::eventMidi))
                if ((midi->data[0] & 0xF0) == 0x90 && midi->data[2] > 0)
                    notes += " " + std::to_string (done + (long) midi->header.time) + ":" + std::to_string (midi->data[0]) + ":"
                             + std::to_string (midi->data[1]) + ":" + std::to_string (midi->data[2]);
        testhost::advanceTransport (transport, count, host.sampleRate());
        done += count;
    }

    spec.playing = false;
    spec.beats = 0.0;
    const auto stopped = testhost::makeTransport (spec);
    host.process (blockSize, &stopped);
    return notes;
}

bool findParam (const testhost::TestHost& host, const std::string& name, clap::ParamInfo& info)
{
    const auto* params = paramsOf (host);
    if (params == nullptr)
        return false;
    for (std::uint32_t i = 0; i < params->count (host.plugin()); ++i)
        if (params->getInfo (host.plugin(), i, &info) && name == info.name)
            return true;
    return false;
}

bool setParam (testhost::TestHost& host, const std::string& name, double value)
{
    clap::ParamInfo info {};
    if (! findParam (host, name, info))
        return false;
    host.input().push (testhost::paramValueEvent (0, info.id, value));
    return host.flushParams();
}

std::string paramValue (const testhost::TestHost& host, const std::string& name)
{
    clap::ParamInfo info {};
    double value = 0.0;
    if (! findParam (host, name, info) || ! paramsOf (host)->getValue (host.plugin(), info.id, &value))
        return "none";
    std::ostringstream text;
    text << value;
    return text.str();
}

void answer (const std::string& line)
{
    std::printf ("%s\n", line.c_str());
    std::fflush (stdout);
}

/** Carries out one command; false for "quit". */
bool runCommand (testhost::TestHost& host, const std::string& line)
{
    std::istringstream words (line);
    std::string command;
    words >> command;

    if (command == "quit")
        return false;

    if (command == "join")
    {
        std::string id;
        int role = 0;
        words >> id;
        words >> role;
        answer (std::string ("joined ") + (joinBond (host, id, role) ? "1" : "0"));
    }
    else if (command == "parts")
    {
        answer (std::string ("parts ") + (loadParts (host, line.size() > 6 ? line.substr (6) : std::string()) ? "1" : "0"));
    }
    else if (command == "play")
    {
        long samples = 0;
        words >> samples;
        answer (play (host, std::clamp (samples, 0L, 48000L * 60)));
    }
    else if (command == "set")
    {
        // The name is everything but the last word, which is the value.
        const auto lastSpace = line.rfind (' ');
        const auto name = lastSpace > 4 ? line.substr (4, lastSpace - 4) : std::string();
        const auto value = lastSpace != std::string::npos ? std::strtod (line.c_str() + lastSpace + 1, nullptr) : 0.0;
        answer (std::string ("set ") + (setParam (host, name, value) ? "1" : "0"));
    }
    else if (command == "get")
    {
        answer ("value " + paramValue (host, line.size() > 4 ? line.substr (4) : std::string()));
    }
    else if (command == "roll")
    {
        int rolling = 0;
        words >> rolling;
        testhost::TransportSpec spec;
        spec.playing = rolling != 0;
        const auto transport = testhost::makeTransport (spec);
        host.process (512, &transport);
        answer (std::string ("rolled ") + (spec.playing ? "1" : "0"));
    }
    else if (command == "transport")
    {
        answer ("transport " + std::to_string (host.counters().transportStart.load() + host.counters().transportContinue.load()) + " "
                + std::to_string (host.counters().transportStop.load() + host.counters().transportPause.load()));
    }
    else
    {
        answer ("unknown " + command);
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s path/to/Ostrel.clap\n", argc > 0 ? argv[0] : "ostrel-bond-instance");
        return 2;
    }

    testhost::TestHost host;
    if (! host.load (argv[1]) || ! host.create ("com.lumtak.ostrel") || ! host.init() || ! host.activate (48000.0, 1, 4096)
        || ! host.startProcessing())
    {
        std::fprintf (stderr, "ostrel-bond-instance: %s\n", host.lastError().c_str());
        return 1;
    }
    answer ("ready");

    std::string pending;
    for (bool running = true; running;)
    {
        pollfd input { STDIN_FILENO, POLLIN, 0 };
        if (::poll (&input, 1, 0) > 0)
        {
            char chunk[1024];
            const auto n = ::read (STDIN_FILENO, chunk, sizeof (chunk));
            if (n <= 0)
                break;
            pending.append (chunk, (std::size_t) n);
        }

        for (auto end = pending.find ('\n'); running && end != std::string::npos; end = pending.find ('\n'))
        {
            const auto line = pending.substr (0, end);
            pending.erase (0, end + 1);
            running = runCommand (host, line);
        }

        host.runMainLoop (std::chrono::milliseconds (5));
    }

    host.teardown();
    return 0;
}
