// What a host pays for Ostrel.clap: the scan it does at start-up for every binary it finds
// (load, entry init, factory, descriptors, unload), and one process call of an idle instance.
// Both go through the binary's CLAP entry only, as a host sees it.

#include "Clap/ClapAbi.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <string>

namespace
{
struct Library
{
    void* handle = dlopen (OSTREL_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
    const clap::PluginEntry* entry = handle != nullptr ? static_cast<const clap::PluginEntry*> (dlsym (handle, "clap_entry")) : nullptr;
    bool initialised = entry != nullptr && entry->init (OSTREL_CLAP_PATH);

    ~Library()
    {
        if (initialised)
            entry->deinit();
        if (handle != nullptr)
            dlclose (handle);
    }

    const clap::PluginFactory* factory() const
    {
        return initialised ? static_cast<const clap::PluginFactory*> (entry->getFactory (clap::pluginFactoryId)) : nullptr;
    }
};

void scan (benchmark::State& state)
{
    for (auto _ : state)
    {
        Library library;
        const auto* factory = library.factory();
        if (factory == nullptr)
        {
            state.SkipWithError ("Ostrel.clap did not load");
            return;
        }
        for (std::uint32_t i = 0, count = factory->getPluginCount (factory); i < count; ++i)
        {
            const auto* descriptor = factory->getPluginDescriptor (factory, i);
            benchmark::DoNotOptimize (descriptor->id);
            benchmark::DoNotOptimize (descriptor->features);
        }
    }
}
BENCHMARK (scan)->Name ("ClapScan")->Unit (benchmark::kMillisecond);

/** A host with no extensions, no events and no transport: the cheapest call a host can make. */
void idleProcess (benchmark::State& state)
{
    Library library;
    const auto* factory = library.factory();
    const clap::Host host { clap::abiVersion, nullptr, "Ostrel Bench", "Lumtak", "", "1.0.0",
                            [] (const clap::Host*, const char*) -> const void* { return nullptr; },
                            [] (const clap::Host*) {}, [] (const clap::Host*) {}, [] (const clap::Host*) {} };
    const auto* plugin = factory != nullptr ? factory->createPlugin (factory, &host, "com.lumtak.ostrel") : nullptr;
    if (plugin == nullptr || ! plugin->init (plugin) || ! plugin->activate (plugin, 48000.0, 1, 512)
        || ! plugin->startProcessing (plugin))
    {
        state.SkipWithError ("could not start an Ostrel instance");
        if (plugin != nullptr)
            plugin->destroy (plugin);
        return;
    }

    const clap::InputEvents noInput { nullptr, [] (const clap::InputEvents*) -> std::uint32_t { return 0; },
                                      [] (const clap::InputEvents*, std::uint32_t) -> const clap::EventHeader* { return nullptr; } };
    const clap::OutputEvents discard { nullptr, [] (const clap::OutputEvents*, const clap::EventHeader*) { return true; } };
    clap::Process call { 0, 512, nullptr, nullptr, nullptr, 0, 0, &noInput, &discard };

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (plugin->process (plugin, &call));
        call.steadyTime += call.framesCount;
    }

    plugin->stopProcessing (plugin);
    plugin->deactivate (plugin);
    plugin->destroy (plugin);
}
BENCHMARK (idleProcess)->Name ("ClapIdleProcess512");
} // namespace
