#include "Validation.h"

#include "Streams.h"
#include "TestHost.h"
#include "Transport.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

namespace ostrel::testhost
{
namespace
{
std::string paramLabel (const clap::ParamInfo& info)
{
    return "parameter " + std::to_string (info.id) + " '" + std::string (info.name, strnlen (info.name, clap::nameSize)) + "'";
}

bool isWhole (double value)
{
    return std::floor (value) == value;
}

/** The values a parameter's conversions are tried with: its bounds, default and three interior
    points (whole numbers for a stepped parameter). */
std::vector<double> sampleValues (const clap::ParamInfo& info)
{
    std::vector<double> values { info.minValue, info.defaultValue, info.maxValue };
    for (double fraction : { 0.25, 0.5, 0.75 })
    {
        double value = info.minValue + fraction * (info.maxValue - info.minValue);
        values.push_back ((info.flags & clap::paramIsStepped) != 0 ? std::round (value) : value);
    }
    return values;
}
} // namespace

std::string checkDescriptor (const clap::PluginDescriptor& descriptor)
{
    if (! clap::isCompatible (descriptor.clapVersion))
        return "incompatible CLAP version " + std::to_string (descriptor.clapVersion.major);
    for (auto [field, text] : { std::pair { "id", descriptor.id }, { "name", descriptor.name }, { "version", descriptor.version } })
        if (text == nullptr || *text == '\0')
            return std::string ("the descriptor has no ") + field;
    if (descriptor.features == nullptr)
        return "the descriptor's feature list is null";

    std::set<std::string> seen;
    for (auto* feature = descriptor.features; *feature != nullptr; ++feature)
    {
        if (**feature == '\0')
            return "an empty feature";
        if (! seen.insert (*feature).second)
            return std::string ("the feature '") + *feature + "' is listed twice";
    }
    return {};
}

std::string checkParamInfos (const clap::Plugin* plugin, const clap::PluginParams& params)
{
    const auto count = params.count (plugin);
    std::set<clap::Id> ids;
    for (std::uint32_t index = 0; index < count; ++index)
    {
        clap::ParamInfo info {};
        if (! params.getInfo (plugin, index, &info))
            return "get_info failed for index " + std::to_string (index);
        const auto label = paramLabel (info) + " (index " + std::to_string (index) + ")";
        if (info.id == clap::invalidId)
            return label + " uses the invalid id";
        if (! ids.insert (info.id).second)
            return label + " repeats an id";
        if (strnlen (info.name, clap::nameSize) == clap::nameSize || info.name[0] == '\0')
            return label + " has an empty or unterminated name";
        if (strnlen (info.module, clap::pathSize) == clap::pathSize)
            return label + " has an unterminated module";
        if (! std::isfinite (info.minValue) || ! std::isfinite (info.maxValue) || ! std::isfinite (info.defaultValue))
            return label + " has a non-finite range or default";
        if (! (info.minValue <= info.defaultValue && info.defaultValue <= info.maxValue))
            return label + " has a default outside min..max";
        if ((info.flags & clap::paramIsStepped) != 0
            && ! (isWhole (info.minValue) && isWhole (info.maxValue) && isWhole (info.defaultValue)))
            return label + " is stepped but its range or default is not whole";

        double value = 0.0;
        if (! params.getValue (plugin, info.id, &value))
            return label + ": get_value failed";
        if (! std::isfinite (value) || value < info.minValue || value > info.maxValue)
            return label + ": get_value gives " + std::to_string (value) + ", outside its range";
    }

    clap::ParamInfo past {};
    if (params.getInfo (plugin, count, &past))
        return "get_info succeeds for the index past the end";
    clap::Id unknown = 0;
    while (ids.count (unknown) != 0)
        ++unknown;
    double value = 0.0;
    if (params.getValue (plugin, unknown, &value))
        return "get_value succeeds for the unknown id " + std::to_string (unknown);
    return {};
}

std::string checkParamTextRoundTrip (const clap::Plugin* plugin, const clap::PluginParams& params)
{
    constexpr std::uint32_t smallCapacity = 4;
    constexpr char guard = '\x5A';

    for (std::uint32_t index = 0, count = params.count (plugin); index < count; ++index)
    {
        clap::ParamInfo info {};
        if (! params.getInfo (plugin, index, &info))
            return "get_info failed for index " + std::to_string (index);
        const auto label = paramLabel (info);
        const bool stepped = (info.flags & clap::paramIsStepped) != 0;
        const double tolerance = 1e-9 * std::max (1.0, info.maxValue - info.minValue);

        for (double value : sampleValues (info))
        {
            const auto at = label + " at " + std::to_string (value);
            char text[clap::nameSize];
            if (! params.valueToText (plugin, info.id, value, text, sizeof (text)))
                return at + ": value_to_text failed";
            if (strnlen (text, sizeof (text)) == sizeof (text))
                return at + ": value_to_text left the text unterminated";

            double back = 0.0;
            if (! params.textToValue (plugin, info.id, text, &back))
                return at + ": text_to_value refused its own text '" + text + "'";
            if (! std::isfinite (back) || back < info.minValue - tolerance || back > info.maxValue + tolerance)
                return at + ": '" + text + "' reads back as " + std::to_string (back) + ", outside its range";
            if (stepped && back != value)
                return at + ": '" + text + "' reads back as " + std::to_string (back);

            char again[clap::nameSize];
            if (! params.valueToText (plugin, info.id, back, again, sizeof (again)) || std::strcmp (text, again) != 0)
                return at + ": '" + text + "' reads back as a value that shows as '" + again + "'";

            char small[smallCapacity + 8];
            std::memset (small, guard, sizeof (small));
            const bool fitted = params.valueToText (plugin, info.id, value, small, smallCapacity);
            for (std::size_t i = smallCapacity; i < sizeof (small); ++i)
                if (small[i] != guard)
                    return at + ": value_to_text wrote past a buffer of " + std::to_string (smallCapacity) + " bytes";
            if (fitted && strnlen (small, smallCapacity) == smallCapacity)
                return at + ": value_to_text left a " + std::to_string (smallCapacity) + "-byte buffer unterminated";
        }
    }
    return {};
}

std::string checkStateRoundTrip (const TestHost& host, std::size_t bytesPerCall)
{
    const auto* state = host.extension<clap::PluginState> (clap::extState);
    if (state == nullptr)
        return "the plug-in has no state extension";

    MemoryOutputStream first (bytesPerCall);
    if (! state->save (host.plugin(), first.stream()))
        return "save returned false";
    if (first.bytes().empty())
        return "save wrote nothing";

    MemoryInputStream reader (first.bytes(), bytesPerCall);
    if (! state->load (host.plugin(), reader.stream()))
        return "load of its own saved state returned false";

    MemoryOutputStream second (bytesPerCall);
    if (! state->save (host.plugin(), second.stream()))
        return "the second save returned false";
    if (first.bytes() != second.bytes())
        return "save, load, save gives different bytes (" + std::to_string (first.bytes().size()) + " then "
               + std::to_string (second.bytes().size()) + ")";
    return {};
}

//==============================================================================

namespace
{
using Clock = std::chrono::steady_clock;

std::string startInstance (TestHost& host, const std::string& id, double rate, std::uint32_t minFrames,
                           std::uint32_t maxFrames)
{
    if (host.create (id.c_str()) && host.init() && host.activate (rate, minFrames, maxFrames) && host.startProcessing())
        return {};
    return host.lastError();
}

std::string processBlocks (TestHost& host, const std::vector<std::uint32_t>& sizes, clap::EventTransport* transport)
{
    for (std::size_t i = 0; i < sizes.size(); ++i)
    {
        const auto status = host.process (sizes[i], transport);
        if (auto problem = checkProcessResult (status, host.output(), sizes[i]); ! problem.empty())
            return "block " + std::to_string (i) + " of " + std::to_string (sizes[i]) + " frames: " + problem;
        if (transport != nullptr)
            advanceTransport (*transport, sizes[i], host.sampleRate());
        if (i % 16 == 0)
            host.pumpMainThread();
    }
    return {};
}

std::vector<std::uint32_t> mixedBlockSizes (std::uint32_t maxFrames, std::size_t count)
{
    std::vector<std::uint32_t> sizes;
    std::uint32_t next = 1;
    for (std::size_t i = 0; i < count; ++i)
    {
        sizes.push_back (next);
        next = (next * 7 + 13) % maxFrames + 1; // a fixed walk over odd and even sizes
    }
    return sizes;
}
} // namespace

ValidationReport validate (const std::string& path)
{
    ValidationReport report;
    auto record = [&report] (std::string name, std::string problem)
    {
        report.results.push_back ({ std::move (name), std::move (problem) });
    };

    {
        const auto start = Clock::now();
        TestHost scanner;
        const bool loaded = scanner.load (path);
        const auto count = loaded ? scanner.descriptors().size() : 0;
        scanner.unload();
        report.scanMilliseconds = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        record ("scan: load with RTLD_NOW, entry init, descriptors, unload",
                ! loaded ? scanner.lastError() : count == 0 ? "the factory lists no plug-in" : "");
        if (! loaded)
            return report;
    }

    TestHost host;
    if (! host.load (path))
    {
        record ("load", host.lastError());
        return report;
    }
    const auto descriptors = host.descriptors();
    const std::string id = descriptors.empty() || descriptors[0] == nullptr ? "" : descriptors[0]->id;

    const std::pair<const char*, std::function<std::string()>> checks[] = {
        { "factory: only clap.plugin-factory is answered",
          [&]() -> std::string
          {
              if (host.factory() == nullptr)
                  return "no plug-in factory";
              for (const char* other : { "clap.plugin-factory.extra", "clap.plugin-factory/2", "" })
                  if (host.entry()->getFactory (other) != nullptr)
                      return std::string ("get_factory answers '") + other + "'";
              return {};
          } },
        { "descriptors are consistent",
          [&]() -> std::string
          {
              std::set<std::string> ids;
              for (const auto* descriptor : descriptors)
              {
                  if (descriptor == nullptr)
                      return "a null descriptor";
                  if (auto problem = checkDescriptor (*descriptor); ! problem.empty())
                      return problem;
                  if (! ids.insert (descriptor->id).second)
                      return "two descriptors share the id " + std::string (descriptor->id);
              }
              return descriptors.empty() ? "no descriptors" : "";
          } },
        { "create refuses unknown ids",
          [&]() -> std::string
          {
              for (const auto& wrong : { id + "x", id + " ", id.substr (0, id.size() / 2), std::string() })
                  if (host.create (wrong.c_str()))
                      return "create_plugin accepted '" + wrong + "'";
              return {};
          } },
        { "a throwaway instance before the real one",
          [&]() -> std::string
          {
              if (! host.create (id.c_str()))
                  return host.lastError();
              host.destroy();
              auto problem = startInstance (host, id, 48000.0, 1, 1024);
              return problem.empty() ? processBlocks (host, { 512, 512 }, nullptr) : problem;
          } },
        { "params: info is consistent",
          [&]() -> std::string
          {
              if (! host.create (id.c_str()) || ! host.init())
                  return host.lastError();
              const auto* params = host.extension<clap::PluginParams> (clap::extParams);
              return params == nullptr ? "no params extension" : checkParamInfos (host.plugin(), *params);
          } },
        { "params: value and text convert both ways",
          [&]() -> std::string
          {
              if (! host.create (id.c_str()) || ! host.init())
                  return host.lastError();
              const auto* params = host.extension<clap::PluginParams> (clap::extParams);
              return params == nullptr ? "no params extension" : checkParamTextRoundTrip (host.plugin(), *params);
          } },
        { "state: save, load, save is identical (whole and 17-byte streams)",
          [&]() -> std::string
          {
              if (! host.create (id.c_str()) || ! host.init())
                  return host.lastError();
              auto problem = checkStateRoundTrip (host, unlimited);
              return problem.empty() ? checkStateRoundTrip (host, 17) : problem;
          } },
        { "state: an empty stream is refused",
          [&]() -> std::string
          {
              if (! host.create (id.c_str()) || ! host.init())
                  return host.lastError();
              const auto* state = host.extension<clap::PluginState> (clap::extState);
              MemoryInputStream empty ({});
              return state == nullptr ? "no state extension" : state->load (host.plugin(), empty.stream()) ? "load returned true" : "";
          } },
        { "ports: one note input and one note output speaking MIDI, no audio",
          [&]() -> std::string
          {
              if (! host.create (id.c_str()) || ! host.init())
                  return host.lastError();
              const auto* notes = host.extension<clap::PluginNotePorts> (clap::extNotePorts);
              if (notes == nullptr)
                  return "no note-ports extension";
              for (bool isInput : { true, false })
              {
                  clap::NotePortInfo info {};
                  if (notes->count (host.plugin(), isInput) != 1 || ! notes->get (host.plugin(), 0, isInput, &info))
                      return std::string ("not exactly one note ") + (isInput ? "input" : "output");
                  if ((info.supportedDialects & clap::noteDialectMidi) == 0)
                      return "a note port without the MIDI dialect";
              }
              const auto* audio = host.extension<clap::PluginAudioPorts> (clap::extAudioPorts);
              if (audio != nullptr && (audio->count (host.plugin(), true) != 0 || audio->count (host.plugin(), false) != 0))
                  return "audio ports for an unknown host";
              return {};
          } },
        { "process: 48 kHz, mixed block sizes, playing transport",
          [&]() -> std::string
          {
              if (auto problem = startInstance (host, id, 48000.0, 1, 4096); ! problem.empty())
                  return problem;
              auto transport = makeTransport ({});
              return processBlocks (host, mixedBlockSizes (4096, 300), &transport);
          } },
        { "process: 8 kHz to 768 kHz, 1 to 16384 frames",
          [&]() -> std::string
          {
              for (double rate : { 8000.0, 44100.5, 192000.0, 768000.0 })
              {
                  if (auto problem = startInstance (host, id, rate, 1, 16384); ! problem.empty())
                      return problem;
                  auto transport = makeTransport ({ .tempo = 97.0 });
                  if (auto problem = processBlocks (host, { 1, 3, 16384, 441, 1, 16384 }, &transport); ! problem.empty())
                      return std::to_string (rate) + " Hz: " + problem;
                  host.teardown();
              }
              return {};
          } },
        { "process: no transport",
          [&]() -> std::string
          {
              if (auto problem = startInstance (host, id, 44100.0, 64, 64); ! problem.empty())
                  return problem;
              return processBlocks (host, std::vector<std::uint32_t> (64, 64), nullptr);
          } },
        { "deactivate and destroy without stop_processing",
          [&]() -> std::string
          {
              if (auto problem = startInstance (host, id, 48000.0, 1, 512); ! problem.empty())
                  return problem;
              auto transport = makeTransport ({});
              auto problem = processBlocks (host, { 512, 256 }, &transport);
              host.deactivate();
              host.destroy();
              return problem;
          } },
        { "entry: init and deinit may be called again",
          [&]() -> std::string
          {
              if (! host.entry()->init (path.c_str()))
                  return "a second init returned false";
              host.entry()->deinit();
              return host.create (id.c_str()) && host.init() ? "" : "no instance after a second init and deinit";
          } },
    };

    for (const auto& [name, run] : checks)
    {
        const int misusesBefore = host.counters().misuses;
        auto problem = run();
        host.teardown();
        if (problem.empty() && host.counters().misuses > misusesBefore)
            problem = std::string ("the plug-in misused the host: ") + host.counters().firstMisuse.load();
        record (name, std::move (problem));
    }
    return report;
}
} // namespace ostrel::testhost
